#pragma once
// A GL ES 2.0 framebuffer of 768 × 1024 on Mesa (the portrait framebuffer the game draws its
// 1024 × 768 on) with the display's Graphics over it, whose logical screen is found again from
// three calibration squares: for tests that draw and read the pixels back by logical point.
#include <memory>
#include <string>
#include <vector>

#include "gfx/glstate/GLES.h"
#include "runtime/display/Display.h"
#include "runtime/display/Graphics.h"
#include "support/glwindow/GLContext.h"
#include "support/hostview/GLES20HostView.h"

namespace testsupport {

struct CalibratedFrame {
  static constexpr int kW = 768, kH = 1024;

  testgl::Context ctx;
  std::unique_ptr<midp::GLES> gl;
  testsupport::GLES20HostView host;
  midp::DisplayIPhone* display = nullptr;
  unsigned fbo = 0;
  // Logical point to framebuffer pixel: fb = origin + x·ax + y·ay.
  double ox = 0, oy = 0, axx = 0, axy = 0, ayx = 0, ayy = 0;
  bool calibrated = false;
  std::vector<unsigned char> pixels;

  // The context, the display and the framebuffer, then the calibration; false when any failed.
  bool openGL();

  midp::GraphicsIPhoneGLES20* g() { return dynamic_cast<midp::GraphicsIPhoneGLES20*>(display->getGraphics()); }
  // To the windows' dark background, or to a grey level 0 … 255.
  void clear();
  void clear(int grey);
  void read();
  unsigned char const* fbAt(int px, int py) const;
  // The colour (0xRRGGBB) at a logical point of the last read.
  int at(int x, int y) const;
  // The centre of the framebuffer pixels of a colour.
  bool centroid(int rgb, double& cx, double& cy) const;
  // The logical 1024 × 768 screen as a PNG.
  bool screenshot(std::string const& path) const;

 private:
  void clearTo(float r, float g, float b);
};

}  // namespace testsupport
