// Parses arbitrary text as an OSTREL_SCRIPT scenario.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/script/Script.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string text(reinterpret_cast<char const*>(data), size);
  for (auto const& step : port::platform::parseScript(text)) {
    // Times are whole ms of a 32-bit clock; a step is part of one item.
    if (step.time < 0 || step.time > static_cast<int64_t>(UINT32_MAX)) std::abort();
    if (step.text.find(',') != std::string::npos) std::abort();
  }
  return 0;
}
