#include "support/gamecopy/GameData.h"

#include <map>

namespace gamecopy {

std::string resourceName(int n) {
  switch (n) {
    case 0:
      return "camera.m3g";
    case 222:
      return "sound_sequencer.bin";
    case 223:
      return "soundevents.bin";
    case 224:
      return "soundpools.bin";
    default:
      return "resource_" + std::to_string(n) + ".bin";
  }
}

std::vector<std::string> resourceNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kResourceCount; ++i) names.push_back(resourceName(i));
  return names;
}

namespace {
std::string filler(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}
}  // namespace

std::string executableWithTable(size_t before, std::vector<std::string> const& names, size_t after) {
  std::string out = filler(before, 7);
  for (auto const& name : names) {
    std::string slot = name.substr(0, kResourceNameSize - 1);
    slot.resize(kResourceNameSize, '\0');
    out += slot;
  }
  return out + filler(after, 11);
}

std::string executableWithoutTable(size_t size) { return filler(size, 5); }

std::string stringPool(std::vector<std::string> const& strings) {
  std::string out;
  auto u16 = [&](size_t v) {
    out += static_cast<char>((v >> 8) & 255);
    out += static_cast<char>(v & 255);
  };
  u16(strings.size());
  for (auto const& s : strings) {
    u16(s.size());
    out += s;
  }
  return out;
}

std::vector<std::string> const& menuStrings(std::string const& lang) {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"en", {"STORY", "SPEED RUN", "MULTIPLAYER", "OPTIONS"}},
      {"ru", {"ИСТОРИЯ", "НА ВРЕМЯ", "МУЛЬТИПЛЕЕР", "НАСТРОЙКИ"}},
  };
  auto it = table.find(lang);
  return it != table.end() ? it->second : table.at("en");
}

void addGameData(GameCopy& copy, GameDataOptions const& options) {
  if (options.executable) copy.addFile("Skyrend", executableWithTable(options.tableOffset, resourceNames()));
  if (options.strings) {
    // The bundle's locales are its .lproj folders.
    copy.addFolder("en.lproj");
    copy.addFolder("ru.lproj");
    copy.addFile("res/strings/en.lproj/text0.bin", stringPool(menuStrings("en")));
    copy.addFile("res/strings/ru.lproj/text0.bin", stringPool(menuStrings("ru")));
  }
  if (options.soundFiles) {
    copy.addFile("res/sound_sequencer.bin", std::string("\0\0", 2));
    copy.addFile("res/soundevents.bin", std::string("\0\0\0", 3));
    copy.addFile("res/soundpools.bin", std::string("\0\0", 2));
  }
}

}  // namespace gamecopy
