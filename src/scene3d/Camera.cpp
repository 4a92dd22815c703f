#include "scene3d/Camera.h"

#include "runtime/lang/System.h"

namespace m3g {

void Camera::setPerspective(float fovy, float aspectRatio, float near, float far) {
  m_projectionType = kPerspective;
  m_fovyOrHeight = fovy;
  m_aspectRatio = aspectRatio;
  m_near = near;
  m_far = far;
}

void Camera::setParallel(float height, float aspectRatio, float near, float far) {
  m_projectionType = kParallel;
  m_fovyOrHeight = height;
  m_aspectRatio = aspectRatio;
  m_near = near;
  m_far = far;
}

void Camera::setGeneric(Transform const& transform) {
  m_projectionType = kGeneric;
  m_projection.set(transform);
}

int Camera::getProjection(Transform* out) {
  if (!out) return m_projectionType;
  if (m_projectionType == kPerspective || m_projectionType == kParallel) {
    float m[16] = {};
    float depth = m_far - m_near;
    if (m_projectionType == kPerspective) {
      // Tangent of half the field of view (pi / 360 per degree).
      float a = midp::Math::tan(0.008726646f * m_fovyOrHeight);
      m[0] = 1.0f / (m_aspectRatio * a);
      m[5] = 1.0f / a;
      m[10] = -(m_near + m_far) / depth;
      m[11] = -2.0f * m_near * m_far / depth;
      m[14] = -1.0f;
    } else {
      m[0] = 2.0f / (m_aspectRatio * m_fovyOrHeight);
      m[5] = 2.0f / m_fovyOrHeight;
      m[10] = -2.0f / depth;
      m[11] = -(m_near + m_far) / depth;
      m[15] = 1.0f;
    }
    m_projection.set(m);
  }
  out->set(m_projection);
  return m_projectionType;
}

int Camera::getProjection(float* params) const {
  if (params) {
    params[0] = m_fovyOrHeight;
    params[1] = m_aspectRatio;
    params[2] = m_near;
    params[3] = m_far;
  }
  return m_projectionType;
}

}  // namespace m3g
