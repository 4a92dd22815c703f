#pragma once
// What the sound files' decoding and the player's own music share of FFmpeg: its set-up, the
// audio stream of an opened input with its decoder, and the converter to interleaved 16-bit.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <cstddef>

namespace port::audio {

// No single block FFmpeg allocates for a sound is near this; the sizes in a file's header are the
// file's word, and a chunk that claims gigabytes would otherwise be allocated and cleared.
inline constexpr size_t kMaxFfmpegBlock = size_t{64} << 20;

// FFmpeg's log level and its block cap, once per process.
void setUpFfmpeg();

struct AudioStream {
  int index = -1;
  AVCodecContext* codec = nullptr;  // the caller's to free
  // What the header of a refused stream declared (0 when nothing was refused).
  int refusedRate = 0, refusedChannels = 0;
};

// The input's best audio stream with its decoder open. Streams whose header declares more than
// maxChannels channels or an unplayable rate are left out before anything is probed: probing a
// stream that names 65,535 channels decodes frames of hundreds of megabytes.
bool openAudioStream(AVFormatContext* format, int maxChannels, AudioStream* out);

// A converter from the decoder's samples to interleaved signed 16-bit at outRate (0: the
// decoder's own rate), into the layout `out` (null: the decoder's own, a layout of unknown order
// taken as the default one of its channel count, and none as stereo). Null when it cannot be made.
SwrContext* makeS16Converter(AVCodecContext const* codec, AVChannelLayout const* out, int outRate);

}  // namespace port::audio
