// The map view driven through a headless Dear ImGui: the view mapping, grid and zoom, pinch,
// pick order and edges, click cycling, group grabs and Ctrl-clicks, the tools' presses, drags,
// resizes, long press and right click, and moving elements.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/Level.h"
#include "support/imgui/HeadlessGui.h"
#include "ui/Widgets.h"
#include "support/levels/MapBytes.h"

using namespace port::editor;

namespace {

class MapView : public testing::Test {
 protected:
  void SetUp() override {
    s_ru = false;
    testui::HeadlessGui::plainShapes();
    editor.doc.open = true;
    editor.doc.map = levelsupport::minimalMap(false);
    editor.doc.map.starts.clear();
    editor.doc.map.finishes.clear();
    editor.view.zoom = 10;
    editor.view.center = ImVec2(0, 0);
    frame();  // lays the view out: map (x, y) is at (640 + 10 x, 360 − 10 y)
  }
  void frame(float dt = 1.0f / 60.0f) {
    gui.begin(dt);
    editor.canvas();
    gui.end();
  }
  ImDrawList* list() { return gui.list(); }
  void move(ImVec2 p) { ImGui::GetIO().AddMousePosEvent(p.x, p.y); }
  void button(int b, bool down) { ImGui::GetIO().AddMouseButtonEvent(b, down); }
  void key(ImGuiKey k, bool down) { ImGui::GetIO().AddKeyEvent(k, down); }
  // Press, frame, release, frame at p.
  void click(ImVec2 p) {
    move(p);
    frame();
    button(0, true);
    frame();
    button(0, false);
    frame();
  }
  // The add-here menu is drawn by the editor window, not the view: close it as a click outside would.
  void closeMenu() {
    gui.begin();
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) ImGui::ClosePopupToLevel(0, false);
    gui.end();
  }
  ImVec2 at(float x, float y) const { return editor.view.toScreen(x, y); }
  Map& map() { return editor.doc.map; }

  testui::HeadlessGui gui{ImVec2(1280, 720)};
  Editor editor{"corvanta", 1.0f, nullptr};
};

TEST_F(MapView, MappingRoundTripAndGrid) {
  EXPECT_FLOAT_EQ(editor.view.canvasPos.x, 8);
  EXPECT_FLOAT_EQ(editor.view.canvasSize.x, 1264);
  const ImVec2 p = at(3.5f, -2.25f);
  EXPECT_FLOAT_EQ(p.x, 640 + 35);
  EXPECT_FLOAT_EQ(p.y, 360 + 22.5f);
  for (ImVec2 q : {ImVec2(3.5f, -2.25f), ImVec2(-1000, 77.125f), ImVec2(0, 0)}) {
    const ImVec2 back = editor.view.toMap(editor.view.toScreen(q.x, q.y));
    EXPECT_NEAR(back.x, q.x, 1e-3);
    EXPECT_NEAR(back.y, q.y, 1e-3);
  }
  // 8 units at zoom 0.75 are 6 pixels: no grid; at 0.76 there is one.
  for (float z : {0.75f, 0.76f}) {
    editor.view.zoom = z;
    frame();
    EXPECT_EQ(testui::bounds(list(), 0x0effffff).vertices > 0, z > 0.75f) << z;
  }
}

TEST_F(MapView, CtrlWheelZoomsWithinLimitsAroundTheMouse) {
  struct {
    float from, wheel, to;
  } cases[] = {{190, 1, 200}, {0.2f, -1, 0.2f}, {10, 1, 12}, {10, -2, 10 / 1.44f}};
  for (auto const& c : cases) {
    editor.view.zoom = c.from;
    editor.view.center = ImVec2(5, 5);
    const ImVec2 mouse(900, 200);
    move(mouse);
    frame();
    const ImVec2 before = editor.view.toMap(mouse);
    key(ImGuiMod_Ctrl, true);
    ImGui::GetIO().AddMouseWheelEvent(0, c.wheel);
    frame();
    key(ImGuiMod_Ctrl, false);
    frame();
    EXPECT_NEAR(editor.view.zoom, c.to, 1e-3) << c.from;
    const ImVec2 after = editor.view.toMap(mouse);
    EXPECT_NEAR(after.x, before.x, 1e-2);
    EXPECT_NEAR(after.y, before.y, 1e-2);
  }
  // Without Ctrl the wheel pans 48 pixels a notch.
  editor.view.zoom = 8;
  editor.view.center = ImVec2(0, 0);
  ImGui::GetIO().AddMouseWheelEvent(0, 1);
  frame();
  EXPECT_FLOAT_EQ(editor.view.center.y, 6);
}

TEST_F(MapView, PinchZoomsAroundTheFingersAndUndoesADrag) {
  map().shapes.push_back(Shape{toFix(0), toFix(0), toFix(4), toFix(1)});
  // Drag the block by one unit, then put two fingers down.
  click(at(2, 0.5f));
  ASSERT_EQ(editor.sel, (Sel{Kind::shape, 0}));
  move(at(2, 0.5f));
  button(0, true);
  frame();
  move(at(3, 0.5f));
  frame();
  ASSERT_EQ(map().shapes[0].minX, toFix(1));
  ASSERT_EQ(editor.doc.undo.size(), 1u);

  editor.gesture.touches = {{1, ImVec2(600, 300)}, {2, ImVec2(700, 300)}};
  frame();
  EXPECT_EQ(map().shapes[0].minX, 0);  // taken back
  EXPECT_TRUE(editor.doc.undo.empty());
  EXPECT_FALSE(editor.gesture.dragArmed);
  EXPECT_TRUE(editor.gesture.pinchActive);
  const ImVec2 anchor = editor.gesture.pinchAnchor;
  EXPECT_NEAR(anchor.x, 1, 1e-4);  // the middle (650, 300)
  EXPECT_NEAR(anchor.y, 6, 1e-4);

  editor.gesture.touches = {{1, ImVec2(550, 300)}, {2, ImVec2(750, 300)}};
  frame();
  EXPECT_FLOAT_EQ(editor.view.zoom, 20);
  const ImVec2 mid = editor.view.toMap(ImVec2(650, 300));
  EXPECT_NEAR(mid.x, anchor.x, 1e-4);
  EXPECT_NEAR(mid.y, anchor.y, 1e-4);

  // One finger left: ignored until it too is lifted.
  button(0, false);
  frame();
  editor.gesture.touches = {{2, ImVec2(750, 300)}};
  const ImVec2 view = editor.view.center;
  move(at(2, 0.5f));
  button(0, true);
  frame();
  move(at(5, 0.5f));
  frame();
  EXPECT_EQ(map().shapes[0].minX, 0);
  button(0, false);
  frame();
  EXPECT_FLOAT_EQ(editor.view.center.x, view.x);
  editor.gesture.touches.clear();
  frame();
  EXPECT_FALSE(editor.gesture.pinchUsed);
}

TEST_F(MapView, PickOrder) {
  Map& m = map();
  m.starts.push_back(Start{toFix(0.5f), 0, 0, 1});
  Object o;
  o.x = 0;
  m.objects.push_back(o);
  m.shapes = {Shape{toFix(-5), toFix(-5), toFix(5), toFix(5)}, Shape{toFix(-1), toFix(-1), toFix(1), toFix(1)}};
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  Node big, small, handle;
  big.piece = 1;
  small.piece = 2;
  small.x = toFix(3);
  handle.piece = 1;
  handle.x = toFix(-0.2f);
  layer.columns[0].sections[0].nodes = {big, small, handle};
  m.layers.push_back(layer);
  editor.pieces.boxes[1] = {-6, -6, 0, 6, 6, 1};  // 144
  editor.pieces.boxes[2] = {-4, -1, 0, 4, 1, 1};  // 16, over the origin too
  const std::vector<Sel> want = {
      Sel{Kind::start, 0},           // start, 5 pixels off
      Sel{Kind::object, 0},           // object
      Sel{Kind::piece, 0, 0, 0, 0, 0},  // handles in tree order
      Sel{Kind::piece, 2, 0, 0, 0, 0},
      Sel{Kind::shape, 1},           // the later shape first
      Sel{Kind::shape, 0},
      Sel{Kind::piece, 1, 0, 0, 0, 0},  // boxes: the smaller first; the others were listed by their handles
  };
  EXPECT_EQ(editor.picks(at(0, 0)), want);
  editor.showObjects = false;
  editor.showShapes = false;
  EXPECT_EQ(editor.picks(at(0, 0)), (std::vector<Sel>{want[2], want[3], want[6]}));
}

TEST_F(MapView, EdgesOfASmallBox) {
  // A block 8 pixels wide and 8 high: each side zone is a quarter, 2 pixels.
  map().shapes.push_back(Shape{0, 0, toFix(0.8f), toFix(0.8f)});
  editor.sel = Sel{Kind::shape, 0};
  const ImVec2 lb = at(0, 0), rt = at(0.8f, 0.8f);
  struct {
    float dx, dy;
    int edges;
  } cases[] = {{1, -4, 1}, {2, -4, 1}, {3, -4, 0}, {6, -4, 2}, {7, -4, 2}, {4, -1, 4},  {4, -7, 8},
               {1, -1, 5}, {7, -7, 10}, {-5, -4, 1}, {-7, -4, 0}, {4, 5, 4},  {13, -4, 2}, {15, -4, 0}};
  for (auto const& c : cases) {
    const ImVec2 p(lb.x + c.dx, lb.y + c.dy);
    EXPECT_EQ(editor.edgesAt(p), c.edges) << c.dx << "," << c.dy;
  }
  EXPECT_FLOAT_EQ(rt.x - lb.x, 8);
  editor.group = {Sel{Kind::start, 0}};
  EXPECT_EQ(editor.edgesAt(ImVec2(lb.x + 1, lb.y - 4)), 0);
}

TEST_F(MapView, ClickingAgainCyclesThroughWhatIsUnder) {
  Map& m = map();
  m.shapes = {Shape{toFix(-3), toFix(-3), toFix(3), toFix(3)}, Shape{toFix(-2), toFix(-2), toFix(2), toFix(2)},
              Shape{toFix(-1), toFix(-1), toFix(1), toFix(1)}};
  const ImVec2 p = at(0.3f, 0.3f);
  const Sel order[] = {Sel{Kind::shape, 2}, Sel{Kind::shape, 1}, Sel{Kind::shape, 0}, Sel{Kind::shape, 2}};
  for (int i = 0; i < 4; ++i) {
    click(p);
    EXPECT_EQ(editor.sel, order[i]) << i;
    EXPECT_EQ(editor.pickCount, 3);
    EXPECT_EQ(editor.pickIndex, i % 3);
  }
  EXPECT_TRUE(editor.doc.undo.empty());
}

TEST_F(MapView, GroupGrabAndCtrlClicks) {
  Map& m = map();
  m.objects.resize(3);
  for (int i = 0; i < 3; ++i) m.objects[static_cast<size_t>(i)].x = toFix(static_cast<float>(10 * i));
  editor.sel = Sel{Kind::object, 0};
  editor.lastSel = editor.sel;
  editor.group = {Sel{Kind::object, 1}, Sel{Kind::object, 2}};
  // Pressing a member and releasing selects only it.
  click(at(10, 0));
  EXPECT_EQ(editor.sel, (Sel{Kind::object, 1}));
  EXPECT_TRUE(editor.group.empty());

  // Dragging a member instead moves the whole group, with one snapshot.
  editor.sel = Sel{Kind::object, 0};
  editor.lastSel = editor.sel;
  editor.group = {Sel{Kind::object, 1}, Sel{Kind::object, 2}};
  move(at(10, 0));
  frame();
  button(0, true);
  frame();
  move(at(12, 1));
  frame();
  move(at(13, 1));
  frame();
  button(0, false);
  frame();
  EXPECT_EQ(m.objects[0].x, toFix(3));
  EXPECT_EQ(m.objects[2].x, toFix(23));
  EXPECT_EQ(m.objects[1].y, toFix(1));
  EXPECT_EQ(editor.group.size(), 2u);
  EXPECT_EQ(editor.doc.undo.size(), 1u);

  // Ctrl+click on the primary: the group's last member becomes primary.
  key(ImGuiMod_Ctrl, true);
  click(at(3, 1));
  EXPECT_EQ(editor.sel, (Sel{Kind::object, 2}));
  EXPECT_EQ(editor.group, (std::vector<Sel>{Sel{Kind::object, 1}}));
  // On a member: it leaves the group. On another element: it joins, the primary goes to the group.
  click(at(13, 1));
  EXPECT_TRUE(editor.group.empty());
  click(at(3, 1));
  EXPECT_EQ(editor.sel, (Sel{Kind::object, 0}));
  EXPECT_EQ(editor.group, (std::vector<Sel>{Sel{Kind::object, 2}}));
  // On empty ground: nothing changes and no drag is armed.
  click(at(50, 50));
  EXPECT_EQ(editor.sel, (Sel{Kind::object, 0}));
  EXPECT_FALSE(editor.gesture.dragArmed);
  key(ImGuiMod_Ctrl, false);
  frame();
}

TEST_F(MapView, MoveSelCarriesOnlyAnOwnDish) {
  Map& m = map();
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  Node dish;
  dish.hasHighlight = 1;
  dish.highlightBox = {0, 0, toFix(2), toFix(2)};
  layer.columns[0].sections[0].nodes = {dish, dish};
  layer.columns[0].sections[0].highlightSlots = 2;
  m.layers.push_back(layer);
  m.checkpoints = {Checkpoint{0, 0, toFix(2), toFix(3), Ref{0, 0, 0, 0}}, Checkpoint{0, 0, toFix(2), toFix(3), Ref{0, 0, 0, 0}},
                   Checkpoint{0, 0, toFix(2), toFix(3), Ref{0, 0, 0, 1}}};
  moveSel(m, Sel{Kind::checkpoint, 0}, 1, 0.5f, true);  // shared: the dish stays
  EXPECT_EQ(m.checkpoints[0], (Checkpoint{toFix(1), toFix(0.5f), toFix(3), toFix(3.5f), Ref{0, 0, 0, 0}}));
  EXPECT_EQ(m.layers[0].columns[0].sections[0].nodes[0].x, 0);
  moveSel(m, Sel{Kind::checkpoint, 2}, 1, 0.5f, true);  // its own: carried with its box
  const Node& own = m.layers[0].columns[0].sections[0].nodes[1];
  EXPECT_EQ(own.x, toFix(1));
  EXPECT_EQ(own.y, toFix(0.5f));
  EXPECT_EQ(own.highlightBox, (std::array<int32_t, 4>{toFix(1), toFix(0.5f), toFix(3), toFix(2.5f)}));
  moveSel(m, Sel{Kind::checkpoint, 2}, 1, 0, false);
  EXPECT_EQ(own.x, toFix(1));
  // A piece moves only its position; a finish keeps its size; a zip end moves alone.
  moveSel(m, Sel{Kind::piece, 0, 0, 0, 0, 0}, -1, 2, true);
  EXPECT_EQ(m.layers[0].columns[0].sections[0].nodes[0].highlightBox[0], 0);
  m.finishes.push_back({0, 0, toFix(4), toFix(8)});
  moveSel(m, Sel{Kind::finish, 0}, 2, 0, true);
  EXPECT_EQ(m.finishes[0], (std::array<int32_t, 4>{toFix(2), 0, toFix(4), toFix(8)}));
  m.zipLines.push_back({0, 0, toFix(5), toFix(5), 0});
  moveSel(m, Sel{Kind::zipEnd, 0}, 1, 1, true);
  EXPECT_EQ(m.zipLines[0], (std::array<int32_t, 5>{0, 0, toFix(6), toFix(6), 0}));
  moveSel(m, Sel{Kind::zipEnd, 3}, 1, 1, true);  // stale: nothing
}

TEST_F(MapView, PlacingToolsClickOnTheQuarterGrid) {
  // The GUI keeps the mouse on whole pixels: 100 pixels a unit puts the pointer at (10.13, 3.62).
  editor.view.zoom = 100;
  editor.view.center = ImVec2(10, 3);
  frame();
  editor.tool = 3;
  click(at(10.13f, 3.62f));
  ASSERT_EQ(map().shapes.size(), 1u);
  EXPECT_EQ(map().shapes[0], (Shape{toFix(10.25f), toFix(3.5f), toFix(14.25f), toFix(4.5f), 0, 0, 0}));
  EXPECT_EQ(editor.sel, (Sel{Kind::shape, 0}));
  EXPECT_FALSE(editor.gesture.dragArmed);

  editor.view.zoom = 10;
  editor.view.center = ImVec2(0, 0);
  frame();
  editor.tool = 8;
  editor.placeTool(2, 1);
  EXPECT_EQ(map().zipLines.back(), (std::array<int32_t, 5>{toFix(2), toFix(5), toFix(18), toFix(1), toFix(1)}));
  EXPECT_EQ(editor.sel, (Sel{Kind::zipStart, 0}));

  editor.tool = 10;
  editor.pieceId = 44;
  const size_t undo = editor.doc.undo.size();
  editor.placeTool(0, 0);
  EXPECT_EQ(editor.doc.status, "pick a piece in the palette on the left");
  EXPECT_EQ(editor.doc.undo.size(), undo);
  editor.paletteUse[44] = {3, 0};
  editor.placeTool(0, 0);
  EXPECT_EQ(editor.sel.kind, Kind::piece);

  // Shift with a placing tool starts an area; one dragged back onto its start disappears.
  editor.tool = 3;
  key(ImGuiMod_Shift, true);
  move(at(1, 1));
  frame();
  button(0, true);
  frame();
  move(at(6, 4));
  frame();
  EXPECT_TRUE(editor.areaDrag);
  EXPECT_EQ(editor.area, (std::array<float, 4>{1, 1, 6, 4}));
  button(0, false);
  frame();
  EXPECT_TRUE(editor.areaShown);
  EXPECT_EQ(map().shapes.size(), 1u);
  move(at(1, 1));
  frame();
  button(0, true);
  frame();
  move(at(3, 3));
  frame();
  move(at(1, 1));
  frame();
  button(0, false);
  frame();
  EXPECT_FALSE(editor.areaShown);
  key(ImGuiMod_Shift, false);
  frame();
}

TEST_F(MapView, DragMovesInQuartersWithOneSnapshot) {
  editor.view.zoom = 100;  // whole pixels are 0.01 units
  editor.view.center = ImVec2(2, 0.5f);
  frame();
  map().shapes.push_back(Shape{0, 0, toFix(4), toFix(1)});
  click(at(2, 0.5f));
  ASSERT_EQ(editor.sel, (Sel{Kind::shape, 0}));
  EXPECT_TRUE(editor.doc.undo.empty());  // a click records nothing
  move(at(2, 0.5f));
  frame();
  button(0, true);
  frame();
  struct {
    float x;
    int32_t minX;
  } steps[] = {{2.1f, 0}, {2.13f, toFix(0.25f)}, {3, toFix(1)}, {2.87f, toFix(0.75f)}};
  for (auto const& st : steps) {
    move(at(st.x, 0.5f));
    frame();
    EXPECT_EQ(map().shapes[0].minX, st.minX) << st.x;
  }
  button(0, false);
  frame();
  EXPECT_EQ(editor.doc.undo.size(), 1u);
  EXPECT_FALSE(editor.gesture.dragArmed);
}

// Blocks stop at the edge of the x range the map can hold, whether dragged (with the rest of the
// group stopping with them) or resized; the map then still saves.
TEST_F(MapView, DragAndResizeStopAtTheEdgeOfTheMap) {
  editor.view.zoom = 1;
  editor.view.center = ImVec2(32700, 0);
  frame();
  map().shapes.push_back(Shape{toFix(32700), 0, toFix(32704), toFix(1)});
  map().starts.push_back(Start{toFix(32690), 0, 0, 1});
  editor.sel = Sel{Kind::shape, 0};
  editor.group = {Sel{Kind::start, 0}};
  editor.gesture.dragArmed = true;
  editor.gesture.dragUndo = false;
  editor.gesture.dragLast = ImVec2(32702, 0.5f);
  editor.dragStep(true, ImVec2(32902, 0.5f), at(32902, 0.5f));
  EXPECT_EQ(map().shapes[0].maxX, kShapeMaxX);
  EXPECT_EQ(map().shapes[0].minX, kShapeMaxX - toFix(4));
  EXPECT_EQ(map().starts[0].x, toFix(32690) + (kShapeMaxX - toFix(32704))) << "the group keeps its layout";
  editor.dragStep(true, ImVec2(33902, 0.5f), at(33902, 0.5f));
  EXPECT_EQ(map().shapes[0].maxX, kShapeMaxX);
  // Back in: it moves again.
  editor.dragStep(true, ImVec2(editor.gesture.dragLast.x - 10, 0.5f), at(0, 0));
  EXPECT_EQ(map().shapes[0].maxX, kShapeMaxX - toFix(10));
  editor.dragStep(false, ImVec2(0, 0), at(0, 0));

  // The left edge the same way, one shape alone through moveSel.
  map().shapes.push_back(Shape{toFix(-32760), 0, toFix(-32750), toFix(1)});
  moveSel(map(), Sel{Kind::shape, 1}, -1000, 0, true);
  EXPECT_EQ(map().shapes[1].minX, kShapeMinX);
  EXPECT_EQ(map().shapes[1].maxX, kShapeMinX + toFix(10));

  editor.sel = Sel{Kind::shape, 0};
  editor.group.clear();
  editor.gesture.resizeEdges = 2;
  editor.gesture.dragUndo = false;
  editor.resizeStep(true, ImVec2(40000, 0.5f));
  EXPECT_EQ(map().shapes[0].maxX, kShapeMaxX);
  editor.gesture.resizeEdges = 1;
  editor.resizeStep(true, ImVec2(-40000, 0.5f));
  EXPECT_EQ(map().shapes[0].minX, kShapeMinX);
  EXPECT_EQ(stripTableProblem(map()), "");
  EXPECT_TRUE(rebuildStrips(&map()));
}

TEST_F(MapView, ResizeStopsAQuarterShortOfTheOtherEdge) {
  map().shapes.push_back(Shape{0, 0, toFix(4), toFix(2)});
  editor.sel = Sel{Kind::shape, 0};
  editor.lastSel = editor.sel;
  const ImVec2 left = at(0, 1);
  move(ImVec2(left.x + 1, left.y));
  frame();
  button(0, true);
  frame();
  EXPECT_EQ(editor.gesture.resizeEdges, 1);
  move(at(1, 1));
  frame();
  EXPECT_EQ(map().shapes[0].minX, toFix(1));
  move(at(9, 1));
  frame();
  EXPECT_EQ(map().shapes[0].minX, toFix(3.75f));
  EXPECT_EQ(map().shapes[0].maxX, toFix(4));
  button(0, false);
  frame();
  EXPECT_EQ(editor.gesture.resizeEdges, 0);
  EXPECT_EQ(editor.doc.undo.size(), 1u);
  // A finish keeps x, y, width, height.
  map().finishes.push_back({0, 0, toFix(4), toFix(8)});
  editor.sel = Sel{Kind::finish, 0};
  editor.gesture.resizeEdges = 8;
  editor.gesture.dragUndo = false;
  editor.resizeStep(true, ImVec2(0, 10));
  EXPECT_EQ(map().finishes[0], (std::array<int32_t, 4>{0, 0, toFix(4), toFix(10)}));
  editor.sel = Sel{Kind::finish, 4};
  editor.resizeStep(true, ImVec2(0, 12));
  EXPECT_EQ(editor.gesture.resizeEdges, 0);
}

TEST_F(MapView, LongPressAndRightClickOpenTheAddHereMenu) {
  editor.gesture.touchSeen = true;
  editor.gesture.touches = {{1, ImVec2(0, 0)}};
  move(at(2.1f, 1.1f));
  frame();
  button(0, true);
  frame();
  frame(0.25f);
  EXPECT_FALSE(editor.gesture.holdFired);
  frame(0.25f);
  EXPECT_TRUE(editor.gesture.holdFired);
  EXPECT_TRUE(ImGui::IsPopupOpen("##addhere", ImGuiPopupFlags_AnyPopupId));
  EXPECT_FLOAT_EQ(editor.menuAt.x, 2);
  button(0, false);
  frame();
  EXPECT_FALSE(editor.gesture.holdFired);
  closeMenu();

  // Moved more than 12 pixels first: no menu.
  move(at(2, 1));
  frame();
  button(0, true);
  frame();
  move(ImVec2(at(2, 1).x + 13, at(2, 1).y));
  frame(0.3f);
  frame(0.3f);
  EXPECT_FALSE(editor.gesture.holdFired);
  button(0, false);
  frame();
  editor.gesture.touches.clear();
  editor.gesture.touchSeen = false;

  // A right drag pans and opens nothing; a right click opens the menu at the snapped point.
  closeMenu();
  ASSERT_FALSE(ImGui::IsPopupOpen("##addhere", ImGuiPopupFlags_AnyPopupId));
  const ImVec2 view = editor.view.center;
  move(at(5, 5));
  frame();
  button(1, true);
  frame();
  move(ImVec2(at(5, 5).x + 40, at(5, 5).y));
  frame();
  button(1, false);
  frame();
  EXPECT_FLOAT_EQ(editor.view.center.x, view.x - 4);
  EXPECT_FALSE(ImGui::IsPopupOpen("##addhere", ImGuiPopupFlags_AnyPopupId));
  move(at(5.1f, 5.2f));
  frame();
  button(1, true);
  frame();
  button(1, false);
  frame();
  EXPECT_TRUE(ImGui::IsPopupOpen("##addhere", ImGuiPopupFlags_AnyPopupId));
  EXPECT_FLOAT_EQ(editor.menuAt.x, 5);
  EXPECT_FLOAT_EQ(editor.menuAt.y, 5.25f);
}

TEST(CoverTiling, RowsColumnsAndTheCapAboveABlock) {
  // A face 2 wide, 1.5 high, whose top surface is 1 above its bottom: the part above reaches
  // 0.5 over the block.
  Editor::PieceFace face{true, 1, 0, 0, 2, 1.5f};
  Shape block{0, 0, toFix(5), toFix(2)};
  auto cells = coverTiling(block, face);
  ASSERT_EQ(cells.size(), 6u);  // 3 columns × 2 rows
  // Column 0, row 0: from the block's top (2) less the row step, up to the face's top, 0.5 over.
  EXPECT_FLOAT_EQ(cells[0][0].y, 1);
  EXPECT_FLOAT_EQ(cells[0][2].y, 2.5f);
  EXPECT_FLOAT_EQ(cells[0][2].v, 0);
  EXPECT_FLOAT_EQ(cells[0][0].v, 1.5f / 1.5f);
  // The last column is cut at the block's end: u stops at 0.5.
  EXPECT_FLOAT_EQ(cells[4][1].x, 5);
  EXPECT_FLOAT_EQ(cells[4][1].u, 0.5f);
  // Row 1 of a block has its top at the row line, with v from the face's top.
  EXPECT_FLOAT_EQ(cells[1][2].y, 1);
  EXPECT_FLOAT_EQ(cells[1][2].v, 0.5f / 1.5f);

  // A face reaching 3 above its top shows only 2.5 of it above the block.
  Editor::PieceFace tall{true, 1, 0, 0, 2, 4};
  cells = coverTiling(block, tall);
  EXPECT_FLOAT_EQ(cells[0][2].y, 4.5f);
  EXPECT_NEAR(cells[0][2].v, 0.5f / 4, 1e-6);

  // A ramp keeps what lies on or below its slope; more than 2000 cells tile nothing.
  Shape ramp{0, 0, toFix(4), toFix(2), 2};
  cells = coverTiling(ramp, Editor::PieceFace{true, 2, 0, 0, 4, 2});
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].size(), 3u);
  Shape huge{0, 0, toFix(2000), toFix(10)};
  EXPECT_TRUE(coverTiling(huge, Editor::PieceFace{true, 0.1f, 0, 0, 0.1f, 0.1f}).empty());
}

TEST_F(MapView, PiecePicturesByDepthAndFlipped) {
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  Node a, b, c;
  a.piece = 1;
  a.z = toFix(2);
  b.piece = 2;
  b.flipped = true;
  b.x = toFix(5);
  c.piece = 3;
  c.x = toFix(-5);
  layer.columns[0].sections[0].nodes = {a, b, c};
  map().layers.push_back(layer);
  for (int p : {1, 2, 3}) editor.pieces.boxes[p] = {-1, 0, -1, 2, 3, 1};
  auto fake = [](intptr_t n) { return reinterpret_cast<SDL_Texture*>(n); };
  editor.pieces.viewImages = {
      {1, {fake(0x10), ImVec2(1, 1)}}, {2, {fake(0x20), ImVec2(1, 1)}}, {3, {fake(0x30), ImVec2(1, 1)}}};
  frame();
  std::vector<ImTextureID> order;
  for (const ImDrawCmd& cmd : list()->CmdBuffer)
    if (cmd.TexRef._TexID >= 0x10 && cmd.TexRef._TexID <= 0x30) order.push_back(cmd.TexRef._TexID);
  // b and c at the same depth keep tree order; a is nearer and comes last.
  EXPECT_EQ(order, (std::vector<ImTextureID>{0x20, 0x30, 0x10}));
  // The flipped one spans x − max x to x − min x with u from 1 to 0.
  bool flippedSeen = false;
  for (int i = 0; i < list()->VtxBuffer.Size; ++i) {
    const ImDrawVert& v = list()->VtxBuffer[i];
    if (v.col == 0xffffffff && std::abs(v.pos.x - at(3, 0).x) < 0.01f && v.uv.x == 1) flippedSeen = true;
  }
  EXPECT_TRUE(flippedSeen);
  // A missing picture is looked up once and remembered; none is loaded while the job runs.
  editor.pieces.viewImages.erase(3);
  editor.pieces.jobPid = 55;
  frame();
  EXPECT_EQ(editor.pieces.viewImages.count(3), 0u);
  editor.pieces.jobPid = 0;
  frame();
  ASSERT_EQ(editor.pieces.viewImages.count(3), 1u);
  EXPECT_EQ(editor.pieces.viewImages[3].first, nullptr);
}

TEST_F(MapView, DrawnColoursFollowKindAndSelection) {
  Map& m = map();
  m.shapes = {Shape{0, 0, toFix(4), toFix(1), 0, 0, 0}, Shape{toFix(5), 0, toFix(9), toFix(2), 1, 0, 2}};
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  layer.columns[0].sections[0].box = {0, 0, 0, toFix(10), toFix(5), 0};
  Node plain, lit;
  plain.x = toFix(2);
  lit.x = toFix(6);
  lit.hasHighlight = 1;
  layer.columns[0].sections[0].nodes = {plain, lit};
  m.layers.push_back(layer);
  m.starts.push_back(Start{toFix(-5), 0, 0, 1});
  m.checkpoints.push_back(Checkpoint{toFix(-10), 0, toFix(-8), toFix(3), {}});
  Object bag;
  bag.type = 3;
  bag.x = toFix(-15);
  m.objects.push_back(bag);
  m.zipLines.push_back({toFix(-20), toFix(5), toFix(-12), toFix(2), 0});
  editor.areaShown = true;
  editor.area = {20, 0, 25, 5};
  editor.sel = Sel{Kind::shape, 1};
  editor.lastSel = editor.sel;
  frame();
  const std::vector<ImU32> drawn = testui::colours(list());
  auto has = [&](ImU32 c) { return std::find(drawn.begin(), drawn.end(), c) != drawn.end(); };
  struct {
    const char* what;
    ImU32 colour;
    bool present;
  } cases[] = {
      {"section outline", 0x28c8825a, true},   {"plain handle", 0xc8e6965a, true},
      {"highlight handle", 0xc8323ce6, true},  {"solid block fill", 0x46e1dcdc, true},
      {"selected ramp fill", 0xaa3ca0f0, true}, {"unselected ramp fill", 0x463ca0f0, false},
      {"checkpoint", 0xdcffaa50, true},        {"start", 0xff6edc50, true},
      {"zip line", 0xdc78e6e6, true},          {"bag", 0xff28c8fa, true},
      {"area", 0x1e3cd2fa, true},              {"resize handle outline", 0xff1c1614, true},
  };
  for (auto const& c : cases) EXPECT_EQ(has(c.colour), c.present) << c.what;

  // Views switched off draw and pick nothing of theirs.
  editor.showShapes = editor.showGraphics = editor.showObjects = false;
  editor.areaShown = false;
  frame();
  const std::vector<ImU32> bare = testui::colours(list());
  for (ImU32 c : {0x28c8825aU, 0x46e1dcdcU, 0xff6edc50U}) EXPECT_EQ(std::count(bare.begin(), bare.end(), c), 0) << c;
  EXPECT_TRUE(editor.picks(at(2, 0.5f)).empty());
}

TEST_F(MapView, GhostsOfThePlacingTools) {
  const ImU32 fill = qmui::Packed(0xffee5169, 0.18f);
  move(at(3, 3));
  struct {
    int tool;
    bool drawn;
  } cases[] = {{3, true}, {6, true}, {7, false}, {8, true}, {10, true}, {0, false}, {2, false}};
  for (auto const& c : cases) {
    editor.tool = c.tool;
    frame();
    EXPECT_EQ(testui::bounds(list(), fill).vertices > 0, c.drawn) << c.tool;
  }
  // The block's ghost is its 4 × 1 box at the snapped point.
  editor.tool = 3;
  frame();
  const testui::Box ghost = testui::bounds(list(), fill);
  EXPECT_NEAR(ghost.x0, at(3, 3).x, 0.6f);
  EXPECT_NEAR(ghost.width(), 40, 1.0f);
  EXPECT_NEAR(ghost.height(), 10, 1.0f);
  // The checkpoint tool shows its template once there is one.
  editor.paletteMap = levelsupport::minimalMap(false);
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  layer.columns[0].sections[0].nodes.resize(1);
  editor.paletteMap.layers.push_back(layer);
  editor.paletteMap.checkpoints.push_back(Checkpoint{0, 0, toFix(2), toFix(3), {}});
  editor.tool = 7;
  frame();
  EXPECT_NEAR(testui::bounds(list(), fill).height(), 30, 1.0f);
}

TEST_F(MapView, PieceTooltipUnlessSelectedOrPlacing) {
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  layer.columns[0].sections[0].nodes.resize(1);
  layer.columns[0].sections[0].nodes[0].piece = 31;
  map().layers.push_back(layer);
  editor.pieces.boxes[31] = {-1, 0, -1, 1, 2, 1};
  auto tooltip = [&] {
    ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
    return w != nullptr && w->Active;
  };
  move(at(0, 0));
  frame();
  frame();
  EXPECT_TRUE(tooltip());
  EXPECT_EQ(editor.pieces.images.count(31), 1u);  // looked for once, none there
  EXPECT_EQ(editor.pieces.images[31].first, nullptr);
  editor.sel = Sel{Kind::piece, 0, 0, 0, 0, 0};
  editor.lastSel = editor.sel;
  frame();
  EXPECT_FALSE(tooltip());
  editor.sel = Sel{};
  editor.tool = 3;
  frame();
  EXPECT_FALSE(tooltip());
}

TEST_F(MapView, StaleSelectionsAndAnEmptyMap) {
  // The selection goes away mid-drag: nothing moves and the drag ends on release.
  map().shapes.push_back(Shape{0, 0, toFix(4), toFix(1)});
  click(at(2, 0.5f));
  move(at(2, 0.5f));
  frame();
  button(0, true);
  frame();
  map().shapes.clear();
  move(at(5, 3));
  frame();
  EXPECT_TRUE(editor.doc.undo.empty());
  button(0, false);
  frame();
  EXPECT_FALSE(editor.gesture.dragArmed);
  EXPECT_FALSE(selValid(map(), editor.sel));  // kept, but nothing follows it

  // A map with nothing at all, not even a strip table, draws and picks nothing.
  map() = Map{};
  editor.tool = 0;
  for (int i = 0; i < 3; ++i) click(at(static_cast<float>(i), 0));
  EXPECT_TRUE(editor.picks(at(0, 0)).empty());
  EXPECT_EQ(editor.sel.kind, Kind::none);
  editor.tool = 7;  // no checkpoint template: no ghost, and a click only says so
  click(at(1, 1));
  EXPECT_TRUE(map().checkpoints.empty());
  EXPECT_EQ(editor.doc.status, "nothing to make a checkpoint from: neither the level nor its base chapter has one");
}

TEST_F(MapView, BookkeepingPrunesTheGroupOrEmptiesIt) {
  map().objects.resize(2);
  editor.sel = Sel{Kind::object, 0};
  editor.lastSel = editor.sel;
  editor.group = {Sel{Kind::object, 1}, Sel{Kind::object, 7}, Sel{Kind::object, 0}};
  editor.selectionBookkeeping();
  EXPECT_EQ(editor.group, (std::vector<Sel>{Sel{Kind::object, 1}}));
  editor.sel = Sel{Kind::object, 1};  // changed elsewhere
  editor.selectionBookkeeping();
  EXPECT_TRUE(editor.group.empty());
  EXPECT_EQ(editor.lastSel, (Sel{Kind::object, 1}));
}

}  // namespace

namespace {

class Panels : public testing::Test {
 protected:
  void SetUp() override {
    s_ru = false;
    testui::HeadlessGui::plainShapes();
    editor.doc.open = true;
    editor.doc.map = levelsupport::minimalMap(false);
    editor.view.canvasPos = ImVec2(0, 0);
    editor.view.canvasSize = ImVec2(800, 600);
    editor.view.zoom = 10;
    Layer layer;
    layer.columns.resize(1);
    layer.columns[0].sections.resize(1);
    Node n;
    n.piece = 4;
    n.z = toFix(10);
    layer.columns[0].sections[0].nodes = {n};
    editor.doc.map.layers.push_back(layer);
    editor.pieces.boxes[4] = {-2, 0, -1, 2, 2, 1};
  }
  void frame() {
    gui.begin();
    editor.topView();
    gui.end();
  }
  int32_t z() const { return editor.doc.map.layers[0].columns[0].sections[0].nodes[0].z; }
  testui::HeadlessGui gui{ImVec2(800, 600)};
  Editor editor{"corvanta", 1.0f, nullptr};
};

TEST_F(Panels, TopViewClampsTheDrawingAndDragsFromTheRealDepth) {
  editor.sel = Sel{Kind::piece, 0, 0, 0, 0, 0};
  frame();
  // The window's bottom is 600 − 16 − 56; the last row is 6 above it.
  EXPECT_FLOAT_EQ(editor.panels.topPoint.y, 600 - 16 - 56 - 6);
  EXPECT_FLOAT_EQ(editor.panels.topPoint.x, 400);
  const ImVec2 p = editor.panels.topPoint;
  ImGuiIO& io = ImGui::GetIO();
  io.AddMousePosEvent(p.x, p.y);
  frame();
  io.AddMouseButtonEvent(0, true);
  frame();
  EXPECT_TRUE(editor.panels.depthDrag);
  io.AddMousePosEvent(p.x, p.y - 3);  // a row is 3.375 pixels; the GUI keeps whole pixels
  frame();
  EXPECT_EQ(z(), toFix(9));
  io.AddMousePosEvent(p.x, p.y - 2);
  frame();
  io.AddMouseButtonEvent(0, false);
  frame();
  EXPECT_EQ(editor.doc.undo.size(), 1u);
  EXPECT_FALSE(editor.panels.depthDrag);

  // Out and back to the starting row without a change: no snapshot.
  editor.doc.undo.clear();
  frame();
  const ImVec2 q = editor.panels.topPoint;
  io.AddMousePosEvent(q.x, q.y);
  frame();
  io.AddMouseButtonEvent(0, true);
  frame();
  io.AddMousePosEvent(q.x + 30, q.y);
  frame();
  io.AddMousePosEvent(q.x, q.y);
  frame();
  io.AddMouseButtonEvent(0, false);
  frame();
  EXPECT_TRUE(editor.doc.undo.empty());

  // A press on empty strip selects nothing.
  editor.sel = Sel{};
  io.AddMousePosEvent(100, q.y - 60);
  frame();
  io.AddMouseButtonEvent(0, true);
  frame();
  io.AddMouseButtonEvent(0, false);
  frame();
  EXPECT_EQ(editor.sel.kind, Kind::none);
  // Hidden with the graphics, or in a view too small for it.
  editor.showGraphics = false;
  frame();
  EXPECT_FLOAT_EQ(editor.panels.topPoint.x, -1);
  editor.showGraphics = true;
  editor.view.canvasSize = ImVec2(800, 359);
  frame();
  EXPECT_EQ(ImGui::FindWindowByName("##depth")->Active, false);
}

// The top view's band of solid shapes: overlapping shapes darken it as layers of the same faint
// colour would, drawn as one rectangle per run of equal depth however many overlap.
TEST_F(Panels, TopViewSumsOverlappingSolidShapes) {
  editor.doc.map.shapes = {Shape{toFix(-10), 0, toFix(0), toFix(1)}, Shape{toFix(-5), 0, toFix(5), toFix(1)},
                           Shape{toFix(-20), 0, toFix(20), toFix(1), 0, 0, 1}};
  for (int i = 0; i < 500; ++i) editor.doc.map.shapes.push_back(Shape{toFix(10), 0, toFix(15), toFix(1)});
  frame();
  ImDrawList const* dl = ImGui::FindWindowByName("##depth")->DrawList;
  std::map<unsigned, std::pair<float, float>> spans;  // alpha → x range
  int vertices = 0;
  for (ImDrawVert const& v : dl->VtxBuffer) {
    if ((v.col & 0xffffffu) != 0xd7cdc8u) continue;
    ++vertices;
    auto [it, fresh] = spans.try_emplace(v.col >> 24, std::pair{v.pos.x, v.pos.x});
    it->second.first = std::min(it->second.first, v.pos.x);
    it->second.second = std::max(it->second.second, v.pos.x);
  }
  auto alpha = [](int layers) {
    return static_cast<unsigned>(std::lround(255 * (1 - std::pow(1 - 0x1a / 255.0, layers))));
  };
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans.at(0x1a), (std::pair{400.0f - 100, 400.0f + 50}));
  EXPECT_EQ(spans.at(alpha(2)), (std::pair{400.0f - 50, 400.0f}));
  EXPECT_EQ(spans.at(alpha(500)), (std::pair{400.0f + 100, 400.0f + 150}));
  EXPECT_LE(vertices, 4 * 4) << "one rectangle a run";
}

TEST(LevelPanel, LimitsSupportsAndZoomText) {
  struct {
    int32_t limit;
    int index;
  } limits[] = {{120000, 0}, {180000, 1}, {300000, 2}, {200000, 0}, {-1, 0}};
  for (auto const& l : limits) EXPECT_EQ(timeLimitIndex(l.limit), l.index) << l.limit;
  Doc d;
  struct {
    const char* supports;
    const char* origin;
    bool on;
  } supports[] = {{"", "chapter", false}, {"", "empty", true}, {"visible", "chapter", true}, {"hidden", "empty", false},
                  {"odd", "empty", false}};
  for (auto const& c : supports) {
    d.supports = c.supports;
    d.origin = c.origin;
    EXPECT_EQ(supportsOn(d), c.on) << c.supports << "/" << c.origin;
  }
  Editor editor("corvanta", 1.5f, nullptr);
  editor.homeView();
  EXPECT_EQ(editor.zoomText(), "100%");
  editor.view.zoom *= 1.25f;
  EXPECT_EQ(editor.zoomText(), "125%");
}

}  // namespace
