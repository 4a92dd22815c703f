#pragma once
// Difference matting of preview shots: one frame rendered on black and on white becomes one
// picture with alpha, cropped to what is visible.
#include <string>

namespace port::platform::skins {

// Reads the black and white PNG shots and writes the matted, cropped RGBA PNG to out; true when
// it was written (false for a missing or unreadable shot, shots of different sizes, nothing visible).
bool combinePreview(const std::string& black, const std::string& white, const std::string& out);

}  // namespace port::platform::skins
