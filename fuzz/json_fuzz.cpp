// The JSON reader and the base64 decoder on arbitrary bytes. Every string the reader produces
// quotes and reads back to the same bytes; whatever base64 decodes, encoding it and decoding again
// gives the same bytes. A number reads as strtod reads it.
#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <string>

#include "online/Json.h"

namespace online = port::online;

namespace {

locale_t cLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

void checkStrings(const online::Json& j, int depth) {
  if (depth > 70) std::abort();  // the reader's limit is 64
  online::Json back;
  if (j.type() == online::Json::String) {
    if (!online::parseJson(online::jsonString(j.text()), &back) || back.text() != j.text()) std::abort();
  }
  for (const auto& item : j.items()) checkStrings(item, depth + 1);
  for (const auto& [name, value] : j.members()) {
    if (!online::parseJson(online::jsonString(name), &back) || back.text() != name) std::abort();
    checkStrings(value, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string text(reinterpret_cast<char const*>(data), size);
  online::Json j;
  if (online::parseJson(text, &j)) {
    checkStrings(j, 0);
    online::Json copy = j;
    (void)copy["message"].str();
    (void)copy[0].integer(0);
    // A number is the value strtod gives for the same text, whichever way the reader took.
    if (j.type() == online::Json::Number) {
      const char* start = text.c_str();
      while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r') ++start;
      const double expected = strtod_l(start, nullptr, cLocale());
      const double got = j.number();
      if (!(std::isnan(expected) && std::isnan(got)) && std::memcmp(&expected, &got, sizeof expected) != 0)
        std::abort();
    }
  }
  std::string bytes;
  if (online::base64Decode(text, &bytes)) {
    const std::string coded = online::base64Encode(bytes.data(), bytes.size());
    std::string again;
    if (!online::base64Decode(coded, &again) || again != bytes) std::abort();
  }
  return 0;
}
