// The game's own data in a synthetic copy: the executable with its resource file-name table, the
// string pools the scenes show, and resource files by number.
//
//   gamecopy::GameCopy copy;
//   gamecopy::addGameData(copy);              // executable, en/ru strings, the three sound files
//   copy.addFile("res/" + gamecopy::resourceName(5), bytes);
#pragma once

#include <string>
#include <vector>

#include "support/gamecopy/GameCopy.h"

namespace gamecopy {

constexpr int kResourceCount = 465;
constexpr int kResourceNameSize = 40;

// The synthetic name of resource n: "camera.m3g" for 0, the three sound tables for 222 to 224,
// "resource_<n>.bin" otherwise.
std::string resourceName(int n);
std::vector<std::string> resourceNames();

// Executable bytes: `before` bytes of filler, the table of names in 40-byte NUL-padded slots, then
// `after` bytes of filler. Names longer than 39 bytes are cut.
std::string executableWithTable(size_t before, std::vector<std::string> const& names, size_t after = 256);
// Filler only, no table.
std::string executableWithoutTable(size_t size);

// A string pool file: a big-endian 16-bit count, then each string as a 16-bit byte count and UTF-8.
std::string stringPool(std::vector<std::string> const& strings);

// The menu ribbons' strings of each language, pool 0.
std::vector<std::string> const& menuStrings(std::string const& lang);

struct GameDataOptions {
  bool executable = true;
  size_t tableOffset = 1001;  // odd on purpose: the table need not be aligned
  bool strings = true;
  bool soundFiles = true;
};
// Adds the executable (as CFBundleExecutable "Skyrend"), "res/strings/<lang>.lproj/text0.bin" for
// en and ru, and the three sound table files.
void addGameData(GameCopy& copy, GameDataOptions const& options = {});

}  // namespace gamecopy
