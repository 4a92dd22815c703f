// A challenge's stat code from the service: never read out of range, and a valid code always
// names a 24-digit hexadecimal id and a positive version.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/levels/ChallengeLevels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string code(reinterpret_cast<const char*>(data), size);
  std::string id;
  int version = -1;
  bool valid = true;
  const bool player = port::platform::parseChallengeCode(code, &id, &version, &valid);
  if (!player && valid) std::abort();
  if (valid) {
    if (id.size() != 24 || version <= 0) std::abort();
    for (unsigned char c : id)
      if (!std::isxdigit(c)) std::abort();
  }
  return 0;
}
