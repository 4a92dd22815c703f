#pragma once
// Vertex attribute arrays as the game leaves them enabled across programs: the driver only ever has
// those arrays enabled that the caller wants and the current program reads.
#include <cstdint>

namespace port::gfx {

// Disables in the driver every array the game's draws enabled; what the game wants is kept, so its
// next draw enables again what its program reads. The desktop's own drawing calls this first.
void releaseGameArrays();

// For tests and diagnostics: the arrays at locations 0 to 31 the caller has enabled, and those this
// layer has enabled in the driver.
std::uint32_t wantedArrays();
std::uint32_t enabledArrays();

}  // namespace port::gfx
