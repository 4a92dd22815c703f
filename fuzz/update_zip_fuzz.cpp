// The program folder's zip reader on arbitrary bytes: every file it hands out has a name that
// stays inside the target folder when joined to it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/update/Update.h"

namespace update = port::platform::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive(reinterpret_cast<const char*>(data), size);
  std::vector<update::Entry> entries;
  if (!update::readZip(archive, &entries)) return 0;
  if (entries.empty()) std::abort();
  for (const auto& e : entries) {
    const std::string& n = e.name;
    if (n.empty() || n[0] == '/' || n.find("..") != std::string::npos || n.find(':') != std::string::npos ||
        n.find('\\') != std::string::npos || n.find('\0') != std::string::npos || n.back() == '/')
      std::abort();
    if (e.mode > 0777) std::abort();
  }
  return 0;
}
