#pragma once
// A node with a projection: generic matrix, parallel or perspective.
#include "scene3d/Node.h"

namespace m3g {

class Camera : public Node {
 public:
  enum ProjectionType : int { kGeneric = 48, kParallel = 49, kPerspective = 50 };

  Camera() = default;

  int getM3GUniqueClassID() const override { return kCameraID; }

  void setPerspective(float fovy, float aspectRatio, float near, float far);
  void setParallel(float height, float aspectRatio, float near, float far);
  void setGeneric(Transform const& transform);
  // The projection type; with a matrix, also the projection, worked out again from the stored values.
  int getProjection(Transform* out);
  // The projection type; with params, the stored values (fovy or height, aspect ratio, near, far).
  int getProjection(float* params) const;

 private:
  int m_projectionType = kGeneric;
  float m_fovyOrHeight = 0.0f;
  float m_aspectRatio = 0.0f;
  float m_near = 0.0f;
  float m_far = 0.0f;
  Transform m_projection;
};

}  // namespace m3g
