// The program's OpenAL wrappers against OpenAL Soft itself: loopback devices (no sound card) and
// the null output driver. The audio log is on for this whole program so its lines can be read
// back from standard error.
#include "audio/OpenAL.h"

#include <AL/alext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/AudioSettings.h"
#include "platform/settings/Settings.h"
#include "support/audio/Audio.h"
#include "support/gamecopy/PlayerFolder.h"

namespace {

int const kLogOn = ::setenv("OSTREL_AUDIO_LOG", "1", 1);
testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

using audiotest::deviceInt;
using audiotest::ThreadContext;

size_t occurrences(std::string const& text, std::string const& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Loopback mode for the life of the object; devices opened meanwhile are loopback devices.
struct LoopbackMode {
  explicit LoopbackMode(int rate = 48000) { port::audio::useLoopback(rate); }
  ~LoopbackMode() { port::audio::useLoopback(0); }
};

struct Device {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  explicit Device(std::vector<ALCint> attributes = {0}) {
    device = alcOpenDevice(nullptr);
    if (device) context = alcCreateContext(device, attributes.data());
  }
  ~Device() {
    if (context) alcDestroyContext(context);
    if (device) alcCloseDevice(device);
  }
};

TEST(ContextAttributes, RewriteTable) {
  using V = std::vector<ALCint>;
  struct Case {
    char const* what;
    V caller;  // without the terminating 0; empty means a null list
    bool loopback;
    char const* hrtf;
    V expected;
  };
  constexpr ALCint H = ALC_HRTF_SOFT, M = ALC_MONO_SOURCES, F = ALC_FREQUENCY, S = ALC_STEREO_SOURCES;
  V const loopFormat = {
      ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, F, 48000};
  auto cat = [](V a, V const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  Case const cases[] = {
      {"null list", {}, false, "auto", {M, 1024, 0}},
      {"hrtf on overrides the caller's 0", {H, 0}, false, "on", {M, 1024, H, 1, 0}},
      {"hrtf off overrides the caller's 1", {H, 1, F, 22050}, false, "off", {F, 22050, M, 1024, H, 0, 0}},
      {"auto passes no HRTF pair at all", {H, 1, S, 4}, false, "auto", {S, 4, M, 1024, 0}},
      {"only the exact words count", {H, 1}, false, "On", {M, 1024, 0}},
      {"the caller's mono count stays, no 1024", {M, 8, F, 44100}, false, "auto", {M, 8, F, 44100, 0}},
      {"loopback replaces the frequency",
       {F, 22050, M, 8, F, 11025},
       true,
       "auto",
       cat(cat({M, 8}, loopFormat), {0})},
      {"loopback with hrtf", {}, true, "on", cat(loopFormat, {M, 1024, H, 1, 0})},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    V caller = c.caller;
    if (!caller.empty()) caller.push_back(0);
    EXPECT_EQ(
        port::audio::contextAttributes(caller.empty() ? nullptr : caller.data(), c.loopback, 48000, c.hrtf),
        c.expected);
  }
}

TEST(ContextAttributes, ReadBackFromTheLibrary) {
  struct Case {
    char const* hrtf;
    ALCint callerHrtf;
    ALCint expected;
  };
  {
    LoopbackMode loop;
    for (Case c : {Case{"on", 0, 1}, Case{"off", 1, 0}, Case{"auto", 1, 0}}) {
      SCOPED_TRACE(c.hrtf);
      port::audio::setHrtfSetting(c.hrtf);
      Device d({ALC_HRTF_SOFT, c.callerHrtf, ALC_FREQUENCY, 22050, 0});
      ASSERT_NE(d.context, nullptr);
      EXPECT_EQ(deviceInt(d.device, ALC_HRTF_SOFT), c.expected);
      EXPECT_EQ(deviceInt(d.device, ALC_FREQUENCY), 48000) << "loopback renders at its own rate";
      EXPECT_EQ(deviceInt(d.device, ALC_MONO_SOURCES), 1024);
    }
    port::audio::setHrtfSetting("auto");
    Device own({ALC_MONO_SOURCES, 300, 0});
    ASSERT_NE(own.context, nullptr);
    EXPECT_EQ(deviceInt(own.device, ALC_MONO_SOURCES), 300);
  }
  Device output({ALC_FREQUENCY, 22050, 0});
  ASSERT_NE(output.context, nullptr) << "null driver (ALSOFT_DRIVERS=null)";
  EXPECT_EQ(deviceInt(output.device, ALC_FREQUENCY), 22050) << "an output device keeps the caller's rate";
}

TEST(ListenerGain, FollowsTheVolumeSetting) {
  LoopbackMode loop;
  struct Case {
    char const* stored;
    float gain;
  };
  for (Case c : {Case{"99", 0.99f}, Case{"0", 0.0f}, Case{"100", 1.0f}, Case{"", 1.0f}, Case{"250", 1.0f},
                 Case{"-5", 0.0f}, Case{"abc", 0.0f}, Case{"40", 0.4f}}) {
    SCOPED_TRACE(c.stored);
    port::platform::settings::set("volume", c.stored);
    Device d;
    ASSERT_NE(d.context, nullptr);
    ThreadContext use(d.context);
    ALfloat gain = -1;
    alGetListenerf(AL_GAIN, &gain);
    EXPECT_FLOAT_EQ(gain, c.gain);
  }
  port::audio::setVolumeSetting(150);
  EXPECT_EQ(port::platform::settings::get("volume", ""), "100");
  EXPECT_EQ(port::audio::volumeSetting(), 100);
}

// One loopback device playing a looping stereo sine straight to its channels.
struct SineDevice : Device {
  ALuint buffer = 0, source = 0;
  SineDevice(int period, float left, float right) {
    if (!context) return;
    ThreadContext use(context);
    std::vector<float> pcm = audiotest::stereoSine(48000, period, left, right);
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_STEREO_FLOAT32, pcm.data(),
                 static_cast<ALsizei>(pcm.size() * sizeof(float)), 48000);
    alGenSources(1, &source);
    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, AL_TRUE);
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcePlay(source);
  }
  ~SineDevice() {
    if (!context) return;
    ThreadContext use(context);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
  }
};

TEST(Loopback, RenderSumsEveryDeviceSampleBySample) {
  std::vector<float> out(1600, 7.0f);
  port::audio::renderLoopback(out.data(), 800);
  EXPECT_EQ(out, std::vector<float>(1600, 0.0f)) << "no loopback device: silence";

  LoopbackMode loop;
  SineDevice a(48, 0.25f, 0.125f);
  SineDevice b(96, 0.5f, -0.25f);
  ASSERT_NE(a.source, 0u);
  ASSERT_NE(b.source, 0u);
  std::vector<float> const sa = audiotest::stereoSine(48000, 48, 0.25f, 0.125f, 1);
  std::vector<float> const sb = audiotest::stereoSine(48000, 96, 0.5f, -0.25f, 1);
  double worst = 0;
  float peak = 0;
  for (int call = 0; call < 6; ++call) {
    port::audio::renderLoopback(out.data(), 800);
    for (int i = 0; i < 800; ++i) {
      int frame = call * 800 + i;
      for (int ch = 0; ch < 2; ++ch) {
        float want =
            sa[static_cast<size_t>((frame % 48) * 2 + ch)] + sb[static_cast<size_t>((frame % 96) * 2 + ch)];
        worst = std::max(worst, std::abs(double(out[static_cast<size_t>(i * 2 + ch)]) - want));
        peak = std::max(peak, std::abs(out[static_cast<size_t>(i * 2 + ch)]));
      }
    }
  }
  EXPECT_LT(worst, 1e-4);
  EXPECT_GT(peak, 0.6f) << "both mixes reach the output, unclamped";
}

// Frames an output device has played of a looping source on it.
struct PlayingOutput : Device {
  ALuint buffer = 0, source = 0;
  PlayingOutput() {
    if (!context) return;
    ThreadContext use(context);
    std::vector<short> silence(4410, 0);
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, silence.data(), static_cast<ALsizei>(silence.size() * 2), 44100);
    alGenSources(1, &source);
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcePlay(source);
  }
  ~PlayingOutput() {
    if (!context) return;
    ThreadContext use(context);
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
  }
  ALint offset() {
    ThreadContext use(context);
    ALint v = -1;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &v);
    return v;
  }
  bool moves() {
    ALint first = offset();
    return audiotest::waitFor([&] { return offset() != first; });
  }
  // Still after an unpaused reference output has played a tenth of a second.
  bool stands() {
    ALint first = offset();
    audiotest::ReferenceOutput reference;
    return reference.ok() && reference.waitFrames(4410) && offset() == first;
  }
};

TEST(Session, PauseAndResumeEveryOutputDevice) {
  PlayingOutput first;
  ASSERT_NE(first.source, 0u) << "null driver (ALSOFT_DRIVERS=null)";
  ASSERT_TRUE(first.moves());

  testing::internal::CaptureStderr();
  port::audio::setSessionActive(false);
  port::audio::setSessionActive(false);  // no change: nothing happens
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(err, "ostrel: звук: пауза (устройств: 1)\n"), 1u) << err;
  EXPECT_TRUE(first.stands());

  PlayingOutput later;  // opened while paused: paused at once
  ASSERT_NE(later.source, 0u);
  EXPECT_TRUE(later.stands());

  testing::internal::CaptureStderr();
  port::audio::setSessionActive(true);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ostrel: звук: снова играет (устройств: 2)\n"), std::string::npos) << err;
  EXPECT_TRUE(first.moves());
  EXPECT_TRUE(later.moves());
}

TEST(Sources, CountsAndTheirMessages) {
  // No current context: nothing is made; the first refusal of the run is also said on stderr.
  ALuint none[2] = {5, 5};
  testing::internal::CaptureStderr();
  alGenSources(2, none);
  alSourcePlay(77);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(none[0], 0u);
  EXPECT_EQ(occurrences(err, "ostrel: OpenAL не дал источник (нет текущего контекста, у контекста их 0)\n"),
            1u)
      << err;
  EXPECT_EQ(
      occurrences(err, "ostrel: звук: OpenAL не дал источник — нет текущего контекста, у контекста их 0\n"),
      1u);
  EXPECT_EQ(occurrences(err, "ostrel: звук: alSourcePlay(77) без текущего контекста\n"), 1u);

  LoopbackMode loop;
  Device d({ALC_MONO_SOURCES, 1, ALC_STEREO_SOURCES, 0, 0});  // OpenAL Soft still gives 256 in all
  ASSERT_NE(d.context, nullptr);
  ThreadContext use(d.context);
  std::vector<ALuint> names(256);
  testing::internal::CaptureStderr();
  alGenSources(63, names.data());
  std::string below = testing::internal::GetCapturedStderr();
  EXPECT_EQ(below.find("источников у контекста"), std::string::npos) << below;

  testing::internal::CaptureStderr();
  alGenSources(1, names.data() + 63);    // 63 -> 64 crosses a step of 64
  alGenSources(1, names.data() + 64);    // 64 -> 65 does not
  alGenSources(191, names.data() + 65);  // 65 -> 256 crosses
  alDeleteSources(1, names.data() + 255);
  alGenSources(1, names.data() + 255);  // 255 -> 256 crosses again
  ALuint more[2] = {1, 1};
  alGenSources(2, more);  // over the limit: refused, no stderr message a second time
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(err, "ostrel: звук: источников у контекста — 64\n"), 1u) << err;
  EXPECT_EQ(occurrences(err, "источников у контекста — 65"), 0u);
  EXPECT_EQ(occurrences(err, "ostrel: звук: источников у контекста — 256\n"), 2u);
  EXPECT_EQ(more[0], 0u);
  EXPECT_EQ(occurrences(err, "ostrel: звук: OpenAL не дал источник — предел контекста, у контекста их 256\n"),
            1u);
  EXPECT_EQ(occurrences(err, "ostrel: OpenAL не дал источник ("), 0u) << "said once per run";
  alDeleteSources(256, names.data());
}

TEST(Sources, SilentCopiesSayWhy) {
  testing::internal::CaptureStderr();
  ostrel_audio_silent(0, AL_INITIAL);
  ostrel_audio_silent(12, AL_INITIAL);
  ostrel_audio_silent(13, AL_STOPPED);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(err, "ostrel: звук: копия события молчала (без источника) — освобождена\n"), 1u)
      << err;
  EXPECT_EQ(occurrences(err, "молчала (источник не запущен) —"), 0u) << "the stderr message is said once";
  EXPECT_EQ(occurrences(err, "молчала (источник не отвечает) —"), 0u);
  EXPECT_NE(err.find("ostrel: звук: копия события молчала (без источника, источник 0) — освобождена\n"),
            std::string::npos);
  EXPECT_NE(
      err.find("ostrel: звук: копия события молчала (источник не запущен, источник 12) — освобождена\n"),
      std::string::npos);
  EXPECT_NE(
      err.find("ostrel: звук: копия события молчала (источник не отвечает, источник 13) — освобождена\n"),
      std::string::npos);
}

TEST(ProcAddress, OwnNamesAndTheLibrarys) {
  EXPECT_EQ(alGetProcAddress("alcMacOSXMixerOutputRate"), nullptr);
  EXPECT_EQ(alGetProcAddress("alNoSuchFunction"), nullptr);
  EXPECT_NE(alGetProcAddress("alGenBuffers"), nullptr);

  LoopbackMode loop;
  Device d;
  ASSERT_NE(d.context, nullptr);
  ThreadContext use(d.context);
  using Static = void (*)(ALint, ALenum, ALvoid*, ALsizei, ALsizei);
  auto upload = reinterpret_cast<Static>(alGetProcAddress("alBufferDataStatic"));
  ASSERT_NE(upload, nullptr);
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  std::vector<short> pcm(1000, 1234);
  upload(static_cast<ALint>(buffer), AL_FORMAT_STEREO16, pcm.data(), 2000, 22050);
  pcm.assign(pcm.size(), 0);  // the library kept its own copy
  ALint size = 0, rate = 0;
  alGetBufferi(buffer, AL_SIZE, &size);
  alGetBufferi(buffer, AL_FREQUENCY, &rate);
  EXPECT_EQ(size, 2000);
  EXPECT_EQ(rate, 22050);
  alDeleteBuffers(1, &buffer);
}

TEST(ContextLog, SaysHrtfVolumeAndSources) {
  LoopbackMode loop;
  port::audio::setHrtfSetting("on");
  port::audio::setVolumeSetting(57);
  testing::internal::CaptureStderr();
  {
    Device d;  // 1024 mono sources and the library's one stereo source
    ASSERT_NE(d.context, nullptr);
  }
  std::string err = testing::internal::GetCapturedStderr();
  port::audio::setHrtfSetting("auto");
  port::audio::setVolumeSetting(100);
  EXPECT_NE(err.find("ostrel: звук: контекст OpenAL, объёмный звук (HRTF) включён — настройка «on», общая "
                     "громкость 57 %, источников до 1025\n"),
            std::string::npos)
      << err;
}

}  // namespace
