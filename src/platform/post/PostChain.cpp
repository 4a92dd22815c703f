#include "platform/post/PostChain.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "apple/files/Files.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameObject.h"
#include "game/GameScreen.h"
#include "game/Scene.h"
#include "gfx/attrib/AttribArrays.h"
#include "platform/geometry/Geometry.h"
#include "platform/post/PostSettings.h"
#include "platform/post/PostShaders.h"
#include "platform/post/PostTables.h"
#include "platform/post/Sun.h"
#include "platform/present/Present.h"
#include "platform/present/Services.h"
#include "platform/video/VideoSettings.h"
#include "platform/window/GLTable.h"
#include "scene3d/Camera.h"
#include "scene3d/EnhancementHooks.h"
#include "scene3d/Group.h"
#include "scene3d/Node.h"
#include "scene3d/Object3D.h"
#include "scene3d/Transform.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

#ifndef GL_READ_FRAMEBUFFER
#define GL_READ_FRAMEBUFFER 0x8CA8
#endif
#ifndef GL_DRAW_FRAMEBUFFER
#define GL_DRAW_FRAMEBUFFER 0x8CA9
#endif
#ifndef GL_READ_FRAMEBUFFER_BINDING
#define GL_READ_FRAMEBUFFER_BINDING 0x8CAA
#endif
#ifndef GL_DEPTH_COMPONENT24
#define GL_DEPTH_COMPONENT24 0x81A6
#endif

namespace port::platform {

namespace {

using post::kGrades;

struct Target {
  GLuint tex = 0;
  GLuint fbo = 0;
  int w = 0, h = 0;
};

// Effect flags, read at the first pass.
bool s_bloom = false, s_godRays = false, s_motion = false, s_flare = false, s_smaa = false;
float s_ssrStrength = 0.0f;
int s_grade = 0;
float s_shadow = 0.0f;
bool s_taa = false;
float s_taaStrength = 0.6f;
bool s_temporal = false;
bool s_tried = false, s_ready = false;

int s_postFrames = 0, s_jitterFrames = 0;
uint64_t s_temporalFrame = 0;
int s_temporalCalls = 0;
bool s_temporalHave = false;
float s_temporalCamera[16];
float s_temporalRows[12];
float s_temporalProj[4];
bool s_temporalReset = true;

int s_taaCur = 0;
bool s_taaHave = false;
float s_taaCamera[16];

int64_t s_prevTime = 0;
float s_motionAmount = 0.0f;
bool s_havePrevCamera = false;
float s_prevCamera[16];

// Resources.
GLuint s_composite = 0, s_bright = 0, s_down = 0, s_blur = 0, s_raysMask = 0, s_rays = 0, s_ssrProgram = 0,
       s_taaProgram = 0, s_motionProgram = 0, s_smaaEdgesProgram = 0, s_smaaWeightsProgram = 0,
       s_smaaBlendProgram = 0;
Target s_scene, s_half, s_quarter[2], s_eighth[2], s_raysSrc, s_raysOut, s_reflect, s_history[2], s_moved,
    s_final, s_smaaEdge, s_smaaWeight;
GLuint s_depthTex = 0, s_white = 0, s_lut = 0, s_smaaArea = 0, s_smaaSearch = 0;

post::ChainStats s_stats;

bool (*s_cameraSource)(float*, float*) = nullptr;
bool (*s_sunSource)(float*) = nullptr;

const float kQuadPos[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
const float kQuadUV[8] = {0, 0, 1, 0, 0, 1, 1, 1};

bool camera(float* m, float* speed) { return s_cameraSource ? s_cameraSource(m, speed) : gameCamera(m, speed); }
bool sun(float* dir) { return s_sunSource ? s_sunSource(dir) : sunInCamera(dir); }

bool needsDepth() { return s_godRays || s_motion || s_ssrStrength > 0.0f || s_flare || s_taa || s_temporal; }

void texParams(GLint filter) {
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void sizeTarget(Target& t, int w, int h) {
  t.w = w > 1 ? w : 1;
  t.h = h > 1 ? h : 1;
  gl.glBindTexture(GL_TEXTURE_2D, t.tex);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.w, t.h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

bool makeTarget(Target& t, int w, int h) {
  gl.glGenTextures(1, &t.tex);
  gl.glBindTexture(GL_TEXTURE_2D, t.tex);
  texParams(GL_LINEAR);
  sizeTarget(t, w, h);
  gl.glGenFramebuffers(1, &t.fbo);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.tex, 0);
  return gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void sizeDepth(int w, int h) {
  gl.glBindTexture(GL_TEXTURE_2D, s_depthTex);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
}

GLuint makeTexture(int w, int h, const uint8_t* rgba, GLint filter) {
  GLuint tex = 0;
  gl.glGenTextures(1, &tex);
  gl.glBindTexture(GL_TEXTURE_2D, tex);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  if (filter == GL_LINEAR) texParams(GL_LINEAR);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return tex;
}

bool fail() {
  port::log::print("ostrel: постобработка не собрана — выключена\n");
  return false;
}

bool create() {
  s_tried = true;
  if (!glBlitFramebuffer_) {
    port::log::print("ostrel: постобработка — нужен OpenGL ES 3.0, выключена\n");
    return false;
  }
  s_composite = link(post::kPostVertex, post::kComposite);
  const int W = framebufferPixelWidth(), H = framebufferPixelHeight();
  if (!s_composite) return fail();
  if (!makeTarget(s_scene, W, H)) return fail();
  const int w = s_scene.w, h = s_scene.h;
  bool complete = true;
  if (needsDepth()) {
    gl.glGenTextures(1, &s_depthTex);
    gl.glBindTexture(GL_TEXTURE_2D, s_depthTex);
    texParams(GL_NEAREST);
    sizeDepth(w, h);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, s_scene.fbo);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, s_depthTex, 0);
    complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (s_temporal && !s_depthTex) {
    port::log::print("ostrel: временное увеличение — без глубины, останется FSR 1\n");
    s_temporal = false;
  }
  if (complete && s_bloom) {
    s_bright = link(post::kPostVertex, post::kBright);
    s_down = link(post::kPostVertex, post::kDown);
    s_blur = link(post::kPostVertex, post::kBlur);
    if (!s_bright || !s_down || !s_blur) return fail();
    if (!makeTarget(s_half, w / 2, h / 2) || !makeTarget(s_quarter[0], w / 4, h / 4) ||
        !makeTarget(s_quarter[1], w / 4, h / 4) || !makeTarget(s_eighth[0], w / 8, h / 8) ||
        !makeTarget(s_eighth[1], w / 8, h / 8))
      return fail();
  }
  if (complete && s_godRays) {
    s_raysMask = link(post::kPostVertex, post::kRaysMask);
    s_rays = link(post::kPostVertex, post::kRays);
    if (!s_raysMask || !s_rays) return fail();
    if (!makeTarget(s_raysSrc, w / 4, h / 4) || !makeTarget(s_raysOut, w / 4, h / 4)) return fail();
  }
  if (complete && s_ssrStrength > 0.0f) {
    const std::string text = std::string(post::kSsrPrefix) + post::kSsrBody;
    s_ssrProgram = link(post::kPostVertex, text.c_str());
    if (!s_ssrProgram || !makeTarget(s_reflect, w, h)) return fail();
  }
  if (complete && s_taa) {
    s_taaProgram = link(post::kPostVertex, post::kTaa);
    if (!s_taaProgram || !makeTarget(s_history[0], w, h) || !makeTarget(s_history[1], w, h)) return fail();
  }
  if (complete && s_motion) {
    s_motionProgram = link(post::kPostVertex, post::kMotion);
    if (!s_motionProgram || !makeTarget(s_moved, w, h)) return fail();
  }
  if (!complete) return fail();
  if (s_smaa) {
    s_smaaEdgesProgram = link(post::kPostVertex, post::kSmaaEdges);
    s_smaaWeightsProgram = link(post::kPostVertex, post::kSmaaWeights);
    s_smaaBlendProgram = link(post::kPostVertex, post::kSmaaBlend);
    if (!s_smaaEdgesProgram || !s_smaaWeightsProgram || !s_smaaBlendProgram) return fail();
    if (!makeTarget(s_final, w, h) || !makeTarget(s_smaaEdge, w, h) || !makeTarget(s_smaaWeight, w, h))
      return fail();
    const std::vector<uint8_t> area = post::smaaAreaTable();
    const std::vector<uint8_t> search = post::smaaSearchTable();
    s_smaaArea = makeTexture(160, 560, area.data(), GL_LINEAR);
    s_smaaSearch = makeTexture(64, 16, search.data(), GL_LINEAR);
  }
  const uint8_t white[4] = {255, 255, 255, 255};
  s_white = makeTexture(1, 1, white, GL_NEAREST);
  const std::string lutPath = port::files::dataDir() + "/lut.png";
  std::vector<uint8_t> lut = post::lutFromFile(lutPath);
  if (!lut.empty())
    port::log::print("ostrel: постобработка: LUT %s\n", lutPath.c_str());
  else
    lut = post::builtInLut();
  s_lut = makeTexture(256, 16, lut.data(), GL_LINEAR);

  if (s_bloom) port::log::print("ostrel: постобработка: улучшенная, сила %.2f\n", postStrength());
  if (s_godRays) port::log::print("ostrel: лучи солнца\n");
  if (s_motion) port::log::print("ostrel: размытие в движении\n");
  if (s_ssrStrength > 0.0f) port::log::print("ostrel: отражения на полах, сила %.2f\n", s_ssrStrength);
  if (s_flare) port::log::print("ostrel: блик солнца\n");
  if (s_taa) port::log::print("ostrel: сглаживание TAA, сила %.2f\n", s_taaStrength);
  if (s_smaa) port::log::print("ostrel: сглаживание SMAA\n");
  static const char* const kGradeNames[4] = {"", "тёплый", "холодный", "как в 2008"};
  if (s_grade > 0) port::log::print("ostrel: цветокоррекция: %s\n", kGradeNames[s_grade]);
  return true;
}

// A change of render scale, window or wide extra gives the game framebuffer a new size: the
// targets take it too, keeping their names, so the copy neither crops nor misplaces the frame.
void resizeTargets(int W, int H) {
  const int w = W > 1 ? W : 1, h = H > 1 ? H : 1;
  sizeTarget(s_scene, w, h);
  if (s_depthTex) sizeDepth(w, h);
  if (s_bloom) {
    sizeTarget(s_half, w / 2, h / 2);
    for (Target& t : s_quarter) sizeTarget(t, w / 4, h / 4);
    for (Target& t : s_eighth) sizeTarget(t, w / 8, h / 8);
  }
  if (s_godRays) {
    sizeTarget(s_raysSrc, w / 4, h / 4);
    sizeTarget(s_raysOut, w / 4, h / 4);
  }
  if (s_ssrProgram) sizeTarget(s_reflect, w, h);
  if (s_taa) {
    for (Target& t : s_history) sizeTarget(t, w, h);
    s_taaHave = false;
  }
  if (s_motion) sizeTarget(s_moved, w, h);
  if (s_smaa) {
    sizeTarget(s_final, w, h);
    sizeTarget(s_smaaEdge, w, h);
    sizeTarget(s_smaaWeight, w, h);
  }
  s_temporalHave = false;
}

GLint loc(GLuint prog, const char* name) { return gl.glGetUniformLocation(prog, name); }

void bindUnit(int unit, GLuint tex) {
  gl.glActiveTexture(GL_TEXTURE0 + unit);
  gl.glBindTexture(GL_TEXTURE_2D, tex);
}

// Binds the destination, uses the program, binds the source on unit 0 and leaves the uniforms
// to the caller; drawQuad then draws.
void begin(GLuint fbo, int w, int h, GLuint prog, GLuint source) {
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.glViewport(0, 0, w, h);
  gl.glUseProgram(prog);
  bindUnit(0, source);
  gl.glUniform1i(loc(prog, "u_tex"), 0);
}

void drawQuad() {
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  ++s_stats.draws;
}

void blur(Target* pair) {
  Target& a = pair[0];
  Target& b = pair[1];
  begin(b.fbo, b.w, b.h, s_blur, a.tex);
  gl.glUniform2f(loc(s_blur, "u_dir"), 1.0f / a.w, 0.0f);
  drawQuad();
  begin(a.fbo, a.w, a.h, s_blur, b.tex);
  gl.glUniform2f(loc(s_blur, "u_dir"), 0.0f, 1.0f / b.h);
  drawQuad();
}

void down(GLuint prog, const Target& from, const Target& to) {
  begin(to.fbo, to.w, to.h, prog, from.tex);
  gl.glUniform2f(loc(prog, "u_texel"), 1.0f / from.w, 1.0f / from.h);
}

// The first three rows of prev⁻¹ · cur: from the current camera's space to the previous one's.
void reprojectRows(const float* prev, const float* cur, float* rows) {
  m3g::Transform p, c;
  p.set(prev);
  c.set(cur);
  p.invert();
  p.postMultiply(c);
  float m[16];
  p.get(m);
  std::memcpy(rows, m, 12 * sizeof(float));
}

void identityRows(float* rows) {
  static const float kRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  std::memcpy(rows, kRows, sizeof kRows);
}

float distanceSq(const float* a, const float* b) {
  const float dx = a[3] - b[3], dy = a[7] - b[7], dz = a[11] - b[11];
  return dx * dx + dy * dy + dz * dz;
}

void setRows(GLuint prog, const float* rows) {
  gl.glUniform4f(loc(prog, "u_r0"), rows[0], rows[1], rows[2], rows[3]);
  gl.glUniform4f(loc(prog, "u_r1"), rows[4], rows[5], rows[6], rows[7]);
  gl.glUniform4f(loc(prog, "u_r2"), rows[8], rows[9], rows[10], rows[11]);
}

void setProj(GLuint prog, const float* proj) { gl.glUniform4f(loc(prog, "u_proj"), proj[0], proj[1], proj[2], proj[3]); }

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(port::clock::now().time_since_epoch()).count();
}

void firstPass() {
  if (originalGraphics()) {
    s_bloom = s_godRays = s_motion = s_flare = s_smaa = s_taa = s_temporal = false;
    s_ssrStrength = 0.0f;
    s_grade = 0;
    s_shadow = 0.0f;
  } else {
    s_bloom = postSetting();
    s_godRays = godRaysSetting();
    s_motion = motionBlurSetting();
    s_ssrStrength = ssrSetting();
    s_flare = lensFlareSetting();
    s_grade = gradeSetting();
    s_shadow = 0.75f;
    const bool temporal = upscaleSetting() == Upscale::temporal;
    s_taa = taaSetting() && !temporal;
    s_taaStrength = taaStrengthSetting();
    s_smaa = smaaSetting();
    s_temporal = temporal;
  }
  const bool any = s_temporal || s_bloom || s_godRays || s_motion || s_ssrStrength > 0.0f || s_flare ||
                   s_grade != 0 || s_taa || s_smaa || s_shadow > 0.0f;
  if (!any) {
    s_tried = true;
    return;
  }
  GLint fbo = 0, tex = 0;
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
  gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
  s_ready = create();
  gl.glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(fbo));
  gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex));
}

// The GL state a pass touches, saved before it and put back after.
struct SavedGL {
  GLint fbo = 0, readFbo = 0, program = 0, active = 0, arrayBuffer = 0, viewport[4] = {};
  GLint textures[8] = {};
  GLboolean colorMask[4] = {}, depthMask = GL_FALSE;
  bool enabled[6] = {};
};
constexpr GLenum kSavedCaps[6] = {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_DITHER};

// Saves the state, then turns off every test and blend and writes colour only.
void saveState(SavedGL* saved) {
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved->fbo);
  gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &saved->readFbo);
  gl.glGetIntegerv(GL_CURRENT_PROGRAM, &saved->program);
  gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &saved->active);
  for (int i = 0; i < 8; ++i) {
    gl.glActiveTexture(GL_TEXTURE0 + i);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved->textures[i]);
  }
  gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &saved->arrayBuffer);
  gl.glGetIntegerv(GL_VIEWPORT, saved->viewport);
  gl.glGetBooleanv(GL_COLOR_WRITEMASK, saved->colorMask);
  gl.glGetBooleanv(GL_DEPTH_WRITEMASK, &saved->depthMask);
  for (int i = 0; i < 6; ++i) {
    saved->enabled[i] = gl.glIsEnabled(kSavedCaps[i]);
    gl.glDisable(kSavedCaps[i]);
  }
  gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.glDepthMask(GL_FALSE);
}

void restoreState(const SavedGL& saved) {
  for (int i = 7; i >= 0; --i) bindUnit(i, static_cast<GLuint>(saved.textures[i]));
  gl.glActiveTexture(static_cast<GLenum>(saved.active));
  gl.glDisableVertexAttribArray(s_attrPos);
  gl.glDisableVertexAttribArray(s_attrUV);
  gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(saved.arrayBuffer));
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(saved.fbo));
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(saved.readFbo));
  gl.glViewport(saved.viewport[0], saved.viewport[1], saved.viewport[2], saved.viewport[3]);
  gl.glColorMask(saved.colorMask[0], saved.colorMask[1], saved.colorMask[2], saved.colorMask[3]);
  gl.glDepthMask(saved.depthMask);
  gl.glUseProgram(static_cast<GLuint>(saved.program));
  for (int i = 0; i < 6; ++i)
    if (saved.enabled[i]) gl.glEnable(kSavedCaps[i]);
}

// What the steps of one pass share.
struct PassFrame {
  GLuint fbo = 0;  // the world's framebuffer, where the pass ends
  int W = 1, H = 1;
  float aspectW = 1, aspectH = 1;  // the frame's sides over its longer one
  float aspect = 1, t = 1;         // the projection's aspect and tan(fovy / 2)
  float proj[4];
  float cur[16];  // the camera, as the last step that asked got it
  float speed = 0.0f;
};

// The world's colour (and depth, when a step reads it) into the scene target.
void copyWorld(const PassFrame& f) {
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, f.fbo);
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scene.fbo);
  glBlitFramebuffer_(0, 0, f.W, f.H, 0, 0, f.W, f.H,
                     GL_COLOR_BUFFER_BIT | (s_depthTex ? GL_DEPTH_BUFFER_BIT : 0u), GL_NEAREST);
  ++s_stats.blits;
}

// The full-screen quad from client memory, with the game's arrays let go.
void bindQuad() {
  port::gfx::releaseGameArrays();
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glEnableVertexAttribArray(s_attrPos);
  gl.glEnableVertexAttribArray(s_attrUV);
  gl.glVertexAttribPointer(s_attrPos, 2, GL_FLOAT, GL_FALSE, 0, kQuadPos);
  gl.glVertexAttribPointer(s_attrUV, 2, GL_FLOAT, GL_FALSE, 0, kQuadUV);
  gl.glActiveTexture(GL_TEXTURE0);
}

// What temporal upscaling reads of this pass: the reprojection from the last frame's camera,
// reset on the second pass of a frame, without a camera and after a jump.
void keepTemporalData(PassFrame& f) {
  const bool camOk = camera(f.cur, &f.speed);
  s_temporalCalls += 1;
  const bool have = camOk && s_temporalCalls < 2;
  const bool reset = !have || !s_temporalHave || distanceSq(f.cur, s_temporalCamera) > 9.0f;
  if (reset)
    identityRows(s_temporalRows);
  else
    reprojectRows(s_temporalCamera, f.cur, s_temporalRows);
  std::memcpy(s_temporalProj, f.proj, sizeof f.proj);
  s_temporalReset = reset;
  if (have) std::memcpy(s_temporalCamera, f.cur, sizeof f.cur);
  s_temporalHave = have;
}

// The scene blended with the reprojected history into the other history target, then back.
void resolveTaa(PassFrame& f) {
  const bool camOk = camera(f.cur, &f.speed);
  const bool reset = !camOk || !s_taaHave || distanceSq(f.cur, s_taaCamera) > 9.0f;
  float rows[12];
  if (reset)
    identityRows(rows);
  else
    reprojectRows(s_taaCamera, f.cur, rows);
  Target& out = s_history[s_taaCur];
  begin(out.fbo, out.w, out.h, s_taaProgram, s_scene.tex);
  bindUnit(1, s_depthTex);
  bindUnit(2, s_history[1 - s_taaCur].tex);
  gl.glUniform1i(loc(s_taaProgram, "u_depth"), 1);
  gl.glUniform1i(loc(s_taaProgram, "u_history"), 2);
  setProj(s_taaProgram, f.proj);
  setRows(s_taaProgram, rows);
  gl.glUniform2f(loc(s_taaProgram, "u_texel"), 1.0f / f.W, 1.0f / f.H);
  gl.glUniform1f(loc(s_taaProgram, "u_reset"), reset ? 1.0f : 0.0f);
  gl.glUniform1f(loc(s_taaProgram, "u_strength"), s_taaStrength);
  drawQuad();
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, out.fbo);
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scene.fbo);
  glBlitFramebuffer_(0, 0, f.W, f.H, 0, 0, f.W, f.H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  ++s_stats.blits;
  s_taaCur = 1 - s_taaCur;
  s_taaHave = camOk;
  if (camOk) std::memcpy(s_taaCamera, f.cur, sizeof f.cur);
}

// The bright parts at half size, blurred at a quarter and an eighth.
void drawBloom(const PassFrame& f) {
  begin(s_half.fbo, s_half.w, s_half.h, s_bright, s_scene.tex);
  gl.glUniform2f(loc(s_bright, "u_texel"), 1.0f / f.W, 1.0f / f.H);
  gl.glUniform1f(loc(s_bright, "u_threshold"), 0.8f);
  drawQuad();
  down(s_down, s_half, s_quarter[0]);
  drawQuad();
  blur(s_quarter);
  down(s_down, s_quarter[0], s_eighth[0]);
  drawQuad();
  blur(s_eighth);
}

// The floor reflections, when there is a camera to find the floors by; true when drawn.
bool drawReflections(PassFrame& f) {
  if (!camera(f.cur, &f.speed)) return false;
  begin(s_reflect.fbo, s_reflect.w, s_reflect.h, s_ssrProgram, s_scene.tex);
  bindUnit(1, s_depthTex);
  gl.glUniform1i(loc(s_ssrProgram, "u_depth"), 1);
  gl.glUniform2f(loc(s_ssrProgram, "u_texel"), 1.0f / f.W, 1.0f / f.H);
  setProj(s_ssrProgram, f.proj);
  gl.glUniform4f(loc(s_ssrProgram, "u_up"), f.cur[4], f.cur[5], f.cur[6], 0.0f);
  gl.glUniform1f(loc(s_ssrProgram, "u_strength"), s_ssrStrength);
  drawQuad();
  return true;
}

// Where the sun is on the frame and how strong its flare and rays are there; all 0 when it is
// behind the camera.
struct SunLight {
  float x = 0.0f, y = 0.0f, flare = 0.0f, rays = 0.0f;
};
SunLight sunLight(const PassFrame& f) {
  SunLight light;
  float dir[3];
  if (sun(dir) && dir[2] < -0.05f) {
    light.x = dir[0] * 0.5f / (-dir[2] * f.aspect * f.t) + 0.5f;
    light.y = dir[1] * 0.5f / (-dir[2] * f.t) + 0.5f;
    const float o = post::sunOutside(light.x, light.y);
    if (s_flare) light.flare = post::flareFactor(o);
    if (s_godRays) light.rays = post::raysFactor(o);
  }
  return light;
}

// The sky's mask, then the rays streaked from the sun across it.
void drawRays(const PassFrame& f, const SunLight& light) {
  begin(s_raysSrc.fbo, s_raysSrc.w, s_raysSrc.h, s_raysMask, s_scene.tex);
  bindUnit(1, s_depthTex);
  gl.glUniform1i(loc(s_raysMask, "u_depth"), 1);
  gl.glUniform2f(loc(s_raysMask, "u_sun"), light.x, light.y);
  gl.glUniform2f(loc(s_raysMask, "u_aspect"), f.aspectW, f.aspectH);
  drawQuad();
  begin(s_raysOut.fbo, s_raysOut.w, s_raysOut.h, s_rays, s_raysSrc.tex);
  gl.glUniform2f(loc(s_rays, "u_sun"), light.x, light.y);
  drawQuad();
}

// The blur follows the runner's speed by the clock; it is drawn only from a previous camera
// close by and when strong enough. True when drawn.
bool drawMotionBlur(PassFrame& f) {
  const int64_t now = nowNanos();
  const double dt = s_prevTime ? static_cast<double>(now - s_prevTime) * 1e-9 : 0.0;
  s_prevTime = now;
  const bool camOk = camera(f.cur, &f.speed);
  const float target = camOk ? post::motionTarget(f.speed) : 0.0f;
  s_motionAmount = post::motionStep(s_motionAmount, target, dt);
  bool moved = false;
  if (camOk && s_havePrevCamera && dt > 0.0 && distanceSq(f.cur, s_prevCamera) < 9.0f && s_motionAmount > 0.01f) {
    float rows[12];
    reprojectRows(s_prevCamera, f.cur, rows);
    begin(s_moved.fbo, s_moved.w, s_moved.h, s_motionProgram, s_scene.tex);
    bindUnit(1, s_depthTex);
    gl.glUniform1i(loc(s_motionProgram, "u_depth"), 1);
    setProj(s_motionProgram, f.proj);
    setRows(s_motionProgram, rows);
    gl.glUniform1f(loc(s_motionProgram, "u_amount"), post::motionRateFactor(dt) * s_motionAmount);
    gl.glUniform2f(loc(s_motionProgram, "u_aspect"), f.aspectW, f.aspectH);
    drawQuad();
    moved = true;
  }
  s_havePrevCamera = camOk;
  if (camOk) std::memcpy(s_prevCamera, f.cur, sizeof f.cur);
  return moved;
}

// Everything drawn so far over the scene (white for a step that did not draw), graded; into the
// SMAA source when SMAA follows, else into the world's framebuffer.
void drawComposite(const PassFrame& f, bool moved, bool reflected, const SunLight& light) {
  gl.glBindFramebuffer(GL_FRAMEBUFFER, s_smaa ? s_final.fbo : f.fbo);
  gl.glViewport(0, 0, f.W, f.H);
  gl.glUseProgram(s_composite);
  bindUnit(0, moved ? s_moved.tex : s_scene.tex);
  bindUnit(1, s_bloom ? s_quarter[0].tex : s_white);
  bindUnit(2, s_bloom ? s_eighth[0].tex : s_white);
  bindUnit(3, s_lut);
  bindUnit(5, light.rays > 0.0f ? s_raysOut.tex : s_white);
  bindUnit(6, reflected ? s_reflect.tex : s_white);
  bindUnit(7, s_depthTex ? s_depthTex : s_white);
  static const char* const kSamplers[] = {"u_scene", "u_bloomNear", "u_bloomFar", "u_lut", nullptr, "u_raysTex",
                                          "u_ssrTex", "u_depth"};
  for (int i = 0; i < 8; ++i)
    if (kSamplers[i]) gl.glUniform1i(loc(s_composite, kSamplers[i]), i);
  gl.glUniform1f(loc(s_composite, "u_strength"), s_bloom ? postStrength() : 0.0f);
  gl.glUniform1f(loc(s_composite, "u_rays"), light.rays);
  gl.glUniform1f(loc(s_composite, "u_ssr"), reflected ? 1.0f : 0.0f);
  gl.glUniform2f(loc(s_composite, "u_ssrTexel"), 1.0f / f.W, 1.0f / f.H);
  gl.glUniform2f(loc(s_composite, "u_pixel"), 1.0f / f.W, 1.0f / f.H);
  gl.glUniform4f(loc(s_composite, "u_flare"), light.x, light.y, light.flare, 0.0f);
  const post::Grade& g = kGrades[s_grade & 3];
  gl.glUniform4f(loc(s_composite, "u_gradeHigh"), g.high[0], g.high[1], g.high[2], g.high[3]);
  gl.glUniform4f(loc(s_composite, "u_gradeShadow"), g.shadow[0], g.shadow[1], g.shadow[2], g.shadow[3]);
  gl.glUniform1f(loc(s_composite, "u_shadow"), s_shadow);
  gl.glUniform2f(loc(s_composite, "u_aspect"), f.aspectW, f.aspectH);
  drawQuad();
}

// Edges, their blending weights from the area and search tables, then the blend into the world.
void drawSmaa(const PassFrame& f) {
  begin(s_smaaEdge.fbo, s_smaaEdge.w, s_smaaEdge.h, s_smaaEdgesProgram, s_final.tex);
  gl.glUniform2f(loc(s_smaaEdgesProgram, "u_texel"), 1.0f / s_final.w, 1.0f / s_final.h);
  drawQuad();
  gl.glBindFramebuffer(GL_FRAMEBUFFER, s_smaaWeight.fbo);
  gl.glViewport(0, 0, s_smaaWeight.w, s_smaaWeight.h);
  gl.glUseProgram(s_smaaWeightsProgram);
  bindUnit(0, s_smaaEdge.tex);
  bindUnit(1, s_smaaArea);
  bindUnit(2, s_smaaSearch);
  gl.glUniform1i(loc(s_smaaWeightsProgram, "u_edges"), 0);
  gl.glUniform1i(loc(s_smaaWeightsProgram, "u_area"), 1);
  gl.glUniform1i(loc(s_smaaWeightsProgram, "u_search"), 2);
  gl.glUniform2f(loc(s_smaaWeightsProgram, "u_texel"), 1.0f / s_smaaEdge.w, 1.0f / s_smaaEdge.h);
  gl.glUniform2f(loc(s_smaaWeightsProgram, "u_size"), static_cast<float>(s_smaaEdge.w),
                 static_cast<float>(s_smaaEdge.h));
  drawQuad();
  begin(f.fbo, f.W, f.H, s_smaaBlendProgram, s_final.tex);
  bindUnit(1, s_smaaWeight.tex);
  gl.glUniform1i(loc(s_smaaBlendProgram, "u_blend"), 1);
  gl.glUniform2f(loc(s_smaaBlendProgram, "u_texel"), 1.0f / s_final.w, 1.0f / s_final.h);
  drawQuad();
}

void pass(float fovy, float aspect, float nearPlane, float farPlane) {
  s_stats.draws = 0;
  s_stats.blits = 0;
  const uint64_t frame = presentCount();
  if (frame != s_temporalFrame) {
    s_temporalFrame = frame;
    s_temporalCalls = 0;
  }
  SavedGL saved;
  saveState(&saved);

  PassFrame f;
  f.fbo = static_cast<GLuint>(saved.fbo);
  f.W = framebufferPixelWidth() > 1 ? framebufferPixelWidth() : 1;
  f.H = framebufferPixelHeight() > 1 ? framebufferPixelHeight() : 1;
  if (f.W != s_scene.w || f.H != s_scene.h) resizeTargets(f.W, f.H);
  s_stats.width = f.W;
  s_stats.height = f.H;
  const float m = static_cast<float>(f.W > f.H ? f.W : f.H);
  f.aspectW = f.W / m, f.aspectH = f.H / m;

  copyWorld(f);
  bindQuad();
  s_postFrames += 1;

  f.aspect = aspect;
  f.t = std::tan(0.5f * fovy * 3.14159265f / 180.0f);
  f.proj[0] = aspect * f.t, f.proj[1] = f.t, f.proj[2] = nearPlane, f.proj[3] = farPlane;

  if (s_temporal) keepTemporalData(f);
  if (s_taa) resolveTaa(f);
  if (s_bloom) drawBloom(f);
  const bool reflected = s_ssrStrength > 0.0f && drawReflections(f);
  SunLight light;
  if (s_godRays || s_flare) {
    light = sunLight(f);
    if (light.rays > 0.0f) drawRays(f, light);
  }
  const bool moved = s_motion && drawMotionBlur(f);
  drawComposite(f, moved, reflected, light);
  if (s_smaa) drawSmaa(f);

  restoreState(saved);
}

bool temporalAdapter(GLuint* depth, int* w, int* h, float* proj, float* rows, bool* reset) {
  return postTemporalSource(depth, w, h, proj, rows, reset);
}

void postWorldAdapter(float fovy, float aspect, float nearPlane, float farPlane) {
  postWorld(fovy, aspect, nearPlane, farPlane);
}

}  // namespace

void postWorld(float fovy, float aspect, float nearPlane, float farPlane) {
  if (!s_tried) firstPass();
  if (!s_ready) return;
  pass(fovy, aspect, nearPlane, farPlane);
  s_stats.tried = s_tried;
  s_stats.ready = s_ready;
}

bool postJitter(float* offset) {
  if (!s_ready || !(s_taa || s_temporal) || s_postFrames == s_jitterFrames) return false;
  s_jitterFrames = s_postFrames;
  post::taaJitter(s_postFrames, s_taaStrength, framebufferPixelWidth(), framebufferPixelHeight(), offset);
  return true;
}

bool postTemporalSource(GLuint* depth, int* width, int* height, float* proj, float* rows, bool* reset) {
  if (!s_ready || !s_temporal || s_temporalCalls != 1 || !s_depthTex) return false;
  *depth = s_depthTex;
  *width = s_scene.w;
  *height = s_scene.h;
  std::memcpy(proj, s_temporalProj, sizeof s_temporalProj);
  std::memcpy(rows, s_temporalRows, sizeof s_temporalRows);
  *reset = s_temporalReset;
  return true;
}

void registerPostHooks() {
  PostHooks game;
  game.postWorld = &postWorldAdapter;
  game.skyFollow = &skyFollow;
  registerGameHooks(game);
  m3g::TemporalHooks temporal;
  temporal.taaJitter = &postJitter;
  m3g::registerEnhancementHooks(temporal);
  setTemporalSource(&temporalAdapter);
}

bool gameCamera(float* matrix, float* speed) {
  AppEngine* engine = AppEngine::getCanvas();
  if (!engine || engine->getSceneId() != Scene::SCENE_GAME) return false;
  SceneGame* scene = engine->getSceneGame();
  if (!scene || scene->getLoadingStep() < 13 || scene->numGameScreens() <= 0) return false;
  GameScreen* screen = scene->getGameScreen(0);
  if (!screen || !screen->getPlayerObject() || !screen->getWorld() || !screen->getM3GCamera()) return false;
  m3g::Camera* cam = screen->getM3GCamera();
  m3g::World* world = screen->getWorld();
  m3g::Transform tr;
  if (!cam->getTransformTo(world, tr)) return false;
  tr.get(matrix);
  const MathVector& v = screen->getPlayerObject()->getVelocity();
  *speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return true;
}

namespace post {

ChainStats chainStats() {
  ChainStats s = s_stats;
  s.tried = s_tried;
  s.ready = s_ready;
  return s;
}

void resetChain() {
  s_tried = s_ready = false;
  s_postFrames = s_jitterFrames = 0;
  s_temporalFrame = 0;
  s_temporalCalls = 0;
  s_temporalHave = s_taaHave = s_havePrevCamera = false;
  s_taaCur = 0;
  s_prevTime = 0;
  s_motionAmount = 0.0f;
  s_composite = s_bright = s_down = s_blur = s_raysMask = s_rays = s_ssrProgram = s_taaProgram = 0;
  s_motionProgram = s_smaaEdgesProgram = s_smaaWeightsProgram = s_smaaBlendProgram = 0;
  for (Target* t : {&s_scene, &s_half, &s_quarter[0], &s_quarter[1], &s_eighth[0], &s_eighth[1], &s_raysSrc,
                    &s_raysOut, &s_reflect, &s_history[0], &s_history[1], &s_moved, &s_final, &s_smaaEdge,
                    &s_smaaWeight})
    *t = Target{};
  s_depthTex = s_white = s_lut = s_smaaArea = s_smaaSearch = 0;
  s_stats = ChainStats{};
}

void setCameraSource(bool (*cameraFn)(float*, float*), bool (*sunFn)(float*)) {
  s_cameraSource = cameraFn;
  s_sunSource = sunFn;
}

}  // namespace post

}  // namespace port::platform
