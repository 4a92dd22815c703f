// The update check's readers on arbitrary bytes: the release feed's JSON, the change log, the
// release notes and version texts. A version the reader takes compares equal to itself, and the
// notes' text never ends in a blank or a line feed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/update/Update.h"

namespace update = port::platform::update;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  update::Release release;
  for (bool folder : {false, true}) {
    if (update::readRelease(text, folder, &release)) {
      if (release.asset != update::assetName(release.version, folder)) std::abort();
      update::compareVersions(release.version, "1.6.2");
    }
  }
  std::string version, notes;
  if (update::readChangeLog(text, &version, &notes) && version.empty()) std::abort();
  const std::string plain = update::notesToText(text);
  if (!plain.empty() && (plain.back() == ' ' || plain.back() == '\n')) std::abort();
  if (plain.find('\r') != std::string::npos) std::abort();
  update::Version v;
  if (update::parseVersion(text, &v) && update::compareVersions(text, text) != 0) std::abort();
  return 0;
}
