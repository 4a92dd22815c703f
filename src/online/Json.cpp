// The JSON reader and writer helpers, and base64.
#include "online/Json.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace port::online {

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

constexpr int kMaxDepth = 64;

class Parser {
 public:
  explicit Parser(const std::string& text) : text_(text) {}

  bool value(Json* out, int depth) {
    if (depth > kMaxDepth) return false;
    skipBlanks();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') {
      out->type = Json::String;
      return string(&out->text);
    }
    if (c == '[') return array(out, depth);
    if (c == '{') return object(out, depth);
    if (literal("true")) {
      out->type = Json::Bool;
      out->boolean = true;
      return true;
    }
    if (literal("false")) {
      out->type = Json::Bool;
      out->boolean = false;
      return true;
    }
    if (literal("null")) return true;
    return number(out);
  }

  void skipBlanks() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++at_;
    }
  }

  bool atEnd() const { return at_ == text_.size(); }

 private:
  bool array(Json* out, int depth) {
    out->type = Json::Array;
    ++at_;
    skipBlanks();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      Json item;
      if (!value(&item, depth + 1)) return false;
      out->items.push_back(std::move(item));
      skipBlanks();
      if (at_ >= text_.size()) return false;
      const char c = text_[at_++];
      if (c == ']') return true;
      if (c != ',') return false;
    }
  }

  bool object(Json* out, int depth) {
    out->type = Json::Object;
    ++at_;
    skipBlanks();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      skipBlanks();
      std::string name;
      if (at_ >= text_.size() || text_[at_] != '"' || !string(&name)) return false;
      skipBlanks();
      if (at_ >= text_.size() || text_[at_] != ':') return false;
      ++at_;
      Json member;
      if (!value(&member, depth + 1)) return false;
      out->members.emplace_back(std::move(name), std::move(member));
      skipBlanks();
      if (at_ >= text_.size()) return false;
      const char c = text_[at_++];
      if (c == '}') return true;
      if (c != ',') return false;
    }
  }

  bool literal(const char* word) {
    const std::size_t n = std::strlen(word);
    if (text_.compare(at_, n, word) != 0) return false;
    at_ += n;
    return true;
  }

  bool number(Json* out) {
    // strtod would skip vertical tab and form feed, which are no JSON blanks.
    const char c = text_[at_];
    if (c == '\v' || c == '\f') return false;
    const char* start = text_.c_str() + at_;
    char* end = nullptr;
    const double v = strtod_l(start, &end, cLocale());
    if (end == start) return false;
    out->type = Json::Number;
    out->number = v;
    at_ += static_cast<std::size_t>(end - start);
    return true;
  }

  bool hex4(uint32_t* out) {
    if (text_.size() - at_ < 4) return false;
    char digits[5] = {text_[at_], text_[at_ + 1], text_[at_ + 2], text_[at_ + 3], 0};
    *out = static_cast<uint32_t>(strtoul_l(digits, nullptr, 16, cLocale()));
    at_ += 4;
    return true;
  }

  static void appendUtf8(std::string* s, uint32_t cp) {
    if (cp < 0x80) {
      s->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s->push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
      s->push_back(static_cast<char>(0xE0 | (cp >> 12)));
      s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s->push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0xFF)));
      s->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      s->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool string(std::string* out) {
    ++at_;  // the opening quotation mark
    while (at_ < text_.size()) {
      // Plain bytes up to the next quotation mark or backslash go in one piece.
      std::size_t run = at_;
      while (run < text_.size() && text_[run] != '"' && text_[run] != '\\') ++run;
      out->append(text_, at_, run - at_);
      at_ = run;
      if (at_ >= text_.size()) break;
      const char c = text_[at_++];
      if (c == '"') return true;
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(&cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF && text_.compare(at_, 2, "\\u") == 0) {
            at_ += 2;
            uint32_t low = 0;
            if (!hex4(&low)) return false;
            cp = cp * 1024u + low - 0x35FDC00u;
          }
          appendUtf8(out, cp);
          break;
        }
        default: out->push_back(e); break;
      }
    }
    return false;
  }

  const std::string& text_;
  std::size_t at_ = 0;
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

Json::Json(Json&& other) noexcept
    : type(other.type),
      boolean(other.boolean),
      number(other.number),
      text(std::move(other.text)),
      items(std::move(other.items)),
      members(std::move(other.members)) {
  other.text.clear();
  other.items.clear();
  other.members.clear();
}

Json& Json::operator=(Json&& other) noexcept {
  if (this == &other) return *this;
  // The old values go only after the new ones are in place: other may live inside them.
  std::string oldText = std::move(text);
  std::vector<Json> oldItems = std::move(items);
  std::vector<std::pair<std::string, Json>> oldMembers = std::move(members);
  type = other.type;
  boolean = other.boolean;
  number = other.number;
  text = std::move(other.text);
  items = std::move(other.items);
  members = std::move(other.members);
  other.text.clear();
  other.items.clear();
  other.members.clear();
  return *this;
}

const Json& Json::operator[](const char* name) const {
  if (type != Object || name == nullptr) return sharedNull();
  const std::size_t n = std::strlen(name);
  for (const auto& [key, value] : members)
    if (key.size() == n && std::memcmp(key.data(), name, n) == 0) return value;
  return sharedNull();
}

const Json& Json::operator[](uint64_t index) const {
  if (type != Array || index >= items.size()) return sharedNull();
  return items[static_cast<std::size_t>(index)];
}

const Json& Json::operator[](int index) const {
  if (index < 0) return sharedNull();
  return (*this)[static_cast<uint64_t>(index)];
}

std::string Json::str(const std::string& fallback) const { return type == String ? text : fallback; }

int64_t Json::integer(int64_t fallback) const {
  if (type != Number) return fallback;
  // -2^63 is exact as a double; 2^63 is the first value above the range.
  if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(std::trunc(number));
}

bool parseJson(const std::string& text, Json* out) {
  *out = Json();
  Parser p(text);
  if (!p.value(out, 0)) return false;
  p.skipBlanks();
  return p.atEnd();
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

std::string base64Encode(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t g = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    out.push_back(kBase64[g >> 18]);
    out.push_back(kBase64[(g >> 12) & 63]);
    out.push_back(kBase64[(g >> 6) & 63]);
    out.push_back(kBase64[g & 63]);
  }
  if (size - i == 1) {
    const uint32_t g = uint32_t(p[i]) << 16;
    out.push_back(kBase64[g >> 18]);
    out.push_back(kBase64[(g >> 12) & 63]);
    out += "==";
  } else if (size - i == 2) {
    const uint32_t g = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8;
    out.push_back(kBase64[g >> 18]);
    out.push_back(kBase64[(g >> 12) & 63]);
    out.push_back(kBase64[(g >> 6) & 63]);
    out.push_back('=');
  }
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
