// The launcher's version comparison on arbitrary version texts (a copy's property list gives
// them): it must end, answer -1, 0 or 1, and agree with itself both ways round.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/launcher/GameDownload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t cut = text.find('\n');
  const std::string a = text.substr(0, cut);
  const std::string b = cut == std::string::npos ? std::string("1.1.48") : text.substr(cut + 1);
  const int ab = port::platform::compareVersions(a, b);
  if (ab < -1 || ab > 1 || port::platform::compareVersions(b, a) != -ab) std::abort();
  if (port::platform::compareVersions(a, a) != 0) std::abort();
  return 0;
}
