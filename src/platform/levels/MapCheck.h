#pragma once
// Whether the game can play a map binary as a player level without reading out of range, looping
// on a bad count or reaching a missing node.
#include <cstdint>
#include <string>
#include <vector>

namespace port::platform {

// The largest map the validator takes, bytes; readers of map files stop there.
constexpr size_t kMaxMapBytes = 4194304;

// Empty when the map fits, else its first problem in file order, in Russian, mostly with the byte
// position. bags: the level is a bag hunt (no finish needed, a bag is).
std::string checkPlayerMap(std::vector<uint8_t> const& map, bool bags);

}  // namespace port::platform
