#pragma once
// Hand-built PVRTC images: blocks placed by their index in the file, colours and modulation given
// field by field, so that the expected pixels can be worked out on paper.
#include "support/files/Files.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace pvrtcfix {

// A fresh player folder for the whole test program, removed at its end. Decoding through the
// cache fixes the player folder at its first use, so a test file calls this from a global's
// initialiser, before any test runs.
inline const std::string& playerHome() {
  static const testsupport::TempDir dir;
  static const bool pointed = setenv("OSTREL_DATA", (dir.path() + "/player").c_str(), 1) == 0;
  (void)pointed;
  return dir.path();
}

// Colour A (bits 1 to 15 of the colour word) and colour B (bits 16 to 31).
inline std::uint32_t opaqueA(unsigned r5, unsigned g5, unsigned b4) {
  return 0x8000u | r5 << 10 | g5 << 5 | b4 << 1;
}
inline std::uint32_t translucentA(unsigned a3, unsigned r4, unsigned g4, unsigned b3) {
  return a3 << 12 | r4 << 8 | g4 << 4 | b3 << 1;
}
inline std::uint32_t opaqueB(unsigned r5, unsigned g5, unsigned b5) {
  return 0x80000000u | r5 << 26 | g5 << 21 | b5 << 16;
}
inline std::uint32_t translucentB(unsigned a3, unsigned r4, unsigned g4, unsigned b4) {
  return a3 << 28 | r4 << 24 | g4 << 20 | b4 << 16;
}

struct Image {
  std::vector<unsigned char> bytes;
  explicit Image(int blocks) : bytes(8 * static_cast<std::size_t>(blocks), 0) {}

  // Block number `index` of the file: modulation word, then colour word (A | B | mode).
  void put(int index, std::uint32_t modulation, std::uint32_t colour) {
    unsigned char* p = bytes.data() + 8 * index;
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(modulation >> (8 * i));
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<unsigned char>(colour >> (8 * i));
  }
  void fill(std::uint32_t modulation, std::uint32_t colour) {
    for (int i = 0; i < static_cast<int>(bytes.size() / 8); ++i) put(i, modulation, colour);
  }
  int size() const { return static_cast<int>(bytes.size()); }
};

// A 4 bpp modulation word with code(px, py) for each of the 16 pixels of a block.
template <class F>
std::uint32_t modulation4(F code) {
  std::uint32_t w = 0;
  for (int py = 0; py < 4; ++py)
    for (int px = 0; px < 4; ++px) w |= static_cast<std::uint32_t>(code(px, py) & 3) << (2 * (4 * py + px));
  return w;
}

}  // namespace pvrtcfix
