#include "platform/capture/CaptureMedia.h"

#include <SDL.h>
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/OpenAL.h"
#include "platform/present/Services.h"
#include "platform/process/SdlStart.h"
#include "platform/process/Process.h"
#include "platform/log/Print.h"

namespace port::platform::capture {

namespace {

constexpr int kRate = 48000;
constexpr int kFramesPerGameFrame = kRate / 60;                        // 800
constexpr size_t kMixBytes = kFramesPerGameFrame * 2 * sizeof(float);  // 6400
// More than this queued on the speakers and a frame's sound is dropped, so they never lag behind.
constexpr Uint32 kSpeakerQueueCap = 57599;

int64_t noFrame() { return -1; }

// Everything below is the game thread's after start-up; the lock covers start-up and shutdown on
// the main thread meeting a game thread that still runs.
std::mutex s_mu;
int64_t (*s_frameCounter)() = noFrame;
float s_mix[kFramesPerGameFrame * 2];
SDL_AudioDeviceID s_speakers = 0;
bool s_speakersTried = false;
bool s_video = false;
std::string s_videoPath, s_wavPath;
FILE* s_wav = nullptr;
uint64_t s_wavFrames = 0;
bool s_wavFailed = false;  // a write was refused: said once, the WAV keeps what it holds
process::PipedChild s_ffmpeg;
int s_videoW = 0, s_videoH = 0;
std::vector<unsigned char> s_lastFrame;
bool s_frameTaken = false;

void putU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void putU16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

bool writeWavHeader(FILE* f, uint64_t frames) {
  unsigned char h[44];
  const uint32_t data = static_cast<uint32_t>(8 * frames);
  std::memcpy(h, "RIFF", 4);
  putU32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putU32(h + 16, 16);
  putU16(h + 20, 3);  // IEEE float
  putU16(h + 22, 2);
  putU32(h + 24, kRate);
  putU32(h + 28, kRate * 8);
  putU16(h + 32, 8);
  putU16(h + 34, 32);
  std::memcpy(h + 36, "data", 4);
  putU32(h + 40, data);
  return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}

bool writeAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void stopEncoder() {
  if (s_ffmpeg.fd >= 0) ::close(s_ffmpeg.fd);
  s_ffmpeg.fd = -1;
}

// Our frames go out as RGBA raw video; ffmpeg flips them (GL reads bottom row first).
void startEncoder(int w, int h) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  s_ffmpeg = process::spawnPiped({"ffmpeg",    "-hide_banner",
                                  "-loglevel", "error",
                                  "-y",        "-f",
                                  "rawvideo",  "-pix_fmt",
                                  "rgba",      "-s",
                                  size,        "-framerate",
                                  "60",        "-i",
                                  "-",         "-vf",
                                  "vflip",     "-c:v",
                                  "libx264",   "-preset",
                                  "veryfast",  "-crf",
                                  "12",        "-pix_fmt",
                                  "yuv444p",   process::pathArgument(s_videoPath)},
                                 STDIN_FILENO, false);
  if (s_ffmpeg.pid == 0) {
    port::log::print("ostrel: запись забега: ffmpeg не запустить\n");
    return;
  }
  port::log::print("ostrel: запись забега: видео %dx%d — %s, звук — %s\n", w, h, s_videoPath.c_str(),
                   s_wavPath.c_str());
}

// The last accepted frame to the encoder while it takes frames.
void writeLastFrame() {
  if (s_ffmpeg.fd < 0 || s_lastFrame.empty()) return;
  if (writeAll(s_ffmpeg.fd, s_lastFrame.data(), s_lastFrame.size())) return;
  port::log::print("ostrel: запись забега: ffmpeg не принял кадр — видео остановлено\n");
  stopEncoder();
  // Whatever made it stop reading, it is done with us: reap it now.
  process::wait(s_ffmpeg.pid);
  s_ffmpeg.pid = 0;
}

void speakersFrame() {
  if (!s_speakersTried) {
    s_speakersTried = true;
    if (port::platform::startSdl(SDL_INIT_AUDIO) == 0) {
      SDL_AudioSpec want{}, have{};
      want.freq = kRate;
      want.format = AUDIO_F32LSB;
      want.channels = 2;
      want.samples = 512;
      s_speakers = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (s_speakers != 0) {
        SDL_PauseAudioDevice(s_speakers, 0);
        const char* driver = SDL_GetCurrentAudioDriver();
        port::log::print("ostrel: запись забега: звук — в колонки (SDL, %s, %d Гц)\n", driver ? driver : "?",
                         have.freq);
      }
    }
    if (s_speakers == 0)
      port::log::print("ostrel: запись забега: звук в колонки не вывести: %s\n", SDL_GetError());
  }
  if (s_speakers != 0 && SDL_GetQueuedAudioSize(s_speakers) <= kSpeakerQueueCap)
    SDL_QueueAudio(s_speakers, s_mix, static_cast<Uint32>(kMixBytes));
}

void closeVideoLocked() {
  if (s_ffmpeg.pid != 0) {
    stopEncoder();
    const int status = process::wait(s_ffmpeg.pid);
    s_ffmpeg.pid = 0;
    if (status != 0)
      port::log::print("ostrel: запись забега: ffmpeg закончил с ошибкой — %s\n", s_videoPath.c_str());
    else
      port::log::print("ostrel: запись забега: видео готово — %s\n", s_videoPath.c_str());
  }
  if (s_wav != nullptr) {
    // The last buffered samples reach the disk only at the close: a refusal there loses sound too.
    const bool header = std::fseek(s_wav, 0, SEEK_SET) == 0 && writeWavHeader(s_wav, s_wavFrames);
    const bool closed = std::fclose(s_wav) == 0;
    if (!header || (!closed && !s_wavFailed))
      port::log::print("ostrel: запись забега: не записать %s\n", s_wavPath.c_str());
    s_wav = nullptr;
  }
  s_video = false;
}

}  // namespace

std::string wavPathFor(std::string const& videoPath) {
  const size_t dot = videoPath.rfind('.');
  const size_t slash = videoPath.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return videoPath.substr(0, dot) + ".wav";
  return videoPath + ".wav";
}

void setFrameCounter(int64_t (*frame)()) {
  std::lock_guard<std::mutex> lock(s_mu);
  s_frameCounter = frame ? frame : noFrame;
}

void startMedia(bool replaying) {
  std::lock_guard<std::mutex> lock(s_mu);
  std::memset(s_mix, 0, sizeof s_mix);
  const char* video = std::getenv("OSTREL_VIDEO");
  if (!replaying || video == nullptr || *video == 0) return;
  s_videoPath = video;
  s_wavPath = wavPathFor(s_videoPath);
  // Close-on-exec: ffmpeg must not hold the WAV open.
  s_wav = std::fopen(s_wavPath.c_str(), "wbe");
  if (s_wav == nullptr || !writeWavHeader(s_wav, 0) || std::fflush(s_wav) != 0) {
    port::log::print("ostrel: запись забега: не записать %s\n", s_wavPath.c_str());
    std::exit(1);
  }
  s_wavFrames = 0;
  s_wavFailed = false;
  s_video = true;
  ::signal(SIGPIPE, SIG_IGN);
}

void mediaFrameBegin() {
  std::lock_guard<std::mutex> lock(s_mu);
  s_frameTaken = false;
}

void mediaFrameEnd() {
  std::lock_guard<std::mutex> lock(s_mu);
  port::audio::renderLoopback(s_mix, kFramesPerGameFrame);
  const bool counted = s_frameCounter() >= 0;
  if (s_wavPath.empty()) {
    speakersFrame();
  } else if (s_video && counted && s_wav != nullptr) {
    if (std::fwrite(s_mix, 1, kMixBytes, s_wav) == kMixBytes) {
      s_wavFrames += kFramesPerGameFrame;
    } else if (!s_wavFailed) {
      s_wavFailed = true;
      port::log::print("ostrel: запись забега: не записать %s\n", s_wavPath.c_str());
    }
  }
  // One video frame per game frame: a frame that presented nothing repeats the last one.
  if (s_video && counted && !s_frameTaken) writeLastFrame();
}

bool wantsVideoFrame() {
  std::lock_guard<std::mutex> lock(s_mu);
  return s_video && !s_frameTaken && s_frameCounter() >= 0;
}

void videoFrame(const unsigned char* rgba, int w, int h) {
  std::lock_guard<std::mutex> lock(s_mu);
  s_frameTaken = true;
  if (!s_video || rgba == nullptr || w <= 0 || h <= 0) return;
  if (s_ffmpeg.pid == 0 && s_videoW == 0 && s_videoH == 0) {
    s_videoW = w;
    s_videoH = h;
    startEncoder(w, h);
  }
  if (w == s_videoW && h == s_videoH) {
    s_lastFrame.assign(rgba, rgba + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  } else {
    port::log::print("ostrel: запись забега: кадр %dx%d вместо %dx%d — повтор прошлого\n", w, h, s_videoW,
                     s_videoH);
  }
  writeLastFrame();
}

void closeVideo() {
  std::lock_guard<std::mutex> lock(s_mu);
  closeVideoLocked();
}

void finishMedia() {
  std::lock_guard<std::mutex> lock(s_mu);
  closeVideoLocked();
  if (s_speakers != 0) {
    SDL_CloseAudioDevice(s_speakers);
    s_speakers = 0;
  }
}

bool videoOn() {
  std::lock_guard<std::mutex> lock(s_mu);
  return s_video;
}

int encoderPid() {
  std::lock_guard<std::mutex> lock(s_mu);
  return s_ffmpeg.pid;
}

uint32_t speakerDevice() {
  std::lock_guard<std::mutex> lock(s_mu);
  return s_speakers;
}

}  // namespace port::platform::capture
