#pragma once
// Whole-file reads of the achievement files. They never lie inside the game copy, so they go to
// the file system directly.
#include <string>

namespace port::achievements {

// False when the file cannot be opened or read to its end, or is no regular file within its bound.
bool readWholeFile(const std::string& path, std::string* out);

}  // namespace port::achievements
