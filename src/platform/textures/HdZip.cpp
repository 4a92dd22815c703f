// Taking one entry out of a ZIP archive held in memory, through the archive reader.
#include <cstdint>

#include "apple/files/ZipReader.h"
#include "platform/textures/HdSteps.h"

namespace port::platform::hd {

namespace {

// No entry of the upscaler's archive comes near this.
constexpr uint64_t kMaxEntryBytes = 256u << 20;

}  // namespace

bool unzipFile(const std::string& archive, const std::string& entryName, std::string* out) {
  namespace zip = port::files::zip;
  const zip::MemorySource source(archive);
  std::vector<zip::Entry> entries;
  if (!zip::readDirectory(source, &entries, nullptr)) return false;
  for (const zip::Entry& e : entries) {
    if (e.name != entryName) continue;
    if (e.size > kMaxEntryBytes) return false;
    return zip::readEntry(source, e, *out);
  }
  return false;
}

}  // namespace port::platform::hd
