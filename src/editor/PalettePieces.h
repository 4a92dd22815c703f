#pragma once
// What the editor knows of the palette's pieces: their measurements, the pictures it draws of
// them, and the child job that renders both.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct SDL_Texture;

namespace port::editor {

// Reads a file of the piece cache: only a regular file of at most 16 MiB (no cache file is near
// that), so a FIFO or a link to a device planted there is refused at once.
bool readCacheFile(const std::string& path, std::vector<uint8_t>* out);

// A palette piece's front face, in its model space (map units).
struct PieceFace {
  bool hasFront = false;
  float topY = 0;
  float frontMinX = 0, frontMinY = 0, frontMaxX = 0, frontMaxY = 0;
};

struct PalettePieces {
  // Piece number → its model's box relative to the piece: min x, y, z, max x, y, z (map units).
  std::map<int, std::array<float, 6>> boxes;
  // Front faces, and the pictures the view draws: a null texture remembers a picture that did
  // not load. While the job runs nothing new is loaded.
  std::map<int, PieceFace> faces;
  std::map<int, std::pair<SDL_Texture*, ImVec2>> viewImages, frontImages, images;
  // Measurements (see Editor::loadBoxes): left, right and top coverage; the front view's
  // coverage; the palette heading group; the pieces that cap blocks.
  std::map<int, std::array<float, 3>> sides;
  std::map<int, float> frontCoverage;
  std::map<int, int> groups;
  std::set<int> caps;

  // The picture job (0 when none runs), its progress (total 0 while it is not known) and when the
  // progress was last read.
  int jobPid = 0;
  int done = 0, total = 0;
  uint32_t progressTick = 0;
  // The palette's picture folder; the folder the running job writes, which it keeps when the
  // palette changes meanwhile so that its stamp lands where its pictures are.
  std::string dir;
  std::string jobDir;
};

}  // namespace port::editor
