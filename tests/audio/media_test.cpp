// The runtime's media players over a game copy made here: which player a resource gets, the
// manager's list, sound effects on the shared OpenAL context (read back from loopback devices),
// streaming through the AudioQueue emulation, and the video player's events.
#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "apple/files/Files.h"
#include "apple/objc/MainThread.h"
#include "audio/AudioToolbox.h"
#include "audio/OpenAL.h"
#include "runtime/app/MinimalAudio.h"
#include "runtime/lang/System.h"
#include "runtime/media/Manager.h"
#include "runtime/media/PlayerIPhoneCoreAudio.h"
#include "runtime/media/PlayerIPhoneOpenAL.h"
#include "runtime/media/PlayerIPhoneVideo.h"
#include "support/audio/Audio.h"
#include "support/capture/StderrCapture.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/wait/WaitUntil.h"

using midp::Manager;
using midp::Player;
using midp::PlayerIPhoneCoreAudio;
using midp::PlayerIPhoneOpenAL;
using midp::PlayerIPhoneVideo;
using midp::ReferenceCountedPointer;

// What the players hand OpenAL in the shared context, recorded on the way through.
std::atomic<int> g_sharedBuffersMade{0};
std::atomic<int> g_sharedSourcesMade{0};
std::atomic<int> g_monoSourceLimit{0};  // >0: the next contexts ask for this many sources
std::atomic<long long> g_queuedBytes{0};  // bytes the streaming player put on its source so far

extern "C" {
void __real_alGenBuffers(ALsizei n, ALuint* names);
void __real_alGenSources(ALsizei n, ALuint* names);
ALCcontext* __real_alcCreateContext(ALCdevice* device, ALCint const* attributes);
void __real_alSourceQueueBuffers(ALuint source, ALsizei n, ALuint const* buffers);

void __wrap_alSourceQueueBuffers(ALuint source, ALsizei n, ALuint const* buffers) {
  __real_alSourceQueueBuffers(source, n, buffers);
  for (ALsizei i = 0; i < n; ++i) {
    ALint size = 0;
    alGetBufferi(buffers[i], AL_SIZE, &size);
    g_queuedBytes += size;
  }
}

void __wrap_alGenBuffers(ALsizei n, ALuint* names) {
  __real_alGenBuffers(n, names);
  if (alcGetCurrentContext() == PlayerIPhoneOpenAL::getSharedContext()) g_sharedBuffersMade += n;
}
void __wrap_alGenSources(ALsizei n, ALuint* names) {
  __real_alGenSources(n, names);
  if (alcGetCurrentContext() == PlayerIPhoneOpenAL::getSharedContext() && names && names[0])
    g_sharedSourcesMade += n;
}
ALCcontext* __wrap_alcCreateContext(ALCdevice* device, ALCint const* attributes) {
  int limit = g_monoSourceLimit.load();
  if (limit <= 0) return __real_alcCreateContext(device, attributes);
  ALCint few[] = {ALC_MONO_SOURCES, limit, ALC_STEREO_SOURCES, 0, 0};
  return __real_alcCreateContext(device, few);
}
}

namespace {

constexpr int kMix = 48000;  // loopback rate

std::string le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A PCM WAV file: format tag 1, samples as given.
std::string wav(int rate, int channels, int bits, std::string const& samples) {
  int block = channels * bits / 8;
  return "RIFF" + le(static_cast<uint32_t>(36 + samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
         le(static_cast<uint32_t>(channels), 2) + le(static_cast<uint32_t>(rate), 4) +
         le(static_cast<uint32_t>(rate * block), 4) + le(static_cast<uint32_t>(block), 2) +
         le(static_cast<uint32_t>(bits), 2) + "data" + le(static_cast<uint32_t>(samples.size()), 4) + samples;
}

// Mono 16-bit noise (fixed seed) that starts loud, so that its first sample is found in the mix.
std::vector<short> noise16(int frames) {
  std::vector<short> v(static_cast<size_t>(frames));
  uint32_t seed = 987654321;
  for (short& s : v) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<short>(static_cast<int>(seed >> 16) % 16000 - 8000);
  }
  if (!v.empty()) v[0] = 12000;
  return v;
}

// A WAV file of 32-bit float samples (format tag 3): not integer PCM, so it streams through the
// decoder, and each k/32768 comes out of it as k exactly.
std::string floatWav(int rate, std::vector<short> const& samples) {
  std::string data;
  for (short s : samples) {
    float f = static_cast<float>(s) / 32768.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    data += le(bits, 4);
  }
  return "RIFF" + le(static_cast<uint32_t>(36 + data.size()), 4) + "WAVEfmt " + le(16, 4) + le(3, 2) + le(1, 2) +
         le(static_cast<uint32_t>(rate), 4) + le(static_cast<uint32_t>(rate * 4), 4) + le(4, 2) + le(32, 2) +
         "data" + le(static_cast<uint32_t>(data.size()), 4) + data;
}

// Mono 16-bit square wave, loud enough to find in the mix.
std::string square16(int frames, int period = 40) {
  std::string s;
  for (int i = 0; i < frames; ++i)
    s += le(static_cast<uint16_t>((i % period) < period / 2 ? 12000 : -12000), 2);
  return s;
}

struct Fixture : testing::Environment {
  void SetUp() override {
    port::audio::useLoopback(kMix);
    std::string d = tmp.path();
    ASSERT_TRUE(audiotest::ffmpeg(
        "-f lavfi -i \"sine=frequency=500:sample_rate=8000:duration=0.2,volume=6,apad=pad_dur=0.2\" "
        "-ac 1 -c:a pcm_mulaw " +
        d + "/tone.wav"));
    ASSERT_TRUE(
        audiotest::ffmpeg("-f lavfi -i \"sine=frequency=500:sample_rate=8000:duration=2,volume=6\" -ac 1 "
                          "-c:a pcm_mulaw " +
                          d + "/long.wav"));
    ASSERT_TRUE(audiotest::ffmpeg("-f lavfi -i \"sine=frequency=440:sample_rate=22050:duration=0.5\" -ac 1 " +
                                  d + "/music.mp3"));
    gamecopy::GameCopy copy;
    copy.addFile("res/beep.wav", wav(22050, 1, 16, square16(2205)));  // 0.1 s
    copy.addFile("res/beep8.wav", wav(11025, 1, 8, std::string(1102, '\x20')));
    copy.addFile("res/wide24.wav", wav(22050, 2, 24, std::string(6 * 1000 + 2, '\x10')));
    copy.addFile("res/stereo.wav", wav(22050, 2, 16, std::string(4 * 1000, '\x10')));
    copy.addFile("res/tone.wav", gamecopy::readFile(d + "/tone.wav"));
    copy.addFile("res/long.wav", gamecopy::readFile(d + "/long.wav"));
    copy.addFile("res/music.mp3", gamecopy::readFile(d + "/music.mp3"));
    copy.addFile("res/intro.m4v", "not a sound at all");
    copy.addFile("beep.wav", wav(22050, 1, 16, square16(100)));  // outside res
    copy.addFile("res/gone.wav", wav(22050, 1, 16, square16(100)));
    copy.addFile("res/noise.wav", floatWav(kMix, noise16(3 * kMix / 2)));  // 1.5 s at the mix rate
    std::string app = copy.writeApp(d + "/copy");
    std::string err;
    ASSERT_TRUE(port::files::openGame(app, &err)) << err;
    // Listed in the copy's tree, but gone from the folder: found, and cannot be opened.
    ASSERT_EQ(::unlink((app + "/res/gone.wav").c_str()), 0);
  }
  gamecopy::TempDir tmp;
};

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);
testing::Environment* const kCopy = testing::AddGlobalTestEnvironment(new Fixture);

Player* create(char const* name) {
  ReferenceCountedPointer<midp::String> s(name ? new midp::String(name) : nullptr);
  return Manager::createPlayer(s);
}

// Closes the caller's player and gives its reference back; the next update unlists it.
void done(Player* p) {
  if (!p) return;
  p->close();
  midp::DECREF(midp::refCounted(p));
}

std::string className(Player* p) {
  ReferenceCountedPointer<midp::Class> c(p->getClass());
  ReferenceCountedPointer<midp::String> n(c->getName());
  std::string out;
  for (int i = 0; i < n->length(); ++i) out += static_cast<char>(n->charAt(i));
  return out;
}

// Renders the mix and answers the loudest sample of the left channel.
float renderPeak(int frames) {
  std::vector<float> out(static_cast<size_t>(2 * frames));
  port::audio::renderLoopback(out.data(), frames);
  float peak = 0;
  for (int i = 0; i < frames; ++i) peak = std::max(peak, std::abs(out[static_cast<size_t>(2 * i)]));
  return peak;
}

ALint sourceState(ALuint source) {
  AudioLock lock;
  ALint s = 0;
  alGetSourcei(source, AL_SOURCE_STATE, &s);
  alGetError();
  return s;
}

struct Events : midp::PlayerListener {
  struct Event {
    std::string name;
    long long time;  // the Long's value, -2 without data
    bool onMain;
  };
  std::mutex mu;
  std::vector<Event> list;
  void playerUpdate(Player const*, char const* event, midp::Object* data) override {
    auto* time = dynamic_cast<midp::Long*>(data);
    std::lock_guard<std::mutex> lock(mu);
    list.push_back({event, time ? time->longValue() : -2, port::objc::isMainThread()});
  }
  std::vector<std::string> names() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<std::string> out;
    for (auto& e : list) out.push_back(e.name);
    return out;
  }
  bool has(std::string const& name) {
    auto n = names();
    return std::find(n.begin(), n.end(), name) != n.end();
  }
};

// ---- the manager ----

TEST(MediaManager, ResourceNamesChooseThePlayer) {
  struct Case {
    char const* name;
    char const* kind;  // class name; null: no player
  } const cases[] = {
      {"beep.wav", "javax.microedition.media.iphone.PlayerIPhoneOpenAL"},
      {"/beep.wav", "javax.microedition.media.iphone.PlayerIPhoneOpenAL"},
      {"beep8.wav", "javax.microedition.media.iphone.PlayerIPhoneOpenAL"},
      {"tone.wav", "javax.microedition.media.iphone.PlayerIPhoneCoreAudio"},  // µ-law WAV
      {"music.mp3", "javax.microedition.media.iphone.PlayerIPhoneCoreAudio"},
      {"intro.m4v", "javax.microedition.media.Player"},
      {"/intro.m4v", "javax.microedition.media.Player"},
      {"beep", nullptr},  // the extension is part of the name
      {"missing.wav", nullptr},
      {"gone.wav", nullptr},  // found, but cannot be opened
      {"", nullptr},
      {nullptr, nullptr},
  };
  ASSERT_TRUE(port::files::stat(port::files::bundle() + "/res/gone.wav").exists) << "the copy lists it";
  Manager::update();
  int const before = Manager::playerCount();
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    testsupport::StderrCapture err;
    Player* p = create(c.name);
    std::string said = err.text();
    err.stop();
    if (!c.kind) {
      EXPECT_EQ(p, nullptr);
      EXPECT_EQ(Manager::playerCount(), before) << "nothing listed";
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(className(p), c.kind);
    EXPECT_EQ(p->getState(), Player::UNREALIZED);
    EXPECT_EQ(p->getRefCount(), std::string(c.kind) == "javax.microedition.media.Player" ? 3 : 2)
        << "the caller's and the list's (and the video object's)";
    EXPECT_EQ(Manager::playerCount(), before + 1);
    if (std::strstr(c.name, "m4v")) {
      EXPECT_NE(dynamic_cast<PlayerIPhoneVideo*>(p), nullptr);
      EXPECT_EQ(said.find("не декодируется"), std::string::npos) << "the video file is not opened: " << said;
    }
    done(p);
    Manager::update();
    EXPECT_EQ(Manager::playerCount(), before);
  }
}

TEST(MediaManager, ListedUntilTheCallerReleasesAndDuplicates) {
  Manager::update();
  int const before = Manager::playerCount();
  Player* p = create("beep.wav");
  ASSERT_NE(p, nullptr);
  Player* copy = Manager::createDuplicatePlayer(p);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getRefCount(), 2);
  EXPECT_EQ(static_cast<PlayerIPhoneOpenAL*>(copy)->getBuffer(),
            static_cast<PlayerIPhoneOpenAL*>(p)->getBuffer());
  EXPECT_EQ(Manager::playerCount(), before + 2);

  Player* music = create("tone.wav");
  ASSERT_NE(music, nullptr);
  EXPECT_EQ(Manager::createDuplicatePlayer(music), nullptr) << "a stream cannot be shared";
  EXPECT_EQ(Manager::createDuplicatePlayer(nullptr), nullptr);
  EXPECT_EQ(Manager::playerCount(), before + 3);

  // The caller lets go: still listed (and updated) until the next pass.
  midp::DECREF(midp::refCounted(p));
  EXPECT_EQ(Manager::playerCount(), before + 3);
  long const passes = port::audio::mediaUpdateCount();
  port::audio::runMediaUpdate();  // the runtime timer's path
  EXPECT_EQ(port::audio::mediaUpdateCount(), passes + 1);
  EXPECT_EQ(Manager::playerCount(), before + 2);
  Manager::update();
  EXPECT_EQ(Manager::playerCount(), before + 2) << "the others are still held";
  done(copy);
  done(music);
  Manager::update();
  EXPECT_EQ(Manager::playerCount(), before);
  Manager::update();  // an empty list or one with nothing to drop
}

// ---- sound effects ----

std::vector<Player*> copiesOf(char const* name, int n) {
  std::vector<Player*> v{create(name)};
  while (static_cast<int>(v.size()) < n) v.push_back(Manager::createDuplicatePlayer(v[0]));
  return v;
}

void doneAll(std::vector<Player*>& v) {
  for (Player* p : v) done(p);
  v.clear();
  Manager::update();
}

TEST(SoundEffects, FortyCopiesShareOneBufferAndThePoolIsReused) {
  PlayerIPhoneOpenAL::createShared();
  int const buffers0 = g_sharedBuffersMade.load();
  std::vector<Player*> copies = copiesOf("beep.wav", 40);
  auto sources = [&] {
    std::set<ALuint> s;
    for (Player* p : copies) s.insert(static_cast<PlayerIPhoneOpenAL*>(p)->getSource());
    return s;
  };
  for (Player* p : copies) p->prefetch();
  EXPECT_EQ(g_sharedBuffersMade.load() - buffers0, 1) << "one upload for every copy";
  ALuint buffer = static_cast<PlayerIPhoneOpenAL*>(copies[0])->getBuffer()->getSharedBuffer();
  EXPECT_NE(buffer, 0u);
  for (Player* p : copies) {
    EXPECT_EQ(p->getState(), Player::PREFETCHED);
    EXPECT_EQ(static_cast<PlayerIPhoneOpenAL*>(p)->getBuffer()->getSharedBuffer(), buffer);
  }
  std::set<ALuint> first = sources();
  EXPECT_EQ(first.size(), 40u);
  EXPECT_EQ(first.count(0), 0u);

  for (Player* p : copies) static_cast<PlayerIPhoneOpenAL*>(p)->deallocate();
  for (Player* p : copies) {
    EXPECT_EQ(static_cast<PlayerIPhoneOpenAL*>(p)->getSource(), 0u);
    EXPECT_EQ(p->getState(), Player::PREFETCHED) << "keeps its state, loses its source";
  }
  EXPECT_GE(midp::g_sourcePool.free.size(), 40u);

  // The next copies take the same names from the pool and share the one buffer.
  int const made = g_sharedSourcesMade.load();
  std::vector<Player*> next;
  for (int i = 0; i < 40; ++i) next.push_back(Manager::createDuplicatePlayer(copies[0]));
  for (Player* p : next) p->prefetch();
  std::set<ALuint> again;
  for (Player* p : next) again.insert(static_cast<PlayerIPhoneOpenAL*>(p)->getSource());
  EXPECT_EQ(g_sharedSourcesMade.load(), made) << "no new source made";
  EXPECT_EQ(again, first);
  EXPECT_EQ(g_sharedBuffersMade.load() - buffers0, 1);
  doneAll(next);
  doneAll(copies);
}

TEST(SoundEffects, UploadFormats) {
  struct Case {
    char const* name;
    ALenum format;
    ALint bits, channels, size;
  } const cases[] = {
      {"beep.wav", AL_FORMAT_MONO16, 16, 1, 4410},
      {"beep8.wav", AL_FORMAT_MONO8, 8, 1, 1102},
      {"stereo.wav", AL_FORMAT_STEREO16, 16, 2, 4000},
      {"wide24.wav", AL_FORMAT_STEREO16, 16, 2, 6000},  // whole 16-bit frames of the 6002 bytes
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Player* p = create(c.name);
    ASSERT_NE(p, nullptr);
    p->realize();
    auto* fx = static_cast<PlayerIPhoneOpenAL*>(p);
    EXPECT_EQ(fx->getBuffer()->getFormat(), c.format);
    ALuint b = fx->getBuffer()->getSharedBuffer();
    ALint bits = 0, channels = 0, size = 0;
    {
      AudioLock lock;
      alGetBufferi(b, AL_BITS, &bits);
      alGetBufferi(b, AL_CHANNELS, &channels);
      alGetBufferi(b, AL_SIZE, &size);
    }
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(size, c.size);
    ReferenceCountedPointer<midp::String> type(p->getContentType());
    EXPECT_TRUE(type && type->equals("audio/x-wav"));
    done(p);
  }
  Manager::update();
}

TEST(SoundEffects, LoopCountsAndRestarts) {
  struct Case {
    int loops;
    bool stillPlaying;
  } const cases[] = {{-1, true}, {3, false}, {0, false}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.loops);
    Player* p = create("beep.wav");
    auto* fx = static_cast<PlayerIPhoneOpenAL*>(p);
    p->prefetch();
    p->setLoopCount(c.loops);  // after prefetch, which resets looping
    EXPECT_EQ(p->getLoopCount(), 0) << "not stored";
    p->start();
    EXPECT_EQ(p->getState(), Player::STARTED);
    EXPECT_GT(renderPeak(2400), 0.05f) << "heard at once";
    renderPeak(3 * 4800);  // three times the sound's length
    Manager::update();
    float tail = renderPeak(2400);
    if (c.stillPlaying) {
      EXPECT_EQ(p->getState(), Player::STARTED);
      EXPECT_EQ(sourceState(fx->getSource()), AL_PLAYING);
      EXPECT_GT(tail, 0.05f);
      p->stop();
      EXPECT_EQ(p->getState(), Player::REALIZED);
    } else {
      EXPECT_EQ(p->getState(), Player::REALIZED) << "finished, stopped and rewound";
      EXPECT_EQ(sourceState(fx->getSource()), AL_INITIAL);
      EXPECT_EQ(tail, 0.0f);
    }
    done(p);
  }
  Manager::update();
}

// The left channel of one play of a fresh copy of beep.wav from the first frame rendered after its
// start, with the volume and pitch set before.
std::vector<float> playedBeep(int volume, float pitch) {
  Player* p = create("beep.wav");
  auto* fx = static_cast<PlayerIPhoneOpenAL*>(p);
  p->prefetch();
  fx->setVolume(volume);
  fx->setPitchFactor(pitch);
  p->start();
  constexpr int kFrames = 9600;  // twice the sound's length at pitch 1
  std::vector<float> out(2 * kFrames), left(kFrames);
  port::audio::renderLoopback(out.data(), kFrames);
  for (int i = 0; i < kFrames; ++i) left[static_cast<size_t>(i)] = out[static_cast<size_t>(2 * i)];
  done(p);
  Manager::update();
  return left;
}

// Frames until the last audible one, and the sign changes on the way.
struct Heard {
  int length = 0, crossings = 0;
};
Heard heard(std::vector<float> const& left) {
  Heard h;
  for (size_t i = 0; i < left.size(); ++i)
    if (std::abs(left[i]) > 1e-3f) h.length = static_cast<int>(i) + 1;
  for (int i = 1; i < h.length; ++i)
    if ((left[static_cast<size_t>(i)] < 0) != (left[static_cast<size_t>(i - 1)] < 0)) ++h.crossings;
  return h;
}

TEST(SoundEffects, TheOutputFollowsTheVolumeThePitchAndTheFilesRate) {
  // 2205 frames at 22050 Hz with a 40-frame period: 0.1 s (4800 mix frames), 55 periods of
  // 87.07 mix frames each.
  const std::vector<float> full = playedBeep(100, 1.0f);
  const Heard h = heard(full);
  EXPECT_NEAR(h.length, 4800, 48) << "played at the file's own rate";
  ASSERT_GT(h.crossings, 100);
  EXPECT_NEAR(2.0 * h.length / h.crossings, 40.0 * kMix / 22050, 2.0) << "the square's period";
  float peak = 0;
  for (float v : full) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.1f);

  // Half the volume is half of every sample.
  const std::vector<float> half = playedBeep(50, 1.0f);
  float worst = 0;
  for (size_t i = 0; i < full.size(); ++i) worst = std::max(worst, std::abs(half[i] - 0.5f * full[i]));
  EXPECT_LT(worst, 1e-3f);

  // Pitch 1.5: the same periods in two thirds of the time.
  const Heard fast = heard(playedBeep(100, 1.5f));
  EXPECT_NEAR(fast.length, 3200, 48);
  EXPECT_NEAR(fast.crossings, h.crossings, 2);
  EXPECT_NEAR(2.0 * fast.length / fast.crossings, 40.0 * kMix / 22050 / 1.5, 2.0);
}

TEST(SoundEffects, StartOnAPlayingCopyChangesNothingOnAFinishedOneRestarts) {
  Player* p = create("beep.wav");
  auto* fx = static_cast<PlayerIPhoneOpenAL*>(p);
  p->start();
  renderPeak(2400);  // half of it
  auto offset = [&] {
    AudioLock lock;
    ALint o = -1;
    alGetSourcei(fx->getSource(), AL_SAMPLE_OFFSET, &o);
    return o;
  };
  ALint const half = offset();
  EXPECT_GT(half, 500);
  p->start();
  EXPECT_EQ(offset(), half);
  EXPECT_EQ(sourceState(fx->getSource()), AL_PLAYING);
  renderPeak(4800);
  Manager::update();
  EXPECT_EQ(p->getState(), Player::REALIZED);
  p->start();
  EXPECT_EQ(p->getState(), Player::STARTED);
  EXPECT_EQ(sourceState(fx->getSource()), AL_PLAYING);
  EXPECT_LT(offset(), 100) << "from the start";
  done(p);
  Manager::update();
}

TEST(SoundEffects, ControlsAndListener) {
  PlayerIPhoneOpenAL::destroyShared();
  PlayerIPhoneOpenAL::setListenerVelocity(1, 2, 3);  // nothing to set yet
  EXPECT_FALSE(PlayerIPhoneOpenAL::doesSharedContextExist());

  Player* p = create("beep.wav");
  auto* fx = static_cast<PlayerIPhoneOpenAL*>(p);
  EXPECT_EQ(fx->getVolume(), 0) << "no source yet";
  EXPECT_EQ(fx->getPitchFactor(), 1.0f);
  p->prefetch();
  EXPECT_TRUE(PlayerIPhoneOpenAL::doesSharedContextExist());
  Manager::setListenerVelocity(1, 2, 3);
  Manager::setListenerPosition(4, 5, 6);
  Manager::setListenerOrientation(0, 0, -1, 0, 1, 0);
  {
    AudioLock lock;
    ALfloat v[3] = {0, 0, 0}, pos[3] = {0, 0, 0};
    alGetListener3f(AL_VELOCITY, &v[0], &v[1], &v[2]);
    alGetListener3f(AL_POSITION, &pos[0], &pos[1], &pos[2]);
    EXPECT_EQ(std::vector<float>(v, v + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(pos, pos + 3), (std::vector<float>{4, 5, 6}));
  }
  EXPECT_EQ(fx->getVolume(), 100);
  fx->setVolume(50);
  EXPECT_EQ(fx->getVolume(), 50);
  fx->setPitchFactor(1.5f);
  EXPECT_EQ(fx->getPitchFactor(), 1.5f);
  fx->setPosition(7, 8, 9);
  p->start();
  {
    AudioLock lock;
    ALfloat x = 0, y = 0, z = 0;
    alGetSource3f(fx->getSource(), AL_POSITION, &x, &y, &z);
    EXPECT_EQ(std::vector<float>({x, y, z}), (std::vector<float>{7, 8, 9})) << "kept and applied again";
  }
  struct Case {
    char const* name;
    midp::Control* want;
  } const cases[] = {{"VolumeControl", static_cast<midp::VolumeControl*>(fx)},
                     {"PitchControl", static_cast<midp::PitchControl*>(fx)},
                     {"PositionControl", static_cast<midp::PositionControl*>(fx)},
                     {"TempoControl", nullptr}};
  for (auto const& c : cases) {
    ReferenceCountedPointer<midp::String> n(new midp::String(c.name));
    EXPECT_EQ(fx->getControl(n), c.want) << c.name;
  }
  EXPECT_EQ(p->getVolumeControl(), static_cast<midp::VolumeControl*>(fx));
  done(p);
  Manager::update();
}

TEST(SoundEffects, ExhaustedSourcesLeaveACopyWithoutSourceAndItIsReleased) {
  // OpenAL Soft gives a context at least 256 sources, however few are asked for.
  PlayerIPhoneOpenAL::destroyShared();
  g_monoSourceLimit = 4;
  std::vector<Player*> copies = copiesOf("beep.wav", 300);
  for (Player* p : copies) p->prefetch();
  g_monoSourceLimit = 0;
  std::vector<Player*> with, without;
  for (Player* p : copies) {
    EXPECT_EQ(p->getState(), Player::PREFETCHED);
    (static_cast<PlayerIPhoneOpenAL*>(p)->getSource() ? with : without).push_back(p);
  }
  ASSERT_FALSE(with.empty());
  ASSERT_FALSE(without.empty()) << "the context gave every copy a source";
  for (Player* p : copies) p->start();
  for (Player* p : copies) EXPECT_EQ(p->getState(), Player::STARTED) << "started, if silently";
  Manager::update();
  for (Player* p : with) EXPECT_EQ(p->getState(), Player::STARTED);
  for (Player* p : without) EXPECT_EQ(p->getState(), Player::REALIZED) << "the silent copy is released";
  // Sources given back are taken by the next start.
  static_cast<PlayerIPhoneOpenAL*>(with[0])->deallocate();
  without[0]->start();
  EXPECT_NE(static_cast<PlayerIPhoneOpenAL*>(without[0])->getSource(), 0u);
  Manager::update();
  EXPECT_EQ(without[0]->getState(), Player::STARTED);
  doneAll(copies);
  PlayerIPhoneOpenAL::destroyShared();  // back to a context with the usual sources
}

TEST(SoundEffects, ABufferFromAContextThatIsGoneIsNotDeletedInTheNewOne) {
  PlayerIPhoneOpenAL::destroyShared();
  Player* a = create("beep.wav");   // 16-bit
  Player* b = create("beep8.wav");  // 8-bit
  a->realize();
  b->realize();                         // names 1 and 2 of a fresh device
  PlayerIPhoneOpenAL::destroyShared();  // as a video does

  // b is uploaded again first and gets a's old name in the new device.
  b->prefetch();
  static_cast<PlayerIPhoneOpenAL*>(b)->deallocate();
  ALuint const newB = static_cast<PlayerIPhoneOpenAL*>(b)->getBuffer()->getSharedBuffer();
  a->start();  // a gives up its old upload and makes a new one
  ALuint const newA = static_cast<PlayerIPhoneOpenAL*>(a)->getBuffer()->getSharedBuffer();
  EXPECT_NE(newA, newB);
  {
    AudioLock lock;
    ALint bits = 0;
    alGetBufferi(newB, AL_BITS, &bits);
    EXPECT_EQ(bits, 8) << "b still holds its own sound";
  }
  EXPECT_EQ(sourceState(static_cast<PlayerIPhoneOpenAL*>(a)->getSource()), AL_PLAYING);
  done(a);
  done(b);
  Manager::update();
}

// ---- video ----

// Starts the video on a game thread and plays the main thread's part: the manager's passes and
// the queue of posted work, until the start has returned.
void startVideo(Player* video, std::function<void()> const& whileWaiting = {}) {
  std::atomic<bool> returned{false};
  std::thread game([&] {
    video->start();
    returned = true;
  });
  bool acted = false;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    if (whileWaiting && !acted && static_cast<PlayerIPhoneVideo*>(video)->isWaiting()) {
      acted = true;
      whileWaiting();
    }
    if (!whileWaiting) Manager::update();
    port::objc::runMainThreadQueue();
    return returned.load();
  }));
  game.join();
}

TEST(Video, StartedEndOfMediaStoppedOnceEachAndTheSharedContextGoes) {
  // A copy is playing when the video starts.
  Player* fx = create("beep.wav");
  fx->start();
  ASSERT_TRUE(PlayerIPhoneOpenAL::doesSharedContextExist());
  // A copy whose source went back to the pool before the video.
  std::vector<Player*> spare = copiesOf("beep.wav", 2);
  for (Player* p : spare) p->prefetch();
  for (Player* p : spare) static_cast<PlayerIPhoneOpenAL*>(p)->deallocate();

  Player* video = create("intro.m4v");
  ASSERT_NE(video, nullptr);
  ReferenceCountedPointer<Events> events(new Events());
  video->addPlayerListener(events);
  testsupport::StderrCapture err;
  startVideo(video);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    port::objc::runMainThreadQueue();
    return events->has("stopped");
  }));
  std::string said = err.text();
  err.stop();
  EXPECT_EQ(events->names(), (std::vector<std::string>{"started", "endOfMedia", "stopped"}));
  EXPECT_FALSE(events->list[0].onMain) << "started on the game thread";
  EXPECT_TRUE(events->list[1].onMain && events->list[2].onMain) << "the rest on the main thread";
  EXPECT_NE(said.find("ostrel: видео пока не показывается: " + port::files::bundle() + "/res/intro.m4v\n"),
            std::string::npos)
      << said;
  EXPECT_FALSE(PlayerIPhoneOpenAL::doesSharedContextExist()) << "torn down before play";
  EXPECT_EQ(video->getState(), Player::STARTED) << "until the game stops it";
  Manager::update();
  EXPECT_FALSE(PlayerIPhoneOpenAL::doesSharedContextExist());
  EXPECT_EQ(events->names().size(), 3u) << "once each";

  video->stop();
  EXPECT_EQ(video->getState(), Player::PREFETCHED);
  done(video);
  Manager::update();

  // After the video: a new copy takes a name from the pool, the playing copy starts again, and
  // both sound, on distinct sources of the new context.
  Player* again = spare[1];
  again->start();
  fx->start();
  auto* a = static_cast<PlayerIPhoneOpenAL*>(again);
  auto* b = static_cast<PlayerIPhoneOpenAL*>(fx);
  EXPECT_TRUE(PlayerIPhoneOpenAL::doesSharedContextExist());
  EXPECT_NE(a->getSource(), 0u);
  EXPECT_NE(a->getSource(), b->getSource());
  EXPECT_EQ(sourceState(a->getSource()), AL_PLAYING);
  EXPECT_EQ(sourceState(b->getSource()), AL_PLAYING);
  EXPECT_GT(renderPeak(1200), 0.05f);
  Manager::update();
  EXPECT_EQ(again->getState(), Player::STARTED) << "not found silent";
  EXPECT_EQ(fx->getState(), Player::STARTED);
  done(fx);
  doneAll(spare);
}

TEST(Video, StoppedWhileWaitingClosesInsteadOfPlaying) {
  PlayerIPhoneOpenAL::createShared();
  Player* video = create("intro.m4v");
  ReferenceCountedPointer<Events> events(new Events());
  video->addPlayerListener(events);
  testsupport::StderrCapture err;
  startVideo(video, [&] { video->stop(); });
  ASSERT_TRUE(testsupport::waitUntil([&] {
    port::objc::runMainThreadQueue();
    return events->has("stopped");
  }));
  std::string said = err.text();
  err.stop();
  EXPECT_EQ(said.find("видео пока не показывается"), std::string::npos) << said;
  EXPECT_EQ(events->names(), (std::vector<std::string>{"started", "endOfMedia", "stopped"}));
  EXPECT_EQ(video->getState(), Player::PREFETCHED);
  EXPECT_TRUE(PlayerIPhoneOpenAL::doesSharedContextExist()) << "no pass ran meanwhile";
  done(video);
  Manager::update();
}

TEST(Video, ClosedBeforePrefetchIsFreed) {
  Manager::update();
  int const before = Manager::playerCount();
  Player* video = create("intro.m4v");
  done(video);
  Manager::update();
  EXPECT_EQ(Manager::playerCount(), before) << "the video object let go of it";
}

// ---- streaming ----

// Renders the mix in small steps until pred holds (the shared bounded wait between steps, so that
// the queue's worker keeps ahead), keeping the left channel.
bool renderUntil(std::vector<float>* left, std::function<bool()> const& pred) {
  std::vector<float> chunk(960);
  return testsupport::waitUntil([&] {
    if (pred()) return true;
    port::audio::renderLoopback(chunk.data(), 480);
    if (left)
      for (int i = 0; i < 480; ++i) left->push_back(chunk[static_cast<size_t>(2 * i)]);
    return pred();
  });
}

// Lets a queue's worker finish several whole passes: what it would do on its own is done by then.
void letWorkerRun(AudioQueueRef q) {
  ASSERT_NE(q, nullptr);
  const unsigned start = port::audio::queueWorkerPasses(q);
  ASSERT_TRUE(testsupport::waitUntil([&] { return port::audio::queueWorkerPasses(q) >= start + 3; }));
}

// Bursts of sound separated by at least 50 ms of silence.
int bursts(std::vector<float> const& left) {
  int count = 0, quiet = kMix;
  for (float v : left) {
    if (std::abs(v) > 0.05f) {
      if (quiet >= kMix / 20) ++count;
      quiet = 0;
    } else if (std::abs(v) < 0.01f) {
      ++quiet;
    }
  }
  return count;
}

TEST(Streaming, LoopCountsHeardInTheOutput) {
  struct Case {
    int loops;
    int plays;  // 0: until stopped
  } const cases[] = {{2, 3}, {0, 1}, {-1, 0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.loops);
    Player* p = create("tone.wav");
    auto* s = static_cast<PlayerIPhoneCoreAudio*>(p);
    ReferenceCountedPointer<Events> events(new Events());
    p->addPlayerListener(events);
    p->prefetch();
    EXPECT_EQ(s->getPacketsPerBuffer(), 4000u) << "half a second of 8 kHz";
    EXPECT_EQ(s->getBufferBytes(), 8000u);
    p->setLoopCount(c.loops);
    p->start();
    EXPECT_EQ(p->getState(), Player::STARTED);
    std::vector<float> left;
    if (c.plays > 0) {
      ASSERT_TRUE(renderUntil(&left, [&] { return events->has("stopped"); }));
      EXPECT_EQ(bursts(left), c.plays);
      EXPECT_EQ(events->names(), (std::vector<std::string>{"started", "endOfMedia", "stopped"}));
      EXPECT_EQ(p->getState(), Player::REALIZED);
    } else {
      ASSERT_TRUE(renderUntil(&left, [&] { return bursts(left) >= 5; }));
      EXPECT_EQ(events->names(), (std::vector<std::string>{"started"}));
      p->stop();
      EXPECT_EQ(events->names(), (std::vector<std::string>{"started", "stopped"}));
    }
    done(p);
    EXPECT_EQ(events->names().back(), "closed");
  }
  Manager::update();
}

// Every sample of a streamed file comes out once, in order, at one gain, then silence: the mix is
// pulled no further than a buffer short of what is queued, so the decoder's pace never decides it.
TEST(Streaming, EverySampleComesOutOnceInOrder) {
  const std::vector<short> signal = noise16(3 * kMix / 2);
  Player* p = create("noise.wav");
  ASSERT_NE(p, nullptr);
  auto* s = static_cast<PlayerIPhoneCoreAudio*>(p);
  ReferenceCountedPointer<Events> events(new Events());
  p->addPlayerListener(events);
  p->prefetch();
  const long long buffer = s->getPacketsPerBuffer();
  const long long base = g_queuedBytes.load();
  p->start();
  std::vector<float> left;
  std::vector<float> chunk(960);
  const long long total = static_cast<long long>(signal.size());
  ASSERT_TRUE(testsupport::waitUntil([&] {
    const long long queued = (g_queuedBytes.load() - base) / 2;
    if (queued < total && static_cast<long long>(left.size()) + 480 + buffer > queued) return false;
    port::audio::renderLoopback(chunk.data(), 480);
    for (int i = 0; i < 480; ++i) left.push_back(chunk[static_cast<size_t>(2 * i)]);
    return events->has("stopped") && left.size() > signal.size() + 4800;
  }));
  size_t start = 0;
  while (start < left.size() && std::abs(left[start]) < 1e-4f) ++start;
  ASSERT_LE(start + signal.size(), left.size());
  double dot = 0, energy = 0;
  for (size_t i = 0; i < signal.size(); ++i) {
    const double x = signal[i] / 32768.0;
    dot += x * left[start + i];
    energy += x * x;
  }
  const double gain = dot / energy;
  EXPECT_GT(gain, 0.3);
  double worst = 0;
  size_t worstAt = 0;
  for (size_t i = 0; i < signal.size(); ++i) {
    const double e = std::abs(left[start + i] - gain * signal[i] / 32768.0);
    if (e > worst) worst = e, worstAt = i;
  }
  EXPECT_LT(worst, 1e-3) << "at frame " << worstAt;
  for (size_t i = start + signal.size(); i < left.size(); ++i)
    ASSERT_LT(std::abs(left[i]), 1e-6) << "silence after the end, frame " << i - start;
  done(p);
  Manager::update();
}

TEST(Streaming, StopStartResumesAndSetMediaTimeRestarts) {
  Player* p = create("long.wav");
  auto* s = static_cast<PlayerIPhoneCoreAudio*>(p);
  ReferenceCountedPointer<Events> events(new Events());
  p->addPlayerListener(events);
  EXPECT_NEAR(static_cast<double>(s->getDuration()), 2000000.0, 2.0);
  p->realize();
  EXPECT_EQ(s->getMediaTime(), -1) << "never played";
  p->start();
  ASSERT_TRUE(renderUntil(nullptr, [&] { return s->getMediaTime() >= 600000; }));
  p->stop();
  EXPECT_EQ(p->getState(), Player::PREFETCHED);
  long long const at = s->getMediaTime();
  EXPECT_GE(at, 600000);
  ASSERT_EQ(events->names(), (std::vector<std::string>{"started", "stopped"}));
  EXPECT_GE(events->list[1].time, 600000);

  // Paused (once the worker has acted on it): nothing is heard and the position holds.
  ASSERT_TRUE(testsupport::waitUntil([&] { return renderPeak(480) == 0.0f; }));
  long long const paused = s->getMediaTime();
  EXPECT_EQ(renderPeak(4800), 0.0f);
  letWorkerRun(s->getQueue());
  EXPECT_EQ(s->getMediaTime(), paused);

  // Resumed where it stopped, without a new "started".
  p->start();
  EXPECT_EQ(p->getState(), Player::STARTED);
  ASSERT_TRUE(renderUntil(nullptr, [&] { return s->getMediaTime() >= at + 200000; }));
  EXPECT_LT(s->getMediaTime(), at + 1000000);
  EXPECT_EQ(events->names().size(), 2u);

  // Stopped, moved and started again: primed afresh from the new place.
  p->stop();
  EXPECT_EQ(p->setMediaTime(1000000), 1000000);
  EXPECT_EQ(s->getMediaTime(), 1000000);
  EXPECT_EQ(p->setMediaTime(0), 0);
  p->start();
  ASSERT_TRUE(renderUntil(nullptr, [&] { return s->getMediaTime() > 100000; }));
  EXPECT_LT(s->getMediaTime(), 1000000) << "from the start";
  EXPECT_GT(renderPeak(2400), 0.05f);
  ASSERT_TRUE(renderUntil(nullptr, [&] { return events->has("endOfMedia"); }));
  ASSERT_TRUE(renderUntil(nullptr, [&] { return p->getState() == Player::REALIZED; }));
  std::vector<std::string> const want{"started", "stopped", "stopped", "started", "endOfMedia", "stopped"};
  ASSERT_TRUE(testsupport::waitUntil([&] { return events->names().size() >= want.size(); }));
  EXPECT_EQ(events->names(), want);
  done(p);
  Manager::update();
}

TEST(Streaming, VolumeDurationAndListeners) {
  Player* p = create("tone.wav");
  auto* s = static_cast<PlayerIPhoneCoreAudio*>(p);
  ReferenceCountedPointer<Events> events(new Events());
  p->addPlayerListener(events);
  p->addPlayerListener(events);  // twice: called twice
  EXPECT_NEAR(static_cast<double>(s->getDuration()), 400000.0, 2.0);
  EXPECT_EQ(p->getVolumeControl(), static_cast<midp::VolumeControl*>(s));
  ReferenceCountedPointer<midp::String> volume(new midp::String("VolumeControl"));
  ReferenceCountedPointer<midp::String> pitch(new midp::String("PitchControl"));
  EXPECT_EQ(s->getControl(volume), static_cast<midp::Control*>(static_cast<midp::VolumeControl*>(s)));
  EXPECT_EQ(s->getControl(pitch), nullptr);
  p->realize();
  s->setVolume(50);
  EXPECT_EQ(events->names(), (std::vector<std::string>{"volumeChanged", "volumeChanged"}));
  EXPECT_EQ(events->list[0].time, -2) << "no data";
  AudioQueueParameterValue v = 0;
  EXPECT_EQ(AudioQueueGetParameter(s->getQueue(), kAudioQueueParam_Volume, &v), 0);
  EXPECT_EQ(v, 0.5f);
  EXPECT_EQ(s->getVolume(), 50);
  ReferenceCountedPointer<midp::String> type(p->getContentType());
  EXPECT_TRUE(type && type->equals("audio/x-caf"));
  done(p);
  Manager::update();
}

TEST(Streaming, PausedWhileAVideoPlaysAndResumedAfter) {
  Player* music = create("tone.wav");
  ReferenceCountedPointer<Events> events(new Events());
  music->addPlayerListener(events);
  music->prefetch();
  music->setLoopCount(-1);
  music->start();
  std::vector<float> left;
  ASSERT_TRUE(renderUntil(&left, [&] { return bursts(left) >= 1; }));

  Player* video = create("intro.m4v");
  startVideo(video);
  EXPECT_EQ(video->getState(), Player::STARTED);
  // Paused by the pass that saw the video, and not resumed by the passes after it.
  for (int i = 0; i < 3; ++i) Manager::update();
  ASSERT_TRUE(testsupport::waitUntil([&] { return renderPeak(480) == 0.0f; }));
  letWorkerRun(static_cast<PlayerIPhoneCoreAudio*>(music)->getQueue());
  EXPECT_EQ(renderPeak(9600), 0.0f) << "silent while the video plays";
  EXPECT_EQ(music->getState(), Player::STARTED) << "paused, not stopped";

  video->stop();
  Manager::update();
  left.clear();
  ASSERT_TRUE(renderUntil(&left, [&] { return bursts(left) >= 2; })) << "playing again";
  EXPECT_EQ(events->names(), (std::vector<std::string>{"started"})) << "no stop or start reported";
  port::objc::runMainThreadQueue();
  done(video);
  music->stop();
  done(music);
  Manager::update();
}

TEST(Streaming, PacketAndBufferArithmetic) {
  struct Case {
    double rate;
    UInt32 channels;
    double seconds;
    unsigned long bytes, packets;
  } const cases[] = {
      {44100, 2, 0.5, 88200, 22050},
      {96000, 2, 0.5, 131072, 32768},
      {8000, 1, 0.0, 16, 8},
      {22050, 1, -1.0, 16, 8},
  };
  for (auto const& c : cases) {
    AudioStreamBasicDescription f{};
    f.mSampleRate = c.rate;
    f.mFramesPerPacket = 1;
    f.mBytesPerPacket = 2 * c.channels;
    unsigned long bytes = 0, packets = 0;
    midp::CalculateBytesForTime(f, f.mBytesPerPacket, c.seconds, &bytes, &packets);
    EXPECT_EQ(bytes, c.bytes) << c.rate;
    EXPECT_EQ(packets, c.packets) << c.rate;
  }
  AudioStreamBasicDescription f{};
  f.mSampleRate = 1e9;
  f.mFramesPerPacket = 1;
  EXPECT_EQ(midp::CalculatePacketForTime(f, 1e6), 0xFFFFFFFFu);
}

}  // namespace

namespace {

// Closes its player when told the sound has ended: on the queue's own worker thread.
struct ClosesAtTheEnd : Events {
  Player* player = nullptr;
  void playerUpdate(Player const* p, char const* event, midp::Object* data) override {
    Events::playerUpdate(p, event, data);
    if (std::string(event) == midp::PlayerListener::END_OF_MEDIA) player->close();
  }
};

TEST(Streaming, ClosedFromItsOwnListener) {
  int const threads = audiotest::threadCount();
  Player* p = create("tone.wav");
  ReferenceCountedPointer<ClosesAtTheEnd> events(new ClosesAtTheEnd());
  events->player = p;
  p->addPlayerListener(events);
  p->start();
  ASSERT_TRUE(renderUntil(nullptr, [&] { return events->has("closed"); }));
  EXPECT_EQ(p->getState(), Player::CLOSED);
  EXPECT_EQ(events->names(), (std::vector<std::string>{"started", "endOfMedia", "stopped", "closed"}));
  midp::DECREF(midp::refCounted(p));
  Manager::update();
  EXPECT_TRUE(testsupport::waitUntil([&] { return audiotest::threadCount() == threads; }))
      << "the queue's worker ends";
  Player* next = create("tone.wav");
  next->realize();  // the next queue's creation joins that worker
  done(next);
  Manager::update();
}

}  // namespace
