#pragma once
// The character map of a TrueType file: every format 4 subtable of every 'cmap' table merged into
// one map from character code to glyph index, read from the file's stream before the font is made.
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "runtime/core/ReferenceCounted.h"

namespace midp {

class DataInputStream;
class InputStream;
class String;
struct CFStringInlineBuffer;

class FontIPhoneCGTTF : public ReferenceCounted {
 public:
  // Looking up an absent code records it with glyph 0 (no glyph), so every lookup has an answer.
  class GlyphMap {
   public:
    unsigned get(int code) { return map_.try_emplace(code, 0u).first->second; }
    void set(int code, unsigned glyph) { map_[code] = glyph; }
    bool contains(int code) const { return map_.count(code) != 0; }
    int size() const { return static_cast<int>(map_.size()); }
    std::unordered_map<int, unsigned> const& entries() const { return map_; }

   private:
    std::unordered_map<int, unsigned> map_;
  };

  struct TableRecord {
    std::uint32_t tag = 0, checksum = 0, offset = 0, length = 0;
  };
  struct EncodingRecord {
    int platformID = 0, encodingID = 0;
    std::uint32_t offset = 0;
  };

  // Reads from the stream's current position; null when no format 4 subtable was found.
  static FontIPhoneCGTTF* createFromStream(InputStream* in);

  bool readHeader(InputStream* in);
  bool readCMapTable(DataInputStream& in, TableRecord& table);
  bool readEncodingRecord(DataInputStream& in, EncodingRecord& record, TableRecord& table);

  unsigned charToGlyph(int code) { return glyphMap.get(code); }
  void stringToGlyphs(CFStringInlineBuffer* chars, std::uint16_t* glyphs, int count);
  // Stops at the first character without a glyph.
  bool canRenderString(String* s);

  GlyphMap glyphMap;

 private:
  long base_ = 0;
  // Stream positions of the character maps and subtables already read: records may share them.
  std::unordered_set<long> tablesRead_;
  std::unordered_set<long> subtablesRead_;
};

}  // namespace midp
