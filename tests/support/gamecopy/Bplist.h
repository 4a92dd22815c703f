// Writer of binary property lists ("bplist00") for building test fixtures.
//
// Two levels: BplistBuilder places objects by index and lets a test write any object graph,
// also broken ones (cycles, references past the end, odd markers); PlistValue is a plain tree
// written the way the tablet's own tools write an Info.plist.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace gamecopy {

class BplistBuilder {
 public:
  // Each call adds one object and returns its index.
  int boolean(bool v);
  // widthLog2 -1 picks the smallest of 1, 2, 4 or 8 bytes (negative values take 8).
  int integer(int64_t v, int widthLog2 = -1);
  // Integer object of 2^widthLog2 bytes written as given (for odd widths like 16 bytes).
  int integerBytes(std::string const& bigEndianBytes);
  int ascii(std::string const& bytes);     // marker 0x5n
  int utf16(std::u16string const& units);  // marker 0x6n, big-endian units
  int array(std::vector<int> const& refs);
  int dict(std::vector<std::pair<int, int>> const& keyValues);
  int real(double v);  // kinds the reader leaves out
  int date(double secondsSince2001);
  int data(std::string const& bytes);
  int null();
  int raw(std::string const& bytes);  // any bytes as one object
  // A slot filled later, so that arrays can refer to themselves or to later objects.
  int reserve();
  void setArray(int slot, std::vector<int> const& refs);
  void setDict(int slot, std::vector<std::pair<int, int>> const& keyValues);

  struct Layout {
    int refSize = 0;                    // 0: smallest that holds every index
    int offsetSize = 0;                 // 0: smallest that holds every offset
    uint64_t objectCount = UINT64_MAX;  // UINT64_MAX: the real count
  };
  std::string finish(int top) const { return finish(top, Layout{}); }
  std::string finish(int top, Layout layout) const;

  int size() const { return static_cast<int>(objects_.size()); }

 private:
  struct Obj {
    std::string head;       // marker and count
    std::vector<int> refs;  // written with the reference size chosen at the end
  };
  static std::string countedMarker(uint8_t kind, uint64_t count);
  int push(Obj o);
  std::vector<Obj> objects_;
};

// A property-list tree: booleans, integers, strings, arrays, dictionaries (in insertion order).
class PlistValue {
 public:
  enum class Kind { Bool, Int, String, Array, Dict };

  PlistValue() : kind_(Kind::Dict) {}
  static PlistValue boolean(bool v);
  static PlistValue integer(int64_t v);
  static PlistValue string(std::string utf8);
  static PlistValue array(std::vector<PlistValue> items = {});
  static PlistValue dict();

  // Dictionary: adds or replaces key; returns *this for chaining.
  PlistValue& set(std::string const& key, PlistValue v);
  // Array: appends.
  PlistValue& push(PlistValue v);

  Kind kind() const { return kind_; }
  bool boolValue() const { return int_ != 0; }
  int64_t intValue() const { return int_; }
  std::string const& stringValue() const { return str_; }
  std::vector<PlistValue> const& items() const { return items_; }
  std::vector<std::pair<std::string, PlistValue>> const& entries() const { return entries_; }

 private:
  Kind kind_;
  int64_t int_ = 0;
  std::string str_;
  std::vector<PlistValue> items_;
  std::vector<std::pair<std::string, PlistValue>> entries_;
};

// Strings that are pure ASCII go out as 8-bit strings, all others as UTF-16, as the platform's
// own writer does.
std::string writeBinaryPlist(PlistValue const& top);

// UTF-8 to UTF-16 for fixtures (well-formed input only).
std::u16string utf16FromUtf8(std::string const& s);

}  // namespace gamecopy
