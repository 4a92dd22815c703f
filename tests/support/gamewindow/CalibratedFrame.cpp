#include "support/gamewindow/CalibratedFrame.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "gfx/glstate/GLES.h"
#include "scene3d/Graphics3D.h"
#include "scene3d/ShaderSupport.h"
#include "support/png/PngReference.h"

namespace testsupport {
namespace {

class Screen : public midp::Canvas {
 public:
  void paint(midp::Graphics*) override {}
};

}  // namespace

bool CalibratedFrame::openGL() {
  if (!ctx.open(3, 0)) return false;
  // The 2D layer draws through the 3D engine's renderer and stock programs, which the engine
  // registers as it is linked: this links it whatever else the test program happens to pull in.
  m3g::g_usingGLES20 = true;
  gl.reset(midp::GLES::InstanceCachedGLES20());
  host.gl = gl.get();
  midp::OpenGLESManager::setGLES(gl.get());
  m3g::OpenGLES20ShaderSupport::getInstance()->getStockShader(4);
  m3g::OpenGLES20ShaderSupport::getInstance()->getStockShader(5);
  display = new midp::DisplayIPhone(kW, kH, &host);
  midp::INCREF(display);
  display->setOrientation(2);
  display->setCurrent(new Screen());
  unsigned rb = 0;
  gl->glGenFramebuffers(1, &fbo);
  gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<int>(fbo));
  gl->glGenRenderbuffers(1, &rb);
  gl->glBindRenderbuffer(GL_RENDERBUFFER, static_cast<int>(rb));
  gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kW, kH);
  gl->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, static_cast<int>(rb));
  // Where three logical points land, from three small squares.
  clear();
  g()->setColor(255, 0, 0);
  g()->fillRect(98, 98, 4, 4);
  g()->setColor(0, 255, 0);
  g()->fillRect(898, 98, 4, 4);
  g()->setColor(0, 0, 255);
  g()->fillRect(98, 698, 4, 4);
  read();
  double rx, ry, gx, gy, bx, by;
  if (centroid(0xFF0000, rx, ry) && centroid(0x00FF00, gx, gy) && centroid(0x0000FF, bx, by)) {
    axx = (gx - rx) / 800, axy = (gy - ry) / 800;
    ayx = (bx - rx) / 600, ayy = (by - ry) / 600;
    ox = rx - 100 * axx - 100 * ayx;
    oy = ry - 100 * axy - 100 * ayy;
    calibrated = true;
  }
  return calibrated;
}

void CalibratedFrame::clear() { clearTo(0.1f, 0.1f, 0.12f); }

void CalibratedFrame::clear(int grey) { clearTo(grey / 255.0f, grey / 255.0f, grey / 255.0f); }

void CalibratedFrame::clearTo(float r, float green, float b) {
  static auto clearColor = testgl::driverFn<PFNGLCLEARCOLORPROC>("glClearColor");
  static auto clearFn = testgl::driverFn<PFNGLCLEARPROC>("glClear");
  gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<int>(fbo));
  g()->bind2D();
  g()->setClip(0, 0, 1024, 768);
  clearColor(r, green, b, 1);
  clearFn(GL_COLOR_BUFFER_BIT);
}

void CalibratedFrame::read() {
  static auto readPixels = testgl::driverFn<PFNGLREADPIXELSPROC>("glReadPixels");
  pixels.assign(static_cast<size_t>(kW) * kH * 4, 0);
  readPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

unsigned char const* CalibratedFrame::fbAt(int px, int py) const {
  px = std::clamp(px, 0, kW - 1);
  py = std::clamp(py, 0, kH - 1);
  return &pixels[(static_cast<size_t>(py) * kW + px) * 4];
}

int CalibratedFrame::at(int x, int y) const {
  const int px = static_cast<int>(std::lround(ox + x * axx + y * ayx));
  const int py = static_cast<int>(std::lround(oy + x * axy + y * ayy));
  unsigned char const* p = fbAt(px, py);
  return p[0] << 16 | p[1] << 8 | p[2];
}

bool CalibratedFrame::centroid(int rgb, double& cx, double& cy) const {
  double sx = 0, sy = 0;
  long n = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      unsigned char const* p = fbAt(x, y);
      if ((p[0] << 16 | p[1] << 8 | p[2]) == rgb) sx += x, sy += y, ++n;
    }
  if (n == 0) return false;
  cx = sx / n, cy = sy / n;
  return true;
}

bool CalibratedFrame::screenshot(std::string const& path) const {
  std::vector<std::vector<unsigned char>> rows(768);
  for (int y = 0; y < 768; ++y) {
    rows[static_cast<size_t>(y)].resize(1024 * 3);
    for (int x = 0; x < 1024; ++x) {
      const int c = at(x, y);
      unsigned char* o = &rows[static_cast<size_t>(y)][static_cast<size_t>(x) * 3];
      o[0] = static_cast<unsigned char>(c >> 16), o[1] = static_cast<unsigned char>(c >> 8),
      o[2] = static_cast<unsigned char>(c);
    }
  }
  PngSpec spec;
  spec.width = 1024, spec.height = 768, spec.colourType = PNG_COLOR_TYPE_RGB;
  std::string png;
  if (!libpngWrite(spec, rows, &png)) return false;
  std::ofstream out(path, std::ios::binary);
  out << png;
  return static_cast<bool>(out);
}

}  // namespace testsupport
