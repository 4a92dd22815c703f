#include "platform/present/Present.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gfx/attrib/AttribArrays.h"
#include "platform/geometry/Geometry.h"
#include "platform/overlay/Overlay.h"
#include "platform/overlay/Splash.h"
#include "platform/present/Placement.h"
#include "platform/present/Services.h"
#include "runtime/display/TextField.h"
#include "platform/present/Shaders.h"
#include "platform/screenshot/Screenshot.h"
#include "platform/turn/Turn.h"
#include "platform/window/GLTable.h"
#include "platform/window/Window.h"
#include "platform/log/Print.h"

namespace port::platform {

GLuint s_attrPos = 6;
GLuint s_attrUV = 7;

namespace {

struct Program {
  GLuint id = 0;
  GLint tex = -1, depth = -1, history = -1;
  GLint con0 = -1, texel = -1, histTexel = -1, sharp = -1;
  GLint proj = -1, r0 = -1, r1 = -1, r2 = -1, reset = -1;
};

struct Target {
  GLuint tex = 0, fbo = 0;
  int w = 0, h = 0;
};

// Everything presentation keeps between frames. The programs and targets belong to the current
// context; the upscale kind, sharpness and counters are read by other threads.
struct State {
  Program plain, easu, rcas, temporal;
  std::atomic<int> upscale{kUpscaleFsr};
  std::atomic<float> sharp{0.0f};
  Target up;                      // upscaled portrait frame between the EASU and RCAS passes
  Target history[2];              // the temporal upscaler's history, at framebuffer size
  int historyCur = 0;             // which history the next temporal frame writes
  bool historyFresh = false;      // new history buffers hold nothing worth blending
  Target turned;                  // the whole output, drawn turned onto the window afterwards
  GLint colorFilter = GL_LINEAR;  // filter set on the game's colour texture
  std::atomic<uint64_t> presents{0};
  std::atomic<int> lastPath{0};
  GLuint textTex = 0;
  std::vector<unsigned char> capturePixels;
  std::vector<unsigned char> textPixels;
};

State s_state;

const GLfloat kFullPos[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
const GLfloat kFullUV[8] = {0, 0, 1, 0, 0, 1, 1, 1};
const GLfloat kCanvasPos[8] = {-1, 1, 1, 1, -1, -1, 1, -1};
const GLfloat kCanvasUV[8] = {1, 1, 1, 0, 0, 1, 0, 0};
const GLfloat kTurn3UV[8] = {1, 1, 1, 0, 0, 1, 0, 0};
const GLfloat kTurnOtherUV[8] = {0, 0, 0, 1, 1, 0, 1, 1};

void quad(const GLfloat* pos, const GLfloat* uv) {
  gl.glVertexAttribPointer(s_attrPos, 2, GL_FLOAT, GL_FALSE, 0, pos);
  gl.glVertexAttribPointer(s_attrUV, 2, GL_FLOAT, GL_FALSE, 0, uv);
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}


void lookUp(Program& p) {
  if (!p.id) return;
  p.tex = gl.glGetUniformLocation(p.id, "u_tex");
  p.depth = gl.glGetUniformLocation(p.id, "u_depth");
  p.history = gl.glGetUniformLocation(p.id, "u_history");
  p.con0 = gl.glGetUniformLocation(p.id, "u_con0");
  p.texel = gl.glGetUniformLocation(p.id, "u_texel");
  p.histTexel = gl.glGetUniformLocation(p.id, "u_histTexel");
  p.sharp = gl.glGetUniformLocation(p.id, "u_sharp");
  p.proj = gl.glGetUniformLocation(p.id, "u_proj");
  p.r0 = gl.glGetUniformLocation(p.id, "u_r0");
  p.r1 = gl.glGetUniformLocation(p.id, "u_r1");
  p.r2 = gl.glGetUniformLocation(p.id, "u_r2");
  p.reset = gl.glGetUniformLocation(p.id, "u_reset");
}

void specifyTexture(GLuint tex, int w, int h, GLint filter) {
  gl.glBindTexture(GL_TEXTURE_2D, tex);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Texture and framebuffer of w by h; true when complete. Leaves the framebuffer bound.
bool makeTarget(GLuint& tex, GLuint& fbo, int w, int h, GLint filter) {
  if (!tex) gl.glGenTextures(1, &tex);
  if (!fbo) gl.glGenFramebuffers(1, &fbo);
  specifyTexture(tex, w, h, filter);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  return gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool upscaleTarget(int width, int height) {
  if (s_state.up.fbo && s_state.up.w == width && s_state.up.h == height) return true;
  if (makeTarget(s_state.up.tex, s_state.up.fbo, width, height, GL_NEAREST)) {
    s_state.up.w = width;
    s_state.up.h = height;
    return true;
  }
  port::log::print("ostrel: буфер FSR %dx%d не собран — кадр увеличивается билинейно\n", width, height);
  s_state.up.w = s_state.up.h = 0;
  return false;
}

// The turned output is re-specified only when its size changes.
bool outputTarget(int w, int h) {
  if (s_state.turned.fbo && s_state.turned.w == w && s_state.turned.h == h) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, s_state.turned.fbo);
    return true;
  }
  const bool ok = makeTarget(s_state.turned.tex, s_state.turned.fbo, w, h, GL_NEAREST);
  s_state.turned.w = ok ? w : 0;
  s_state.turned.h = ok ? h : 0;
  return ok;
}

bool temporalBuffers(int w, int h) {
  Target* history = s_state.history;
  if (history[0].fbo && history[1].fbo && history[0].w == w && history[0].h == h) return true;
  bool ok = true;
  for (int i = 0; i < 2; ++i) ok = makeTarget(history[i].tex, history[i].fbo, w, h, GL_LINEAR) && ok;
  if (!ok) {
    port::log::print("ostrel: буфер временного увеличения %dx%d не собран — останется FSR 1\n", w, h);
    return false;
  }
  for (int i = 0; i < 2; ++i) {
    history[i].w = w;
    history[i].h = h;
  }
  s_state.historyCur = 0;
  s_state.historyFresh = true;
  return true;
}

struct SavedState {
  GLint fbo = 0, program = 0, active = GL_TEXTURE0, tex[3] = {0, 0, 0}, arrayBuffer = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  GLfloat clear[4] = {0, 0, 0, 0};
  GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
  GLboolean caps[6] = {};
  int units = 3;
  int capCount = 6;
};

const GLenum kCaps[6] = {GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_DITHER};

void save(SavedState& s, bool full) {
  s.units = full ? 3 : 1;
  s.capCount = full ? 6 : 5;
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.fbo);
  gl.glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
  gl.glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
  for (int u = 0; u < s.units; ++u) {
    gl.glActiveTexture(GL_TEXTURE0 + u);
    gl.glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex[u]);
  }
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.arrayBuffer);
  gl.glGetIntegerv(GL_VIEWPORT, s.viewport);
  gl.glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
  if (full) gl.glGetBooleanv(GL_COLOR_WRITEMASK, s.mask);
  for (int i = 0; i < s.capCount; ++i) {
    s.caps[i] = gl.glIsEnabled(kCaps[i]);
    gl.glDisable(kCaps[i]);
  }
  if (full) gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void restore(const SavedState& s, bool full) {
  gl.glDisableVertexAttribArray(s_attrPos);
  gl.glDisableVertexAttribArray(s_attrUV);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(s.fbo));
  gl.glUseProgram(static_cast<GLuint>(s.program));
  for (int u = s.units - 1; u >= 0; --u) {
    gl.glActiveTexture(GL_TEXTURE0 + u);
    gl.glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(s.tex[u]));
  }
  gl.glActiveTexture(static_cast<GLenum>(s.active));
  gl.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(s.arrayBuffer));
  gl.glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
  gl.glClearColor(s.clear[0], s.clear[1], s.clear[2], s.clear[3]);
  if (full) gl.glColorMask(s.mask[0], s.mask[1], s.mask[2], s.mask[3]);
  for (int i = 0; i < s.capCount; ++i)
    if (s.caps[i]) gl.glEnable(kCaps[i]);
}

// Binds the window's framebuffer or, when the screen is turned, the turned output; clears it.
// W and H come back as the size drawn into (swapped when turned). Returns the quarter the output
// is turned by: 0 when the turned output cannot be made, and the frame goes upright to the window.
int bindTarget(int q, int* W, int* H) {
  drawableSize(W, H);
  if (q != 0 && outputTarget(*H, *W)) {
    std::swap(*W, *H);
  } else {
    q = 0;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  gl.glViewport(0, 0, *W, *H);
  gl.glClearColor(0, 0, 0, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  return q;
}

void drawTurned(int q) {
  if (q == 0) return;
  int dw = 0, dh = 0;
  drawableSize(&dw, &dh);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glViewport(0, 0, dw, dh);
  gl.glUseProgram(s_state.plain.id);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, s_state.turned.tex);
  gl.glUniform1i(s_state.plain.tex, 0);
  quad(kCanvasPos, q == 3 ? kTurn3UV : kTurnOtherUV);
}

void drawTextField(int W, int H) {
  if (W <= 0 || H <= 0 || !textInputActive()) return;
  int tw = 0, th = 0;
  if (!textFieldImage(&s_state.textPixels, &tw, &th) || tw <= 0 || th <= 0) return;
  if (!s_state.textTex) gl.glGenTextures(1, &s_state.textTex);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, s_state.textTex);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GLint align = 4;  // the game's own unpack alignment goes back afterwards
  gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, s_state.textPixels.data());
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, align);
  gl.glViewport((W - tw) / 2, (H - th) / 2, tw, th);
  gl.glUseProgram(s_state.plain.id);
  gl.glUniform1i(s_state.plain.tex, 0);
  // First image row at the top: texture row 0 goes to the quad's upper edge.
  static const GLfloat uv[8] = {0, 1, 1, 1, 0, 0, 1, 0};
  quad(kFullPos, uv);
  gl.glViewport(0, 0, W, H);
}

void captureFrame(int W, int H, const Placement& p) {
  if (!capture::wantsVideoFrame()) return;
  const int x = std::max(p.x0, 0), y = std::max(p.y0, 0);
  int w = std::min(W, p.x0 + p.oW) - x;
  int h = std::min(H, p.y0 + p.oH) - y;
  if (w <= 1 || h <= 1) return;
  w &= ~1;
  h &= ~1;
  s_state.capturePixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  gl.glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_state.capturePixels.data());
  capture::videoFrame(s_state.capturePixels.data(), w, h);
}

void easuPass(GLuint input, int w, int h, int oW, int oH) {
  gl.glBindFramebuffer(GL_FRAMEBUFFER, s_state.up.fbo);
  gl.glViewport(0, 0, oH, oW);
  gl.glUseProgram(s_state.easu.id);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, input);
  gl.glUniform1i(s_state.easu.tex, 0);
  const float sx = static_cast<float>(w) / static_cast<float>(oH);
  const float sy = static_cast<float>(h) / static_cast<float>(oW);
  gl.glUniform4f(s_state.easu.con0, sx, sy, 0.5f * sx - 0.5f, 0.5f * sy - 0.5f);
  gl.glUniform2f(s_state.easu.texel, 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
  quad(kFullPos, kFullUV);
}

void rcasPass(GLuint target, const Placement& p, float sharp) {
  gl.glBindFramebuffer(GL_FRAMEBUFFER, target);
  gl.glViewport(p.x0, p.y0, p.oW, p.oH);
  gl.glUseProgram(s_state.rcas.id);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, s_state.up.tex);
  gl.glUniform1i(s_state.rcas.tex, 0);
  gl.glUniform2f(s_state.rcas.texel, 1.0f / static_cast<float>(p.oH), 1.0f / static_cast<float>(p.oW));
  gl.glUniform1f(s_state.rcas.sharp, sharp);
  quad(kCanvasPos, kCanvasUV);
}

GLuint boundFramebuffer() {
  GLint fb = 0;
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
  return static_cast<GLuint>(fb);
}

}  // namespace

void setPresentUpscale(int kind) { s_state.upscale.store(kind < 0 || kind > 3 ? kUpscaleFsr : kind); }
int presentUpscale() { return s_state.upscale.load(); }

void setPresentSharpness(float sharpness) {
  sharpness = std::clamp(sharpness, 0.0f, 1.0f);
  s_state.sharp.store(std::exp2(-2.0f * (1.0f - sharpness)));
}
float presentSharpStrength() { return s_state.sharp.load(); }

uint64_t presentCount() { return s_state.presents.load(); }
PresentPath lastPresentPath() { return static_cast<PresentPath>(s_state.lastPath.load()); }

GLuint link(const char* vertexSource, const char* fragmentSource) {
  return port::gfx::linkProgram(vertexSource, fragmentSource, {{s_attrPos, "a_pos"}, {s_attrUV, "a_uv"}},
                                "шейдер вывода кадра", shellShaderCalls(), shellProgramCalls());
}

bool createProgram() {
  // A new context: names of the old one's targets mean nothing here.
  s_state.up = Target{};
  s_state.turned = Target{};
  s_state.history[0] = s_state.history[1] = Target{};
  s_state.textTex = 0;
  s_state.colorFilter = GL_LINEAR;
  GLint maxAttribs = 0;
  gl.glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
  if (maxAttribs < 2) maxAttribs = 8;
  s_attrPos = static_cast<GLuint>(maxAttribs - 2);
  s_attrUV = static_cast<GLuint>(maxAttribs - 1);
  s_state.plain.id = link(shaders::kVertex, shaders::kPlain);
  if (!s_state.plain.id) {
    port::log::print("ostrel: программа вывода кадра не собрана\n");
    return false;
  }
  s_state.easu.id = link(shaders::kVertex, shaders::kEasu);
  s_state.rcas.id = link(shaders::kVertex, shaders::kRcas);
  s_state.temporal.id = link(shaders::kVertex, shaders::kTemporal);
  if (!s_state.easu.id || !s_state.rcas.id) {
    port::log::print("ostrel: FSR не собран — кадр увеличивается билинейно\n");
    s_state.easu.id = 0;
    s_state.rcas.id = 0;
  }
  if (!s_state.temporal.id) port::log::print("ostrel: временное увеличение не собрано — останется FSR 1\n");
  lookUp(s_state.plain);
  lookUp(s_state.easu);
  lookUp(s_state.rcas);
  lookUp(s_state.temporal);
  return true;
}

namespace {

// What one frame's upscaling works from.
struct Frame {
  int fbW = 0, fbH = 0;  // the game framebuffer's pixel size
  GLuint color = 0;      // its colour texture
  GLuint target = 0;     // the framebuffer presented into
  int kind = kUpscaleFsr;
  Placement p;
  // Temporal data of the frame, when the temporal path is taken.
  GLuint depthTex = 0;
  int srcW = 0, srcH = 0;
  float proj[4] = {0, 0, 0, 0};
  float rows[12] = {};
  bool reset = false;
};

PresentPath choosePath(Frame& f) {
  const double scale = renderScale();
  const bool upscale = f.p.z / (scale > 0 ? scale : 1.0) > 1.01;
  // -1 not tried yet this frame, else whether the upscale target is there; a failed target is
  // tried (and reported) once per frame, not again by the FSR fallback.
  int upTarget = -1;
  auto haveUpscaleTarget = [&] {
    if (upTarget < 0) upTarget = upscaleTarget(f.p.oH, f.p.oW) ? 1 : 0;
    return upTarget == 1;
  };
  if (f.kind == kUpscaleTemporal && s_state.temporal.id && s_state.easu.id && upscale &&
      temporalBuffers(f.fbW, f.fbH) && haveUpscaleTarget() &&
      ostrel_temporal_source(&f.depthTex, &f.srcW, &f.srcH, f.proj, f.rows, &f.reset))
    return PresentPath::temporal;
  if ((f.kind == kUpscaleFsr || f.kind == kUpscaleTemporal) && upscale && s_state.easu.id &&
      haveUpscaleTarget())
    return PresentPath::fsr;
  return PresentPath::plain;
}

// History pass: the current frame blended into the other history, at framebuffer size.
void historyPass(const Frame& f, int cur) {
  const Program& prog = s_state.temporal;
  gl.glBindFramebuffer(GL_FRAMEBUFFER, s_state.history[cur].fbo);
  gl.glViewport(0, 0, f.fbW, f.fbH);
  gl.glUseProgram(prog.id);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, f.color);
  gl.glActiveTexture(GL_TEXTURE1);
  gl.glBindTexture(GL_TEXTURE_2D, f.depthTex);
  gl.glActiveTexture(GL_TEXTURE2);
  gl.glBindTexture(GL_TEXTURE_2D, s_state.history[1 - cur].tex);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glUniform1i(prog.tex, 0);
  gl.glUniform1i(prog.depth, 1);
  gl.glUniform1i(prog.history, 2);
  gl.glUniform4f(prog.proj, f.proj[0], f.proj[1], f.proj[2], f.proj[3]);
  gl.glUniform4f(prog.r0, f.rows[0], f.rows[1], f.rows[2], f.rows[3]);
  gl.glUniform4f(prog.r1, f.rows[4], f.rows[5], f.rows[6], f.rows[7]);
  gl.glUniform4f(prog.r2, f.rows[8], f.rows[9], f.rows[10], f.rows[11]);
  const float tx = 1.0f / static_cast<float>(f.fbW), ty = 1.0f / static_cast<float>(f.fbH);
  gl.glUniform2f(prog.texel, tx, ty);
  gl.glUniform2f(prog.histTexel, tx, ty);
  gl.glUniform1f(prog.reset, (f.reset || s_state.historyFresh) ? 1.0f : 0.0f);
  s_state.historyFresh = false;
  quad(kFullPos, kFullUV);
}

void temporalPath(const Frame& f) {
  const int cur = s_state.historyCur;
  historyPass(f, cur);
  // Units 1 and 2 keep pointing at our textures until the saved state goes back at the end.
  easuPass(s_state.history[cur].tex, f.fbW, f.fbH, f.p.oW, f.p.oH);
  rcasPass(f.target, f.p, std::min(s_state.sharp.load() + 0.2f, 1.0f));
  s_state.historyCur = 1 - cur;
}

void plainPath(const Frame& f) {
  // A target made (or failed) while choosing the path left its own framebuffer bound.
  gl.glBindFramebuffer(GL_FRAMEBUFFER, f.target);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, f.color);
  const GLint filter = f.kind == kUpscaleNearest ? GL_NEAREST : GL_LINEAR;
  if (filter != s_state.colorFilter) {
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    s_state.colorFilter = filter;
  }
  gl.glViewport(f.p.x0, f.p.y0, f.p.oW, f.p.oH);
  gl.glUseProgram(s_state.plain.id);
  gl.glUniform1i(s_state.plain.tex, 0);
  quad(kCanvasPos, kCanvasUV);
}

}  // namespace

void present() {
  if (inBackground()) {
    SDL_Delay(50);
    return;
  }
  acquireContext();
  port::gfx::releaseGameArrays();
  SavedState saved;
  save(saved, true);

  Frame f;
  f.fbW = framebufferPixelWidth();
  f.fbH = framebufferPixelHeight();
  resolveFramebuffer();
  int W = 0, H = 0;
  const int q = bindTarget(turn::quarter(sdlWindow()), &W, &H);
  f.target = boundFramebuffer();
  f.kind = s_state.upscale.load();
  f.p = place(W, H, wideExtra(), f.kind == kUpscaleNearest);
  f.color = colorTexture();
  const PresentPath path = choosePath(f);

  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glEnableVertexAttribArray(s_attrPos);
  gl.glEnableVertexAttribArray(s_attrUV);
  if (path == PresentPath::temporal) {
    temporalPath(f);
  } else if (path == PresentPath::fsr) {
    easuPass(f.color, f.fbW, f.fbH, f.p.oW, f.p.oH);
    rcasPass(f.target, f.p, s_state.sharp.load());
  } else {
    plainPath(f);
  }
  s_state.lastPath.store(static_cast<int>(path));

  gl.glViewport(0, 0, W, H);
  drawTextField(W, H);
  captureFrame(W, H, f.p);
  overlayDraw(W, H);
  takeDueShot({0, 0, W, H}, {f.p.x0, f.p.y0, f.p.oW, f.p.oH}, false);
  overlayCover(W, H);
  drawTurned(q);
  swapWindow();
  s_state.presents.fetch_add(1);
  restore(saved, true);
}

bool presentSplash() {
  if (!splashActive() || !sdlWindow()) return false;
  if (inBackground()) {
    SDL_Delay(50);
    return false;
  }
  acquireContext();
  port::gfx::releaseGameArrays();
  SavedState saved;
  save(saved, false);
  int W = 0, H = 0;
  const int q = bindTarget(turn::quarter(sdlWindow()), &W, &H);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glEnableVertexAttribArray(s_attrPos);
  gl.glEnableVertexAttribArray(s_attrUV);
  overlayDraw(W, H);
  takeDueShot({0, 0, W, H}, {0, 0, W, H}, true);
  drawTurned(q);
  swapWindow();
  s_state.presents.fetch_add(1);
  restore(saved, false);
  yieldContext();
  return true;
}

void presentTextField() {
  if (!textInputActive() || !sdlWindow()) return;
  // Never wait here: the thread holding the context may itself wait for the main thread's queue,
  // and it presents the line with its own frames anyway.
  if (!tryAcquireContext()) return;
  present();
  releaseContext();
}

namespace {

// The window as the game sees it (turned when the screen is) and its drawable in the same turn.
Surface gameSurface() {
  Surface s;
  SDL_Window* window = sdlWindow();
  if (!window) return {1024, 768, 1024, 768};
  turn::size(window, &s.windowW, &s.windowH);
  drawableSize(&s.drawableW, &s.drawableH);
  if (turn::quarter(window) != 0) std::swap(s.drawableW, s.drawableH);
  return s;
}

bool nearestKind() { return s_state.upscale.load() == kUpscaleNearest; }

}  // namespace

bool toScreen(int x, int y, int* canvasX, int* canvasY) {
  return windowToCanvas(gameSurface(), wideExtra(), nearestKind(), x, y, canvasX, canvasY);
}

void toFrame(int x, int y, float* frameX, float* frameY) {
  windowToFrame(gameSurface(), wideExtra(), nearestKind(), x, y, frameX, frameY);
}

void warpPointer(int canvasX, int canvasY) {
  SDL_Window* window = sdlWindow();
  if (!window || turn::quarter(window) != 0) return;
  Surface s;
  SDL_GetWindowSize(window, &s.windowW, &s.windowH);
  drawableSize(&s.drawableW, &s.drawableH);
  int x = 0, y = 0;
  canvasToWindow(s, wideExtra(), nearestKind(), canvasX, canvasY, &x, &y);
  SDL_WarpMouseInWindow(window, x, y);
}

void dropPresentPrograms(bool fsr, bool temporal) {
  if (fsr) {
    s_state.easu = Program{};
    s_state.rcas = Program{};
  }
  if (temporal) s_state.temporal = Program{};
}

void destroyPresentResources() {
  auto dropTarget = [](GLuint& tex, GLuint& fbo) {
    if (tex) gl.glDeleteTextures(1, &tex);
    tex = 0;
    fbo = 0;  // the table has no framebuffer deletion; the context takes them with it
  };
  dropTarget(s_state.up.tex, s_state.up.fbo);
  s_state.up.w = s_state.up.h = 0;
  dropTarget(s_state.turned.tex, s_state.turned.fbo);
  s_state.turned.w = s_state.turned.h = 0;
  for (Target& t : s_state.history) {
    dropTarget(t.tex, t.fbo);
    t.w = t.h = 0;
  }
  if (s_state.textTex) gl.glDeleteTextures(1, &s_state.textTex);
  s_state.textTex = 0;
  s_state.plain = s_state.easu = s_state.rcas = s_state.temporal = Program{};
}

}  // namespace port::platform
