#include "platform/post/Sun.h"

#include <cmath>
#include <cstdio>

#include "game/AppEngine.h"
#include "game/Scene.h"
#include "game/SkyrendMap.h"
#include "platform/textures/TexturePack.h"
#include "platform/window/GLTable.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Appearance.h"
#include "scene3d/Camera.h"
#include "scene3d/Cast.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/Object3D.h"
#include "scene3d/Texture2D.h"
#include "scene3d/Transform.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

// The dome last searched. A reference is held so that a new map's dome can never sit at the
// address of a freed one and take over its sun.
midp::ReferenceCountedPointer<m3g::Node> s_dome;
bool s_found = false;
float s_dir[3] = {0, 0, 0};
GLuint s_readFbo = 0;

constexpr int kGrid = 128;

bool pixels(m3g::Image2D* image, std::vector<uint8_t>* out) {
  const char* reason = nullptr;
  if (port::gfx::imageRGBA(image, out, &reason)) return true;
  m3g::Image2DPlatformData* data = image->getPlatformData();
  if (!data || !data->textureName || !gl.glGenFramebuffers) return false;
  if (!s_readFbo) gl.glGenFramebuffers(1, &s_readFbo);
  GLint saved = 0;
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, s_readFbo);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, data->textureName, 0);
  bool ok = false;
  if (gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    out->resize(static_cast<size_t>(image->getWidth()) * image->getHeight() * 4);
    gl.glReadPixels(0, 0, image->getWidth(), image->getHeight(), GL_RGBA, GL_UNSIGNED_BYTE, out->data());
    ok = true;
  }
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved));
  return ok;
}

void boxPass(const std::vector<float>& in, std::vector<float>& out, bool horizontal) {
  for (int r = 0; r < kGrid; ++r)
    for (int c = 0; c < kGrid; ++c) {
      float sum = 0.0f;
      for (int k = -4; k <= 4; ++k) {
        int rr = r, cc = c;
        (horizontal ? cc : rr) += k;
        rr = rr < 0 ? 0 : rr > kGrid - 1 ? kGrid - 1 : rr;
        cc = cc < 0 ? 0 : cc > kGrid - 1 ? kGrid - 1 : cc;
        sum += in[static_cast<size_t>(rr) * kGrid + cc];
      }
      out[static_cast<size_t>(r) * kGrid + c] = sum;
    }
}

bool searchMesh(m3g::Mesh* mesh, float* dir) {
  m3g::Appearance* app = m3g::m3g_cast<m3g::Appearance>(mesh->getAppearance(0));
  if (!app) return false;
  m3g::Texture2D* tex = app->getTexture(0);
  if (!tex || !tex->getImage()) return false;
  m3g::Image2D* image = tex->getImage();
  std::vector<uint8_t> px;
  if (!pixels(image, &px)) return false;
  const int w = image->getWidth(), h = image->getHeight();
  if (w <= 0 || h <= 0 || px.size() < static_cast<size_t>(w) * h * 4) return false;
  float u = 0, v = 0;
  if (!sun::brightSpot(px.data(), w, h, &u, &v)) return false;

  m3g::VertexBuffer* vb = mesh->getVertexBuffer();
  if (!vb) return false;
  float posSB[4] = {1, 0, 0, 0}, texSB[4] = {1, 0, 0, 0};
  m3g::VertexArray* positions = vb->getPositions(posSB);
  m3g::VertexArray* coords = vb->getTexCoords(0, texSB);
  if (!positions || !coords) return false;
  std::vector<float> pos, uv;
  sun::readArray(positions, &pos);
  sun::readArray(coords, &uv);
  const int pk = positions->getComponentCount(), k = coords->getComponentCount();
  const int n = std::min(positions->getVertexCount(), coords->getVertexCount());
  if (pk < 3 || k < 2) return false;
  m3g::Transform texTransform;
  tex->getCompositeTransform(texTransform);
  std::vector<float> st(static_cast<size_t>(n) * 2);
  for (int i = 0; i < n; ++i) {
    float p[4] = {uv[static_cast<size_t>(i) * k] * texSB[0] + texSB[1],
                  uv[static_cast<size_t>(i) * k + 1] * texSB[0] + texSB[2], 0.0f, 1.0f};
    texTransform.transform(p, 4);
    const float wv = p[3] != 0.0f ? p[3] : 1.0f;
    st[static_cast<size_t>(i) * 2] = p[0] / wv;
    st[static_cast<size_t>(i) * 2 + 1] = p[1] / wv;
  }
  for (int s = 0; s < mesh->getSubmeshCount(); ++s) {
    m3g::IndexBuffer* ib = mesh->getIndexBuffer(s);
    if (!ib) continue;
    midp::array<int> idx(ib->getIndexCount());
    ib->getIndices(idx);
    const int count = static_cast<int>(idx.length);
    for (int end = 2; end < count; end += 3) {
      const int i0 = idx[end - 2], i1 = idx[end - 1], i2 = idx[end];
      if (i0 < 0 || i1 < 0 || i2 < 0 || i0 >= n || i1 >= n || i2 >= n) continue;
      const double au = st[i0 * 2], av = st[i0 * 2 + 1], bu = st[i1 * 2], bv = st[i1 * 2 + 1];
      const double cu = st[i2 * 2], cv = st[i2 * 2 + 1];
      const double det = (au - cu) * (bv - cv) + (av - cv) * (cu - bu);
      if (std::fabs(det) < 1e-12) continue;
      const double l1 = ((bv - cv) * (u - cu) + (cu - bu) * (v - cv)) / det;
      const double l2 = ((cv - av) * (u - cu) + (au - cu) * (v - cv)) / det;
      const double l3 = 1.0 - l1 - l2;
      if (l1 < 0 || l2 < 0 || l3 < 0) continue;
      float point[3];
      for (int a = 0; a < 3; ++a)
        point[a] = static_cast<float>(l1 * pos[static_cast<size_t>(i0) * pk + a] +
                                      l2 * pos[static_cast<size_t>(i1) * pk + a] +
                                      l3 * pos[static_cast<size_t>(i2) * pk + a]) *
                       posSB[0] +
                   posSB[1 + a];
      const float len = std::sqrt(point[0] * point[0] + point[1] * point[1] + point[2] * point[2]);
      if (len == 0.0f) return false;
      for (int a = 0; a < 3; ++a) dir[a] = point[a] / len;
      port::log::print(
          "ostrel: солнце: пятно (%.3f, %.3f) на текстуре купола, направление (%.2f, %.2f, %.2f)\n", u, v,
          dir[0], dir[1], dir[2]);
      return true;
    }
  }
  return false;
}

m3g::Node* currentDome() {
  AppEngine* engine = AppEngine::getCanvas();
  if (!engine) return nullptr;
  SceneGame* scene = engine->getSceneGame();
  if (!scene || !scene->getMap()) return nullptr;
  return scene->getMap()->getSkyDomeNode();
}

m3g::Node* rootOf(m3g::Node* node) {
  while (node->getParent()) node = node->getParent();
  return node;
}

bool cached(m3g::Node* dome) {
  if (!dome) return false;
  if (s_dome != dome) {
    float dir[3];
    sun::findSun(dome, dir);
  }
  return s_found;
}

bool normalised(float* v, float* dir) {
  const float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (!(sq > 0.0f)) return false;
  const float len = std::sqrt(sq);
  for (int a = 0; a < 3; ++a) dir[a] = v[a] / len;
  return true;
}

}  // namespace

namespace sun {

void meshesOf(m3g::Node* node, std::vector<m3g::Mesh*>* out) {
  if (!node) return;
  if (m3g::Mesh* mesh = m3g::m3g_cast<m3g::Mesh>(node)) out->push_back(mesh);
  if (m3g::Group* group = m3g::m3g_cast<m3g::Group>(node))
    for (int i = 0; i < group->getChildCount(); ++i) meshesOf(group->getChild(i), out);
}

void readArray(m3g::VertexArray* array, std::vector<float>* out) {
  out->assign(static_cast<size_t>(array->getVertexCount()) * array->getComponentCount(), 0.0f);
  if (!out->empty()) array->get(0, array->getVertexCount(), out->data());
}

bool brightSpot(const uint8_t* rgba, int w, int h, float* u, float* v) {
  std::vector<float> grid(kGrid * kGrid, 0.0f), tmp(kGrid * kGrid, 0.0f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = rgba + (static_cast<size_t>(y) * w + x) * 4;
      const int row = static_cast<int>(static_cast<long long>(y) * kGrid / h);
      const int col = static_cast<int>(static_cast<long long>(x) * kGrid / w);
      grid[static_cast<size_t>(row) * kGrid + col] += static_cast<float>((p[0] + p[1] + p[2]) * p[3]);
    }
  for (int pass = 0; pass < 2; ++pass) {
    boxPass(grid, tmp, true);
    boxPass(tmp, grid, false);
  }
  float peak = grid[0];
  for (float g : grid)
    if (g > peak) peak = g;
  if (!(peak > 0.0f)) return false;
  double su = 0, sv = 0;
  int count = 0;
  for (int r = 0; r < kGrid; ++r)
    for (int c = 0; c < kGrid; ++c)
      if (grid[static_cast<size_t>(r) * kGrid + c] >= 0.98f * peak) {
        su += c + 0.5;
        sv += r + 0.5;
        ++count;
      }
  *u = static_cast<float>(su / count * 0.0078125);
  *v = static_cast<float>(sv / count * 0.0078125);
  return true;
}

bool findSun(m3g::Node* dome, float* dir) {
  s_dome = dome;
  s_found = false;
  std::vector<m3g::Mesh*> meshes;
  meshesOf(dome, &meshes);
  for (m3g::Mesh* mesh : meshes)
    if (searchMesh(mesh, s_dir)) {
      s_found = true;
      break;
    }
  if (!s_found) {
    port::log::print("ostrel: солнце: на куполе не найдено (сеток %zu)\n", meshes.size());
    return false;
  }
  for (int a = 0; a < 3; ++a) dir[a] = s_dir[a];
  return true;
}

}  // namespace sun

bool sunInWorldOf(m3g::Node* dome, float* dir) {
  if (!cached(dome)) return false;
  m3g::Node* root = rootOf(dome);
  m3g::Transform t;
  if (!dome->getTransformTo(root, t)) return false;
  float v[4] = {s_dir[0], s_dir[1], s_dir[2], 0.0f};
  t.transform(v, 4);
  return normalised(v, dir);
}

bool sunInCameraOf(m3g::Node* dome, float* dir) {
  if (!cached(dome)) return false;
  m3g::Node* root = rootOf(dome);
  if (root->getM3GUniqueClassID() != m3g::kWorldID) return false;
  m3g::World* world = static_cast<m3g::World*>(root);
  m3g::Camera* cam = world->getActiveCamera();
  if (!cam) return false;
  m3g::Transform domeT, camT;
  if (!dome->getTransformTo(root, domeT) || !cam->getTransformTo(root, camT)) return false;
  camT.invert();
  camT.postMultiply(domeT);
  float v[4] = {s_dir[0], s_dir[1], s_dir[2], 0.0f};
  camT.transform(v, 4);
  return normalised(v, dir);
}

bool sunInWorld(float* dir) { return sunInWorldOf(currentDome(), dir); }
bool sunInCamera(float* dir) { return sunInCameraOf(currentDome(), dir); }

}  // namespace port::platform
