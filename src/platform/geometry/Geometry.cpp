#include "platform/geometry/Geometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/window/GLTable.h"
#include "runtime/display/GLES20Engine.h"
#include "platform/log/Print.h"

#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#endif
#ifndef GL_MAX_SAMPLES
#define GL_MAX_SAMPLES 0x8D57
#endif
#ifndef GL_RGBA8
#define GL_RGBA8 0x8058
#endif
#ifndef GL_DEPTH_COMPONENT24
#define GL_DEPTH_COMPONENT24 0x81A6
#endif
#ifndef GL_READ_FRAMEBUFFER
#define GL_READ_FRAMEBUFFER 0x8CA8
#define GL_DRAW_FRAMEBUFFER 0x8CA9
#endif

namespace port::platform {

namespace {

constexpr int kCanvasLong = 1024;
constexpr int kCanvasShort = 768;
constexpr int kWidestFrame = 1792;

// Written once by window creation, read by the game thread and presentation.
std::atomic<int> s_wideExtra{0};
std::atomic<double> s_renderScale{1.0};
std::atomic<long long> s_scaleNum{0}, s_scaleDen{0};
std::atomic<unsigned> s_color{0}, s_depth{0}, s_fbo{0};
std::atomic<int> s_samples{0};
std::atomic<unsigned> s_msColor{0}, s_msDepth{0}, s_msFbo{0};

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }

// Scales are fractions of small integers (screen sizes, frame sizes, percentages); compared and
// kept exactly, so that the limits and the rounding of pixel sizes hold at their exact values.
struct Ratio {
  long long num, den;
};
bool below(Ratio a, Ratio b) { return a.num * b.den < b.num * a.den; }
Ratio least(Ratio a, Ratio b) { return below(b, a) ? b : a; }
Ratio most(Ratio a, Ratio b) { return below(a, b) ? b : a; }

// units * scale, rounded to the nearest integer with halves away from zero.
int scaledPixels(int units) {
  const long long num = s_scaleNum.load(), den = s_scaleDen.load();
  if (den <= 0 || num < 0) return roundHalfAway(static_cast<double>(units) * s_renderScale.load());
  return static_cast<int>((2 * units * num + den) / (2 * den));
}

}  // namespace

FrameGeometry computeFrameGeometry(int width, int height, const FrameInputs& in) {
  FrameGeometry g;
  if (in.original) return g;
  if (width > 0 && height > 0 && in.widescreen) {
    const long long a = static_cast<long long>(width) * kCanvasShort / height;
    const long long extra = (std::min<long long>(a, kWidestFrame) - kCanvasLong) / 2;
    g.wideExtra = extra < 0 ? 0 : static_cast<int>(extra);
  }
  if (in.nearest || width <= 0 || height <= 0) return g;
  const long long frame = kCanvasLong + 2 * g.wideExtra;
  const Ratio fit = least({height, kCanvasShort}, {width, frame});
  Ratio target{1, 1};
  if (in.renderWidth > 0 && in.renderHeight > 0)
    target = least(fit, least({in.renderHeight, kCanvasShort}, {in.renderWidth, frame}));
  else if (in.renderPercent > 0)
    target = {fit.num * in.renderPercent, fit.den * 100};
  target = least(target, least({4, 1}, {8192, frame}));
  target = most(target, most({5, 16}, {320, frame}));  // 0.3125 or 320 units across the frame
  g.renderScale = static_cast<double>(target.num) / static_cast<double>(target.den);
  g.scaleNum = target.num;
  g.scaleDen = target.den;
  return g;
}

void setFrameGeometry(const FrameGeometry& g) {
  s_wideExtra.store(g.wideExtra);
  s_renderScale.store(g.renderScale);
  s_scaleNum.store(g.scaleNum);
  s_scaleDen.store(g.scaleDen);
  // The display and the game read the geometry from here on.
  midp::FrameGeometryHook hook;
  hook.wideExtra = [] { return wideExtra(); };
  hook.renderScale = [] { return static_cast<float>(renderScale()); };
  midp::registerFrameGeometry(hook);
}

void setupFrameGeometry(int width, int height, const FrameInputs& in) {
  if (in.original) port::log::text("ostrel: графика: Original — кадр как на iPad\n");
  setFrameGeometry(computeFrameGeometry(width, height, in));
  port::log::print(
      "ostrel: кадр %dx%d (холст 1024×768 по центру, +%d с каждой стороны), буфер %dx%d пикселей\n",
      framebufferHeight(), kCanvasShort, wideExtra(), framebufferPixelHeight(), framebufferPixelWidth());
}

int wideExtra() { return s_wideExtra.load(); }
double renderScale() { return s_renderScale.load(); }
int framebufferHeight() { return kCanvasLong + 2 * wideExtra(); }
int framebufferPixelWidth() { return scaledPixels(kCanvasShort); }
int framebufferPixelHeight() { return scaledPixels(framebufferHeight()); }

unsigned framebuffer() { return s_samples.load() > 0 ? s_msFbo.load() : s_fbo.load(); }
unsigned plainFramebuffer() { return s_fbo.load(); }
unsigned colorTexture() { return s_color.load(); }
int samples() { return s_samples.load(); }

void beginFrame() {
  if (wideExtra() <= 0) return;
  gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer());
  gl.glViewport(0, 0, framebufferPixelWidth(), framebufferPixelHeight());
  gl.glClearColor(0, 0, 0, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT);
}

void resolveFramebuffer() {
  if (s_samples.load() <= 0 || glBlitFramebuffer_ == nullptr) return;
  const int w = framebufferPixelWidth(), h = framebufferPixelHeight();
  gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, s_msFbo.load());
  gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_fbo.load());
  glBlitFramebuffer_(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, s_fbo.load());
}

bool createFramebuffer(const FramebufferOptions& options) {
  const int w = framebufferPixelWidth(), h = framebufferPixelHeight();
  const GLenum depthFormat = options.depth24 ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16;
  GLuint color = 0, depth = 0, fbo = 0;
  gl.glGenTextures(1, &color);
  gl.glBindTexture(GL_TEXTURE_2D, color);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glGenRenderbuffers(1, &depth);
  gl.glBindRenderbuffer(GL_RENDERBUFFER, depth);
  gl.glRenderbufferStorage(GL_RENDERBUFFER, depthFormat, w, h);
  gl.glGenFramebuffers(1, &fbo);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
  gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
  s_color.store(color);
  s_depth.store(depth);
  s_fbo.store(fbo);
  s_samples.store(0);
  const GLenum status = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    port::log::print("ostrel: буфер кадра не собран: 0x%x\n", status);
    return false;
  }
  gl.glClearColor(0, 0, 0, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  if (options.wantedSamples != 0) {
    const int major = glesMajorFromVersion(reinterpret_cast<const char*>(gl.glGetString(GL_VERSION)));
    if (major > 2 && glRenderbufferStorageMultisample_ != nullptr && glBlitFramebuffer_ != nullptr) {
      GLint maxSamples = 0;
      gl.glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
      const int n = std::min(options.wantedSamples, static_cast<int>(maxSamples));
      if (n > 1) {
        GLuint msColor = 0, msDepth = 0, msFbo = 0;
        gl.glGenRenderbuffers(1, &msColor);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, msColor);
        glRenderbufferStorageMultisample_(GL_RENDERBUFFER, n, GL_RGBA8, w, h);
        gl.glGenRenderbuffers(1, &msDepth);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, msDepth);
        glRenderbufferStorageMultisample_(GL_RENDERBUFFER, n, depthFormat, w, h);
        gl.glGenFramebuffers(1, &msFbo);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, msFbo);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msColor);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, msDepth);
        s_msColor.store(msColor);
        s_msDepth.store(msDepth);
        s_msFbo.store(msFbo);
        const GLenum msStatus = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (msStatus == GL_FRAMEBUFFER_COMPLETE) {
          gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
          s_samples.store(n);
          port::log::print("ostrel: сглаживание MSAA %dx\n", n);
        } else {
          port::log::print("ostrel: буфер MSAA %dx не собран: 0x%x — без сглаживания\n", n, msStatus);
          gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        }
      }
    } else {
      port::log::text("ostrel: сглаживание MSAA — нужен OpenGL ES 3.0, выключено\n");
    }
  }
  gl.glViewport(0, 0, w, h);
  return true;
}

int anisotropyLevel(int filterSetting, bool original) {
  int level = 0;
  const char* ext = gl.glGetString ? reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS)) : nullptr;
  if (!original && filterSetting > 0 && ext != nullptr &&
      std::strstr(ext, "GL_EXT_texture_filter_anisotropic")) {
    GLfloat maxAniso = 0;
    gl.glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
    level = std::min(filterSetting, static_cast<int>(maxAniso));
  }
  if (level < 2)
    port::log::text("ostrel: фильтрация текстур: как на iPad\n");
  else
    port::log::print("ostrel: фильтрация текстур: %dx\n", level);
  return level >= 2 ? level : 0;
}

}  // namespace port::platform
