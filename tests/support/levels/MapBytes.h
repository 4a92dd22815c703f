#pragma once
// Chapter maps for tests: big-endian bytes written by hand, the smallest playable maps, and random
// maps within the format's limits.
#include <cstdint>
#include <random>
#include <vector>

#include "editor/Level.h"

namespace levelsupport {

// Appends big-endian values.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(int x);
  Bytes& be16(int x);
  Bytes& be32(uint32_t x);
  Bytes& f32(float x);
  Bytes& zeros(size_t n);
  Bytes& add(std::vector<uint8_t> const& more);
};

// The 23-byte header: palette, map id, model set, x range, cell width, cell count.
Bytes header(int palette, int mapId, int modelSet, int32_t minX, int32_t maxX, int32_t cellWidth, int cellCount);

// The smallest maps the validator takes: race (93 bytes: one start facing +x, one finish) and bag
// hunt (98 bytes: no finish, one bag object with path −1 and no reference).
port::editor::Map minimalMap(bool bags);

// A valid map with something in every list, floats with random bit patterns (NaN payloads
// included); scale multiplies the list lengths.
port::editor::Map randomMap(std::mt19937& rng, int scale = 1);

// A valid race map whose bytes are at least size long (pieces in sections, shapes, path points).
port::editor::Map mapOfSize(size_t size);

}  // namespace levelsupport
