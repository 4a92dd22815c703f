// Reads arbitrary bytes as a string override table, through a file as the program does.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/strings/StringOverrides.h"

namespace ov = port::overrides;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static int const fd = ::memfd_create("table", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  static std::string const path = "/proc/self/fd/" + std::to_string(fd);
  ov::g_rows.clear();
  ov::g_hints.clear();
  ov::readTable(path);
  for (ov::Hint const& h : ov::g_hints) {
    // Hints are the rows whose text has an input marker.
    if (h.text.find('{') == std::string::npos) std::abort();
  }
  return 0;
}
