// The real program under the test's X server, driven by scripted taps and keys: every title menu
// item opens the window its title names, the about menu's entries give the menu back, the sound
// window's level is kept through reopening and a restart, the pause key pauses the race start, Next
// after the story's last chapter shows the end-of-game results, and a chapter map's pieces are
// drawn in the level and in the map preview. The windows opened are read from the log of the
// diagnostics (OSTREL_DEBUG); the pictures from the program's own screenshots.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "editor/Level.h"
#include "online/Json.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"
#include "support/levels/MapBytes.h"
#include "support/pieces/PieceFile.h"
#include "support/program/Program.h"
#include "support/service/ServiceProcess.h"
#include "support/shot/Shot.h"
#include "support/wait/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using testsupport::hexColour;
using testsupport::loadShot;
using testsupport::nearColour;
using testsupport::Shot;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The script's steps, one every `spacing` seconds from `start` on.
class Script {
 public:
  Script(double start, double spacing) : at_(start), spacing_(spacing) {}
  Script& step(const std::string& s, double extra = 0) {
    at_ += extra;
    text_ += (text_.empty() ? "" : ",") + std::to_string(at_) + ":" + s;
    at_ += spacing_;
    return *this;
  }
  Script& tap(int x, int y, double extra = 0) { return step("tap@" + std::to_string(x) + "/" + std::to_string(y), extra); }
  // Holds the steps after it until the game is in that state; they keep their spacing from then.
  Script& until(const std::string& state) {
    text_ += (text_.empty() ? "" : ",") + std::to_string(at_) + ":until:" + state;
    return *this;
  }
  std::string const& text() const { return text_; }

 private:
  double at_, spacing_;
  std::string text_;
};

// Title menu places (canvas): ribbon i's button, item j of an open ribbon, a window's close button.
int ribbonX(int i) { return gamecopy::ribbonButtonX(i) + gamecopy::RIBBON_BUTTON_W / 2; }
constexpr int kRibbonY = gamecopy::RIBBON_BUTTON_TOP + 20;
int itemY(int j) { return 768 - 180 - 90 * j; }
constexpr int kCloseX = 1024 - 69 - 20, kCloseY = 768 - 36 - 15;
// The sound window's music slider: 355 wide from x 370, its middle line at y 347.
constexpr int kSliderX = 370, kSliderW = 355, kMusicY = 347;

class Program {
 public:
  explicit Program(gamecopy::TempDir& tmp) : tmp_(tmp) {}

  // Runs the program on app until the shot named last exists (or it ends), then ends it; its log.
  std::string run(const std::string& app, const std::string& script, const std::string& last,
                  std::vector<std::pair<std::string, std::string>> const& env = {},
                  std::vector<std::string> const& args = {}) {
    fs::create_directories(tmp_ / "shots");
    testsupport::ProgramOptions o;
    o.program = CORVANTA_EXE;
    o.display = std::getenv("DISPLAY");
    o.folder = tmp_.path();
    o.game = app;
    // A small window: the canvas and its input stay 1024 × 768, the frames come faster.
    o.env = {{"OSTREL_WINDOW_SIZE", "512x384"},
             {"OSTREL_SCRIPT", script},
             {"OSTREL_SHOT_DIR", tmp_ / "shots"},
             {"OSTREL_DEBUG", "1"}};  // the windows and gestures are logged
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.args.insert(o.args.end(), args.begin(), args.end());
    testsupport::ProgramChild program;
    program.start(o);
    const std::string lastPath = last.empty() ? std::string() : tmp_ / ("shots/" + last);
    testsupport::waitUntil(
        [&] { return program.ended() || (!lastPath.empty() && fs::exists(lastPath) && loadShot(lastPath).w > 0); },
        std::chrono::seconds(120));
    const int status = program.stop();
    EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the program did not end";
    status_ = testsupport::exitStatusOf(status);
    return program.log();
  }
  int status() const { return status_; }
  Shot shot(int n) {
    const std::string path = tmp_ / ("shots/shot-" + std::to_string(n) + ".png");
    if (const char* keep = std::getenv("OSTREL_SHOT_KEEP"); keep && *keep && fs::exists(path))
      fs::copy_file(path, std::string(keep) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                              "-" + std::to_string(n) + ".png",
                    fs::copy_options::overwrite_existing);
    return loadShot(path);
  }

 private:
  gamecopy::TempDir& tmp_;
  int status_ = -1;
};

// The windows the log names, in order: "KIND «TITLE»".
std::vector<std::string> windowsOpened(const std::string& log) {
  std::vector<std::string> out;
  const std::string mark = "ostrel: окно ";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    const size_t end = log.find('\n', at);
    std::string line = log.substr(at + mark.size(), end - at - mark.size());
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) line.erase(colon, 1);
    out.push_back(line);
  }
  return out;
}

std::string joined(std::vector<std::string> const& v) {
  std::string s;
  for (auto const& x : v) s += x + "\n";
  return s;
}

gamecopy::TempDir* newHome() {
  auto* tmp = new gamecopy::TempDir();
  gamecopy::makeDirs(*tmp / "home");
  // Focus comes and goes under a bare X server: it may not pause the run.
  gamecopy::writeFile(*tmp / "data/settings.json", "{\"pause_on_focus_loss\": \"off\"}\n");
  return tmp;
}

TEST(GameMenusProgram, EveryTitleItemOpensItsWindowAboutGivesTheMenuBackAndTheSoundLevelStays) {
  if (!testsupport::hasDisplay()) GTEST_SKIP() << "needs the X server of test.sh";
  std::unique_ptr<gamecopy::TempDir> tmp(newHome());
  gamecopy::GameCopy copy = gamecopy::gameScreenCopy();
  const std::string app = copy.writeApp(tmp->path());
  Program p(*tmp);

  Script s(5.0, 0.7);
  s.until("menu");
  auto open = [&](int ribbon, int item) {
    s.tap(ribbonX(ribbon), kRibbonY).tap(ribbonX(ribbon), itemY(item));
  };
  // About → its first entry (the about text) → back to the about menu → closed.
  open(3, 1);
  s.tap(512, 352).step("shot").tap(kCloseX, kCloseY).step("shot").tap(kCloseX, kCloseY);
  // A ribbon opens its window again: every item of the three ribbons in turn.
  const int items[][2] = {{1, 0}, {1, 2}, {2, 0}, {2, 1}, {3, 0}, {2, 2}};
  for (auto const& it : items) {
    open(it[0], it[1]);
    s.tap(kCloseX, kCloseY);
  }
  // The about menu's second entry has no window: the menu is back at once and usable.
  open(3, 1);
  // Dragged one entry on (a drag chooses nothing), then the centred entry tapped.
  s.step("mousedown@720/352").step("mousemove@520/352").step("mousemove@320/352").step("mouseup@320/352");
  s.tap(512, 352, 1.5).tap(kCloseX, kCloseY);
  open(1, 0);
  s.tap(kCloseX, kCloseY);
  // The sound window: the music at a quarter, closed, opened again.
  open(1, 1);
  s.tap(kSliderX + kSliderW / 4, kMusicY).tap(kCloseX, kCloseY);
  open(1, 1);
  s.step("shot");
  const std::string log = p.run(app, s.text(), "shot-3.png");
  const std::vector<std::string> want = {
      "11 «ABOUT»",        "12 «ABOUT»",        "2 «GAME OPTIONS»", "15 «LANGUAGE»", "4 «ACHIEVEMENTS»",
      "14 «UNLOCKABLES»",  "13 «HELP»",         "29 «LEADERBOARDS»", "11 «ABOUT»",   "2 «GAME OPTIONS»",
      "3 «SOUND»",         "3 «SOUND»"};
  EXPECT_EQ(joined(windowsOpened(log)), joined(want)) << log;

  // The about window over the hidden about menu, then the about menu itself again.
  const Shot about = p.shot(1), aboutMenu = p.shot(2);
  ASSERT_GT(about.w, 0) << log;
  ASSERT_GT(aboutMenu.w, 0) << log;
  // Reopened, the window shows the level the sound manager now has: the knob a quarter along.
  const Shot reopened = p.shot(3);
  ASSERT_GT(reopened.w, 0) << log;
  const int quarter = kSliderX + kSliderW / 4, full = kSliderX + kSliderW - 4;
  EXPECT_TRUE(nearColour(reopened.at(quarter, kMusicY), static_cast<int>(gamecopy::KNOB & 0xFFFFFF), 6))
      << hexColour(reopened.at(quarter, kMusicY));
  EXPECT_FALSE(nearColour(reopened.at(full, kMusicY), static_cast<int>(gamecopy::KNOB & 0xFFFFFF), 6))
      << "not at full";

  // A restart keeps it: the saved level reaches the sound manager, which the window shows.
  fs::remove_all(*tmp / "shots");
  Script again(5.0, 0.7);
  again.until("menu").tap(ribbonX(1), kRibbonY).tap(ribbonX(1), itemY(1)).step("shot");
  const std::string log2 = p.run(app, again.text(), "shot-1.png");
  const Shot restarted = p.shot(1);
  ASSERT_GT(restarted.w, 0) << log2;
  EXPECT_TRUE(nearColour(restarted.at(quarter, kMusicY), static_cast<int>(gamecopy::KNOB & 0xFFFFFF), 6))
      << hexColour(restarted.at(quarter, kMusicY)) << log2;
  EXPECT_FALSE(contains(log2, "громкости нет")) << log2;
}

TEST(GameMenusProgram, ThePauseKeyPausesTheRaceStartAndNextAfterTheLastChapterShowsTheStorysResults) {
  if (!testsupport::hasDisplay()) GTEST_SKIP() << "needs the X server of test.sh";
  std::unique_ptr<gamecopy::TempDir> tmp(newHome());
  gamecopy::GameCopy copy = gamecopy::gameScreenCopy();
  // One story chapter: the first is the last.
  std::vector<gamecopy::LevelSpec> levels(1);
  levels[0].type = 1;
  levels[0].nameId = gamecopy::CHAPTER_NAME;
  levels[0].unique = "chapter0";
  levels[0].bags = 6;
  copy.addFile("res/levels.bin", gamecopy::levelTable(levels));
  const std::string app = copy.writeApp(tmp->path());
  Program p(*tmp);

  // Into the level, through its loading screen and fly-over; the pause key in the race start (shot
  // 3), again to go on; the scripted finish once it runs; Return on the prompt's framed next button;
  // the results over the title menu (shot 4). First the title menu before and after an achievement
  // is completed (its banner, shots 1, 2). The game's phases run on its own clock, which falls
  // behind when a frame runs long: the steps wait for the phase they belong to.
  Script s(5.0, 0.6);
  s.until("menu").step("shot").step("achievement:1").step("shot", 1.8);
  for (int i = 0; i < 5; ++i) s.tap(ribbonX(0), kRibbonY);
  s.until("countdown").step("Escape").until("pause").step("shot").step("Escape");
  s.until("run").step("finish");
  s.until("window").step("Return");
  s.until("menu").until("window").step("shot");
  const std::string log = p.run(app, s.text(), "shot-4.png");
  // The banner slides up at the bottom right, 20 from the edge: there the picture changed.
  const Shot before = p.shot(1), banner = p.shot(2);
  ASSERT_GT(before.w, 0) << log;
  ASSERT_GT(banner.w, 0) << log;
  int changed = 0;
  for (int y = 740; y < 766; y += 4)
    for (int x = 940; x < 1000; x += 4) changed += !nearColour(before.at(x, y), banner.at(x, y), 12);
  EXPECT_GT(changed, 80) << "the achievement banner";
  EXPECT_TRUE(contains(log, "жест: пауза\n")) << log;
  const Shot paused = p.shot(3);
  ASSERT_GT(paused.w, 0) << log;
  // The paused colour (0x5A5A6A under the pause menu's white dim) between the ribbons.
  EXPECT_TRUE(nearColour(paused.at(240, 384), 0xBDBDC3, 10)) << hexColour(paused.at(240, 384));
  const std::vector<std::string> opened = windowsOpened(log);
  ASSERT_GE(opened.size(), 2u) << log;
  EXPECT_EQ(opened[opened.size() - 2], "7 «»") << "the story prompt\n" << log;
  EXPECT_EQ(opened.back(), "10 «»") << "the end-of-game results over the menu\n" << log;
}

// A chapter whose map places two box pieces of the palette beside the start, and one the palette
// lacks.
std::string mapCopy(gamecopy::TempDir& tmp) {
  gamecopy::GameCopy copy = gamecopy::gameScreenCopy();
  using testsupport::pieces::BoxPiece;
  copy.addFile("res/" + gamecopy::resourceName(310),
               testsupport::pieces::pieceFile({BoxPiece{5, {0, -1, -1}, {3, 2, 0}}, BoxPiece{7, {0, -1, -1}, {3, 2, 0}}}));
  copy.addFile("res/maptables.bin", gamecopy::mapTables({{310}, {0}, {}, {}, {}, {}}));
  gamecopy::MapSpec m;
  m.palette = 0;
  m.minX = -20, m.maxX = 20, m.cellWidth = 20, m.cellCount = 2;
  m.strips = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
  gamecopy::MapSectionSpec sec;
  sec.box[0] = -20, sec.box[1] = -5, sec.box[2] = -5, sec.box[3] = 20, sec.box[4] = 10, sec.box[5] = 5;
  gamecopy::MapNodeSpec left, right, missing;
  left.word = 5, left.x = -5;
  right.word = 7, right.x = 2, right.shared = 0;
  missing.word = 9, missing.x = 0;
  sec.nodes = {left, right, missing};
  gamecopy::MapColumnSpec col;
  for (int i = 0; i < 6; ++i) col.box[i] = sec.box[i];
  col.sections = {sec};
  m.layers = {{col}};
  m.starts = {{0, 0, 0, 1}};
  copy.addFile("res/" + gamecopy::resourceName(300), gamecopy::chapterMap(m));
  std::vector<gamecopy::LevelSpec> levels(1);
  levels[0].type = 1;
  levels[0].nameId = gamecopy::CHAPTER_NAME;
  levels[0].unique = "chapter0";
  levels[0].map = 300;
  copy.addFile("res/levels.bin", gamecopy::levelTable(levels));
  return copy.writeApp(tmp.path());
}

// Pixels of a rectangle of the canvas that differ from a colour.
int differing(Shot const& s, int x0, int y0, int x1, int y1, int colour) {
  int n = 0;
  for (int y = y0; y < y1; y += 4)
    for (int x = x0; x < x1; x += 4) n += !nearColour(s.at(x, y), colour, 12);
  return n;
}

TEST(GameMenusProgram, AChapterMapsPiecesAreDrawnInTheLevelAndInTheMapPreview) {
  if (!testsupport::hasDisplay()) GTEST_SKIP() << "needs the X server of test.sh";
  std::unique_ptr<gamecopy::TempDir> tmp(newHome());
  const std::string app = mapCopy(*tmp);
  Program p(*tmp);
  Script s(5.0, 0.6);
  s.until("menu");
  for (int i = 0; i < 5; ++i) s.tap(ribbonX(0), kRibbonY);
  // Well into the run, which lasts (no running ends it): the camera has come to the heroine.
  s.until("run").step("shot", 3.0);
  const std::string log = p.run(app, s.text(), "shot-1.png");
  EXPECT_TRUE(contains(log, "кусков нет в палитре (ресурс 310), первый 9 — пропущены")) << log;
  std::size_t lines = 0;
  for (size_t at = log.find("кусков нет в палитре"); at != std::string::npos; at = log.find("кусков нет в палитре", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << "one line for the map";
  const Shot level = p.shot(1);
  ASSERT_GT(level.w, 0) << log;
  // The run's clear colour stays at the left; where the pieces stand, before and behind the
  // heroine along the map (up and down the view), it does not.
  const int clear = level.at(30, 384);
  EXPECT_TRUE(nearColour(clear, 0x3A8E3A, 6)) << "running: " << hexColour(clear);
  EXPECT_GT(differing(level, 420, 80, 720, 230, clear), 200) << "the piece before the start; clear " << hexColour(clear);
  EXPECT_GT(differing(level, 420, 540, 720, 690, clear), 200) << "the piece after the start; clear " << hexColour(clear);
  EXPECT_LT(differing(level, 20, 300, 300, 460, clear), 5) << "nothing beside them";

  // The preview of the map's area shows the same pieces.
  const std::string file = *tmp / "area.png";
  Script into(5.0, 0.6);
  into.until("menu");
  for (int i = 0; i < 5; ++i) into.tap(ribbonX(0), kRibbonY);
  const std::string previewLog =
      p.run(app, into.text(), "", {{"OSTREL_MAP_PREVIEW", file}, {"OSTREL_MAP_REGION", "-8,-2,8,4"}});
  EXPECT_EQ(p.status(), 0) << previewLog;
  const Shot preview = loadShot(file);
  ASSERT_GT(preview.w, 0) << previewLog;
  if (const char* keep = std::getenv("OSTREL_SHOT_KEEP"); keep && *keep)
    fs::copy_file(file, std::string(keep) + "/map-preview.png", fs::copy_options::overwrite_existing);
  const int previewClear = preview.at(10, 10);
  EXPECT_GT(differing(preview, 0, 0, 1024, 768, previewClear), 200) << "pieces in the overview\n" << previewLog;
}

// The same chapter in each single-player mode, started as a replay of that mode starts it: the
// pieces are drawn in the race start's countdown and in the run.
TEST(GameMenusProgram, EveryModeDrawsTheChaptersPiecesInTheCountdownAndTheRun) {
  if (!testsupport::hasDisplay()) GTEST_SKIP() << "needs the X server of test.sh";
  std::unique_ptr<gamecopy::TempDir> tmp(newHome());
  const std::string app = mapCopy(*tmp);
  Program p(*tmp);
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    fs::remove_all(*tmp / "shots");
    const std::string replay = *tmp / "replay.txt";
    gamecopy::writeFile(replay, "corvanta-run 1\nl 0 " + std::to_string(mode) + " 0\ne 100000\n");
    Script s(3.0, 0.6);
    s.until("countdown").step("shot").until("run").step("shot", 3.0);
    const std::string log = p.run(app, s.text(), "shot-2.png", {{"OSTREL_REPLAY", replay}});
    if (std::getenv("CORVANTA_PRINT_RUN")) std::fprintf(stderr, "%s", log.c_str());
    const Shot countdown = p.shot(1), run = p.shot(2);
    ASSERT_GT(countdown.w, 0) << log;
    ASSERT_GT(run.w, 0) << log;
    const int clear = run.at(30, 384);
    EXPECT_TRUE(nearColour(clear, 0x3A8E3A, 6)) << "running: " << hexColour(clear);
    EXPECT_GT(differing(run, 420, 80, 720, 230, clear), 200) << "the piece before the start\n" << log;
    EXPECT_GT(differing(run, 420, 540, 720, 690, clear), 200) << "the piece after the start";
    // The countdown's own clear colour, under the same camera.
    const int countdownClear = countdown.at(30, 384);
    EXPECT_FALSE(nearColour(countdownClear, clear, 12)) << "counting down: " << hexColour(countdownClear);
    EXPECT_GT(differing(countdown, 420, 540, 720, 690, countdownClear), 200) << "the piece in the countdown";
    EXPECT_LT(differing(countdown, 20, 300, 300, 460, countdownClear), 5) << "nothing beside it";
  }
}

// The program's own sign-in in its terminal against the real service, then a speed run of the
// chapter: the session it holds reaches the game, whose prompt offers the challenge and whose
// continue button opens the post offer.
TEST(GameMenusProgram, SignedInByTheProgramsOwnSignInASpeedRunOffersThePostAndTheChallenge) {
  if (!testsupport::hasDisplay()) GTEST_SKIP() << "needs the X server of test.sh";
  testsupport::ServiceProcess service;
  ASSERT_EQ(service.control("POST", "/test/settings", R"({"deviceInterval":1,"deviceStartsPerMinute":1000})").status,
            200);
  service.createUser("vessa");
  std::unique_ptr<gamecopy::TempDir> tmp(newHome());
  const std::string app = mapCopy(*tmp);
  {
    testsupport::ProgramOptions o;
    o.program = CORVANTA_EXE;
    o.folder = tmp->path();
    o.args = {"--sign-in"};
    o.env = {{"OSTREL_ONLINE_SERVER", service.baseUrl()}};
    testsupport::ProgramChild signIn;
    ASSERT_GT(signIn.start(o), 0);
    const std::regex codeLine("введите код:\n\n    ([A-Z0-9-]+)\n");
    std::smatch m;
    std::string out;
    ASSERT_TRUE(testsupport::waitUntil([&] { return std::regex_search(out = signIn.out(), m, codeLine); },
                                       std::chrono::seconds(60)))
        << out << signIn.log();
    ASSERT_EQ(service.control("POST", "/test/device/approve", "{\"userCode\":\"" + m[1].str() + "\",\"userName\":\"vessa\"}").status,
              200);
    ASSERT_EQ(testsupport::exitStatusOf(signIn.wait(std::chrono::seconds(60))), 0) << signIn.log();
  }
  Program p(*tmp);
  // A replay of a speed run: the script finishes the run; the recorded menu focus (1 left, 2 right,
  // 5 press) works the prompt long after it opened, and the replay ends the program. The focus
  // frames continue first; the challenge is right of again.
  struct Choice {
    const char* what;
    const char* focus;
    const char* window;
  } const choices[] = {{"continue", "f 960 5 0 0\n", "30 "}, {"challenge", "f 880 1 0 0\nf 920 2 0 0\nf 960 5 0 0\n", "33 "}};
  for (Choice const& c : choices) {
    SCOPED_TRACE(c.what);
    fs::remove_all(*tmp / "shots");
    const std::string replay = *tmp / "replay.txt";
    gamecopy::writeFile(replay, std::string("corvanta-run 1\nl 0 1 0\n") + c.focus + "e 1100\n");
    Script s(3.0, 0.8);
    s.until("run").step("finish").until("window").step("shot", 1.0);
    const std::string log =
        p.run(app, s.text(), "", {{"OSTREL_REPLAY", replay}, {"OSTREL_ONLINE_SERVER", service.baseUrl()}});
    EXPECT_EQ(p.status(), 0) << log;
    // The prompt with the challenge in the middle of the room between again (60 … 240) and
    // continue (from 588), all three 180 wide.
    const Shot prompt = p.shot(1);
    ASSERT_GT(prompt.w, 0) << log;
    constexpr int kChallengeX = (60 + 180 + 1024 - 180 - 180 - 76) / 2;
    EXPECT_TRUE(nearColour(prompt.at(kChallengeX, 698), static_cast<int>(gamecopy::BUTTON_FACE & 0xFFFFFF), 6))
        << hexColour(prompt.at(kChallengeX, 698));
    const std::vector<std::string> opened = windowsOpened(log);
    ASSERT_GE(opened.size(), 2u) << log;
    EXPECT_EQ(opened[opened.size() - 2], "8 «»") << "the speed-run prompt\n" << log;
    EXPECT_EQ(opened.back().rfind(c.window, 0), 0u) << opened.back() << "\n" << log;
  }
}

// The title menu's two-player entry opens the lobby; its back button gives the menu back, its
// split-screen choice the two-player level choice, whose close button gives a new lobby.
TEST(GameMenusProgram, TheTwoPlayerEntryOpensTheLobbyAndItsLevelChoiceAndBack) {
  if (!testsupport::hasDisplay()) GTEST_SKIP() << "needs the X server of test.sh";
  std::unique_ptr<gamecopy::TempDir> tmp(newHome());
  gamecopy::GameCopy copy = gamecopy::gameScreenCopy();
  const std::string app = copy.writeApp(tmp->path());
  Program p(*tmp);
  // The lobby's buttons (180 × 60) right to left along its foot: back, join, host, split screen.
  constexpr int kLobbyY = 768 - 36 - 30, kBackX = 1024 - 69 - 90, kSplitX = kBackX - 3 * 196;
  Script s(5.0, 0.8);
  s.until("menu");
  auto twoPlayers = [&] { s.tap(ribbonX(2), kRibbonY).tap(ribbonX(2), itemY(4)); };
  twoPlayers();
  s.step("shot", 1.0).tap(kBackX, kLobbyY).until("menu").step("shot");
  twoPlayers();
  s.tap(kSplitX, kLobbyY, 1.0).step("shot", 1.0).tap(kCloseX, kCloseY).step("shot", 1.0);
  s.tap(kBackX, kLobbyY).until("menu").step("shot", 1.0);
  const std::string log = p.run(app, s.text(), "shot-5.png");
  // Shots: 1 the lobby, 2 the menu, 3 the level choice, 4 the new lobby, 5 the menu. The lobby
  // shows its four buttons, the level choice its two; the menu none.
  const int face = static_cast<int>(gamecopy::BUTTON_FACE & 0xFFFFFF);
  struct Expect {
    bool back, split;
  } const expect[5] = {{true, true}, {false, false}, {true, false}, {true, true}, {false, false}};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("shot " + std::to_string(i + 1));
    const Shot shot = p.shot(i + 1);
    ASSERT_GT(shot.w, 0) << log;
    EXPECT_EQ(nearColour(shot.at(kBackX, kLobbyY + 20), face, 6), expect[i].back) << hexColour(shot.at(kBackX, kLobbyY + 20));
    EXPECT_EQ(nearColour(shot.at(kSplitX, kLobbyY + 20), face, 6), expect[i].split) << hexColour(shot.at(kSplitX, kLobbyY + 20));
  }
  EXPECT_EQ(joined(windowsOpened(log)), "21 «CHAPTER SELECT»\n") << log;
  EXPECT_FALSE(contains(log, "игры вдвоём нет")) << log;
}

// A player level on the chapter's place: the same two pieces, the second mirrored, over a
// support block under the start.
std::vector<uint8_t> playerLevelMap() {
  port::editor::Map m = levelsupport::minimalMap(false);
  m.paletteIndex = 0;
  m.modelSetIndex = 0;
  m.minX = port::editor::toFix(-20), m.maxX = port::editor::toFix(20);
  m.cellWidth = port::editor::toFix(20), m.cellCount = 2;
  m.starts = {port::editor::Start{0, 0, 0, 1}};
  port::editor::Shape block;
  block.minX = port::editor::toFix(-1), block.minY = port::editor::toFix(-2);
  block.maxX = port::editor::toFix(1), block.maxY = 0;
  m.shapes = {block};
  port::editor::Section sec;
  sec.box = {port::editor::toFix(-20), port::editor::toFix(-5), port::editor::toFix(-5),
             port::editor::toFix(20),  port::editor::toFix(10), port::editor::toFix(5)};
  port::editor::Node left, right;
  left.piece = 5, left.x = port::editor::toFix(-5), left.shared = 0;
  right.piece = 7, right.flipped = true, right.x = port::editor::toFix(5), right.shared = 0;
  sec.nodes = {left, right};
  port::editor::Column col;
  col.box = sec.box;
  col.sections = {sec};
  m.layers = {port::editor::Layer{{col}}};
  EXPECT_TRUE(port::editor::rebuildStrips(&m));
  return port::editor::writeMap(m);
}

// That level as the folder "roof": made here (no online board), or with the service's answer to
// its upload (`server`, a JSON object naming its board).
void addPlayerLevel(gamecopy::TempDir& tmp, std::string const& server = "") {
  const std::vector<uint8_t> map = playerLevelMap();
  gamecopy::writeFile(
      tmp / "data/levels/roof/level.json",
      "{\"name\": \"Roof\", \"author\": \"Ann\", \"palette\": \"resource_300\", \"origin\": " +
          (server.empty() ? std::string("\"empty\"") : "\"uploaded\", \"server\": " + server) + "}");
  gamecopy::writeFile(tmp / "data/levels/roof/level.bin", std::string(map.begin(), map.end()));
}

// Played from the command line (as the editor's test run and downloaded levels start it): the
// pieces and the support in the countdown and the run; signed in, the finished level without a
// board fades out from the prompt's continue, with no challenge offered; and the map preview of
// such a level is written.
TEST(GameMenusProgram, APlayerLevelDrawsItsPiecesAndWithoutABoardFadesOut) {
  if (!testsupport::hasDisplay()) GTEST_SKIP() << "needs the X server of test.sh";
  std::unique_ptr<gamecopy::TempDir> tmp(newHome());
  const std::string app = mapCopy(*tmp);
  addPlayerLevel(*tmp);
  // Signed in at an address nothing answers: the session is there, posting would fail.
  gamecopy::writeFile(*tmp / "data/settings.json",
                      "{\"pause_on_focus_loss\": \"off\", \"online_token\": \"t\", \"online_user\": \"ann\", "
                      "\"online_token_server\": \"http://127.0.0.1:9\"}\n");
  const std::vector<std::pair<std::string, std::string>> env = {{"OSTREL_ONLINE_SERVER", "http://127.0.0.1:9"}};
  Program p(*tmp);
  Script s(3.0, 0.8);
  // It waits on its loading page for a tap.
  s.until("loading").tap(512, 400, 2.0).tap(512, 400).until("countdown").step("shot").until("run").step("shot", 3.0);
  // Continue: left of where next stands, which a player level has not.
  s.step("finish").until("window").step("shot", 1.0).tap(1024 - 76 - 180 - 90, 698).step("shot", 2.5);
  const std::string log = p.run(app, s.text(), "shot-4.png", env, {"--level", "roof"});
  const Shot countdown = p.shot(1), run = p.shot(2), prompt = p.shot(3), after = p.shot(4);
  ASSERT_GT(after.w, 0) << log;
  const int clear = run.at(30, 384), countdownClear = countdown.at(30, 384);
  EXPECT_TRUE(nearColour(clear, 0x3A8E3A, 6)) << "running: " << hexColour(clear) << log;
  EXPECT_GT(differing(run, 420, 80, 720, 230, clear), 200) << "the piece before the start\n" << log;
  EXPECT_GT(differing(run, 420, 540, 720, 690, clear), 200) << "the mirrored piece after the start";
  EXPECT_GT(differing(countdown, 420, 80, 720, 230, countdownClear), 200) << "in the countdown";
  // No challenge between again and continue.
  EXPECT_FALSE(nearColour(prompt.at(512, 698), static_cast<int>(gamecopy::BUTTON_FACE & 0xFFFFFF), 6))
      << hexColour(prompt.at(512, 698));
  const std::vector<std::string> opened = windowsOpened(log);
  ASSERT_FALSE(opened.empty()) << log;
  EXPECT_EQ(opened.back(), "8 «»") << "no post offer after the prompt\n" << log;
  EXPECT_TRUE(nearColour(after.at(240, 384), 0x1E3C78, 4)) << "faded out to the menu: " << hexColour(after.at(240, 384));
  EXPECT_FALSE(contains(log, "результат забега не отправлен")) << log;

  const std::string file = *tmp / "area.png";
  const std::string previewLog = p.run(app, "", "", {{"OSTREL_MAP_PREVIEW", file}, {"OSTREL_MAP_REGION", "-8,-2,8,4"}},
                                       {"--level", "roof"});
  EXPECT_EQ(p.status(), 0) << previewLog;
  const Shot preview = loadShot(file);
  ASSERT_GT(preview.w, 0) << previewLog;
  if (const char* keep = std::getenv("OSTREL_SHOT_KEEP"); keep && *keep)
    fs::copy_file(file, std::string(keep) + "/player-map-preview.png", fs::copy_options::overwrite_existing);
  EXPECT_GT(differing(preview, 0, 0, 1024, 768, preview.at(10, 10)), 200) << "pieces in the overview\n" << previewLog;
}

// The service as these tests use it: requests logged, a player signed in as the settings file has
// it, the folder's player level uploaded there (its level.json's server part, naming its board).
class OnlineLevel {
 public:
  OnlineLevel() : user_(service_.createUser("vessa")) {
    service_.control("POST", "/test/settings", R"({"logRequests":true})");
  }
  testsupport::ServiceProcess& service() { return service_; }
  std::string const& token() const { return user_.token; }
  // The level uploaded by the player: the "server" object its level.json then holds.
  std::string upload() {
    const std::vector<uint8_t> map = playerLevelMap();
    const std::string body =
        "{\"name\":\"Roof\",\"description\":\"\",\"base\":\"resource_300\",\"mode\":\"race\","
        "\"timeLimit\":0,\"data\":\"" +
        port::online::base64Encode(map.data(), map.size()) + "\"}";
    const testsupport::HttpResult r = service_.post("/games/clovent/levels", body, user_.token);
    EXPECT_EQ(r.status, 201) << r.body;
    boost::json::value const answer = r.json();
    if (!answer.is_object()) return "{}";
    board_ = std::string(answer.at("board").as_string());
    return "{\"id\": " + boost::json::serialize(answer.at("id")) +
           ", \"version\": " + boost::json::serialize(answer.at("version")) + ", \"board\": \"" + board_ +
           "\"}";
  }
  std::string const& board() const { return board_; }
  // The folder signed in as the uploader, or as the user given.
  void signInFolder(gamecopy::TempDir& tmp, testsupport::TestUser const* user = nullptr) {
    if (user == nullptr) user = &user_;
    gamecopy::writeFile(tmp / "data/settings.json",
                        "{\"pause_on_focus_loss\": \"off\", \"online_token\": \"" + user->token +
                            "\", \"online_user\": \"" + user->name + "\", \"online_token_server\": \"" +
                            service_.baseUrl() + "\"}\n");
  }
  // "METHOD path" of every request since the last call.
  std::vector<std::string> seen() {
    std::vector<std::string> out;
    boost::json::value const log = service_.control("GET", "/test/requests").json();
    service_.control("DELETE", "/test/requests");
    if (!log.is_array()) return out;
    for (auto const& r : log.as_array())
      out.push_back(std::string(r.at("method").as_string()) + " " + std::string(r.at("path").as_string()));
    return out;
  }
  // The entries of a board as "name score".
  std::vector<std::string> entries(std::string const& board) {
    std::vector<std::string> out;
    boost::json::value const answer =
        service_.get("/games/clovent/leaderboards/" + board + "?limit=10").json();
    if (!answer.is_object() || !answer.as_object().contains("entries")) return out;
    for (auto const& e : answer.at("entries").as_array())
      out.push_back(std::string(e.at("displayName").as_string()) + " " +
                    boost::json::serialize(e.at("score")));
    return out;
  }

 private:
  testsupport::ServiceProcess service_;
  testsupport::TestUser user_;
  std::string board_;
};

std::vector<std::string> boardPosts(std::vector<std::string> const& seen) {
  std::vector<std::string> out;
  for (auto const& r : seen)
    if (r.rfind("PUT /games/clovent/leaderboards/", 0) == 0) out.push_back(r);
  return out;
}

size_t count(std::string const& text, std::string const& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The speed-run prompt's buttons (canvas): continue left of where next would stand, the challenge
// between again and continue; the post offer's yes left of its no.
constexpr int kPromptY = 698, kContinueX = 1024 - 76 - 180 - 90,
              kChallengeX = (60 + 180 + 1024 - 180 - 180 - 76) / 2;
constexpr int kYesX = 1024 - 180 - 180 - 16 + 90, kYesY = 768 - 60 - 5 + 30, kNoX = 1024 - 8 - 90;

bool buttonAt(Shot const& shot, int x, int y) {
  return nearColour(shot.at(x, y), static_cast<int>(gamecopy::BUTTON_FACE & 0xFFFFFF), 6);
}

// A signed-in player's finished run of a player level, posted from the prompt's continue and the
// post offer's yes: an uploaded level's run goes to its own board, never to the chapter's it is
// built on; a level with no board offers no post and sends nothing; a board the service does
// not know is refused with one line; each prompt goes on to the menu.
TEST(GameMenusProgram, APlayerLevelsRunIsPostedToItsOwnBoardAndABoardlessOneToNone) {
  if (!testsupport::hasDisplay()) GTEST_SKIP() << "needs the X server of test.sh";
  OnlineLevel online;
  const std::string uploaded = online.upload();
  ASSERT_FALSE(online.board().empty());
  struct Case {
    const char* what;
    std::string server;
    std::string board;  // where the post goes; none when empty
    bool accepted;
  } const cases[] = {
      {"its own board", uploaded, online.board(), true},
      {"no board", "", "", false},
      {"a board the service does not know", "{\"id\": \"999\", \"version\": 1, \"board\": \"u999v1\"}",
       "u999v1", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<gamecopy::TempDir> tmp(newHome());
    const std::string app = mapCopy(*tmp);
    addPlayerLevel(*tmp, c.server);
    online.signInFolder(*tmp);
    online.seen();
    Program p(*tmp);
    Script s(3.0, 0.8);
    s.until("loading").tap(512, 400, 2.0).tap(512, 400).until("run").step("finish", 1.0);
    s.until("window").step("shot", 1.0).tap(kContinueX, kPromptY).step("shot", 1.5);
    s.tap(kYesX, kYesY).until("menu").step("shot", 1.0);
    const std::string log =
        p.run(app, s.text(), "shot-3.png", {{"OSTREL_ONLINE_SERVER", online.service().baseUrl()}},
              {"--level", "roof"});
    const Shot prompt = p.shot(1), offer = p.shot(2), menu = p.shot(3);
    ASSERT_GT(menu.w, 0) << log;
    // The challenge is offered only for a level with a board.
    EXPECT_EQ(buttonAt(prompt, kChallengeX, kPromptY), !c.board.empty())
        << hexColour(prompt.at(kChallengeX, kPromptY));
    EXPECT_EQ(buttonAt(offer, kYesX, kYesY), !c.board.empty()) << "the post offer\n" << log;
    const std::vector<std::string> posts = boardPosts(online.seen());
    if (c.board.empty()) {
      EXPECT_TRUE(posts.empty()) << joined(posts);
    } else {
      EXPECT_EQ(joined(posts), "PUT /games/clovent/leaderboards/" + c.board + "\n") << log;
    }
    EXPECT_EQ(count(log, "ostrel: онлайн: отправка времени: "), c.board.empty() || c.accepted ? 0u : 1u)
        << log;
    EXPECT_TRUE(contains(log, "уровень игрока roof закрыт")) << "back at the menu\n" << log;
  }
  // The level's own board holds the run; the chapter's holds nothing.
  const std::vector<std::string> own = online.entries(online.board());
  EXPECT_EQ(own.size(), 1u) << joined(own);
  if (!own.empty()) {
    EXPECT_EQ(own[0].rfind("vessa ", 0), 0u) << own[0];
  }
  EXPECT_TRUE(online.entries("level-1").empty()) << joined(online.entries("level-1"));
}

// While the game runs, `corvanta --sign-out` on the same player folder: the next prompt has no
// challenge and its continue no post offer, and nothing is sent with the old token. A token the
// service refuses ends the session the same way, and a service that stops answering costs one
// line; both prompts go on to the menu.
TEST(GameMenusProgram, ASignOutElsewhereOrARefusedTokenEndsTheGamesSession) {
  if (!testsupport::hasDisplay()) GTEST_SKIP() << "needs the X server of test.sh";
  OnlineLevel online;
  const std::string uploaded = online.upload();
  enum Ending { signOutElsewhere, refusedToken, serviceGone };
  struct Case {
    const char* what;
    Ending ending;
  } const cases[] = {{"corvanta --sign-out", signOutElsewhere},
                     {"a token the service refused", refusedToken},
                     {"a service that stopped answering", serviceGone}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<gamecopy::TempDir> tmp(newHome());
    const std::string app = mapCopy(*tmp);
    addPlayerLevel(*tmp, uploaded);
    // A player of its own each time: a sign-out ends the token at the service too.
    const testsupport::TestUser player = online.service().createUser("wren" + std::to_string(&c - cases));
    online.signInFolder(*tmp, &player);
    // Revoked at the service while the folder still holds it.
    if (c.ending == refusedToken) {
      ASSERT_EQ(online.service().post("/account/sign-out", "", player.token).status / 100, 2);
    }
    online.seen();
    // First run: the prompt with the session, then again. Second run: its prompt, continue, and
    // yes where the post offer would stand.
    Script s(3.0, 0.8);
    s.until("loading").tap(512, 400, 2.0).tap(512, 400).until("run").step("finish", 1.0);
    // Again goes through the post offer while there is a session: its no.
    s.until("window")
        .step("shot", 1.0)
        .tap(150, kPromptY)
        .tap(kNoX, kYesY, 1.0)
        .until("run")
        .step("finish", 1.0);
    s.until("window").step("shot", 1.0).tap(kContinueX, kPromptY).step("shot", 1.5).tap(kYesX, kYesY);
    s.until("menu").step("shot", 1.0);
    fs::create_directories(*tmp / "shots");
    testsupport::ProgramOptions o;
    o.program = CORVANTA_EXE;
    o.display = std::getenv("DISPLAY");
    o.folder = tmp->path();
    o.game = app;
    o.env = {{"OSTREL_WINDOW_SIZE", "512x384"},
             {"OSTREL_SCRIPT", s.text()},
             {"OSTREL_SHOT_DIR", *tmp / "shots"},
             {"OSTREL_DEBUG", "1"},
             {"OSTREL_ONLINE_SERVER", online.service().baseUrl()}};
    o.args = {"--no-launcher", "--level", "roof"};
    testsupport::ProgramChild game;
    ASSERT_GT(game.start(o), 0);
    const std::string first = *tmp / "shots/shot-1.png";
    ASSERT_TRUE(
        testsupport::waitUntil([&] { return game.ended() || (fs::exists(first) && loadShot(first).w > 0); },
                               std::chrono::seconds(120)))
        << game.log();
    // Held still while the session changes, so that every later step comes after the change.
    ::kill(game.pid(), SIGSTOP);
    if (c.ending == signOutElsewhere) {
      // The same player folder; its own standard output and error beside the game's.
      testsupport::ProgramOptions out;
      out.program = CORVANTA_EXE;
      out.folder = *tmp / "sign-out";
      out.args = {"--sign-out"};
      out.env = {{"OSTREL_ONLINE_SERVER", online.service().baseUrl()}, {"OSTREL_DATA", *tmp / "data"}};
      const testsupport::ProgramEnd end = testsupport::runToEnd(out, std::chrono::seconds(60));
      EXPECT_EQ(end.status, 0) << end.log;
    } else if (c.ending == serviceGone) {
      online.service().stop();
    }
    ::kill(game.pid(), SIGCONT);
    const std::string last = *tmp / "shots/shot-4.png";
    testsupport::waitUntil([&] { return game.ended() || (fs::exists(last) && loadShot(last).w > 0); },
                           std::chrono::seconds(120));
    game.stop();
    const std::string log = game.log();
    auto shot = [&](int n) { return loadShot(*tmp / ("shots/shot-" + std::to_string(n) + ".png")); };
    const Shot before = shot(1), after = shot(2), offer = shot(3), menu = shot(4);
    ASSERT_GT(menu.w, 0) << log;
    // The session holds at the first prompt, unless the service has refused its token by then.
    if (c.ending != refusedToken) {
      EXPECT_TRUE(buttonAt(before, kChallengeX, kPromptY))
          << "the first prompt: " << hexColour(before.at(kChallengeX, kPromptY));
    }
    if (c.ending == serviceGone) {
      // The session stands; the post fails with one line and the prompt goes on.
      EXPECT_TRUE(buttonAt(after, kChallengeX, kPromptY));
      EXPECT_EQ(count(log, "ostrel: онлайн: отправка времени: "), 1u) << log;
      online.service().start();
    } else {
      EXPECT_FALSE(buttonAt(after, kChallengeX, kPromptY)) << hexColour(after.at(kChallengeX, kPromptY));
      EXPECT_FALSE(buttonAt(offer, kYesX, kYesY)) << "no post offer\n" << log;
      const std::vector<std::string> opened = windowsOpened(log);
      ASSERT_FALSE(opened.empty()) << log;
      EXPECT_EQ(opened.back(), "8 «»") << log;
      EXPECT_TRUE(boardPosts(online.seen()).empty());
      // The refused token's session ends with one line.
      EXPECT_EQ(count(log, "вход отозван на сайте"), c.ending == refusedToken ? 1u : 0u) << log;
    }
    EXPECT_TRUE(contains(log, "уровень игрока roof закрыт")) << "back at the menu\n" << log;
  }
}

// A copy whose only language folder is Russian, with English chosen: the program's English table
// is a language of its own, so the title menu is English (the shot is kept with OSTREL_SHOT_KEEP);
// with Russian chosen its first ribbon reads otherwise.
TEST(GameMenusProgram, InEnglishTheTitleMenuShowsNoRussianString) {
  if (!testsupport::hasDisplay()) GTEST_SKIP() << "needs the X server of test.sh";
  std::vector<Shot> titles;
  for (const char* language : {"en", "ru"}) {
    SCOPED_TRACE(language);
    std::unique_ptr<gamecopy::TempDir> tmp(newHome());
    const std::string app = mapCopy(*tmp);
    fs::remove_all(app + "/en.lproj");
    Program p(*tmp);
    Script s(5.0, 0.8);
    s.until("menu").step("shot", 1.0);
    const std::string log =
        p.run(app, s.text(), "shot-1.png", {{"OSTREL_LANG", language}, {"LANG", "en_US.UTF-8"}});
    titles.push_back(p.shot(1));
    ASSERT_GT(titles.back().w, 0) << log;
    if (const char* keep = std::getenv("OSTREL_SHOT_KEEP"); keep && *keep)
      fs::copy_file(*tmp / "shots/shot-1.png", std::string(keep) + "/title-" + language + ".png",
                    fs::copy_options::overwrite_existing);
  }
  // The first ribbon's label: English and Russian differ there.
  const int x0 = gamecopy::ribbonButtonX(0), x1 = x0 + gamecopy::RIBBON_BUTTON_W;
  int differ = 0;
  for (int y = gamecopy::RIBBON_BUTTON_TOP; y < gamecopy::RIBBON_BUTTON_TOP + gamecopy::RIBBON_BUTTON_H;
       y += 2)
    for (int x = x0; x < x1; x += 2) differ += !nearColour(titles[0].at(x, y), titles[1].at(x, y), 12);
  EXPECT_GT(differ, 20) << "the first ribbon reads the same in English and in Russian";
}

}  // namespace
