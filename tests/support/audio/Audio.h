// Helpers for sound tests: running the ffmpeg tool to make fixtures, reading files, and pulling
// samples from OpenAL Soft's loopback devices.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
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

namespace audiotest {

// Runs a shell command line; true when it exits with 0.
inline bool run(std::string const& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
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

// Polls cond every millisecond for up to timeout; true as soon as it holds.
inline bool waitFor(std::function<bool()> const& cond,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Threads of this process: a queue's worker that ends on its own is seen going here.
inline int threadCount() {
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
