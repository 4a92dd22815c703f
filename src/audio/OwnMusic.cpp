#include "audio/OwnMusic.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>

#include "audio/AudioSettings.h"
#include "audio/Ffmpeg.h"
#include "audio/OpenAL.h"
#include "runtime/app/MinimalAudio.h"
#include "runtime/thread/Worker.h"

namespace port::audio {

namespace {

constexpr int kMaxDepth = 8;
constexpr size_t kMaxTracks = 10000;
constexpr int kRate = 44100;
// What the converter mixes down to stereo at most (FFmpeg's own layouts end there).
constexpr int kMaxChannels = 64;
constexpr int kBufferCount = 4;
constexpr int kStagingFrames = 8192;

char const* const kExtensions[] = {".mp3", ".ogg", ".oga", ".opus", ".flac", ".wav", ".m4a",
                                   ".aac", ".wma", ".ape", ".wv",   ".mka",  ".caf"};

bool playableName(std::string const& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const char* ext = name.c_str() + dot;
  for (char const* known : kExtensions)
    if (strcasecmp(ext, known) == 0) return true;
  return false;
}

void scan(std::string const& folder, int depth, std::vector<std::string>& out) {
  // Tested on entry only: the folder being read may carry the list past the limit.
  if (depth > kMaxDepth || out.size() >= kMaxTracks) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue;
    const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      if (playableName(name)) out.push_back(path);
    } else if (S_ISDIR(st.st_mode)) {
      scan(path, depth + 1, out);
    }
  }
  ::closedir(dir);
}

std::string baseName(std::string const& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One track being decoded to 16-bit interleaved stereo at 44.1 kHz.
struct Decoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* convert = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  bool inputEnded = false;
  bool flushed = false;
  std::vector<int16_t> samples;
  size_t readPos = 0;

  ~Decoder() { close(); }

  void close() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    swr_free(&convert);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    stream = -1;
    inputEnded = flushed = false;
    samples.clear();
    readPos = 0;
  }

  bool open(std::string const& path) {
    close();
    setUpFfmpeg();
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return false;
    AudioStream audio;
    const bool opened = openAudioStream(format, kMaxChannels, &audio);
    codec = audio.codec;
    if (!opened) return false;
    stream = audio.index;
    const AVChannelLayout out = AV_CHANNEL_LAYOUT_STEREO;
    convert = makeS16Converter(codec, &out, kRate);
    if (!convert) return false;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    return packet && frame;
  }

  void convertFrom(uint8_t const** data, int count) {
    const int bound = swr_get_out_samples(convert, count);
    if (bound < 1) return;
    samples.assign(static_cast<size_t>(bound) * 2, 0);
    auto* outData = reinterpret_cast<uint8_t*>(samples.data());
    const int done = swr_convert(convert, &outData, bound, data, count);
    samples.resize(done > 0 ? static_cast<size_t>(done) * 2 : 0);
    readPos = 0;
  }

  // Refills the converted samples; false when the track is used up.
  bool decodeMore() {
    while (true) {
      const int got = avcodec_receive_frame(codec, frame);
      if (got == 0) {
        convertFrom(const_cast<uint8_t const**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
        if (!samples.empty()) return true;
        continue;
      }
      if (got == AVERROR(EAGAIN)) {
        if (inputEnded) return false;
        if (av_read_frame(format, packet) < 0) {
          inputEnded = true;
          avcodec_send_packet(codec, nullptr);
          continue;
        }
        if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        continue;
      }
      // The decoder's end (or an error): what the converter still holds comes out once.
      if (flushed) return false;
      flushed = true;
      convertFrom(nullptr, 0);
      return !samples.empty();
    }
  }
};

using SetThreadContextFn = ALCboolean (*)(ALCcontext*);

class MusicThread {
 public:
  MusicThread(std::vector<std::string> tracks, bool shuffle, float gain)
      : tracks_(std::move(tracks)),
        shuffle_(shuffle),
        gain_(gain),
        random_(static_cast<std::mt19937::result_type>(std::time(nullptr))) {}

  void run() {
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = nullptr;
    SetThreadContextFn setThread = nullptr;
    if (device) {
      const ALCint attributes[] = {ALC_FREQUENCY, kRate, 0};
      context = alcCreateContext(device, attributes);
      setThread = reinterpret_cast<SetThreadContextFn>(alcGetProcAddress(device, "alcSetThreadContext"));
    }
    if (!context || !setThread || !setThread(context)) {
      log("своя музыка: не открыть звук OpenAL");
      setOwnMusicPlaying(false);
      if (context) alcDestroyContext(context);
      if (device) alcCloseDevice(device);
      return;
    }
    alGenSources(1, &source_);
    alGenBuffers(kBufferCount, buffers_);
    alSourcei(source_, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source_, AL_POSITION, 0, 0, 0);
    alSourcef(source_, AL_GAIN, gain_);
    std::vector<ALuint> free(buffers_, buffers_ + kBufferCount);
    order_.resize(tracks_.size());
    std::iota(order_.begin(), order_.end(), size_t{0});
    next_ = tracks_.size();
    bool open = false;
    while (true) {
      ALint processed = 0;
      alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
      while (processed-- > 0) {
        ALuint b = 0;
        alSourceUnqueueBuffers(source_, 1, &b);
        free.push_back(b);
      }
      while (!free.empty()) {
        if (!open && !(open = openNext())) {
          log("своя музыка: ни один трек не читается — играет музыка игры");
          setOwnMusicPlaying(false);
          alDeleteSources(1, &source_);
          alDeleteBuffers(kBufferCount, buffers_);
          setThread(nullptr);
          alcDestroyContext(context);
          alcCloseDevice(device);
          return;
        }
        const bool full = fill();
        if (staged_ > 0 || full) {
          const ALuint b = free.back();
          free.pop_back();
          alBufferData(b, AL_FORMAT_STEREO16, staging_, static_cast<ALsizei>(staged_ * 4), kRate);
          alSourceQueueBuffers(source_, 1, &b);
          staged_ = 0;
        }
        if (!full) {
          decoder_.close();
          open = false;
        }
      }
      ALint state = 0;
      alGetSourcei(source_, AL_SOURCE_STATE, &state);
      if (state != AL_PLAYING) alSourcePlay(source_);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  // Opens the next readable track of the order; false once every track failed in a row.
  bool openNext() {
    const size_t n = tracks_.size();
    while (true) {
      size_t p = next_;
      if (next_ >= n) {
        if (shuffle_) std::shuffle(order_.begin(), order_.end(), random_);
        p = 0;
      }
      next_ = p + 1;
      std::string const& path = tracks_[order_[p]];
      if (decoder_.open(path)) {
        log("своя музыка: %s", baseName(path).c_str());
        failures_ = 0;
        return true;
      }
      decoder_.close();
      log("своя музыка: не читается %s", baseName(path).c_str());
      if (++failures_ >= n) return false;
    }
  }

  // Stages samples of the open track; true when the staging buffer is full, false when the
  // track ran out first.
  bool fill() {
    while (staged_ < kStagingFrames) {
      if (decoder_.readPos >= decoder_.samples.size() && !decoder_.decodeMore()) return false;
      const size_t frames = std::min<size_t>((decoder_.samples.size() - decoder_.readPos) / 2,
                                             static_cast<size_t>(kStagingFrames - staged_));
      std::copy_n(decoder_.samples.data() + decoder_.readPos, frames * 2, staging_ + staged_ * 2);
      decoder_.readPos += frames * 2;
      staged_ += static_cast<int>(frames);
    }
    return true;
  }

  std::vector<std::string> tracks_;
  std::vector<size_t> order_;
  size_t next_ = 0;
  bool shuffle_;
  float gain_;
  std::mt19937 random_;
  ALuint source_ = 0;
  ALuint buffers_[kBufferCount] = {};
  int16_t staging_[kStagingFrames * 2] = {};
  int staged_ = 0;
  size_t failures_ = 0;
  Decoder decoder_;
};

std::once_flag s_start;

std::mutex s_pickerMu;
std::map<MediaPickerImpl const*, MediaPicker*> g_pickerManager;

}  // namespace

std::vector<std::string> musicTracks(std::string const& folder) {
  std::vector<std::string> out;
  if (folder.empty()) return out;
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  scan(path, 0, out);
  std::sort(out.begin(), out.end());
  return out;
}

bool musicSupported() { return true; }

void startOwnMusic() {
  std::call_once(s_start, [] {
    if (!musicSetting()) return;
    const std::string folder = musicFolderSetting();
    std::vector<std::string> tracks = musicTracks(folder);
    log("своя музыка: %s — треков %zu", folder.c_str(), tracks.size());
    if (tracks.empty()) return;
    setOwnMusicPlaying(true);
    auto* music = new MusicThread(std::move(tracks), musicShuffleSetting(), musicVolumeSetting() / 100.0f);
    port::threads::startDetached("своя музыка", [music] {
      music->run();
      delete music;
    });
  });
}

}  // namespace port::audio

MediaPickerImpl* MediaPickerImpl::alloc() { return new MediaPickerImpl(); }

MediaPickerImpl* MediaPickerImpl::initWithManager(MediaPicker* manager) {
  std::lock_guard<std::mutex> lock(port::audio::s_pickerMu);
  port::audio::g_pickerManager[this] = manager;
  return this;
}

MediaPicker* MediaPickerImpl::managerOf(MediaPickerImpl const* picker) {
  std::lock_guard<std::mutex> lock(port::audio::s_pickerMu);
  auto it = port::audio::g_pickerManager.find(picker);
  return it == port::audio::g_pickerManager.end() ? nullptr : it->second;
}
