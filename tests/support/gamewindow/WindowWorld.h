#pragma once
// The game engine over a synthetic copy, drawing on a GL ES 2.0 framebuffer of 768 × 1024 (the
// portrait framebuffer the game draws its 1024 × 768 on), with the logical screen found again from
// three calibration squares: for tests that draw windows and read their pixels back.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/AppEngine.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/display/HostView.h"
#include "support/gamecopy/GameCopy.h"
#include "support/glwindow/GLContext.h"

namespace testsupport {

class WindowHost : public midp::HostView {
 public:
  int getGLESMajorVersion() override { return 2; }
  int getGLESMinorVersion() override { return 0; }
  midp::GLES* getGL() override { return gl; }
  void draw() override {}
  midp::GLES* gl = nullptr;
};

struct WindowWorld {
  static constexpr int kW = 768, kH = 1024;

  gamecopy::TempDir tmp;
  midp::ReferenceCountedPointer<AppEngine> engine;
  testgl::Context ctx;
  std::unique_ptr<midp::GLES> gl;
  WindowHost host;
  midp::DisplayIPhone* display = nullptr;
  unsigned fbo = 0;
  double ox = 0, oy = 0, axx = 0, axy = 0, ayx = 0, ayy = 0;
  bool calibrated = false;
  std::vector<unsigned char> pixels;
  int en = 0, ru = 1;

  // The copy is the shared game data plus what addFiles puts in (strings, fonts, quads...); then
  // the engine with its texts and quads, and GL.
  bool open(const std::function<void(gamecopy::GameCopy&)>& addFiles);
  bool openGL();

  midp::Graphics* g() { return display->getGraphics(); }
  void clear();
  void read();
  unsigned char const* fbAt(int px, int py) const;
  // The colour (0xRRGGBB) at a logical point of the last read.
  int at(int x, int y) const;
  bool centroid(int rgb, double& cx, double& cy) const;
  // The logical 1024 × 768 screen as a PNG.
  bool screenshot(std::string const& path) const;
};

}  // namespace testsupport
