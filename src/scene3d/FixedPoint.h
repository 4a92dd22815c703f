#pragma once
// Float to 16.16 conversions. Out-of-range values saturate and NaN gives 0, as the float-to-int
// instruction of the engine's first target does, instead of being undefined.
#include <cstdint>

namespace m3g {

inline int32_t saturatingTruncate(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// int(value * 65536), toward zero.
inline int32_t toFixedTruncated(float value) { return saturatingTruncate(value * 65536.0f); }

// int(value * 65536 + 0.5), toward zero.
inline int32_t toFixedRounded(float value) { return saturatingTruncate(value * 65536.0f + 0.5f); }

}  // namespace m3g
