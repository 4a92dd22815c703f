// The panels over the map view and the property inspector, driven through a headless Dear ImGui
// with simulated mouse and keys: where the inspector and the surface chip go, the surface chooser,
// the inspector's edits and their undo steps, and the sound choices read from a game copy.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/SoundEvents.h"
#include "game/ResourceManager.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/imgui/HeadlessGui.h"
#include "support/levels/MapBytes.h"
#include "ui/Widgets.h"

using namespace port::editor;

namespace {

TEST(InspectorPlacement, CandidatesAndTheOverlapRule) {
  const ImVec2 pos(0, 0), size(1200, 800);
  struct {
    const char* what;
    ImVec2 boxMin, boxMax;
    float h;
    ImVec2 corner;
  } cases[] = {
      // Room above: centred over the box, 14 above it.
      {"middle", {500, 400}, {600, 440}, 200, {394, 186}},
      // Near the top the "above" corner clamps onto the box; "below" overlaps nothing.
      {"top", {500, 20}, {600, 60}, 200, {394, 74}},
      // A box as tall as the view: above and below overlap alike, the right side does not.
      {"tall", {300, 10}, {400, 790}, 200, {414, 300}},
      // Before its first frame the window has no height.
      {"no height", {500, 400}, {600, 440}, 0, {394, 386}},
  };
  for (auto const& c : cases) {
    const ImVec2 got = inspectorCorner(c.boxMin, c.boxMax, pos, size, 312, c.h, 0, 1);
    EXPECT_FLOAT_EQ(got.x, c.corner.x) << c.what;
    EXPECT_FLOAT_EQ(got.y, c.corner.y) << c.what;
  }
  // The room kept for the top view keeps the window higher.
  EXPECT_FLOAT_EQ(inspectorCorner({500, 700}, {600, 780}, pos, size, 312, 200, 200, 1).y, 800 - 16 - 200 - 200);
}

TEST(SurfaceChip, InsideTheCornerOfABigBlockElseBeside) {
  const ImVec2 pos(0, 0), size(1200, 800);
  const std::array<float, 4> none{};
  const float n = 38;
  struct {
    const char* what;
    std::array<float, 4> shape;
    int type;
    bool shown;
    ImVec2 at;
  } cases[] = {
      {"200-px block", {100, 100, 300, 180}, 0, true, {300 - 14 - 38, 114}},
      {"76 high is not taller than 2 n", {100, 100, 300, 176}, 0, true, {312, 100}},
      {"narrow block", {100, 100, 214, 300}, 0, true, {226, 100}},
      {"ramp", {100, 100, 300, 300}, 2, true, {312, 100}},
      {"off the view", {1100, 100, 1180, 300}, 0, false, {}},
  };
  for (auto const& c : cases) {
    ImVec2 at;
    EXPECT_EQ(chipCorner(c.shape, c.type, n, pos, size, none, 1, &at), c.shown) << c.what;
    if (!c.shown) continue;
    EXPECT_FLOAT_EQ(at.x, c.at.x) << c.what;
    EXPECT_FLOAT_EQ(at.y, c.at.y) << c.what;
  }
  ImVec2 at;
  EXPECT_FALSE(chipCorner({100, 100, 300, 180}, 0, n, pos, size, {240, 90, 560, 400}, 1, &at));
}

TEST(SoundEvents, LengthsAreCheckedAgainstTheBytesLeft) {
  std::vector<int> sets(199);
  for (int i = 0; i < 199; ++i) sets[static_cast<size_t>(i)] = 1000 + i;
  auto events = [](std::vector<int> const& numbers, size_t skip, int count) {
    std::vector<uint8_t> b{static_cast<uint8_t>(skip)};
    b.insert(b.end(), skip, 0);
    b.push_back(static_cast<uint8_t>(count >> 8));
    b.push_back(static_cast<uint8_t>(count));
    for (int d : numbers) {
      b.push_back(static_cast<uint8_t>(d >> 8));
      b.push_back(static_cast<uint8_t>(d));
      b.insert(b.end(), 7, 0);
    }
    return b;
  };
  struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<int> want;
  } cases[] = {
      {"two events", events({3, 198}, 2, 2), {1003, 1198}},
      {"199 and above have no set", events({199, 65535, 0}, 0, 3), {-1, -1, 1000}},
      {"count above what is there", events({5}, 1, 40), {1005}},
      {"count below what is there", events({5, 6}, 1, 1), {1005}},
      {"empty", {}, {}},
      {"skip past the end", {200, 0, 0}, {}},
      {"no count", {0, 0}, {}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(soundEventEntries(c.bytes.data(), c.bytes.size(), sets.data(), 199), c.want) << c.what;
  }
  // A cut last event is not read.
  std::vector<uint8_t> cut = events({7, 8}, 0, 2);
  cut.pop_back();
  EXPECT_EQ(soundEventEntries(cut.data(), cut.size(), sets.data(), 199), std::vector<int>{1007});
}

// A synthetic game copy: markers 0..5 name events 0..5 through the map table; the events name
// data sets 0, 1, 0, 2, 300 and 3, and the executable's table names the first three sets' files.
TEST(SoundChoices, FromTheGameCopysSoundEvents) {
  static gamecopy::TempDir tmp;
  gamecopy::GameCopy copy;
  gamecopy::GameDataOptions options;
  options.executable = false;
  options.soundFiles = false;
  gamecopy::addGameData(copy, options);
  std::vector<std::string> names = gamecopy::resourceNames();
  const char* files[] = {"bgm_city.ogg", "bgm_alpha.ogg", "wind.ogg"};
  for (int d = 0; d < 3; ++d) names[static_cast<size_t>(ResourceManager::SOUND_DATA_SETS[d])] = files[d];
  names[static_cast<size_t>(ResourceManager::SOUND_DATA_SETS[3])] = "";
  copy.addFile("Skyrend", gamecopy::executableWithTable(1001, names));
  copy.addFile("res/maptables.bin", gamecopy::mapTables({{0, 1, 2, 3, 4, 5}, {}, {}, {}, {}, {}}));
  std::string events(1, '\0');
  events += std::string("\0\6", 2);
  for (int d : {0, 1, 0, 2, 300, 3}) {
    events += static_cast<char>(d >> 8);
    events += static_cast<char>(d & 0xff);
    events += std::string(7, '\0');
  }
  copy.addFile("res/soundevents.bin", events);
  ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
  ResourceManager::resetTable();
  resetSoundFiles();
  EXPECT_EQ(soundFile(0), "bgm_city.ogg");
  EXPECT_EQ(soundFile(4), "");
  EXPECT_EQ(soundFile(48), "");
  EXPECT_EQ(soundFile(-1), "");
  // Music: "bgm_" files once each, by shown name; the rest: the other files; a missing file none.
  EXPECT_EQ(soundChoices(true), (std::vector<int>{1, 0}));
  EXPECT_EQ(soundChoices(false), (std::vector<int>{3}));
  EXPECT_EQ(soundName(4), "#4");
  EXPECT_EQ(soundName(1), "alpha");
}

}  // namespace

// One frame of the map view and the panels, as the window draws them.
void viewAndPanels(Editor& editor) {
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::Begin("##view", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
  editor.canvas();
  ImGui::End();
  editor.overlays();
  ImGui::Render();
}

// Everything the inspector and the panels draw, in one headless GUI over a level.
class Panels : public testing::Test {
 protected:
  void SetUp() override {
    s_ru = false;
    testui::HeadlessGui::plainShapes();
    editor.doc.open = true;
    editor.doc.map = levelsupport::minimalMap(false);
    editor.view.zoom = 10;
    editor.view.center = ImVec2(0, 0);
    editor.panels.viewBarSize = ImVec2(400, 44);
    frame();
  }
  void frame() {
    gui.begin();
    editor.canvas();
    gui.end();
    gui.begin();
    gui.end();
  }
  void panels() { viewAndPanels(editor); }
  // The inspector takes its height in its first frames and its place from it.
  void settle() {
    for (int i = 0; i < 4; ++i) panels();
  }
  void move(ImVec2 p) { ImGui::GetIO().AddMousePosEvent(p.x, p.y); }
  void button(bool down) { ImGui::GetIO().AddMouseButtonEvent(0, down); }
  void click(ImVec2 p) {
    move(p);
    panels();
    button(true);
    panels();
    button(false);
    panels();
  }
  // Clicks the number field at at, selects what it holds, types text and presses Enter.
  void typeInto(ImVec2 at, std::string const& text) {
    click(at);
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    panels();
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    panels();
    for (char c : text) {
      io.AddInputCharacter(static_cast<unsigned>(c));
      panels();
    }
    io.AddKeyEvent(ImGuiKey_Enter, true);
    panels();
    io.AddKeyEvent(ImGuiKey_Enter, false);
    panels();
  }
  ImGuiWindow* window(const char* name) { return ImGui::FindWindowByName(name); }
  // Boxes of one fill colour in a window, top to bottom and left to right; thin lines left out.
  std::vector<testui::Box> boxes(ImGuiWindow* w, ImU32 colour) {
    std::vector<testui::Box> out;
    if (w == nullptr) return out;
    // The window's own background and border come first.
    int from = 0;
    const ImU32 border = qmui::Packed(0xff40332c);
    const ImU32 ground = w->DrawList->VtxBuffer.Size > 0 ? w->DrawList->VtxBuffer[0].col : 0;
    while (from < w->DrawList->VtxBuffer.Size &&
           (w->DrawList->VtxBuffer[from].col == border || w->DrawList->VtxBuffer[from].col == ground))
      ++from;
    for (testui::Box const& b : testui::rows(w->DrawList, colour, false, from))
      if (b.height() > 8 && b.width() > 8 && b.width() < w->Size.x - 4) out.push_back(b);
    std::sort(out.begin(), out.end(), [](auto const& a, auto const& b) {
      return std::abs(a.y0 - b.y0) > 4 ? a.y0 < b.y0 : a.x0 < b.x0;
    });
    return out;
  }
  static ImVec2 middle(testui::Box const& b) { return ImVec2((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2); }
  ImU32 frameColour() const { return ImGui::GetColorU32(ImGuiCol_FrameBg); }
  // Picks item k of the open combo popup.
  void pickFromCombo(int k) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    ASSERT_NE(popup, nullptr);
    const float line = ImGui::GetTextLineHeight() + 8;  // the panels' item spacing
    click(ImVec2(popup->Pos.x + g.Style.WindowPadding.x + 20,
                 popup->Pos.y + g.Style.WindowPadding.y + line * static_cast<float>(k) + ImGui::GetTextLineHeight() / 2));
  }
  Map& map() { return editor.doc.map; }

  testui::HeadlessGui gui{ImVec2(1280, 800)};
  Editor editor{"corvanta", 1.0f, nullptr};
};

// The panels of the map view at the window sizes the editor is used at: the inspector keeps clear
// of the level card, the actions and the area bar; whatever a window draws stays inside it and
// inside the display; the help line and the pointer's place keep off the view bar; the chooser
// of "Cover with a piece…" stays inside the window with its groups open, and scrolls.
TEST(PanelLayout, NothingOverlapsOrLeavesTheWindow) {
  using Rect = std::array<float, 4>;
  auto rectOf = [](ImGuiWindow const* w) { return Rect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}; };
  auto overlaps = [](Rect a, Rect b) { return std::min(a[2], b[2]) - std::max(a[0], b[0]) > 0.5f && std::min(a[3], b[3]) - std::max(a[1], b[1]) > 0.5f; };
  auto text = [](Rect r) {
    return std::to_string(r[0]) + "," + std::to_string(r[1]) + " – " + std::to_string(r[2]) + "," + std::to_string(r[3]);
  };
  auto inside = [](ImVec2 p, Rect r) { return p.x >= r[0] - 1 && p.y >= r[1] - 1 && p.x <= r[2] + 1 && p.y <= r[3] + 1; };
  for (ImVec2 display : {ImVec2(1216, 800), ImVec2(960, 768)}) {  // the map view of 1280×800 and 1024×768
    SCOPED_TRACE(display.x);
    s_ru = false;
    testui::HeadlessGui gui{display};
    testui::HeadlessGui::plainShapes();
    Editor editor{"corvanta", 1.0f, nullptr};
    editor.doc.open = true;
    editor.doc.id = "layout";
    editor.doc.map = levelsupport::minimalMap(false);
    editor.view.zoom = 10;
    editor.view.center = ImVec2(0, 0);
    Map& m = editor.doc.map;
    // A checkpoint under the level card, a swing bar, a block with a surface in an area.
    m.checkpoints.push_back(Checkpoint{toFix(-46), toFix(0), toFix(-44), toFix(4), {0, 0, 0, 0}});
    m.objects.push_back(Object{2, toFix(10), toFix(6), 0, -1, 0, {}});
    m.shapes.push_back(Shape{toFix(-4), toFix(2), toFix(4), toFix(6), 0, (18 << 8) | 3, 0});
    for (int p = 1; p <= 60; ++p) {
      editor.paletteUse[p] = {p, 1};
      editor.pieces.groups[p] = p % 3;
    }
    editor.pieceId = 2;
    auto frame = [&] { viewAndPanels(editor); };
    const Rect screen{0, 0, display.x, display.y};
    auto check = [&](const char* what) {
      SCOPED_TRACE(what);
      for (int i = 0; i < 6; ++i) frame();
      ImGuiWindow* inspector = ImGui::FindWindowByName("##inspector");
      ASSERT_NE(inspector, nullptr);
      ASSERT_TRUE(inspector->Active);
      for (const char* other : {"##level", "##actions", "##area", "##viewbar", "##depth"}) {
        ImGuiWindow* w = ImGui::FindWindowByName(other);
        if (w == nullptr || !w->Active) continue;
        EXPECT_FALSE(overlaps(rectOf(inspector), rectOf(w))) << other << ": " << text(rectOf(inspector)) << " and "
                                                              << text(rectOf(w));
      }
      ImGuiContext& g = *ImGui::GetCurrentContext();
      for (ImGuiWindow* w : g.Windows) {
        if (!w->Active || w->Name[0] != '#' || std::string(w->Name) == "##view") continue;
        SCOPED_TRACE(w->Name);
        const Rect r = rectOf(w);
        EXPECT_TRUE(inside(ImVec2(r[0], r[1]), screen) && inside(ImVec2(r[2], r[3]), screen));
        if (w->Flags & ImGuiWindowFlags_ChildWindow) continue;
        int outside = 0;
        for (ImDrawVert const& v : w->DrawList->VtxBuffer) outside += inside(v.pos, r) ? 0 : 1;
        EXPECT_EQ(outside, 0) << "drawn beyond its window";
      }
      // The help line and the pointer's place keep off the view bar.
      ImGuiWindow* bar = ImGui::FindWindowByName("##viewbar");
      ASSERT_NE(bar, nullptr);
      int onBar = 0;
      for (ImDrawVert const& v : ImGui::FindWindowByName("##view")->DrawList->VtxBuffer)
        if (v.col == qmui::Packed(0xffbcb2b0, 1.0f) && inside(v.pos, rectOf(bar))) ++onBar;
      EXPECT_EQ(onBar, 0);
    };
    ImGui::GetIO().AddMousePosEvent(display.x - 40, display.y - 30);  // the readout shows
    editor.sel = Sel{Kind::checkpoint, 0};
    check("checkpoint by the level card");
    editor.sel = Sel{Kind::object, 0};
    check("swing bar");
    editor.sel = Sel{Kind::shape, static_cast<int32_t>(m.shapes.size() - 1)};
    editor.area = {-6, 0, 6, 8};
    editor.areaShown = true;
    check("block in an area");
    // The cover chooser with a group open.
    editor.areaShown = false;
    editor.panels.coverRequest = true;
    for (int i = 0; i < 8; ++i) frame();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_FALSE(g.OpenPopupStack.empty());
    ImGuiWindow* cover = g.OpenPopupStack.back().Window;
    ASSERT_NE(cover, nullptr);
    const Rect r = rectOf(cover);
    EXPECT_TRUE(inside(ImVec2(r[0], r[1]), screen) && inside(ImVec2(r[2], r[3]), screen));
    ImGuiWindow* tiles = nullptr;
    for (ImGuiWindow* w : g.Windows)
      if (w->ParentWindow == cover && (w->Flags & ImGuiWindowFlags_ChildWindow)) tiles = w;
    ASSERT_NE(tiles, nullptr);
    EXPECT_GT(tiles->ScrollMax.y, 0) << "the open group scrolls";
    ImGui::ClosePopupToLevel(0, false);
  }
}

TEST_F(Panels, NoSurfaceKeepsTheMaterialAndEachChoiceIsOneUndo) {
  map().shapes.push_back(Shape{toFix(-4), toFix(2), toFix(4), toFix(6), 0, (18 << 8) | 3, 0});
  editor.sel = Sel{Kind::shape, static_cast<int32_t>(map().shapes.size() - 1)};
  editor.paletteUse = {{18, {3, 1}}, {21, {5, 1}}};
  editor.pieces.faces[21].hasFront = true;
  editor.panels.surfacePick = true;
  editor.panels.surfacePickAt = ImVec2(400, 200);
  panels();
  panels();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_FALSE(g.OpenPopupStack.empty());
  ImGuiWindow* chooser = g.OpenPopupStack.back().Window;
  // The only raised button is "No surface"; the tiles come after it.
  auto raised = boxes(chooser, qmui::Packed(qmui::palette::kRaised));
  ASSERT_FALSE(raised.empty());
  click(middle(raised[0]));
  EXPECT_EQ(map().shapes.back().material, 3);
  EXPECT_EQ(editor.doc.undo.size(), 1u);
  EXPECT_TRUE(g.OpenPopupStack.empty());

  // Choosing a surface: one tile (the only piece with a facade), one snapshot.
  editor.panels.surfacePick = true;
  panels();
  panels();
  ASSERT_FALSE(g.OpenPopupStack.empty());
  auto tiles = boxes(g.OpenPopupStack.back().Window, 0xff241d19);
  ASSERT_EQ(tiles.size(), 1u);
  click(middle(tiles[0]));
  EXPECT_EQ(map().shapes.back().material, (21 << 8) | 3);
  EXPECT_EQ(editor.doc.undo.size(), 2u);
}

TEST_F(Panels, TypingIntoAFieldIsOneUndoAndStoresFixedPoint) {
  map().shapes.push_back(Shape{toFix(-4), toFix(2), toFix(4), toFix(6), 0, 0, 0});
  editor.sel = Sel{Kind::shape, static_cast<int32_t>(map().shapes.size() - 1)};
  settle();
  ImGuiWindow* inspector = window("##inspector");
  ASSERT_NE(inspector, nullptr);
  // Three drop-downs, then min x, min y, max x, max y.
  auto fields = boxes(inspector, frameColour());
  ASSERT_GE(fields.size(), 7u);
  typeInto(ImVec2(fields[3].x0 + 20, middle(fields[3]).y), "1.234");
  EXPECT_EQ(map().shapes.back().minX, toFix(1.234f));
  EXPECT_EQ(map().shapes.back().minX, 80871);
  EXPECT_EQ(editor.doc.undo.size(), 1u);
}

// A typed number stops at its field's range instead of wrapping: fixed point for every field, and
// the strip table's x range for a block's edges.
TEST_F(Panels, TypedNumbersStopAtTheirFieldsRange) {
  struct Case {
    const char* text;
    int32_t blockMinX, zipX;
  } cases[] = {
      {"40000", kShapeMaxX, INT32_MAX},  {"32768", kShapeMaxX, INT32_MAX}, {"1e6", kShapeMaxX, INT32_MAX},
      {"-40000", kShapeMinX, INT32_MIN}, {"-32767.5", kShapeMinX, toFix(-32767.5f)},
      {"100.5", toFix(100.5f), toFix(100.5f)},
      {"inf", kShapeMaxX, INT32_MAX},    {"-inf", kShapeMinX, INT32_MIN},     {"nan", 0, 0},
      {"1e-40", 0, 0},                   {"-1e-40", 0, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    map().shapes.assign(1, Shape{toFix(-4), toFix(2), toFix(4), toFix(6), 0, 0, 0});
    editor.sel = Sel{Kind::shape, 0};
    settle();
    auto fields = boxes(window("##inspector"), frameColour());
    ASSERT_GE(fields.size(), 7u);
    typeInto(ImVec2(fields[3].x0 + 20, middle(fields[3]).y), c.text);
    EXPECT_EQ(map().shapes[0].minX, c.blockMinX);

    map().zipLines.assign(1, {toFix(1), toFix(2), toFix(3), toFix(4), toFix(1)});
    editor.sel = Sel{Kind::zipStart, 0};
    settle();
    fields = boxes(window("##inspector"), frameColour());
    ASSERT_GE(fields.size(), 1u);
    typeInto(ImVec2(fields[0].x0 + 20, middle(fields[0]).y), c.text);
    EXPECT_EQ(map().zipLines[0][0], c.zipX);
  }
}

TEST_F(Panels, LayerAndMaterialChoicesWithTheirUndo) {
  map().shapes.push_back(Shape{toFix(-4), toFix(2), toFix(4), toFix(6), 0, (312 << 8) | 1, 0});
  editor.sel = Sel{Kind::shape, static_cast<int32_t>(map().shapes.size() - 1)};
  settle();
  auto fields = boxes(window("##inspector"), frameColour());
  ASSERT_GE(fields.size(), 3u);
  const ImVec2 layerCombo = middle(fields[1]), materialCombo = middle(fields[2]);
  click(layerCombo);
  pickFromCombo(2);
  EXPECT_EQ(map().shapes.back().strip, 2);
  ASSERT_TRUE(editor.undo());
  EXPECT_EQ(map().shapes.back().strip, 0);

  panels();
  click(materialCombo);
  pickFromCombo(4);
  EXPECT_EQ(map().shapes.back().material, (312 << 8) | 4);
  EXPECT_EQ(editor.doc.undo.size(), 1u);
}

TEST_F(Panels, DepthButtonsAndMirrorOfAPiece) {
  editor.pieces.boxes[77] = {-1, 0, -1, 3, 2, 3};
  Sel node = editor.placeNode(77, 10, 0);
  ASSERT_EQ(node.kind, Kind::piece);
  editor.sel = node;
  auto nodeRef = [&]() -> Node& {
    return map().layers[static_cast<size_t>(node.layer)].columns[static_cast<size_t>(node.column)]
        .sections[static_cast<size_t>(node.section)].nodes[static_cast<size_t>(node.index)];
  };
  nodeRef().z = 0;
  settle();
  // Back, Run line (selected, accent), Front on one line.
  auto buttonsOnLine = [&]() {
    std::vector<testui::Box> all = boxes(window("##inspector"), qmui::Packed(qmui::palette::kRaised));
    for (auto const& b : boxes(window("##inspector"), qmui::Packed(qmui::palette::kAccent))) all.push_back(b);
    std::sort(all.begin(), all.end(), [](auto const& a, auto const& b) {
      return std::abs(a.y0 - b.y0) > 4 ? a.y0 < b.y0 : a.x0 < b.x0;
    });
    return all;
  };
  auto all = buttonsOnLine();
  ASSERT_GE(all.size(), 4u);
  const ImVec2 back = middle(all[0]), run = middle(all[1]), front = middle(all[2]);
  struct {
    ImVec2 at;
    float z;
  } steps[] = {{front, 3}, {run, -2}, {back, -13}};
  for (auto const& st : steps) {
    click(st.at);
    EXPECT_EQ(nodeRef().z, toFix(st.z));
  }
  EXPECT_EQ(editor.doc.undo.size(), 3u);
  // The note under the buttons changed with the depth: the mirror button follows it. Hovered
  // buttons are drawn darker, so the mouse goes away first.
  move(ImVec2(2, 2));
  settle();
  const ImVec2 mirror = middle(buttonsOnLine()[3]);
  click(mirror);
  EXPECT_EQ(nodeRef().x, toFix(12));
  EXPECT_TRUE(nodeRef().flipped);
  click(mirror);
  EXPECT_EQ(nodeRef().x, toFix(10));
  EXPECT_FALSE(nodeRef().flipped);
}

TEST_F(Panels, CtrlLetsTheMapThroughTheInspector) {
  map().shapes.push_back(Shape{toFix(-4), toFix(2), toFix(4), toFix(6), 0, 0, 0});
  editor.sel = Sel{Kind::shape, static_cast<int32_t>(map().shapes.size() - 1)};
  settle();
  ImGuiWindow* inspector = window("##inspector");
  ASSERT_NE(inspector, nullptr);
  EXPECT_FALSE(inspector->Flags & ImGuiWindowFlags_NoMouseInputs);
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
  panels();
  panels();
  EXPECT_TRUE(inspector->Flags & ImGuiWindowFlags_NoMouseInputs);
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
  panels();
  EXPECT_FALSE(inspector->Flags & ImGuiWindowFlags_NoMouseInputs);
}

TEST(SupportsShown, FromTheCardOrTheOrigin) {
  struct {
    const char* supports;
    const char* origin;
    bool shown;
  } cases[] = {{"visible", "chapter", true}, {"hidden", "empty", false}, {"", "chapter", false}, {"", "empty", true}};
  for (auto const& c : cases) {
    Editor e{"corvanta", 1.0f, nullptr};
    e.doc.supports = c.supports;
    e.doc.origin = c.origin;
    EXPECT_EQ(e.supportsShown(), c.shown) << c.supports << "/" << c.origin;
  }
}
