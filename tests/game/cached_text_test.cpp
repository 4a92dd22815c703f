// The game's cached text: each text is drawn once into an image at the text scale with the system
// font, and that image is what lands on the surface, read back from the surface's pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "apple/uikittext/RuntimeFonts.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/TextManager.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Font.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"

namespace {

std::atomic<int> g_scale{1};

class CachedText : public testing::Test {
 protected:
  void SetUp() override {
    port::uikit::registerRuntimeFonts();
    DesktopHooks h;
    h.textScale = [] { return g_scale.load(); };
    registerGameHooks(h);
  }
  void TearDown() override {
    resetGameHooks();
    midp::setUIFontCalls(nullptr);
    g_scale = 1;
  }
};

// Opaque pixels of a logical rectangle of a surface of scale 1.
int inkIn(midp::ImageIPhone* surface, int x, int y, int w, int h) {
  std::vector<int> px(static_cast<size_t>(w) * h);
  surface->getRGB(px.data(), 0, w, x, y, w, h);
  int n = 0;
  for (int p : px) n += (static_cast<unsigned>(p) >> 24) > 0x80;
  return n;
}

TEST_F(CachedText, TextLandsWithItsTopLeftAtThePointForEveryScale) {
  for (int scale : {1, 2, 4}) {
    SCOPED_TRACE(scale);
    g_scale = scale;
    midp::ReferenceCountedPointer<midp::ImageIPhone> surface(midp::createScaledImage(300, 100, 1));
    midp::ReferenceCountedPointer<midp::Graphics> g(surface->getGraphics());
    midp::ReferenceCountedPointer<midp::String> s(newGameString("SPEED RUN"));
    CachedStringRenderer text;
    text.bufferedDrawString(g, s, 14, 120, 40, 9);  // left, top

    const CachedStringRenderer::Entry* e = text.find("SPEED RUN", 14);
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->image, nullptr);
    midp::ReferenceCountedPointer<midp::Font> font(midp::Font::getDefaultFont());
    EXPECT_EQ(e->width, font->stringWidth(s));
    EXPECT_EQ(e->height, font->getHeight());
    EXPECT_EQ(e->image->getWidth(), e->width);
    EXPECT_EQ(e->image->getHeight(), e->height);
    EXPECT_EQ(e->image->getPixelScale(), scale);
    EXPECT_EQ(e->scale, scale);
    // The image holds the text itself, at its scale.
    EXPECT_GT(inkIn(e->image, 0, 0, e->width * scale, e->height * scale), 20 * scale * scale);

    // On the surface: ink inside the text's box and none around it.
    // Core Graphics counts y upwards, so the box's first bitmap row is 100 - 40 - height.
    const int top = 100 - 40 - e->height, right = 120 + e->width;
    EXPECT_GT(inkIn(surface, 120, top, e->width, e->height), 20);
    EXPECT_EQ(inkIn(surface, 0, 0, 300, top), 0) << "above";
    EXPECT_EQ(inkIn(surface, 0, top, 120, e->height), 0) << "left";
    EXPECT_EQ(inkIn(surface, right, top, 300 - right, e->height), 0) << "right";
    EXPECT_EQ(inkIn(surface, 0, 60, 300, 40), 0) << "below";
    if (scale == 1) {
      // At one pixel per unit the image is copied as it is.
      std::vector<int> want(static_cast<size_t>(e->width) * e->height), got(want.size());
      e->image->getRGB(want.data(), 0, e->width, 0, 0, e->width, e->height);
      surface->getRGB(got.data(), 0, e->width, 120, top, e->width, e->height);
      EXPECT_EQ(got, want);
    }
  }
}

// Each anchor places the text's box around the point by its bits; a pair without a bit is left and
// top. The box is found from the ink on the surface.
TEST_F(CachedText, TheAnchorPlacesTheBoxAroundThePoint) {
  midp::ReferenceCountedPointer<midp::String> s(newGameString("HIGH"));
  midp::ReferenceCountedPointer<midp::Font> font(midp::Font::getDefaultFont());
  const int w = font->stringWidth(s), h = font->getHeight(), base = font->getBaselinePosition();
  ASSERT_GT(w, 10);
  struct Case {
    int anchor;
    int left, top;  // where the box's top left lands for the point (150, 60)
  } const cases[] = {
      {0, 150, 60},          {1 | 8, 150, 60},           {2 | 8, 150 - w / 2, 60},
      {4 | 8, 150 - w, 60},  {1 | 16, 150, 60 - h / 2},  {1 | 32, 150, 60 - h},
      {65, 150, 60 - base},  {66, 150 - w / 2, 60 - base}, {68, 150 - w, 60 - base},
      {2 | 16, 150 - w / 2, 60 - h / 2}, {34, 150 - w / 2, 60 - h}, {17, 150, 60 - h / 2},
      {20, 150 - w, 60 - h / 2}, {10, 150 - w / 2, 60},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.anchor);
    midp::ReferenceCountedPointer<midp::ImageIPhone> surface(midp::createScaledImage(300, 120, 1));
    midp::ReferenceCountedPointer<midp::Graphics> g(surface->getGraphics());
    CachedStringRenderer text;
    text.bufferedDrawString(g, s, 14, 150, 60, c.anchor);
    // Bitmap rows count from the bottom.
    const int top = 120 - c.top - h;
    EXPECT_GT(inkIn(surface, c.left, top, w, h), 20);
    EXPECT_EQ(inkIn(surface, 0, 0, 300, top), 0) << "above";
    EXPECT_EQ(inkIn(surface, 0, top + h, 300, 120 - top - h), 0) << "below";
    EXPECT_EQ(inkIn(surface, 0, top, c.left, h), 0) << "left";
    EXPECT_EQ(inkIn(surface, c.left + w, top, 300 - c.left - w, h), 0) << "right";
  }
}

// The font number picks the face: a bigger font is a taller, wider image.
TEST_F(CachedText, TheFontNumberPicksItsFace) {
  midp::ReferenceCountedPointer<midp::ImageIPhone> surface(midp::createScaledImage(300, 100, 1));
  midp::ReferenceCountedPointer<midp::Graphics> g(surface->getGraphics());
  midp::ReferenceCountedPointer<midp::String> s(newGameString("GO"));
  CachedStringRenderer text;
  text.setFontSource([](int font) -> midp::Font* {
    return font == 3 ? midp::Font::getFont(newGameString("Helvetica"), 40.0f) : nullptr;
  });
  text.bufferedDrawString(g, s, 3, 0, 0, 0);
  text.bufferedDrawString(g, s, 14, 0, 0, 0);
  const auto* big = text.find("GO", 3);
  const auto* plain = text.find("GO", 14);
  ASSERT_TRUE(big && plain);
  EXPECT_GT(big->height, plain->height * 2);
  EXPECT_GT(big->width, plain->width * 2);
}

TEST_F(CachedText, AnImageIsMadeOncePerTextFontAndScale) {
  midp::ReferenceCountedPointer<midp::ImageIPhone> surface(midp::createScaledImage(200, 60, 1));
  midp::ReferenceCountedPointer<midp::Graphics> g(surface->getGraphics());
  midp::ReferenceCountedPointer<midp::String> a(newGameString("STORY"));
  midp::ReferenceCountedPointer<midp::String> b(newGameString("OPTIONS"));
  CachedStringRenderer text;
  text.bufferedDrawString(g, a, 14, 0, 0, 65);
  const midp::ImageIPhone* first = text.find("STORY", 14)->image;
  text.bufferedDrawString(g, a, 14, 50, 20, 65);
  EXPECT_EQ(text.find("STORY", 14)->image, first) << "the same text again comes from the cache";
  EXPECT_EQ(text.find("STORY", 14)->draws, 2);
  text.bufferedDrawString(g, a, 15, 0, 0, 65);
  text.bufferedDrawString(g, b, 14, 0, 0, 65);
  EXPECT_EQ(text.cachedCount(), 3);

  g_scale = 2;  // a new render scale makes the text again, sharper
  text.bufferedDrawString(g, a, 14, 0, 0, 65);
  EXPECT_EQ(text.find("STORY", 14)->image->getPixelScale(), 2);
  EXPECT_EQ(text.cachedCount(), 3);
}

TEST_F(CachedText, NothingToDrawIsNoImageAndNoCrash) {
  midp::ReferenceCountedPointer<midp::ImageIPhone> surface(midp::createScaledImage(100, 40, 1));
  midp::ReferenceCountedPointer<midp::Graphics> g(surface->getGraphics());
  midp::ReferenceCountedPointer<midp::String> empty(newGameString(""));
  midp::ReferenceCountedPointer<midp::String> word(newGameString("STORY"));
  CachedStringRenderer text;
  text.bufferedDrawString(g, empty, 14, 10, 10, 65);
  ASSERT_NE(text.find("", 14), nullptr);
  EXPECT_EQ(text.find("", 14)->image, nullptr);
  text.bufferedDrawString(g, nullptr, 14, 10, 10, 65);
  text.bufferedDrawString(nullptr, word, 14, 10, 10, 65);
  EXPECT_EQ(inkIn(surface, 0, 0, 100, 40), 0);

  // Without the UIKit fonts the system font measures nothing: no image, nothing drawn.
  midp::setUIFontCalls(nullptr);
  text.bufferedDrawString(g, word, 14, 10, 10, 65);
  EXPECT_EQ(text.find("STORY", 14)->image, nullptr);
  EXPECT_EQ(inkIn(surface, 0, 0, 100, 40), 0);
}

}  // namespace
