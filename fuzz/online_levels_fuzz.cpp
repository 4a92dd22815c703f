// The online level client's readers of outside data on arbitrary bytes: a service answer's level
// object and the known-levels file. A known-levels file that is read writes out a text that reads
// back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/Json.h"
#include "online/levels/OnlineLevels.h"

namespace online = port::online;
namespace lv = port::online::levels;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string text(reinterpret_cast<char const*>(data), size);

  online::Json j;
  if (online::parseJson(text, &j)) {
    const online::NetLevel l = online::levelOf(j);
    if (l.mode != "race" && l.mode != "bags") std::abort();
    for (const online::Json& item : j["levels"].items()) (void)online::levelOf(item);
  }
  (void)online::unixTimeOf(text);

  lv::Known known;
  if (lv::readKnownText(text, "http://127.0.0.1:8080", &known)) {
    const std::string out = lv::knownText(known);
    lv::Known again;
    if (!lv::readKnownText(out, "http://127.0.0.1:8080", &again) || lv::knownText(again) != out) std::abort();
  }
  return 0;
}
