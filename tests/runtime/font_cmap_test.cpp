// The character map reader: every format 4 subtable merged, checked against FreeType's own maps
// of the same files, and the fonts it refuses.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "apple/cf/CFString.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/FontTTF.h"
#include "runtime/lang/String.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/files/Files.h"
#include "support/fonts/CmapTables.h"
#include "support/fonts/FontFiles.h"

namespace {

using namespace testsupport;
using Map = std::map<int, unsigned>;

midp::ByteArrayInputStream* streamOf(std::vector<unsigned char> const& bytes) {
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  if (!bytes.empty()) std::memcpy(a.data(), bytes.data(), bytes.size());
  return new midp::ByteArrayInputStream(a);
}

// The reader's map without the zero entries its lookups leave.
Map readerMap(std::vector<unsigned char> const& font, bool* made = nullptr) {
  midp::ReferenceCountedPointer<midp::InputStream> in(streamOf(font));
  midp::FontIPhoneCGTTF* ttf = midp::FontIPhoneCGTTF::createFromStream(in);
  if (made) *made = ttf != nullptr;
  Map m;
  if (ttf == nullptr) return m;
  midp::INCREF(ttf);
  for (auto const& [code, glyph] : ttf->glyphMap.entries())
    if (glyph != 0) m[code] = glyph;
  midp::DECREF(ttf);
  return m;
}

// FreeType's maps of every format 4 subtable of the file, later subtables winning.
Map freeTypeMap(std::vector<unsigned char> const& font) {
  FT_Library lib;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  Map m;
  if (FT_New_Memory_Face(lib, font.data(), FT_Long(font.size()), 0, &face) != 0) {
    ADD_FAILURE() << "FreeType does not open the font";
    FT_Done_FreeType(lib);
    return m;
  }
  for (int i = 0; i < face->num_charmaps; ++i) {
    if (FT_Get_CMap_Format(face->charmaps[i]) != 4) continue;
    FT_Set_Charmap(face, face->charmaps[i]);
    FT_UInt g = 0;
    for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g)) m[int(c)] = g;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return m;
}

std::vector<unsigned char> fontWithCmap(std::vector<unsigned char> cmap, int glyphs = 400) {
  TrueTypeMetrics metrics;
  metrics.extraGlyphs = glyphs - 2;
  metrics.cmapTable = std::move(cmap);
  return makeTrueType(metrics);
}

std::vector<unsigned char> fileBytes(std::string const& path) {
  std::string s = readFile(path);
  return std::vector<unsigned char>(s.begin(), s.end());
}

CmapSegment const kClosing{0xFFFF, 0xFFFF, 1, {}};

TEST(CharacterMap, SegmentKindsMapAsFreeTypeMapsThem) {
  std::vector<unsigned char> const font =
      fontWithCmap(cmapTable({{3, 1,
                               cmapFormat4({
                                   {0x41, 0x5A, -29, {}},
                                   {0x61, 0x64, 0, {5, 0, 7, 300}},
                                   {0x410, 0x44F, 0x10000 - 0x410 + 100, {}},
                                   {0xE000, 0xE0FF, 0x10000 - 0xE000 + 40, {}},
                                   kClosing,
                               })}}));
  Map const ours = readerMap(font);
  EXPECT_EQ(ours, freeTypeMap(font));
  struct Case {
    int code;
    unsigned glyph;
    char const* why;
  } const cases[] = {
      {0x41, 36, "delta segment"},
      {0x5A, 61, "last code of a segment"},
      {0x61, 5, "glyph array"},
      {0x62, 0, "array entry 0 leaves the code unmapped"},
      {0x64, 300, "last array entry"},
      {0x416, 106, "delta taken modulo 65536"},
      {0xE000, 40, "codes above 0x7FFF are unsigned"},
      {0xE0FF, 295, "private use area's end"},
      {0xFFFF, 0, "the closing segment maps to no glyph"},
  };
  for (Case const& c : cases) {
    auto it = ours.find(c.code);
    EXPECT_EQ(it == ours.end() ? 0u : it->second, c.glyph) << c.why;
  }
}

TEST(CharacterMap, SubtablesOfEveryPlatformAreMergedLaterWinning) {
  std::vector<unsigned char> const font = fontWithCmap(cmapTable({
      {0, 3, cmapFormat4({{0x41, 0x43, 0x10000 - 0x41 + 10, {}}, kClosing})},         // A B C -> 10 11 12
      {3, 1, cmapFormat4({{0x42, 0x42, 0, {20}}, {0x44, 0x44, 0, {21}}, kClosing})},  // B -> 20, D -> 21
  }));
  Map const ours = readerMap(font);
  EXPECT_EQ(ours, (Map{{0x41, 10}, {0x42, 20}, {0x43, 12}, {0x44, 21}}));
  EXPECT_EQ(ours, freeTypeMap(font));
}

TEST(CharacterMap, DejaVuFacesEqualFreeTypesMaps) {
  for (char const* file : {"DejaVuSans.ttf", "DejaVuSerif-Bold.ttf", "DejaVuSansMono.ttf"}) {
    std::vector<unsigned char> const font =
        fileBytes(std::string("/usr/share/fonts/truetype/dejavu/") + file);
    ASSERT_FALSE(font.empty()) << file;
    Map const ours = readerMap(font);
    EXPECT_GT(ours.size(), 1000u) << file;
    EXPECT_EQ(ours, freeTypeMap(font)) << file;
  }
}

TEST(CharacterMap, FontsWithoutAFormat4SubtableGiveNoReader) {
  std::vector<unsigned char> truncated =
      fontWithCmap(cmapTable({{3, 1, cmapFormat4({{0x41, 0x5A, 3, {}}, kClosing})}}));
  truncated.resize(40);
  struct Case {
    char const* what;
    std::vector<unsigned char> bytes;
  } const cases[] = {
      {"format 12 only", fontWithCmap(cmapTable({{3, 10, cmapFormat12(0x41, 0x1F600, 1)}}))},
      {"a cmap without subtables", fontWithCmap(cmapTable({}))},
      {"no file at all", {}},
      {"a file cut inside its table records", truncated},
      {"not a font", std::vector<unsigned char>(300, 0xFF)},
  };
  for (Case const& c : cases) {
    bool made = true;
    readerMap(c.bytes, &made);
    EXPECT_FALSE(made) << c.what;
  }
  EXPECT_EQ(midp::FontIPhoneCGTTF::createFromStream(nullptr), nullptr);
}

TEST(CharacterMap, ArrayIndexesOutsideTheGlyphArrayStayUnmapped) {
  // A segment whose range offset points past the end of the array.
  std::vector<unsigned char> sub = cmapFormat4({{0x30, 0x33, 0, {8, 9}}, kClosing});
  // Shorten the declared length so that only the first array entry is inside the subtable.
  sub[2] = 0;
  sub[3] = static_cast<unsigned char>(16 + 8 * 2 + 2);
  Map const ours = readerMap(fontWithCmap(cmapTable({{3, 1, sub}})));
  EXPECT_EQ(ours, (Map{{0x30, 8}}));
}

// A file cut anywhere maps nothing it does not hold: reads past the end must not become segments
// that send codes to themselves.
TEST(CharacterMap, FilesCutShortMapOnlyWhatTheyHold) {
  std::vector<unsigned char> const font = fontWithCmap(
      cmapTable({{3, 1,
                  cmapFormat4({{0x41, 0x5A, 7, {}}, {0x61, 0x7A, 0, {5, 6, 7}}, {0x100, 0x1FF, 9, {}}, kClosing})}}),
      40);
  Map const full = readerMap(font);
  ASSERT_GT(full.size(), 200u);
  for (size_t n = 0; n < font.size(); ++n) {
    Map const cut = readerMap(std::vector<unsigned char>(font.begin(), font.begin() + static_cast<long>(n)));
    for (auto const& [code, glyph] : cut) {
      auto it = full.find(code);
      ASSERT_TRUE(it != full.end() && it->second == glyph) << "cut at " << n << ": " << code << " -> " << glyph;
    }
  }
}

// Counts the bytes a reader takes.
class CountingStream : public midp::ByteArrayInputStream {
 public:
  using ByteArrayInputStream::ByteArrayInputStream;
  int read() override {
    ++bytes;
    return ByteArrayInputStream::read();
  }
  int read(signed char* buf, int len) override {
    int got = ByteArrayInputStream::read(buf, len);
    if (got > 0) bytes += got;
    return got;
  }
  using ByteArrayInputStream::read;
  long bytes = 0;
};

// Thirty table records naming one character map whose thirty encoding records name one subtable
// of the whole code range: the subtable is read once.
TEST(CharacterMap, SharedSubtablesAreReadOnce) {
  std::vector<unsigned char> f;
  auto u16 = [&f](int v) {
    f.push_back(static_cast<unsigned char>(v >> 8));
    f.push_back(static_cast<unsigned char>(v));
  };
  auto u32 = [&](uint32_t v) {
    u16(static_cast<int>(v >> 16));
    u16(static_cast<int>(v & 0xFFFF));
  };
  int const tables = 30, records = 30;
  uint32_t const cmapAt = 12 + 16 * tables;
  u32(0x00010000);
  u16(tables);
  u16(0);
  u16(0);
  u16(0);
  for (int i = 0; i < tables; ++i) {
    u32(0x636D6170);
    u32(0);
    u32(cmapAt);
    u32(4 + 8 * records + 32);
  }
  u16(0);
  u16(records);
  for (int i = 0; i < records; ++i) {
    u16(3);
    u16(1);
    u32(4 + 8 * records);
  }
  for (int v : {4, 32, 0, 4, 4, 1, 0, 0xFFFE, 0xFFFF, 0, 0, 0xFFFF, 1, 1, 0, 0}) u16(v);
  ASSERT_EQ(f.size(), 768u);
  midp::array<signed char> a(static_cast<int>(f.size()));
  std::memcpy(a.data(), f.data(), f.size());
  auto* in = new CountingStream(a);
  midp::ReferenceCountedPointer<midp::InputStream> hold(in);
  midp::ReferenceCountedPointer<midp::FontIPhoneCGTTF> ttf(midp::FontIPhoneCGTTF::createFromStream(in));
  ASSERT_TRUE(ttf);
  EXPECT_EQ(ttf->charToGlyph(0x41), 0x42u);
  EXPECT_LT(in->bytes, 3 * static_cast<long>(f.size()));
}

TEST(CharacterMap, LookupsOfMissingCharactersLeaveZeroEntries) {
  midp::ReferenceCountedPointer<midp::InputStream> in(streamOf(
      fontWithCmap(cmapTable({{3, 1, cmapFormat4({{0x41, 0x41, 0x10000 - 0x41 + 1, {}}, kClosing})}}))));
  midp::ReferenceCountedPointer<midp::FontIPhoneCGTTF> ttf(midp::FontIPhoneCGTTF::createFromStream(in));
  ASSERT_TRUE(ttf);
  int const before = ttf->glyphMap.size();
  midp::ReferenceCountedPointer<midp::String> zhe(
      new midp::String(CFStringCreateWithCString(nullptr, "\xD0\x96", kCFStringEncodingUTF8)));  // U+0416
  ASSERT_EQ(zhe->length(), 1);
  EXPECT_FALSE(ttf->canRenderString(zhe));
  EXPECT_EQ(ttf->glyphMap.size(), before + 1);
  EXPECT_TRUE(ttf->glyphMap.contains(0x416));
  EXPECT_EQ(ttf->charToGlyph(0x416), 0u);
  midp::ReferenceCountedPointer<midp::String> a(new midp::String("AAA"));
  EXPECT_TRUE(ttf->canRenderString(a));
}

}  // namespace
