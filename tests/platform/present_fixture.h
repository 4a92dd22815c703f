#pragma once
// A real window and GL ES context on Mesa's software renderer (SDL's offscreen driver), with
// helpers to fill the game framebuffer and read back what presentation put on the window.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/geometry/Geometry.h"
#include "platform/present/Present.h"
#include "platform/screenshot/Screenshot.h"
#include "platform/window/GLTable.h"
#include "platform/window/Window.h"
#include "support/files/Files.h"

// The decoder is compiled static into this test; most of its functions go unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace present_test {

namespace fs = std::filesystem;
using port::platform::gl;

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // top row first
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

class PresentWindow : public ::testing::Test {
 protected:
  testsupport::TempDir tmp_;
  const std::string dir_ = tmp_.path();

  void SetUp() override {
    // Keep the GL driver loaded after SDL shuts down between windows, so that what it still
    // holds is named by module (and suppressed) instead of pointing into an unloaded library.
    static const bool pinned = [] {
      for (const char* lib : {"libEGL.so.1", "libGLESv2.so.2", "libEGL_mesa.so.0",
                              "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        ::dlopen(lib, RTLD_NOW | RTLD_NODELETE);
      return true;
    }();
    (void)pinned;
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("OSTREL_DATA", dir_.c_str(), 1);
  }
  void TearDown() override { port::platform::destroyWindow(); }

  // Opens a window of w by h with the given geometry and a plain (single-sampled) framebuffer.
  bool open(int w, int h, int wideExtra = 0, float scale = 1.0f) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    ::setenv("OSTREL_WINDOW_SIZE", size.c_str(), 1);
    if (!port::platform::createWindow("present test")) return false;
    port::platform::setFrameGeometry({wideExtra, scale});
    port::platform::FramebufferOptions opt;
    return port::platform::createFramebuffer(opt);
  }

  int fbW() const { return port::platform::framebufferPixelWidth(); }
  int fbH() const { return port::platform::framebufferPixelHeight(); }

  // Fills the game colour texture; f(x, y) gives RGBA for texel (x, y), y = 0 the first GL row.
  template <typename F>
  void fill(F f) {
    const int w = fbW(), h = fbH();
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t c = f(x, y);
        uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = c >> 24;
        p[1] = c >> 16;
        p[2] = c >> 8;
        p[3] = c;
      }
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, port::platform::colorTexture());
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
  }

  static Image load(const std::string& path) {
    Image img;
    int comp = 0;
    unsigned char* d = stbi_load(path.c_str(), &img.w, &img.h, &comp, 3);
    if (!d) return img;
    img.rgb.assign(d, d + static_cast<size_t>(img.w) * img.h * 3);
    stbi_image_free(d);
    return img;
  }

  // Presents one frame with a screenshot request and returns the picture written.
  Image presentShot(bool frameOnly = false, const std::string& name = "shot.png") {
    const std::string path = dir_ + "/" + name;
    if (frameOnly)
      port::platform::requestFrameShot(path);
    else
      port::platform::requestScreenshot(path);
    port::platform::present();
    return load(path);
  }

  // Reads the window's framebuffer as it stands (top row first).
  Image readWindow() {
    int w = 0, h = 0;
    port::platform::drawableSize(&w, &h);
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    Image img;
    img.w = w;
    img.h = h;
    img.rgb.resize(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c)
          img.rgb[(static_cast<size_t>(y) * w + x) * 3 + c] =
              px[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + c];
    return img;
  }
};

inline bool isRGB(const uint8_t* p, int r, int g, int b) { return p[0] == r && p[1] == g && p[2] == b; }

}  // namespace present_test
