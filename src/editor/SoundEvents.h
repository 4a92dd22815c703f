#pragma once
// The game copy's sound events as the editor names its sound markers: "soundevents.bin" read into
// one sound data set entry per event. No game code is needed, so it reads any bytes on its own.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace port::editor {

// One entry per event: sets[d] for the event's set number d, −1 when d is outside the table.
// Every length is checked against the bytes left: a header running past the end gives no events,
// and only whole 9-byte events are read.
std::vector<int> soundEventEntries(uint8_t const* data, size_t size, int const* sets, int setCount);

}  // namespace port::editor
