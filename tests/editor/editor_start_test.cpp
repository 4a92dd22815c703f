// The start panel's lists of levels and bases, and the level screen's keyboard shortcuts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <fstream>

#include "editor/EditorApp.h"
#include "support/files/Files.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/imgui/HeadlessGui.h"
#include "support/levels/MapBytes.h"

using namespace port::editor;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

void touch(const std::string& path) { std::ofstream(path) << "{}"; }

TEST(StartPanel, ListsOnlyLevelFoldersWithValidNamesAndALevelFile) {
  testsupport::TempDir dir;
  for (const char* name : {"a-b_9", "with space", "no-file", "B2", "x.y", "zz"}) ::mkdir(dir.file(name).c_str(), 0755);
  for (const char* name : {"a-b_9", "with space", "B2", "x.y", "zz"}) touch(dir.file(name) + "/level.json");
  touch(dir.file("loose.json"));
  EXPECT_EQ(levelNames(dir.path()), (std::vector<std::string>{"B2", "a-b_9", "zz"}));
  EXPECT_TRUE(levelNames(dir.file("missing")).empty());
}

TEST(StartPanel, BasesAreChaptersThenArenas) {
  testsupport::TempDir dir;
  for (const char* name : {"chapter_02.bin", "chapter_01.bin", "multiplayer_01.bin", "multiplayer_chapter_01.bin",
                           "menu.bin", ".bin", "chapter_03.txt", "multiplayer_00.bin"})
    touch(dir.file(name));
  EXPECT_EQ(baseNames(dir.path()),
            (std::vector<std::string>{"chapter_01", "chapter_02", "multiplayer_00", "multiplayer_01"}));
}

TEST(ToolLabels, CarryTheirHelpUnlessTouched) {
  s_ru = false;
  EXPECT_EQ(toolLabel(0, false), "Select and drag · V");
  EXPECT_EQ(toolLabel(0, true), "Select and drag");
  EXPECT_EQ(toolLabel(7, false), "Checkpoint");
  EXPECT_EQ(toolLabel(12, false), "");
}

class Shortcuts : public testing::Test {
 protected:
  void SetUp() override {
    s_ru = false;
    editor.doc.open = true;
    editor.doc.map = levelsupport::minimalMap(false);
  }
  // One frame: optionally a focused text field, then the shortcuts; keys pressed before it.
  void frame(bool field = false) {
    gui.begin();
    if (field) {
      static char text[16] = "";
      if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
      ImGui::InputText("##field", text, sizeof text);
    }
    editor.shortcuts();
    gui.end();
  }
  void tap(ImGuiKey k, bool ctrl = false, bool field = false) {
    ImGuiIO& io = ImGui::GetIO();
    if (ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(k, true);
    frame(field);
    io.AddKeyEvent(k, false);
    if (ctrl) io.AddKeyEvent(ImGuiMod_Ctrl, false);
    frame(field);
  }
  testui::HeadlessGui gui;
  Editor editor{"", 1, nullptr};
};

TEST_F(Shortcuts, ToolKeysActOnlyOutsideTextFieldsAndWithoutCtrl) {
  editor.tool = 5;
  frame(true);
  frame(true);
  tap(ImGuiKey_V, false, true);
  EXPECT_EQ(editor.tool, 5);
  frame();
  frame();
  tap(ImGuiKey_A, true);
  EXPECT_EQ(editor.tool, 5);
  struct Case {
    ImGuiKey key;
    int tool;
  };
  for (Case c : {Case{ImGuiKey_H, 1}, Case{ImGuiKey_A, 2}, Case{ImGuiKey_B, 3}, Case{ImGuiKey_V, 0}}) {
    editor.areaDrag = true;
    tap(c.key);
    EXPECT_EQ(editor.tool, c.tool);
    EXPECT_FALSE(editor.areaDrag);
  }
  editor.tool = 4;
  editor.group = {Sel{Kind::shape, 0}};
  tap(ImGuiKey_Escape);
  EXPECT_EQ(editor.tool, 0);
  EXPECT_TRUE(editor.group.empty());
}

TEST_F(Shortcuts, UndoRestoresTheNewestSnapshot) {
  for (int i = 0; i < 5; ++i) {
    Map m = editor.doc.map;
    m.maxX = toFix(static_cast<float>(100 + i));
    editor.doc.undo.push_back(m);
  }
  editor.sel = Sel{Kind::shape, 40};
  tap(ImGuiKey_Z, true);
  EXPECT_EQ(editor.doc.undo.size(), 4u);
  EXPECT_EQ(editor.doc.map.maxX, toFix(104));
  EXPECT_EQ(editor.sel.kind, Kind::none);
  tap(ImGuiKey_Z);  // plain Z is no chord
  EXPECT_EQ(editor.doc.undo.size(), 4u);
}

TEST_F(Shortcuts, ZoomStopsAtItsLimits) {
  editor.view.zoom = 150;
  tap(ImGuiKey_Equal);
  EXPECT_FLOAT_EQ(editor.view.zoom, 187.5f);
  tap(ImGuiKey_KeypadAdd);
  EXPECT_FLOAT_EQ(editor.view.zoom, 200);
  editor.view.zoom = 0.24f;
  tap(ImGuiKey_Minus);
  EXPECT_FLOAT_EQ(editor.view.zoom, 0.2f);
  editor.view.center = ImVec2(500, 500);
  tap(ImGuiKey_0);
  EXPECT_FLOAT_EQ(editor.view.zoom, 8);
}

TEST(AddHere, CheckpointTileNeedsATemplateWithAValidDish) {
  Map level = levelsupport::minimalMap(false), palette = level;
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  layer.columns[0].sections[0].nodes.resize(1);
  palette.layers = {layer};
  level.checkpoints.clear();
  palette.checkpoints.clear();
  EXPECT_FALSE(hasCheckpointTemplate(level, palette));
  palette.checkpoints.push_back(Checkpoint{0, 0, 1, 1, Ref{0, 0, 0, 0}});
  EXPECT_TRUE(hasCheckpointTemplate(level, palette));  // a new level without checkpoints
  palette.checkpoints[0].dish.node = 1;
  EXPECT_FALSE(hasCheckpointTemplate(level, palette));
  palette.checkpoints[0].dish = Ref{-1, 0, 0, 0};
  EXPECT_FALSE(hasCheckpointTemplate(level, palette));
  // The level's own first checkpoint decides once it has one.
  level.checkpoints.push_back(Checkpoint{0, 0, 1, 1, Ref{0, 0, 0, 0}});
  palette.checkpoints[0].dish = Ref{0, 0, 0, 0};
  EXPECT_FALSE(hasCheckpointTemplate(level, palette));
}

TEST_F(Shortcuts, AddHereAddsThroughItsToolAndKeepsTheCurrentOne) {
  editor.tool = 1;
  editor.menuAt = ImVec2(12, 3);
  editor.menuPicksBag = true;
  const size_t objects = editor.doc.map.objects.size();
  gui.begin();
  ImGui::OpenPopup("##addhere");
  editor.addHereMenu();
  gui.end();
  EXPECT_EQ(editor.doc.map.objects.size(), objects + 1);
  EXPECT_EQ(editor.doc.map.objects.back().x, toFix(12));
  EXPECT_EQ(editor.tool, 1);
  EXPECT_FALSE(editor.menuPicksBag);
  gui.begin();
  EXPECT_FALSE(ImGui::IsPopupOpen("##addhere"));
  editor.addHereMenu();  // closed: draws nothing, adds nothing
  gui.end();
  EXPECT_EQ(editor.doc.map.objects.size(), objects + 1);
}

}  // namespace
