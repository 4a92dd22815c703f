// The JSON reader against Boost.JSON on arbitrary bytes: whatever Boost reads, the reader reads
// too, as the same tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "online/Json.h"
#include "support/json/JsonReference.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string text(reinterpret_cast<char const*>(data), size);
  boost::json::value theirs;
  if (!testsupport::boostReads(text, &theirs)) return 0;
  port::online::Json ours;
  if (!port::online::parseJson(text, &ours)) {
    std::fprintf(stderr, "refused what Boost reads\n");
    std::abort();
  }
  const std::string difference = testsupport::differenceFromBoost(ours, theirs);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
