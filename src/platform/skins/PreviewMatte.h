#pragma once
// Difference matting of preview shots: one frame rendered on black and on white becomes one
// picture with alpha, cropped to what is visible.
#include <cstdint>
#include <string>

namespace port::gfx {
struct Image;
}

namespace port::platform::skins {

// The most a preview's frame shot or picture may hold on disk: a shot of the largest window.
constexpr int64_t kShotFileLimit = 64ll << 20;

// Decodes the PNG shot at path, a regular file of at most kShotFileLimit (a link to a device, a
// FIFO or a file too large is refused with one line naming it).
bool readShot(const std::string& path, port::gfx::Image* image);

// Reads the black and white PNG shots and writes the matted, cropped RGBA PNG to out; true when
// it was written (false for a missing or unreadable shot, shots of different sizes, nothing visible).
bool combinePreview(const std::string& black, const std::string& white, const std::string& out);

}  // namespace port::platform::skins
