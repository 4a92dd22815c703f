#include "audio/Decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/Ffmpeg.h"
#include "audio/SampleRate.h"
#include "platform/log/Print.h"

namespace port::audio {

namespace {

constexpr int kIoBufferSize = 65536;

struct Reader {
  std::vector<unsigned char> const* input;
  size_t position = 0;
};

int readPacket(void* opaque, uint8_t* buffer, int size) {
  auto* r = static_cast<Reader*>(opaque);
  size_t total = r->input->size();
  if (r->position >= total) return AVERROR_EOF;
  size_t n = std::min(total - r->position, static_cast<size_t>(std::max(size, 0)));
  std::memcpy(buffer, r->input->data() + r->position, n);
  r->position += n;
  return static_cast<int>(n);
}

int64_t seekPacket(void* opaque, int64_t offset, int whence) {
  auto* r = static_cast<Reader*>(opaque);
  auto total = static_cast<int64_t>(r->input->size());
  if (whence == AVSEEK_SIZE) return total;
  whence &= ~AVSEEK_FORCE;
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(r->position) : total;
  int64_t target = base + offset;
  if (target < 0 || target > total) return -1;
  r->position = static_cast<size_t>(target);
  return target;
}

// Every FFmpeg object of one decoding, released together whatever way the decoding ends.
struct Decoding {
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* convert = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int sampleFormat = AV_SAMPLE_FMT_NONE;
  ~Decoding() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&convert);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

// False once the output would pass `limit` bytes.
bool append(SwrContext* convert, uint8_t const** data, int samples, int channels,
            std::vector<unsigned char>* pcm, size_t limit) {
  int bound = swr_get_out_samples(convert, samples);
  if (bound < 1) return true;
  size_t frameBytes = static_cast<size_t>(channels) * 2;
  size_t old = pcm->size();
  if (static_cast<size_t>(bound) * frameBytes > limit - old) return false;
  pcm->resize(old + static_cast<size_t>(bound) * frameBytes);
  uint8_t* out = pcm->data() + old;
  int done = swr_convert(convert, &out, bound, data, samples);
  pcm->resize(old + static_cast<size_t>(std::max(done, 0)) * frameBytes);
  return true;
}

bool drain(Decoding& d, int channels, std::vector<unsigned char>* pcm, size_t limit) {
  bool fits = true;
  while (avcodec_receive_frame(d.codec, d.frame) == 0) {
    // A damaged stream can change its sample format or channels after the converter was set up
    // for the first ones; the converter would read planes such a frame does not have.
    AVFrame const* f = d.frame;
    const bool asSetUp =
        f->format == d.sampleFormat && f->ch_layout.nb_channels == channels && f->extended_data != nullptr;
    if (fits && asSetUp)
      fits = append(d.convert, const_cast<uint8_t const**>(f->extended_data), f->nb_samples, channels, pcm, limit);
    av_frame_unref(d.frame);
  }
  return fits;
}

}  // namespace

bool decodeToPcm16(std::vector<unsigned char> const& input, std::vector<unsigned char>* pcm, int* sampleRate,
                   int* channels, size_t limit) {
  if (!pcm) return false;
  pcm->clear();
  setUpFfmpeg();

  Decoding d;
  Reader reader{&input};
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (!buffer) return false;
  d.io = avio_alloc_context(buffer, kIoBufferSize, 0, &reader, readPacket, nullptr, seekPacket);
  if (!d.io) {
    av_free(buffer);
    return false;
  }
  d.format = avformat_alloc_context();
  if (!d.format) return false;
  d.format->pb = d.io;
  d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&d.format, nullptr, nullptr, nullptr) < 0) return false;  // frees format on failure

  AudioStream audio;
  const bool opened = openAudioStream(d.format, 2, &audio);
  d.codec = audio.codec;
  if (!opened) {
    if (audio.refusedChannels != 0 || audio.refusedRate != 0) {
      if (sampleRate) *sampleRate = audio.refusedRate;
      if (channels) *channels = audio.refusedChannels;
    }
    return false;
  }
  const int stream = audio.index;
  int rate = d.codec->sample_rate;
  int count = d.codec->ch_layout.nb_channels;
  if (sampleRate) *sampleRate = rate;
  if (channels) *channels = count;
  if (!isPlayableSampleRate(rate) || count < 1 || count > 2) return false;

  d.convert = makeS16Converter(d.codec, nullptr, 0);
  if (!d.convert) return false;
  d.sampleFormat = d.codec->sample_fmt;

  d.packet = av_packet_alloc();
  d.frame = av_frame_alloc();
  if (!d.packet || !d.frame) return false;

  // Sized once from the stream's duration where the container gives it.
  AVStream const* s = d.format->streams[stream];
  if (s->duration > 0 && s->time_base.den > 0) {
    double bytes = static_cast<double>(s->duration) * s->time_base.num / s->time_base.den * rate * count * 2;
    if (bytes > 0 && bytes <= static_cast<double>(limit)) pcm->reserve(static_cast<size_t>(bytes) + 4096);
  }
  bool fits = true;
  while (fits && av_read_frame(d.format, d.packet) >= 0) {
    if (d.packet->stream_index == stream && avcodec_send_packet(d.codec, d.packet) == 0)
      fits = drain(d, count, pcm, limit);
    av_packet_unref(d.packet);
  }
  if (fits && avcodec_send_packet(d.codec, nullptr) == 0) fits = drain(d, count, pcm, limit);
  if (fits) fits = append(d.convert, nullptr, 0, count, pcm, limit);
  if (!fits) {
    port::log::print("ostrel: звук: декодированный звук больше %zu МиБ — не загружен\n", limit >> 20);
    *pcm = {};
    return false;
  }
  return !pcm->empty();
}

}  // namespace port::audio
