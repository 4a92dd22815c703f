#pragma once
// 'cmap' tables for fixture fonts: format 4 subtables from segments, a format 12 subtable, and a
// table holding several of them under chosen platform and encoding numbers.

#include <cstdint>
#include <vector>

namespace testsupport {

struct CmapSegment {
  int start, end;
  int delta = 0;
  // Glyph numbers of start..end through the glyph array; empty for a delta-only segment.
  std::vector<int> glyphs;
};

inline void put16(std::vector<unsigned char>& b, int v) {
  b.push_back(std::uint8_t((v >> 8) & 0xFF));
  b.push_back(std::uint8_t(v & 0xFF));
}
inline void put32(std::vector<unsigned char>& b, std::uint32_t v) {
  put16(b, int(v >> 16));
  put16(b, int(v & 0xFFFF));
}

// Segments in ascending order; the closing 0xFFFF segment is the caller's to add.
inline std::vector<unsigned char> cmapFormat4(std::vector<CmapSegment> const& segs) {
  int const n = int(segs.size());
  std::vector<int> array, rangeOffset(size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    if (segs[size_t(i)].glyphs.empty()) continue;
    rangeOffset[size_t(i)] = 2 * (n - i) + 2 * int(array.size());
    array.insert(array.end(), segs[size_t(i)].glyphs.begin(), segs[size_t(i)].glyphs.end());
  }
  std::vector<unsigned char> b;
  put16(b, 4);
  put16(b, 16 + 8 * n + 2 * int(array.size()));
  put16(b, 0);
  put16(b, 2 * n);
  int p = 1, e = 0;
  while (p * 2 <= n) p *= 2, ++e;
  put16(b, 2 * p);
  put16(b, e);
  put16(b, 2 * n - 2 * p);
  for (auto const& s : segs) put16(b, s.end);
  put16(b, 0);
  for (auto const& s : segs) put16(b, s.start);
  for (auto const& s : segs) put16(b, s.delta & 0xFFFF);
  for (int r : rangeOffset) put16(b, r);
  for (int g : array) put16(b, g);
  return b;
}

// One group mapping start..end to glyphs from startGlyph on.
inline std::vector<unsigned char> cmapFormat12(std::uint32_t start, std::uint32_t end,
                                               std::uint32_t startGlyph) {
  std::vector<unsigned char> b;
  put16(b, 12);
  put16(b, 0);
  put32(b, 28);
  put32(b, 0);
  put32(b, 1);
  put32(b, start);
  put32(b, end);
  put32(b, startGlyph);
  return b;
}

struct CmapSubtable {
  int platform, encoding;
  std::vector<unsigned char> data;
};

inline std::vector<unsigned char> cmapTable(std::vector<CmapSubtable> const& subs) {
  std::vector<unsigned char> b;
  put16(b, 0);
  put16(b, int(subs.size()));
  std::uint32_t offset = 4 + 8 * std::uint32_t(subs.size());
  for (auto const& s : subs) {
    put16(b, s.platform);
    put16(b, s.encoding);
    put32(b, offset);
    offset += std::uint32_t(s.data.size());
  }
  for (auto const& s : subs) b.insert(b.end(), s.data.begin(), s.data.end());
  return b;
}

}  // namespace testsupport
