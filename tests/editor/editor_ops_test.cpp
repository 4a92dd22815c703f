// The editor's document operations on small synthetic maps: undo snapshots, the selection's
// checks and views, placing elements and pieces, checkpoints and their dishes, and deleting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/Level.h"
#include "platform/levels/MapCheck.h"
#include "support/levels/MapBytes.h"

using namespace port::editor;

namespace {

Section sectionOver(float x0, float x1, int nodes, int piece = 17) {
  Section s;
  s.box = {toFix(x0), toFix(-5), toFix(-20), toFix(x1), toFix(5), toFix(4)};
  for (int i = 0; i < nodes; ++i) {
    Node n;
    n.piece = piece;
    n.x = toFix(x0 + static_cast<float>(i % 10));
    n.y = toFix(1);
    s.nodes.push_back(n);
  }
  return s;
}

// One layer, one column, one section per x range given.
Map mapWithSections(std::vector<std::pair<float, float>> const& ranges, int nodesEach = 3) {
  Map m = levelsupport::minimalMap(false);
  Layer layer;
  layer.columns.resize(1);
  for (auto [x0, x1] : ranges) layer.columns[0].sections.push_back(sectionOver(x0, x1, nodesEach));
  m.layers.push_back(layer);
  return m;
}

Node dishNode(float x, float y) {
  Node n;
  n.piece = 90;
  n.x = toFix(x);
  n.y = toFix(y);
  n.z = toFix(-1.5f);
  n.shared = 1;
  n.hasHighlight = 1;
  n.highlightType = 0;
  n.highlightBox = {toFix(x - 1), toFix(y), toFix(x + 1), toFix(y + 2)};
  return n;
}

// A base chapter whose first checkpoint at (100, 0)–(102, 3) points at a dish at (101, 0.5).
Map baseChapter() {
  Map m = mapWithSections({{80, 120}}, 2);
  Section& s = m.layers[0].columns[0].sections[0];
  s.nodes.insert(s.nodes.begin(), dishNode(101, 0.5f));
  s.highlightSlots = 1;
  m.checkpoints.push_back(Checkpoint{toFix(100), 0, toFix(102), toFix(3), Ref{0, 0, 0, 0}});
  return m;
}

Section& sectionAtIndex(Map& m, int l, int c, int s) {
  return m.layers[static_cast<size_t>(l)].columns[static_cast<size_t>(c)].sections[static_cast<size_t>(s)];
}

class EditorOps : public testing::Test {
 protected:
  void SetUp() override {
    s_ru = false;
    editor.doc.id = "ops";
    editor.doc.open = true;
    editor.doc.map = levelsupport::minimalMap(false);
  }
  Map& map() { return editor.doc.map; }
  Editor editor{"corvanta", 1.0f, nullptr};
};

TEST_F(EditorOps, UndoKeepsTwoHundredSnapshotsOldestDropped) {
  for (int i = 1; i <= 201; ++i) {
    map().paletteIndex = i;
    pushUndo(&editor.doc);
  }
  ASSERT_EQ(editor.doc.undo.size(), 200u);
  EXPECT_EQ(editor.doc.undo.front().paletteIndex, 2);
  map().paletteIndex = 999;
  for (int i = 201; i >= 2; --i) {
    ASSERT_TRUE(editor.undo());
    EXPECT_EQ(map().paletteIndex, i);
  }
  EXPECT_FALSE(editor.undo());
  EXPECT_EQ(map().paletteIndex, 2);
}

TEST_F(EditorOps, UndoRestoresTheMapAndClearsAStaleSelection) {
  const Map before = map();
  editor.addShape(0, 0, 3, 4);
  editor.addShape(0, 0, 8, 4);
  EXPECT_EQ(editor.sel, (Sel{Kind::shape, 1}));
  ASSERT_TRUE(editor.undo());
  EXPECT_EQ(map().shapes.size(), 1u);
  EXPECT_EQ(editor.sel.kind, Kind::none);  // shape 1 is gone
  editor.sel = Sel{Kind::shape, 0};
  ASSERT_TRUE(editor.undo());
  EXPECT_EQ(map(), before);
  EXPECT_EQ(editor.sel.kind, Kind::none);
}

TEST_F(EditorOps, SelectionChecksAndPositions) {
  Map& m = map() = mapWithSections({{0, 10}, {20, 30}}, 2);
  m.shapes.push_back(Shape{1, 2, 3, 4});
  m.checkpoints.push_back(Checkpoint{5, 6, 7, 8, {}});
  m.oneShotSounds.push_back(Sound{0, 9, 10, 0});
  m.musicCues.push_back(Sound{0, 11, 12, 0});
  m.zipLines.push_back({13, 14, 15, 16, 0});
  struct Case {
    Sel sel;
    bool valid;
    int32_t x, y;
  } cases[] = {
      {{Kind::none, 0}, false, 0, 0},
      {{Kind::shape, 0}, true, 1, 2},
      {{Kind::shape, 1}, false, 0, 0},
      {{Kind::shape, -1}, false, 0, 0},
      {{Kind::piece, 1, 0, 0, 0, 1}, true, toFix(21), toFix(1)},
      {{Kind::piece, 2, 0, 0, 0, 1}, false, 0, 0},
      {{Kind::piece, 0, 0, 0, 0, 2}, false, 0, 0},
      {{Kind::piece, 0, 0, 0, 1, 0}, false, 0, 0},
      {{Kind::piece, 0, 0, -1, 0, 0}, false, 0, 0},
      {{Kind::start, 0}, true, toFix(1), toFix(2)},
      {{Kind::finish, 0}, true, toFix(50), 0},
      {{Kind::checkpoint, 0}, true, 5, 6},
      {{Kind::sound, 0, 0}, false, 0, 0},
      {{Kind::sound, 0, 1}, true, 9, 10},
      {{Kind::sound, 0, 2}, true, 11, 12},
      {{Kind::sound, 0, 7}, true, 11, 12},
      {{Kind::sound, 0, -3}, true, 11, 12},
      {{Kind::zipStart, 0}, true, 13, 14},
      {{Kind::zipEnd, 0}, true, 15, 16},
      {{static_cast<Kind>(10), 0}, false, 0, 0},
      {{static_cast<Kind>(-1), 0}, false, 0, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.sel.kind) << " index " << c.sel.index << " list " << c.sel.list);
    EXPECT_EQ(selValid(m, c.sel), c.valid);
    if (!c.valid) continue;
    const int32_t* p = posOf(m, c.sel);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], c.x);
    EXPECT_EQ(p[1], c.y);
  }
  EXPECT_EQ(posOf(m, Sel{}), nullptr);
  EXPECT_EQ(posOf(m, Sel{static_cast<Kind>(12), 0}), nullptr);

  // Equality: the section counts for pieces only.
  EXPECT_EQ((Sel{Kind::object, 1, 0, 4, 5, 6}), (Sel{Kind::object, 1}));
  EXPECT_NE((Sel{Kind::piece, 1, 0, 0, 0, 1}), (Sel{Kind::piece, 1}));
  EXPECT_NE((Sel{Kind::sound, 0, 1}), (Sel{Kind::sound, 0, 2}));

  std::vector<Sel> picks;
  addPick(picks, Sel{Kind::piece, 1, 0, 0, 0, 1});
  addPick(picks, Sel{Kind::shape, 0});
  addPick(picks, Sel{Kind::piece, 1, 0, 0, 0, 1});
  addPick(picks, Sel{Kind::piece, 1, 0, 0, 0, 0});
  EXPECT_EQ(picks.size(), 3u);
}

TEST_F(EditorOps, SelectionListTitlesAndSummary) {
  Map& m = map() = mapWithSections({{0, 10}}, 2);
  m.shapes = {Shape{0, 0, 1, 1, 0}, Shape{0, 0, 1, 1, 2}, Shape{0, 0, 1, 1, 9}};
  m.objects.resize(3);
  m.objects[0].type = 3;
  m.objects[1].type = 8;
  m.objects[2].type = 12;
  m.layers[0].columns[0].sections[0].nodes[1].hasHighlight = 1;
  m.layers[0].columns[0].sections[0].nodes[1].piece = -4;

  editor.sel = Sel{Kind::shape, 5};
  editor.group = {Sel{Kind::start, 3}, Sel{Kind::piece, 7}};
  EXPECT_TRUE(editor.selection().empty());
  EXPECT_EQ(editor.groupSummary(), "");
  editor.group = {Sel{Kind::start, 3}, Sel{Kind::piece, 0}, Sel{Kind::piece, 1}};
  EXPECT_EQ(editor.selection(), (std::vector<Sel>{Sel{Kind::piece, 0}, Sel{Kind::piece, 1}}));
  EXPECT_EQ(editor.groupSummary(), "pieces: 2");
  editor.sel = Sel{Kind::shape, 0};
  editor.group = {Sel{Kind::shape, 1}, Sel{Kind::shape, 2}, Sel{Kind::start, 0}};
  EXPECT_EQ(editor.groupSummary(), "blocks and ramps: 3 · objects: 1");
  s_ru = true;
  EXPECT_EQ(editor.groupSummary(), "коробки и рампы: 3 · объекты: 1");
  s_ru = false;

  struct {
    Sel sel;
    const char* title;
  } titles[] = {
      {{Kind::shape, 0}, "Block"},
      {{Kind::shape, 1}, "Ramp to +x"},
      {{Kind::shape, 2}, "Ramp to +x"},  // type clamped
      {{Kind::piece, 0}, "Piece 17"},
      {{Kind::piece, 1}, "Piece -4 · highlight"},
      {{Kind::object, 0}, "Bag"},
      {{Kind::object, 1}, "Object: riot police"},
      {{Kind::object, 2}, "Object: ?"},
      {{Kind::start, 0}, "Start"},
      {{Kind::finish, 0}, "Finish"},
      {{Kind::finish, 1}, ""},
  };
  for (auto const& t : titles) {
    editor.sel = t.sel;
    EXPECT_EQ(editor.selTitle(), t.title) << static_cast<int>(t.sel.kind) << "/" << t.sel.index;
  }
  EXPECT_EQ(editor.nodeCount(), 2);
}

TEST_F(EditorOps, BoundsOfMapsThroughTheView) {
  Map& m = map() = mapWithSections({{0, 10}}, 2);
  m.shapes.push_back(Shape{toFix(2), toFix(1), toFix(6), toFix(2)});
  m.layers[0].columns[0].sections[0].nodes[1].flipped = true;
  editor.pieces.boxes[17] = {-1, 0, -2, 3, 2, 1};
  editor.view.center = ImVec2(2, 1);
  editor.view.zoom = 10;
  editor.view.canvasPos = ImVec2(100, 50);
  editor.view.canvasSize = ImVec2(200, 100);  // the view centre lands on (200, 100)
  editor.uiScale = 1.5f;
  ImVec2 lo, hi;
  ASSERT_TRUE(editor.boundsOf(Sel{Kind::shape, 0}, &lo, &hi));
  EXPECT_FLOAT_EQ(lo.x, 200 - 12);
  EXPECT_FLOAT_EQ(hi.x, 240 + 12);
  EXPECT_FLOAT_EQ(lo.y, 90 - 12);
  EXPECT_FLOAT_EQ(hi.y, 100 + 12);
  // Node 0 at (0, 1): box x −1..3; node 1 at (1, 1) flipped: x −2..2.
  ASSERT_TRUE(editor.boundsOf(Sel{Kind::piece, 0}, &lo, &hi));
  EXPECT_FLOAT_EQ(lo.x, 170 - 12);
  EXPECT_FLOAT_EQ(hi.x, 210 + 12);
  EXPECT_FLOAT_EQ(lo.y, 80 - 12);
  EXPECT_FLOAT_EQ(hi.y, 100 + 12);
  ASSERT_TRUE(editor.boundsOf(Sel{Kind::piece, 1}, &lo, &hi));
  EXPECT_FLOAT_EQ(lo.x, 160 - 12);
  EXPECT_FLOAT_EQ(hi.x, 200 + 12);
  // A finish is x, y, width, height; a start is a point.
  ASSERT_TRUE(editor.boundsOf(Sel{Kind::finish, 0}, &lo, &hi));
  EXPECT_FLOAT_EQ(lo.x, 680 - 12);
  EXPECT_FLOAT_EQ(hi.x, 720 + 12);
  ASSERT_TRUE(editor.boundsOf(Sel{Kind::start, 0}, &lo, &hi));
  EXPECT_FLOAT_EQ(hi.x - lo.x, 24);
  EXPECT_FALSE(editor.boundsOf(Sel{Kind::start, 1}, &lo, &hi));
}

TEST(SectionAt, NearestAlongXFirstOnATie) {
  Map m = mapWithSections({{0, 10}, {20, 30}, {40, 50}});
  m.layers.push_back(m.layers[0]);  // the same boxes again in layer 1: never nearer
  struct {
    float x;
    int section;
  } cases[] = {{5, 0}, {10, 0}, {14, 0}, {15, 0}, {15.01f, 1}, {25, 1}, {-100, 0}, {35, 1}, {36, 2}, {1000, 2}};
  for (auto const& c : cases) {
    Sel out{Kind::finish, 5, 5, 9, 9, 9};
    ASSERT_TRUE(sectionAt(m, c.x, &out)) << c.x;
    EXPECT_EQ(out.layer, 0) << c.x;
    EXPECT_EQ(out.column, 0) << c.x;
    EXPECT_EQ(out.section, c.section) << c.x;
  }
  Map none = levelsupport::minimalMap(false);
  Sel out;
  EXPECT_FALSE(sectionAt(none, 0, &out));
  none.layers.resize(2);  // layers without sections
  EXPECT_FALSE(sectionAt(none, 0, &out));
}

TEST_F(EditorOps, NewShapesObjectsAndCues) {
  const size_t undo = editor.doc.undo.size();
  editor.group = {Sel{Kind::start, 0}};
  EXPECT_EQ(editor.addShape(0, 99, 10.5f, -2), 0);
  EXPECT_EQ(editor.addShape(1, 0, 3, 4), 1);
  EXPECT_EQ(editor.addShape(2, 0, 3, 4), 2);
  EXPECT_EQ(map().shapes[0], (Shape{toFix(10.5f), toFix(-2), toFix(14.5f), toFix(-1), 0, 0, 0}));
  EXPECT_EQ(map().shapes[1], (Shape{toFix(3), toFix(4), toFix(7), toFix(6), 1, 0, 0}));
  EXPECT_EQ(map().shapes[2].type, 2);
  EXPECT_EQ(map().shapes[2].maxY, toFix(6));
  EXPECT_EQ(editor.sel, (Sel{Kind::shape, 2}));
  EXPECT_EQ(editor.group.size(), 1u);

  EXPECT_EQ(editor.addObject(2, 1.25f, 2.5f), 0);
  Object want;
  want.type = 2;
  want.x = toFix(1.25f);
  want.y = toFix(2.5f);
  want.path = -1;
  EXPECT_EQ(map().objects[0], want);
  EXPECT_EQ(editor.sel, (Sel{Kind::object, 0}));

  EXPECT_EQ(editor.addCue(7, 8), 0);
  EXPECT_EQ(map().musicCues[0].sound, 6);
  map().musicCues[0].sound = 41;
  EXPECT_EQ(editor.addCue(9, 8), 1);
  EXPECT_EQ(map().musicCues[1], (Sound{41, toFix(9), toFix(8), 0}));
  EXPECT_EQ(editor.sel, (Sel{Kind::sound, 1, 2}));
  EXPECT_EQ(editor.lastSel, editor.sel);
  EXPECT_EQ(editor.doc.undo.size(), undo + 6);
}

TEST_F(EditorOps, PlacingNodesFilesThemIntoSections) {
  Map& m = map();
  m.layers.clear();
  editor.pieces.boxes[5] = {-1, 0, -4, 1, 2, 3};
  const Sel first = editor.placeNode(5, 10, 5);
  EXPECT_EQ(first, (Sel{Kind::piece, 0, 0, 0, 0, 0}));
  ASSERT_EQ(m.layers.size(), 1u);
  const std::array<int32_t, 6> box{toFix(2), toFix(-3), toFix(-20), toFix(18), toFix(13), toFix(4)};
  EXPECT_EQ(m.layers[0].columns[0].box, box);
  EXPECT_EQ(sectionAtIndex(m, 0, 0, 0).box, box);
  EXPECT_EQ(sectionAtIndex(m, 0, 0, 0).highlightSlots, 0);
  Node want;
  want.piece = 5;
  want.x = toFix(10);
  want.y = toFix(5);
  want.z = toFix(-2);  // front face at z 1
  want.shared = 0;
  EXPECT_EQ(sectionAtIndex(m, 0, 0, 0).nodes[0], want);
  EXPECT_TRUE(editor.doc.undo.empty());  // the caller takes the snapshot

  // Far away along x, whatever y: still the one section. A piece without a box stands at z 0.
  const Sel second = editor.placeNode(8, 500, -300);
  EXPECT_EQ(second, (Sel{Kind::piece, 1, 0, 0, 0, 0}));
  EXPECT_EQ(sectionAtIndex(m, 0, 0, 0).nodes[1].z, 0);
}

// A section holds at most 127 nodes (its count is a signed byte): the piece tool refuses before
// it takes a snapshot.
TEST_F(EditorOps, PlacingIntoAFullSectionIsRefused) {
  map() = mapWithSections({{0, 10}, {50, 60}}, 126);
  editor.pieceId = 17;
  EXPECT_EQ(editor.roomAt(5), 1);
  EXPECT_TRUE(editor.placePiece(5, 1));
  EXPECT_EQ(editor.sel, (Sel{Kind::piece, 126, 0, 0, 0, 0}));
  EXPECT_EQ(editor.doc.undo.size(), 1u);
  EXPECT_EQ(editor.roomAt(5), 0);

  const Map before = map();
  editor.doc.status.clear();
  EXPECT_FALSE(editor.placePiece(4, 1));
  EXPECT_EQ(editor.doc.status, "the section is full: 127 pieces at most");
  EXPECT_EQ(editor.doc.undo.size(), 1u);
  EXPECT_EQ(map(), before);
  EXPECT_EQ(editor.placeNode(17, 4, 1).kind, Kind::none);
  EXPECT_EQ(map(), before);
  // The other section still takes pieces.
  EXPECT_TRUE(editor.placePiece(55, 1));
  EXPECT_EQ(editor.sel.section, 1);
  EXPECT_EQ(port::platform::checkPlayerMap(writeMap(map()), false), "");
}

TEST(References, CountResolveAndErase) {
  Map m = mapWithSections({{0, 10}, {20, 30}}, 8);
  Object o;
  o.hasRef = 1;
  o.ref = Ref{0, 0, 0, 7};
  m.objects = {o, o};
  m.objects[1].hasRef = 0;  // a reference without its flag names nothing
  m.checkpoints = {Checkpoint{0, 0, 1, 1, Ref{0, 0, 0, 7}}, Checkpoint{0, 0, 1, 1, Ref{0, 0, 1, 7}},
                   Checkpoint{0, 0, 1, 1, Ref{0, 0, 0, 3}}};
  EXPECT_EQ(refCount(m, Ref{0, 0, 0, 7}), 2);
  EXPECT_EQ(refCount(m, Ref{0, 0, 1, 7}), 1);
  EXPECT_EQ(refCount(m, Ref{0, 0, 0, 4}), 0);
  EXPECT_NE(refNode(m, Ref{0, 0, 1, 7}), nullptr);
  for (Ref r : {Ref{0, 0, 0, 8}, Ref{-1, 0, 0, 0}, Ref{0, -1, 0, 0}, Ref{0, 0, -1, 0}, Ref{0, 0, 0, -1}, Ref{1, 0, 0, 0},
                Ref{0, 1, 0, 0}, Ref{0, 0, 2, 0}})
    EXPECT_EQ(refNode(m, r), nullptr) << r.layer << r.column << r.section << r.node;

  eraseNode(m, 0, 0, 0, 3);
  EXPECT_EQ(sectionAtIndex(m, 0, 0, 0).nodes.size(), 7u);
  EXPECT_EQ(m.objects[0].ref.node, 6);
  EXPECT_EQ(m.objects[1].ref.node, 7);  // no flag: untouched
  EXPECT_EQ(m.checkpoints[0].dish.node, 6);
  EXPECT_EQ(m.checkpoints[1].dish.node, 7);  // another section
  EXPECT_EQ(m.checkpoints[2].dish.node, 3);  // the removed node's own reference stays
  eraseNode(m, 0, 0, 5, 0);                  // out of range: nothing
  eraseNode(m, 0, 0, 0, -1);
  EXPECT_EQ(sectionAtIndex(m, 0, 0, 0).nodes.size(), 7u);
}

TEST(References, GiveDishInsertsAtTheFrontAndRenumbers) {
  Map m = mapWithSections({{0, 10}, {20, 30}}, 5);
  Object o;
  o.hasRef = 1;
  o.ref = Ref{0, 0, 1, 3};
  m.objects.push_back(o);
  m.checkpoints = {Checkpoint{0, 0, toFix(2), toFix(2), Ref{0, 0, 1, 2}}, Checkpoint{}};
  Node dish = dishNode(101, 0.5f);
  dish.flipped = true;
  ASSERT_TRUE(giveDish(m, 1, dish, 25, 3, toFix(-7)));
  Section& s = sectionAtIndex(m, 0, 0, 1);
  ASSERT_EQ(s.nodes.size(), 6u);
  EXPECT_EQ(s.highlightSlots, 1);
  const Node& n = s.nodes[0];
  EXPECT_FALSE(n.flipped);
  EXPECT_EQ(n.shared, 0);
  EXPECT_EQ(n.hasHighlight, 1);
  EXPECT_EQ(n.highlightType, 2);  // 0 faces right
  EXPECT_EQ(n.x, toFix(25));
  EXPECT_EQ(n.y, toFix(3));
  EXPECT_EQ(n.z, toFix(-7));
  EXPECT_EQ(n.highlightBox, (std::array<int32_t, 4>{toFix(24), toFix(3), toFix(26), toFix(5)}));
  EXPECT_EQ(m.objects[0].ref.node, 4);
  EXPECT_EQ(m.checkpoints[0].dish.node, 3);
  EXPECT_EQ(m.checkpoints[1].dish, (Ref{0, 0, 1, 0}));

  // A full section, no layer or no such checkpoint: nothing changes.
  Map full = mapWithSections({{0, 10}}, 127);
  full.checkpoints.resize(1);
  const Map before = full;
  EXPECT_FALSE(giveDish(full, 0, dish, 5, 0, 0));
  EXPECT_FALSE(giveDish(full, 3, dish, 5, 0, 0));
  EXPECT_EQ(full, before);
  Map slots = mapWithSections({{0, 10}}, 2);
  slots.checkpoints.resize(1);
  sectionAtIndex(slots, 0, 0, 0).highlightSlots = 127;
  EXPECT_FALSE(giveDish(slots, 0, dish, 5, 0, 0));
  Map bare = levelsupport::minimalMap(false);
  bare.checkpoints.resize(1);
  EXPECT_FALSE(giveDish(bare, 0, dish, 5, 0, 0));
}

TEST_F(EditorOps, FirstCheckpointComesFromTheBaseChapter) {
  editor.paletteMap = baseChapter();
  map().layers.clear();
  editor.addCheckpoint(30, 2);
  Map& m = map();
  ASSERT_EQ(m.checkpoints.size(), 1u);
  EXPECT_EQ(m.checkpoints[0], (Checkpoint{toFix(30), toFix(2), toFix(32), toFix(5), Ref{0, 0, 0, 0}}));
  ASSERT_EQ(m.layers.size(), 1u);
  Section& s = sectionAtIndex(m, 0, 0, 0);
  EXPECT_EQ(s.box[0], toFix(23));
  EXPECT_EQ(s.box[3], toFix(39));
  ASSERT_EQ(s.nodes.size(), 1u);
  EXPECT_EQ(s.highlightSlots, 1);
  EXPECT_EQ(s.nodes[0].x, toFix(31));
  EXPECT_EQ(s.nodes[0].y, toFix(2.5f));
  EXPECT_EQ(s.nodes[0].z, toFix(-1.5f));
  EXPECT_EQ(s.nodes[0].highlightBox, (std::array<int32_t, 4>{toFix(30), toFix(2.5f), toFix(32), toFix(4.5f)}));
  EXPECT_EQ(editor.sel, (Sel{Kind::checkpoint, 0}));
  EXPECT_EQ(editor.doc.undo.size(), 1u);
  EXPECT_EQ(port::platform::checkPlayerMap(writeMap(m), false), "");

  // The second one copies the level's own first checkpoint and gets a dish of its own in front.
  editor.addCheckpoint(36, 1);
  ASSERT_EQ(m.checkpoints.size(), 2u);
  EXPECT_EQ(m.checkpoints[1].maxX - m.checkpoints[1].minX, toFix(2));
  EXPECT_EQ(m.checkpoints[0].dish, (Ref{0, 0, 0, 1}));
  EXPECT_EQ(m.checkpoints[1].dish, (Ref{0, 0, 0, 0}));
  EXPECT_EQ(s.nodes[0].x, toFix(37));
  EXPECT_EQ(s.nodes[1].x, toFix(31));
  EXPECT_EQ(s.highlightSlots, 2);
  EXPECT_EQ(editor.sel, (Sel{Kind::checkpoint, 1}));
  EXPECT_EQ(editor.doc.undo.size(), 2u);
  EXPECT_EQ(port::platform::checkPlayerMap(writeMap(m), false), "");
}

TEST_F(EditorOps, CheckpointRefusals) {
  // No template anywhere, or one whose dish reference is broken: nothing, no snapshot.
  map().layers.clear();
  for (bool broken : {false, true}) {
    editor.paletteMap = broken ? baseChapter() : Map{};
    if (broken) editor.paletteMap.checkpoints[0].dish.node = 9;
    editor.doc.status.clear();
    editor.addCheckpoint(1, 1);
    EXPECT_EQ(editor.doc.status,
              "nothing to make a checkpoint from: neither the level nor its base chapter has one");
    EXPECT_TRUE(map().checkpoints.empty());
    EXPECT_TRUE(editor.doc.undo.empty());
  }

  // The first checkpoint's dish has no room in the nearest section: all taken back.
  editor.paletteMap = baseChapter();
  map() = mapWithSections({{0, 10}}, 127);
  editor.sel = Sel{Kind::piece, 126, 0, 0, 0, 0};
  const Map before = map();
  editor.addCheckpoint(5, 1);
  EXPECT_EQ(editor.doc.status, "no room for the dish in the section");
  EXPECT_EQ(map(), before);
  EXPECT_TRUE(editor.doc.undo.empty());
  EXPECT_EQ(editor.sel, (Sel{Kind::piece, 126, 0, 0, 0, 0}));

  // A further checkpoint next to a full section shares the first one's dish and says so.
  map() = baseChapter();
  for (int i = 0; i < 124; ++i) sectionAtIndex(map(), 0, 0, 0).nodes.push_back(sectionAtIndex(map(), 0, 0, 0).nodes[1]);
  ASSERT_EQ(sectionAtIndex(map(), 0, 0, 0).nodes.size(), 127u);
  editor.addCheckpoint(110, 0);
  EXPECT_EQ(editor.doc.status, "the dish is shared with the first checkpoint: the section is full");
  ASSERT_EQ(map().checkpoints.size(), 2u);
  EXPECT_EQ(map().checkpoints[1].dish, map().checkpoints[0].dish);
  EXPECT_EQ(editor.sel, (Sel{Kind::checkpoint, 1}));
  EXPECT_EQ(editor.doc.undo.size(), 1u);
  EXPECT_EQ(port::platform::checkPlayerMap(writeMap(map()), false), "");
}

TEST_F(EditorOps, OwnDishTakesThePieceByTheCheckpoint) {
  // Checkpoint 1 shares checkpoint 0's dish; a lone piece of the dish's kind stands in its box.
  Map& m = map() = baseChapter();
  m.checkpoints.push_back(Checkpoint{toFix(200), 0, toFix(202), toFix(3), Ref{0, 0, 0, 0}});
  Section lone = sectionOver(195, 205, 0);
  Node piece = dishNode(203, -2);  // within x1 + 3 and y0 − 3
  piece.hasHighlight = 0;
  lone.nodes.push_back(piece);
  m.layers[0].columns[0].sections.push_back(lone);
  editor.ownDish(1);
  Section& s = sectionAtIndex(m, 0, 0, 1);
  ASSERT_EQ(s.nodes.size(), 1u);
  EXPECT_EQ(s.nodes[0].hasHighlight, 1);
  EXPECT_EQ(s.nodes[0].highlightType, 2);
  EXPECT_EQ(s.nodes[0].highlightBox, (std::array<int32_t, 4>{toFix(202), toFix(-2), toFix(204), toFix(0)}));
  EXPECT_EQ(s.highlightSlots, 1);
  EXPECT_EQ(m.checkpoints[1].dish, (Ref{0, 0, 1, 0}));
  EXPECT_EQ(editor.doc.undo.size(), 1u);
  EXPECT_EQ(port::platform::checkPlayerMap(writeMap(m), false), "");

  // Among other nodes the piece is replaced by a dish copy in the section nearest along x.
  Map& n = map() = baseChapter();
  n.checkpoints.push_back(Checkpoint{toFix(110), 0, toFix(112), toFix(3), Ref{0, 0, 0, 0}});
  Node near = dishNode(111, 1);
  near.hasHighlight = 0;
  near.z = toFix(2);
  sectionAtIndex(n, 0, 0, 0).nodes.push_back(near);  // node 3
  editor.ownDish(1);
  Section& t = sectionAtIndex(n, 0, 0, 0);
  ASSERT_EQ(t.nodes.size(), 4u);
  EXPECT_EQ(t.highlightSlots, 2);
  EXPECT_EQ(t.nodes[0].x, toFix(111));
  EXPECT_EQ(t.nodes[0].z, toFix(2));
  EXPECT_EQ(n.checkpoints[1].dish, (Ref{0, 0, 0, 0}));
  EXPECT_EQ(n.checkpoints[0].dish, (Ref{0, 0, 0, 1}));
  EXPECT_EQ(port::platform::checkPlayerMap(writeMap(n), false), "");

  // Nothing by the checkpoint: a copy at its corner. A stale index changes nothing.
  Map& c = map() = baseChapter();
  c.checkpoints.push_back(Checkpoint{toFix(90), toFix(1), toFix(92), toFix(4), Ref{0, 0, 0, 0}});
  editor.doc.undo.clear();
  editor.ownDish(7);
  EXPECT_TRUE(editor.doc.undo.empty());
  editor.ownDish(1);
  EXPECT_EQ(sectionAtIndex(c, 0, 0, 0).nodes[0].x, toFix(91));
  EXPECT_EQ(sectionAtIndex(c, 0, 0, 0).nodes[0].y, toFix(1.5f));
  EXPECT_EQ(c.checkpoints[1].dish, (Ref{0, 0, 0, 0}));
}

TEST_F(EditorOps, OwnDishPassesOverAReferencedPiece) {
  Map& m = map() = baseChapter();
  m.checkpoints.push_back(Checkpoint{toFix(110), 0, toFix(112), toFix(3), Ref{0, 0, 0, 0}});
  Node near = dishNode(111, 1);
  near.hasHighlight = 0;
  sectionAtIndex(m, 0, 0, 0).nodes.push_back(near);  // node 3, which an object points at
  Object o;
  o.hasRef = 1;
  o.ref = Ref{0, 0, 0, 3};
  m.objects.push_back(o);
  editor.ownDish(1);
  Node const* still = refNode(m, m.objects[0].ref);
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->x, toFix(111));
  EXPECT_EQ(still->hasHighlight, 0);
  EXPECT_EQ(sectionAtIndex(m, 0, 0, 0).nodes.size(), 5u);  // a copy was added at the corner
}

struct DeleteCase {
  const char* name;
  Sel sel;
  bool removed;
  const char* status;
};

TEST_F(EditorOps, DeletingOneElement) {
  Map base = baseChapter();
  base.layers[0].columns[0].sections.push_back(sectionOver(200, 210, 1));
  Object o;
  o.hasRef = 1;
  o.ref = Ref{0, 0, 0, 2};
  base.objects.push_back(o);
  base.zipLines.push_back({0, 0, 1, 1, 0});
  base.oneShotSounds.push_back(Sound{});
  const char* piece = "this piece stays: it is a checkpoint's dish or the last piece in its section";
  const DeleteCase cases[] = {
      {"only start", {Kind::start, 0}, false, "the last start and finish stay"},
      {"only finish", {Kind::finish, 0}, false, "the last start and finish stay"},
      {"last node of a section", {Kind::piece, 0, 0, 0, 0, 1}, false, piece},
      {"a referenced dish", {Kind::piece, 0, 0, 0, 0, 0}, false, piece},
      {"a plain node an object points at", {Kind::piece, 2, 0, 0, 0, 0}, false, piece},
      {"a plain node", {Kind::piece, 1, 0, 0, 0, 0}, true, ""},
      {"object", {Kind::object, 0}, true, ""},
      {"sound", {Kind::sound, 0, 1}, true, ""},
      {"zip line by its end", {Kind::zipEnd, 0}, true, ""},
      {"stale", {Kind::object, 4}, false, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    map() = base;
    editor.doc.undo.clear();
    editor.doc.status.clear();
    Sel s = c.sel;
    deleteSel(&editor.doc, &s);
    EXPECT_EQ(editor.doc.status, c.status);
    EXPECT_EQ(s.kind == Kind::none, c.removed);
    EXPECT_EQ(editor.doc.undo.size(), c.removed ? 1u : 0u);
    if (!c.removed) {
      EXPECT_EQ(map(), base);
    }
  }
  // Removing a plain node renumbers the object's reference to the same node.
  map() = base;
  Sel s{Kind::piece, 1, 0, 0, 0, 0};
  deleteSel(&editor.doc, &s);
  EXPECT_EQ(map().objects[0].ref.node, 1);
  EXPECT_EQ(refNode(map(), map().objects[0].ref)->x, base.layers[0].columns[0].sections[0].nodes[2].x);
}

TEST_F(EditorOps, DeletingCheckpointsAndTheirDishes) {
  Map base = baseChapter();
  // A second checkpoint with a dish of its own, node 0 after the insert.
  base.checkpoints.push_back(Checkpoint{toFix(90), 0, toFix(92), toFix(3), {}});
  ASSERT_TRUE(giveDish(base, 1, dishNode(91, 0.5f), 91, 0.5f, 0));
  ASSERT_EQ(base.layers[0].columns[0].sections[0].nodes.size(), 4u);

  // Alone: the dish goes too. In a group: it stays.
  map() = base;
  editor.sel = Sel{Kind::checkpoint, 1};
  editor.deleteSelected();
  EXPECT_EQ(map().checkpoints.size(), 1u);
  EXPECT_EQ(sectionAtIndex(map(), 0, 0, 0).nodes.size(), 3u);
  EXPECT_EQ(sectionAtIndex(map(), 0, 0, 0).highlightSlots, 1);
  EXPECT_EQ(map().checkpoints[0].dish, (Ref{0, 0, 0, 0}));
  EXPECT_EQ(port::platform::checkPlayerMap(writeMap(map()), false), "");

  map() = base;
  editor.sel = Sel{Kind::checkpoint, 1};
  editor.group = {Sel{Kind::object, 9}};
  editor.deleteSelected();
  EXPECT_EQ(map().checkpoints.size(), 1u);
  EXPECT_EQ(sectionAtIndex(map(), 0, 0, 0).nodes.size(), 4u);
  EXPECT_EQ(editor.sel.kind, Kind::none);
  EXPECT_TRUE(editor.group.empty());

  // A dish two checkpoints share stays until both are gone.
  map() = baseChapter();
  map().checkpoints.push_back(map().checkpoints[0]);
  editor.sel = Sel{Kind::piece, 0, 0, 0, 0, 0};
  editor.deleteSelected();
  EXPECT_EQ(sectionAtIndex(map(), 0, 0, 0).nodes.size(), 3u);
  Sel cp{Kind::checkpoint, 1};
  deleteSel(&editor.doc, &cp);
  EXPECT_EQ(sectionAtIndex(map(), 0, 0, 0).nodes.size(), 3u);  // the other one still points at it
  cp = Sel{Kind::checkpoint, 0};
  editor.group.clear();
  editor.sel = cp;
  editor.deleteSelected();
  EXPECT_TRUE(map().checkpoints.empty());
  EXPECT_EQ(sectionAtIndex(map(), 0, 0, 0).nodes.size(), 2u);
  EXPECT_EQ(sectionAtIndex(map(), 0, 0, 0).highlightSlots, 0);
}

TEST_F(EditorOps, DeletingAGroupGoesFromTheBack) {
  Map& m = map() = mapWithSections({{0, 10}}, 8);
  Object o;
  o.hasRef = 1;
  o.ref = Ref{0, 0, 0, 7};
  m.objects.push_back(o);
  m.zipLines = {{0, 0, 1, 1, 0}, {2, 2, 3, 3, 0}};
  const int32_t node7x = sectionAtIndex(m, 0, 0, 0).nodes[7].x;
  editor.sel = Sel{Kind::piece, 2, 0, 0, 0, 0};
  editor.group = {Sel{Kind::piece, 5, 0, 0, 0, 0}, Sel{Kind::zipStart, 1}, Sel{Kind::zipEnd, 1},
                  Sel{Kind::piece, 2, 0, 0, 0, 0}, Sel{Kind::start, 0}};
  editor.deleteSelected();
  EXPECT_EQ(sectionAtIndex(m, 0, 0, 0).nodes.size(), 6u);
  EXPECT_EQ(m.objects[0].ref.node, 5);
  EXPECT_EQ(refNode(m, m.objects[0].ref)->x, node7x);
  ASSERT_EQ(m.zipLines.size(), 1u);  // both ends of line 1: removed once
  EXPECT_EQ(m.zipLines[0][0], 0);
  EXPECT_EQ(m.starts.size(), 1u);
  EXPECT_EQ(editor.doc.undo.size(), 1u);
  EXPECT_EQ(editor.doc.status, "the last start and finish stay");
  EXPECT_EQ(editor.sel.kind, Kind::none);
  EXPECT_EQ(editor.lastSel.kind, Kind::none);

  // Nothing removable: no snapshot is left.
  editor.doc.undo.clear();
  editor.doc.status.clear();
  const Map before = m;
  editor.sel = Sel{Kind::start, 0};
  editor.group = {Sel{Kind::finish, 0}};
  editor.deleteSelected();
  EXPECT_EQ(m, before);
  EXPECT_TRUE(editor.doc.undo.empty());
  EXPECT_EQ(editor.doc.status, "the last start and finish stay");

  // Sections apart: stray section fields on other kinds do not reorder them.
  editor.sel = Sel{Kind::object, 0};
  m.objects.resize(3);
  editor.group = {Sel{Kind::object, 2, 0, 9, 9, 9}, Sel{Kind::object, 1, 0, 0, 0, 0}};
  editor.deleteSelected();
  EXPECT_TRUE(m.objects.empty());
}

}  // namespace
