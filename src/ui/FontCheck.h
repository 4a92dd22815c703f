#pragma once

#include <string>

namespace qmui {

// Whether the file holds a face at index that ImGui's rasteriser can open. ImGui's own loader
// asserts on data that is no font instead of failing, so files are checked before it sees them.
bool fontFileUsable(const std::string& path, int index);

}  // namespace qmui
