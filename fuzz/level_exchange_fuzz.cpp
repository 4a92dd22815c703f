// The level exchange file's import on arbitrary text, and the level description's reader and
// writer: what a description reads as, written out and read again, reads the same.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "online/Json.h"
#include "platform/levels/LevelFile.h"

namespace {

std::string const& scratch() {
  static const std::string dir = [] {
    char name[] = "/tmp/level-exchange-fuzz.XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    ::setenv("OSTREL_DATA", (std::string(name) + "/data").c_str(), 1);
    return std::string(name);
  }();
  return dir;
}

bool sameInfo(port::platform::LevelInfo const& a, port::platform::LevelInfo const& b) {
  return a.name == b.name && a.author == b.author && a.palette == b.palette && a.version == b.version &&
         a.origin == b.origin && a.description == b.description && a.bags == b.bags &&
         (!a.bags || a.timeLimit == b.timeLimit) && a.supports == b.supports && a.hasServer == b.hasServer &&
         a.serverId == b.serverId && a.serverVersion == b.serverVersion && a.serverBoard == b.serverBoard &&
         a.serverAuthorId == b.serverAuthorId;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string text(reinterpret_cast<char const*>(data), size);
  const std::string path = scratch() + "/in.cvlevel";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  std::string id, name, error;
  if (port::platform::importLevelFile(path, &id, &name, &error)) {
    if (!port::platform::validLevelId(id) || !error.empty()) std::abort();
    port::online::Json written;
    if (!port::platform::readJson(port::platform::levelFile(id, "level.json"), &written)) std::abort();
    const port::platform::LevelInfo info = port::platform::readLevelInfo(written);
    if (info.name != name || info.origin != "empty" || !port::platform::validPaletteName(info.palette)) std::abort();
    ::unlink(port::platform::levelFile(id, "level.json").c_str());
    ::unlink(port::platform::levelFile(id, "level.bin").c_str());
    ::rmdir(port::platform::levelFolder(id).c_str());
  } else if (error.empty()) {
    std::abort();
  }

  port::online::Json j;
  const bool object = port::online::parseJson(text, &j) && j.type() == port::online::Json::Object;
  // The same bytes as a level's description, through the one reader of a level folder's files.
  const std::string card = scratch() + "/level.json";
  if (std::rename(path.c_str(), card.c_str()) != 0) std::abort();
  port::online::Json read;
  const port::platform::LevelRead got = port::platform::readLevelJson(card, &read);
  if ((got == port::platform::LevelRead::Read) != (object && size <= port::platform::kMaxLevelInfoBytes))
    std::abort();
  if (object) {
    port::platform::LevelInfo info = port::platform::readLevelInfo(j);
    info.hasName = true;
    port::online::Json again;
    if (!port::online::parseJson(port::platform::levelInfoText(info), &again)) std::abort();
    port::platform::LevelInfo back = port::platform::readLevelInfo(again);
    if (!sameInfo(info, back)) std::abort();
  }
  return 0;
}
