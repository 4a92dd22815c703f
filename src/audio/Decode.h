#pragma once
// Whole sound files in memory to interleaved signed 16-bit PCM, through FFmpeg.

#include <vector>

namespace port::audio {

// Any container and codec FFmpeg reads, mono or stereo, at the file's own rate and channel count
// (no resampling, no mixing). pcm is emptied first; sampleRate and channels are written as soon as
// the decoder is open, even when decoding fails later. False when nothing could be decoded.
bool decodeToPcm16(std::vector<unsigned char> const& input, std::vector<unsigned char>* pcm, int* sampleRate,
                   int* channels);

}  // namespace port::audio
