#include "support/pieces/PieceMeshes.h"

#include <cmath>

#include "runtime/core/Array.h"
#include "scene3d/Appearance.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"

namespace testsupport::pieces {

std::vector<Tri> front(float x0, float y0, float x1, float y1, float z) {
  return {{{x0, y0, z, x1, y0, z, x1, y1, z}}, {{x0, y0, z, x1, y1, z, x0, y1, z}}};
}
std::vector<Tri> top(float x0, float z0, float x1, float z1, float y) {
  return {{{x0, y, z1, x1, y, z1, x1, y, z0}}, {{x0, y, z1, x1, y, z0, x0, y, z0}}};
}
std::vector<Tri> side(float x, float y0, float z0, float y1, float z1, bool right) {
  if (right) return {{{x, y0, z1, x, y0, z0, x, y1, z0}}, {{x, y0, z1, x, y1, z0, x, y1, z1}}};
  return {{{x, y0, z0, x, y0, z1, x, y1, z1}}, {{x, y0, z0, x, y1, z1, x, y1, z0}}};
}
std::vector<Tri> join(std::vector<std::vector<Tri>> parts) {
  std::vector<Tri> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A mesh of separate triangles (three vertices each) with one explicit index buffer.
m3g::Mesh* meshOf(const std::vector<Tri>& tris, const MeshSpec& spec) {
  const int n = static_cast<int>(tris.size()) * 3;
  std::vector<float> xyz, nrm, uv;
  for (const Tri& t : tris) {
    const float* a = t.p;
    const float u[3] = {a[3] - a[0], a[4] - a[1], a[5] - a[2]}, w[3] = {a[6] - a[0], a[7] - a[1], a[8] - a[2]};
    float c[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const float l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    for (int v = 0; v < 3; ++v) {
      for (int k = 0; k < 3; ++k) xyz.push_back(a[3 * v + k]), nrm.push_back(l > 0 ? c[k] / l : 0);
      uv.push_back(a[3 * v]), uv.push_back(a[3 * v + 1]);
    }
  }
  auto* vb = new m3g::VertexBuffer();
  auto* positions = new m3g::VertexArray(n, 3, m3g::kComponentFloat);
  positions->set(0, n, xyz.data());
  const float bias[3] = {0, 0, 0};
  vb->setPositions(positions, 1.0f, bias);
  if (spec.normals) {
    auto* normals = new m3g::VertexArray(n, 3, m3g::kComponentFloat);
    normals->set(0, n, nrm.data());
    vb->setNormals(normals);
  }
  if (spec.colorComponents > 0) {
    std::vector<signed char> c(static_cast<size_t>(n * spec.colorComponents), static_cast<signed char>(200));
    auto* colors = new m3g::VertexArray(n, spec.colorComponents, m3g::kComponentByte);
    colors->set(0, n, c.data());
    vb->setColors(colors);
  }
  vb->setDefaultColor(static_cast<int>(0x80FF4020u));
  for (int s = 0; s < spec.texSets; ++s) {
    auto* coords = new m3g::VertexArray(n, 2, m3g::kComponentFloat);
    coords->set(0, n, uv.data());
    const float b2[2] = {0.5f, 0};
    vb->setTexCoords(s, coords, 2.0f, b2);
  }
  m3g::IndexBuffer* ib;
  midp::array<int> list(n);
  for (int i = 0; i < n; ++i) list[i] = i;
  if (spec.lines)
    ib = new m3g::IndexBuffer(m3g::kPrimitiveLines, n / 2, list);
  else
    ib = new m3g::IndexBuffer(m3g::kPrimitiveTriangles, n / 3, list);
  m3g::AppearanceBase* appearance = spec.appearance ? spec.appearance : new m3g::Appearance();
  return new m3g::Mesh(vb, ib, appearance);
}


}  // namespace testsupport::pieces
