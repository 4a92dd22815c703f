#include "audio/Decode.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "audio/SampleRate.h"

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
  AVChannelLayout layout{};
  int sampleFormat = AV_SAMPLE_FMT_NONE;
  ~Decoding() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&convert);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    av_channel_layout_uninit(&layout);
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
  av_log_set_level(AV_LOG_ERROR);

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
  // What a header declares is checked before any frame is decoded: probing a stream that names
  // 65,535 channels allocates gigabytes. Such streams are left out; with no other, no sound.
  bool usable = false, refused = false;
  for (unsigned i = 0; i < d.format->nb_streams; ++i) {
    AVStream* s = d.format->streams[i];
    AVCodecParameters const* par = s->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    const int declared = par->ch_layout.nb_channels;
    if (declared <= 2 && (par->sample_rate == 0 || isPlayableSampleRate(par->sample_rate))) {
      usable = true;
    } else {
      s->discard = AVDISCARD_ALL;
      refused = true;
      if (sampleRate) *sampleRate = par->sample_rate;
      if (channels) *channels = declared;
    }
  }
  if (refused && !usable) return false;
  if (avformat_find_stream_info(d.format, nullptr) < 0) return false;

  AVCodec const* decoder = nullptr;
  int stream = av_find_best_stream(d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (stream < 0 || !decoder) return false;
  d.codec = avcodec_alloc_context3(decoder);
  if (!d.codec) return false;
  if (avcodec_parameters_to_context(d.codec, d.format->streams[stream]->codecpar) < 0) return false;
  if (avcodec_open2(d.codec, decoder, nullptr) < 0) return false;

  if (av_channel_layout_copy(&d.layout, &d.codec->ch_layout) < 0) return false;
  if (d.layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    int n = d.layout.nb_channels;
    av_channel_layout_uninit(&d.layout);
    av_channel_layout_default(&d.layout, n);
  }
  int rate = d.codec->sample_rate;
  int count = d.layout.nb_channels;
  if (sampleRate) *sampleRate = rate;
  if (channels) *channels = count;
  if (!isPlayableSampleRate(rate) || count < 1 || count > 2) return false;

  if (swr_alloc_set_opts2(&d.convert, &d.layout, AV_SAMPLE_FMT_S16, rate, &d.layout, d.codec->sample_fmt,
                          rate, 0, nullptr) < 0 ||
      swr_init(d.convert) < 0)
    return false;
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
    std::fprintf(stderr, "ostrel: звук: декодированный звук больше %zu МиБ — не загружен\n", limit >> 20);
    *pcm = {};
    return false;
  }
  return !pcm->empty();
}

}  // namespace port::audio
