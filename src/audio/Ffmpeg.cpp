#include "audio/Ffmpeg.h"

#include <mutex>

#include "audio/SampleRate.h"

namespace port::audio {

void setUpFfmpeg() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_ERROR);
    av_max_alloc(kMaxFfmpegBlock);
  });
}

bool openAudioStream(AVFormatContext* format, int maxChannels, AudioStream* out) {
  *out = {};
  bool usable = false, refused = false;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* s = format->streams[i];
    AVCodecParameters const* par = s->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    if (par->ch_layout.nb_channels <= maxChannels && (par->sample_rate == 0 || isPlayableSampleRate(par->sample_rate))) {
      usable = true;
    } else {
      s->discard = AVDISCARD_ALL;
      refused = true;
      out->refusedRate = par->sample_rate;
      out->refusedChannels = par->ch_layout.nb_channels;
    }
  }
  // Some containers name their streams only once probed.
  if (refused && !usable) return false;
  if (avformat_find_stream_info(format, nullptr) < 0) return false;
  AVCodec const* decoder = nullptr;
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (index < 0 || !decoder || format->streams[index]->discard == AVDISCARD_ALL) return false;
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  if (!codec) return false;
  if (avcodec_parameters_to_context(codec, format->streams[index]->codecpar) < 0 ||
      avcodec_open2(codec, decoder, nullptr) < 0) {
    avcodec_free_context(&codec);
    return false;
  }
  out->index = index;
  out->codec = codec;
  return true;
}

SwrContext* makeS16Converter(AVCodecContext const* codec, AVChannelLayout const* out, int outRate) {
  AVChannelLayout in{};
  if (codec->ch_layout.nb_channels <= 0) {
    in = AV_CHANNEL_LAYOUT_STEREO;
  } else if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&in, codec->ch_layout.nb_channels);
  } else if (av_channel_layout_copy(&in, &codec->ch_layout) < 0) {
    return nullptr;
  }
  AVChannelLayout to{};
  if (av_channel_layout_copy(&to, out ? out : &in) < 0) {
    av_channel_layout_uninit(&in);
    return nullptr;
  }
  SwrContext* convert = nullptr;
  const bool made = swr_alloc_set_opts2(&convert, &to, AV_SAMPLE_FMT_S16,
                                        outRate > 0 ? outRate : codec->sample_rate, &in, codec->sample_fmt,
                                        codec->sample_rate, 0, nullptr) == 0 &&
                    swr_init(convert) >= 0;
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&to);
  if (!made) swr_free(&convert);
  return convert;
}

}  // namespace port::audio
