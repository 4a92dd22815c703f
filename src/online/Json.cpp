// The JSON reader and writer helpers, and base64.
#include "online/Json.h"

#include <locale.h>

#include <emmintrin.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace port::online {

// What the reader writes into a value; the reader alone builds them.
class JsonBuilder {
 public:
  static void setBool(Json* j, bool b) {
    j->type_ = Json::Bool;
    j->bits_ = 0;
    j->boolean_ = b;
  }
  static void setNumber(Json* j, double v) {
    j->type_ = Json::Number;
    j->number_ = v;
  }
  // Each takes ownership; an empty one is kept as no pointer at all.
  static void setText(Json* j, std::string* text) {
    j->type_ = Json::String;
    j->text_ = text;
  }
  static void setItems(Json* j, Json::Items* items) {
    j->type_ = Json::Array;
    j->items_ = items;
  }
  static void setMembers(Json* j, Json::Members* members) {
    j->type_ = Json::Object;
    j->members_ = members;
  }
  // Hands what from holds to the empty to, leaving from empty.
  static void handOver(Json* to, Json* from) {
    relocate(to, *from);
    from->type_ = Json::Null;
  }
  // Hands what from holds to the empty to; from is left to be forgotten, never destroyed.
  static void relocate(Json* to, const Json& from) {
    to->type_ = from.type_;
    to->bits_ = from.bits_;
  }
};

namespace {

const Json& sharedNull() {
  static const Json null;
  return null;
}

// Numbers are read in the C locale whatever the process has set, so a decimal comma never
// changes what the service's answers mean.
locale_t cLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

constexpr int kMaxDepth = kMaxJsonDepth;

// Every double 10^0..10^22 is exact, so a mantissa of at most 2^53 scaled by one of them is the
// correctly rounded value (Clinger's fast path); other plain forms go to from_chars, which rounds
// as strtod does, and everything else to strtod.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Eight bytes read at once, little-endian: how many of them, from the first, are digits. A carry
// out of a byte above 0xF9 spoils only the bytes after it, which follow a byte that is no digit.
int leadingDigits(uint64_t v) {
  const uint64_t high = v & 0xF0F0F0F0F0F0F0F0, raised = (v + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0;
  const uint64_t other = (high | raised >> 4) ^ 0x3333333333333333;
  return other == 0 ? 8 : __builtin_ctzll(other) / 8;
}

// The eight digits' value, the first the highest.
uint64_t eightDigitsValue(uint64_t v) {
  constexpr uint64_t kMask = 0x000000FF000000FF;
  constexpr uint64_t kHundredAndMillion = 100 + (uint64_t{1000000} << 32);
  constexpr uint64_t kOneAndTenThousand = 1 + (uint64_t{10000} << 32);
  v -= 0x3030303030303030;
  v = v * 10 + (v >> 8);
  return (((v & kMask) * kHundredAndMillion) + (((v >> 16) & kMask) * kOneAndTenThousand)) >> 32;
}

// Each byte's value as a hexadecimal digit, else -1.
struct HexDigits {
  int8_t value[256];
  constexpr HexDigits() : value() {
    for (int c = 0; c < 256; ++c)
      value[c] = static_cast<int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1);
  }
};
constexpr HexDigits kHexDigits;

// The byte each escape but \\u stands for: the five control letters, else the byte itself.
struct EscapeBytes {
  char byte[256];
  constexpr EscapeBytes() : byte() {
    for (int c = 0; c < 256; ++c) byte[c] = static_cast<char>(c);
    const char letters[] = "bfnrt", controls[] = "\b\f\n\r\t";
    for (int i = 0; i < 5; ++i) byte[static_cast<unsigned char>(letters[i])] = controls[i];
  }
};
constexpr EscapeBytes kEscapes;

// The values of the arrays and objects still open, one after another, in chunks that never move,
// so that growing copies nothing. A slot above the top holds nothing: what it held was handed on.
class ValueStack {
 public:
  ValueStack() = default;
  ValueStack(const ValueStack&) = delete;
  ValueStack& operator=(const ValueStack&) = delete;
  ~ValueStack() { clear(0); }

  std::size_t size() const { return size_; }
  Json& operator[](std::size_t i) { return chunks_[i / kChunk][i % kChunk]; }

  Json& push() {
    if (size_ == chunks_.size() * kChunk) addChunk();
    return *new (&(*this)[size_++]) Json();
  }

  // The values from base up, handed into a list of their exact size, and taken off.
  Json::Items* take(std::size_t base) {
    auto* list = new Json::Items(size_ - base);
    Json* to = list->data();
    for (std::size_t i = base; i < size_;) {
      const Json* from = &(*this)[i];
      const std::size_t n = std::min(kChunk - i % kChunk, size_ - i);
      for (std::size_t k = 0; k < n; ++k) JsonBuilder::relocate(to++, from[k]);
      i += n;
    }
    size_ = base;
    return list;
  }

  // The top value, handed to the empty out, and taken off.
  void popInto(Json* out) {
    --size_;
    JsonBuilder::relocate(out, (*this)[size_]);
  }

  void forget(std::size_t base) { size_ = base; }

  // Out of line, so that push stays small enough to inline.
  [[gnu::noinline]] void addChunk() {
    // The list's room first, so that a chunk is never held by nothing when an allocation fails.
    if (chunks_.size() == chunks_.capacity()) chunks_.reserve(chunks_.size() * 2 + 8);
    chunks_.push_back(static_cast<Json*>(::operator new(kChunk * sizeof(Json))));
  }

  // Every value destroyed; the chunks of at most keep values are kept.
  void clear(std::size_t keep) {
    for (std::size_t i = 0; i < size_; ++i) (*this)[i].~Json();
    size_ = 0;
    while (chunks_.size() * kChunk > keep) {
      ::operator delete(chunks_.back());
      chunks_.pop_back();
    }
  }

 private:
  static constexpr std::size_t kChunk = 4096;

  std::vector<Json*> chunks_;
  std::size_t size_ = 0;
};

// Set when this thread's stacks are destroyed; trivially destructible, so it can be read until the
// thread's very end.
thread_local bool threadStacksGone = false;

// What one thread's parses share: the value stack, the open objects' member names and the buffer
// escaped strings decode into. Kept from one parse to the next, so a document's own lists and
// strings are all it allocates.
struct ParseStacks {
  // Past these a parse gives its room back: a thread that once read a huge document keeps little
  // (2 MiB of values, as a 1 MB list of numbers takes; 128 KiB of names; 64 KiB of scratch).
  static constexpr std::size_t kKeptValues = std::size_t{1} << 17;
  static constexpr std::size_t kKeptNames = 4096;
  static constexpr std::size_t kKeptScratch = std::size_t{1} << 16;

  ValueStack values;
  std::vector<std::string> names;
  std::size_t namesUsed = 0;
  std::string scratch;

  ParseStacks() = default;
  ParseStacks(const ParseStacks&) = delete;
  ParseStacks& operator=(const ParseStacks&) = delete;
  ~ParseStacks() { threadStacksGone = true; }

  std::string& pushName() {
    if (namesUsed == names.size()) names.emplace_back();
    return names[namesUsed++];
  }

  void reset(bool failed) {
    values.clear(kKeptValues);
    namesUsed = 0;
    // The slots of a huge object go; a failed parse may leave long names in theirs.
    if (names.capacity() > kKeptNames) std::vector<std::string>().swap(names);
    else if (failed) names.clear();
    if (scratch.size() > kKeptScratch) std::string().swap(scratch);
  }
};

// Each value is read onto the value stack; a closed array or object takes its values off into a
// list of their exact size, so every list is allocated once.
class Parser {
 public:
  Parser(const std::string& text, ParseStacks* stacks, const std::function<void()>* eachStep)
      : end_(text.data() + text.size()), at_(text.data()), stacks_(*stacks), eachStep_(eachStep) {}

  // One value, pushed onto the value stack.
  bool value(int depth) {
    if (depth > kMaxDepth) return false;
    if (eachStep_ && (++values_ & 0xFFFF) == 0) (*eachStep_)();
    skipBlanks();
    if (at_ == end_) return false;
    const std::size_t slot = stacks_.values.size();
    Json& out = stacks_.values.push();
    const char c = *at_;
    if (isDigit(c) || c == '-') return number(&out);
    switch (c) {
      case '"': return stringValue(&out);
      case '[': return array(slot, depth);
      case '{': return object(slot, depth);
      case 't':
        if (!literal("true", 4)) break;
        JsonBuilder::setBool(&out, true);
        return true;
      case 'f':
        if (!literal("false", 5)) break;
        JsonBuilder::setBool(&out, false);
        return true;
      case 'n':
        if (!literal("null", 4)) break;
        return true;
      default: break;
    }
    return number(&out);
  }

  void skipBlanks() {
    while (at_ != end_) {
      const char c = *at_;
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++at_;
    }
  }

  bool atEnd() const { return at_ == end_; }

 private:
  // The elements go onto the stack above the array's own slot, which gets them as one list.
  bool array(std::size_t slot, int depth) {
    ValueStack& values = stacks_.values;
    ++at_;
    skipBlanks();
    if (at_ != end_ && *at_ == ']') {
      ++at_;
      JsonBuilder::setItems(&values[slot], nullptr);
      return true;
    }
    for (;;) {
      if (!value(depth + 1)) return false;
      skipBlanks();
      if (at_ == end_) return false;
      const char c = *at_++;
      if (c == ']') break;
      if (c != ',') return false;
    }
    JsonBuilder::setItems(&values[slot], values.take(slot + 1));
    return true;
  }

  bool object(std::size_t slot, int depth) {
    ValueStack& values = stacks_.values;
    ++at_;
    skipBlanks();
    if (at_ != end_ && *at_ == '}') {
      ++at_;
      JsonBuilder::setMembers(&values[slot], nullptr);
      return true;
    }
    const std::size_t names = stacks_.namesUsed;
    for (;;) {
      skipBlanks();
      if (at_ == end_ || *at_ != '"') return false;
      if (!key(&stacks_.pushName())) return false;
      skipBlanks();
      if (at_ == end_ || *at_ != ':') return false;
      ++at_;
      if (!value(depth + 1)) return false;
      skipBlanks();
      if (at_ == end_) return false;
      const char c = *at_++;
      if (c == '}') break;
      if (c != ',') return false;
    }
    const std::size_t n = values.size() - (slot + 1);
    auto members = std::make_unique<Json::Members>();
    members->reserve(n);
    for (std::size_t i = 0; i < n; ++i)
      members->emplace_back(std::move(stacks_.names[names + i]), std::move(values[slot + 1 + i]));
    values.forget(slot + 1);
    stacks_.namesUsed = names;
    JsonBuilder::setMembers(&values[slot], members.release());
    return true;
  }

  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - at_) < n || std::memcmp(at_, word, n) != 0) return false;
    at_ += n;
    return true;
  }

  bool number(Json* out) {
    double v = 0;
    if (!plainNumber(&v)) {
      // strtod would skip vertical tab and form feed, which are no JSON blanks.
      const char c = *at_;
      if (c == '\v' || c == '\f') return false;
      const char* start = at_;
      char* end = nullptr;
      // The text's own terminator ends strtod's scan; at_ always points into it.
      v = strtod_l(start, &end, cLocale());
      if (end == start) return false;
      at_ = end;
    }
    JsonBuilder::setNumber(out, v);
    return true;
  }

  // The digits from p on appended to *mantissa (wrapping past 19 of them); where they end.
  const char* digitsInto(const char* p, uint64_t* mantissa) const {
    static constexpr uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    uint64_t m = *mantissa;
    while (end_ - p >= 8) {
      uint64_t chunk = 0;
      std::memcpy(&chunk, p, 8);
      const int n = leadingDigits(chunk);
      if (n == 8) {
        m = m * 100000000 + eightDigitsValue(chunk);
        p += 8;
        continue;
      }
      // The n digits moved to the end of the eight, behind zeros.
      if (n > 0)
        m = m * kTens[n] + eightDigitsValue((chunk << (8 - n) * 8) | (0x3030303030303030 >> n * 8));
      *mantissa = m;
      return p + n;
    }
    while (p != end_ && isDigit(*p)) m = m * 10 + static_cast<uint64_t>(*p++ - '0');
    *mantissa = m;
    return p;
  }

  // The common forms (-?digits(.digits)?([eE][+-]?digits)?) read exactly: the fast path when it
  // is exact, else from_chars. False, with nothing consumed, for everything strtod must read
  // (other forms, and values out of range, whose infinity or zero strtod gives).
  bool plainNumber(double* out) {
    const char* p = at_;
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const digits = p;
    uint64_t mantissa = 0;  // exact while there are at most 19 digits
    p = digitsInto(p, &mantissa);
    if (p == digits) return false;
    std::ptrdiff_t count = p - digits;
    int scale = 0;
    if (p != end_ && *p == '.') {
      const char* const fraction = ++p;
      p = digitsInto(p, &mantissa);
      count += p - fraction;
      scale = -static_cast<int>(std::min<std::ptrdiff_t>(p - fraction, 1 << 20));
    }
    bool longExponent = false;
    if (p != end_ && (*p == 'e' || *p == 'E')) {
      ++p;
      bool minus = false;
      if (p != end_ && (*p == '+' || *p == '-')) minus = *p++ == '-';
      if (p == end_ || !isDigit(*p)) return false;
      int exponent = 0;
      for (int n = 0; p != end_ && isDigit(*p); ++p, ++n) {
        if (n >= 4) longExponent = true;
        else exponent = exponent * 10 + (*p - '0');
      }
      scale += minus ? -exponent : exponent;
    }
    // Anything strtod would read further (hexadecimal, "inf", a second point) is its to read.
    if (p != end_ && (isDigit(*p) || ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'z') || *p == '.')) return false;
    if (count <= 19 && !longExponent && mantissa <= (uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
      double v = static_cast<double>(mantissa);
      v = scale < 0 ? v / kExactPowers[-scale] : v * kExactPowers[scale];
      *out = negative ? -v : v;
      at_ = p;
      return true;
    }
    double v = 0;
    const std::from_chars_result r = std::from_chars(at_, p, v);
    if (r.ec != std::errc() || r.ptr != p) return false;
    *out = v;
    at_ = p;
    return true;
  }

  static int hexDigit(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

  // The four digits at *at, which moves past them.
  bool hex4(const char** at, uint32_t* out) const {
    const char* p = *at;
    if (end_ - p < 4) return false;
    const int a = hexDigit(p[0]), b = hexDigit(p[1]), c = hexDigit(p[2]), d = hexDigit(p[3]);
    if ((a | b | c | d) >= 0) {
      *out = static_cast<uint32_t>(a << 12 | b << 8 | c << 4 | d);
    } else {
      // Odd digits read as strtoul reads them (blanks, a sign, a 0x, a stop at the first non-digit).
      char digits[5] = {p[0], p[1], p[2], p[3], 0};
      *out = static_cast<uint32_t>(strtoul_l(digits, nullptr, 16, cLocale()));
    }
    *at = p + 4;
    return true;
  }

  static char* putUtf8(char* w, uint32_t cp) {
    if (cp < 0x80) {
      *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *w++ = static_cast<char>(0xC0 | (cp >> 6));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp <= 0xFFFF) {
      *w++ = static_cast<char>(0xE0 | (cp >> 12));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *w++ = static_cast<char>(0xF0 | ((cp >> 18) & 0xFF));
      *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
  }

  // The first quotation mark or backslash at or after p, else end_; sixteen bytes a step.
  const char* stringStop(const char* p) const {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; end_ - p >= 16; p += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const int mask =
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
      if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
    while (p != end_ && *p != '"' && *p != '\\') ++p;
    return p;
  }

  // A string value: without escapes it is copied once from the text, else decoded into the
  // scratch buffer first; either way it is allocated once at its size.
  bool stringValue(Json* out) {
    const char* first = at_ + 1;
    const char* run = stringStop(first);
    if (run != end_ && *run == '"') {
      at_ = run + 1;
      JsonBuilder::setText(out, run == first ? nullptr : new std::string(first, run));
      return true;
    }
    std::size_t n = 0;
    if (!decode(first, run, &n)) return false;
    JsonBuilder::setText(out, n == 0 ? nullptr : new std::string(stacks_.scratch.data(), n));
    return true;
  }

  bool key(std::string* out) {
    const char* first = at_ + 1;
    const char* run = stringStop(first);
    if (run != end_ && *run == '"') {
      at_ = run + 1;
      out->assign(first, run);
      return true;
    }
    std::size_t n = 0;
    if (!decode(first, run, &n)) return false;
    out->assign(stacks_.scratch.data(), n);
    return true;
  }

  // The scratch buffer at least twice as large, and at least need bytes past w; w and limit follow it.
  void grow(char** w, char** limit, std::size_t need) {
    std::string& buffer = stacks_.scratch;
    const auto used = static_cast<std::size_t>(*w - buffer.data());
    buffer.resize(std::max(buffer.size() * 2, used + need + 64));
    *w = buffer.data() + used;
    *limit = buffer.data() + buffer.size();
  }

  // Decodes the string from first (past its opening quotation mark) into the scratch buffer; the
  // bytes up to stop are plain, and at stop lies a backslash or the end. n is the decoded length.
  // Escapes never lengthen a string, so a plain run needs room for itself and an escape for four.
  bool decode(const char* first, const char* stop, std::size_t* n) {
    const char* const end = end_;
    if (stop == end) return false;
    char* w = stacks_.scratch.data();
    char* limit = w + stacks_.scratch.size();
    const auto plain = static_cast<std::size_t>(stop - first);
    if (static_cast<std::size_t>(limit - w) < plain + 20) grow(&w, &limit, plain + 20);
    std::memcpy(w, first, plain);
    w += plain;
    const char* p = stop;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (;;) {
      // At a backslash: the escapes that follow one another.
      do {
        if (++p == end) return false;
        const char e = *p++;
        if (e != 'u') {
          *w++ = kEscapes.byte[static_cast<unsigned char>(e)];
          continue;
        }
        uint32_t cp = 0;
        if (!hex4(&p, &cp)) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF && end - p >= 2 && p[0] == '\\' && p[1] == 'u') {
          p += 2;
          uint32_t low = 0;
          if (!hex4(&p, &low)) return false;
          cp = cp * 1024u + low - 0x35FDC00u;
        }
        w = putUtf8(w, cp);
      } while (p != end && *p == '\\' && limit - w >= 4);
      // Plain bytes sixteen at a time up to the next quotation mark or backslash: the whole chunk
      // is stored and only its plain part counted.
      for (;;) {
        if (limit - w < 20) grow(&w, &limit, 20);
        if (end - p < 16) {
          while (p != end && *p != '"' && *p != '\\') {
            if (limit - w < 20) grow(&w, &limit, 20);
            *w++ = *p++;
          }
          if (p == end) return false;
          break;
        }
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), chunk);
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
        if (mask != 0) {
          const int run = __builtin_ctz(static_cast<unsigned>(mask));
          w += run;
          p += run;
          break;
        }
        w += 16;
        p += 16;
      }
      if (*p == '"') {
        *n = static_cast<std::size_t>(w - stacks_.scratch.data());
        at_ = p + 1;
        return true;
      }
      if (limit - w < 4) grow(&w, &limit, 4);
    }
  }

  const char* end_;
  const char* at_;
  ParseStacks& stacks_;
  const std::function<void()>* eachStep_;
  std::size_t values_ = 0;
};

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Base64Table {
  int8_t index[256];
  Base64Table() {
    std::memset(index, -1, sizeof index);
    for (int i = 0; i < 64; ++i) index[static_cast<unsigned char>(kBase64[i])] = static_cast<int8_t>(i);
  }
};

}  // namespace

namespace {

// Freeing a large list: glibc merges every small freed block when a block of 64 KiB or more is
// freed, so a list's strings freed before its own block would all be merged, and split again for
// the next document's strings. Its values are handed to this room first, the list's block freed,
// and then they; a list longer than the room may grow to is freed the plain way. The record
// is trivially destructible: a value freed while its thread ends, after the room was given back,
// finds it closed.
struct FreeingRoom {
  Json* slots = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;
  bool closed = false;
};
thread_local FreeingRoom freeing;
constexpr std::size_t kLargeList = 65536 / sizeof(Json);
// Lists of up to kFreeingRoomMost values go through the room, kept between frees while it is at
// most 1 MiB.
constexpr std::size_t kFreeingRoomMost = std::size_t{1} << 18;
constexpr std::size_t kKeptFreeingRoom = std::size_t{1} << 16;

struct FreeingRoomEnd {
  void start() {}
  ~FreeingRoomEnd() {
    freeing.closed = true;
    std::free(static_cast<void*>(freeing.slots));
    freeing.slots = nullptr;
    freeing.capacity = 0;
  }
};
thread_local FreeingRoomEnd freeingEnd;

// Room for n more values, or false (the list is then freed the plain way).
bool freeingRoomFor(std::size_t n) {
  if (freeing.closed) return false;
  if (freeing.capacity - freeing.size >= n) return true;
  const std::size_t capacity = std::max(freeing.capacity * 2, freeing.size + n);
  void* slots = std::realloc(static_cast<void*>(freeing.slots), capacity * sizeof(Json));
  if (slots == nullptr) return false;
  freeing.slots = static_cast<Json*>(slots);
  freeing.capacity = capacity;
  freeingEnd.start();  // gives the room back when the thread ends
  return true;
}

}  // namespace

void Json::releaseItems(Items* items) noexcept {
  const std::size_t n = items->size();
  // A list of plain scalars frees nothing but its block.
  const auto owns = [](const Json& j) { return j.type_ >= String && j.pointer_ != nullptr; };
  if (n < kLargeList || n > kFreeingRoomMost || std::none_of(items->begin(), items->end(), owns) ||
      !freeingRoomFor(n)) {
    delete items;
    return;
  }
  const std::size_t base = freeing.size;
  for (std::size_t i = 0; i < n; ++i)
    JsonBuilder::handOver(new (freeing.slots + base + i) Json(), &(*items)[i]);
  freeing.size = base + n;
  delete items;
  // Each taken out before it goes: a large list inside it may move the room.
  for (std::size_t i = base; i < base + n; ++i) {
    Json value;
    JsonBuilder::handOver(&value, &freeing.slots[i]);
  }
  freeing.size = base;
  if (base == 0 && freeing.capacity > kKeptFreeingRoom) {
    std::free(static_cast<void*>(freeing.slots));
    freeing.slots = nullptr;
    freeing.capacity = 0;
  }
}

static_assert(sizeof(Json) == 16);

const std::string& Json::emptyText() {
  static const std::string empty;
  return empty;
}

const Json::Items& Json::emptyItems() {
  static const Items empty;
  return empty;
}

const Json::Members& Json::emptyMembers() {
  static const Members empty;
  return empty;
}

void Json::release() noexcept {
  switch (type_) {
    case String: delete text_; break;
    case Array: releaseItems(items_); break;
    case Object: delete members_; break;
    default: break;
  }
  pointer_ = nullptr;
}

Json::Json(const Json& other) : type_(other.type_), bits_(other.bits_) {
  if (type_ < String || pointer_ == nullptr) return;
  switch (type_) {
    case String: text_ = new std::string(*other.text_); break;
    case Array: items_ = new Items(*other.items_); break;
    default: members_ = new Members(*other.members_); break;
  }
}

Json& Json::operator=(const Json& other) {
  if (this != &other) *this = Json(other);
  return *this;
}

Json& Json::operator=(Json&& other) noexcept {
  if (this == &other) return *this;
  // The old value goes only after the new one is in place: other may live inside it.
  Json old;
  old.type_ = type_;
  old.bits_ = bits_;
  type_ = other.type_;
  bits_ = other.bits_;
  if (other.type_ >= String) other.pointer_ = nullptr;
  return *this;
}

const Json& Json::operator[](const char* name) const {
  if (type_ != Object || members_ == nullptr || name == nullptr) return sharedNull();
  const std::size_t n = std::strlen(name);
  for (const auto& [key, value] : *members_)
    if (key.size() == n && std::memcmp(key.data(), name, n) == 0) return value;
  return sharedNull();
}

const Json& Json::operator[](uint64_t index) const {
  if (type_ != Array || items_ == nullptr || index >= items_->size()) return sharedNull();
  return (*items_)[static_cast<std::size_t>(index)];
}

const Json& Json::operator[](int index) const {
  if (index < 0) return sharedNull();
  return (*this)[static_cast<uint64_t>(index)];
}

std::string Json::str(const std::string& fallback) const { return type_ == String ? text() : fallback; }

int64_t Json::integer(int64_t fallback) const {
  if (type_ != Number) return fallback;
  // -2^63 is exact as a double; 2^63 is the first value above the range.
  if (!(number_ >= -9223372036854775808.0 && number_ < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(std::trunc(number_));
}

namespace {

bool parseOn(ParseStacks& stacks, const std::string& text, Json* out, const std::function<void()>* eachStep) {
  // The stacks are left empty however the parse ends.
  struct Reset {
    ParseStacks& stacks;
    bool ok = false;
    ~Reset() { stacks.reset(!ok); }
  } reset{stacks};
  Parser p(text, &stacks, eachStep);
  if (!p.value(0)) return false;
  p.skipBlanks();
  if (!p.atEnd()) return false;
  stacks.values.popInto(out);
  reset.ok = true;
  return true;
}

}  // namespace

namespace {
bool parseWith(const std::string& text, Json* out, const std::function<void()>* eachStep) {
  *out = Json();
  // A read from a thread-local's destructor, after the thread's stacks went, brings its own.
  if (threadStacksGone) {
    ParseStacks own;
    return parseOn(own, text, out, eachStep);
  }
  thread_local ParseStacks stacks;
  return parseOn(stacks, text, out, eachStep);
}
}  // namespace

bool parseJson(const std::string& text, Json* out) { return parseWith(text, out, nullptr); }

bool parseJson(const std::string& text, Json* out, const std::function<void()>& eachStep) {
  return parseWith(text, out, &eachStep);
}

std::string jsonString(const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

void base64Append(std::string* out, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  const std::size_t from = out->size();
  out->resize(from + (size + 2) / 3 * 4);
  char* w = out->data() + from;
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3, w += 4) {
    const uint32_t g = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    w[0] = kBase64[g >> 18];
    w[1] = kBase64[(g >> 12) & 63];
    w[2] = kBase64[(g >> 6) & 63];
    w[3] = kBase64[g & 63];
  }
  if (size - i == 0) return;
  const uint32_t g = uint32_t(p[i]) << 16 | (size - i == 2 ? uint32_t(p[i + 1]) << 8 : 0);
  w[0] = kBase64[g >> 18];
  w[1] = kBase64[(g >> 12) & 63];
  w[2] = size - i == 2 ? kBase64[(g >> 6) & 63] : '=';
  w[3] = '=';
}

std::string base64Encode(const void* data, std::size_t size) {
  std::string out;
  base64Append(&out, data, size);
  return out;
}

bool base64Decode(const std::string& text, std::string* out) {
  static const Base64Table table;
  const std::size_t end = std::min(text.find('='), text.size());
  out->resize(end / 4 * 3 + 2);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char* w = out->data();
  std::size_t i = 0;
  bool ok = true;
  // Whole groups of four first, then the bit accumulator for the rest.
  for (; i + 4 <= end; i += 4) {
    const int a = table.index[in[i]], b = table.index[in[i + 1]], c = table.index[in[i + 2]],
              d = table.index[in[i + 3]];
    if ((a | b | c | d) < 0) break;
    const uint32_t g = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
    w[0] = static_cast<char>(g >> 16);
    w[1] = static_cast<char>(g >> 8);
    w[2] = static_cast<char>(g);
    w += 3;
  }
  uint32_t acc = 0;
  int bits = 0;
  for (; i < end; ++i) {
    const int v = table.index[in[i]];
    if (v < 0) {
      ok = false;
      break;
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *w++ = static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  out->resize(static_cast<std::size_t>(w - out->data()));
  return ok;
}

}  // namespace port::online
