// Reader of binary property lists. The file comes from the user's game copy, so every count,
// offset and reference is checked against the bytes, and the reader bounds its work.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "apple/bundle/CFBundle.h"

namespace port::cf {

namespace {

class Plist {
 public:
  explicit Plist(std::vector<uint8_t> const& b) : bytes_(b) {
    size_t n = b.size();
    uint8_t const* t = b.data() + n - 32;
    offsetSize_ = t[6];
    refSize_ = t[7];
    count_ = be(t + 8, 8);
    top_ = be(t + 16, 8);
    table_ = be(t + 24, 8);
    // Objects are decoded once and shared (they are immutable), so a file follows each of
    // its references once, and it has fewer references than bytes. The budgets stay as a
    // backstop for results that cannot be shared (cut by the nesting limit or a cycle).
    budget_ = 4 * static_cast<uint64_t>(n) + 1024;
    textBudget_ = 32 * static_cast<uint64_t>(n) + (uint64_t{1} << 20);
  }

  ~Plist() {
    for (auto& [index, shared] : decoded_) CFRelease(shared.obj);
  }
  Plist(Plist const&) = delete;
  Plist& operator=(Plist const&) = delete;

  CFTypeRef readTop() {
    Reach reach;
    CFTypeRef top = read(top_, 0, reach);
    if (exhausted_) {
      CFRelease(top);
      return nullptr;
    }
    return top;
  }

 private:
  static uint64_t be(uint8_t const* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
  }

  // Big-endian value of n bytes at pos; bytes past the end of the file are not read.
  uint64_t valueAt(uint64_t pos, uint64_t n) const {
    uint64_t v = 0;
    uint64_t size = bytes_.size();
    for (uint64_t i = 0; i < n && pos < size; ++i, ++pos) v = (v << 8) | bytes_[pos];
    return v;
  }

  uint64_t size() const { return bytes_.size(); }

  // Charges the bytes a string is about to copy; false (and the file refused) when over.
  bool chargeText(uint64_t bytes) {
    if (bytes > textBudget_) {
      exhausted_ = true;
      return false;
    }
    textBudget_ -= bytes;
    return true;
  }

  // The count in a marker's low bits, or in the integer object after it when they are 15.
  bool countOf(uint64_t at, uint64_t& count, uint64_t& contents) const {
    uint8_t low = bytes_[at] & 0x0F;
    contents = at + 1;
    if (low != 15) {
      count = low;
      return true;
    }
    if (contents >= size() || (bytes_[contents] & 0xF0) != 0x10) return false;
    uint64_t width = uint64_t{1} << (bytes_[contents] & 0x0F);
    count = valueAt(contents + 1 + (width > 8 ? width - 8 : 0), std::min<uint64_t>(width, 8));
    contents += 1 + width;
    return true;
  }

  // How many items of width bytes fit between pos and the end of the file.
  uint64_t fitting(uint64_t pos, uint64_t width) const {
    if (pos >= size() || width == 0) return 0;
    return (size() - pos) / width;
  }

  // What a read tells the container above it: whether the result was cut by the nesting limit
  // or a cycle (then it depends on where it is reached from and is not kept for sharing), and
  // how many levels lie below it.
  struct Reach {
    bool whole = true;
    int height = 0;
  };
  struct Shared {
    CFTypeRef obj;
    int height;
  };

  // The object at index, shared when it was decoded before and fits below this depth.
  CFTypeRef read(uint64_t index, int depth, Reach& up) {
    if (budget_ == 0) {
      exhausted_ = true;
      up.whole = false;
      return nullptr;
    }
    --budget_;
    if (index >= count_) return nullptr;
    // A reference back to an object still being read would never end.
    if (depth > 32 || std::find(path_.begin(), path_.end(), index) != path_.end()) {
      up.whole = false;
      return nullptr;
    }
    if (auto it = decoded_.find(index); it != decoded_.end() && depth + it->second.height <= 32) {
      up.height = std::max(up.height, it->second.height + 1);
      return CFRetain(it->second.obj);
    }
    Reach mine;
    CFTypeRef obj = decode(index, depth, mine);
    if (obj && mine.whole) {
      // A shared result that did not fit here was decoded again; the first one stays.
      auto [it, added] = decoded_.try_emplace(index, Shared{obj, mine.height});
      if (added) CFRetain(obj);
    }
    up.whole = up.whole && mine.whole;
    up.height = std::max(up.height, mine.height + 1);
    return obj;
  }

  CFTypeRef decode(uint64_t index, int depth, Reach& below) {
    if (offsetSize_ == 0 || index > (UINT64_MAX - table_) / offsetSize_) return nullptr;
    uint64_t entry = table_ + index * offsetSize_;
    if (entry >= size()) return nullptr;
    uint64_t at = valueAt(entry, offsetSize_);
    if (at >= size()) return nullptr;

    uint8_t marker = bytes_[at];
    uint8_t kind = marker >> 4;
    switch (kind) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) return makeNumber(marker == 0x09 ? 1 : 0);
        return nullptr;
      case 0x1: {
        uint64_t width = uint64_t{1} << (marker & 0x0F);
        uint64_t from = at + 1 + (width > 8 ? width - 8 : 0);
        return makeNumber(static_cast<long long>(valueAt(from, std::min<uint64_t>(width, 8))));
      }
      case 0x5: {
        uint64_t count, contents;
        if (!countOf(at, count, contents)) return nullptr;
        count = std::min(count, fitting(contents, 1));
        if (!chargeText(count)) return nullptr;
        std::string s(reinterpret_cast<char const*>(bytes_.data() + std::min(contents, size())),
                      static_cast<size_t>(count));
        return makeString(s);
      }
      case 0x6: {
        uint64_t count, contents;
        if (!countOf(at, count, contents)) return nullptr;
        // Units whose first byte lies in the file; a last unit cut in half is its one byte.
        uint64_t available = contents < size() ? (size() - contents + 1) / 2 : 0;
        count = std::min(count, available);
        if (!chargeText(2 * count)) return nullptr;
        std::u16string units;
        units.reserve(static_cast<size_t>(count));
        for (uint64_t k = 0; k < count; ++k) {
          uint64_t p = contents + 2 * k;
          units.push_back(static_cast<char16_t>(p + 1 < size() ? valueAt(p, 2) : bytes_[p]));
        }
        return makeString(units);
      }
      case 0xA:
      case 0xD: {
        uint64_t count, contents;
        if (!countOf(at, count, contents) || refSize_ == 0) return nullptr;
        // References past the end of the file do not exist: the container is cut there.
        // Values of a dictionary follow all its keys, so a pair needs both in the file.
        uint64_t fit = fitting(contents, refSize_);
        uint64_t n = kind == 0xA ? std::min(count, fit) : fit > count ? std::min(count, fit - count) : 0;
        path_.push_back(index);
        CFTypeRef result;
        if (kind == 0xA) {
          std::vector<CFTypeRef> items;
          for (uint64_t k = 0; k < n && !exhausted_; ++k)
            if (CFTypeRef item = read(valueAt(contents + k * refSize_, refSize_), depth + 1, below))
              items.push_back(item);
          result = makeArray(std::move(items));
        } else {
          std::vector<std::pair<CFTypeRef, CFTypeRef>> pairs;
          for (uint64_t k = 0; k < n && !exhausted_; ++k) {
            CFTypeRef key = read(valueAt(contents + k * refSize_, refSize_), depth + 1, below);
            CFTypeRef value = read(valueAt(contents + (count + k) * refSize_, refSize_), depth + 1, below);
            if (key && value) {
              pairs.emplace_back(key, value);
            } else {
              CFRelease(key);
              CFRelease(value);
            }
          }
          result = makeDictionary(std::move(pairs));
        }
        path_.pop_back();
        return result;
      }
      default:
        return nullptr;
    }
  }

  std::vector<uint8_t> const& bytes_;
  uint8_t offsetSize_ = 0;
  uint8_t refSize_ = 0;
  uint64_t count_ = 0;
  uint64_t top_ = 0;
  uint64_t table_ = 0;
  uint64_t budget_ = 0;
  uint64_t textBudget_ = 0;
  bool exhausted_ = false;
  std::vector<uint64_t> path_;
  std::unordered_map<uint64_t, Shared> decoded_;
};

}  // namespace

CFTypeRef readBinaryPlist(std::vector<uint8_t> const& bytes) {
  if (bytes.size() < 40 || std::memcmp(bytes.data(), "bplist00", 8) != 0) return nullptr;
  return Plist(bytes).readTop();
}

}  // namespace port::cf
