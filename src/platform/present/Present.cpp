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

Program s_program, s_easu, s_rcas, s_temporalProg;
std::atomic<int> s_upscale{kUpscaleFsr};
std::atomic<float> s_sharp{0.0f};
Target s_up;
GLuint s_temporalTex[2] = {0, 0}, s_temporalFbo[2] = {0, 0};
int s_temporalCur = 0, s_temporalW = 0, s_temporalH = 0;
bool s_temporalFresh = false;
Target s_turn;
GLint s_colorFilter = GL_LINEAR;
std::atomic<uint64_t> s_presents{0};
std::atomic<int> s_lastPath{0};
GLuint s_textTex = 0;
std::vector<unsigned char> s_capturePixels;
std::vector<unsigned char> s_textPixels;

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

GLuint compile(GLenum kind, const char* source) {
  GLuint sh = gl.glCreateShader(kind);
  gl.glShaderSource(sh, 1, &source, nullptr);
  gl.glCompileShader(sh);
  GLint ok = 0;
  gl.glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char info[512] = {0};
    gl.glGetShaderInfoLog(sh, sizeof info, nullptr, info);
    std::fprintf(stderr, "ostrel: шейдер вывода кадра: %s\n", info);
  }
  return sh;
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
  if (s_up.fbo && s_up.w == width && s_up.h == height) return true;
  if (makeTarget(s_up.tex, s_up.fbo, width, height, GL_NEAREST)) {
    s_up.w = width;
    s_up.h = height;
    return true;
  }
  std::fprintf(stderr, "ostrel: буфер FSR %dx%d не собран — кадр увеличивается билинейно\n", width, height);
  s_up.w = s_up.h = 0;
  return false;
}

// The turned output is re-specified only when its size changes.
bool outputTarget(int w, int h) {
  if (s_turn.fbo && s_turn.w == w && s_turn.h == h) {
    gl.glBindFramebuffer(GL_FRAMEBUFFER, s_turn.fbo);
    return true;
  }
  const bool ok = makeTarget(s_turn.tex, s_turn.fbo, w, h, GL_NEAREST);
  s_turn.w = ok ? w : 0;
  s_turn.h = ok ? h : 0;
  return ok;
}

bool temporalBuffers(int w, int h) {
  if (s_temporalFbo[0] && s_temporalFbo[1] && s_temporalW == w && s_temporalH == h) return true;
  bool ok = true;
  for (int i = 0; i < 2; ++i) ok = makeTarget(s_temporalTex[i], s_temporalFbo[i], w, h, GL_LINEAR) && ok;
  if (!ok) {
    std::fprintf(stderr, "ostrel: буфер временного увеличения %dx%d не собран — останется FSR 1\n", w, h);
    return false;
  }
  s_temporalW = w;
  s_temporalH = h;
  s_temporalCur = 0;
  s_temporalFresh = true;  // new buffers hold nothing worth blending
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
  gl.glUseProgram(s_program.id);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, s_turn.tex);
  gl.glUniform1i(s_program.tex, 0);
  quad(kCanvasPos, q == 3 ? kTurn3UV : kTurnOtherUV);
}

void drawTextField(int W, int H) {
  if (W <= 0 || H <= 0 || !textInputActive()) return;
  int tw = 0, th = 0;
  if (!textFieldImage(&s_textPixels, &tw, &th) || tw <= 0 || th <= 0) return;
  if (!s_textTex) gl.glGenTextures(1, &s_textTex);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, s_textTex);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GLint align = 4;  // the game's own unpack alignment goes back afterwards
  gl.glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, s_textPixels.data());
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, align);
  gl.glViewport((W - tw) / 2, (H - th) / 2, tw, th);
  gl.glUseProgram(s_program.id);
  gl.glUniform1i(s_program.tex, 0);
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
  s_capturePixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  gl.glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_capturePixels.data());
  capture::videoFrame(s_capturePixels.data(), w, h);
}

void easuPass(GLuint input, int w, int h, int oW, int oH) {
  gl.glBindFramebuffer(GL_FRAMEBUFFER, s_up.fbo);
  gl.glViewport(0, 0, oH, oW);
  gl.glUseProgram(s_easu.id);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, input);
  gl.glUniform1i(s_easu.tex, 0);
  const float sx = static_cast<float>(w) / static_cast<float>(oH);
  const float sy = static_cast<float>(h) / static_cast<float>(oW);
  gl.glUniform4f(s_easu.con0, sx, sy, 0.5f * sx - 0.5f, 0.5f * sy - 0.5f);
  gl.glUniform2f(s_easu.texel, 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
  quad(kFullPos, kFullUV);
}

void rcasPass(GLuint target, const Placement& p, float sharp) {
  gl.glBindFramebuffer(GL_FRAMEBUFFER, target);
  gl.glViewport(p.x0, p.y0, p.oW, p.oH);
  gl.glUseProgram(s_rcas.id);
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, s_up.tex);
  gl.glUniform1i(s_rcas.tex, 0);
  gl.glUniform2f(s_rcas.texel, 1.0f / static_cast<float>(p.oH), 1.0f / static_cast<float>(p.oW));
  gl.glUniform1f(s_rcas.sharp, sharp);
  quad(kCanvasPos, kCanvasUV);
}

GLuint boundFramebuffer() {
  GLint fb = 0;
  gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
  return static_cast<GLuint>(fb);
}

}  // namespace

void setPresentUpscale(int kind) { s_upscale.store(kind < 0 || kind > 3 ? kUpscaleFsr : kind); }
int presentUpscale() { return s_upscale.load(); }

void setPresentSharpness(float sharpness) {
  sharpness = std::clamp(sharpness, 0.0f, 1.0f);
  s_sharp.store(std::exp2(-2.0f * (1.0f - sharpness)));
}
float presentSharpStrength() { return s_sharp.load(); }

uint64_t presentCount() { return s_presents.load(); }
PresentPath lastPresentPath() { return static_cast<PresentPath>(s_lastPath.load()); }

GLuint link(const char* vertexSource, const char* fragmentSource) {
  const GLuint vs = compile(GL_VERTEX_SHADER, vertexSource);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, fragmentSource);
  const GLuint prog = gl.glCreateProgram();
  gl.glAttachShader(prog, vs);
  gl.glAttachShader(prog, fs);
  gl.glBindAttribLocation(prog, s_attrPos, "a_pos");
  gl.glBindAttribLocation(prog, s_attrUV, "a_uv");
  gl.glLinkProgram(prog);
  GLint ok = 0;
  gl.glGetProgramiv(prog, GL_LINK_STATUS, &ok);
  return ok ? prog : 0;
}

bool createProgram() {
  // A new context: names of the old one's targets mean nothing here.
  s_up = Target{};
  s_turn = Target{};
  for (int i = 0; i < 2; ++i) s_temporalTex[i] = s_temporalFbo[i] = 0;
  s_temporalW = s_temporalH = 0;
  s_textTex = 0;
  s_colorFilter = GL_LINEAR;
  GLint maxAttribs = 0;
  gl.glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
  if (maxAttribs < 2) maxAttribs = 8;
  s_attrPos = static_cast<GLuint>(maxAttribs - 2);
  s_attrUV = static_cast<GLuint>(maxAttribs - 1);
  s_program.id = link(shaders::kVertex, shaders::kPlain);
  if (!s_program.id) {
    std::fprintf(stderr, "ostrel: программа вывода кадра не собрана\n");
    return false;
  }
  s_easu.id = link(shaders::kVertex, shaders::kEasu);
  s_rcas.id = link(shaders::kVertex, shaders::kRcas);
  s_temporalProg.id = link(shaders::kVertex, shaders::kTemporal);
  if (!s_easu.id || !s_rcas.id) {
    std::fprintf(stderr, "ostrel: FSR не собран — кадр увеличивается билинейно\n");
    s_easu.id = 0;
    s_rcas.id = 0;
  }
  if (!s_temporalProg.id) std::fprintf(stderr, "ostrel: временное увеличение не собрано — останется FSR 1\n");
  lookUp(s_program);
  lookUp(s_easu);
  lookUp(s_rcas);
  lookUp(s_temporalProg);
  return true;
}

void present() {
  if (inBackground()) {
    SDL_Delay(50);
    return;
  }
  acquireContext();
  port::gfx::releaseGameArrays();
  SavedState saved;
  save(saved, true);

  const int fbW = framebufferPixelWidth(), fbH = framebufferPixelHeight();
  resolveFramebuffer();

  SDL_Window* window = sdlWindow();
  int W = 0, H = 0;
  const int q = bindTarget(turn::quarter(window), &W, &H);
  const GLuint target = boundFramebuffer();

  const int kind = s_upscale.load();
  const int wide = wideExtra();
  const Placement p = place(W, H, wide, kind == kUpscaleNearest);
  const float scale = renderScale();
  const float r = p.z / (scale > 0 ? scale : 1.0f);
  const bool upscale = r > 1.01f;
  const GLuint color = colorTexture();

  PresentPath path = PresentPath::plain;
  GLuint depthTex = 0;
  int srcW = 0, srcH = 0;
  float proj[4] = {0, 0, 0, 0};
  float rows[12] = {};
  bool reset = false;
  // -1 not tried yet this frame, else whether the upscale target is there; a failed target is
  // tried (and reported) once per frame, not again by the FSR fallback.
  int upTarget = -1;
  auto haveUpscaleTarget = [&] {
    if (upTarget < 0) upTarget = upscaleTarget(p.oH, p.oW) ? 1 : 0;
    return upTarget == 1;
  };
  if (kind == kUpscaleTemporal && s_temporalProg.id && s_easu.id && upscale && temporalBuffers(fbW, fbH) &&
      haveUpscaleTarget() && ostrel_temporal_source(&depthTex, &srcW, &srcH, proj, rows, &reset)) {
    path = PresentPath::temporal;
  } else if ((kind == kUpscaleFsr || kind == kUpscaleTemporal) && upscale && s_easu.id &&
             haveUpscaleTarget()) {
    path = PresentPath::fsr;
  }

  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glEnableVertexAttribArray(s_attrPos);
  gl.glEnableVertexAttribArray(s_attrUV);

  if (path == PresentPath::temporal) {
    const int cur = s_temporalCur;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, s_temporalFbo[cur]);
    gl.glViewport(0, 0, fbW, fbH);
    gl.glUseProgram(s_temporalProg.id);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, color);
    gl.glActiveTexture(GL_TEXTURE1);
    gl.glBindTexture(GL_TEXTURE_2D, depthTex);
    gl.glActiveTexture(GL_TEXTURE2);
    gl.glBindTexture(GL_TEXTURE_2D, s_temporalTex[1 - cur]);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glUniform1i(s_temporalProg.tex, 0);
    gl.glUniform1i(s_temporalProg.depth, 1);
    gl.glUniform1i(s_temporalProg.history, 2);
    gl.glUniform4f(s_temporalProg.proj, proj[0], proj[1], proj[2], proj[3]);
    gl.glUniform4f(s_temporalProg.r0, rows[0], rows[1], rows[2], rows[3]);
    gl.glUniform4f(s_temporalProg.r1, rows[4], rows[5], rows[6], rows[7]);
    gl.glUniform4f(s_temporalProg.r2, rows[8], rows[9], rows[10], rows[11]);
    const float tx = 1.0f / static_cast<float>(fbW), ty = 1.0f / static_cast<float>(fbH);
    gl.glUniform2f(s_temporalProg.texel, tx, ty);
    gl.glUniform2f(s_temporalProg.histTexel, tx, ty);
    gl.glUniform1f(s_temporalProg.reset, (reset || s_temporalFresh) ? 1.0f : 0.0f);
    s_temporalFresh = false;
    quad(kFullPos, kFullUV);
    // The history pass leaves units 1 and 2 pointing at our textures; step 19 puts the game's back.
    easuPass(s_temporalTex[cur], fbW, fbH, p.oW, p.oH);
    rcasPass(target, p, std::min(s_sharp.load() + 0.2f, 1.0f));
    s_temporalCur = 1 - cur;
  } else if (path == PresentPath::fsr) {
    easuPass(color, fbW, fbH, p.oW, p.oH);
    rcasPass(target, p, s_sharp.load());
  } else {
    // A target made (or failed) above left its own framebuffer bound.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, color);
    const GLint filter = kind == kUpscaleNearest ? GL_NEAREST : GL_LINEAR;
    if (filter != s_colorFilter) {
      gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
      gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
      s_colorFilter = filter;
    }
    gl.glViewport(p.x0, p.y0, p.oW, p.oH);
    gl.glUseProgram(s_program.id);
    gl.glUniform1i(s_program.tex, 0);
    quad(kCanvasPos, kCanvasUV);
  }
  s_lastPath.store(static_cast<int>(path));

  gl.glViewport(0, 0, W, H);
  drawTextField(W, H);
  captureFrame(W, H, p);
  overlayDraw(W, H);
  takeDueShot({0, 0, W, H}, {p.x0, p.y0, p.oW, p.oH}, false);
  overlayCover(W, H);
  drawTurned(q);
  swapWindow();
  s_presents.fetch_add(1);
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
  s_presents.fetch_add(1);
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

bool toScreen(int x, int y, int* canvasX, int* canvasY) {
  int W = 1024, H = 768;
  turn::size(sdlWindow(), &W, &H);
  if (!sdlWindow()) {
    W = 1024;
    H = 768;
  }
  const Placement p = place(W, H, wideExtra(), s_upscale.load() == kUpscaleNearest);
  return mapToCanvasClamped(p, W, H, wideExtra(), static_cast<float>(x), static_cast<float>(y), canvasX,
                            canvasY);
}

void toFrame(int x, int y, float* frameX, float* frameY) {
  int W = 1024, H = 768;
  turn::size(sdlWindow(), &W, &H);
  if (!sdlWindow()) {
    W = 1024;
    H = 768;
  }
  const Placement p = place(W, H, wideExtra(), s_upscale.load() == kUpscaleNearest);
  mapToCanvas(p, W, H, wideExtra(), static_cast<float>(x), static_cast<float>(y), frameX, frameY);
}

void warpPointer(int canvasX, int canvasY) {
  SDL_Window* window = sdlWindow();
  if (!window || turn::quarter(window) != 0) return;
  int W = 0, H = 0;
  SDL_GetWindowSize(window, &W, &H);
  const Placement p = place(W, H, wideExtra(), s_upscale.load() == kUpscaleNearest);
  int x = 0, y = 0;
  mapFromCanvas(p, W, H, wideExtra(), canvasX, canvasY, &x, &y);
  SDL_WarpMouseInWindow(window, x, y);
}

void dropPresentPrograms(bool fsr, bool temporal) {
  if (fsr) {
    s_easu = Program{};
    s_rcas = Program{};
  }
  if (temporal) s_temporalProg = Program{};
}

void destroyPresentResources() {
  auto dropTarget = [](GLuint& tex, GLuint& fbo) {
    if (tex) gl.glDeleteTextures(1, &tex);
    tex = 0;
    fbo = 0;  // the table has no framebuffer deletion; the context takes them with it
  };
  dropTarget(s_up.tex, s_up.fbo);
  s_up.w = s_up.h = 0;
  dropTarget(s_turn.tex, s_turn.fbo);
  s_turn.w = s_turn.h = 0;
  for (int i = 0; i < 2; ++i) dropTarget(s_temporalTex[i], s_temporalFbo[i]);
  s_temporalW = s_temporalH = 0;
  if (s_textTex) gl.glDeleteTextures(1, &s_textTex);
  s_textTex = 0;
  s_program = s_easu = s_rcas = s_temporalProg = Program{};
}

}  // namespace port::platform
