// The texture converter and the dump over a game copy made here with tiny models.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "gfx/png/Png.h"
#include "gfx/pvrtc/Pvrtc.h"
#include "platform/settings/Settings.h"
#include "platform/textures/TextureDump.h"
#include "platform/textures/TexturePack.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Image2D.h"
#include "support/capture/StderrCapture.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/m3g/M3GWriter.h"

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

using m3gtest::Fields;
using m3gtest::M3GWriter;

midp::ReferenceCountedPointer<m3g::Image2D> image(int format, int w, int h, std::vector<unsigned char> const& level0) {
  midp::ReferenceCountedPointer<m3g::Image2D> img(new m3g::Image2D());
  img->set(format, w, h);
  if (img->getMipMapData(0) && !level0.empty())
    std::memcpy(img->getMipMapData(0), level0.data(), std::min<size_t>(level0.size(), img->getMipMapDataSize(0)));
  return img;
}

struct RgbaCase {
  int format, w, h;
  std::vector<unsigned char> level0;
  bool ok;
  std::vector<unsigned char> rgba;  // when ok
  const char* reason;               // when not
};

TEST(ImageRGBA, EveryFormatCode) {
  const std::vector<RgbaCase> cases = {
      {99, 1, 1, {10, 20, 30}, true, {10, 20, 30, 255}, nullptr},
      {100, 1, 1, {10, 20, 30, 40}, true, {10, 20, 30, 40}, nullptr},
      // 5-6-5: all ones are white; red 16 is 16·255/31 = 131 (rounded down).
      {101, 2, 1, {0xFF, 0xFF, 0x00, 0x80}, true, {255, 255, 255, 255, 131, 0, 0, 255}, nullptr},
      // 5-5-5-1: green bits 10–6, blue 5–1, alpha bit 0.
      {102, 2, 1, {0x01, 0x00, 0x3E, 0x00}, true, {0, 0, 0, 255, 0, 0, 255, 0}, nullptr},
      {102, 1, 1, {0xC0, 0x07}, true, {0, 255, 0, 0}, nullptr},
      // 4-4-4-4: each nibble × 17.
      {103, 1, 1, {0x34, 0x12}, true, {17, 34, 51, 68}, nullptr},
      {120, 8, 8, std::vector<unsigned char>(32, 0x55), false, {}, "ATC — не распаковать"},
      {121, 8, 8, std::vector<unsigned char>(64, 0x55), false, {}, "ATC — не распаковать"},
      // Sizes whose level holds fewer bytes than the decoder's blocks need (48 against 32).
      {122, 24, 4, {}, false, {}, "PVRTC — данных мало"},
      {123, 24, 4, {}, false, {}, "PVRTC — данных мало"},
      {124, 12, 4, {}, false, {}, "PVRTC — данных мало"},
      {125, 12, 4, {}, false, {}, "PVRTC — данных мало"},
      {96, 2, 2, {1, 2, 3, 4}, false, {}, "формат не знаю"},
      {98, 1, 1, {1, 2}, false, {}, "формат не знаю"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format));
    auto img = image(c.format, c.w, c.h, c.level0);
    std::vector<unsigned char> out;
    const char* reason = "untouched";
    ASSERT_EQ(port::gfx::imageRGBA(img, &out, &reason), c.ok) << reason;
    if (c.ok) {
      EXPECT_EQ(out, c.rgba);
      EXPECT_STREQ(reason, "untouched");
    } else {
      EXPECT_STREQ(reason, c.reason);
    }
  }
}

TEST(ImageRGBA, PvrtcDecodesAndReleasedImagesSaySo) {
  auto img = image(125, 8, 8, std::vector<unsigned char>(32, 0x33));
  std::vector<unsigned char> out;
  const char* reason = nullptr;
  ASSERT_TRUE(port::gfx::imageRGBA(img, &out, &reason));
  EXPECT_EQ(out.size(), 8u * 8 * 4);

  img->discard();
  EXPECT_FALSE(port::gfx::imageRGBA(img, &out, &reason));
  EXPECT_STREQ(reason, "данные уже отпущены (картинка в видеопамяти)");
  // A format the engine keeps no levels for has nothing to read either.
  auto none = image(7, 4, 4, {});
  EXPECT_FALSE(port::gfx::imageRGBA(none, &out, &reason));
  EXPECT_STREQ(reason, "данные уже отпущены (картинка в видеопамяти)");
  auto empty = image(100, 0, 0, {});
  EXPECT_FALSE(port::gfx::imageRGBA(empty, &out, &reason));
}

TEST(TexturePackSetting, OnlyOffSwitchesItOff) {
  namespace settings = port::platform::settings;
  struct Case {
    const char* value;  // null: key absent
    bool on;
  };
  for (Case c : {Case{nullptr, true}, Case{"", true}, Case{"on", true}, Case{"no", true}, Case{"OFF", true},
                 Case{"off", false}}) {
    if (c.value)
      settings::set("texture_pack", c.value);
    else
      settings::erase("texture_pack");
    EXPECT_EQ(port::gfx::texturePackSetting(), c.on) << (c.value ? c.value : "(absent)");
  }
  port::gfx::setTexturePackSetting(false);
  EXPECT_EQ(settings::get("texture_pack", "?"), "off");
  port::gfx::setTexturePackSetting(true);
  EXPECT_EQ(settings::get("texture_pack", "?"), "on");
}

// An Image2D object: not mutable, no palette.
Fields imageObject(int format, int w, int h, std::vector<unsigned char> const& pixels) {
  Fields f;
  f.object3D().u8(format).boolean(false).i32(w).i32(h).i32(0).i32(static_cast<int32_t>(pixels.size()));
  f.raw(pixels);
  return f;
}
Fields textureObject(int imageIndex) {
  Fields f;
  f.transformable().i32(imageIndex).u8(0).u8(0).u8(0).u8(228).u8(241).u8(241).u8(208).u8(210);
  return f;
}

std::string bytes(M3GWriter const& w) {
  auto b = w.file();
  return std::string(b.begin(), b.end());
}

const std::vector<unsigned char> kRed = {255, 0, 0, 10, 0, 0, 10, 0, 0, 255, 0, 0};  // 2 × 2 RGB
const std::vector<unsigned char> kBlue = {0, 0, 255, 255};                            // 1 × 1 RGBA

std::string hashName(std::vector<unsigned char> const& data, int w, int h, int format) {
  return port::gfx::textureFileName(data.data(), static_cast<int>(data.size()), w, h, format);
}

// Models: a.m3g holds the red picture twice over (a texture and the image itself as a root), an
// ATC picture and the blue one; b.m3g holds the red picture again; c.m3g is not a model file.
std::string makeCopy(std::string const& dir, bool withModels) {
  gamecopy::GameCopy copy;
  copy.addFolder("res");
  if (withModels) {
    M3GWriter a;
    a.header();
    int red = a.add(M3GWriter::kImage2D, imageObject(99, 2, 2, kRed));
    a.add(M3GWriter::kTexture2D, textureObject(red));
    a.add(M3GWriter::kImage2D, imageObject(120, 4, 4, std::vector<unsigned char>(8, 1)));
    int blue = a.add(M3GWriter::kImage2D, imageObject(100, 1, 1, kBlue));
    a.add(M3GWriter::kTexture2D, textureObject(blue));
    copy.addFile("res/a.m3g", bytes(a));
    M3GWriter b;
    b.header();
    b.add(M3GWriter::kImage2D, imageObject(99, 2, 2, kRed));
    copy.addFile("res/b.m3g", bytes(b));
    copy.addFile("res/c.m3g.txt", "not a model");
    copy.addFile("res/.m3g", "too short a name");
    copy.addFolder("res/folder.m3g");
  }
  return copy.writeApp(dir);
}

TEST(TextureDump, WritesRepeatsAndSkipsThenASecondRunCountsRepeatsOnly) {
  gamecopy::TempDir tmp;
  std::string error;
  ASSERT_TRUE(port::files::openGame(makeCopy(tmp.path(), true), &error)) << error;
  const std::string dump = port::gfx::dumpDir();

  port::gfx::DumpCounts first;
  testsupport::StderrCapture log;
  ASSERT_EQ(port::gfx::dumpModels(&first), 0);
  EXPECT_EQ(first.written, 2);
  EXPECT_EQ(first.repeats, 1);
  EXPECT_EQ(first.skipped, 1);
  EXPECT_NE(log.text().find(".png (формат 120, 4x4): ATC — не распаковать\n"),
            std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("ostrel: не открыть folder.m3g\n"), std::string::npos) << log.text();

  std::vector<uint8_t> file;
  ASSERT_TRUE(port::files::read(dump + "/" + hashName(kRed, 2, 2, 99), file));
  port::gfx::Image red;
  ASSERT_TRUE(port::gfx::decodePNG(file.data(), file.size(), red, false));
  EXPECT_EQ(red.width, 2);
  EXPECT_EQ(red.pixels, (std::vector<unsigned char>{255, 0, 0, 255, 10, 0, 0, 255, 10, 0, 0, 255, 255, 0, 0, 255}));
  ASSERT_TRUE(port::files::read(dump + "/" + hashName(kBlue, 1, 1, 100), file));
  EXPECT_TRUE(port::files::stat(port::gfx::dumpCompleteMarker()).exists);

  port::gfx::DumpCounts second;
  ASSERT_EQ(port::gfx::dumpModels(&second), 0);
  EXPECT_EQ(second.written, 0);
  EXPECT_EQ(second.repeats, 3);
  EXPECT_EQ(second.skipped, 1);
}

TEST(TextureDump, AnEmptyResFolderCountsNothing) {
  gamecopy::TempDir tmp;
  ASSERT_TRUE(port::files::openGame(makeCopy(tmp.path(), false), nullptr));
  port::gfx::DumpCounts counts;
  ASSERT_EQ(port::gfx::dumpModels(&counts), 0);
  EXPECT_EQ(counts.written + counts.repeats + counts.skipped, 0);
  EXPECT_TRUE(port::files::stat(port::gfx::dumpCompleteMarker()).exists);
}

TEST(TextureDump, UncreatableFolderFailsWithItsLine) {
  gamecopy::TempDir tmp;
  ASSERT_TRUE(port::files::openGame(makeCopy(tmp.path(), true), nullptr));
  const std::string textures = port::gfx::texturesDir();
  std::remove((textures + "/dump/.complete").c_str());
  std::string moved = textures + ".aside";
  std::rename(textures.c_str(), moved.c_str());
  gamecopy::writeFile(textures, "a file where the folder should be");
  testsupport::StderrCapture log;
  port::gfx::DumpCounts counts;
  EXPECT_EQ(port::gfx::dumpModels(&counts), 1);
  EXPECT_NE(log.text().find("ostrel: не создать папку " + textures + "/dump"), std::string::npos)
      << log.text();
  std::remove(textures.c_str());
  std::rename(moved.c_str(), textures.c_str());
}

}  // namespace
