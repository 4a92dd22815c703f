// Decodes arbitrary bytes as a sound file through FFmpeg, as the game's sound loading does, with
// a small cap so that long silences end quickly.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/Decode.h"
#include "audio/SampleRate.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::vector<unsigned char> input(data, data + size);
  std::vector<unsigned char> pcm;
  int rate = 0, channels = 0;
  constexpr size_t kCap = size_t{4} << 20;
  if (port::audio::decodeToPcm16(input, &pcm, &rate, &channels, kCap)) {
    if (pcm.size() > kCap || !port::audio::isPlayableSampleRate(rate) || channels < 1 || channels > 2) std::abort();
    if (pcm.size() % (static_cast<size_t>(channels) * 2) != 0) std::abort();
  }
  return 0;
}
