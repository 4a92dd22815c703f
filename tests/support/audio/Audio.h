// Helpers for sound tests: running the ffmpeg tool to make fixtures, reading files, and pulling
// samples from OpenAL Soft's loopback devices.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <dlfcn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

namespace audiotest {

// Runs a shell command line; true when it exits with 0.
inline bool run(std::string const& command) {
  int status = testsupport::runCommand((command + " >/dev/null 2>&1").c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ffmpeg with quiet, non-interactive defaults.
inline bool ffmpeg(std::string const& arguments) {
  return run("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments);
}

inline std::vector<unsigned char> readBytes(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool writeBytes(std::string const& path, std::vector<unsigned char> const& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bool(out);
}

// Polls cond until it holds (the shared bounded wait).
inline bool waitFor(std::function<bool()> const& cond) { return testsupport::waitUntil(cond); }

// Threads of this process: a queue's worker that ends on its own is seen going here. A thread is
// made and joined first: a sanitizer starts its own thread with the process's first one, and that
// thread must already be in a baseline taken before any other.
inline int threadCount() {
  static const bool sanitizerThreadStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)sanitizerThreadStarted;
  int n = 0;
  for (auto const& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.is_directory() ? 1 : 0;
  return n;
}

inline ALCint deviceInt(ALCdevice* device, ALCenum what) {
  ALCint v = -12345;
  alcGetIntegerv(device, what, 1, &v);
  return v;
}

// Makes context current for this thread only, restoring the previous one on destruction.
class ThreadContext {
 public:
  explicit ThreadContext(ALCcontext* context) {
    set_ = reinterpret_cast<Set>(alcGetProcAddress(nullptr, "alcSetThreadContext"));
    get_ = reinterpret_cast<Get>(alcGetProcAddress(nullptr, "alcGetThreadContext"));
    saved_ = get_();
    set_(context);
  }
  ~ThreadContext() { set_(saved_); }

 private:
  using Set = ALCboolean (*)(ALCcontext*);
  using Get = ALCcontext* (*)();
  Set set_;
  Get get_;
  ALCcontext* saved_;
};

// A looping silent source on an output device that the audio layer does not know (opened past its
// alcOpenDevice), so the session never pauses it: its progress counts the mixer's passes while a
// paused device shows that nothing happens.
class ReferenceOutput {
 public:
  ReferenceOutput() {
    using Open = ALCdevice* (*)(ALCchar const*);
    using Close = ALCboolean (*)(ALCdevice*);
    auto open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "alcOpenDevice"));
    close_ = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "alcCloseDevice"));
    device_ = open ? open(nullptr) : nullptr;
    if (!device_) return;
    context_ = alcCreateContext(device_, nullptr);
    ThreadContext use(context_);
    std::vector<short> silence(kLength, 0);
    alGenBuffers(1, &buffer_);
    alBufferData(buffer_, AL_FORMAT_MONO16, silence.data(), static_cast<ALsizei>(silence.size() * 2), 44100);
    alGenSources(1, &source_);
    alSourcei(source_, AL_LOOPING, AL_TRUE);
    alSourcei(source_, AL_BUFFER, static_cast<ALint>(buffer_));
    alSourcePlay(source_);
  }
  ~ReferenceOutput() {
    if (!device_) return;
    {
      ThreadContext use(context_);
      alDeleteSources(1, &source_);
      alDeleteBuffers(1, &buffer_);
    }
    alcDestroyContext(context_);
    if (close_) close_(device_);
  }
  bool ok() const { return source_ != 0; }
  // Waits until this output has played the given frames (at 44.1 kHz) more.
  bool waitFrames(int frames) {
    long long played = 0;
    ALint last = offset();
    return testsupport::waitUntil([&] {
      ALint now = offset();
      played += (now - last + kLength) % kLength;
      last = now;
      return played >= frames;
    });
  }

 private:
  static constexpr int kLength = 44100;
  ALint offset() {
    ThreadContext use(context_);
    ALint v = 0;
    alGetSourcei(source_, AL_SAMPLE_OFFSET, &v);
    return v;
  }
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  ALuint buffer_ = 0, source_ = 0;
  ALCboolean (*close_)(ALCdevice*) = nullptr;
};

// A stereo float buffer of a sine with the given amplitudes per channel, a whole number of periods
// long so that it loops without a seam.
inline std::vector<float> stereoSine(int rate, int periodFrames, float left, float right, int periods = 100) {
  std::vector<float> v;
  for (int i = 0; i < periodFrames * periods; ++i) {
    double phase = 2 * M_PI * (i % periodFrames) / periodFrames;
    v.push_back(static_cast<float>(left * std::sin(phase)));
    v.push_back(static_cast<float>(right * std::sin(phase)));
  }
  (void)rate;
  return v;
}

}  // namespace audiotest
