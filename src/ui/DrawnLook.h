#pragma once
// One number for what a frame's draw lists would put on the screen, so that a window can leave a
// frame undrawn when it would show exactly what it shows already.
#include <imgui.h>

#include <cstdint>

namespace qmui {

// Two frames with the same number look the same. Covers the display, every vertex, index and
// command, the texture each command names (as referenced, before any upload) and each texture's
// pending work, so a texture still to be made or updated changes the number until it is done.
uint64_t drawnLook(ImDrawData const* data);

}  // namespace qmui
