// The parser of script texts, apart from the steps it runs so that it can be tried on its own.
#include "platform/script/Script.h"
#include "platform/log/Print.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace port::platform {

namespace {

constexpr size_t kMaxItem = 1024;

}  // namespace

std::vector<ScriptStep> parseScript(const std::string& text) {
  std::vector<ScriptStep> steps;
  size_t from = 0;
  while (from <= text.size()) {
    size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = text.substr(from, comma - from);
    from = comma + 1;
    if (item.empty()) continue;
    const size_t colon = item.find(':');
    if (item.size() > kMaxItem) {
      port::log::print("ostrel: сценарий: слишком длинный шаг (%zu символов) пропущен\n", item.size());
      continue;
    }
    if (colon == std::string::npos) {
      port::log::print("ostrel: сценарий: шаг без «:» пропущен: %s\n", item.c_str());
      continue;
    }
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(item.c_str(), &end);
    if (end == item.c_str() || !std::isfinite(seconds)) {
      port::log::print("ostrel: сценарий: нет времени у шага пропущен: %s\n", item.c_str());
      continue;
    }
    double ms = std::trunc(seconds * 1000.0);
    if (ms < 0) ms = 0;
    if (ms > static_cast<double>(UINT32_MAX)) ms = static_cast<double>(UINT32_MAX);
    steps.push_back({static_cast<int64_t>(ms), item.substr(colon + 1)});
  }
  return steps;
}

}  // namespace port::platform
