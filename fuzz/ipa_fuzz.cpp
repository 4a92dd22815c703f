// The game-copy archive reader on arbitrary bytes: open the archive, then list, stat, read and
// open every entry of the tree it builds.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "apple/files/Files.h"

namespace files = port::files;

namespace {

std::string const& archivePath() {
  static std::string const path = [] {
    char dir[] = "/tmp/corvanta-ipa-fuzz-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    ::setenv("OSTREL_DATA", (std::string(dir) + "/data").c_str(), 1);
    return std::string(dir) + "/copy.ipa";
  }();
  return path;
}

void walk(std::string const& path, int depth) {
  // Names such as ".." or "a//b" are kept in the tree but no path reaches them.
  if (files::normalize(path) != path) return;
  files::Stat st = files::stat(path);
  if (!st.exists) std::abort();  // everything listed exists
  if (!st.isDir) {
    std::vector<uint8_t> bytes;
    bool read = files::read(path, bytes);
    if (read && bytes.size() != static_cast<size_t>(st.size)) std::abort();
    if (FILE* f = files::open(path)) std::fclose(f);
    return;
  }
  if (depth > 64) return;
  for (std::string const& name : files::list(path)) walk(path + "/" + name, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::string const& path = archivePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  std::string error;
  if (files::openGame(path, &error)) {
    walk(files::bundle(), 0);
    files::dropReplacedGames();  // each copy keeps its archive open
  } else if (error.empty()) {
    std::abort();  // a refusal always says why
  }
  return 0;
}
