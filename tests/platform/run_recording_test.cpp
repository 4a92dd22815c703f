// Run recording and replay: the time-step and seed rules, the recording file and its reader, and a
// scripted session against the engine recorded and replayed to the same pointer calls and trace.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/GameHooks.h"
#include "platform/capture/RunRecording.h"
#include "platform/devices/Tilt.h"
#include "platform/input/Bindings.h"
#include "platform/input/Input.h"
#include "platform/script/Script.h"
#include "platform/settings/Settings.h"
#include "runtime/core/JRandom.h"
#include "runtime/display/Accelerometer.h"
#include "runtime/lang/System.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunIsolated.h"
#include "support/files/Files.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/input/InputRig.h"

using namespace inputrig;
namespace pp = port::platform;
namespace cap = port::platform::capture;

namespace {
std::atomic<int> s_quits{0};
}  // namespace

// The end of a replay asks the program to quit (ostrel_quit_game); here that is counted.
const bool kQuitCounted = [] {
  StartupHooks h = startupHooks();
  h.quitGame = [] { ++s_quits; };
  registerGameHooks(h);
  return true;
}();

namespace {

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

uint32_t bitsOf(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

TEST(CaptureRules, SixtyStepsOf16Or17MsMakeASecond) {
  EXPECT_EQ(cap::frameStep(-1), 17) << "before the level has loaded";
  EXPECT_EQ(cap::frameStep(0), 16);
  EXPECT_EQ(cap::frameStep(1), 17);
  EXPECT_EQ(cap::frameStep(2), 17);
  for (int64_t start : {0ll, 60ll, 600ll, 36000ll * 50}) {
    int sum = 0;
    for (int64_t f = start; f < start + 60; ++f) {
      sum += cap::frameStep(f);
      EXPECT_TRUE(cap::frameStep(f) == 16 || cap::frameStep(f) == 17);
    }
    EXPECT_EQ(sum, 1000) << "from frame " << start;
  }
}

TEST(CaptureRules, SeedsCountFromTheLevelStartWhileCaptureIsActive) {
  EXPECT_EQ(cap::seedFor(0), 59022537894ull);
  EXPECT_EQ(cap::seedFor(1), 59022537894ull + 2654435769ull);
  EXPECT_EQ(cap::seedFor(2), 59022537894ull + 2 * 2654435769ull);
  EXPECT_EQ(cap::seedFor(1ull << 40), (1ull << 40) * 2654435769ull + 59022537894ull) << "64-bit wrap";

  // Off: the time in ms.
  const long long before = midp::System::currentTimeMillis();
  const long long seed = ostrel_random_seed();
  EXPECT_GE(seed, before);
  EXPECT_LE(seed, midp::System::currentTimeMillis());

  EXPECT_ISOLATED([] {
    const testsupport::TempDir dir;
    setenv("OSTREL_RECORD", dir.file("run").c_str(), 1);
    cap::start();
    ASSERT_TRUE(cap::active());
    util::JRandom engineRandom, wantA, wantB, fixed;  // made before the level start
    cap::current().levelStart(&engineRandom);
    EXPECT_EQ(ostrel_random_seed(), 59022537894ll);
    // Generators made by default take the next seeds.
    midp::ReferenceCountedPointer<util::JRandom> a(new util::JRandom()), b(new util::JRandom());
    wantA.setSeed(static_cast<long long>(cap::seedFor(1)));
    wantB.setSeed(static_cast<long long>(cap::seedFor(2)));
    EXPECT_EQ(a->nextInt(1000000), wantA.nextInt(1000000));
    EXPECT_EQ(b->nextInt(1000000), wantB.nextInt(1000000));
    fixed.setSeed(cap::kLevelSeed);
    EXPECT_EQ(engineRandom.getSeed(), fixed.getSeed()) << "the engine's generator gets the fixed seed";
    cap::current().levelStart(&engineRandom);
    EXPECT_EQ(ostrel_random_seed(), static_cast<long long>(cap::seedFor(3)))
        << "a second level start does nothing";
  });
}

TEST(RecordingFile, MissingForeignAndUncreatableFilesEndTheProcessWithStatus1) {
  const testsupport::TempDir dir;
  testsupport::writeFile(dir.file("foreign"), "corvanta-run 2\np 0 0 1 1 0 1\n");
  testsupport::writeFile(dir.file("empty"), "");
  struct Case {
    const char* var;
    std::string path;
    const char* message;
  } const cases[] = {
      {"OSTREL_REPLAY", dir.file("none"), "запись забега: нет файла "},
      {"OSTREL_REPLAY", dir.file("foreign"), "— не запись (нет «corvanta-run 1»)"},
      {"OSTREL_REPLAY", dir.file("empty"), "— не запись (нет «corvanta-run 1»)"},
      {"OSTREL_RECORD", dir.file("no/such/folder/run"), "запись забега: не записать "},
  };
  for (const Case& c : cases) {
    testsupport::StderrCapture err;
    const int status = testsupport::runIsolated([&] {
      setenv(c.var, c.path.c_str(), 1);
      cap::start();
    });
    const std::string log = err.stop();
    EXPECT_EQ(status, 1) << c.path;
    EXPECT_NE(log.find(std::string(c.message)), std::string::npos) << log;
  }
}

TEST(RecordingFile, ReaderSkipsWhatIsNoEventAndKeepsPointersOnTheCanvas) {
  const testsupport::TempDir dir;
  const std::string text =
      "corvanta-run 1 and more\n"
      "p 0 0 100 200 0 1\n"
      "p 1 3 100 200 0 0\n"
      "p 1 -1 100 200 0 0\n"
      "p 2 1 5000 -20 1 0\r\n"
      "p 2 2 -3 900 1 0\n"
      "p 3 0 1 2 3\n"
      "t 3 0x1.99999ap-4\n"
      "t 4 nan\n"
      "t 4 garbage\n"
      "x 5 anything\n"
      "\n"
      "p 6 0 1 1 0 1 " +
      std::string(300, '9') +
      "\n"
      "p 7 2 1 1 0 0\n"
      "s 7 1\n"
      "s 7 7\n"
      "m 7 1 -1\n"
      "m 7 5 1\n"
      "m 7 0 2\n"
      "r 8\n"
      "r 8 x\n"
      "f 8 6 0 0\n"
      "f 8 300 0 0\n"
      "f 9 0 -999999 7\n";
  testsupport::writeFile(dir.file("run"), text);
  std::vector<cap::ReplayEvent> events;
  int64_t end = 0;
  testsupport::StderrCapture err;
  ASSERT_TRUE(cap::readRecording(dir.file("run").c_str(), &events, &end));
  const std::string log = err.stop();
  struct Want {
    int64_t frame;
    char type;
    int kind, x, y, touch, extra;
  } const want[] = {{0, 'p', 0, 100, 200, 0, 1}, {2, 'p', 1, 1023, 0, 1, 0}, {2, 'p', 2, 0, 767, 1, 0},
                    {3, 't', 0, 0, 0, 0, 0},     {4, 't', 0, 0, 0, 0, 0},    {7, 'p', 2, 1, 1, 0, 0},
                    {7, 's', 1, 0, 0, 0, 0},     {7, 'm', 1, -1, 0, 0, 0},   {8, 'r', 0, 0, 0, 0, 0},
                    {8, 'f', 6, 0, 0, 0, 0},     {9, 'f', 0, -100000, 7, 0, 0}};
  ASSERT_EQ(events.size(), std::size(want)) << log;
  for (size_t i = 0; i < events.size(); ++i) {
    const cap::ReplayEvent& e = events[i];
    EXPECT_EQ(e.frame, want[i].frame) << i;
    EXPECT_EQ(e.type, want[i].type) << i;
    if (e.type == 't') continue;
    EXPECT_EQ(e.kind, want[i].kind) << i;
    EXPECT_EQ(e.x, want[i].x) << i;
    EXPECT_EQ(e.y, want[i].y) << i;
    EXPECT_EQ(e.touch, want[i].touch) << i;
    EXPECT_EQ(e.extra, want[i].extra) << i;
  }
  EXPECT_EQ(bitsOf(events[3].tilt), bitsOf(0.1f));
  EXPECT_EQ(events[4].tilt, 0.0f) << "strtof of a word that is no number";
  EXPECT_EQ(end, 9 + 300) << "no end line: the last event's frame + 300";
  for (const char* line :
       {":3 — неизвестный вид касания 3 пропущен", ":4 — неизвестный вид касания -1 пропущен",
        ":7 — непонятная строка пропущена", ":9 — наклон «nan» пропущен", ":11 — непонятная строка пропущена",
        ":13 — слишком длинная строка пропущена", ":16 — непонятная строка пропущена",
        ":18 — непонятная строка пропущена", ":19 — непонятная строка пропущена",
        ":21 — непонятная строка пропущена", ":23 — неизвестная команда фокуса 300 пропущена"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  testsupport::writeFile(dir.file("ended"), "corvanta-run 1\ne 41\np 50 0 1 1 0 1\n");
  ASSERT_TRUE(cap::readRecording(dir.file("ended").c_str(), &events, &end));
  EXPECT_EQ(end, 41) << "an end line wins";
}

// A line holding a NUL byte is skipped on its own: the line after it is still read.
TEST(RecordingFile, ALineWithANulByteTakesNoOtherLineAlong) {
  const testsupport::TempDir dir;
  using namespace std::string_literals;
  testsupport::writeFile(dir.file("run"),
                         "corvanta-run 1\np 1 0 5 5 0 1\0junk\np 2 2 6 6 0 0\n\0\nt 3 0x1p-1\n"s);
  std::vector<cap::ReplayEvent> events;
  int64_t end = 0;
  testsupport::StderrCapture err;
  ASSERT_TRUE(cap::readRecording(dir.file("run").c_str(), &events, &end));
  const std::string log = err.stop();
  ASSERT_EQ(events.size(), 2u) << log;
  EXPECT_EQ(events[0].frame, 2);
  EXPECT_EQ(events[0].kind, 2);
  EXPECT_EQ(events[1].type, 't');
  EXPECT_EQ(events[1].tilt, 0.5f);
  for (const char* line : {":2 — непонятная строка пропущена", ":4 — непонятная строка пропущена"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// Frame numbers no run reaches would overflow the end frame and the frame count of the replay's log.
TEST(RecordingFile, FramesBeyondAnyRunAreSkipped) {
  const testsupport::TempDir dir;
  struct Case {
    const char* text;
    size_t events;
    int64_t end;
    const char* skipped;  // the log of the skipped line, or null
  } const cases[] = {
      {"corvanta-run 1\np 9223372036854775807 0 1 1 0 1\n", 0, 299, ":2 — кадр 9223372036854775807"},
      {"corvanta-run 1\np 5 0 1 1 0 1\nt 9223372036854775600 0x1p-1\n", 1, 305, ":3 — кадр "},
      {"corvanta-run 1\np 5 0 1 1 0 1\ne 9223372036854775807\n", 1, 305, ":3 — кадр "},
      {"corvanta-run 1\ne 99999999999999999999\n", 0, 299, ":2 — кадр "},
      {"corvanta-run 1\np 9223372036854775506 0 1 1 0 1\n", 1, INT64_MAX - 1, nullptr},
  };
  for (const Case& c : cases) {
    testsupport::writeFile(dir.file("run"), c.text);
    testsupport::StderrCapture err;
    cap::RunRecording run;
    ASSERT_TRUE(run.beginReplay(dir.file("run").c_str())) << c.text;
    const std::string log = err.stop();
    EXPECT_EQ(run.eventCount(), c.events) << c.text;
    EXPECT_EQ(run.end(), c.end) << c.text;
    if (c.skipped) {
      EXPECT_NE(log.find(c.skipped), std::string::npos) << log;
    }
  }
}

// A replay of a file with the first line alone ends at frame 299 with the tilt at 0.
TEST(Replay, HeaderOnlyPlaysThreeHundredFramesAtRest) {
  EXPECT_ISOLATED([] {
    const testsupport::TempDir dir;
    testsupport::writeFile(dir.file("run"), "corvanta-run 1\n");
    midp::AccelerometerIPhone* acc = midp::AccelerometerIPhone::getStaticAccelerometer();
    acc->accelerate(1, 1, 1);
    cap::RunRecording run;
    ASSERT_TRUE(run.beginReplay(dir.file("run").c_str()));
    EXPECT_EQ(run.end(), 299);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(run.frameBegin(), 17);
      EXPECT_FALSE(run.frameEnd());
      EXPECT_EQ(run.frame(), -1) << "frames before the level has loaded are not counted";
    }
    run.levelStart(nullptr);
    int frames = 0, ms = 0;
    while (frames < 1000) {
      ms += run.frameBegin();
      ++frames;
      if (run.frameEnd()) break;
    }
    EXPECT_EQ(frames, 300);
    EXPECT_EQ(run.frame(), 299);
    EXPECT_EQ(ms, 5000);
    EXPECT_TRUE(run.ended());
    float x = 1, y = 1, z = 1;
    acc->getRawXYZ(&x, &y, &z);
    EXPECT_EQ(z, -1.0f) << "tilt 0";
    run.frameBegin();
    EXPECT_FALSE(run.frameEnd()) << "after the end nothing more is counted";
    EXPECT_EQ(run.frame(), 299);
  });
}

TEST(Recording, StoppedBeforeTheLevelLoadedEndsWithFrame0) {
  EXPECT_ISOLATED([] {
    const testsupport::TempDir dir;
    cap::RunRecording run;
    ASSERT_TRUE(run.beginRecord(dir.file("run").c_str()));
    for (int i = 0; i < 5; ++i) {
      run.frameBegin();
      run.frameEnd();
    }
    run.finish();
    EXPECT_EQ(testsupport::readFile(dir.file("run")), "corvanta-run 1\ne 0\n");
  });
}

// Every tilt written with %a comes back from strtof bit for bit; unchanged tilts are not written.
TEST(Recording, TiltsRoundTripExactlyAndOnlyChangesAreWritten) {
  EXPECT_ISOLATED([] {
    const testsupport::TempDir dir;
    const float tilts[] = {0.0f,   0.0f,     0.1f,           1.0f / 3.0f, -0.55f,      1e-40f /* subnormal */,
                           -1.0f,  1.0f,     0x1.fffffep-1f, 0.3f * 0.7f, 0.3f * 0.7f, 1.17549435e-38f,
                           -1e-7f, 0.123456f};
    cap::RunRecording run;
    ASSERT_TRUE(run.beginRecord(dir.file("run").c_str()));
    run.levelStart(nullptr);
    std::vector<float> fed;
    for (float t : tilts) {
      pp::tiltBalanceReset();
      pp::setTilt(t);
      fed.push_back(pp::tilt());
      run.frameBegin();
      run.frameEnd();
    }
    run.finish();
    const std::string text = testsupport::readFile(dir.file("run"));
    EXPECT_EQ(text.find("t 1 "), std::string::npos) << "the same tilt is not written twice\n" << text;
    EXPECT_EQ(text.find("t 10 "), std::string::npos) << text;
    std::vector<cap::ReplayEvent> events;
    int64_t end = 0;
    ASSERT_TRUE(cap::readRecording(dir.file("run").c_str(), &events, &end));
    EXPECT_EQ(end, static_cast<int64_t>(std::size(tilts)) - 1);
    // Replayed frame by frame, the tilt in force is the one fed.
    size_t next = 0;
    float current = 0.0f;
    for (size_t f = 0; f < fed.size(); ++f) {
      while (next < events.size() && events[next].frame <= static_cast<int64_t>(f))
        current = events[next++].tilt;
      EXPECT_EQ(bitsOf(current), bitsOf(fed[f])) << "frame " << f;
    }
  });
}

// ---- a scripted session against the engine, recorded and replayed

struct SessionCall {
  int64_t frame;
  Call call;
};

// Plays the engine for a while: every pointer call draws from the engine's generator and moves the
// heroine, the filtered tilt leans her, generators made during the run take part too.
void playSession(const std::string& callsPath, int64_t recordFrames) {
  RecordingEngine* e = engine();
  e->changeScene(Scene::SCENE_GAME);
  e->runLoop(16);
  ASSERT_EQ(e->getSceneGame()->getState(), SceneGame::STATE_LOADING);
  std::ofstream calls(callsPath);
  e->during = [e] {
    GameObjectPlayer* p = e->getSceneGame() ? e->getSceneGame()->getSinglePlayerObject() : nullptr;
    if (p) p->position.x += static_cast<float>(e->rand(0, 100)) + e->calls.back().x * 0.01f;
  };
  cap::RunRecording& run = cap::current();
  for (int pass = 0; pass < 5000; ++pass) {
    advance(pass % 3 == 0 ? 16 : 17);
    pp::inputUpdate();
    pump();
    const int dt = cap::frameBegin();
    e->runLoop(dt);
    const int64_t frame = run.frame();
    for (const Call& c : take())
      if (frame >= 0)
        calls << frame << ' ' << c.kind << ' ' << c.x << ' ' << c.y << ' ' << c.touch << ' ' << c.extra
              << '\n';
    if (SceneGame* game = e->getSceneGame()) {
      GameObjectPlayer* p = game->getSinglePlayerObject();
      p->position.z = p->getAccelerometerTilt(false);
      p->position.x += 3.0f * static_cast<float>(p->getMoveDir());
      p->position.y += 0.25f * static_cast<float>(dt);
      p->setState(frame >= 200 && frame < 400 ? 5 : 0);  // a beam: the tilt leans by itself
      if (frame >= 0 && frame % 50 == 0) {
        midp::ReferenceCountedPointer<util::JRandom> r(new util::JRandom());
        p->position.y += static_cast<float>(r->nextInt(1000));
      }
    }
    const int quitsBefore = s_quits.load();
    cap::frameEnd();
    if (s_quits.load() != quitsBefore) break;
    if (recordFrames > 0 && run.frame() >= recordFrames) break;
  }
  e->during = nullptr;
  cap::finish();
}

TEST(Session, AReplayMakesTheRecordedPointerCallsAndTraceBitForBit) {
  start();
  pp::setBalanceDriftSetting(true);
  pp::setPlatformerModeSetting(true);  // the side keys run instead of swiping
  pp::bindings::setKey(pp::bindings::tiltLeft, SDLK_q);
  pp::bindings::setKey(pp::bindings::tiltRight, SDLK_e);
  const testsupport::TempDir dir;
  // The clock on a whole second, so the script's times are exact.
  advance(1000 - now() % 1000 + 1000);
  const double t0 = now() / 1000.0;
  auto at = [t0](double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", t0 + s);
    return std::string(buf);
  };
  const std::string script =
      at(0.5) + ":tap@500/400," + at(2.5) + ":tap@200/100," + at(4) + ":keydown:Q," + at(5) + ":keyup:Q," +
      at(6) + ":mousedown@300/300," + at(6.2) + ":mousemove@340/320," + at(6.4) + ":mouseup@340/320," +
      at(7) + ":keydown:E," + at(7.1) + ":fingerdown@700/500," + at(7.3) + ":fingerup@650/450," + at(7.5) +
      ":Up," + at(8) + ":keyup:E," + at(9.6) + ":keydown:Right," + at(9.8) + ":keydown:Left," + at(10.1) +
      ":keyup:Right," + at(10.4) + ":keyup:Left," + at(10.8) + ":tap@900/700";

  const int recorded = testsupport::runIsolated([&] {
    setenv("OSTREL_RECORD", dir.file("run").c_str(), 1);
    setenv("OSTREL_TRACE", dir.file("trace.rec").c_str(), 1);
    cap::start();
    pp::loadScriptText(script);
    playSession(dir.file("calls.rec"), 660);
  });
  ASSERT_EQ(recorded, 0);
  const int replayed = testsupport::runIsolated([&] {
    setenv("OSTREL_REPLAY", dir.file("run").c_str(), 1);
    setenv("OSTREL_TRACE", dir.file("trace.play").c_str(), 1);
    cap::start();
    EXPECT_TRUE(captureHooks().captureAutostart());
    playSession(dir.file("calls.play"), 0);
    EXPECT_EQ(s_quits.load(), 1) << "the end of the replay asks to quit";
    EXPECT_EQ(cap::current().frame(), 659);
  });
  ASSERT_EQ(replayed, 0);

  const std::string run = testsupport::readFile(dir.file("run"));
  const std::string callsRec = testsupport::readFile(dir.file("calls.rec"));
  const std::string traceRec = testsupport::readFile(dir.file("trace.rec"));
  EXPECT_EQ(run.rfind("corvanta-run 1\n", 0), 0u);
  EXPECT_NE(run.find("\nt "), std::string::npos) << "the tilt keys leaned\n" << run;
  EXPECT_NE(run.find("\ne 659\n"), std::string::npos) << run;
  // Right, then both (the last pressed wins), then left, then none: the run direction of player 0.
  std::vector<std::string> moves;
  std::istringstream lines(run);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("m ", 0) == 0) moves.push_back(line.substr(line.find(' ', 2) + 1));
  EXPECT_EQ(moves, (std::vector<std::string>{"0 1", "0 -1", "0 0"})) << run;
  EXPECT_NE(run.find("\ns "), std::string::npos)
      << "keys made the steering precise, which the game's tilt filter reads\n"
      << run;
  // Presses, drags and releases of the mouse, a finger, a swipe and taps, all after the level start.
  EXPECT_GE(std::count(callsRec.begin(), callsRec.end(), '\n'), 12) << callsRec;
  EXPECT_NE(callsRec.find(" D "), std::string::npos) << callsRec;
  EXPECT_EQ(std::count(traceRec.begin(), traceRec.end(), '\n'), 660);
  EXPECT_EQ(callsRec, testsupport::readFile(dir.file("calls.play")));
  EXPECT_EQ(traceRec, testsupport::readFile(dir.file("trace.play")));
  // The trace shows the heroine on the beam.
  EXPECT_NE(traceRec.find(" 5 "), std::string::npos) << traceRec.substr(0, 2000);
}

}  // namespace
