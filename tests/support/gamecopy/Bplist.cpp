#include "support/gamecopy/Bplist.h"

#include <cstring>
#include <map>

namespace gamecopy {

namespace {

void putBE(std::string& out, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

int widthFor(uint64_t maxValue) {
  if (maxValue <= 0xFF) return 1;
  if (maxValue <= 0xFFFF) return 2;
  if (maxValue <= 0xFFFFFFFFull) return 4;
  return 8;
}

}  // namespace

std::string BplistBuilder::countedMarker(uint8_t kind, uint64_t count) {
  std::string out;
  if (count < 15) {
    out.push_back(static_cast<char>((kind << 4) | count));
    return out;
  }
  out.push_back(static_cast<char>((kind << 4) | 0x0F));
  int w = widthFor(count);
  int log2 = w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3;
  out.push_back(static_cast<char>(0x10 | log2));
  putBE(out, count, w);
  return out;
}

int BplistBuilder::push(Obj o) {
  objects_.push_back(std::move(o));
  return static_cast<int>(objects_.size()) - 1;
}

int BplistBuilder::boolean(bool v) { return push({std::string(1, v ? '\x09' : '\x08'), {}}); }

int BplistBuilder::integer(int64_t v, int widthLog2) {
  if (widthLog2 < 0) {
    uint64_t u = static_cast<uint64_t>(v);
    widthLog2 = v < 0 ? 3 : u <= 0xFF ? 0 : u <= 0xFFFF ? 1 : u <= 0xFFFFFFFFull ? 2 : 3;
  }
  std::string head(1, static_cast<char>(0x10 | widthLog2));
  int width = 1 << widthLog2;
  for (int i = width - 1; i >= 0; --i)
    head.push_back(i >= 8 ? (v < 0 ? '\xFF' : '\0')
                          : static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
  return push({head, {}});
}

int BplistBuilder::integerBytes(std::string const& bytes) {
  int log2 = 0;
  while ((1u << log2) < bytes.size()) ++log2;
  return push({std::string(1, static_cast<char>(0x10 | log2)) + bytes, {}});
}

int BplistBuilder::ascii(std::string const& bytes) {
  return push({countedMarker(5, bytes.size()) + bytes, {}});
}

int BplistBuilder::utf16(std::u16string const& units) {
  std::string head = countedMarker(6, units.size());
  for (char16_t u : units) putBE(head, u, 2);
  return push({head, {}});
}

int BplistBuilder::array(std::vector<int> const& refs) {
  return push({countedMarker(0xA, refs.size()), refs});
}

int BplistBuilder::dict(std::vector<std::pair<int, int>> const& kv) {
  Obj o{countedMarker(0xD, kv.size()), {}};
  for (auto& p : kv) o.refs.push_back(p.first);
  for (auto& p : kv) o.refs.push_back(p.second);
  return push(o);
}

int BplistBuilder::real(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::string head(1, '\x23');
  putBE(head, bits, 8);
  return push({head, {}});
}

int BplistBuilder::date(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::string head(1, '\x33');
  putBE(head, bits, 8);
  return push({head, {}});
}

int BplistBuilder::data(std::string const& bytes) {
  return push({countedMarker(4, bytes.size()) + bytes, {}});
}
int BplistBuilder::null() { return push({std::string(1, '\0'), {}}); }
int BplistBuilder::raw(std::string const& bytes) { return push({bytes, {}}); }
int BplistBuilder::reserve() { return push({std::string(1, '\0'), {}}); }

void BplistBuilder::setArray(int slot, std::vector<int> const& refs) {
  objects_.at(slot) = Obj{countedMarker(0xA, refs.size()), refs};
}

void BplistBuilder::setDict(int slot, std::vector<std::pair<int, int>> const& kv) {
  Obj o{countedMarker(0xD, kv.size()), {}};
  for (auto& p : kv) o.refs.push_back(p.first);
  for (auto& p : kv) o.refs.push_back(p.second);
  objects_.at(slot) = o;
}

std::string BplistBuilder::finish(int top, Layout layout) const {
  int refSize = layout.refSize;
  if (refSize == 0) {
    uint64_t maxRef = objects_.empty() ? 0 : objects_.size() - 1;
    for (auto const& o : objects_)
      for (int r : o.refs) maxRef = std::max<uint64_t>(maxRef, static_cast<uint32_t>(r));
    refSize = widthFor(maxRef);
  }
  std::string out = "bplist00";
  std::vector<uint64_t> offsets;
  for (auto const& o : objects_) {
    offsets.push_back(out.size());
    out += o.head;
    for (int r : o.refs) putBE(out, static_cast<uint32_t>(r), refSize);
  }
  uint64_t tablePos = out.size();
  int offsetSize = layout.offsetSize ? layout.offsetSize : widthFor(tablePos);
  for (uint64_t off : offsets) putBE(out, off, offsetSize);
  out.append(6, '\0');
  out.push_back(static_cast<char>(offsetSize));
  out.push_back(static_cast<char>(refSize));
  putBE(out, layout.objectCount == UINT64_MAX ? objects_.size() : layout.objectCount, 8);
  putBE(out, static_cast<uint64_t>(top), 8);
  putBE(out, tablePos, 8);
  return out;
}

PlistValue PlistValue::boolean(bool v) {
  PlistValue p;
  p.kind_ = Kind::Bool;
  p.int_ = v;
  return p;
}

PlistValue PlistValue::integer(int64_t v) {
  PlistValue p;
  p.kind_ = Kind::Int;
  p.int_ = v;
  return p;
}

PlistValue PlistValue::string(std::string utf8) {
  PlistValue p;
  p.kind_ = Kind::String;
  p.str_ = std::move(utf8);
  return p;
}

PlistValue PlistValue::array(std::vector<PlistValue> items) {
  PlistValue p;
  p.kind_ = Kind::Array;
  p.items_ = std::move(items);
  return p;
}

PlistValue PlistValue::dict() { return PlistValue(); }

PlistValue& PlistValue::set(std::string const& key, PlistValue v) {
  for (auto& e : entries_)
    if (e.first == key) {
      e.second = std::move(v);
      return *this;
    }
  entries_.emplace_back(key, std::move(v));
  return *this;
}

PlistValue& PlistValue::push(PlistValue v) {
  items_.push_back(std::move(v));
  return *this;
}

std::u16string utf16FromUtf8(std::string const& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    int extra;
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      extra = 1;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      extra = 2;
    } else {
      cp = c & 0x07;
      extra = 3;
    }
    ++i;
    for (int k = 0; k < extra && i < s.size(); ++k, ++i)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 | (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

namespace {

// Equal strings share one object, as in files the platform writes.
int emit(BplistBuilder& b, PlistValue const& v, std::map<std::string, int>& strings) {
  switch (v.kind()) {
    case PlistValue::Kind::Bool:
      return b.boolean(v.boolValue());
    case PlistValue::Kind::Int:
      return b.integer(v.intValue());
    case PlistValue::Kind::String: {
      auto it = strings.find(v.stringValue());
      if (it != strings.end()) return it->second;
      bool ascii = true;
      for (char c : v.stringValue()) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      int id = ascii ? b.ascii(v.stringValue()) : b.utf16(utf16FromUtf8(v.stringValue()));
      strings.emplace(v.stringValue(), id);
      return id;
    }
    case PlistValue::Kind::Array: {
      int slot = b.reserve();
      std::vector<int> refs;
      for (auto const& item : v.items()) refs.push_back(emit(b, item, strings));
      b.setArray(slot, refs);
      return slot;
    }
    case PlistValue::Kind::Dict: {
      int slot = b.reserve();
      std::vector<std::pair<int, int>> kv;
      for (auto const& e : v.entries()) {
        int k = emit(b, PlistValue::string(e.first), strings);
        kv.emplace_back(k, emit(b, e.second, strings));
      }
      b.setDict(slot, kv);
      return slot;
    }
  }
  return b.null();
}

}  // namespace

std::string writeBinaryPlist(PlistValue const& top) {
  BplistBuilder b;
  std::map<std::string, int> strings;
  int t = emit(b, top, strings);
  return b.finish(t);
}

}  // namespace gamecopy
