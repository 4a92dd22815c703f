// Runner shadows: a depth-only pass of the frame's skinned meshes from the sun into one depth
// texture, before the engine draws the frame; the receivers' generated shaders read it.
#include "gfx/gl/gles.h"
// (first: the GL names)
#include "platform/shadows/RunnerShadows.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "gfx/glstate/GLES.h"
#include "gfx/shader/Shader.h"
#include "platform/settings/Settings.h"
#include "platform/video/VideoSettings.h"
#include "runtime/core/Nio.h"
#include "scene3d/EnhancementHooks.h"
#include "scene3d/Graphics3D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/OpenGLES20Renderer.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/Transform.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "platform/log/Print.h"

namespace port::gfx {
namespace {

constexpr int kShadowUnit = 3;
constexpr unsigned kDepthComponent24 = 0x81A6;

struct Locations {
  int matrix = -1, map = -1, eye = -1, texel = -1;
};

std::atomic<int> s_enabled{-1};  // −1 not yet decided
bool s_tried = false, s_ok = false;
GLuint s_program = 0;
GLint s_mvp = -1;
GLuint s_texture = 0, s_fbo = 0;
int s_size = 4096;
nio::FloatBuffer* s_skin = nullptr;
float s_toNdc[16], s_toMap[16], s_eye[3];
bool s_active = false;
std::map<int, Locations> s_locations;
SunDirection s_sun = nullptr;
int s_maxTextureForTest = 0;


// Texture and framebuffer at s_size; false when the framebuffer is not complete.
bool makeTarget(midp::GLES20* gl, GLint unit, GLint framebuffer) {
  gl->glActiveTexture(GL_TEXTURE0 + kShadowUnit);
  glGenTextures(1, &s_texture);
  gl->glBindTexture(GL_TEXTURE_2D, static_cast<int>(s_texture));
  glTexImage2D(GL_TEXTURE_2D, 0, kDepthComponent24, s_size, s_size, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl->glActiveTexture(unit);
  glGenFramebuffers(1, &s_fbo);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<int>(s_fbo));
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, s_texture, 0);
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  return complete;
}

constexpr const char* kShaderFailed = "тени: шейдер не собран";

bool create(midp::GLES20* gl) {
  static const auto getString = glProcAs<PFNGLGETSTRINGPROC>("glGetString");
  const auto* version = reinterpret_cast<const char*>(getString(GL_VERSION));
  int major = 0;
  if (version == nullptr || std::sscanf(version, "OpenGL ES %d", &major) != 1 || major < 3) {
    port::log::text("ostrel: тени от бегунов — нужен OpenGL ES 3.0, выключены\n");
    return false;
  }
  s_program = port::gfx::linkProgram(
      "attribute highp vec3 a_pos;\nuniform highp mat4 u_mvp;\nvoid main() { gl_Position = u_mvp * vec4(a_pos, 1.0); }\n",
      "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n", {{0, "a_pos"}}, kShaderFailed);
  if (s_program == 0) return false;
  s_mvp = glGetUniformLocation(s_program, "u_mvp");
  if (s_mvp < 0) return false;

  GLint unit = GL_TEXTURE0, framebuffer = 0, maxSize = 0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (s_maxTextureForTest > 0) maxSize = s_maxTextureForTest;
  s_size = maxSize >= 4096 ? 4096 : 2048;
  bool complete = makeTarget(gl, unit, framebuffer);
  if (!complete && s_size > 2048) {
    // One retry at the smaller size.
    glDeleteFramebuffers(1, &s_fbo);
    glDeleteTextures(1, &s_texture);
    s_size = 2048;
    complete = makeTarget(gl, unit, framebuffer);
  }
  if (!complete) {
    port::log::text("ostrel: тени: буфер карты не собран\n");
    return false;
  }
  port::log::print("ostrel: тени от бегунов, карта %d²\n", s_size);
  return true;
}

// matrix × model, transposed to column-major for GL.
void upload(midp::GLES20* gl, int location, const float* matrix, const m3g::Transform* model) {
  float m[16];
  const float* b = model ? model->data() : nullptr;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += matrix[4 * r + k] * (b ? b[4 * k + c] : (k == c ? 1.0f : 0.0f));
      m[4 * c + r] = v;
    }
  gl->glUniformMatrix4fv(location, 1, false, m);
}

void lightFrame(const m3g::Transform& view) {
  m3g::Transform inverse = view;
  inverse.invert();
  const float* m = inverse.data();
  const float e[3] = {m[3], m[7], m[11]}, z[3] = {m[2], m[6], m[10]};
  const float c[3] = {e[0] - 9 * z[0], e[1] - 9 * z[1], e[2] - 9 * z[2]};
  float l[3] = {0, 1, 0};
  if (s_sun == nullptr || !s_sun(l)) l[0] = 0, l[1] = 1, l[2] = 0;
  const float u[3] = {std::fabs(l[1]) > 0.99f ? 1.0f : 0.0f, std::fabs(l[1]) > 0.99f ? 0.0f : 1.0f, 0};
  float r[3] = {u[1] * l[2] - u[2] * l[1], u[2] * l[0] - u[0] * l[2], u[0] * l[1] - u[1] * l[0]};
  const float rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  for (float& v : r) v /= rl > 0 ? rl : 1;
  const float f[3] = {l[1] * r[2] - l[2] * r[1], l[2] * r[0] - l[0] * r[2], l[0] * r[1] - l[1] * r[0]};
  const float h = 28.0f / static_cast<float>(s_size);
  auto dot = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  const float rows[4][4] = {
      {r[0] / 14, r[1] / 14, r[2] / 14, -h * std::floor(dot(r, c) / h) / 14},
      {f[0] / 14, f[1] / 14, f[2] / 14, -h * std::floor(dot(f, c) / h) / 14},
      {-l[0] / 60, -l[1] / 60, -l[2] / 60, dot(l, c) / 60},
      {0, 0, 0, 1},
  };
  std::memcpy(s_toNdc, rows, sizeof s_toNdc);
  std::memcpy(s_toMap, rows, sizeof s_toMap);
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 4; ++k) s_toMap[4 * i + k] *= 0.5f;
    s_toMap[4 * i + 3] += 0.5f;
  }
  for (int i = 0; i < 3; ++i)
    s_eye[i] = s_toMap[4 * i] * e[0] + s_toMap[4 * i + 1] * e[1] + s_toMap[4 * i + 2] * e[2] + s_toMap[4 * i + 3];
}

}  // namespace

bool runnerShadowsSetting() { return port::platform::settings::get("runner_shadows", "off") == "on"; }
void setRunnerShadowsSetting(bool on) { port::platform::settings::set("runner_shadows", on ? "on" : "off"); }

void setShadowSun(SunDirection sun) { s_sun = sun; }
void setShadowMaxTextureForTest(int size) { s_maxTextureForTest = size; }
void resetRunnerShadowsForTest() {
  s_enabled = -1;
  s_tried = s_ok = s_active = false;
  s_program = 0;
  s_mvp = -1;
  s_texture = s_fbo = 0;
  s_size = 4096;
  s_locations.clear();
}
const float* shadowToNdc() { return s_toNdc; }
const float* shadowToMap() { return s_toMap; }
int shadowMapSize() { return s_size; }

void registerRunnerShadows() {
  m3g::ShadowHooks hooks;
  hooks.shadowsEnabled = &ostrel_shadows_enabled;
  hooks.shadowPass = &ostrel_shadow_pass;
  hooks.shadowEnd = &ostrel_shadow_end;
  hooks.shadowsActive = &ostrel_shadows_active;
  hooks.shadowReceive = &ostrel_shadow_receive;
  m3g::registerEnhancementHooks(hooks);
}

}  // namespace port::gfx

using namespace port::gfx;

extern "C" {

const char* const ostrel_shadow_vertex_header = m3g::kShadowVertexHeader;
const char* const ostrel_shadow_vertex_footer = m3g::kShadowVertexFooter;
const char* const ostrel_shadow_pixel_header = m3g::kShadowPixelHeader;
const char* const ostrel_shadow_pixel_after = m3g::kShadowPixelAfter;

bool ostrel_shadows_enabled(void) {
  int e = s_enabled.load();
  if (e < 0) {
    e = runnerShadowsSetting() && !port::platform::originalGraphics() ? 1 : 0;
    s_enabled.store(e);
  }
  return e == 1;
}

void ostrel_shadow_pass(const m3g::RenderNode* nodes, int count, m3g::Renderer* renderer) {
  s_active = false;
  if (count <= 0 || !ostrel_shadows_enabled()) return;
  auto* r = dynamic_cast<m3g::OpenGLES20Renderer*>(renderer);
  if (r == nullptr) return;
  bool casters = false;
  for (int i = 0; i < count && !casters; ++i) casters = nodes[i].skinned && nodes[i].appearance;
  if (!casters) return;
  midp::GLES20* gl = r->gles();
  if (!s_tried) {
    s_tried = true;
    s_ok = create(gl);
  }
  if (!s_ok) return;
  lightFrame(r->viewTransform());

  GLint framebuffer = 0, viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  const bool scissor = glIsEnabled(GL_SCISSOR_TEST);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<int>(s_fbo));
  gl->glViewport(0, 0, s_size, s_size);
  gl->glDisable(GL_SCISSOR_TEST);
  gl->glDisable(GL_BLEND);
  gl->glDisable(GL_CULL_FACE);
  gl->glDisable(GL_POLYGON_OFFSET_FILL);
  gl->glEnable(GL_DEPTH_TEST);
  gl->glDepthMask(GL_TRUE);
  gl->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  glClear(GL_DEPTH_BUFFER_BIT);
  gl->glUseProgram(static_cast<int>(s_program));
  gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
  for (unsigned a = 1; a <= 6; ++a) gl->glDisableVertexAttribArray(a);
  gl->glEnableVertexAttribArray(0);
  for (int i = 0; i < count; ++i) {
    const m3g::RenderNode& n = nodes[i];
    if (!n.skinned || !n.appearance || !n.indexBuffer || !n.vertexBuffer) continue;
    auto* mesh = dynamic_cast<m3g::SkinnedMesh*>(const_cast<m3g::Node*>(n.node));
    if (mesh == nullptr) continue;
    float sb[4];
    const m3g::VertexArray* positions = n.vertexBuffer->getPositions(sb);
    m3g::VertexArray* indices = mesh->getSkinIndices();
    m3g::VertexArray* weights = mesh->getSkinWeights();
    const midp::array<m3g::Transform*>& bones = mesh->getBoneTransforms();
    if (positions == nullptr || indices == nullptr || weights == nullptr || bones.length == 0) continue;
    m3g::softwareSkin(s_skin, positions, indices, weights, bones, sb, false);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, s_skin->lockBuffer());
    s_skin->unlock();
    upload(gl, s_mvp, s_toNdc, n.transform);
    m3g::drawIndexBuffer(gl, n.indexBuffer);
  }
  gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  gl->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  if (scissor) gl->glEnable(GL_SCISSOR_TEST);
  GLint unit = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  gl->glActiveTexture(GL_TEXTURE0 + kShadowUnit);
  gl->glBindTexture(GL_TEXTURE_2D, static_cast<int>(s_texture));
  gl->glActiveTexture(unit);
  r->forgetAppliedState();
  s_active = true;
}

void ostrel_shadow_end(void) { s_active = false; }

bool ostrel_shadows_active(void) { return s_active; }

void ostrel_shadow_receive(midp::GLES20* gl, int program, const m3g::Transform* model) {
  if (!ostrel_shadows_enabled()) return;
  auto it = s_locations.find(program);
  if (it == s_locations.end()) {
    Locations l;
    const auto p = static_cast<GLuint>(program);
    l.matrix = glGetUniformLocation(p, "g_ShadowMatrix");
    l.map = glGetUniformLocation(p, "g_ShadowMap");
    l.eye = glGetUniformLocation(p, "g_ShadowEye");
    l.texel = glGetUniformLocation(p, "g_ShadowTexel");
    it = s_locations.emplace(program, l).first;
    // Both belong to the program: set once.
    if (l.map >= 0) gl->glUniform1i(l.map, kShadowUnit);
    if (l.texel >= 0) gl->glUniform1f(l.texel, 1.0f / static_cast<float>(s_size));
  }
  const Locations& l = it->second;
  if (l.matrix < 0) return;
  if (!s_active) {
    static const float zero[16] = {};
    gl->glUniformMatrix4fv(l.matrix, 1, false, zero);
    return;
  }
  upload(gl, l.matrix, s_toMap, model);
  if (l.eye >= 0) gl->glUniform3f(l.eye, s_eye[0], s_eye[1], s_eye[2]);
}

}  // extern "C"
