#pragma once
// The sample rates a sound may declare: headers carry 32-bit rates, and the library takes an int.

namespace port::audio {

inline constexpr double kMaxSampleRate = 768000.0;

inline bool isPlayableSampleRate(double hz) { return hz >= 1.0 && hz <= kMaxSampleRate; }

}  // namespace port::audio
