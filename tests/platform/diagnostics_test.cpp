// debug.log and perf.log with injected clocks: the change lines, the not-finite watch with its
// 500 ms cadence and standard-error echo, the screen names and slow-frame thresholds, and both
// logs fed from the real engine through the game's per-frame hooks. The logs and the environment
// are fixed once per process, so each case runs in a child.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "apple/files/Files.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "platform/diagnostics/Diagnostics.h"
#include "platform/perf/FrameProbe.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunIsolated.h"
#include "support/files/Files.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/wait/Fifos.h"

namespace diagnostics = port::platform::diagnostics;
namespace perf = port::platform::perf;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

int64_t g_ms = 0;
int64_t nowMs() { return g_ms; }
double nowMsDouble() { return static_cast<double>(g_ms); }

// A player folder of the child's own, so no case sees another's logs.
struct OwnPlayerFolder {
  testsupport::TempDir dir;
  OwnPlayerFolder() { ::setenv("OSTREL_DATA", dir.path().c_str(), 1); }
};

std::string logFile(const char* name) { return testsupport::readFile(port::files::dataDir() + "/" + name); }

diagnostics::Sample playing() {
  diagnostics::Sample s;
  s.canvas = true;
  s.fadeKeyframe = 2;
  s.fadeFinished = true;
  s.scene = 3;
  s.inPlay = true;
  s.state = 3;
  s.position = {1, 2, 3};
  s.velocity = {0.5f, 0, 0};
  s.cameraState = 1;
  s.cameraAnimation = true;
  s.from = {0, 1, 2};
  s.target = {3, 4, 5};
  s.at = {1, 1, 1};
  s.lookAt[0] = 0.1f;
  s.lookAt[1] = 0.2f;
  s.lookAt[2] = 0.3f;
  s.fov = 60;
  s.blend = 0.25f;
  for (int i = 0; i < 16; ++i) s.matrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
  s.tilt = -0.5f;
  return s;
}

// The full line of playing() with the given prefix, state name, camera "from" and matrix verdict.
std::string full(std::string const& prefix, std::string const& state,
                 std::string const& from = "(0.000, 1.000, 2.000)", std::string const& matrix = "ok") {
  return prefix + " dt 16 | героиня " + state +
         " pos (1.000, 2.000, 3.000) vel (0.500, 0.000, 0.000) | камера from " + from +
         " target (3.000, 4.000, 5.000) vel (0.000, 0.000, 0.000) at (1.000, 1.000, 1.000) lookAt (0.100, "
         "0.200, "
         "0.300) fov 60.00 blend 0.25 matrix " +
         matrix + " | наклон -0.50";
}

}  // namespace

TEST(DebugLog, StateNames) {
  struct Case {
    int state;
    const char* name;
  } const cases[] = {{0, "NONE"},     {5, "BALANCE_RUNNING"}, {10, "10"}, {24, "RAMP_SLIDE"},
                     {26, "ZIPLINE"}, {35, "DEAD"},           {36, "36"}, {40, "40"},
                     {-1, "-1"}};
  for (auto const& c : cases) EXPECT_EQ(diagnostics::stateName(c.state), c.name) << c.state;
}

// Only presence counts: "0" switches the log on. Change lines are written once per change; the
// full line every 500 ms, and at once when a value stops or starts being finite, which alone
// reaches standard error.
TEST(DebugLog, ChangesTheNotFiniteWatchAndTheCadence) {
  EXPECT_ISOLATED([] {
    OwnPlayerFolder folder;
    ::setenv("OSTREL_DEBUG", "0", 1);
    g_ms = 1000;
    diagnostics::setClock(nowMs);
    testsupport::StderrCapture err;
    diagnostics::step(diagnostics::Sample{}, 16);  // no engine: nothing but the switch-on
    diagnostics::Sample menu;
    menu.canvas = true;
    menu.fadeKeyframe = 0;
    menu.fadeFinished = false;
    menu.scene = 2;
    diagnostics::step(menu, 16);
    g_ms = 1010;
    diagnostics::step(menu, 16);

    diagnostics::Sample s = playing();
    const auto at = [&](int64_t ms, diagnostics::Sample const& sample) {
      g_ms = ms;
      diagnostics::step(sample, 16);
    };
    at(1100, s);
    at(1599, s);
    at(1600, s);
    diagnostics::Sample nan = s;
    nan.from.x = std::numeric_limits<float>::quiet_NaN();
    at(1650, nan);
    at(1700, nan);
    at(2150, nan);
    diagnostics::Sample odd = s;
    odd.state = 40;
    at(2200, odd);
    odd.matrix[5] = std::numeric_limits<float>::infinity();
    at(2300, odd);

    const std::string path = port::files::dataDir() + "/debug.log";
    const std::string nanFrom = "(nan, 1.000, 2.000)";
    EXPECT_EQ(logFile("debug.log"),
              "    0.000 затемнение: кадр 0, идёт (сцена 2)\n"
              "    0.100 затемнение: кадр 2, закончено (сцена 3)\n"
              "    0.100 героиня: -1 -> RUNNING, pos (1.000, 2.000, 3.000) vel (0.500, 0.000, 0.000)\n"
              "    0.100 камера: состояние 1, анимация идёт\n"
              "    0.100 " +
                  full("", "RUNNING") +
                  "\n"
                  "    0.600 " +
                  full("", "RUNNING") +
                  "\n"
                  "    0.650 " +
                  full("ПОЯВИЛСЯ NaN: ", "RUNNING", nanFrom) +
                  "\n"
                  "    1.150 " +
                  full("NaN держится: ", "RUNNING", nanFrom) +
                  "\n"
                  "    1.200 героиня: RUNNING -> 40, pos (1.000, 2.000, 3.000) vel (0.500, 0.000, 0.000)\n"
                  "    1.200 " +
                  full("NaN пропал: ", "40") +
                  "\n"
                  "    1.300 " +
                  full("ПОЯВИЛСЯ NaN: ", "40", "(0.000, 1.000, 2.000)", "NaN") + "\n");
    EXPECT_EQ(err.stop(), "ostrel: отладочный журнал: " + path + "\n" + "ostrel: отладка 0.650 " +
                              full("ПОЯВИЛСЯ NaN: ", "RUNNING", nanFrom) + "\n" + "ostrel: отладка 1.200 " +
                              full("NaN пропал: ", "40") + "\n" + "ostrel: отладка 1.300 " +
                              full("ПОЯВИЛСЯ NaN: ", "40", "(0.000, 1.000, 2.000)", "NaN") + "\n");
  });
}

TEST(DebugLog, OffWithoutTheVariable) {
  EXPECT_ISOLATED([] {
    OwnPlayerFolder folder;
    ::unsetenv("OSTREL_DEBUG");
    testsupport::StderrCapture err;
    diagnostics::step(playing(), 16);
    port::platform::debugFrame(16);
    EXPECT_EQ(err.stop(), "");
    EXPECT_FALSE(port::files::stat(port::files::dataDir() + "/debug.log").exists);
  });
}

TEST(PerfLog, ScreenNames) {
  struct Case {
    perf::Screen screen;
    const char* name;
  } const cases[] = {
      {{false, 0, false, 0, 0}, "запуск"},
      {{true, 3, false, 0, 0}, "уровень"},
      {{true, 3, true, 0, 1}, "уровень: загрузка, шаг 0"},
      {{true, 3, true, 12, 4}, "уровень: загрузка, шаг 12"},
      {{true, 3, true, 13, 1}, "уровень: загрузка"},
      {{true, 3, true, 13, 2}, "уровень: облёт камеры"},
      {{true, 3, true, 13, 4}, "уровень: забег"},
      {{true, 3, true, 13, 6}, "уровень: уровень пройден"},
      {{true, 3, true, 13, 7}, "уровень: уровень пройден"},
      {{true, 3, true, 13, 9}, "уровень: состояние 9"},
      {{true, 3, true, 13, 12}, "уровень: ролик камеры"},
      {{true, 2, false, 0, 0}, "меню"},
      {{true, 2, true, 0, 0}, "меню: загрузка"},
      {{true, 2, true, 0, 3}, "меню: главное"},
      {{true, 2, true, 0, 21}, "меню: главное"},
      {{true, 2, true, 0, 1}, "меню: состояние 1"},
      {{true, 2, true, 0, 27}, "меню: обучение?"},
      {{true, 1, false, 0, 0}, "сцена 1"},
      {{true, 7, true, 0, 3}, "сцена 7"},
  };
  for (auto const& c : cases) {
    char name[96];
    perf::screenName(c.screen, name, sizeof name);
    EXPECT_EQ(std::string(name), c.name);
  }
}

// With OSTREL_PERF_LOG: screen changes after the first, and frames at the OSTREL_PERF_SLOW
// threshold; 1000 ms is abnormal and also reaches standard error. The log of an earlier run goes.
TEST(PerfLog, VerboseScreensAndThresholds) {
  EXPECT_ISOLATED([] {
    OwnPlayerFolder folder;
    ::setenv("OSTREL_PERF_LOG", "", 1);
    ::setenv("OSTREL_PERF_SLOW", "33", 1);
    testsupport::writeFile(port::files::dataDir() + "/perf.log", "an earlier run\n");
    g_ms = 5000;
    perf::setClock(nowMsDouble);
    testsupport::StderrCapture err;
    perf::frame("меню: главное", 10);  // the first screen: not logged
    g_ms = 5016;
    perf::frame("меню: главное", 33);
    perf::frame("меню: главное", 32.9);
    g_ms = 5100;
    perf::frame("уровень: забег", 5);
    g_ms = 5200;
    perf::frame("уровень: забег", 1000);
    perf::frame("уровень: забег", 999);
    EXPECT_EQ(
        logFile("perf.log"),
        "    0.016 долгий кадр: «меню: главное» — 33 мс\n"
        "    0.100 экран «меню: главное» → «уровень: забег»: 100 мс, самый долгий кадр 33 мс, кадров 3\n"
        "    0.200 аномально долгий кадр: «уровень: забег» — 1000 мс\n"
        "    0.200 долгий кадр: «уровень: забег» — 999 мс\n");
    EXPECT_EQ(err.stop(), "ostrel: аномально долгий кадр: «уровень: забег» — 1000 мс\n");
  });
}

// Without OSTREL_PERF_LOG only abnormal frames are logged; a threshold that is no number is 100.
TEST(PerfLog, QuietRunLogsOnlyAbnormalFrames) {
  EXPECT_ISOLATED([] {
    OwnPlayerFolder folder;
    ::unsetenv("OSTREL_PERF_LOG");
    ::setenv("OSTREL_PERF_SLOW", "fast", 1);
    g_ms = 0;
    perf::setClock(nowMsDouble);
    perf::frame("a", 5);
    perf::frame("b", 999);
    EXPECT_FALSE(port::files::stat(port::files::dataDir() + "/perf.log").exists) << "no event yet";
    g_ms = 1500;
    perf::frame("c", 1500);
    EXPECT_EQ(logFile("perf.log"), "    1.500 аномально долгий кадр: «c» — 1500 мс\n");
  });
  EXPECT_ISOLATED([] {
    OwnPlayerFolder folder;
    ::setenv("OSTREL_PERF_LOG", "1", 1);
    ::setenv("OSTREL_PERF_SLOW", "fast", 1);
    g_ms = 0;
    perf::setClock(nowMsDouble);
    perf::frame("a", 99);
    perf::frame("a", 100);
    EXPECT_EQ(logFile("perf.log"), "    0.000 долгий кадр: «a» — 100 мс\n");
  });
}

// A link to a file outside or a FIFO planted at debug.log and perf.log: each log is a fresh file of
// its own, the outside file is left as it was, and nothing waits on the FIFO.
TEST(PerfLog, LogsPlantedWithALinkOrAFifoAreReplacedNotWrittenThrough) {
  for (const bool fifo : {false, true}) {
    EXPECT_ISOLATED([fifo] {
      OwnPlayerFolder folder;
      testsupport::TempDir outside;
      const std::string dir = port::files::dataDir();
      for (const char* name : {"debug.log", "perf.log"}) {
        ASSERT_TRUE(testsupport::writeFile(outside.file(name), "theirs\n"));
        const std::string at = dir + "/" + name;
        ASSERT_EQ(fifo ? ::mkfifo(at.c_str(), 0600) : ::symlink(outside.file(name).c_str(), at.c_str()), 0);
      }
      ::setenv("OSTREL_DEBUG", "0", 1);
      ::unsetenv("OSTREL_PERF_LOG");
      ::setenv("OSTREL_PERF_SLOW", "fast", 1);
      g_ms = 1500;
      diagnostics::setClock(nowMs);
      perf::setClock(nowMsDouble);
      EXPECT_TRUE(testsupport::returnsBesideFifos(
          [] {
            testsupport::StderrCapture err;
            diagnostics::step(diagnostics::Sample{}, 16);
            perf::frame("c", 1500);
          },
          {dir + "/debug.log", dir + "/perf.log"}))
          << (fifo ? "fifo" : "link");
      for (const char* name : {"debug.log", "perf.log"}) {
        struct stat st {};
        EXPECT_EQ(::lstat((dir + "/" + name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(testsupport::readFile(outside.file(name)), "theirs\n") << name;
      }
      EXPECT_EQ(logFile("perf.log"), "    0.000 аномально долгий кадр: «c» — 1500 мс\n");
    });
  }
}

// The real engine from start-up into a loaded level, with the per-frame hooks the shell registers:
// the screens it passes are named in perf.log, and debug.log follows the fade and, once the level
// has loaded, the heroine and the camera.
TEST(FrameDiagnostics, TheEngineThroughTheGameHooks) {
  EXPECT_ISOLATED([] {
    OwnPlayerFolder folder;
    testsupport::TempDir tmp;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    ::setenv("OSTREL_PERF_LOG", "", 1);
    ::setenv("OSTREL_DEBUG", "", 1);
    g_ms = 0;
    perf::setClock(nowMsDouble);
    diagnostics::setClock(nowMs);
    port::platform::registerFrameDiagnostics();
    testsupport::StderrCapture err;
    port::platform::perfFrame(1);  // before the engine exists
    midp::ReferenceCountedPointer<AppEngine> e(new AppEngine());
    auto frame = [&] {
      e->runLoop(16);
      g_ms += 16;
      diagnosticsHooks().perfFrame(2);
      diagnosticsHooks().debugFrame(16);
    };
    for (int i = 0; i < 2000 && e->getSceneId() != Scene::SCENE_MENU; ++i) frame();
    ASSERT_EQ(e->getSceneId(), Scene::SCENE_MENU);
    for (int i = 0; i < 30; ++i) frame();
    e->pointerPressed(500, 300, 0, 1);
    e->pointerReleased(500, 300, 0);
    for (int i = 0; i < 2000 && !(e->getSceneGame() && e->getSceneGame()->isLevelReady()); ++i) frame();
    ASSERT_TRUE(e->getSceneGame() && e->getSceneGame()->isLevelReady());
    e->getSceneGame()->getGameScreen(0)->getPlayerObject()->setState(2);
    for (int i = 0; i < 32; ++i) frame();  // past the next 500 ms line
    err.stop();

    const std::string perfLog = logFile("perf.log");
    for (const char* change :
         {"экран «запуск» → «сцена 1»", "экран «сцена 1» → «меню: главное»", "→ «уровень: загрузка, шаг 1»",
          "экран «уровень: загрузка, шаг 12» → «уровень: загрузка»"})
      EXPECT_NE(perfLog.find(change), std::string::npos) << change << "\n" << perfLog;
    const std::string debugLog = logFile("debug.log");
    for (const char* line :
         {"затемнение: кадр 0, идёт (сцена 1)", "(сцена 2)", "(сцена 3)",
          "героиня: -1 -> NONE, pos (0.000, 0.000, 0.000) vel (0.000, 0.000, 0.000)", "героиня: NONE -> IDLE",
          "камера: состояние 0, анимация нет", " dt 16 | героиня IDLE pos (0.000, 0.000, 0.000)"})
      EXPECT_NE(debugLog.find(line), std::string::npos) << line << "\n" << debugLog;
    EXPECT_EQ(debugLog.find("NaN"), std::string::npos) << debugLog;
  });
}
