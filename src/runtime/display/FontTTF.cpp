#include "runtime/display/FontTTF.h"

#include <algorithm>
#include <vector>

#include "apple/cf/CFString.h"
#include "runtime/lang/String.h"
#include "runtime/stream/DataStream.h"

namespace midp {

namespace {

constexpr std::uint32_t kCmapTag = 0x636D6170;  // 'cmap'

std::uint32_t readU32(DataInputStream& in) { return static_cast<std::uint32_t>(in.readInt()); }

}  // namespace

FontIPhoneCGTTF* FontIPhoneCGTTF::createFromStream(InputStream* in) {
  if (in == nullptr) return nullptr;
  auto* ttf = new FontIPhoneCGTTF;
  if (ttf->readHeader(in)) return ttf;
  delete ttf;
  return nullptr;
}

bool FontIPhoneCGTTF::readHeader(InputStream* stream) {
  DataInputStream in(stream);
  base_ = in.getPosition();
  readU32(in);  // sfnt version
  int const numTables = in.readUnsignedShort();
  for (int i = 0; i < 3; ++i) in.readUnsignedShort();
  bool any = false;
  for (int i = 0; i < numTables && !in.eofExceptionThrown(); ++i) {
    TableRecord t;
    t.tag = readU32(in);
    t.checksum = readU32(in);
    t.offset = readU32(in);
    t.length = readU32(in);
    if (in.eofExceptionThrown() || t.tag != kCmapTag) continue;
    long const next = in.getPosition();
    long const at = base_ + static_cast<long>(t.offset);
    if (tablesRead_.insert(at).second && in.seek(at, 0)) any = readCMapTable(in, t) || any;
    in.seek(next, 0);
  }
  return any;
}

bool FontIPhoneCGTTF::readCMapTable(DataInputStream& in, TableRecord& table) {
  long const start = in.getPosition();
  in.readUnsignedShort();  // version
  int const count = in.readUnsignedShort();
  bool any = false;
  for (int i = 0; i < count && !in.eofExceptionThrown(); ++i) {
    EncodingRecord r;
    r.platformID = in.readUnsignedShort();
    r.encodingID = in.readUnsignedShort();
    r.offset = readU32(in);
    if (in.eofExceptionThrown()) break;
    long const next = in.getPosition();
    // Records may share a subtable; each is read once however many name it.
    long const at = start + static_cast<long>(r.offset);
    if (subtablesRead_.insert(at).second && in.seek(at, 0)) any = readEncodingRecord(in, r, table) || any;
    in.seek(next, 0);
  }
  return any;
}

bool FontIPhoneCGTTF::readEncodingRecord(DataInputStream& in, EncodingRecord&, TableRecord&) {
  // Reads past the end answer 0, which would read as segments mapping codes to themselves: only
  // what the data holds counts.
  if (in.readUnsignedShort() != 4 || in.eofExceptionThrown()) return false;
  int const length = in.readUnsignedShort();
  in.readUnsignedShort();  // language
  int const segCountX2 = in.readUnsignedShort();
  int const segCount = segCountX2 / 2;
  for (int i = 0; i < 3; ++i) in.readUnsignedShort();
  if (in.eofExceptionThrown()) return false;
  std::vector<int> end(segCount), start(segCount), delta(segCount), rangeOffset(segCount);
  // How many values of each list arrived before the data ended.
  auto readAll = [&in](std::vector<int>& values, bool isSigned) {
    int got = 0;
    for (int& v : values) {
      v = isSigned ? in.readShort() : in.readUnsignedShort();
      if (in.eofExceptionThrown()) break;
      ++got;
    }
    return got;
  };
  int whole = readAll(end, false);
  in.readUnsignedShort();  // reserved pad
  whole = std::min(whole, readAll(start, false));
  whole = std::min(whole, readAll(delta, true));
  whole = std::min(whole, readAll(rangeOffset, false));
  int const glyphCount = (length - 16 - 4 * segCountX2) / 2;
  std::vector<int> glyphIds(glyphCount > 0 ? glyphCount : 0);
  for (int& v : glyphIds) {
    v = in.readUnsignedShort();
    if (in.eofExceptionThrown()) {
      v = 0;
      break;
    }
  }
  // A subtable cut short still counts as read: the segments that arrived whole are mapped, glyph
  // numbers past the end stay zero.
  for (int i = 0; i < whole; ++i) {
    int const s = start[i], e = end[i], d = delta[i], r = rangeOffset[i];
    for (int c = s; c <= e; ++c) {
      if (r == 0) {
        glyphMap.set(c, static_cast<unsigned>((c + d) & 0xFFFF));
        continue;
      }
      int const k = r / 2 + (c - s) + i - segCount;
      if (k < 0 || k >= static_cast<int>(glyphIds.size()) || glyphIds[k] == 0) continue;
      glyphMap.set(c, static_cast<unsigned>((glyphIds[k] + d) & 0xFFFF));
    }
  }
  return whole > 0;
}

void FontIPhoneCGTTF::stringToGlyphs(CFStringInlineBuffer* chars, std::uint16_t* glyphs, int count) {
  for (int i = 0; i < count; ++i)
    glyphs[i] = static_cast<std::uint16_t>(charToGlyph(CFStringGetCharacterFromInlineBuffer(chars, i)));
}

bool FontIPhoneCGTTF::canRenderString(String* s) {
  if (s == nullptr) return true;
  int const n = s->length();
  for (int i = 0; i < n; ++i)
    if (charToGlyph(s->charAt(i)) == 0) return false;
  return true;
}

}  // namespace midp
