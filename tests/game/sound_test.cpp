// The game's sound manager, event pools and sound sequencer over real media players on a loopback
// device, with sound tables written here: handles and busy copies, volume levels, groups,
// unloading, random pool picks with exclusion, track timing, footsteps by material, the merge of
// equal times, and broken tables.
#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apple/files/Files.h"
#include "audio/OpenAL.h"
#include "game/AppEngine.h"
#include "game/ResourceManager.h"
#include "game/Scene.h"
#include "game/SoundEventPoolManager.h"
#include "game/SoundManager.h"
#include "game/SoundSequencer.h"
#include "runtime/core/JRandom.h"
#include "runtime/app/MinimalAudio.h"
#include "runtime/media/Player.h"
#include "runtime/media/PlayerIPhoneOpenAL.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/capture/StderrCapture.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/gamecopy/SoundTables.h"

namespace {

using gamecopy::SoundEventRecord;

constexpr int kSet = 38;  // every fixture event plays this set's file
// Group flags: 0 effects, 1 neither, 2 both, 3 music.
std::vector<int> const kGroups = {2, 0, 3, 1, 0, 0, 0};

// 200 events in group 1 with four copies; a few others as the tests need them.
std::vector<SoundEventRecord> fixtureEvents() {
  std::vector<SoundEventRecord> e(200, {kSet, 1, 4, 1, 1.0f});
  e[73] = {kSet, 0, 3, 1, 1.0f};
  e[74] = {kSet, 1, 1, 1, 1.0f};
  e[75] = {kSet, 2, 1, 1, 1.0f};
  e[76] = {kSet, 3, 1, 1, 1.0f};
  e[77] = {kSet, 6, 2, 1, 1.0f};
  e[78] = {kSet, 1, 1, 0, 7.5f};  // placed in the world
  return e;
}

// Pool 0: footsteps, variant v is lookup number v (events 94 … 98). Pool 1: variant 2 is event
// 99. Pool 2: events 100, 101, 102; event 103 alone; and an empty variant.
std::vector<std::vector<std::vector<int>>> const kPools = {
    {{0}, {1}, {2}, {3}, {4}}, {{}, {}, {5}}, {{6, 7, 8}, {9}, {}}};

struct Fixture : testing::Environment {
  void SetUp() override {
    port::audio::useLoopback(48000);
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    copy.addFile("res/soundevents.bin", gamecopy::soundEvents(kGroups, fixtureEvents()));
    copy.addFile("res/soundpools.bin", gamecopy::soundPools(kPools));
    copy.addFile("res/" + gamecopy::resourceName(ResourceManager::SOUND_DATA_SETS[kSet]),
                 gamecopy::squareWav(20));
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    engine = new AppEngine();
    midp::INCREF(engine);
  }
  void TearDown() override { midp::DECREF(engine); }
  gamecopy::TempDir tmp;
  AppEngine* engine = nullptr;
};

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);
Fixture* const kCopy = static_cast<Fixture*>(testing::AddGlobalTestEnvironment(new Fixture));

midp::InputStream* stream(std::string const& bytes) {
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  if (!bytes.empty()) std::memcpy(a.data(), bytes.data(), bytes.size());
  return new midp::ByteArrayInputStream(a);
}

// How many copies of an event are playing: each play the sequencer makes starts one.
int playing(SoundManager& sound, int event) {
  int n = 0;
  for (int i = 0; i < 8; ++i) n += sound.isHandlePlaying(SoundManager::getHandle(event, i)) ? 1 : 0;
  return n;
}

void stopAll(SoundManager& sound, int event) {
  for (int i = 0; i < 8; ++i) sound.stopEvent(SoundManager::getHandle(event, i));
}

// The level a playing copy's player holds; its gain round trip may lose one step.
int level(SoundManager& sound, int event, int instance) {
  const int given = sound.getInstancePlayer(event, instance)->getVolumeControl()->getVolume();
  const int level = sound.calcEventVolume(event, instance);
  EXPECT_NEAR(given, level, 1) << "the player has the level: event " << event;
  return level;
}

// ---- SoundManager

TEST(SoundManager, CopiesAnswerHandlesInOrderThenMinusOneWhileAllPlay) {
  SoundManager sound;
  sound.loadData();  // the game copy's table
  ASSERT_EQ(sound.getEventCount(), 200);
  EXPECT_EQ(sound.playEvent(73, 1.0f), -1) << "not loaded";
  sound.loadEvent(73);
  ASSERT_TRUE(sound.isEventLoaded(73));
  std::vector<int> handles;
  for (int i = 0; i < 4; ++i) handles.push_back(sound.playEvent(73, 1.0f));
  EXPECT_EQ(handles, (std::vector<int>{73, 73 + (1 << 16), 73 + 2 * (1 << 16), -1}));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sound.isHandlePlaying(handles[static_cast<size_t>(i)]));
  EXPECT_EQ(SoundManager::getHandleEventId(handles[2]), 73);
  EXPECT_EQ(SoundManager::getHandleInstanceId(handles[2]), 2);

  // The event id names copy 0; a stopped copy is the first free one again.
  sound.stopEvent(73);
  EXPECT_FALSE(sound.isHandlePlaying(73));
  EXPECT_TRUE(sound.isHandlePlaying(handles[1]));
  EXPECT_EQ(sound.playEvent(73, 1.0f), 73);

  // Negative handles and ids past the table do nothing.
  sound.stopEvent(-1);
  sound.setVolumeEvent(-1, 0.5f);
  EXPECT_FALSE(sound.isHandlePlaying(-1));
  EXPECT_EQ(sound.playEvent(5000, 1.0f), -1);
  EXPECT_EQ(sound.playEvent(-3, 1.0f), -1);
  EXPECT_FALSE(sound.isHandlePlaying(SoundManager::getHandle(73, 9)));
  sound.loadEvent(-1);
  sound.unloadEvent(5000);
  for (int h : {73, handles[1], handles[2]}) sound.stopEvent(h);
}

TEST(SoundManager, LevelIsTheProductOfGlobalMasterGroupAndCopyVolumes) {
  SoundManager sound;
  sound.loadData(stream(gamecopy::soundEvents(kGroups, fixtureEvents())));
  for (int e : {73, 74, 75, 76}) sound.loadEvent(e);
  sound.setVolumeSFX(0.5f);
  sound.setVolumeMusic(0.25f);
  struct Case {
    int event;
    int want;  // copy volume 0.8
  } const cases[] = {
      {73, 40},  // effects group
      {74, 80},  // neither flag
      {75, 10},  // both: music and effects
      {76, 20},  // music only
  };
  for (Case const& c : cases) {
    const int h = sound.playEvent(c.event, 0.8f);
    ASSERT_NE(h, -1);
    EXPECT_EQ(level(sound, c.event, 0), c.want) << c.event;
  }
  // Masters and groups re-apply at once; the global volume reaches every group.
  sound.setVolumeGlobal(0.5f);
  EXPECT_EQ(level(sound, 74, 0), 40);
  sound.setVolumeGroup(1, 0.5f);
  EXPECT_EQ(level(sound, 74, 0), 20);
  EXPECT_EQ(level(sound, 73, 0), 20) << "other groups keep their level";
  for (int g : {-1, sound.getGroupCount(), 200}) {
    sound.setVolumeGroup(g, 0.0f);
    EXPECT_EQ(level(sound, 74, 0), 20) << "group " << g << " is no group";
    EXPECT_EQ(level(sound, 73, 0), 20);
  }
  // A stop gives the copy its full factor back.
  sound.stopEvent(74);
  EXPECT_EQ(sound.calcEventVolume(74, 0), 25);
  for (int e : {73, 75, 76}) sound.stopEvent(e);
}

TEST(SoundManager, EffectsVolumeIsClampedMusicVolumeIsNot) {
  SoundManager sound;
  struct Case {
    float in, effects;
  } const cases[] = {{1.5f, 1.0f}, {-0.2f, 0.0f}, {0.3f, 0.3f}, {NAN, 0.0f}, {INFINITY, 1.0f}};
  for (Case const& c : cases) {
    sound.setVolumeSFX(c.in);
    EXPECT_EQ(sound.getVolumeSFX(), c.effects) << c.in;
  }
  sound.setVolumeMusic(1.5f);
  EXPECT_EQ(sound.getVolumeMusic(), 1.5f);
}

TEST(SoundManager, LoadingAgainKeepsWholeEventsAndRemakesBrokenOnes) {
  SoundManager sound;
  sound.loadData(stream(gamecopy::soundEvents(kGroups, fixtureEvents())));
  sound.loadEvent(73);
  midp::Player* first = sound.getInstancePlayer(73, 1);
  sound.loadEvent(73);
  EXPECT_EQ(sound.getInstancePlayer(73, 1), first) << "all copies open: nothing to do";
  sound.getInstancePlayer(73, 2)->close();
  sound.loadEvent(73);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(sound.getInstancePlayer(73, i), nullptr);
    EXPECT_NE(sound.getInstancePlayer(73, i)->getState(), midp::Player::CLOSED) << i;
  }
  sound.unloadEvent(73);
  EXPECT_FALSE(sound.isEventLoaded(73));
  EXPECT_EQ(sound.getInstancePlayer(73, 0), nullptr);
}

TEST(SoundManager, UnloadingTwoPlayingCopiesGivesEachHalfASecond) {
  SoundManager sound;
  sound.loadData(stream(gamecopy::soundEvents(kGroups, fixtureEvents())));
  sound.loadEvent(73);
  ASSERT_NE(sound.playEvent(73, 1.0f), -1);
  ASSERT_NE(sound.playEvent(73, 1.0f), -1);
  const auto start = std::chrono::steady_clock::now();
  sound.unloadEvent(73);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_FALSE(sound.isEventLoaded(73));
}

TEST(SoundManager, GroupPitchReachesEveryCopyOfTheGroup) {
  SoundManager sound;
  sound.loadData(stream(gamecopy::soundEvents(kGroups, fixtureEvents())));
  sound.loadEvent(77);
  sound.loadEvent(74);
  // Pitch lives on the copies' sources while they play.
  for (int e : {77, 77, 74}) ASSERT_NE(sound.playEvent(e, 1.0f), -1);
  sound.setGroupPitch(6, 0.5f);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(sound.getInstancePlayer(77, i)->getPitchControl()->getPitchFactor(), 0.5f);
  EXPECT_EQ(sound.getInstancePlayer(74, 0)->getPitchControl()->getPitchFactor(), 1.0f);
  sound.setGroupPitch(99, 0.1f);  // no such group
  EXPECT_EQ(sound.getInstancePlayer(77, 0)->getPitchControl()->getPitchFactor(), 0.5f);
  for (int h : {77, SoundManager::getHandle(77, 1), 74}) sound.stopEvent(h);
}

// Where OpenAL has a copy's source: relative to the listener, position, reference distance.
struct Placement {
  int relative;
  float x, y, z, reference;
};
Placement placement(SoundManager& sound, int event) {
  auto* p = dynamic_cast<midp::PlayerIPhoneOpenAL*>(sound.getInstancePlayer(event, 0));
  Placement out{-1, 0, 0, 0, 0};
  if (p == nullptr) return out;
  AudioLock lock;
  ALint relative = -1;
  alGetSourcei(p->getSource(), AL_SOURCE_RELATIVE, &relative);
  alGetSource3f(p->getSource(), AL_POSITION, &out.x, &out.y, &out.z);
  alGetSourcef(p->getSource(), AL_REFERENCE_DISTANCE, &out.reference);
  out.relative = relative;
  return out;
}

TEST(SoundManager, PlacedEventsSitInTheWorldOthersAtTheListener) {
  SoundManager sound;
  sound.loadData(stream(gamecopy::soundEvents(kGroups, fixtureEvents())));
  sound.loadEvent(78);
  sound.loadEvent(74);
  ASSERT_EQ(sound.playEventAt(78, 1, 2, 3, 1.0f), 78);
  Placement placed = placement(sound, 78);
  EXPECT_EQ(placed.relative, AL_FALSE);
  EXPECT_EQ(placed.reference, 7.5f);
  EXPECT_EQ(std::vector<float>({placed.x, placed.y, placed.z}), std::vector<float>({1, 2, 3}));

  ASSERT_EQ(sound.playEvent(74, 1.0f), 74);
  Placement heard = placement(sound, 74);
  EXPECT_EQ(heard.relative, AL_TRUE);
  EXPECT_EQ(std::vector<float>({heard.x, heard.y, heard.z}), std::vector<float>({0, 0, 0}));
  sound.setEventPosition(74, 4, 5, 6);
  heard = placement(sound, 74);
  EXPECT_EQ(heard.relative, AL_TRUE) << "moved relative to the listener";
  EXPECT_EQ(std::vector<float>({heard.x, heard.y, heard.z}), std::vector<float>({4, 5, 6}));
  sound.stopEvent(78);
  sound.stopEvent(74);
}

TEST(SoundManager, BadRecordsAreEventsWithoutSoundAndTruncatedTablesKeepWholeRecords) {
  std::vector<SoundEventRecord> events = {{kSet, 0, 2, 1, 1.0f},
                                          {199, 0, 1, 1, 1.0f},
                                          {-4, 0, 1, 1, 1.0f},
                                          {kSet, 7, 1, 1, 1.0f},
                                          {kSet, 1, 0, 1, 1.0f}};
  testsupport::StderrCapture err;
  SoundManager sound;
  sound.loadData(stream(gamecopy::soundEvents(kGroups, events)));
  ASSERT_EQ(sound.getEventCount(), 5) << "ids stay where the file puts them";
  for (int e = 1; e <= 4; ++e) {
    sound.loadEvent(e);
    EXPECT_EQ(sound.playEvent(e, 1.0f), -1) << e;
  }
  sound.loadEvent(0);
  EXPECT_EQ(sound.playEvent(0, 1.0f), 0) << "the good record plays";
  sound.stopEvent(0);
  const std::string log = err.text();
  EXPECT_NE(log.find("звуковое событие 1: набора звуков 199 нет"), std::string::npos) << log;
  EXPECT_NE(log.find("звуковое событие 2: набора звуков -4 нет"), std::string::npos) << log;
  EXPECT_NE(log.find("звуковое событие 3: группы 7 нет"), std::string::npos) << log;

  struct Case {
    std::string bytes;
    int events, groups;
  } const cases[] = {
      {gamecopy::soundEvents(kGroups, events).substr(0, 1 + 7 + 2 + 9 * 2 + 4), 2, 7},  // cut in record 3
      {gamecopy::soundEvents(kGroups, events, 7, -5), 0, 7},    // negative event count
      {gamecopy::soundEvents({}, events, -1), 5, 0},            // negative group count
      {gamecopy::soundEvents(kGroups, {}).substr(0, 4), 0, 3},  // cut in the groups
      {"", 0, 0},
  };
  for (Case const& c : cases) {
    SoundManager s;
    s.loadData(stream(c.bytes));
    EXPECT_EQ(s.getEventCount(), c.events);
    EXPECT_EQ(s.getGroupCount(), c.groups);
  }
  EXPECT_NE(err.text().find("soundevents.bin обрезан: событий 2 из 5"), std::string::npos);
}

TEST(SoundManager, GameAndMusicThreadsShareTheTables) {
  SoundManager sound;
  sound.loadData(stream(gamecopy::soundEvents(kGroups, fixtureEvents())));
  sound.loadEvent(73);
  // The background music's thread loads, plays and unloads its own event meanwhile.
  std::thread music([&] {
    for (int i = 0; i < 20; ++i) {
      sound.loadEvent(76);
      const int h = sound.playEvent(76, 1.0f);
      sound.setVolumeEvent(h, 0.5f);
      sound.stopEvent(h);
      sound.setVolumeMusic(i / 20.0f);
      if (i % 5 == 4) sound.unloadEvent(76);
    }
  });
  for (int i = 0; i < 200; ++i) {
    const int h = sound.playEvent(73, 1.0f);
    sound.setVolumeSFX(i / 200.0f);
    sound.setGroupPitch(0, 1.0f);
    sound.calcEventVolume(76, 0);
    sound.stopEvent(h);
  }
  music.join();
  EXPECT_TRUE(sound.isEventLoaded(73));
}

// ---- event pools

TEST(SoundEventPools, DrawsSkipTheExcludedEntryToTheNextWrappingRound) {
  SoundManager sound;
  sound.loadData(stream(gamecopy::soundEvents(kGroups, fixtureEvents())));
  SoundEventPoolManager pools(stream(gamecopy::soundPools(kPools)), &sound);
  AppEngine* engine = kCopy->engine;
  struct Case {
    int pool, variant, excluded;
    std::vector<int> byDraw;  // answer for draw 0, 1, 2 …
  } const cases[] = {
      {2, 0, -1, {100, 101, 102}},
      {2, 0, 102, {100, 101, 100}},
      {2, 0, 100, {101, 101, 102}},
      {2, 1, 103, {103}},  // one entry answers even when excluded
      {2, 2, -1, {}},      // no entries: no sound
      {0, 4, -1, {98}},
      {5, 0, -1, {}},
      {-1, 0, -1, {}},
      {2, 3, -1, {}},
      {2, -1, -1, {}},
  };
  midp::ReferenceCountedPointer<util::JRandom> reference(new util::JRandom());
  for (Case const& c : cases) {
    for (int seed = 0; seed < 12; ++seed) {
      engine->getRandom()->setSeed(seed);
      reference->setSeed(seed);
      const int n = static_cast<int>(c.byDraw.size());
      const int want = n == 0 ? -1 : c.byDraw[static_cast<size_t>(reference->nextInt(n))];
      EXPECT_EQ(pools.getRandomSoundEventID(c.pool, c.variant, c.excluded), want)
          << "pool " << c.pool << " variant " << c.variant << " excluding " << c.excluded << " seed " << seed;
    }
  }
}

TEST(SoundEventPools, ListedEventsStayLoadedUntilTheSoundsAreUnloaded) {
  SoundManager sound;
  sound.loadData(stream(gamecopy::soundEvents(kGroups, fixtureEvents())));
  // Event 94 listed twice is loaded once: its copies are the same players.
  SoundEventPoolManager pools(stream(gamecopy::soundPools({{{0, 1}, {0}}})), &sound);
  ASSERT_EQ(pools.getPoolCount(), 1);
  EXPECT_EQ(pools.getVariant(0, 0), (std::vector<int>{94, 95}));
  EXPECT_TRUE(sound.isEventLoaded(94));
  EXPECT_TRUE(sound.isEventLoaded(95));
  EXPECT_FALSE(sound.isEventLoaded(96));
  {
    midp::Player* copy = sound.getInstancePlayer(94, 3);
    SoundEventPoolManager again(stream(gamecopy::soundPools({{{0}}})), &sound);
    EXPECT_EQ(sound.getInstancePlayer(94, 3), copy);
  }
  EXPECT_FALSE(sound.isEventLoaded(94)) << "the second pools unloaded it when they went";
  sound.loadEvent(94);
  pools.unloadSounds();
  EXPECT_EQ(pools.getPoolCount(), 1);
  EXPECT_EQ(pools.getVariantCount(0), 2);
  EXPECT_TRUE(pools.getVariant(0, 0).empty());
  EXPECT_EQ(pools.getRandomSoundEventID(0, 0, -1), -1);
  EXPECT_FALSE(sound.isEventLoaded(94));
  EXPECT_FALSE(sound.isEventLoaded(95));
}

TEST(SoundEventPools, NumbersOutsideTheLookupAndTruncatedFilesAreLogged) {
  SoundManager sound;
  testsupport::StderrCapture err;
  SoundEventPoolManager bad(stream(gamecopy::soundPools({{{0, 122, 65535, 1}}})), &sound);
  EXPECT_EQ(bad.getVariant(0, 0), (std::vector<int>{94, 95}));
  const std::string full = gamecopy::soundPools(kPools);
  SoundEventPoolManager cut(stream(full.substr(0, 11)), &sound);  // inside pool 0's third variant
  EXPECT_EQ(cut.getPoolCount(), 1);
  EXPECT_EQ(cut.getVariantCount(0), 2);
  SoundEventPoolManager none(nullptr, &sound);
  EXPECT_EQ(none.getPoolCount(), 0);
  EXPECT_EQ(none.getRandomSoundEventID(0, 0, -1), -1);
  const std::string log = err.text();
  EXPECT_NE(log.find("номера 122 нет"), std::string::npos) << log;
  EXPECT_NE(log.find("номера 65535 нет"), std::string::npos) << log;
  EXPECT_NE(log.find("soundpools.bin обрезан"), std::string::npos) << log;
}

// ---- sequencer

struct Sequencing {
  ~Sequencing() {
    for (int e : {0, 94, 95, 96, 97, 98, 99}) stopAll(sound, e);
  }
  bool load() {
    sound.loadData(stream(gamecopy::soundEvents(kGroups, fixtureEvents())));
    sound.loadEvent(0);
    return true;
  }
  SoundManager sound;
  bool loaded = load();  // before the pools load their events
  SoundEventPoolManager pools{stream(gamecopy::soundPools(kPools)), &sound};
};

TEST(SoundSequencer, LoopsWrapTheirTimeAndOtherTracksEnd) {
  struct Case {
    int flags;
    std::vector<int> fired;     // after each update of 400 ms
    std::vector<bool> playing;  // after each update
    std::vector<int> elapsed;
  } const cases[] = {
      {1, {1, 1, 1, 2, 2}, {true, true, true, true, true}, {400, 800, 200, 600, 1000 - 1000}},
      {0, {1, 1, 1, 1, 1}, {true, true, false, false, false}, {400, 800, 0, 0, 0}},
  };
  for (Case const& c : cases) {
    Sequencing s;
    SoundSequencer seq(nullptr, s.sound, s.pools);
    seq.loadData(stream(gamecopy::soundSequencer({{c.flags, 1000, {}, {{0, 0}}, {}}})));
    const int player = seq.playSequence(0, nullptr);
    ASSERT_EQ(player, 0);
    for (size_t i = 0; i < c.fired.size(); ++i) {
      seq.update(400);
      EXPECT_EQ(playing(s.sound, 0), c.fired[i]) << "flags " << c.flags << " update " << i + 1;
      EXPECT_EQ(seq.isSequencePlaying(player), c.playing[i]) << "flags " << c.flags << " update " << i + 1;
      EXPECT_EQ(seq.getPlayer(player)->getElapsed(), c.elapsed[i])
          << "flags " << c.flags << " update " << i + 1;
    }
  }
}

TEST(SoundSequencer, TenPlayersAtMostAndMinusOneIsNoPlayer) {
  Sequencing s;
  SoundSequencer seq(nullptr, s.sound, s.pools);
  seq.loadData(stream(gamecopy::soundSequencer({{1, 1000, {}, {}, {}}})));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(seq.playSequence(0, nullptr), i);
  EXPECT_EQ(seq.playSequence(0, nullptr), -1);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(seq.isSequencePlaying(i)) << "nothing else changed: " << i;
  seq.stopSequence(-1);
  EXPECT_FALSE(seq.isSequencePlaying(-1));
  seq.stopSequence(4);
  EXPECT_EQ(seq.playSequence(0, nullptr), 4) << "the first idle player";
  // Numbers outside the tables play nothing.
  EXPECT_EQ(seq.playSequence(1, nullptr), -1);
  EXPECT_EQ(seq.playSequence(-2, nullptr), -1);
  seq.stopSequence(10);
  EXPECT_FALSE(seq.isSequencePlaying(10));
  seq.loadData(stream(gamecopy::soundSequencer({{1, 1000, {}, {}, {}}})));
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(seq.isSequencePlaying(i)) << "loading resets the players";
}

TEST(SoundSequencer, FootstepsTakeTheVariantOfTheHeroinesMaterial) {
  midp::ReferenceCountedPointer<SceneGame> scene(new SceneGame(kCopy->engine));
  GameObjectPlayer* heroine = scene->getGameScreen(0)->getPlayerObject();
  struct Case {
    int material, event;
  } const cases[] = {{0, 94}, {1, 95}, {2, 96}, {3, 98}, {4, 97}, {5, 97}, {6, 94}, {7, 94}};
  for (Case const& c : cases) {
    Sequencing s;
    SoundSequencer seq(scene, s.sound, s.pools);
    // Flag bit 2 with one game screen still follows screen 0.
    seq.loadData(stream(gamecopy::soundSequencer({{4, 100, {0}, {}, {}}})));
    heroine->setCurrentMaterial(c.material);
    heroine->position = MathVector(1, 2, 3);
    seq.playSequence(0, heroine);
    seq.update(10);
    for (int e = 94; e <= 98; ++e)
      EXPECT_EQ(playing(s.sound, e), e == c.event ? 1 : 0) << "material " << c.material << " event " << e;
  }
}

TEST(SoundSequencer, EqualTimesKeepEveryEventInAFixedOrder) {
  Sequencing s;
  SoundSequencer seq(nullptr, s.sound, s.pools);
  // Pool sound indices 0 and 1 look up pool 1, variant 2: event 99.
  seq.loadData(stream(
      gamecopy::soundSequencer({{0, 500, {100, 300}, {{50, 1}, {100, 0}}, {{100, 0, 1}, {300, 0, 1}}}})));
  ASSERT_EQ(seq.getTrackCount(), 1);
  std::vector<std::string> got;
  for (SequencerEvent* e : seq.getTrack(0)->events) {
    ASSERT_NE(e, nullptr);
    const char* kind = dynamic_cast<SequencerFootstep*>(e) ? "step"
                       : dynamic_cast<SequencerSound*>(e)  ? "sound"
                                                           : "pool";
    got.push_back(std::to_string(e->time) + " " + kind);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"50 sound", "100 step", "100 sound", "100 pool", "300 step",
                                           "300 pool"}));
  seq.playSequence(0, nullptr);
  seq.update(100);  // an event at the elapsed time fires in that update
  EXPECT_EQ(playing(s.sound, 0), 2) << "both sounds play event 0";
  EXPECT_EQ(playing(s.sound, 94), 1) << "the footstep without a heroine: material 0";
  EXPECT_EQ(playing(s.sound, 99), 1);
}

TEST(SoundSequencer, TruncatedFilesKeepTheWholeTracksBeforeTheCut) {
  Sequencing s;
  SoundSequencer seq(nullptr, s.sound, s.pools);
  const std::string full =
      gamecopy::soundSequencer({{0, 100, {}, {{0, 0}}, {}}, {1, 200, {0, 10}, {}, {{5, 0, 1}}}});
  testsupport::StderrCapture err;
  for (size_t cut : {full.size() - 1, size_t{2} + 1 + 4 + 1 + 1 + 6 + 1, size_t{1}}) {
    seq.loadData(stream(full.substr(0, cut)));
    EXPECT_EQ(seq.getTrackCount(), cut >= 16 ? 1 : 0) << cut;
  }
  EXPECT_NE(err.text().find("sound_sequencer.bin обрезан: дорожек 1 из 2"), std::string::npos) << err.text();
  // Sound and pool numbers outside their tables play nothing.
  seq.loadData(stream(gamecopy::soundSequencer({{0, 100, {}, {{0, 7}, {0, -1}}, {{0, 40, 0}, {0, 0, -3}}}})));
  ASSERT_EQ(seq.getTrackCount(), 1);
  seq.playSequence(0, nullptr);
  seq.update(100);
  EXPECT_EQ(playing(s.sound, 0), 0);
  EXPECT_EQ(playing(s.sound, 99), 0);
  seq.loadData(nullptr);
  EXPECT_EQ(seq.getTrackCount(), 0);
}

}  // namespace
