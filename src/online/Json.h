#pragma once
// A small JSON reader for the service's answers and the program's own JSON files, the string
// quoting used to write JSON by hand, and base64 for binary payloads inside JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace port::online {

// One parsed value. Fields are public: test `type`, then read the field of that type.
struct Json {
  enum Type : int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

  Type type = Null;
  bool boolean = false;
  double number = 0;
  std::string text;                                   // decoded bytes
  std::vector<Json> items;                            // document order
  std::vector<std::pair<std::string, Json>> members;  // document order, duplicates kept

  Json() = default;
  Json(const Json&) = default;
  Json& operator=(const Json&) = default;
  Json(Json&& other) noexcept;
  Json& operator=(Json&& other) noexcept;
  ~Json() = default;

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
};

// True when text is exactly one JSON value with optional surrounding blanks; out holds it. The
// reader is lenient where the old service's answers need it (numbers in every form strtod reads,
// unknown escapes taken literally, raw control bytes kept); nesting is limited to 64 levels.
bool parseJson(const std::string& text, Json* out);
// The JSON string literal for any bytes, quotation marks included.
std::string jsonString(const std::string& s);
// Standard base64 (RFC 4648) with padding, no line breaks.
std::string base64Encode(const void* data, std::size_t size);
// Decodes up to the first '='; false at the first byte outside the alphabet (out holds what was
// decoded before it).
bool base64Decode(const std::string& text, std::string* out);

}  // namespace port::online
