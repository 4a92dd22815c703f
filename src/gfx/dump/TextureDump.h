#pragma once
// Writing the open game copy's textures out as files.

namespace port::gfx {

// Writes the chapter textures to textures/dump in the player folder; 0 on success, 1 on failure.
int dumpTextures();

}  // namespace port::gfx
