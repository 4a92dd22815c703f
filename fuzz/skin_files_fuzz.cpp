// The two files of a custom skin folder, which may arrive from another computer through the
// cloud: the first line of arbitrary bytes, read as a name and as the look a skin is based on;
// and the natural order of two ids split from the input, which must be a strict weak order.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/skins/SkinStore.h"

namespace skins = port::platform::skins;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string text(reinterpret_cast<char const*>(data), size);
  const std::string line = skins::firstLine(text);
  if (line.find('\n') != std::string::npos) std::abort();
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.back() == ' ' || line.back() == '\t' ||
                        line.back() == '\r'))
    std::abort();
  if (const skins::GameModel* base = skins::modelBase(line))
    if (base < skins::kGameModels || base >= skins::kGameModels + skins::kGameModelCount) std::abort();
  const size_t cut = text.find('\0');
  const std::string a = text.substr(0, cut), b = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  if (skins::naturalLess(a, a) || skins::naturalLess(b, b)) std::abort();
  if (skins::naturalLess(a, b) && skins::naturalLess(b, a)) std::abort();
  return 0;
}
