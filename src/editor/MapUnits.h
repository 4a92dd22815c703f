#pragma once
// 16.16 fixed-point map values as map units (the other way is toFix in Level.h).
#include <cstdint>

namespace port::editor {

inline float units(int32_t fixed) { return static_cast<float>(fixed) / 65536.0f; }

}  // namespace port::editor
