// Sound and video of a captured run, driven frame by frame through the capture entry points as the
// recorder drives them: the game's loopback sound into the WAV or the speakers (SDL's dummy
// driver), presented frames into the real ffmpeg (checked with ffprobe) or into a stand-in that
// records its arguments and the raw bytes it was sent. Capture state lives for the process, so
// every case runs in a child of its own.
#include <AL/al.h>
#include <AL/alc.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/OpenAL.h"
#include "platform/capture/CaptureMedia.h"
#include "platform/process/Process.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunIsolated.h"
#include "support/files/Files.h"
#include "support/wait/WaitUntil.h"

namespace capture = port::platform::capture;
namespace process = port::platform::process;

namespace {

int64_t g_frame = -1;
int64_t runFrame() { return g_frame; }

// A looping stereo sine on a loopback device, so the frames carry real samples.
void playTone() {
  port::audio::useLoopback(48000);
  ALCdevice* device = alcOpenDevice(nullptr);
  ASSERT_NE(device, nullptr);
  ALCcontext* context = alcCreateContext(device, nullptr);
  ASSERT_NE(context, nullptr);
  alcMakeContextCurrent(context);
  std::vector<int16_t> pcm(48000);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(12000 * std::sin(i * 2 * M_PI / 96));
  ALuint buffer = 0, source = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), static_cast<ALsizei>(pcm.size() * 2), 48000);
  alGenSources(1, &source);
  alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcei(source, AL_LOOPING, AL_TRUE);
  alSourcePlay(source);
}

// A w × h frame of one colour.
std::vector<unsigned char> solid(int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = 255;
  }
  return px;
}

// One game frame as the recorder and presentation make it: present (when asked) the given frame.
void gameFrame(std::vector<unsigned char> const* px, int w, int h) {
  capture::mediaFrameBegin();
  if (px != nullptr && capture::wantsVideoFrame()) capture::videoFrame(px->data(), w, h);
  capture::mediaFrameEnd();
  if (g_frame >= 0) ++g_frame;
}

// Output of a program run without a shell.
std::string output(std::vector<std::string> const& args) {
  process::PipedChild c = process::spawnPiped(args, STDOUT_FILENO, true);
  std::string out;
  if (c.pid == 0) return out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(c.fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(c.fd);
  process::wait(c.pid);
  return out;
}

std::string probe(std::string const& video) {
  return output({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_read_frames,width,height,pix_fmt", "-of", "default=noprint_wrappers=1",
                 process::pathArgument(video)});
}

// The 44-byte header of a float stereo 48 kHz WAV of the given stereo frames.
std::vector<unsigned char> expectedHeader(uint32_t frames) {
  auto u32 = [](uint32_t v) {
    return std::vector<unsigned char>{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                      static_cast<unsigned char>(v >> 16),
                                      static_cast<unsigned char>(v >> 24)};
  };
  std::vector<unsigned char> h;
  auto add = [&](std::vector<unsigned char> const& v) { h.insert(h.end(), v.begin(), v.end()); };
  add({'R', 'I', 'F', 'F'});
  add(u32(36 + 8 * frames));
  add({'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  add(u32(16));
  add({3, 0, 2, 0});
  add(u32(48000));
  add(u32(384000));
  add({8, 0, 32, 0});
  add({'d', 'a', 't', 'a'});
  add(u32(8 * frames));
  return h;
}

std::vector<unsigned char> bytesOf(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes an executable stand-in for ffmpeg into dir (put first on PATH): its arguments, NUL-separated, to args, and
// everything it is sent to frames (after taking limit bytes it exits with 3 when limit is given).
void fakeFfmpeg(std::string const& dir, std::string const& limit = "") {
  std::string body = "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + dir + "/args'\n";
  body += limit.empty() ? "cat > '" + dir + "/frames'\n"
                        : "head -c " + limit + " > '" + dir + "/frames'\nexit 3\n";
  testsupport::writeFile(dir + "/ffmpeg", body);
  ::chmod((dir + "/ffmpeg").c_str(), 0755);
}

std::vector<std::string> recordedArgs(std::string const& dir) {
  std::vector<std::string> args;
  std::string all = testsupport::readFile(dir + "/args");
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find('\0', at);
    args.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

}  // namespace

TEST(CaptureMedia, WavPathBesideTheVideo) {
  struct Case {
    const char* video;
    const char* wav;
  } const cases[] = {
      {"run.mp4", "run.wav"},
      {"dir.old/run", "dir.old/run.wav"},
      {"/tmp/it's.mp4", "/tmp/it's.wav"},
      {"a\\b.c\\run", "a\\b.c\\run.wav"},
      {"run", "run.wav"},
      {".mp4", ".wav"},
      {"-x.mkv", "-x.wav"},
  };
  for (auto const& c : cases) EXPECT_EQ(capture::wavPathFor(c.video), c.wav) << c.video;
}

// A replay of 600 frames after three frames of loading: a WAV of exactly 600 × 800 stereo float
// frames with its header, and a video ffprobe reads as 600 frames of the presented size in
// yuv444p. The paths hold an apostrophe and a space.
TEST(CaptureMedia, SixHundredFramesGiveTheWavAndTheVideo) {
  EXPECT_ISOLATED([] {
    testsupport::TempDir tmp;
    const std::string video = tmp.path() + "/it's a run.mp4";
    ::setenv("OSTREL_VIDEO", video.c_str(), 1);
    playTone();
    capture::setFrameCounter(runFrame);
    capture::startMedia(true);
    ASSERT_TRUE(capture::videoOn());
    testsupport::StderrCapture err;
    const auto px = solid(96, 64, 200, 40, 40);
    for (int i = 0; i < 3; ++i) gameFrame(&px, 96, 64);  // loading: nothing written
    EXPECT_FALSE(capture::wantsVideoFrame());
    g_frame = 0;
    for (int i = 0; i < 600; ++i) gameFrame(&px, 96, 64);
    capture::closeVideo();
    EXPECT_FALSE(capture::videoOn());
    const std::string log = err.stop();
    EXPECT_NE(log.find("ostrel: запись забега: видео 96x64 — " + video + ", звук — " + tmp.path() +
                       "/it's a run.wav"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("ostrel: запись забега: видео готово — " + video), std::string::npos) << log;

    const auto wav = bytesOf(tmp.path() + "/it's a run.wav");
    ASSERT_EQ(wav.size(), 44u + 600u * 6400u);
    EXPECT_EQ(std::vector<unsigned char>(wav.begin(), wav.begin() + 44), expectedHeader(600 * 800));
    std::vector<float> samples((wav.size() - 44) / 4);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 4);
    float peak = 0;
    for (float s : samples) peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.05f) << "the tone reached the WAV";

    EXPECT_EQ(probe(video), "width=96\nheight=64\npix_fmt=yuv444p\nnb_read_frames=600\n");
  });
}

// A relative path that begins with "-" reaches ffmpeg as "./-…", and quotes, spaces and a newline
// pass untouched: no shell sees them. The raw stream carries exactly one frame per game frame.
TEST(CaptureMedia, PathsReachFfmpegAsOneArgument) {
  EXPECT_ISOLATED([] {
    testsupport::TempDir tmp;
    fakeFfmpeg(tmp.path());
    ::setenv("PATH", (tmp.path() + ":/usr/bin:/bin").c_str(), 1);
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    const std::string video = "-it's \"a\"\nrun.mp4";
    ::setenv("OSTREL_VIDEO", video.c_str(), 1);
    capture::setFrameCounter(runFrame);
    capture::startMedia(true);
    g_frame = 0;
    const auto px = solid(8, 4, 1, 2, 3);
    for (int i = 0; i < 10; ++i) gameFrame(&px, 8, 4);
    capture::closeVideo();
    EXPECT_EQ(recordedArgs(tmp.path()),
              (std::vector<std::string>{"-hide_banner", "-loglevel", "error",    "-y",      "-f",
                                        "rawvideo",     "-pix_fmt",  "rgba",     "-s",      "8x4",
                                        "-framerate",   "60",        "-i",       "-",       "-vf",
                                        "vflip",        "-c:v",      "libx264",  "-preset", "veryfast",
                                        "-crf",         "12",        "-pix_fmt", "yuv444p", "./" + video}));
    EXPECT_EQ(testsupport::readFile(tmp.path() + "/frames").size(), 10u * 8 * 4 * 4);
    EXPECT_EQ(bytesOf(tmp.path() + "/-it's \"a\"\nrun.wav").size(), 44u + 10 * 6400);
  });
}

// The relative "-" path with the real ffmpeg: the file lands under its own name.
TEST(CaptureMedia, ALeadingDashPathMakesAVideo) {
  EXPECT_ISOLATED([] {
    testsupport::TempDir tmp;
    ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
    ::setenv("OSTREL_VIDEO", "-run.mp4", 1);
    capture::setFrameCounter(runFrame);
    capture::startMedia(true);
    g_frame = 0;
    const auto px = solid(32, 16, 0, 0, 255);
    for (int i = 0; i < 30; ++i) gameFrame(&px, 32, 16);
    capture::closeVideo();
    EXPECT_EQ(probe(tmp.path() + "/-run.mp4"), "width=32\nheight=16\npix_fmt=yuv444p\nnb_read_frames=30\n");
    EXPECT_EQ(bytesOf(tmp.path() + "/-run.wav").size(), 44u + 30 * 6400);
  });
}

// A frame of another size and a frame that presented nothing both repeat the last accepted one,
// so the stream keeps one frame per game frame of the first frame's size.
TEST(CaptureMedia, WrongSizeAndMissingFramesRepeatTheLast) {
  EXPECT_ISOLATED([] {
    testsupport::TempDir tmp;
    fakeFfmpeg(tmp.path());
    ::setenv("PATH", (tmp.path() + ":/usr/bin:/bin").c_str(), 1);
    ::setenv("OSTREL_VIDEO", (tmp.path() + "/v.mp4").c_str(), 1);
    capture::setFrameCounter(runFrame);
    capture::startMedia(true);
    testsupport::StderrCapture err;
    g_frame = 0;
    const auto red = solid(4, 2, 255, 0, 0), green = solid(6, 2, 0, 255, 0), blue = solid(4, 2, 0, 0, 255);
    gameFrame(&red, 4, 2);
    gameFrame(&green, 6, 2);
    gameFrame(nullptr, 0, 0);
    gameFrame(&blue, 4, 2);
    capture::closeVideo();
    std::vector<unsigned char> want;
    for (auto const* f : {&red, &red, &red, &blue}) want.insert(want.end(), f->begin(), f->end());
    EXPECT_EQ(bytesOf(tmp.path() + "/frames"), want);
    const std::string log = err.stop();
    EXPECT_NE(log.find("ostrel: запись забега: кадр 6x2 вместо 4x2 — повтор прошлого\n"), std::string::npos)
        << log;
  });
}

// Without ffmpeg the video stops with its message and frames are only kept; an ffmpeg that stops
// taking frames, or is killed, ends only the video: SIGPIPE is ignored, the process goes on and
// the WAV is completed with every frame.
TEST(CaptureMedia, AFailingEncoderEndsOnlyTheVideo) {
  struct Case {
    const char* what;
    std::string limit;  // stand-in that exits after this many bytes; empty: real ffmpeg or none
    bool noFfmpeg, kill;
    const char* message;
  } const cases[] = {
      {"no ffmpeg on PATH", "", true, false, "ostrel: запись забега: ffmpeg не запустить\n"},
      {"ffmpeg exits", "1000", false, false,
       "ostrel: запись забега: ffmpeg не принял кадр — видео остановлено\n"},
      {"ffmpeg killed", "", false, true,
       "ostrel: запись забега: ffmpeg не принял кадр — видео остановлено\n"},
  };
  for (auto const& c : cases) {
    EXPECT_ISOLATED([&] {
      testsupport::TempDir tmp;
      if (c.noFfmpeg) ::setenv("PATH", tmp.path().c_str(), 1);
      if (!c.limit.empty()) {
        fakeFfmpeg(tmp.path(), c.limit);
        ::setenv("PATH", (tmp.path() + ":/usr/bin:/bin").c_str(), 1);
      }
      ::setenv("OSTREL_VIDEO", (tmp.path() + "/v.mp4").c_str(), 1);
      capture::setFrameCounter(runFrame);
      capture::startMedia(true);
      testsupport::StderrCapture err;
      g_frame = 0;
      const auto px = solid(128, 128, 9, 9, 9);  // 64 KiB a frame: a dead reader is seen within two
      for (int i = 0; i < 60; ++i) {
        if (c.kill && i == 10) {
          const int pid = capture::encoderPid();
          ASSERT_GT(pid, 0);
          ::kill(pid, SIGKILL);
          // Wait for it to be gone (a zombie): its end of the pipe is closed then.
          ASSERT_TRUE(testsupport::waitUntil([&] {
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string pidText, name, state;
            stat >> pidText >> name >> state;
            return state == "Z";
          }));
        }
        gameFrame(&px, 128, 128);
      }
      capture::closeVideo();
      const std::string log = err.stop();
      EXPECT_NE(log.find(c.message), std::string::npos) << c.what << "\n" << log;
      EXPECT_EQ(log.find("видео готово"), std::string::npos) << c.what;
      const auto wav = bytesOf(tmp.path() + "/v.wav");
      ASSERT_EQ(wav.size(), 44u + 60 * 6400) << c.what;
      EXPECT_EQ(std::vector<unsigned char>(wav.begin(), wav.begin() + 44), expectedHeader(60 * 800))
          << c.what;
    }) << c.what;
  }
}

// A disk that stops taking the WAV (here a file size limit) is said once, not reported as a
// finished recording; the header counts only the sound that was written whole.
TEST(CaptureMedia, AWavThatStopsBeingWrittenIsReported) {
  EXPECT_ISOLATED([&] {
    testsupport::TempDir tmp;
    ::setenv("PATH", tmp.path().c_str(), 1);  // no ffmpeg: sound only
    const std::string wavPath = tmp.path() + "/v.wav";
    ::setenv("OSTREL_VIDEO", (tmp.path() + "/v.mp4").c_str(), 1);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{44 + 10 * 6400 + 100, RLIM_INFINITY};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    capture::setFrameCounter(runFrame);
    capture::startMedia(true);
    testsupport::StderrCapture err;
    g_frame = 0;
    for (int i = 0; i < 60; ++i) gameFrame(nullptr, 0, 0);
    capture::closeVideo();
    const std::string log = err.stop();
    const std::string message = "ostrel: запись забега: не записать " + wavPath + "\n";
    const size_t at = log.find(message);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(message, at + 1), std::string::npos) << "said once\n" << log;
    const auto wav = bytesOf(wavPath);
    ASSERT_GE(wav.size(), 44u);
    const uint32_t data = wav[40] | wav[41] << 8 | wav[42] << 16 | static_cast<uint32_t>(wav[43]) << 24;
    EXPECT_LT(data, 60u * 6400);
    EXPECT_EQ(data % 6400, 0u);
  });
}

// A WAV that cannot be created ends the process with status 1 after its message; a video asked
// for while recording is ignored.
TEST(CaptureMedia, UnwritableVideoFolderEndsWithStatusOne) {
  testsupport::TempDir tmp;
  const std::string video = tmp.path() + "/missing/run.mp4";
  const std::string errPath = tmp.path() + "/err";
  const int status = testsupport::runIsolated([&] {
    FILE* f = std::freopen(errPath.c_str(), "w", stderr);
    ASSERT_NE(f, nullptr);
    ::setenv("OSTREL_VIDEO", video.c_str(), 1);
    capture::startMedia(true);
    std::fprintf(stderr, "went on\n");
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(testsupport::readFile(errPath),
            "ostrel: запись забега: не записать " + tmp.path() + "/missing/run.wav\n");

  EXPECT_ISOLATED([&] {
    ::setenv("OSTREL_VIDEO", video.c_str(), 1);
    capture::startMedia(false);
    EXPECT_FALSE(capture::videoOn());
  });
}

// Without a WAV the sound goes to the speakers: on SDL's dummy driver the device opens once and
// takes frames while at most 57599 bytes wait; above that a frame's sound is dropped. Frozen
// (paused) after the first frame, the queue ends at 57600 bytes: nine frames, the rest dropped.
TEST(CaptureMedia, SpeakersDropFramesAboveTheQueueCap) {
  EXPECT_ISOLATED([] {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    capture::setFrameCounter(runFrame);
    capture::startMedia(false);
    testsupport::StderrCapture err;
    g_frame = 0;
    gameFrame(nullptr, 0, 0);
    const SDL_AudioDeviceID dev = capture::speakerDevice();
    ASSERT_NE(dev, 0u);
    SDL_PauseAudioDevice(dev, 1);
    SDL_ClearQueuedAudio(dev);
    for (int i = 0; i < 40; ++i) gameFrame(nullptr, 0, 0);
    EXPECT_EQ(SDL_GetQueuedAudioSize(dev), 9u * 6400);
    capture::finishMedia();
    EXPECT_EQ(capture::speakerDevice(), 0u);
    const std::string log = err.stop();
    EXPECT_EQ(log, "ostrel: запись забега: звук — в колонки (SDL, dummy, 48000 Гц)\n");
  });
}

TEST(CaptureMedia, SpeakersThatCannotOpenAreTriedOnce) {
  EXPECT_ISOLATED([] {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    capture::startMedia(false);
    testsupport::StderrCapture err;
    for (int i = 0; i < 5; ++i) gameFrame(nullptr, 0, 0);
    const std::string log = err.stop();
    const std::string line = "ostrel: запись забега: звук в колонки не вывести: ";
    ASSERT_EQ(log.rfind(line, 0), 0u) << log;
    EXPECT_EQ(log.find(line, 1), std::string::npos) << log;
    EXPECT_EQ(capture::speakerDevice(), 0u);
  });
}
