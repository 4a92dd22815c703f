// The editor's scripted demos on a synthetic game copy, headless (SDL's offscreen video, the
// software renderer): the query functions, OSTREL_EDITOR_SHOT, the main demo with a stand-in for
// the game's test run, and the numbered demos with their standard-error lines and exit status.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "apple/files/Files.h"
#include "editor/DocOps.h"
#include "editor/Editor.h"
#include "editor/EditorApp.h"
#include "editor/demo/Demos.h"
#include "gfx/png/Png.h"
#include "support/capture/StderrCapture.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/levels/MapBytes.h"
#include "support/pieces/PieceFile.h"
#include "support/wait/WaitUntil.h"

using namespace port::editor;

namespace {

// Started as the game's test run with this variable set, the test program stands in for the
// game: it writes its arguments (NUL-separated) to the file named and ends.
const bool kStandIn = [] {
  const char* out = std::getenv("EDITOR_TEST_ARGV_OUT");
  // The picture and area-shot children inherit the variable: they are not the test run.
  if (out == nullptr || std::getenv("OSTREL_PIECE_PREVIEWS") != nullptr || std::getenv("OSTREL_MAP_PREVIEW") != nullptr)
    return false;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(out, std::ios::binary) << args;
  // Like the game, it runs on while the editor goes on: here until the editor's shot is there.
  if (const char* until = std::getenv("EDITOR_TEST_UNTIL"))
    testsupport::waitUntil([&] { return access(until, F_OK) == 0; }, std::chrono::seconds(30));
  _exit(0);
}();

// Started as the editor's piece or area preview child, the test program hands the run over to the
// program itself, which draws the previews.
const bool kPreviewChild = [] {
  if (std::getenv("OSTREL_PIECE_PREVIEWS") == nullptr && std::getenv("OSTREL_MAP_PREVIEW") == nullptr) return false;
  // On the plain copy, which holds no models to draw, the picture child reports its job done
  // with no pictures at once.
  if (const char* dir = std::getenv("OSTREL_PIECE_PREVIEWS"); dir != nullptr && std::getenv("EDITOR_TEST_NO_MODELS")) {
    for (const char* name : {"/bounds.txt", "/done"})
      if (FILE* f = std::fopen((std::string(dir) + name).c_str(), "w")) {
        if (std::string(name) == "/done") std::fputs("0\n", f);
        std::fclose(f);
      }
    _exit(0);
  }
  // With this variable set the piece-picture child stands still, 12 of 20 pictures done, until the
  // file it names is there.
  const char* hold = std::getenv("EDITOR_TEST_PIECES_HOLD");
  if (const char* dir = std::getenv("OSTREL_PIECE_PREVIEWS"); dir != nullptr && hold != nullptr) {
    if (FILE* f = std::fopen((std::string(dir) + "/progress").c_str(), "w")) {
      std::fputs("12 20\n", f);
      std::fclose(f);
    }
    testsupport::waitUntil([&] { return access(hold, F_OK) == 0; }, std::chrono::seconds(120));
    _exit(0);
  }
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> parts;
  for (size_t at = 0; at < args.size();) {
    const size_t end = args.find('\0', at);
    parts.push_back(args.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& p : parts) argv.push_back(p.data());
  if (argv.empty()) _exit(121);
  argv[0] = const_cast<char*>("corvanta");
  argv.push_back(nullptr);
  execv(CORVANTA_EXE, argv.data());
  _exit(121);
}();

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

// The chapter the demos build on: ground, a block 6 wide, a ramp, two pieces (one the
// checkpoint's dish) and a checkpoint.
Map chapter(bool withFinish) {
  Map m = levelsupport::minimalMap(false);
  if (!withFinish) m.finishes.clear();
  m.shapes.push_back(Shape{toFix(-20), toFix(-1), toFix(80), toFix(0), 0, 0, 0});
  m.shapes.push_back(Shape{toFix(10), toFix(0), toFix(16), toFix(3), 0, 0, 0});
  m.shapes.push_back(Shape{toFix(20), toFix(0), toFix(24), toFix(2), 2, 0, 0});
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  Section& section = layer.columns[0].sections[0];
  Node dish;
  dish.piece = 17;
  dish.x = toFix(12);
  dish.y = toFix(3);
  dish.hasHighlight = 1;
  dish.highlightType = 2;
  section.nodes.push_back(dish);
  section.highlightSlots = 1;
  Node other;
  other.piece = 18;
  other.x = toFix(30);
  section.nodes.push_back(other);
  m.layers.push_back(layer);
  m.checkpoints.push_back(Checkpoint{toFix(8), toFix(0), toFix(10), toFix(4), {0, 0, 0, 0}});
  rebuildStrips(&m);
  growBounds(&m);
  return m;
}

std::string bytes(Map const& m) {
  const std::vector<uint8_t> b = writeMap(m);
  return std::string(b.begin(), b.end());
}

void openCopy(bool withFinish) {
  static std::vector<std::unique_ptr<gamecopy::TempDir>> dirs;
  dirs.push_back(std::make_unique<gamecopy::TempDir>());
  gamecopy::GameCopy copy;
  copy.addFile("res/chapter_01.bin", bytes(chapter(withFinish)));
  copy.addFile("res/multiplayer_01.bin", bytes(levelsupport::minimalMap(true)));
  ASSERT_TRUE(port::files::openGame(copy.writeApp(dirs.back()->path()), nullptr));
}

class Demos : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    setenv("OSTREL_UI_SCALE", "1", 1);
    setenv("EDITOR_TEST_NO_MODELS", "1", 1);
    openCopy(true);
  }
  void TearDown() override {
    setFrameObserver(nullptr);
    for (const char* name : set_) unsetenv(name);
    set_.clear();
  }
  void env(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    set_.push_back(name);
  }
  // Runs the editor on id with a guard of frames; the exit status, or -2 when the guard ended it.
  // Frames count while no child job runs; a job gets minutes.
  int runGuarded(const std::string& id, int frames = 1200) {
    bool guarded = false;
    int idleFrames = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    setFrameObserver([&](FrameView& v) {
      if (v.editor->pieces.jobPid != 0 || v.editor->areaPid != 0)
        SDL_Delay(2);
      else
        ++idleFrames;
      if (idleFrames > frames || std::chrono::steady_clock::now() > deadline) {
        guarded = true;
        *v.quit = true;
      }
    });
    testsupport::StderrCapture capture;
    const int status = runWithDemos(id, "corvanta");
    err_ = capture.stop();
    setFrameObserver(nullptr);
    return guarded ? -2 : status;
  }
  // A copy of the chapter as a level of its own.
  void level(const std::string& id) {
    Editor maker("corvanta", 1, nullptr);
    maker.previewProgram = "/bin/true";  // the run makes the pictures, not the maker
    ASSERT_TRUE(maker.create(id, "chapter_01", false)) << maker.newLevelError;
  }
  // The demo lines of the run, without their common start.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    const std::string head = "ostrel: редактор: демо ";
    size_t from = 0;
    while (from < err_.size()) {
      size_t end = err_.find('\n', from);
      if (end == std::string::npos) end = err_.size();
      const std::string line = err_.substr(from, end - from);
      if (line.rfind(head, 0) == 0) out.push_back(line.substr(head.size()));
      from = end + 1;
    }
    return out;
  }

  std::string err_;
  std::vector<const char*> set_;
  testsupport::TempDir tmp_;
};

// Text equal to the pattern, where each "#" in the pattern stands for a number within 0.02.
::testing::AssertionResult like(const std::string& text, const std::string& pattern) {
  std::string re;
  std::vector<double> want;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{') {
      const size_t close = pattern.find('}', i);
      want.push_back(std::stod(pattern.substr(i + 1, close - i - 1)));
      re += "(-?[0-9]+(?:\\.[0-9]+)?)";
      i = close;
    } else if (std::string("\\^$.|?*+()[]").find(pattern[i]) != std::string::npos) {
      re += '\\';
      re += pattern[i];
    } else {
      re += pattern[i];
    }
  }
  std::smatch m;
  if (!std::regex_match(text, m, std::regex(re))) return ::testing::AssertionFailure() << "«" << text << "» is not «" << pattern << "»";
  for (size_t k = 0; k < want.size(); ++k)
    if (std::fabs(std::stod(m[k + 1]) - want[k]) > 0.02)
      return ::testing::AssertionFailure() << "«" << text << "»: value " << k << " is not " << want[k];
  return ::testing::AssertionSuccess();
}

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::vector<uint8_t> out;
  port::files::read(path, out);
  return out;
}

bool isBmp(const std::string& path) {
  const std::vector<uint8_t> b = fileBytes(path);
  return b.size() > 54 && b[0] == 'B' && b[1] == 'M' && b[28] == 32;
}

// With EDITOR_SHOT_DIR set, a BMP shot is kept there as a PNG to look at.
void keepShot(const std::string& bmpPath, const std::string& name) {
  const char* dir = std::getenv("EDITOR_SHOT_DIR");
  if (dir == nullptr) return;
  if (SDL_Surface* bmp = SDL_LoadBMP(bmpPath.c_str())) {
    if (SDL_Surface* rgba = SDL_ConvertSurfaceFormat(bmp, SDL_PIXELFORMAT_ABGR8888, 0)) {
      port::gfx::writePNG(std::string(dir) + "/editor_demo_" + name + ".png", rgba->w, rgba->h,
                          static_cast<unsigned char*>(rgba->pixels));
      SDL_FreeSurface(rgba);
    }
    SDL_FreeSurface(bmp);
  }
}

}  // namespace

TEST_F(Demos, QueriesOverTheOpenLevel) {
  Editor e("corvanta", 1, nullptr);
  e.doc.map = chapter(true);
  e.doc.open = true;
  e.view.canvasSize = ImVec2(1000, 600);
  e.homeView();
  const ImVec2 home = e.view.center;
  const float homeZoom = e.view.zoom;
  for (const char* bad : {"0,0,0,5", "1,2,3", "1,2,3,4,5", "a,b,c,d", "5,0,1,4"}) {
    e.view.center = ImVec2(99, 99);
    demoFit(e, bad);
    EXPECT_EQ(e.view.center.x, home.x) << bad;
    EXPECT_EQ(e.view.zoom, homeZoom) << bad;
  }
  demoFit(e, nullptr);
  EXPECT_EQ(e.view.center.x, home.x);
  demoFit(e, "0,0,100,10");
  EXPECT_FLOAT_EQ(e.view.zoom, 10);
  EXPECT_FLOAT_EQ(e.view.center.x, 50);
  EXPECT_FLOAT_EQ(e.view.center.y, 5);

  EXPECT_EQ(demoDish(e, -1), "нет чекпоинта");
  EXPECT_EQ(demoDish(e, 1), "нет чекпоинта");
  EXPECT_EQ(demoDish(e, 0),
            "чекпоинт 0 (8.00 0.00): тарелка 17 (12.00 3.00), ссылка 0 0 0 0, ссылок 1, подсветка 1 тип 2; кусков 2");
  e.doc.map.checkpoints[0].dish.node = 9;
  EXPECT_EQ(demoDish(e, 0), "нет тарелки");

  EXPECT_EQ(demoSelected(e), "ничего не выбрано");
  for (int type : {3, 8, 9, -1}) {
    e.doc.map.objects = {Object{type, toFix(1.5f), toFix(2), 0, -1, 0, {}}};
    e.sel = Sel{Kind::object, 0};
    s_ru = true;
    const std::string name = type == 3 ? "сумка" : type == 8 ? "полиция со щитом" : "?";
    EXPECT_EQ(demoSelected(e), "выбрано: " + name + " в 1.50 2.00") << type;
    s_ru = false;
  }
  e.sel = Sel{Kind::finish, 0};
  EXPECT_EQ(demoBoxText(e), "50.00 0.00 – 54.00 8.00");
  e.sel = Sel{Kind::start, 0};
  EXPECT_EQ(demoBoxText(e), "нет рамки");
  EXPECT_EQ(demoCounts(e), "3 форм, 2 кусков");

  EXPECT_EQ(demoPieceTool(e), -1);
  EXPECT_EQ(e.tool, 10);
  e.paletteUse = {{40, {5, 1}}, {12, {5, 1}}, {7, {2, 1}}};
  EXPECT_EQ(demoPieceTool(e), 12);

  // "shape:" and an index past the shapes selects nothing.
  setenv("OSTREL_EDITOR_DEMO_L29", "shape:3", 1);
  EXPECT_FALSE(demoSelectBlock(e));
  setenv("OSTREL_EDITOR_DEMO_L29", "shape:1", 1);
  EXPECT_TRUE(demoSelectBlock(e));
  EXPECT_EQ(e.sel, (Sel{Kind::shape, 1}));
  EXPECT_FLOAT_EQ(e.view.zoom, 1000 * 0.5f / 8);
  unsetenv("OSTREL_EDITOR_DEMO_L29");
  EXPECT_TRUE(demoSelectBlock(e));
  EXPECT_EQ(e.sel, (Sel{Kind::shape, 0}));  // the ground, 100 wide
}

TEST_F(Demos, MainDemoStartsTheTestRunAndEndsWithIt) {
  const std::string shot = tmp_.path() + "/main.bmp";
  const std::string argv = tmp_.path() + "/argv";
  env("OSTREL_EDITOR_DEMO", "maindemo");
  env("OSTREL_EDITOR_DEMO_SCRATCH", "1");
  env("OSTREL_EDITOR_SHOT", shot);
  env("EDITOR_TEST_ARGV_OUT", argv);
  env("EDITOR_TEST_UNTIL", shot);
  EXPECT_EQ(runGuarded(""), 0);
  const auto got = lines();
  ASSERT_EQ(got.size(), 1u) << err_;
  EXPECT_TRUE(std::regex_match(got[0], std::regex("maindemo — game started: level maindemo \\(pid [1-9][0-9]*\\)")))
      << got[0];
  EXPECT_TRUE(isBmp(shot));
  const std::vector<uint8_t> args = fileBytes(argv);
  const std::string text(args.begin(), args.end());
  EXPECT_NE(text.find(std::string("--level\0maindemo\0--test", 23)), std::string::npos);
  // The level as the demo left it: the finish 18 right of the start and 2 below, a block added.
  Doc doc;
  std::string error;
  ASSERT_TRUE(openLevel("maindemo", &doc, &error)) << error;
  EXPECT_EQ(doc.map.finishes[0][0], toFix(18));
  EXPECT_EQ(doc.map.finishes[0][1], toFix(-2));
  EXPECT_EQ(doc.map.shapes.size(), 2u);
}

// A test run nobody plays never ends: after the bounded wait (on the demo clock, a second a frame
// here) the demo stops its game and the editor ends.
TEST_F(Demos, MainDemoStopsATestRunThatDoesNotEnd) {
  const std::string argv = tmp_.path() + "/argv";
  env("OSTREL_EDITOR_DEMO", "endless");
  env("OSTREL_EDITOR_DEMO_SCRATCH", "1");
  env("EDITOR_TEST_ARGV_OUT", argv);
  env("EDITOR_TEST_UNTIL", tmp_.path() + "/never");
  uint32_t now = 0;
  setDemoClock([&] { return now += 1000; });
  const int status = runGuarded("");
  setDemoClock(nullptr);
  EXPECT_EQ(status, 0);
  const auto got = lines();
  ASSERT_EQ(got.size(), 2u) << err_;
  std::smatch pid;
  ASSERT_TRUE(std::regex_match(got[0], pid, std::regex("endless — game started: level endless \\(pid ([1-9][0-9]*)\\)")))
      << got[0];
  EXPECT_EQ(got[1], "endless — пробный запуск не кончился за 20 с, остановлен");
  // Stopped and reaped: no such process is left.
  EXPECT_EQ(::kill(static_cast<pid_t>(std::stol(pid[1].str())), 0), -1);
  EXPECT_EQ(errno, ESRCH);
  EXPECT_TRUE(testsupport::waitUntil([&] { return !fileBytes(argv).empty(); }));
}

TEST_F(Demos, MainDemoWithoutAFinishFails) {
  openCopy(false);
  env("OSTREL_EDITOR_DEMO", "nofinish");
  EXPECT_EQ(runGuarded(""), 1);
  EXPECT_TRUE(lines().empty()) << err_;
  Doc doc;
  std::string error;
  ASSERT_TRUE(openLevel("nofinish", &doc, &error)) << error;
  EXPECT_EQ(doc.map.shapes.size(), chapter(false).shapes.size());  // no block added
  openCopy(true);
}

TEST_F(Demos, ACreateThatFailsFailsTheDemo) {
  env("OSTREL_EDITOR_DEMO", "bad id");
  EXPECT_EQ(runGuarded(""), 1);
  EXPECT_TRUE(lines().empty());
}

TEST_F(Demos, ShotWaitsForTheDemosAndEndsTheEditor) {
  const std::string shot = tmp_.path() + "/l45.bmp";
  level("fit45");
  env("OSTREL_EDITOR_SHOT", shot);
  env("OSTREL_EDITOR_DEMO_L45", "0,0,10,5");
  int frames = 0;
  EXPECT_EQ(runGuarded("fit45"), 0);
  (void)frames;
  EXPECT_TRUE(isBmp(shot));
}

// Each numbered demo that needs no piece pictures, on its own level, ended by the closing shot
// (or by itself), with its lines and exit status.
TEST_F(Demos, NumberedDemos) {
  struct Case {
    const char* name;
    const char* var;
    const char* value;
    bool opensLevel;  // on a copy of the chapter opened first; else the demo creates value
    int status;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"L29", "OSTREL_EDITOR_DEMO_L29", "", true, 0, {"L29 — коробка {0} шириной {100.0}; No palette piece is over it."}},
      {"L29 past the shapes", "OSTREL_EDITOR_DEMO_L29", "shape:9", true, 1, {}},
      {"L33", "OSTREL_EDITOR_DEMO_L33", "resize33", false, 0,
       {"L33 — коробка {4.00} {2.00} – {8.00} {3.00}", "L33 — правый край на 100 точек: {4.00} {2.00} – {10.50} {3.00}",
        "L33 — левый верхний угол на 60 точек: {2.50} {2.00} – {10.50} {4.50}"}},
      {"L19", "OSTREL_EDITOR_DEMO_L19", "pan19", false, 0,
       {"L19 колесо — середина вида сдвинулась на {0.00} {-12.00} (ждали {0.00} {-12.00})",
        "L19 «Рука» — середина вида сдвинулась на {-15.00} {7.50} (ждали {-15.00} {7.50})", "L19 — ничего не выбрано"}},
      {"L44", "OSTREL_EDITOR_DEMO_L44", "", true, 0,
       {"L29 — коробка {0} шириной {100.0}; No palette piece is over it.", "L44 — картинки кусков готовы"}},
      // The copy's two palette pieces, without pictures (it holds no models), in no known group.
      {"L47", "OSTREL_EDITOR_DEMO_L47", "1", true, 0,
       {"L47 — 2 кусков: Buildings — tops with a roof 0, Buildings — corners and ends 0, Buildings — sections and floors 0, "
        "Flat walls and signs 0, Roofs, ledges, railings 0, Frames, cranes, scaffolds 0, Props 0, Background 0, Other 2"}},
      {"L49", "OSTREL_EDITOR_DEMO_L49", "arena49", false, 0, {}},
      {"L45", "OSTREL_EDITOR_DEMO_L45", "zoom", true, 0, {}},
      {"L49 missing chapter", "OSTREL_EDITOR_DEMO_L49", "arena49b", false, 1, {}},
      // The menu opens at the right click's point, its Bag tile adds a bag there, and the
      // demo goes on to the piece tool (no palette here) and a music cue.
      {"L17", "OSTREL_EDITOR_DEMO_L17", "menu17", false, 0,
       {"L17 — меню в точке {36.00} {1.00} (середина вида {30.00} {0.00})", "L17 — выбрано: bag в {36.00} {1.00}",
        "L23 — метка музыки: «#6»"}},
      // The block and the dish are wholly inside; Ctrl+clicks take the piece out and back in, a
      // click selects the block alone, and the group drags by 120 points (2.5 units at this zoom).
      {"L58", "OSTREL_EDITOR_DEMO_L58", "9,-0.5,17,4", true, 0,
       {"L58 — в области: 2 (blocks and ramps: 1 · pieces: 1); коробка 10.00 0.00; кусок 12.00 3.00",
        "L58 — удалить группу: 3 форм, 2 кусков → 2 форм, 2 кусков, отменить: 3 форм, 2 кусков",
        "L58 — Ctrl+щелчок по куску: 1 (blocks and ramps: 1); коробка 10.00 0.00",
        "L58 — ещё Ctrl+щелчок: 2 (blocks and ramps: 1 · pieces: 1); коробка 10.00 0.00; кусок 12.00 3.00",
        "L58 — щелчок по коробке: 1 (blocks and ramps: 1); коробка 10.00 0.00",
        "L58 — протянуть группу: 2 (blocks and ramps: 1 · pieces: 1); коробка {12.50} {0.00}; кусок {14.50} {3.00}"}},
      {"L58 bad value", "OSTREL_EDITOR_DEMO_L58", "9,1", true, 1, {}},
      // The dish stands on the block's top edge: the first click takes the piece, the second the
      // block, whose edge then takes the presses as a resize (nothing moves sideways).
      {"L59", "OSTREL_EDITOR_DEMO_L59", "12,3", true, 0,
       {"L59 — щелчок 1: Piece 17 · highlight (12.00 3.00), 1 из 2", "L59 — щелчок 2: Block (10.00 0.00), 2 из 2",
        "L59 — щелчок 3: Block (10.00 0.00), 2 из 2", "L59 — щелчок 4: Block (10.00 0.00), 2 из 2",
        "L59 — щелчок 5: Block (10.00 0.00), 2 из 2", "L59 — протянуть выбранное: Block (10.00 0.00), 2 из 2"}},
      // Without a comma the new checkpoint stands exactly 0.5 left of the start; its dish cannot go.
      {"L62", "OSTREL_EDITOR_DEMO_L62", "0", true, 0,
       {"L62 — было: чекпоинт 0 (8.00 0.00): тарелка 17 (12.00 3.00), ссылка 0 0 0 0, ссылок 1, подсветка 1 тип 2; кусков 2",
        "L62 — своя тарелка: чекпоинт 0 (8.00 0.00): тарелка 17 (9.00 0.50), ссылка 0 0 0 0, ссылок 1, подсветка 1 тип 2; "
        "кусков 3",
        "L62 — новый у старта: чекпоинт 1 (0.50 2.00): тарелка 17 (1.50 2.50), ссылка 0 0 0 0, ссылок 1, подсветка 1 тип 2; "
        "кусков 4",
        "L62 — удалить его тарелку: this piece stays: it is a checkpoint's dish or the last piece in its section",
        "L62 — записан: да",
        "L62 — после записи: чекпоинт 1 (0.50 2.00): тарелка 17 (1.50 2.50), ссылка 0 0 0 0, ссылок 1, подсветка 1 тип 2; "
        "кусков 4"}},
      {"L62 show", "OSTREL_EDITOR_DEMO_L62", "show:0", true, 0, {}},
      {"L63", "OSTREL_EDITOR_DEMO_L63", "", true, 0,
       {"L63 — поставлен: Swing bar ({9.00} {5.00}), предметов 1", "L63 — записан: да"}},
      {"L64", "OSTREL_EDITOR_DEMO_L64", "2", true, 0,
       {"L64 — первый чекпоинт: чекпоинт 1 ({2.50} {2.00}): тарелка 17 ({3.50} {2.50}), ссылка 0 0 0 0, ссылок 1, подсветка "
        "1 тип 2; кусков 3",
        "L64 — записан: да"}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::string("lvl") + std::to_string(&c - cases.data());
    if (c.opensLevel) level(id);
    env("OSTREL_EDITOR_SHOT", tmp_.path() + "/" + id + ".bmp");
    env(c.var, c.value);
    if (std::string(c.name) == "L49 missing chapter") env("OSTREL_EDITOR_DEMO_CHAPTER", "multiplayer_09");
    EXPECT_EQ(runGuarded(c.opensLevel ? id : ""), c.status) << err_;
    const auto got = lines();
    EXPECT_EQ(got.size(), c.want.size()) << err_;
    for (size_t i = 0; i < got.size() && i < c.want.size(); ++i) EXPECT_TRUE(like(got[i], c.want[i]));
    // L17 takes its four shots instead of the closing one.
    if (std::string(c.name) == "L17") {
      for (const char* suffix : {"-menu.bmp", "-added.bmp", "-tool.bmp", "-music.bmp"})
        EXPECT_TRUE(isBmp(tmp_.path() + "/" + id + ".bmp" + suffix)) << suffix;
    }
    // The closing shot as a PNG to look at.
    keepShot(tmp_.path() + "/" + id + ".bmp", c.name);
    if (std::string(c.name) == "L17") keepShot(tmp_.path() + "/" + id + ".bmp-added.bmp", "L17 added");
    for (const char* name : set_) unsetenv(name);
    set_.clear();
  }
}

namespace {

// A copy the game can play, whose chapter places box pieces the preview child measures and draws:
// piece 5 (2 × 3) three times, one of them 2 right of the start; piece 7 (2 × 1); piece 9, a wall
// 10 wide and 8 high, 20 right of the start.
void openPieceCopy() {
  static std::vector<std::unique_ptr<gamecopy::TempDir>> dirs;
  dirs.push_back(std::make_unique<gamecopy::TempDir>());
  gamecopy::GameCopy copy;
  gamecopy::GameDataOptions options;
  options.executable = false;
  gamecopy::addGameData(copy, options);
  // The game's level table names the chapter by its resource name.
  std::vector<std::string> names = gamecopy::resourceNames();
  names[10] = "chapter_01.bin";
  copy.addFile("Skyrend", gamecopy::executableWithTable(1001, names));
  std::vector<gamecopy::LevelSpec> levels(1);
  levels[0].map = 10;
  levels[0].unique = "l0";
  copy.addFile("res/levels.bin", gamecopy::levelTable(levels));
  copy.addFile("res/maptables.bin", gamecopy::mapTables({{310}, {0}, {}, {}, {}, {}}));
  using testsupport::pieces::BoxPiece;
  copy.addFile("res/" + gamecopy::resourceName(310),
               testsupport::pieces::pieceFile({BoxPiece{5, {0, 0, -1}, {2, 3, 0.5f}}, BoxPiece{7, {-1, 0, -1}, {1, 1, 1}},
                                               BoxPiece{9, {0, 0, -0.5f}, {10, 8, 0.5f}}}));
  Map m = levelsupport::minimalMap(false);
  m.paletteIndex = 0;
  m.modelSetIndex = 0;
  m.maxX = toFix(200);
  m.shapes.push_back(Shape{toFix(-20), toFix(-1), toFix(120), toFix(0), 0, 0, 0});
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  for (auto [piece, x, y] : {std::tuple{5, 3.0f, 2.0f}, {9, 21.0f, 0.0f}, {5, 40.0f, 0.0f}, {5, 44.0f, 0.0f}, {7, 50.0f, 0.0f}}) {
    Node n;
    n.piece = piece;
    n.x = toFix(x);
    n.y = toFix(y);
    layer.columns[0].sections[0].nodes.push_back(n);
  }
  m.layers.push_back(layer);
  rebuildStrips(&m);
  growBounds(&m);
  copy.addFile("res/chapter_01.bin", bytes(m));
  ASSERT_TRUE(port::files::openGame(copy.writeApp(dirs.back()->path()), nullptr));
}

class PieceDemos : public Demos {
 protected:
  static void SetUpTestSuite() {
    Demos::SetUpTestSuite();
    unsetenv("EDITOR_TEST_NO_MODELS");
    openPieceCopy();
  }
  // Runs one demo with the closing shot; the exit status, with the lines in err_.
  int demo(const char* var, const std::string& value, const std::string& id) {
    env("OSTREL_EDITOR_SHOT", tmp_.path() + "/" + (id.empty() ? value : id) + ".bmp");
    env(var, value);
    const int status = runGuarded(id);
    keepShot(tmp_.path() + "/" + (id.empty() ? value : id) + ".bmp", std::string(var).substr(19) + "_" + value);
    return status;
  }
  void expectLines(const std::vector<std::string>& want) {
    const auto got = lines();
    EXPECT_EQ(got.size(), want.size()) << err_;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) EXPECT_TRUE(like(got[i], want[i]));
  }
};

}  // namespace

// Fill beside the piece nearest the start, undo, fill again, clear, undo; then the game's shot of
// the area opens in its window.
TEST_F(PieceDemos, FillAndClearAnAreaThenShootIt) {
  EXPECT_EQ(demo("OSTREL_EDITOR_DEMO_L8", "fill8", ""), 0) << err_;
  expectLines({"L8 — кусок 5 (2.0 × 3.0), узлов: 5, заполнено 9, после отмены 5, снова 9, удалено в области -> 5, "
               "отмена -> 9"});
}

// A block over the ground covered with the most placed small piece (or the one named, three
// times its width); a named piece without a box covers nothing and fails the demo.
TEST_F(PieceDemos, CoverABlockWithAPiece) {
  EXPECT_EQ(demo("OSTREL_EDITOR_DEMO_L20", "cover20", ""), 0) << err_;
  expectLines({"L20 — коробка {8.00} {2.00} (4 × 1), кусок 5 ({2.00} × {3.00}): узлов 0 -> 2; covered: 2 × piece 5"});
}

TEST_F(PieceDemos, CoverABlockWithANamedPiece) {
  env("OSTREL_EDITOR_DEMO_PIECE", "9");
  EXPECT_EQ(demo("OSTREL_EDITOR_DEMO_L20", "cover20b", ""), 0) << err_;
  expectLines({"L20 — коробка {8.00} {2.00} (4 × 1), кусок 9 ({10.00} × {8.00}): узлов 0 -> 3; covered: 3 × piece 9"});
  TearDown();
  env("OSTREL_EDITOR_DEMO_PIECE", "99");
  EXPECT_EQ(demo("OSTREL_EDITOR_DEMO_L20", "cover20c", ""), 1) << err_;
  expectLines({});
}

// A ramp and a block covered with the wall piece, saved; the block stays selected.
TEST_F(PieceDemos, RampAndBlockWithAWallPiece) {
  env("OSTREL_EDITOR_DEMO_L41_PICK", "1");
  EXPECT_EQ(demo("OSTREL_EDITOR_DEMO_L41", "wall41", ""), 0) << err_;
  expectLines({"L41 — рампа и коробка у x {6.00}, кусок 9 (лицо {10.00} × {8.00}, крыша {8.00} над низом)"});
  Doc doc;
  std::string error;
  ASSERT_TRUE(openLevel("wall41", &doc, &error)) << error;
  int covered = 0;
  for (const Shape& s : doc.map.shapes)
    if ((s.material >> 8) == 9) ++covered;
  EXPECT_EQ(covered, 2);
}

// The piece nearest the start moved in depth by value, and dragged up in the top view.
TEST_F(PieceDemos, DepthOfAPiece) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"run", "L46 — кусок 5 (z {-1.00}…{0.50} по коробке), z {0.00} -> {0.50}"},
      {"front", "L46 — кусок 5 (z {-1.00}…{0.50} по коробке), z {0.00} -> {3.00}"},
      {"back", "L46 — кусок 5 (z {-1.00}…{0.50} по коробке), z {0.00} -> {-10.50}"},
  };
  for (auto const& [value, line] : cases) {
    SCOPED_TRACE(value);
    const std::string id = "depth-" + value;
    level(id);
    EXPECT_EQ(demo("OSTREL_EDITOR_DEMO_L46", value, id), 0) << err_;
    expectLines({line});
    TearDown();
  }
  // Any other value leaves z; "drag" then drags the piece in the top view.
  level("depth-drag");
  EXPECT_EQ(demo("OSTREL_EDITOR_DEMO_L46", "drag", "depth-drag"), 0) << err_;
  const auto got = lines();
  ASSERT_EQ(got.size(), 2u) << err_;
  EXPECT_TRUE(like(got[0], "L46 — кусок 5 (z {-1.00}…{0.50} по коробке), z {0.00} -> {0.00}"));
  std::smatch z;
  ASSERT_TRUE(std::regex_match(got[1], z, std::regex("L46 — протянут вверх на 40 точек: z (-?[0-9]+\\.[0-9]+)"))) << got[1];
  // Up in the top view is further back: z falls, in quarter steps.
  const double moved = std::stod(z[1]);
  EXPECT_LT(moved, -1);
  EXPECT_DOUBLE_EQ(moved * 4, std::round(moved * 4));
}

// The most lopsided piece near the start turned over in place, twice.
TEST_F(PieceDemos, FlipAPieceAndBack) {
  level("flip48");
  EXPECT_EQ(demo("OSTREL_EDITOR_DEMO_L48", "1", "flip48"), 0) << err_;
  expectLines({"L48 — кусок 9 отражён: x {21.00} -> {31.00}, коробка по x {21.00}…{31.00} -> {21.00}…{31.00}"});
  TearDown();
  EXPECT_EQ(demo("OSTREL_EDITOR_DEMO_L48", "1", "flip48"), 0) << err_;
  expectLines({"L48 — кусок 9 отражён: x {31.00} -> {21.00}, коробка по x {21.00}…{31.00} -> {21.00}…{31.00}"});
  Doc doc;
  std::string error;
  ASSERT_TRUE(openLevel("flip48", &doc, &error)) << error;
  const Node& wall = doc.map.layers[0].columns[0].sections[0].nodes[1];
  EXPECT_EQ(wall.x, toFix(21));
  EXPECT_FALSE(wall.flipped);
}

// While the picture child runs with 12 of 20 done the demo reports them and takes the piece tool.
TEST_F(PieceDemos, PicturesUnderWay) {
  level("under52");
  std::filesystem::remove(Editor::cacheDir() + "/pieces/chapter_01/done");
  const std::string shot = tmp_.path() + "/under52.bmp";
  env("EDITOR_TEST_PIECES_HOLD", shot);
  EXPECT_EQ(demo("OSTREL_EDITOR_DEMO_L52", "1", "under52"), 0) << err_;
  expectLines({"L52 — картинок кусков готово 12"});
}
