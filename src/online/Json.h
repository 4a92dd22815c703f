#pragma once
// A small JSON reader for the service's answers and the program's own JSON files, the string
// quoting used to write JSON by hand, and base64 for binary payloads inside JSON.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace port::online {

// One parsed value in 16 bytes: the type, a bool or number inline, a string, array or object
// behind one pointer (none while it is empty). Read the type, then the accessor of that type;
// the others give false, 0 or an empty string or list.
struct Json {
  enum Type : int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };
  using Items = std::vector<Json>;
  using Member = std::pair<std::string, Json>;
  using Members = std::vector<Member>;

  Json() noexcept : bits_(0) {}
  Json(const Json& other);
  Json& operator=(const Json& other);
  // The source keeps its type and scalar, and is left without text, items or members.
  Json(Json&& other) noexcept : type_(other.type_), bits_(other.bits_) {
    if (other.type_ >= String) other.pointer_ = nullptr;
  }
  Json& operator=(Json&& other) noexcept;
  ~Json() {
    if (type_ >= String && pointer_ != nullptr) release();
  }

  Type type() const { return type_; }
  bool boolean() const { return type_ == Bool && boolean_; }
  double number() const { return type_ == Number ? number_ : 0; }
  const std::string& text() const& { return type_ == String && text_ != nullptr ? *text_ : emptyText(); }
  const Items& items() const& { return type_ == Array && items_ != nullptr ? *items_ : emptyItems(); }
  const Members& members() const& {
    return type_ == Object && members_ != nullptr ? *members_ : emptyMembers();
  }
  // Of a temporary, by value (moved out), so that `for (auto& e : read().items())` holds them.
  std::string text() && { return type_ == String && text_ != nullptr ? std::move(*text_) : std::string(); }
  Items items() && { return type_ == Array && items_ != nullptr ? std::move(*items_) : Items(); }
  Members members() && { return type_ == Object && members_ != nullptr ? std::move(*members_) : Members(); }

  // The first member of that name, else (also for a non-object) a shared immutable Null.
  const Json& operator[](const char* name) const;
  // The item at index, else (also for a non-array) the shared Null.
  const Json& operator[](uint64_t index) const;
  const Json& operator[](int index) const;
  // text for a String, else the fallback.
  std::string str(const std::string& fallback = std::string()) const;
  // number truncated toward zero for a Number, else the fallback; INT64_MIN when it does not fit
  // or is NaN.
  int64_t integer(int64_t fallback = 0) const;

 private:
  friend class JsonBuilder;

  static const std::string& emptyText();
  static const Items& emptyItems();
  static const Members& emptyMembers();
  void release() noexcept;
  static void releaseItems(Items* items) noexcept;

  Type type_ = Null;
  union {
    uint64_t bits_;
    bool boolean_;
    double number_;
    void* pointer_;
    std::string* text_;
    Items* items_;
    Members* members_;
  };
};

// True when text is exactly one JSON value with optional surrounding blanks; out holds it. The
// reader is lenient where the old service's answers need it (numbers in every form strtod reads,
// unknown escapes taken literally, raw control bytes kept); nesting is limited to kMaxJsonDepth levels. A
// thread keeps its reading room, and the room it frees large lists through, for the next time (up
// to 4 MiB in all), giving them back when it ends.
constexpr int kMaxJsonDepth = 64;
bool parseJson(const std::string& text, Json* out);
// The same, calling eachStep every 65536 values read: a long read its caller may end by throwing
// from it, the reading room left empty.
bool parseJson(const std::string& text, Json* out, const std::function<void()>& eachStep);
// The JSON string literal for any bytes, quotation marks included.
std::string jsonString(const std::string& s);
// Standard base64 (RFC 4648) with padding, no line breaks.
std::string base64Encode(const void* data, std::size_t size);
// The same, appended to out.
void base64Append(std::string* out, const void* data, std::size_t size);
// Decodes up to the first '='; false at the first byte outside the alphabet (out holds what was
// decoded before it).
bool base64Decode(const std::string& text, std::string* out);

}  // namespace port::online
