#include "support/glwindow/GLContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/display/HostView.h"
#include "support/recordgl/RecordingGL.h"
#include "scene3d/Image2D.h"
#include "scene3d/Texture2D.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

midp::array<signed char> bytes(std::vector<int> const& v) {
  midp::array<signed char> a(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) a[static_cast<int>(i)] = static_cast<signed char>(v[i]);
  return a;
}

std::vector<int> levelBytes(Image2D const& image, int level) {
  auto const* p = reinterpret_cast<uint8_t const*>(image.getMipMapData(level));
  return std::vector<int>(p, p + image.getMipMapDataSize(level));
}

uint16_t texel565(Image2D const& image, int level, int i) {
  uint16_t v;
  std::memcpy(&v, image.getMipMapData(level) + 2 * i, 2);
  return v;
}

TEST(Image2D, LevelCountsAndSizes) {
  struct Case {
    int format, width, height;
    std::vector<int> sizes;  // byte size of each level
  };
  std::vector<Case> cases = {
      {kFormatRGB, 256, 128, {98304, 24576, 6144, 1536, 384, 96, 24, 6, 3}},
      {kFormatRGB, 0, 0, {}},
      {kFormatRGBA, 3, 1, {12, 4}},
      {kFormatAlpha, 4, 4, {16, 4, 1}},
      {kFormatLuminanceAlpha, 2, 2, {8, 2}},
      {kFormatRGB565, 4, 2, {16, 4, 2}},
      // Compressed formats get their least level size.
      {kFormatATC, 8, 8, {32, 8, 8, 8}},
      {kFormatATCExplicitAlpha, 4, 4, {16, 16, 16}},
      {kFormatPVRTC2RGB, 16, 16, {64, 32, 32, 32, 32}},
      {kFormatPVRTC4RGB, 4, 4, {32, 32, 32}},
      // Bit 15: one level, and the minimum is not applied.
      {kFormatPVRTC4RGB | kFormatSingleLevel, 64, 64, {2048}},
      {kFormatPVRTC4RGBA | kFormatSingleLevel, 4, 4, {8}},
      // Unknown formats allocate nothing.
      {0, 16, 16, {}},
      {104, 16, 16, {}},
      {126, 16, 16, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " " << c.width << "x" << c.height);
    ReferenceCountedPointer<Image2D> image(new Image2D());
    image->set(c.format, c.width, c.height);
    EXPECT_EQ(image->getFormat(), c.format);
    EXPECT_TRUE(image->isMutable());
    ASSERT_EQ(image->getNumMipMapLevels(), static_cast<int>(c.sizes.size()));
    for (size_t l = 0; l < c.sizes.size(); ++l) {
      EXPECT_EQ(image->getMipMapDataSize(static_cast<int>(l)), c.sizes[l]) << "level " << l;
      EXPECT_NE(image->getMipMapData(static_cast<int>(l)), nullptr);
    }
    if (c.sizes.empty()) {
      EXPECT_EQ(image->getMipMapData(0), nullptr);
    }
  }

  ReferenceCountedPointer<Image2D> image(new Image2D());
  image->set(kFormatRGB, 256, 128);
  EXPECT_EQ(image->getMipMapWidth(8), 1);
  EXPECT_EQ(image->getMipMapHeight(8), 1);
  EXPECT_EQ(image->getMipMapWidth(7), 2);
  EXPECT_EQ(image->getMipMapHeight(7), 1);
  // A level beyond the last is the last.
  EXPECT_EQ(image->getMipMapData(20), image->getMipMapData(8));
  EXPECT_EQ(image->getMipMapDataSize(20), 3);
  // Level shifts use the count's low byte and give 0 past 31.
  EXPECT_EQ(image->getMipMapWidth(256), 256);
  EXPECT_EQ(image->getMipMapWidth(40), 1);
  EXPECT_EQ(armShift(-8, 40), -1);
  EXPECT_EQ(armRight(-8, 40), 0);
  EXPECT_EQ(armLeft(1, 33), 0);
  EXPECT_EQ(armLeft(1, 257), 2);

  // Discarding frees the pixels but keeps the numbers.
  image->discard();
  EXPECT_EQ(image->getMipMapData(0), nullptr);
  EXPECT_EQ(image->getNumMipMapLevels(), 9);
  EXPECT_EQ(image->getWidth(), 256);
}

TEST(Image2D, RGBCommitsAverageEachLevelFromTheOneAbove) {
  ReferenceCountedPointer<Image2D> two(new Image2D());
  two->set(kFormatRGB, 2, 1);
  two->commit(bytes({10, 20, 30, 11, 21, 31}));
  EXPECT_FALSE(two->isMutable());
  EXPECT_EQ(levelBytes(*two, 0), (std::vector<int>{10, 20, 30, 11, 21, 31}));
  EXPECT_EQ(levelBytes(*two, 1), (std::vector<int>{10, 20, 30}));  // truncated

  // 4x1: each level halves only the width; a truncation at level 1 carries into level 2.
  ReferenceCountedPointer<Image2D> row(new Image2D());
  row->set(kFormatRGBA, 4, 1);
  row->commit(bytes({1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 0, 5, 255, 255, 0}));
  EXPECT_EQ(levelBytes(*row, 1), (std::vector<int>{1, 0, 0, 255, 4, 127, 127, 0}));
  EXPECT_EQ(levelBytes(*row, 2), (std::vector<int>{2, 63, 63, 127}));

  // 2x2 to 1x1 averages all four.
  ReferenceCountedPointer<Image2D> square(new Image2D());
  square->set(kFormatRGB, 2, 2);
  square->commit(bytes({0, 0, 200, 1, 0, 200, 2, 0, 200, 4, 255, 201}));
  EXPECT_EQ(levelBytes(*square, 1), (std::vector<int>{1, 63, 200}));

  // Odd sizes over several levels, against the rule written out: each texel the truncated mean
  // of the block above it (2 wide where the width halved, 2 high where the height did).
  for (auto [format, w, h] : {std::tuple{kFormatRGB, 7, 6}, std::tuple{kFormatRGBA, 9, 5}}) {
    int const b = format == kFormatRGB ? 3 : 4;
    std::vector<int> pixels(static_cast<size_t>(w * h * b));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<int>((i * 97 + 31) % 256);
    ReferenceCountedPointer<Image2D> image(new Image2D());
    image->set(format, w, h);
    image->commit(bytes(pixels));
    // Filling the first level in place gives the same levels.
    ReferenceCountedPointer<Image2D> inPlace(new Image2D());
    inPlace->set(format, w, h);
    for (size_t i = 0; i < pixels.size(); ++i)
      inPlace->getMipMapData(0)[i] = static_cast<signed char>(pixels[i]);
    inPlace->commitFromFirstLevel();
    EXPECT_FALSE(inPlace->isMutable());
    for (int l = 0; l < image->getNumMipMapLevels(); ++l)
      EXPECT_EQ(levelBytes(*inPlace, l), levelBytes(*image, l)) << w << "x" << h << " in place, level " << l;
    std::vector<int> above = pixels;
    for (int l = 1; l < image->getNumMipMapLevels(); ++l) {
      int pw = image->getMipMapWidth(l - 1), ph = image->getMipMapHeight(l - 1);
      int lw = image->getMipMapWidth(l), lh = image->getMipMapHeight(l);
      int sx = lw < pw ? 2 : 1, sy = lh < ph ? 2 : 1;
      std::vector<int> want(static_cast<size_t>(lw * lh * b));
      for (int y = 0; y < lh; ++y)
        for (int x = 0; x < lw; ++x)
          for (int c = 0; c < b; ++c) {
            int sum = 0;
            for (int n = 0; n < sy; ++n)
              for (int m = 0; m < sx; ++m)
                sum += above[static_cast<size_t>(((y * sy + n) * pw + x * sx + m) * b + c)];
            want[static_cast<size_t>((y * lw + x) * b + c)] = sum / (sx * sy);
          }
      EXPECT_EQ(levelBytes(*image, l), want) << w << "x" << h << " level " << l;
      above = want;
    }
  }

  // Data shorter than the image reads as zeros past its end.
  ReferenceCountedPointer<Image2D> cut(new Image2D());
  cut->set(kFormatRGB, 2, 1);
  cut->commit(bytes({8, 8, 8, 8}));
  EXPECT_EQ(levelBytes(*cut, 0), (std::vector<int>{8, 8, 8, 8, 0, 0}));
  EXPECT_EQ(levelBytes(*cut, 1), (std::vector<int>{8, 4, 4}));
}

TEST(Image2D, Packed565CommitAveragesFromRGBData) {
  ReferenceCountedPointer<Image2D> image(new Image2D());
  image->set(kFormatRGB565, 2, 2);
  image->commit(bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}));
  EXPECT_EQ(texel565(*image, 0, 0), 0xF800);
  EXPECT_EQ(texel565(*image, 0, 1), 0x07E0);
  EXPECT_EQ(texel565(*image, 0, 2), 0x001F);
  EXPECT_EQ(texel565(*image, 0, 3), 0xFFFF);
  // Sums 510 each, shifted by 2 to 127: R 127 << 8 & 0xF800, G 127 << 3 & 0x07E0, B 127 >> 3.
  EXPECT_EQ(texel565(*image, 1, 0), (0x7F00 & 0xF800) | (0x3F8 & 0x07E0) | 0x0F);

  // 4x2: the width halves twice, the height once; each level sums over the full image.
  ReferenceCountedPointer<Image2D> wide(new Image2D());
  wide->set(kFormatRGB565, 4, 2);
  std::vector<int> px;
  for (int i = 0; i < 8; ++i) px.insert(px.end(), {i == 0 ? 248 : 0, 0, 0});
  wide->commit(bytes(px));
  EXPECT_EQ(texel565(*wide, 1, 0), (248 / 4) << 8 & 0xF800);
  EXPECT_EQ(texel565(*wide, 2, 0), (248 / 8) << 8 & 0xF800);
}

TEST(Image2D, CompressedCommits) {
  std::vector<int> data(1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<int>(i % 251);
  auto slice = [&](int from, int n) {
    return std::vector<int>(data.begin() + from, data.begin() + from + n);
  };

  // PVRTC 4 bpp: levels of width 8 and less all repeat the 8-wide level's bytes.
  ReferenceCountedPointer<Image2D> tiny(new Image2D());
  tiny->set(kFormatPVRTC4RGB, 4, 4);
  tiny->commit(bytes(slice(0, 32)));
  for (int l = 0; l < 3; ++l) EXPECT_EQ(levelBytes(*tiny, l), slice(0, 32)) << l;

  ReferenceCountedPointer<Image2D> pvr(new Image2D());
  pvr->set(kFormatPVRTC4RGBA, 32, 32);
  pvr->commit(bytes(slice(0, 672)));
  EXPECT_EQ(levelBytes(*pvr, 0), slice(0, 512));
  EXPECT_EQ(levelBytes(*pvr, 1), slice(512, 128));
  for (int l = 2; l < 6; ++l) EXPECT_EQ(levelBytes(*pvr, l), slice(640, 32)) << l;

  // ATC: a 12-byte header before every level.
  ReferenceCountedPointer<Image2D> atc(new Image2D());
  atc->set(kFormatATC, 8, 8);
  atc->commit(bytes(slice(0, 12 + 32 + 12 + 8 + 12 + 8 + 12 + 8)));
  EXPECT_EQ(levelBytes(*atc, 0), slice(12, 32));
  EXPECT_EQ(levelBytes(*atc, 1), slice(56, 8));
  EXPECT_EQ(levelBytes(*atc, 2), slice(76, 8));
  EXPECT_EQ(levelBytes(*atc, 3), slice(96, 8));

  // A single-level image keeps only its first level.
  ReferenceCountedPointer<Image2D> single(new Image2D());
  single->set(kFormatPVRTC4RGB | kFormatSingleLevel, 8, 8);
  single->commit(bytes(slice(0, 32)));
  EXPECT_EQ(levelBytes(*single, 0), slice(0, 32));

  // Too little data: what is there is copied, the rest reads as zero.
  ReferenceCountedPointer<Image2D> shortData(new Image2D());
  shortData->set(kFormatATC, 4, 4);
  shortData->commit(bytes(slice(0, 16)));
  std::vector<int> expected = slice(12, 4);
  expected.resize(8, 0);
  EXPECT_EQ(levelBytes(*shortData, 0), expected);
  EXPECT_FALSE(shortData->isMutable());
}

TEST(Image2D, FormatsWithoutAFillPathOnlyFreeze) {
  for (int format : {96, 97, 102, 103, 122, 0}) {
    ReferenceCountedPointer<Image2D> image(new Image2D());
    image->set(format, 4, 4);
    image->commit(bytes(std::vector<int>(64, 7)));
    EXPECT_FALSE(image->isMutable()) << format;
    // Nothing fills their levels: they read as zeros, never as whatever the heap held.
    for (int l = 0; l < image->getNumMipMapLevels(); ++l) {
      const signed char* level = image->getMipMapData(l);
      if (!level) continue;
      for (int i = 0; i < image->getMipMapDataSize(l); ++i) ASSERT_EQ(level[i], 0) << format << " level " << l;
    }
  }
  ReferenceCountedPointer<Image2D> empty(new Image2D());
  empty->commit(bytes({1, 2, 3}));
  empty->commit(bytes({}), bytes({}));
  EXPECT_FALSE(empty->isMutable());
}

TEST(Image2D, PaletteCommitAveragesBlocksAndClampsAtTheEdges) {
  midp::array<signed char> palette = bytes({0, 0, 0, 100, 200, 40, 8, 16, 255});
  ReferenceCountedPointer<Image2D> square(new Image2D());
  square->set(kFormatRGB, 2, 2);
  square->commit(palette, bytes({0, 1, 2, 1}));
  EXPECT_FALSE(square->isMutable());
  EXPECT_EQ(levelBytes(*square, 0), (std::vector<int>{0, 0, 0, 100, 200, 40, 8, 16, 255, 100, 200, 40}));
  EXPECT_EQ(levelBytes(*square, 1),
            (std::vector<int>{(0 + 100 + 8 + 100) / 4, (0 + 200 + 16 + 200) / 4, (0 + 40 + 255 + 40) / 4}));

  // A 4x1 image: the 2x2 and 4x4 blocks of the lower levels reach past the one row and repeat it.
  midp::array<signed char> rgba = bytes({10, 20, 30, 40, 50, 60, 70, 80});
  ReferenceCountedPointer<Image2D> row(new Image2D());
  row->set(kFormatRGBA, 4, 1);
  row->commit(rgba, bytes({0, 0, 1, 1}));
  EXPECT_EQ(levelBytes(*row, 1), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80}));
  EXPECT_EQ(levelBytes(*row, 2), (std::vector<int>{30, 40, 50, 60}));

  // And a 1x3 column, the other way round.
  ReferenceCountedPointer<Image2D> column(new Image2D());
  column->set(kFormatRGBA, 1, 3);
  column->commit(rgba, bytes({1, 0, 0}));
  EXPECT_EQ(levelBytes(*column, 1), (std::vector<int>{30, 40, 50, 60}));

  // Indices past a short palette read a zero entry; a format without palette path only freezes.
  ReferenceCountedPointer<Image2D> beyond(new Image2D());
  beyond->set(kFormatRGB, 1, 1);
  beyond->commit(bytes({9, 9, 9}), bytes({200}));
  EXPECT_EQ(levelBytes(*beyond, 0), (std::vector<int>{0, 0, 0}));
  ReferenceCountedPointer<Image2D> packed(new Image2D());
  packed->set(kFormatRGB565, 1, 1);
  packed->commit(palette, bytes({1}));
  EXPECT_FALSE(packed->isMutable());
}

// The engine's half decoding against the compiler's own half type: equal wherever the exponent is
// not 0, and half the standard's value for subnormals (the engine keeps the factor 2^-15).
TEST(HalfToFloat, WholeTableAgainstTheCompilersHalfType) {
  halfToFloat convert;
  int mismatches = 0;
  for (int bits = 0; bits < 65536; ++bits) {
    uint16_t h = static_cast<uint16_t>(bits);
    _Float16 standardHalf;
    std::memcpy(&standardHalf, &h, 2);
    float standard = static_cast<float>(standardHalf);
    float ours = convert(static_cast<int16_t>(h));
    int exponent = (bits >> 10) & 31;
    if (exponent == 0) standard *= 0.5f;
    bool same = std::isnan(standard) ? std::isnan(ours)
                                     : (ours == standard && std::signbit(ours) == std::signbit(standard));
    if (!same && ++mismatches <= 5) ADD_FAILURE() << std::hex << bits << ": " << ours << " vs " << standard;
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(convert(0x3C00), 1.0f);
  EXPECT_EQ(convert(static_cast<int16_t>(0xC000)), -2.0f);
  EXPECT_EQ(convert(0), 0.0f);
  EXPECT_EQ(convert(1), std::ldexp(1.0f, -25));
  EXPECT_EQ(fixedToFloat()(65536), 1.0f);
  EXPECT_EQ(fixedToFloat()(-98304), -1.5f);
}

TEST(Texture2D, DefaultsSettersAndDuplicate) {
  ReferenceCountedPointer<Image2D> image(new Image2D());
  image->set(kFormatRGBA, 4, 2);
  {
    ReferenceCountedPointer<Texture2D> tex(new Texture2D(image));
    EXPECT_EQ(image->getRefCount(), 2);
    EXPECT_EQ(tex->getImage(), image.operator->());
    EXPECT_EQ(tex->getBlending(), kFuncModulate);
    EXPECT_EQ(tex->getImageFilter(), kFilterNearest);
    EXPECT_EQ(tex->getLevelFilter(), kFilterBaseLevel);
    EXPECT_EQ(tex->getWrappingS(), kWrapRepeat);
    EXPECT_EQ(tex->getWrappingT(), kWrapRepeat);
    tex->setBlending(kFuncReplace);
    tex->setFiltering(kFilterLinear, kFilterLinear);
    tex->setWrapping(kWrapClamp, 12345);  // not checked
    tex->setBlendColor(0x10203040);
    tex->setTranslation(1.0f, 2.0f, 3.0f);

    ReferenceCountedPointer<Object3D> copyHolder(tex->duplicate());
    auto* copy = static_cast<Texture2D*>(static_cast<Object3D*>(copyHolder));
    EXPECT_EQ(copy->getImage(), image.operator->());
    EXPECT_EQ(copy->getBlending(), kFuncReplace);
    EXPECT_EQ(copy->getLevelFilter(), kFilterLinear);
    EXPECT_EQ(copy->getWrappingS(), kWrapClamp);
    EXPECT_EQ(copy->getWrappingT(), 12345);
    float t[3];
    copy->getTranslation(t);
    EXPECT_EQ(t[1], 2.0f);
    EXPECT_EQ(image->getRefCount(), 3);
  }
  EXPECT_EQ(image->getRefCount(), 1);

  // An image's copy has its numbers but no pixels.
  image->commit(bytes(std::vector<int>(32, 1)));
  ReferenceCountedPointer<Object3D> copyHolder(image->duplicate());
  auto* copy = static_cast<Image2D*>(static_cast<Object3D*>(copyHolder));
  EXPECT_EQ(copy->getFormat(), kFormatRGBA);
  EXPECT_EQ(copy->getWidth(), 4);
  EXPECT_EQ(copy->getHeight(), 2);
  EXPECT_FALSE(copy->isMutable());
  EXPECT_EQ(copy->getBitsPerPixel(), 32);
  EXPECT_EQ(copy->getMipMapData(0), nullptr);
}

TEST(Image2DPlatformData, DestructorRunsTheTextureDestructorOnce) {
  static int calls;
  static uint32_t seen;
  calls = 0;
  {
    ReferenceCountedPointer<Image2D> image(new Image2D());
    EXPECT_EQ(image->getPlatformData()->textureName, 0u);
    image->getPlatformData()->textureName = 5;
    image->getPlatformData()->textureDestructor = [](Image2DPlatformData* d) {
      ++calls;
      seen = d->textureName;
      d->textureName = 0;
      return 0;
    };
    // Uploading ahead of drawing leaves an image that already has its texture alone.
    image->uploadImage();
    EXPECT_EQ(image->getPlatformData()->textureName, 5u);
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, 5u);
}

// A GL ES 2.0 host view over a recording GL object.
class FakeHostView : public midp::HostView {
 public:
  int getGLESMajorVersion() override { return 2; }
  int getGLESMinorVersion() override { return 0; }
  midp::GLES* getGL() override { return &gl; }
  void draw() override {}

  testgl::RecordingGLES20 gl;
};

TEST(Image2D, UploadAheadOfDrawingAsksTheDisplaysGLOnlyWithoutATexture) {
  // The upload's flush compiles its program on Mesa; the shader support keeps the view's GL object.
  static testgl::Context* ctx = new testgl::Context;
  ASSERT_TRUE(*ctx || ctx->open(3, 0)) << ctx->error;
  {
    static FakeHostView view;
    ReferenceCountedPointer<midp::DisplayIPhone> display(new midp::DisplayIPhone(768, 1024, &view));
    ReferenceCountedPointer<Image2D> image(new Image2D());
    image->set(kFormatRGB, 2, 2);
    image->uploadImage();
    EXPECT_EQ(view.gl.versionAsked, 1);
    image->getPlatformData()->textureName = 3;
    image->uploadImage();
    EXPECT_EQ(view.gl.versionAsked, 1);
    image->getPlatformData()->reload = true;
    image->uploadImage();
    EXPECT_EQ(view.gl.versionAsked, 2);
    image->getPlatformData()->textureName = 0;
  }
  // Without a display there is no GL to upload with.
  ReferenceCountedPointer<Image2D> image(new Image2D());
  image->uploadImage();
  EXPECT_EQ(midp::DisplayIPhone::getStaticDisplay(), nullptr);
}

}  // namespace
