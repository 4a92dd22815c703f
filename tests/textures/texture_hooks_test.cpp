// The upload hooks on Mesa: a texture-pack picture replacing a game texture, read back through a
// framebuffer, and the remastering's pixel rules and doubled uploads.
#include "support/glwindow/GLContext.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "gfx/png/Png.h"
#include "gfx/pvrtc/Pvrtc.h"
#include "platform/settings/Settings.h"
#include "platform/textures/Remaster.h"
#include "platform/textures/TexturePack.h"
#include "platform/video/VideoSettings.h"
#include "scene3d/EnhancementHooks.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunIsolated.h"
#include "support/files/Files.h"

namespace {

using Pixels = std::vector<unsigned char>;

// Every GL test runs in a child of its own with a player folder of its own: the pack's decision
// and the player folder are fixed by their first use.
void inPlayerFolder(const std::function<void(const std::string& data)>& body) {
  EXPECT_ISOLATED([&] {
    testsupport::TempDir tmp;
    const std::string data = tmp.path() + "/data";
    ::setenv("OSTREL_DATA", data.c_str(), 1);
    testgl::Context gl;
    ASSERT_TRUE(gl.open(3, 0)) << gl.error;
    body(data);
  });
}

GLuint boundTexture() {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return tex;
}

// The texture's level as RGBA rows, first row first; empty when the level cannot be attached.
Pixels readLevel(GLuint tex, int level, int w, int h) {
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, level);
  Pixels out;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    out.resize(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    testgl::driverFn<PFNGLREADPIXELSPROC>("glReadPixels")(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  return out;
}

Pixels solid(int w, int h, std::initializer_list<unsigned char> rgba) {
  Pixels p;
  for (int i = 0; i < w * h; ++i) p.insert(p.end(), rgba);
  return p;
}

void writePicture(const std::string& path, int w, int h, const Pixels& rgba) {
  std::string png;
  ASSERT_TRUE(port::gfx::encodePNG(w, h, rgba.data(), &png));
  testsupport::writeFile(path, png);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const Pixels kGame = solid(4, 4, {1, 2, 3});  // a 4 × 4 RGB game texture

TEST(TexturePackUpload, AHashNamedPictureReplacesTheTextureAtItsOwnSizeWithMipmaps) {
  inPlayerFolder([](const std::string& data) {
    const std::string dir = data + "/textures";
    const std::string name = port::gfx::textureFileName(kGame.data(), 48, 4, 4, 99);
    ASSERT_EQ(name.size(), 20u);
    writePicture(dir + "/" + name, 8, 2, solid(8, 2, {10, 200, 30, 255}));
    port::gfx::registerTextureHooks();

    testsupport::StderrCapture log;
    GLuint tex = boundTexture();
    // Through the engine's table, as its upload calls it.
    EXPECT_EQ(m3g::textureHooks().textureReplace(kGame.data(), 48, 4, 4, 99, GL_TEXTURE_2D), 1);
    EXPECT_EQ(readLevel(tex, 0, 8, 2), solid(8, 2, {10, 200, 30, 255}));
    EXPECT_EQ(readLevel(tex, 1, 4, 1), solid(4, 1, {10, 200, 30, 255})) << "mip-maps generated";
    EXPECT_TRUE(has(log.text(), "ostrel: свои текстуры: " + dir + "\n")) << log.text();
    EXPECT_TRUE(has(log.text(), "ostrel: своя текстура " + name + ": 8x2 вместо 4x4\n")) << log.text();

    // Another texture without a picture: nothing uploaded, nothing said.
    const std::string before = log.text();
    const Pixels other = solid(4, 4, {9, 9, 9});
    EXPECT_EQ(ostrel_texture_replace(other.data(), 48, 4, 4, 99, GL_TEXTURE_2D), 0);
    EXPECT_EQ(ostrel_texture_replace(nullptr, 48, 4, 4, 99, GL_TEXTURE_2D), 0);
    EXPECT_EQ(log.text(), before);
  });
}

TEST(TexturePackUpload, BadOrTooLargePicturesLeaveTheGameTextureWithOneLine) {
  inPlayerFolder([](const std::string& data) {
    const std::string dir = data + "/textures";
    GLint max = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max);
    ASSERT_GT(max, 0);
    std::string png;
    ASSERT_TRUE(port::gfx::encodePNG(2, 2, solid(2, 2, {5, 5, 5, 255}).data(), &png));
    struct Case {
      const char* what;
      std::string file;  // empty: a picture max + extra wide
      int extra;
      int answer;
    } cases[] = {
        {"not a PNG", "GIF89a not a picture", 0, 0},
        {"truncated", png.substr(0, png.size() / 2), 0, 0},
        {"exactly the maximum", "", 0, 1},
        {"one pixel wider", "", 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const Pixels game = solid(4, 4, {static_cast<unsigned char>(n++), 0, 0});
      const std::string name = port::gfx::textureFileName(game.data(), 48, 4, 4, 99);
      if (c.file.empty())
        writePicture(dir + "/" + name, max + c.extra, 1, solid(max + c.extra, 1, {7, 7, 7, 255}));
      else
        testsupport::writeFile(dir + "/" + name, c.file);
      testsupport::StderrCapture log;
      boundTexture();
      EXPECT_EQ(ostrel_texture_replace(game.data(), 48, 4, 4, 99, GL_TEXTURE_2D), c.answer);
      const std::string refused =
          "ostrel: своя текстура " + name + " не подошла (не PNG или больше " + std::to_string(max) + ")\n";
      EXPECT_EQ(has(log.text(), refused), c.answer == 0) << log.text();
    }
  });
}

TEST(TexturePackUpload, InactiveWithoutAFolderWhenOffOrInOriginalGraphics) {
  enum Way { noFolder, settingOff, original };
  for (Way way : {noFolder, settingOff, original}) {
    SCOPED_TRACE(way);
    inPlayerFolder([way](const std::string& data) {
      const std::string name = port::gfx::textureFileName(kGame.data(), 48, 4, 4, 99);
      if (way != noFolder) writePicture(data + "/textures/" + name, 2, 2, solid(2, 2, {1, 1, 1, 255}));
      if (way == settingOff) port::gfx::setTexturePackSetting(false);
      if (way == original) port::platform::setOriginalGraphics(true);
      testsupport::StderrCapture log;
      boundTexture();
      EXPECT_EQ(ostrel_texture_replace(kGame.data(), 48, 4, 4, 99, GL_TEXTURE_2D), 0);
      // Decided once: a folder made later changes nothing in this run.
      writePicture(data + "/textures/" + name, 2, 2, solid(2, 2, {1, 1, 1, 255}));
      port::gfx::setTexturePackSetting(true);
      port::platform::setOriginalGraphics(false);
      EXPECT_EQ(ostrel_texture_replace(kGame.data(), 48, 4, 4, 99, GL_TEXTURE_2D), 0);
      EXPECT_FALSE(has(log.text(), "свои текстуры")) << log.text();
      EXPECT_FALSE(has(log.text(), "своя текстура")) << log.text();
    });
  }
}

// ---- remastering ----

TEST(Remaster, AStepInsideARowBecomesAQuarterStepEachSide) {
  // 4 × 1: 0, 0, 255, 255 widened; rows are copied (a single row mixes with itself).
  Pixels row;
  for (int v : {0, 0, 255, 255}) row.insert(row.end(), {static_cast<unsigned char>(v), 0, 0, 255});
  const Pixels big = port::gfx::enlargeTwice(row.data(), 4, 1, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  ASSERT_EQ(big.size(), 8u * 2 * 4);
  std::vector<int> reds;
  for (int x = 0; x < 8; ++x) reds.push_back(big[x * 4]);
  EXPECT_EQ(reds, (std::vector<int>{0, 0, 0, 64, 191, 255, 255, 255}));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(big[(8 + x) * 4], big[x * 4]);
}

TEST(Remaster, TheEdgeMixesTheOtherEdgeWhenWrappedAndItselfWhenClamped) {
  Pixels row;
  for (int v : {100, 0, 0, 200}) row.insert(row.end(), {static_cast<unsigned char>(v), 0, 0, 255});
  struct Case {
    int wrap;
    int left, right;  // the first and the last output pixel's red
  } cases[] = {
      {GL_REPEAT, (300 + 200 + 2) / 4, (600 + 100 + 2) / 4},
      {GL_MIRRORED_REPEAT, (300 + 200 + 2) / 4, (600 + 100 + 2) / 4},
      {GL_CLAMP_TO_EDGE, 100, 200},
  };
  for (const Case& c : cases) {
    const Pixels big = port::gfx::enlargeTwice(row.data(), 4, 1, c.wrap, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(big[0], c.left) << c.wrap;
    EXPECT_EQ(big[7 * 4], c.right) << c.wrap;
  }
  // The same rule down the columns, by wrapT.
  Pixels column;
  for (int v : {100, 0, 0, 200}) column.insert(column.end(), {static_cast<unsigned char>(v), 0, 0, 255});
  EXPECT_EQ(port::gfx::enlargeTwice(column.data(), 1, 4, GL_CLAMP_TO_EDGE, GL_REPEAT)[0], (300 + 200 + 2) / 4);
}

TEST(Remaster, SharpeningLevellingAndAlphaUnsharp) {
  // A lone bright pixel on grey: c + floor((4c − 4·grey) / 4), neighbours pulled down.
  Pixels p = solid(3, 3, {100, 100, 100, 77});
  p[4 * 4] = 120;
  const Pixels s = port::gfx::sharpenRGB(p.data(), 3, 3, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(s[4 * 4], 140);
  EXPECT_EQ(s[1 * 4], 95);  // 100 + floor(−20 / 4)
  EXPECT_EQ(s[0], 100);
  EXPECT_EQ(s[4 * 4 + 3], 77) << "alpha kept";
  const Pixels bright = solid(1, 1, {250, 5, 0, 1});
  Pixels wrapped = port::gfx::sharpenRGB(bright.data(), 1, 1, GL_REPEAT, GL_REPEAT);
  EXPECT_EQ(wrapped, bright);

  struct Level {
    int in, out;
  } levels[] = {{0, 0}, {89, 0}, {90, 3}, {128, 129}, {165, 253}, {166, 255}, {255, 255}};
  for (Level l : levels) EXPECT_EQ(port::gfx::levelAlpha(static_cast<unsigned char>(l.in)), l.out) << l.in;

  // A 3 × 3 alpha plane with a dip in the middle: the dip deepens, the corners (4 cells) rise.
  Pixels a = solid(3, 3, {0, 0, 0, 200});
  a[4 * 4 + 3] = 110;
  port::gfx::unsharpAlpha(a.data(), 3, 3, 1.6f);
  EXPECT_EQ(a[4 * 4 + 3], 0);                              // 110 + (110 − 190) · 1.6 < 0
  EXPECT_EQ(a[3], static_cast<int>(200 + 22.5f * 1.6f + 0.5f));  // corner mean 177.5
  EXPECT_EQ(a[1 * 4 + 3], static_cast<int>(200 + 15.0f * 1.6f + 0.5f));  // edge mean 185
  EXPECT_EQ(a[0], 0) << "colour kept";
}

TEST(Remaster, TheWireIsLevelledOnlyWhereItsRegionFits) {
  for (int side : {512, 1024}) {
    Pixels wire(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < wire.size(); ++i) wire[i] = static_cast<unsigned char>((i * 7) ^ (i >> 11));
    Pixels sharpened = wire;
    port::gfx::unsharpAlpha(sharpened.data(), side, side, 1.6f);
    EXPECT_EQ(port::gfx::repairWireAlpha(wire.data(), side, side), 1) << "one region either way";
    if (side == 1024)
      for (size_t i = 3; i < sharpened.size(); i += 4) sharpened[i] = port::gfx::levelAlpha(sharpened[i]);
    EXPECT_EQ(wire, sharpened) << side;
  }
}

TEST(Remaster, TheSwitchReadsTheEnvironmentOnce) {
  struct Case {
    const char* value;  // null: unset
    int on;
  } cases[] = {{nullptr, 1}, {"", 1}, {"0", 1}, {"00", 1}, {"1", 0}, {"no", 0}, {"false", 0}};
  for (Case c : cases) {
    EXPECT_ISOLATED([c] {
      if (c.value)
        ::setenv("OSTREL_NO_TEXTURE_REMASTER", c.value, 1);
      else
        ::unsetenv("OSTREL_NO_TEXTURE_REMASTER");
      EXPECT_EQ(ostrel_texture_remaster(), c.on) << (c.value ? c.value : "(unset)");
      ::setenv("OSTREL_NO_TEXTURE_REMASTER", c.on ? "1" : "0", 1);
      EXPECT_EQ(ostrel_texture_remaster(), c.on) << "kept for the process";
    });
  }
}

Pixels gradient(int w, int h, int channels) {
  Pixels p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      p.push_back(static_cast<unsigned char>(x * 7));
      p.push_back(static_cast<unsigned char>(y * 5));
      p.push_back(static_cast<unsigned char>((x * y) & 0xFF));
      if (channels == 4) p.push_back(static_cast<unsigned char>(255 - x));
    }
  return p;
}

Pixels asRGBA(const Pixels& rgb) {
  Pixels out;
  for (size_t i = 0; i < rgb.size(); i += 3) out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return out;
}

TEST(RemasterUpload, MidSizedMipmappedTexturesAreDoubledAndSmallOnesSharpened) {
  inPlayerFolder([](const std::string&) {
    ::unsetenv("OSTREL_NO_TEXTURE_REMASTER");
    const int mip = GL_LINEAR_MIPMAP_LINEAR, R = GL_REPEAT, C = GL_CLAMP_TO_EDGE;
    testsupport::StderrCapture log;

    // 32² RGB, mip-mapped: 64², sharpened.
    const Pixels rgb = gradient(32, 32, 3);
    GLuint tex = boundTexture();
    ASSERT_EQ(ostrel_enlarge_sign(rgb.data(), static_cast<int>(rgb.size()), 32, 32, 99, GL_TEXTURE_2D, mip, R, C), 1);
    const Pixels rgba = asRGBA(rgb);
    const Pixels doubled = port::gfx::enlargeTwice(rgba.data(), 32, 32, R, C);
    EXPECT_EQ(readLevel(tex, 0, 64, 64), port::gfx::sharpenRGB(doubled.data(), 64, 64, R, C));
    EXPECT_FALSE(readLevel(tex, 1, 32, 32).empty()) << "mip-maps generated";
    EXPECT_TRUE(has(log.text(), "ostrel: текстура 32x32 -> 64x64\n")) << log.text();
    // The same without mip-maps is left to the engine.
    EXPECT_EQ(ostrel_enlarge_sign(rgb.data(), static_cast<int>(rgb.size()), 32, 32, 99, GL_TEXTURE_2D, GL_LINEAR, R, C), 0);

    // 512 × 256 RGBA: 1024 × 512, not sharpened.
    const Pixels wide = gradient(512, 256, 4);
    tex = boundTexture();
    ASSERT_EQ(ostrel_enlarge_sign(wide.data(), static_cast<int>(wide.size()), 512, 256, 100, GL_TEXTURE_2D, mip, C, C), 1);
    EXPECT_EQ(readLevel(tex, 0, 1024, 512), port::gfx::enlargeTwice(wide.data(), 512, 256, C, C));

    // 512² PVRTC: decoded, 1024², not sharpened.
    std::vector<unsigned char> pvrtc(512 * 512 / 2);
    for (size_t i = 0; i < pvrtc.size(); ++i) pvrtc[i] = static_cast<unsigned char>(i * 37 + (i >> 9));
    std::vector<unsigned char> decoded;
    ASSERT_TRUE(port::gfx::decodePVRTCTexture(port::gfx::kPvrtcRgba4, 512, 512, pvrtc.data(), static_cast<int>(pvrtc.size()), &decoded));
    tex = boundTexture();
    ASSERT_EQ(ostrel_enlarge_sign(pvrtc.data(), static_cast<int>(pvrtc.size()), 512, 512, 125, GL_TEXTURE_2D, mip, R, R), 1);
    EXPECT_EQ(readLevel(tex, 0, 1024, 1024), port::gfx::enlargeTwice(decoded.data(), 512, 512, R, R));

    // Declined: 512² RGBA (smaller side above 256), under 32, short data, another format.
    const Pixels square = gradient(512, 512, 4);
    EXPECT_EQ(ostrel_enlarge_sign(square.data(), static_cast<int>(square.size()), 512, 512, 100, GL_TEXTURE_2D, mip, C, C), 0);
    EXPECT_EQ(ostrel_enlarge_sign(rgb.data(), static_cast<int>(rgb.size()), 16, 16, 99, GL_TEXTURE_2D, mip, C, C), 0);
    EXPECT_EQ(ostrel_enlarge_sign(rgb.data(), 100, 32, 32, 99, GL_TEXTURE_2D, mip, C, C), 0);
    EXPECT_EQ(ostrel_enlarge_sign(rgb.data(), static_cast<int>(rgb.size()), 32, 32, 101, GL_TEXTURE_2D, mip, C, C), 0);
    EXPECT_EQ(ostrel_sign_sharpen(), 1);

    // Original graphics: nothing changes, and shaders sample plainly.
    port::platform::setOriginalGraphics(true);
    EXPECT_EQ(ostrel_enlarge_sign(rgb.data(), static_cast<int>(rgb.size()), 32, 32, 99, GL_TEXTURE_2D, mip, R, C), 0);
    EXPECT_EQ(ostrel_sign_sharpen(), 0);
    EXPECT_EQ(ostrel_texture_remaster(), 1);
    EXPECT_EQ(ostrel_fix_wire_alpha(rgb.data(), static_cast<int>(rgb.size()), 32, 32, 125, GL_TEXTURE_2D), 0);
  });
}

}  // namespace
