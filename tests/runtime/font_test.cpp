// Runtime fonts: metrics and widths of TrueType fonts from streams, their rounding, the shared
// buffers, fonts without a usable map or data, and system fonts over the UIKit text calls.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "apple/cf/CFString.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Font.h"
#include "runtime/display/FontTTF.h"
#include "runtime/lang/String.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/files/Files.h"
#include "support/fonts/CmapTables.h"
#include "support/fonts/FontFiles.h"

namespace {

using namespace testsupport;
using midp::ReferenceCountedPointer;

midp::ByteArrayInputStream* streamOf(std::vector<unsigned char> const& bytes) {
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  if (!bytes.empty()) std::memcpy(a.data(), bytes.data(), bytes.size());
  return new midp::ByteArrayInputStream(a);
}

midp::FontIPhoneCGFont* fontFrom(std::vector<unsigned char> const& bytes, float size) {
  return static_cast<midp::FontIPhoneCGFont*>(midp::Font::getFont(streamOf(bytes), size));
}

midp::String* text(char const* utf8) {
  return new midp::String(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8));
}

// 'A' to 'J' map to glyphs 1 to 10, each as wide as the square.
std::vector<unsigned char> squareFont(TrueTypeMetrics m) {
  m.extraGlyphs = 9;
  m.cmapTable =
      cmapTable({{3, 1, cmapFormat4({{'A', 'J', 0x10000 - 'A' + 1, {}}, {0xFFFF, 0xFFFF, 1, {}}})}});
  return makeTrueType(m);
}

TEST(RuntimeFont, MetricsRoundUpFromFontUnits) {
  struct Case {
    char const* what;
    int upem, ascender, descender, lineGap, yMax;
    float size;
    int height, baseline, leading, padding3, padding4;
  } const cases[] = {
      // 20 px over 2048 units: convert(2048) + 2 = 22; 1638 units are 15.996 px, rounded up to 16.
      {"2048 units per em", 2048, 1638, -410, 0, 600, 20, 22, 16, 0, 3, 0},
      // 10 px over 1000: ascent 8, descent -2 (exact), gap 1; padding -3 + 1 + 6.
      {"1000 units per em", 1000, 800, -200, 100, 600, 10, 12, 8, 1, 4, 0},
  };
  for (Case const& c : cases) {
    TrueTypeMetrics m;
    m.unitsPerEm = c.upem;
    m.ascender = c.ascender;
    m.descender = c.descender;
    m.lineGap = c.lineGap;
    m.yMax = c.yMax;
    ReferenceCountedPointer<midp::FontIPhoneCGFont> font(fontFrom(squareFont(m), c.size));
    EXPECT_EQ(font->getHeight(), c.height) << c.what;
    EXPECT_EQ(font->getBaselinePosition(), c.baseline) << c.what;
    EXPECT_EQ(font->getLeading(), c.leading) << c.what;
    int p[4] = {-1, -1, -1, -1};
    font->getLayoutPadding(p[0], p[1], p[2], p[3]);
    EXPECT_EQ(p[0], 0) << c.what;
    EXPECT_EQ(p[1], 0) << c.what;
    EXPECT_EQ(p[2], c.padding3) << c.what;
    EXPECT_EQ(p[3], c.padding4) << c.what;
  }
}

TEST(RuntimeFont, PixelConversionTruncatesAndAddsOneForAFraction) {
  ReferenceCountedPointer<midp::FontIPhoneCGFont> font(fontFrom(squareFont({}), 1.0f));  // 0.001 px per unit
  struct Case {
    int units, pixels;
  } const cases[] = {{0, 0}, {1000, 1}, {1001, 2}, {1600, 2}, {-1000, -1}, {-2500, -1}, {-1, 1}};
  for (Case const& c : cases) EXPECT_EQ(font->convertGlyphUnitToPixels(c.units), c.pixels) << c.units;
}

TEST(RuntimeFont, WholeStringWidthRoundsOnceAndPiecewiseWidthsRoundPerGlyph) {
  TrueTypeMetrics m;
  m.squareAdvance = 1126;
  ReferenceCountedPointer<midp::FontIPhoneCGFont> font(fontFrom(squareFont(m), 10.0f));  // scale 0.01
  ReferenceCountedPointer<midp::String> ten(text("ABCDEFGHIJ"));
  // 11260 units are 112.6 px: 113 once, but 10 x 12 glyph by glyph. Both are what callers see.
  EXPECT_EQ(font->stringWidth(ten), 113);
  EXPECT_EQ(font->substringWidth(ten, 0, 10), 120);
  unsigned short const chars[] = {'x', 'A', 'B', 'C'};
  EXPECT_EQ(font->charsWidth(chars, 1, 3), 36);
  EXPECT_EQ(font->charsWidth(chars, 1, 0), 0);
  EXPECT_EQ(font->charWidth('A'), 12);
  // A character without a glyph measures as glyph 0 (500 units).
  EXPECT_EQ(font->charWidth('z'), 5);
  ReferenceCountedPointer<midp::String> five(text("ABCDE"));
  EXPECT_EQ(font->substringWidth(five, 3, 100), 24) << "the length is cut to the last 2 letters";
  ReferenceCountedPointer<midp::String> empty(text(""));
  EXPECT_EQ(font->stringWidth(empty), 0);
  EXPECT_EQ(font->substringWidth(empty, 0, 3), 0);
}

TEST(RuntimeFont, WidthsOfDejaVuAreItsFreeTypeAdvances) {
  std::string const bytes = readFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  ASSERT_FALSE(bytes.empty());
  ReferenceCountedPointer<midp::FontIPhoneCGFont> font(
      fontFrom(std::vector<unsigned char>(bytes.begin(), bytes.end()), 14.0f));
  ReferenceCountedPointer<midp::String> hello(text("Hello, Жизнь"));
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<FT_Byte const*>(bytes.data()), FT_Long(bytes.size()), 0,
                               &face),
            0);
  long units = 0, rounded = 0;
  for (int i = 0; i < hello->length(); ++i) {
    FT_Fixed a = 0;
    FT_Get_Advance(face, FT_Get_Char_Index(face, hello->charAt(i)), FT_LOAD_NO_SCALE, &a);
    units += a;
    rounded += static_cast<long>(std::ceil(a * 14.0 / face->units_per_EM));
  }
  int const upem = face->units_per_EM;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  EXPECT_EQ(font->stringWidth(hello), static_cast<int>(std::ceil(units * 14.0 / upem)));
  EXPECT_EQ(font->substringWidth(hello, 0, 100), rounded);
  EXPECT_TRUE(font->canRenderString(hello));
  EXPECT_TRUE(font->canRenderChar(0x416));
  EXPECT_FALSE(font->canRenderChar(0xE123));
}

TEST(RuntimeFont, DerivedFontsShareTheFileAtAnotherSize) {
  TrueTypeMetrics m;
  m.squareAdvance = 1126;
  ReferenceCountedPointer<midp::FontIPhoneCGFont> font(fontFrom(squareFont(m), 10.0f));
  ReferenceCountedPointer<midp::FontIPhoneCGFont> big(font->deriveFont(20.0f));
  EXPECT_EQ(big->getCGFont(), font->getCGFont());
  ReferenceCountedPointer<midp::String> ten(text("ABCDEFGHIJ"));
  EXPECT_EQ(big->stringWidth(ten), 226) << "225.2 rounded up";
  EXPECT_TRUE(big->canRenderChar('J'));
  // Glyphs of an inline character buffer, through the same map.
  midp::FontIPhoneCGTTF* map = midp::FontIPhoneCGTTF::createFromStream(
      ReferenceCountedPointer<midp::InputStream>(streamOf(squareFont(m))));
  ASSERT_NE(map, nullptr);
  midp::INCREF(map);
  midp::CFStringInlineBuffer buf{};
  buf.theString = ten->getCFString();
  buf.directBuffer = CFStringGetCharactersPtr(buf.theString);
  buf.rangeLength = ten->length();
  std::uint16_t glyphs[10] = {};
  map->stringToGlyphs(&buf, glyphs, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(glyphs[i], i + 1);
  midp::DECREF(map);
}

TEST(RuntimeFont, BuffersGrowToTheLongestStringAndStay) {
  ReferenceCountedPointer<midp::FontIPhoneCGFont> font(fontFrom(squareFont({}), 12.0f));
  EXPECT_EQ(font->bufferCapacity(), 16);
  ReferenceCountedPointer<midp::String> forty(text("ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ"));
  ReferenceCountedPointer<midp::String> ten(text("ABCDEFGHIJ"));
  int const wide = font->stringWidth(forty);
  EXPECT_EQ(font->bufferCapacity(), 40);
  EXPECT_EQ(font->stringWidth(ten), 120);
  EXPECT_EQ(font->bufferCapacity(), 40);
  EXPECT_EQ(wide, 480);
}

TEST(RuntimeFont, FontsWithoutAMapOrWithoutData) {
  TrueTypeMetrics m;
  m.cmapTable = cmapTable({{3, 10, cmapFormat12('A', 'Z', 1)}});
  ReferenceCountedPointer<midp::FontIPhoneCGFont> unmapped(fontFrom(makeTrueType(m), 10.0f));
  ReferenceCountedPointer<midp::String> a(text("AB"));
  EXPECT_EQ(unmapped->stringWidth(a), 10) << "every character is glyph 0, 500 units";
  EXPECT_FALSE(unmapped->canRenderChar('A'));
  EXPECT_FALSE(unmapped->canRenderString(a));

  ReferenceCountedPointer<midp::FontIPhoneCGFont> broken(
      fontFrom(std::vector<unsigned char>(64, 0x5A), 10.0f));
  EXPECT_EQ(broken->getCGFont(), nullptr);
  EXPECT_EQ(broken->getHeight(), 2) << "no ascent or descent, plus 2";
  EXPECT_EQ(broken->getBaselinePosition(), 0);
  EXPECT_EQ(broken->stringWidth(a), 0);

  // A character map in a file whose face does not open: without a face nothing is drawable, so
  // the map is not kept either.
  std::vector<unsigned char> faceless = squareFont(TrueTypeMetrics{});
  for (size_t i = 12; i + 4 <= faceless.size(); i += 16)
    if (std::memcmp(&faceless[i], "head", 4) == 0) std::memcpy(&faceless[i], "hexd", 4);
  ReferenceCountedPointer<midp::FontIPhoneCGFont> mapOnly(fontFrom(faceless, 10.0f));
  EXPECT_EQ(mapOnly->getCGFont(), nullptr);
  EXPECT_FALSE(mapOnly->canRenderChar('A'));

  ReferenceCountedPointer<midp::Font> none(
      midp::Font::getFont(static_cast<midp::InputStream*>(nullptr), 10.0f));
  EXPECT_EQ(none->getHeight(), 2);
  ReferenceCountedPointer<midp::Class> cls(none->getClass());
  ReferenceCountedPointer<midp::String> name(cls->getName());
  EXPECT_TRUE(name->equals("javax.microedition.lcdui.Font"));
}

struct FakeUIFont {
  std::string name;
  float size;
  int retains = 0;
};
FakeUIFont* g_lastFont = nullptr;

TEST(RuntimeFont, SystemFontsTruncateWhatUIKitAnswers) {
  ReferenceCountedPointer<midp::Font> unresolved(midp::Font::getDefaultFont());
  ReferenceCountedPointer<midp::String> s(text("abc"));
  EXPECT_EQ(unresolved->getHeight(), 0) << "no UIKit text emulation registered";
  EXPECT_EQ(unresolved->stringWidth(s), 0);

  static midp::UIFontCalls calls;
  calls.fontWithNameSize = [](char const* name, float size) -> void* {
    return g_lastFont = new FakeUIFont{name, size};
  };
  calls.fontWithSize = [](void* f, float size) -> void* {
    return g_lastFont = new FakeUIFont{static_cast<FakeUIFont*>(f)->name, size};
  };
  calls.retain = [](void* f) { ++static_cast<FakeUIFont*>(f)->retains; };
  calls.release = [](void* f) {
    if (--static_cast<FakeUIFont*>(f)->retains == 0) delete static_cast<FakeUIFont*>(f);
  };
  calls.ascender = [](void*) { return 13.5f; };
  calls.descender = [](void*) { return -3.25f; };
  calls.leading = [](void*) { return 18.75f; };
  calls.sizeWithFontWidth = [](__CFString const* t, void* f) {
    return static_cast<float>(CFStringGetLength(t)) * static_cast<FakeUIFont*>(f)->size * 0.55f;
  };
  midp::setUIFontCalls(&calls);
  {
    ReferenceCountedPointer<midp::FontIPhoneUIFont> font(
        static_cast<midp::FontIPhoneUIFont*>(midp::Font::getDefaultFont()));
    ASSERT_NE(g_lastFont, nullptr);
    EXPECT_EQ(g_lastFont->name, "Helvetica");
    EXPECT_EQ(g_lastFont->size, 14.0f);
    EXPECT_EQ(font->getHeight(), 18);
    EXPECT_EQ(font->getBaselinePosition(), 13);
    EXPECT_EQ(font->getLeading(), 2);
    EXPECT_EQ(font->stringWidth(s), 23) << "3 x 7.7 = 23.1";
    EXPECT_EQ(font->charWidth('a'), 7);
    ReferenceCountedPointer<midp::String> longer(text("abcdef"));
    EXPECT_EQ(font->substringWidth(longer, 1, 3), 23);
    unsigned short const chars[] = {'a', 'b'};
    EXPECT_EQ(font->charsWidth(chars, 0, 2), 0);
    int p[4] = {-1, -1, -1, -1};
    font->getLayoutPadding(p[0], p[1], p[2], p[3]);
    EXPECT_EQ(p[0] | p[1] | p[2] | p[3], 0);
    EXPECT_TRUE(font->canRenderChar(0x416));

    ReferenceCountedPointer<midp::FontIPhoneUIFont> big(font->deriveFont(28.0f));
    EXPECT_EQ(big->stringWidth(s), 46);
  }
  midp::setUIFontCalls(nullptr);
}

}  // namespace
