#pragma once
// Font files made in memory: a minimal TrueType file with glyph 0 (.notdef, no outline) and
// glyph 1, a filled square mapped from 'A', with the metrics a test chooses; and a one-glyph
// bitmap font, whose face has no units per em.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct TrueTypeMetrics {
  int unitsPerEm = 1000;
  int ascender = 800;
  int descender = -200;
  int lineGap = 100;
  int notdefAdvance = 500;
  int squareAdvance = 1000;
  // The square's outline, in font units.
  int xMin = 100, yMin = 0, xMax = 700, yMax = 600;
  // Outline-less glyphs after the square (numbers 2 on), advancing as far as the square.
  int extraGlyphs = 0;
  // A whole 'cmap' table in place of the one mapping 'A' to the square.
  std::vector<unsigned char> cmapTable;
};

inline std::vector<unsigned char> makeTrueType(TrueTypeMetrics const& s) {
  using Bytes = std::vector<unsigned char>;
  auto u16 = [](Bytes& b, int v) {
    b.push_back(std::uint8_t((v >> 8) & 0xFF));
    b.push_back(std::uint8_t(v & 0xFF));
  };
  auto u32 = [&](Bytes& b, std::uint32_t v) {
    u16(b, int(v >> 16));
    u16(b, int(v & 0xFFFF));
  };

  Bytes head;
  u32(head, 0x00010000);  // version
  u32(head, 0x00010000);  // font revision
  u32(head, 0);           // checksum adjustment
  u32(head, 0x5F0F3CF5);  // magic
  u16(head, 0x000B);      // flags
  u16(head, s.unitsPerEm);
  for (int i = 0; i < 4; ++i) u32(head, 0);  // created, modified
  u16(head, s.xMin);
  u16(head, s.yMin);
  u16(head, s.xMax);
  u16(head, s.yMax);
  u16(head, 0);  // mac style
  u16(head, 8);  // lowest readable size
  u16(head, 2);  // direction hint
  u16(head, 0);  // short loca offsets
  u16(head, 0);  // glyph data format

  Bytes hhea;
  u32(hhea, 0x00010000);
  u16(hhea, s.ascender);
  u16(hhea, s.descender);
  u16(hhea, s.lineGap);
  u16(hhea, s.squareAdvance > s.notdefAdvance ? s.squareAdvance : s.notdefAdvance);
  u16(hhea, 0);                              // min left side bearing
  u16(hhea, 0);                              // min right side bearing
  u16(hhea, s.xMax);                         // x max extent
  u16(hhea, 1);                              // caret slope rise
  u16(hhea, 0);                              // caret slope run
  for (int i = 0; i < 5; ++i) u16(hhea, 0);  // caret offset, reserved
  u16(hhea, 0);                              // metric data format
  u16(hhea, 2);                              // horizontal metrics

  Bytes maxp;
  u32(maxp, 0x00010000);
  u16(maxp, 2 + s.extraGlyphs);  // glyphs
  u16(maxp, 4);                  // points
  u16(maxp, 1);                  // contours
  u16(maxp, 0);
  u16(maxp, 0);
  u16(maxp, 2);  // zones
  for (int i = 0; i < 8; ++i) u16(maxp, 0);

  Bytes hmtx;
  u16(hmtx, s.notdefAdvance);
  u16(hmtx, 0);
  u16(hmtx, s.squareAdvance);
  u16(hmtx, s.xMin);

  Bytes glyf;  // glyph 0 has no outline; glyph 1 is the square
  u16(glyf, 1);
  u16(glyf, s.xMin);
  u16(glyf, s.yMin);
  u16(glyf, s.xMax);
  u16(glyf, s.yMax);
  u16(glyf, 3);                                      // last point of the contour
  u16(glyf, 0);                                      // no instructions
  for (int i = 0; i < 4; ++i) glyf.push_back(0x01);  // on-curve, 16-bit deltas
  int const xs[4] = {s.xMin, s.xMin, s.xMax, s.xMax};
  int const ys[4] = {s.yMin, s.yMax, s.yMax, s.yMin};
  for (int i = 0, prev = 0; i < 4; prev = xs[i], ++i) u16(glyf, xs[i] - prev);
  for (int i = 0, prev = 0; i < 4; prev = ys[i], ++i) u16(glyf, ys[i] - prev);
  if (glyf.size() % 2) glyf.push_back(0);

  Bytes loca;
  u16(loca, 0);
  u16(loca, 0);
  for (int i = 0; i <= s.extraGlyphs; ++i) u16(loca, int(glyf.size() / 2));

  Bytes cmap;  // one format 4 subtable: 'A' -> 1, then the closing segment
  u16(cmap, 0);
  u16(cmap, 1);
  u16(cmap, 3);
  u16(cmap, 1);
  u32(cmap, 12);
  u16(cmap, 4);
  u16(cmap, 32);  // subtable length
  u16(cmap, 0);
  u16(cmap, 4);  // two segments
  u16(cmap, 4);
  u16(cmap, 1);
  u16(cmap, 0);
  u16(cmap, 'A');
  u16(cmap, 0xFFFF);
  u16(cmap, 0);
  u16(cmap, 'A');
  u16(cmap, 0xFFFF);
  u16(cmap, (1 - 'A') & 0xFFFF);
  u16(cmap, 1);
  u16(cmap, 0);
  u16(cmap, 0);
  if (!s.cmapTable.empty()) cmap = s.cmapTable;

  struct Table {
    char const* tag;
    Bytes const* data;
  };
  Table const tables[] = {{"cmap", &cmap}, {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea},
                          {"hmtx", &hmtx}, {"loca", &loca}, {"maxp", &maxp}};
  int const n = int(sizeof tables / sizeof tables[0]);
  Bytes out;
  u32(out, 0x00010000);
  u16(out, n);
  u16(out, 64);  // search range for 7 tables
  u16(out, 2);
  u16(out, n * 16 - 64);
  std::uint32_t offset = 12 + 16 * std::uint32_t(n);
  for (Table const& t : tables) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(t.tag[i]));
    u32(out, 0);  // checksums are not checked by readers
    u32(out, offset);
    u32(out, std::uint32_t(t.data->size()));
    offset += (std::uint32_t(t.data->size()) + 3) & ~3u;
  }
  for (Table const& t : tables) {
    out.insert(out.end(), t.data->begin(), t.data->end());
    while (out.size() % 4) out.push_back(0);
  }
  return out;
}

// A BDF bitmap font with one 8 x 8 glyph for 'A'.
inline std::vector<unsigned char> makeBitmapFont() {
  std::string const text =
      "STARTFONT 2.1\nFONT -fixture-square-medium-r-normal--8-80-75-75-c-80-iso10646-1\nSIZE 8 75 75\n"
      "FONTBOUNDINGBOX 8 8 0 -2\nSTARTPROPERTIES 2\nFONT_ASCENT 6\nFONT_DESCENT 2\nENDPROPERTIES\nCHARS 1\n"
      "STARTCHAR A\nENCODING 65\nSWIDTH 1000 0\nDWIDTH 8 0\nBBX 8 8 0 -2\nBITMAP\n"
      "FF\nFF\nFF\nFF\nFF\nFF\nFF\nFF\nENDCHAR\nENDFONT\n";
  return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace testsupport
