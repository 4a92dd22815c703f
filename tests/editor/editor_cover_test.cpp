// Covering a block with pieces, end pieces, the pieces-over-a-block line, and the area tools:
// fill, remove, select and the area shot's child.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/MapUnits.h"
#include "support/files/Files.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/levels/MapBytes.h"
#include "support/wait/WaitUntil.h"

using namespace port::editor;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

class Tools : public testing::Test {
 protected:
  void SetUp() override {
    s_ru = false;
    editor.doc = Doc{};
    editor.sel = Sel{};
    editor.pieces.boxes.clear();
    editor.doc.open = true;
    editor.doc.map = levelsupport::minimalMap(false);
    Layer layer;
    layer.columns.resize(1);
    layer.columns[0].sections.resize(1);
    editor.doc.map.layers = {layer};
  }
  Map& map() { return editor.doc.map; }
  int nodes() const {
    int n = 0;
    for (const Layer& l : editor.doc.map.layers)
      for (const Column& c : l.columns)
        for (const Section& s : c.sections) n += static_cast<int>(s.nodes.size());
    return n;
  }
  std::vector<Node>& section() { return map().layers[0].columns[0].sections[0].nodes; }
  // A block from x0 to x1 with its top at 2, selected.
  void block(float x0, float x1) {
    map().shapes = {Shape{toFix(x0), 0, toFix(x1), toFix(2), 0, 0, 0}};
    editor.sel = Sel{Kind::shape, 0};
  }
  void piece(int id, float width, float height, float minZ = 0, std::array<float, 3> sides = {0, 0, 0.9f}) {
    editor.pieces.boxes[id] = {0, 0, minZ, width, height, minZ + 1};
    editor.pieces.sides[id] = sides;
    editor.paletteUse[id] = {1, 1};
  }
  Editor editor{"", 1, nullptr};
};

TEST_F(Tools, EndPiecesScoreHeightAndDepth) {
  piece(1, 4, 6.0f);
  piece(10, 3, 6.1f, 0, {0.9f, 0.9f, 0.8f});
  piece(11, 3, 5.0f, 0, {0.9f, 0.9f, 0.8f});
  editor.pieces.caps = {10, 11};
  EXPECT_EQ(editor.capFor(1, 0), 10);
  EXPECT_EQ(editor.capFor(1, 1), 10);
  // An equal height 0.5 deeper scores 1000 and loses to a near one within 0.2 of the height.
  piece(12, 3, 6.0f, 0.5f, {0.9f, 0.9f, 0.8f});
  editor.pieces.caps = {11, 12};
  EXPECT_EQ(editor.capFor(1, 0), 12);  // both are far: 12 scores 0 + 1000, 11 scores 1 + 1000
  editor.pieces.caps = {10, 12};
  EXPECT_EQ(editor.capFor(1, 0), 10);
  // Candidates that do not qualify, and a piece whose own end is closed.
  piece(13, 1.5f, 6, 0, {0.9f, 0.9f, 0.8f});   // too narrow
  piece(14, 3, 3.5f, 0, {0.9f, 0.9f, 0.8f});   // too low
  piece(15, 3, 6, 0, {0.9f, 0.9f, 0.6f});      // no roof
  piece(16, 3, 6, 0, {0.5f, 0.9f, 0.8f});      // open left
  piece(17, 3, 6, 2, {0.9f, 0.9f, 0.8f});      // starts too deep
  editor.pieces.caps = {13, 14, 15, 16, 17};
  EXPECT_EQ(editor.capFor(1, 0), -1);
  EXPECT_EQ(editor.capFor(1, 1), 16);
  editor.pieces.sides[1] = {0.85f, 0, 0.9f};
  editor.pieces.caps = {10};
  EXPECT_EQ(editor.capFor(1, 0), -1);
  EXPECT_EQ(editor.capFor(99, 0), -1);
}

TEST_F(Tools, CoverCountsAndRefusals) {
  struct Case {
    float blockWidth, pieceWidth;
    int copies;  // -1: refused
    const char* status;
  };
  const Case cases[] = {
      {10, 4, 3, "covered: 3 × piece 5"},
      {8, 4, 2, "covered: 2 × piece 5"},
      {2, 4, 1, "covered: 1 × piece 5"},
      {10, 0.2f, -1, "the piece is too narrow"},
      {150, 0.3f, -1, "the block is too long for this piece (over 400 copies)"},
  };
  for (const Case& c : cases) {
    SetUp();
    block(0, c.blockWidth);
    piece(5, c.pieceWidth, 1);
    const size_t undo = editor.doc.undo.size();
    editor.coverShape(5);
    EXPECT_EQ(editor.doc.status, c.status) << c.blockWidth << " / " << c.pieceWidth;
    if (c.copies < 0) {
      EXPECT_EQ(editor.doc.undo.size(), undo);
      EXPECT_EQ(nodes(), 0);
      continue;
    }
    EXPECT_EQ(editor.doc.undo.size(), undo + 1);
    ASSERT_EQ(nodes(), c.copies);
    // Left edges from the block's left edge, tops at the block's top.
    for (int i = 0; i < c.copies; ++i) {
      EXPECT_FLOAT_EQ(units(section()[static_cast<size_t>(i)].x), static_cast<float>(i) * c.pieceWidth);
      EXPECT_FLOAT_EQ(units(section()[static_cast<size_t>(i)].y), 1);
    }
    EXPECT_EQ(editor.pieceId, 5);
  }
  // No box yet; not a palette piece; no block selected.
  SetUp();
  block(0, 10);
  editor.paletteUse[6] = {1, 1};
  editor.coverShape(6);
  EXPECT_EQ(editor.doc.status, "the piece has no size yet — previews are being made");
  editor.doc.status.clear();
  editor.coverShape(7);
  editor.sel = Sel{};
  piece(5, 4, 1);
  editor.coverShape(5);
  EXPECT_EQ(editor.doc.status, "");
  EXPECT_EQ(nodes(), 0);
}

TEST_F(Tools, CoverWithEndsAndWithoutRoof) {
  block(0, 10);
  piece(5, 2, 6, 0, {0, 0, 0.5f});
  piece(20, 3, 6, 0, {0.9f, 0.9f, 0.8f});
  editor.pieces.caps = {20};
  editor.coverShape(5);
  // 10 − 3 − 3 = 4 over width 2: 2 copies between the ends.
  EXPECT_EQ(editor.doc.status, "covered: 2 × piece 5, left end 20, right end 20; the piece has no roof — see-through from above");
  ASSERT_EQ(nodes(), 4);
  EXPECT_FLOAT_EQ(units(section()[1].x), 3);
  EXPECT_FLOAT_EQ(units(section()[3].x), 7);
}

TEST_F(Tools, CoverTextListsPiecesOverTheBlock) {
  Shape s{0, 0, toFix(10), toFix(2), 0, 0, 0};
  EXPECT_EQ(editor.coverText(s), "No palette piece is over it.");
  for (int id = 1; id <= 6; ++id) {
    editor.pieces.boxes[id] = {0, 0, 0, 1, 1, 1};
    Node n;
    n.piece = id;
    n.x = toFix(static_cast<float>(id));
    n.y = toFix(1);
    section().push_back(n);
    section().push_back(n);
  }
  Node away;
  away.piece = 7;
  away.x = toFix(10.995f);  // overlaps by less than 0.01
  editor.pieces.boxes[7] = {-1, 0, 0, 1, 1, 1};
  section().push_back(away);
  EXPECT_EQ(editor.coverText(s), "Covered by pieces: 1, 2, 3, 4 and 2 more.");
  section().resize(2);
  EXPECT_EQ(editor.coverText(s), "Covered by pieces: 1.");
}

TEST_F(Tools, FillTilesTheArea) {
  struct Case {
    std::array<float, 4> area;
    float w, h;
    const char* status;
    int added;
  };
  const Case cases[] = {
      {{10, 3, 0, 0}, 4, 1, "placed: 6", 6},
      {{0, 0, 1, 1}, 4, 1, "placed: 1", 1},
      {{0, 0, 30, 30}, 1, 1, "more than 400 tiles — take a smaller area", 0},
      {{0, 0, 10, 10}, 0.2f, 1, "the tile has no size", 0},
      {{0, 0, 0, 0}, 1, 1, "placed: 1", 1},
  };
  for (const Case& c : cases) {
    SetUp();
    map().shapes = {Shape{0, 0, toFix(c.w), toFix(c.h), 1, 0x305, 0}};
    editor.sel = Sel{Kind::shape, 0};
    editor.area = c.area;
    editor.fillArea();
    EXPECT_EQ(editor.doc.status, c.status);
    EXPECT_EQ(map().shapes.size(), 1u + static_cast<size_t>(c.added));
    EXPECT_EQ(editor.doc.undo.size(), c.added > 0 ? 1u : 0u);
    if (c.added > 0) {
      EXPECT_EQ(map().shapes.back().type, 1);
      EXPECT_EQ(map().shapes.back().material, 0x305);
    }
  }
  // A 10 × 3 fill: the last tile is the second column of the third row.
  EXPECT_EQ(editor.sel, (Sel{Kind::shape, 0}));
  SetUp();
  map().shapes = {Shape{0, 0, toFix(4), toFix(1), 0, 0, 0}};
  editor.sel = Sel{Kind::shape, 0};
  editor.area = {0, 0, 10, 3};
  editor.fillArea();
  EXPECT_FLOAT_EQ(units(map().shapes.back().minX), 4);
  EXPECT_FLOAT_EQ(units(map().shapes.back().minY), 2);

  // A mirrored piece: its box starts at the tile's corner.
  SetUp();
  Node n;
  n.piece = 3;
  n.flipped = true;
  n.z = toFix(-2);
  section().push_back(n);
  editor.pieces.boxes[3] = {-1, 1, 0, 3, 2, 1};
  editor.sel = Sel{Kind::piece, 0, 0, 0, 0, 0};
  editor.area = {0, 0, 8, 1};
  editor.fillArea();
  EXPECT_EQ(editor.doc.status, "placed: 2");
  ASSERT_EQ(section().size(), 3u);
  EXPECT_FLOAT_EQ(units(section()[2].x), 4 + 3);
  EXPECT_FLOAT_EQ(units(section()[2].y), -1);
  EXPECT_TRUE(section()[2].flipped);
  EXPECT_EQ(section()[2].z, toFix(-2));
}

TEST_F(Tools, ClearKeepsDishesAndLastNodes) {
  // Only a checkpoint's dish in the area: nothing removed, no snapshot left.
  Node dish;
  dish.hasHighlight = 1;
  dish.x = toFix(5);
  Node other;
  other.x = toFix(50);
  section() = {dish, other};
  map().checkpoints = {Checkpoint{toFix(4), 0, toFix(6), toFix(2), Ref{0, 0, 0, 0}}};
  editor.area = {0, -1, 10, 10};
  editor.sel = Sel{Kind::checkpoint, 0};
  editor.clearArea();
  EXPECT_EQ(editor.doc.status, "removed: 0, kept (highlight or last in section): 1");
  EXPECT_TRUE(editor.doc.undo.empty());
  EXPECT_EQ(editor.sel.kind, Kind::none);
  EXPECT_EQ(section().size(), 2u);

  // Every node of a section inside: its first stays; a block wholly inside goes, one across the
  // edge stays; objects are never removed.
  SetUp();
  for (int i = 0; i < 4; ++i) {
    Node n;
    n.x = toFix(static_cast<float>(i));
    section().push_back(n);
  }
  map().shapes = {Shape{toFix(1), 0, toFix(2), toFix(1), 0, 0, 0}, Shape{toFix(8), 0, toFix(12), toFix(1), 0, 0, 0}};
  const size_t objects = map().objects.size();
  editor.area = {10, 5, 0, -1};
  editor.clearArea();
  EXPECT_EQ(editor.doc.status, "removed: 4, kept (highlight or last in section): 1");
  ASSERT_EQ(section().size(), 1u);
  EXPECT_EQ(section()[0].x, 0);
  EXPECT_EQ(map().shapes.size(), 1u);
  EXPECT_EQ(map().objects.size(), objects);
  EXPECT_EQ(editor.doc.undo.size(), 1u);
}

TEST_F(Tools, SelectTakesWhatIsWhollyInsideAndShown) {
  map() = levelsupport::minimalMap(false);
  map().layers.clear();
  map().shapes = {Shape{toFix(1), 0, toFix(2), toFix(1), 0, 0, 0}, Shape{toFix(8), 0, toFix(12), toFix(1), 0, 0, 0}};
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  Node a, b;
  a.piece = 1;
  a.x = toFix(3);
  b.piece = 2;
  b.x = toFix(9);
  layer.columns[0].sections[0].nodes = {a, b};
  map().layers = {layer};
  editor.pieces.boxes[1] = {0, 0, 0, 1, 1, 1};
  editor.pieces.boxes[2] = {0, 0, 0, 2, 1, 1};  // reaches x 11: outside
  map().zipLines = {{toFix(1), toFix(1), toFix(4), toFix(2), 0}, {toFix(1), toFix(1), toFix(40), toFix(2), 0}};
  map().starts = {Start{toFix(2), toFix(1), 0, 1}};
  map().finishes = {{toFix(5), 0, toFix(2), toFix(2)}};
  map().objects.clear();
  map().checkpoints.clear();
  editor.area = {0, -1, 10, 5};
  editor.areaShown = true;
  editor.selectInArea();
  EXPECT_FALSE(editor.areaShown);
  EXPECT_EQ(editor.sel, (Sel{Kind::shape, 0}));
  EXPECT_EQ(editor.lastSel, editor.sel);
  const std::vector<Sel> rest{Sel{Kind::piece, 0, 0, 0, 0, 0}, Sel{Kind::start, 0}, Sel{Kind::zipStart, 0},
                              Sel{Kind::zipEnd, 0}, Sel{Kind::finish, 0}};
  EXPECT_EQ(editor.group, rest);

  editor.showGraphics = false;
  editor.showShapes = false;
  editor.selectInArea();
  EXPECT_EQ(editor.sel, (Sel{Kind::start, 0}));
  EXPECT_EQ(editor.group.size(), 3u);

  editor.showObjects = false;
  editor.selectInArea();
  EXPECT_EQ(editor.doc.status, "nothing is wholly inside the area");
  EXPECT_EQ(editor.sel, (Sel{Kind::start, 0}));
}

TEST_F(Tools, AreaShotStartsOneChildAndReportsAMissingPicture) {
  testsupport::TempDir tmp;
  const std::string script = tmp / "child.sh";
  std::ofstream(script) << "#!/bin/sh\nenv > \"" << tmp.path() << "/env.part\"\nmv \"" << tmp.path() << "/env.part\" \""
                        << tmp.path() << "/env.txt\"\nprintf '%s\\n' \"$@\" > \"" << tmp.path()
                        << "/args.txt\"\nwhile [ ! -e \"" << tmp.path() << "/go\" ]; do sleep 0.01; done\n";
  ::chmod(script.c_str(), 0755);
  editor.previewProgram = script;
  editor.doc.id = "area-level";
  editor.area = {10, 5, 2, -1.5f};
  editor.previewArea();
  ASSERT_NE(editor.areaPid, 0);
  const int pid = editor.areaPid;
  editor.previewArea();
  EXPECT_EQ(editor.areaPid, pid);
  ASSERT_TRUE(testsupport::waitUntil([&] { return ::access((tmp / "env.txt").c_str(), F_OK) == 0; }));
  std::ifstream env(tmp / "env.txt");
  std::string text((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("OSTREL_MAP_REGION=2.00,-1.50,10.00,5.00\n"), std::string::npos);
  EXPECT_NE(text.find("OSTREL_MAP_PREVIEW=" + Editor::cacheDir() + "/map.png\n"), std::string::npos);
  std::ofstream(tmp / "go") << "";
  EXPECT_TRUE(testsupport::waitUntil([&] {
    editor.pollArea(editor.areaStarted);
    return editor.areaPid == 0;
  }));
  EXPECT_FALSE(editor.areaShotShown);
  EXPECT_EQ(editor.doc.status, "no area shot (did the game load the level?)");
}

// The last shot is cleared before a new one is asked for, but never through a cache folder that
// is a link: the file of that name in the folder it names stays.
TEST_F(Tools, AreaShotClearsNoFileThroughALinkedCacheFolder) {
  testsupport::TempDir tmp;
  const std::string outside = tmp / "outside", cache = Editor::cacheDir(), kept = cache + ".kept";
  ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
  std::ofstream(outside + "/map.png") << "outside";
  const bool had = ::access(cache.c_str(), F_OK) == 0;
  if (had) {
    ASSERT_EQ(::rename(cache.c_str(), kept.c_str()), 0);
  }
  ASSERT_EQ(::symlink(outside.c_str(), cache.c_str()), 0);
  const std::string script = tmp / "child.sh";
  std::ofstream(script) << "#!/bin/sh\nexit 0\n";
  ::chmod(script.c_str(), 0755);
  editor.previewProgram = script;
  editor.doc.id = "area-level";
  editor.area = {10, 5, 2, -1.5f};
  editor.previewArea();
  EXPECT_TRUE(testsupport::waitUntil([&] {
    editor.pollArea(editor.areaStarted);
    return editor.areaPid == 0;
  }));
  EXPECT_EQ(::access((outside + "/map.png").c_str(), F_OK), 0)
      << "a file outside the player folder was removed";
  ::unlink(cache.c_str());
  if (had) ::rename(kept.c_str(), cache.c_str());
}

}  // namespace
