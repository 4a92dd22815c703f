// The sky dome's side copies: a dome that is one slice of a ring gets a mirrored copy beyond
// each rim edge, so the sky goes on past the painted slice. The copies follow the dome.
#include <cmath>
#include <cstdio>

#include "platform/post/Sun.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Appearance.h"
#include "scene3d/Cast.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Group.h"
#include "scene3d/Mesh.h"
#include "scene3d/Transform.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

midp::ReferenceCountedPointer<m3g::Node> s_dome;
midp::ReferenceCountedPointer<m3g::Mesh> s_copies[2];
float s_mirror[2][16];

// The rim azimuth when the dome qualifies as a ring piece, else a negative value.
float ringPiece(m3g::Node* dome) {
  m3g::Mesh* mesh = m3g::m3g_cast<m3g::Mesh>(dome);
  if (!mesh || !mesh->getParent() || mesh->getSubmeshCount() != 1 || !mesh->getAppearance(0)) return -1.0f;
  m3g::VertexBuffer* vb = mesh->getVertexBuffer();
  if (!vb) return -1.0f;
  float sb[4] = {1, 0, 0, 0};
  m3g::VertexArray* positions = vb->getPositions(sb);
  if (!positions || positions->getComponentCount() != 3) return -1.0f;
  std::vector<float> xyz;
  sun::readArray(positions, &xyz);
  for (size_t i = 0; i < xyz.size(); ++i) xyz[i] = xyz[i] * sb[0] + sb[1 + i % 3];
  if (xyz.empty()) return -1.0f;
  return rimAzimuth(xyz);
}

void mirrorMatrix(float angle, float* m) {
  const float s = std::sin(angle), c = std::cos(angle);
  const float rows[16] = {2 * s * s - 1, 0, -2 * s * c, 0, 0, 1, 0, 0, -2 * s * c, 0, 2 * c * c - 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) m[i] = rows[i];
}

void adopt(m3g::Node* dome) {
  for (auto& copy : s_copies) {
    if (!copy) continue;
    if (m3g::Group* parent = m3g::m3g_cast<m3g::Group>(copy->getParent())) parent->removeChild(copy);
    copy = static_cast<m3g::Mesh*>(nullptr);
  }
  s_dome = dome;
  const float theta = ringPiece(dome);
  if (!(theta >= 0.6f && theta <= 1.6f)) {
    port::log::print("ostrel: небо: купол не кусок кольца из одной сетки — копий по бокам нет (C45)\n");
    return;
  }
  m3g::Mesh* mesh = static_cast<m3g::Mesh*>(dome);
  m3g::Group* parent = m3g::m3g_cast<m3g::Group>(mesh->getParent());
  if (!parent) return;
  m3g::AppearanceBase* source = mesh->getAppearance(0);
  midp::ReferenceCountedPointer<m3g::Appearance> shared = new m3g::Appearance();
  source->duplicateTo(shared);
  midp::ReferenceCountedPointer<m3g::PolygonMode> mode = new m3g::PolygonMode();
  if (source->getPolygonMode()) source->getPolygonMode()->duplicateTo(mode);
  mode->setWinding(mode->getWinding() == m3g::PolygonMode::kWindingCW ? m3g::PolygonMode::kWindingCCW
                                                                      : m3g::PolygonMode::kWindingCW);
  shared->setPolygonMode(mode);
  shared->setLayer(source->getLayer() - 1 < -63 ? -63 : source->getLayer() - 1);
  for (int slot = 0; slot < 2; ++slot) {
    s_copies[slot] = new m3g::Mesh(mesh->getVertexBuffer(), mesh->getIndexBuffer(0), shared);
    parent->addChild(s_copies[slot]);
    mirrorMatrix(slot == 0 ? theta : -theta, s_mirror[slot]);
  }
  port::log::print("ostrel: небо: по бокам купола — отражённые копии, кромка на ±%.1f° (C45)\n",
                   static_cast<double>(theta * 57.29578f));
}

}  // namespace

float rimAzimuth(const std::vector<float>& xyz) {
  const size_t n = xyz.size() / 3;
  if (n == 0) return -1.0f;
  std::vector<float> az(n), el(n);
  float lowest = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    const float x = xyz[i * 3], y = xyz[i * 3 + 1], z = xyz[i * 3 + 2];
    az[i] = std::atan2(std::fabs(x), -z);
    el[i] = std::atan2(y, std::sqrt(x * x + z * z));
    if (i == 0 || el[i] < lowest) lowest = el[i];
  }
  const float rim = lowest + 0.0524f;
  float theta = 0.0f;
  for (size_t i = 0; i < n; ++i)
    if (el[i] <= rim && az[i] > theta) theta = az[i];
  return theta;
}

void skyFollow(m3g::Node* dome) {
  if (!dome) return;
  if (s_dome != dome) adopt(dome);
  for (int slot = 0; slot < 2; ++slot) {
    if (!s_copies[slot]) continue;
    m3g::Transform t, mirror;
    dome->getCompositeTransform(t);
    mirror.set(s_mirror[slot]);
    t.postMultiply(mirror);
    s_copies[slot]->setTransform(&t);
    s_copies[slot]->setRenderingEnable(dome->isRenderingEnabled());
  }
}

}  // namespace port::platform
