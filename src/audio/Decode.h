#pragma once
// Whole sound files in memory to interleaved signed 16-bit PCM, through FFmpeg.

#include <cstddef>
#include <vector>

namespace port::audio {

// Any container and codec FFmpeg reads, mono or stereo, at the file's own rate and channel count
// (no resampling, no mixing). pcm is emptied first; sampleRate and channels are written as soon as
// the decoder is open, even when decoding fails later. False when nothing could be decoded.
// Output past `limit` bytes (an hour of compressed silence is gigabytes) is refused with a log line.
inline constexpr size_t kMaxDecodedBytes = size_t{256} << 20;
bool decodeToPcm16(std::vector<unsigned char> const& input, std::vector<unsigned char>* pcm, int* sampleRate,
                   int* channels, size_t limit = kMaxDecodedBytes);

}  // namespace port::audio
