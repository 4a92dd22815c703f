// The editor process headless: SDL's offscreen video with the software renderer, real Dear ImGui.
// It starts, draws, quits on SDL_QUIT and on closing its window, scales by the display, keeps its
// fingers, and draws its icons at the sizes its buttons promise.
#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/levels/LevelFile.h"

#include "apple/files/Files.h"
#include "editor/Editor.h"
#include "editor/EditorApp.h"
#include "editor/EditorIcons.h"
#include "editor/demo/Demos.h"
#include "gfx/png/Png.h"
#include "support/capture/StderrCapture.h"
#include "support/child/Start.h"
#include "support/wait/WaitUntil.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/imgui/HeadlessGui.h"
#include "support/levels/HeldElsewhere.h"
#include "support/levels/MapBytes.h"
#include "support/files/Files.h"

using namespace port::editor;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

class EditorWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    setenv("OSTREL_UI_SCALE", "1", 1);
    static gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    port::editor::Map m = levelsupport::minimalMap(false);
    const std::vector<uint8_t> bytes = writeMap(m);
    copy.addFile("res/chapter_01.bin", std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
  }
  void TearDown() override {
    setFrameObserver(nullptr);
    setenv("OSTREL_UI_SCALE", "1", 1);
  }
};

void pushWindowClose(SDL_Window* window) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SDL_GetWindowID(window);
  SDL_PushEvent(&e);
}

// An idle editor does not draw the same picture again; whatever changes what it shows (its state,
// the pointer, the window) is drawn on the next frame.
TEST_F(EditorWindow, IdleFramesAreNotDrawnAgain) {
  std::vector<bool> drawn;
  setFrameObserver([&](FrameView& v) {
    drawn.push_back(v.drawn);
    if (v.frame == 30) v.editor->newLevelError = "taken";  // shown in the start panel
    if (v.frame == 40) {
      SDL_Event e{};
      e.type = SDL_MOUSEMOTION;
      e.motion.windowID = SDL_GetWindowID(v.window);
      e.motion.x = 700;
      e.motion.y = 300;
      SDL_PushEvent(&e);
    }
    if (v.frame == 50) SDL_SetWindowSize(v.window, 1024, 768);
    if (v.frame == 60) *v.quit = true;
  });
  EXPECT_EQ(run("", "corvanta"), 0);
  ASSERT_EQ(drawn.size(), 60u);
  EXPECT_TRUE(drawn[0]);
  auto drawnBetween = [&](int from, int to) {
    int n = 0;
    for (int f = from; f < to; ++f) n += drawn[static_cast<size_t>(f - 1)] ? 1 : 0;
    return n;
  };
  EXPECT_EQ(drawnBetween(20, 31), 0) << "settled: nothing to draw";
  EXPECT_GE(drawnBetween(31, 35), 1) << "a state change is drawn";
  EXPECT_EQ(drawnBetween(36, 41), 0);
  EXPECT_GE(drawnBetween(41, 45), 1) << "the pointer moved";
  EXPECT_GE(drawnBetween(51, 55), 1) << "the window changed";
}

TEST_F(EditorWindow, QuitsOnSdlQuitAndOnWindowClose) {
  for (bool close : {false, true}) {
    int frames = 0;
    setFrameObserver([&](FrameView& v) {
      frames = v.frame;
      if (v.frame == 3) {
        if (close) {
          pushWindowClose(v.window);
        } else {
          SDL_Event e{};
          e.type = SDL_QUIT;
          SDL_PushEvent(&e);
        }
      }
      // A loop that does not see the event ends the test instead of hanging it.
      if (v.frame > 50) *v.quit = true;
    });
    EXPECT_EQ(run("", "corvanta"), 0);
    EXPECT_EQ(frames, 4) << (close ? "window close" : "SDL_QUIT");
  }
}

TEST_F(EditorWindow, ScaleTwoDoublesWindowAndSpacing) {
  setenv("OSTREL_UI_SCALE", "2", 1);
  int w = 0, h = 0;
  ImVec2 padding, spacing;
  float scale = 0;
  setFrameObserver([&](FrameView& v) {
    SDL_GetWindowSize(v.window, &w, &h);
    padding = ImGui::GetStyle().WindowPadding;
    spacing = ImGui::GetStyle().ItemSpacing;
    scale = v.editor->uiScale;
    *v.quit = true;
  });
  EXPECT_EQ(run("", "corvanta"), 0);
  EXPECT_EQ(w, 2560);
  EXPECT_EQ(h, 1600);
  EXPECT_FLOAT_EQ(padding.x, 32);
  EXPECT_FLOAT_EQ(padding.y, 32);
  EXPECT_FLOAT_EQ(spacing.x, 16);
  EXPECT_FLOAT_EQ(spacing.y, 16);
  EXPECT_FLOAT_EQ(scale, 2);
}

// Ids that cannot name a level folder open nothing: the editor says why and starts empty.
TEST_F(EditorWindow, BadIdsOpenNoLevel) {
  const std::string ids[] = {std::string(65, 'a'), "a/b", ".", "..", "уровень", "missing"};
  for (auto const& id : ids) {
    bool open = true;
    setFrameObserver([&](FrameView& v) {
      open = v.editor->doc.open;
      *v.quit = true;
    });
    testsupport::StderrCapture err;
    EXPECT_EQ(run(id, "corvanta"), 0);
    const std::string text = err.text();
    EXPECT_NE(text.find("ostrel: редактор: " + id + ": "), std::string::npos) << text;
    EXPECT_FALSE(open) << id;
  }
}

// The empty editor on a level made from scratch on a chapter, read back and kept as a picture.
TEST_F(EditorWindow, DrawsALevelOnAChapter) {
  {
    // A level from scratch with one of every marker, a ramp, a wall-run block and pieces.
    Editor maker("corvanta", 1, nullptr);
    ASSERT_TRUE(maker.create("shot", "chapter_01", true)) << maker.newLevelError;
    maker.addShape(1, 0, 20, 0);
    maker.addShape(2, 0, 44, 0);
    maker.addShape(0, 0, 56, 3);
    maker.doc.map.shapes.back().strip = 1;
    maker.addObject(3, 30, 4);
    maker.addObject(2, 38, 8);
    maker.addCue(14, 6);
    maker.tool = 8;
    maker.placeTool(62, 6);
    for (float x : {24.0f, 27.5f, 31.0f}) maker.placeNode(17, x, 1);
    maker.doc.map.checkpoints.push_back(Checkpoint{toFix(34), 0, toFix(36), toFix(4), {0, 0, 0, 0}});
    maker.doc.map.layers[0].columns[0].sections[0].nodes[0].hasHighlight = 1;
    maker.doc.map.layers[0].columns[0].sections[0].highlightSlots = 1;
    maker.doSave();
    ASSERT_EQ(maker.doc.status, "saved: " + levelsDir() + "/shot");
  }
  std::vector<unsigned char> pixels;
  int w = 0, h = 0;
  bool open = false;
  ImVec2 view;
  setFrameObserver([&](FrameView& v) {
    if (v.frame < 3) return;
    SDL_GetRendererOutputSize(v.renderer, &w, &h);
    pixels.resize(static_cast<size_t>(w) * h * 4);
    SDL_RenderReadPixels(v.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), w * 4);
    open = v.editor->doc.open;
    view = v.editor->view.center;
    *v.quit = true;
  });
  EXPECT_EQ(run("shot", "corvanta"), 0);
  EXPECT_TRUE(open);
  EXPECT_FLOAT_EQ(view.x, 30);
  EXPECT_FLOAT_EQ(view.y, 0);
  ASSERT_EQ(w, 1280);
  ASSERT_EQ(h, 800);
  // The map view's background far from every panel and element.
  const unsigned char* corner = &pixels[(static_cast<size_t>(h - 2) * w + (w - 2)) * 4];
  EXPECT_EQ(corner[0], 0x1c);
  EXPECT_EQ(corner[1], 0x1e);
  EXPECT_EQ(corner[2], 0x24);
  const char* dir = std::getenv("EDITOR_SHOT_DIR");
  const std::string path = (dir != nullptr ? std::string(dir) + "/editor_chapter_level.png"
                                           : testsupport::shotPath("editor_chapter_level.png"));
  EXPECT_TRUE(port::gfx::writePNG(path, w, h, pixels.data()));
}

TEST_F(EditorWindow, InspectorOfEachKind) {
  {
    Editor maker("corvanta", 1, nullptr);
    ASSERT_TRUE(maker.create("kinds", "chapter_01", true)) << maker.newLevelError;
    maker.addShape(0, 0, 20, 2);
    maker.doc.map.shapes.back().material = (17 << 8) | 2;
    maker.addObject(3, 30, 4);
    maker.addCue(14, 6);
    maker.tool = 8;
    maker.placeTool(40, 6);
    maker.placeNode(17, 24, 1);
    maker.doc.map.checkpoints.push_back(Checkpoint{toFix(34), 0, toFix(36), toFix(4), {0, 0, 0, 0}});
    maker.addObject(2, 44, 6);
    maker.doSave();
  }
  struct Shot {
    const char* name;
    Sel sel;
    std::vector<Sel> group;
  };
  const std::vector<Shot> shots = {
      {"block", {Kind::shape, 1}, {}},          {"piece", {Kind::piece, 0, 0, 0, 0, 0}, {}}, {"bag", {Kind::object, 0}, {}},
      {"start", {Kind::start, 0}, {}},          {"finish", {Kind::finish, 0}, {}},            {"checkpoint", {Kind::checkpoint, 0}, {}},
      {"music", {Kind::sound, 0, 2}, {}},       {"zipline", {Kind::zipStart, 0}, {}},           {"group", {Kind::shape, 1}, {Sel{Kind::start, 0}}},
      {"swingbar", {Kind::object, 1}, {}},
  };
  for (auto [width, height] : {std::pair{1280, 800}, std::pair{1024, 768}}) {
    SCOPED_TRACE(width);
    size_t at = 0;
    std::vector<std::string> seen;
    setFrameObserver([&](FrameView& v) {
      if (v.frame == 1) SDL_SetWindowSize(v.window, width, height);
      if (v.frame % 8 == 1) {
        v.editor->sel = shots[at].sel;
        v.editor->group = shots[at].group;
        v.editor->lastSel = shots[at].sel;
      }
      if (v.frame % 8 != 0) return;
      int w = 0, h = 0;
      SDL_GetRendererOutputSize(v.renderer, &w, &h);
      std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
      SDL_RenderReadPixels(v.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), w * 4);
      const char* dir = std::getenv("EDITOR_SHOT_DIR");
      if (dir != nullptr)
        port::gfx::writePNG(std::string(dir) + "/editor_inspector_" + shots[at].name + "_" + std::to_string(w) + ".png", w,
                            h, pixels.data());
      seen.push_back(v.editor->panels.inspectorHeight > 0 ? shots[at].name : "");
      if (++at == shots.size()) *v.quit = true;
    });
    EXPECT_EQ(run("kinds", "corvanta"), 0);
    ASSERT_EQ(seen.size(), shots.size());
    for (size_t i = 0; i < shots.size(); ++i) EXPECT_EQ(seen[i], shots[i].name);
  }
}

TEST_F(EditorWindow, ShotAloneSavesOneBmpAfterSixFrames) {
  gamecopy::TempDir dir;
  const std::string path = dir.path() + "/editor.bmp";
  setenv("OSTREL_EDITOR_SHOT", path.c_str(), 1);
  int frames = 0;
  setFrameObserver([&](FrameView& v) { frames = v.frame; });
  const int status = runWithDemos("", "corvanta");
  unsetenv("OSTREL_EDITOR_SHOT");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(frames, 6);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(port::files::read(path, bytes));
  ASSERT_GT(bytes.size(), 54u);
  EXPECT_EQ(bytes[0], 'B');
  EXPECT_EQ(bytes[1], 'M');
  auto le32 = [&](size_t at) { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24; };
  EXPECT_EQ(le32(18), 1280);
  EXPECT_EQ(std::abs(static_cast<int>(le32(22))), 800);
  EXPECT_EQ(bytes[28], 32);
  // The one file at exactly that path, nothing beside it.
  EXPECT_FALSE(port::files::stat(path + "-menu.bmp").exists);
}

TEST(EditorFingers, LiftingTheLastFingerUnhoversEverything) {
  testui::HeadlessGui gui;
  Editor editor("corvanta", 1, nullptr);
  editor.finger(SDL_FINGERDOWN, 1, 0.5f, 0.25f, 1280, 800);
  editor.finger(SDL_FINGERDOWN, 2, 0.1f, 0.1f, 1280, 800);
  editor.finger(SDL_FINGERMOTION, 2, 0.2f, 0.1f, 1280, 800);
  EXPECT_TRUE(editor.gesture.touchSeen);
  ASSERT_EQ(editor.gesture.touches.size(), 2u);
  EXPECT_FLOAT_EQ(editor.gesture.touches[1].x, 640);
  EXPECT_FLOAT_EQ(editor.gesture.touches[2].x, 256);
  editor.finger(SDL_FINGERUP, 1, 0.5f, 0.25f, 1280, 800);
  ASSERT_EQ(editor.gesture.touches.size(), 1u);
  EXPECT_EQ(editor.gesture.touches.count(2), 1u);
  ImGui::GetIO().AddMousePosEvent(100, 100);
  editor.finger(SDL_FINGERUP, 2, 0.2f, 0.1f, 1280, 800);
  EXPECT_TRUE(editor.gesture.touches.empty());
  gui.begin();
  EXPECT_EQ(ImGui::GetIO().MousePos.x, -FLT_MAX);
  gui.end();
}

TEST(EditorIcons, StrokeCountsAndMarkup) {
  const Icons& s = icons();
  EXPECT_EQ(&s, &icons());
  struct {
    const qmui::Icon* icon;
    size_t strokes;
  } table[] = {{&s.select, 1},    {&s.hand, 4},       {&s.area, 4},       {&s.block, 1},       {&s.rampMinusX, 1},
               {&s.rampPlusX, 1}, {&s.bag, 4},        {&s.checkpoint, 2}, {&s.zipLine, 3},     {&s.music, 3},
               {&s.piece, 3},     {&s.close, 2},      {&s.undo, 2},       {&s.trash, 3},       {&s.chevronUp, 1},
               {&s.chevronDown, 1}, {&s.info, 3},     {&s.swingBar, 6}};
  for (size_t i = 0; i < std::size(table); ++i) EXPECT_EQ(table[i].icon->strokes.size(), table[i].strokes) << i;
  EXPECT_EQ(iconMarkup({"M5 3 L19 12 L12.5 13.5 L9.5 20 Z"}).size(), 44u);
  EXPECT_EQ(iconMarkup({"M12 3 L20 7.5 V16.5 L12 21 L4 16.5 V7.5 Z", "M4 7.5 L12 12 L20 7.5 M12 12 V21"}).size(), 97u);
}

// The block icon spans 16 of the 24 grid units: its drawn width tells the icon's size.
TEST(EditorIcons, ButtonSizesAndHover) {
  testui::HeadlessGui gui;
  testui::HeadlessGui::plainShapes();
  Editor editor("corvanta", 1, nullptr);
  struct {
    float button, icon;
  } cases[] = {{44, 20}, {28, 17.36f}};
  for (auto const& c : cases) {
    gui.begin();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    editor.iconButton("b", icons().block, c.button, 0xff00ff00, 0xff0000ff, "tip");
    const testui::Box fill = testui::bounds(gui.list(), 0xff0000ff);
    const testui::Box line = testui::bounds(gui.list(), 0xff00ff00);
    gui.end();
    EXPECT_NEAR(fill.width(), c.button, 0.01f);
    EXPECT_NEAR(fill.x0, p.x, 0.01f);
    const float inner = c.icon * 16 / 24;
    const float thick = std::max(1.0f, 1.8f * c.icon / 24);
    EXPECT_GE(line.width(), inner - 0.01f) << c.button;
    EXPECT_LE(line.width(), inner + thick + 1.0f) << c.button;
    EXPECT_NEAR((line.x0 + line.x1) / 2, p.x + c.button / 2, 0.6f);
  }
  // No background: the hover fill only while the mouse is over it.
  for (bool over : {false, true}) {
    ImGui::GetIO().AddMousePosEvent(over ? 20 : 900, over ? 20 : 700);
    for (int warm = 0; warm < 2; ++warm) {
      gui.begin();
      editor.iconButton("b", icons().block, 44, 0xff00ff00, 0, nullptr);
      gui.end();
    }
    gui.begin();
    editor.iconButton("b", icons().block, 44, 0xff00ff00, 0, nullptr);
    const testui::Box hover = testui::bounds(gui.list(), 0xff514137);
    gui.end();
    EXPECT_EQ(hover.vertices > 0, over);
  }
}

}  // namespace

namespace {

TEST_F(EditorWindow, StartPanelShowsLevelsAndTheNewLevelForm) {
  {
    Editor maker("corvanta", 1, nullptr);
    ASSERT_TRUE(maker.create("start-panel", "chapter_01", true)) << maker.newLevelError;
  }
  std::vector<unsigned char> pixels;
  int w = 0, h = 0;
  bool open = true;
  setFrameObserver([&](FrameView& v) {
    if (v.frame < 3) return;
    SDL_GetRendererOutputSize(v.renderer, &w, &h);
    pixels.resize(static_cast<size_t>(w) * h * 4);
    SDL_RenderReadPixels(v.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), w * 4);
    open = v.editor->doc.open;
    *v.quit = true;
  });
  EXPECT_EQ(run("", "corvanta"), 0);
  EXPECT_FALSE(open);
  ASSERT_EQ(w, 1280);
  // The panel is centred: its middle column differs from the bare background at the edges.
  const auto px = [&](int x, int y) { return &pixels[(static_cast<size_t>(y) * w + x) * 4]; };
  EXPECT_NE(std::memcmp(px(640, 100), px(10, 100), 3), 0);
  const char* dir = std::getenv("EDITOR_SHOT_DIR");
  const std::string path = (dir != nullptr ? std::string(dir) + "/editor_start_panel.png"
                                           : testsupport::shotPath("editor_start_panel.png"));
  EXPECT_TRUE(port::gfx::writePNG(path, w, h, pixels.data()));
}

// A level whose values lie outside what the inspector names (a shape type and material past their
// lists, object types either side, a negative sound, a dish reference to nothing, a box turned
// inside out) opens and shows each kind without reading past its tables.
TEST_F(EditorWindow, InspectorOfOutOfRangeValues) {
  {
    Editor maker("corvanta", 1, nullptr);
    ASSERT_TRUE(maker.create("odd", "chapter_01", true)) << maker.newLevelError;
    maker.addShape(0, 0, 20, 2);
    Shape& sh = maker.doc.map.shapes.back();
    sh.type = 200;
    sh.material = -1;
    sh.strip = 3;
    sh.minX = kShapeMinX;
    sh.maxX = kShapeMaxX;
    maker.addObject(3, 30, 4);
    maker.doc.map.objects.back().type = -7;
    maker.addObject(3, 31, 4);
    maker.doc.map.objects.back().type = 1000;
    maker.addCue(14, 6);
    maker.doc.map.musicCues.back().sound = -5;
    maker.tool = 8;
    maker.placeTool(40, 6);
    maker.doc.map.zipLines.back()[4] = INT32_MIN;
    maker.placeNode(-3, 24, 1);
    maker.doc.map.checkpoints.push_back(Checkpoint{toFix(34), 0, toFix(36), toFix(4), {5, 7, 9, 11}});
    maker.doc.map.checkpoints.push_back(Checkpoint{INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, {-1, -1, -1, -1}});
    maker.doc.map.starts.back().facing = -128;
    maker.doSave();
  }
  const std::vector<std::pair<Sel, std::vector<Sel>>> shots = {
      {{Kind::shape, 1}, {}},     {{Kind::piece, 0, 0, 0, 0, 0}, {}}, {{Kind::object, 0}, {}},
      {{Kind::object, 1}, {}},    {{Kind::start, 0}, {}},             {{Kind::checkpoint, 0}, {}},
      {{Kind::checkpoint, 1}, {}}, {{Kind::sound, 0, 2}, {}},         {{Kind::zipEnd, 0}, {}},
      {{Kind::shape, 1}, {Sel{Kind::checkpoint, 1}, Sel{Kind::piece, 0, 0, 0, 0, 0}}},
  };
  size_t at = 0;
  std::vector<bool> shown;
  int type = -1;
  setFrameObserver([&](FrameView& v) {
    if (v.frame == 1 && v.editor->doc.map.shapes.size() > 1) type = v.editor->doc.map.shapes[1].type;
    if (v.frame % 4 == 1) {
      v.editor->sel = shots[at].first;
      v.editor->group = shots[at].second;
      v.editor->lastSel = shots[at].first;
    }
    if (v.frame % 4 != 0) return;
    if (const char* dir = std::getenv("EDITOR_SHOT_DIR")) {
      int w = 0, h = 0;
      SDL_GetRendererOutputSize(v.renderer, &w, &h);
      std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
      SDL_RenderReadPixels(v.renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), w * 4);
      port::gfx::writePNG(std::string(dir) + "/editor_inspector_odd_" + std::to_string(at) + ".png", w, h, pixels.data());
    }
    shown.push_back(v.editor->panels.inspectorHeight > 0);
    if (++at == shots.size()) *v.quit = true;
  });
  EXPECT_EQ(run("odd", "corvanta"), 0);
  EXPECT_EQ(type, 200) << "the level opened with its odd values";
  EXPECT_EQ(shown, std::vector<bool>(shots.size(), true));
}

}  // namespace

using testsupport::HeldElsewhere;

// The editor's picture as it is now, into EDITOR_SHOT_DIR when set.
void shootEditor(SDL_Renderer* renderer, const std::string& name) {
  const char* dir = std::getenv("EDITOR_SHOT_DIR");
  if (dir == nullptr) return;
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h * 4);
  SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), w * 4);
  port::gfx::writePNG(std::string(dir) + "/" + name + ".png", w, h, pixels.data());
}

// Another program holding the level's lock: the editor's open, its save and the save before an
// area shot wait for it on a worker while the window goes on drawing and says what it waits for;
// a save whose lock stays held says the level is busy, keeps the document unsaved and starts no
// area shot; once the lock is free each goes through.
TEST_F(EditorWindow, OpenAndSaveOfAHeldLevelKeepDrawing) {
  {
    Editor maker("corvanta", 1, nullptr);
    ASSERT_TRUE(maker.create("held", "chapter_01", true)) << maker.newLevelError;
  }
  const std::string folder = levelsDir() + "/held";
  auto held = std::make_unique<HeldElsewhere>(folder);
  ASSERT_GT(held->pid, 0);
  const auto wait = port::platform::setLevelLockWait(std::chrono::seconds(60));
  // Each save: how long its wait may be, what follows it, and whether the lock is let go.
  struct Save {
    const char* name;
    std::chrono::milliseconds wait;
    Editor::AfterSave then;
    bool letGo;
  };
  const Save saves[] = {
      {"busy save", std::chrono::milliseconds(50), Editor::AfterSave::nothing, false},
      {"save", std::chrono::seconds(60), Editor::AfterSave::nothing, true},
      {"busy area shot", std::chrono::milliseconds(50), Editor::AfterSave::area, false},
      {"area shot", std::chrono::seconds(60), Editor::AfterSave::area, true},
  };
  struct Seen {
    int waitedFrames = 0;
    bool running = false, written = false;
    std::string status, name;
    int areaWhileWaiting = -1, areaPid = 0;
  };
  std::vector<Seen> seen(std::size(saves));
  size_t at = 0;
  bool opened = false, started = false, quit = false;
  int openFrames = 0, stepFrames = 0, shotFrames = 0;
  bool shownWaiting = false;
  // An area shot's stand-in that runs until it is stopped.
  gamecopy::TempDir tmp;
  const std::string shot = tmp.path() + "/area-shot";
  ASSERT_TRUE(testsupport::writeFile(shot, "#!/bin/sh\nexec sleep 600\n"));
  ASSERT_EQ(::chmod(shot.c_str(), 0755), 0);
  setFrameObserver([&](FrameView& v) {
    Editor& e = *v.editor;
    e.previewProgram = shot;
    const bool running = e.levelJobRunning();
    ++stepFrames;
    if (running && v.frame % 10 == 0) {
      // What the window says while it waits.
      const ImGuiWindow* w = ImGui::FindWindowByName("##waiting");
      if (w != nullptr && w->Active) shownWaiting = true;
    }
    if (v.frame > 5000000 || quit)
      *v.quit = true;  // a stuck job (idle frames are not drawn, so they are quick)
    if (!opened) {
      if (running) ++openFrames;
      if (stepFrames == 30) {
        EXPECT_TRUE(running);
        EXPECT_FALSE(e.doc.open);
        shootEditor(v.renderer, "editor_held_opening");
        held->letGo();
      }
      if (stepFrames <= 30 || running) return;
      EXPECT_TRUE(e.doc.open) << e.newLevelError;
      opened = true;
    }
    if (at == std::size(saves)) {
      quit = true;
      return;
    }
    const Save& save = saves[at];
    Seen& out = seen[at];
    if (!started) {
      if (held->pid <= 0) held = std::make_unique<HeldElsewhere>(folder);
      e.doc.name = std::string("renamed ") + std::to_string(at);
      port::platform::setLevelLockWait(save.wait);
      if (save.then == Editor::AfterSave::area)
        e.previewArea();
      else
        e.startSave(save.then);
      started = true;
      stepFrames = 0;
      return;
    }
    if (running) ++out.waitedFrames;
    if (stepFrames == 30 && save.letGo) {
      out.running = running;
      out.areaWhileWaiting = e.areaPid;
      held->letGo();
    }
    if (running || (save.letGo && stepFrames <= 30)) return;
    if (at == 0 && ++shotFrames < 8) return;  // the busy save's status, drawn and shot
    if (at == 0) shootEditor(v.renderer, "editor_held_busy_save");
    out.status = e.doc.status;
    out.name = e.doc.name;
    out.written = testsupport::readFile(folder + "/level.json").find(out.name) != std::string::npos;
    out.areaPid = e.areaPid;
    e.stopArea();
    started = false;
    ++at;
  });
  EXPECT_EQ(run("held", "corvanta"), 0);
  port::platform::setLevelLockWait(wait);
  EXPECT_EQ(at, std::size(saves));
  EXPECT_GE(openFrames, 30) << "frames drawn while the open waited";
  EXPECT_TRUE(shownWaiting);
  for (size_t i = 0; i < std::size(saves); ++i) {
    const Save& save = saves[i];
    const Seen& out = seen[i];
    SCOPED_TRACE(save.name);
    EXPECT_EQ(out.name, "renamed " + std::to_string(i)) << "the document is kept";
    if (save.letGo) {
      EXPECT_TRUE(out.running) << "still waiting after 30 frames";
      EXPECT_GE(out.waitedFrames, 30) << "frames drawn while the save waited";
      EXPECT_TRUE(out.written) << "the save went through once the lock was free";
    } else {
      EXPECT_EQ(out.status, "not saved: " + port::platform::levelBusyProblem("held", true));
      EXPECT_FALSE(out.written);
    }
    if (save.then == Editor::AfterSave::area) {
      EXPECT_EQ(out.areaPid != 0, save.letGo) << "the shot follows a save that was made";
      if (save.letGo) {
        EXPECT_EQ(out.areaWhileWaiting, 0) << "no shot before the save";
      }
    }
  }
}

// SIGTERM (which the window turns into a quit) ends an editor whose open, save or save before an
// area shot waits on another program's lock at once, not when the wait is up.
TEST_F(EditorWindow, EndsOnSigtermWhileAnOpenWaits) {
  {
    Editor maker("corvanta", 1, nullptr);
    ASSERT_TRUE(maker.create("waited", "chapter_01", true)) << maker.newLevelError;
  }
  const std::string folder = levelsDir() + "/waited";
  const struct {
    const char* name;
    bool opening;
    Editor::AfterSave then;
  } cases[] = {{"open", true, Editor::AfterSave::nothing},
               {"save", false, Editor::AfterSave::nothing},
               {"area shot", false, Editor::AfterSave::area}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The open waits on a level held from the start; a save on one held once it is open.
    std::unique_ptr<HeldElsewhere> held;
    if (c.opening) {
      held = std::make_unique<HeldElsewhere>(folder);
      ASSERT_GT(held->pid, 0);
    }
    int drawing[2];
    ASSERT_EQ(::pipe(drawing), 0);
    std::fflush(nullptr);
    const pid_t editor = testsupport::forkChild();
    if (editor == 0) {
      ::close(drawing[0]);
      port::platform::setLevelLockWait(std::chrono::hours(1));
      std::unique_ptr<HeldElsewhere> mine;
      int since = 0;
      setFrameObserver([&](FrameView& v) {
        v.editor->previewProgram = "/bin/false";
        if (!c.opening && !mine && v.editor->doc.open) {
          // Held by a process of the editor's own, which ends with it.
          mine = std::make_unique<HeldElsewhere>(folder);
          if (c.then == Editor::AfterSave::area)
            v.editor->previewArea();
          else
            v.editor->startSave(c.then);
          since = v.frame;
        }
        if (v.frame == since + 20 && v.editor->levelJobRunning()) (void)!::write(drawing[1], "y", 1);
      });
      const int code = run("waited", "corvanta");
      ::_exit(code == 0 ? 0 : 1);
    }
    ASSERT_GT(editor, 0);
    ::close(drawing[1]);
    bool drawn = false;
    const int status = testsupport::sigtermOnceDrawing(editor, drawing[0], &drawn);
    EXPECT_TRUE(drawn) << "twenty frames drawn while it waited";
    EXPECT_NE(status, -1) << "still running after SIGTERM";
    EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)) << status;
  }
}
