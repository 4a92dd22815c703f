// The program folder's zip reader and the install's journal reader on arbitrary bytes: every file
// they hand out has a name that stays inside the target folder when joined to it, is none the
// install makes itself, and has a mode without bits for others to write; a refusal's words name
// the entry without a control character in either language.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/update/Update.h"

namespace update = port::platform::update;

namespace {

void checkName(const std::string& n) {
  if (n.empty() || n[0] == '/' || n.find("..") != std::string::npos || n.find(':') != std::string::npos ||
      n.find('\\') != std::string::npos || n.find('\0') != std::string::npos || n.find('\n') != std::string::npos ||
      n.back() == '/' || n.find("//") != std::string::npos || !update::safeName(n))
    std::abort();
  const size_t dot = n.rfind('.');
  if (dot != std::string::npos && (n.substr(dot) == ".new" || n.substr(dot) == ".old")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  update::Journal journal;
  if (update::readJournal(bytes, &journal)) {
    for (const auto& f : journal.files) checkName(f.name);
    for (const auto& f : journal.folders) checkName(f);
  }
  std::vector<update::Entry> entries;
  update::ZipRefusal refusal;
  if (!update::readZip(bytes, &entries, &refusal)) {
    for (const bool russian : {false, true}) {
      const std::string text = update::zipRefusalText(refusal, russian);
      if (text.empty()) std::abort();
      for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) std::abort();
    }
    return 0;
  }
  if (entries.empty()) std::abort();
  std::set<std::string> seen;
  for (const auto& e : entries) {
    checkName(e.name);
    if (e.mode != 0 && e.mode != 0644 && e.mode != 0755) std::abort();
    if (!seen.insert(e.name).second) std::abort();
  }
  return 0;
}
