// Saving the level folder: the exact level.json text, both files replaced together, the
// selection after a save, refused ids, and maps made by the editor's operations read back whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/Level.h"
#include "online/levels/NetLevel.h"
#include "online/levels/OnlineLevels.h"
#include "platform/levels/MapCheck.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/levels/MapBytes.h"

using namespace port::editor;
namespace fs = std::filesystem;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

std::string readText(std::string const& path) {
  std::vector<uint8_t> bytes;
  if (!port::files::read(path, bytes)) return "<unreadable>";
  return std::string(bytes.begin(), bytes.end());
}

// Names in the folder other than the level's two files.
std::vector<std::string> strays(std::string const& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto const& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename();
    if (name != "level.bin" && name != "level.json") out.push_back(name);
  }
  return out;
}

class EditorSave : public testing::Test {
 protected:
  void SetUp() override {
    s_ru = false;
    fs::remove_all(levelsDir());
    Doc& d = editor.doc;
    d.id = "lvl";
    d.name = "Roof run";
    d.author = "Ann";
    d.palette = "chapter_01";
    d.version = 3;
    d.origin = "empty";
    d.description = "Up and over";
    d.open = true;
    d.map = levelsupport::minimalMap(false);
  }
  std::string folder() const { return levelsDir() + "/" + editor.doc.id; }
  Editor editor{"corvanta", 1.0f, nullptr};
};

TEST_F(EditorSave, TheCardIsWrittenByteForByte) {
  struct Case {
    const char* name;
    bool bags;
    int32_t timeLimit;
    std::string title, supports, server, text;
  } cases[] = {
      {"race", false, 180000, "Roof run", "", "",
       "{\n  \"name\": \"Roof run\",\n  \"author\": \"Ann\",\n  \"palette\": \"chapter_01\",\n  \"version\": 3,\n"
       "  \"origin\": \"empty\",\n  \"description\": \"Up and over\",\n  \"mode\": \"race\"\n}\n"},
      {"bags", true, 180000, "Roof run", "", "",
       "{\n  \"name\": \"Roof run\",\n  \"author\": \"Ann\",\n  \"palette\": \"chapter_01\",\n  \"version\": 3,\n"
       "  \"origin\": \"empty\",\n  \"description\": \"Up and over\",\n  \"mode\": \"bags\",\n  \"timeLimit\": 180000\n}\n"},
      {"escapes", false, 180000, "a\"b\tc\\d\x01\x1f\xd1\x8f", "hidden", "",
       "{\n  \"name\": \"a\\\"b\\u0009c\\\\d\\u0001\\u001f\xd1\x8f\",\n  \"author\": \"Ann\",\n  \"palette\": \"chapter_01\",\n"
       "  \"version\": 3,\n  \"origin\": \"empty\",\n  \"description\": \"Up and over\",\n  \"mode\": \"race\",\n"
       "  \"supports\": \"hidden\"\n}\n"},
      {"server", false, 180000, "Roof run", "", "{\"id\": \"n1\", \"version\": 4, \"board\": \"lvl-n1\", \"authorId\": \"u7\"}",
       "{\n  \"name\": \"Roof run\",\n  \"author\": \"Ann\",\n  \"palette\": \"chapter_01\",\n  \"version\": 3,\n"
       "  \"origin\": \"empty\",\n  \"description\": \"Up and over\",\n  \"mode\": \"race\",\n"
       "  \"server\": {\"id\": \"n1\", \"version\": 4, \"board\": \"lvl-n1\", \"authorId\": \"u7\"}\n}\n"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Doc& d = editor.doc;
    d.bags = c.bags;
    d.timeLimit = c.timeLimit;
    d.name = c.title;
    d.supports = c.supports;
    d.server = c.server;
    d.map = levelsupport::minimalMap(c.bags);
    EXPECT_EQ(save(&d), "");
    EXPECT_EQ(readText(folder() + "/level.json"), c.text);
    EXPECT_EQ(d.status, "saved: " + folder());
  }

  // The same bytes as the online download writes for that level.
  port::online::NetLevel net;
  net.id = "n1";
  net.version = 4;
  net.board = "lvl-n1";
  net.authorId = "u7";
  EXPECT_EQ(readText(folder() + "/level.json"),
            port::online::levels::infoJson("Roof run", "Ann", "chapter_01", 3, "empty", "Up and over", &net, "race", 0, ""));
}

TEST_F(EditorSave, SavingFixesTheSelection) {
  struct Case {
    const char* name;
    Sel sel;
    std::vector<Sel> group;
    Sel wantSel;
    std::vector<Sel> wantGroup;
  } cases[] = {
      {"a selected block", {Kind::shape, 0}, {}, {}, {}},
      {"a block and two starts", {Kind::shape, 0}, {{Kind::start, 0}, {Kind::start, 1}}, {Kind::start, 1}, {{Kind::start, 0}}},
      {"blocks in the group", {Kind::object, 0}, {{Kind::shape, 0}, {Kind::start, 0}, {Kind::shape, 1}}, {Kind::object, 0}, {{Kind::start, 0}}},
      {"only blocks", {}, {{Kind::shape, 0}, {Kind::shape, 1}}, {}, {}},
      {"nothing to fix", {Kind::start, 0}, {{Kind::piece, 0, 0, 0, 0, 0}}, {Kind::start, 0}, {{Kind::piece, 0, 0, 0, 0, 0}}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    editor.sel = c.sel;
    editor.group = c.group;
    editor.lastSel = Sel{Kind::zipEnd, 9};
    editor.doSave();
    EXPECT_EQ(editor.sel, c.wantSel);
    EXPECT_EQ(editor.group, c.wantGroup);
    EXPECT_EQ(editor.lastSel, c.wantSel);
  }
}

TEST_F(EditorSave, AnUnwritableLevelsFolderNamesTheLevelFolder) {
  ASSERT_TRUE(testsupport::writeFile(levelsDir(), "a file where the folder goes"));
  EXPECT_EQ(save(&editor.doc), "cannot write " + folder());
  EXPECT_EQ(editor.doc.status, "cannot write " + folder());
  s_ru = true;
  EXPECT_EQ(save(&editor.doc), "не записать " + folder());
  fs::remove(levelsDir());
}

// Both files are written aside and then put in place: when the card cannot take its place the
// old map stays, and nothing half-written is left in the folder.
TEST_F(EditorSave, AFailedSaveKeepsTheOldPairWhole) {
  ASSERT_EQ(save(&editor.doc), "");
  const std::string oldMap = readText(folder() + "/level.bin");
  ASSERT_TRUE(fs::remove(folder() + "/level.json"));
  ASSERT_TRUE(testsupport::writeFile(folder() + "/level.json/blocker", "x"));  // a folder now

  editor.addShape(0, 0, 10, 2);
  EXPECT_EQ(save(&editor.doc), "cannot write " + folder());
  EXPECT_EQ(readText(folder() + "/level.bin"), oldMap);
  EXPECT_TRUE(strays(folder()).empty()) << strays(folder())[0];

  // No map before: none after either.
  fs::remove(folder() + "/level.bin");
  EXPECT_EQ(save(&editor.doc), "cannot write " + folder());
  EXPECT_FALSE(fs::exists(folder() + "/level.bin"));
  EXPECT_TRUE(strays(folder()).empty());

  // The map's own name blocked: the card is not touched.
  fs::remove_all(folder());
  ASSERT_TRUE(testsupport::writeFile(folder() + "/level.json", "{\"name\": \"old\"}"));
  ASSERT_TRUE(testsupport::writeFile(folder() + "/level.bin/blocker", "x"));
  EXPECT_EQ(save(&editor.doc), "cannot write " + folder());
  EXPECT_EQ(readText(folder() + "/level.json"), "{\"name\": \"old\"}");
  EXPECT_EQ(strays(folder()).size(), 0u);
}

// A map the format cannot hold, or a card whose palette may not name a file, is refused with the
// reason and leaves the level on disk as it was, still one the game and the editor open.
TEST_F(EditorSave, WhatTheFormatCannotHoldIsRefusedAndTheFilesStay) {
  struct Case {
    const char* name;
    std::function<void(Doc&)> edit;
    std::string status;
  } cases[] = {
      {"a block past the right edge",
       [](Doc& d) { d.map.shapes.push_back(Shape{kShapeMaxX - toFix(3), 0, kShapeMaxX + toFix(1), toFix(1)}); },
       "not saved: shape past the map's edge: x 32767.00 (from -32767.00 to 32766.00)"},
      {"a ramp past the left edge",
       [](Doc& d) { d.map.shapes.push_back(Shape{INT32_MIN, 0, INT32_MIN + toFix(4), toFix(1), 1}); },
       "not saved: shape past the map's edge: x -32768.00 (from -32767.00 to 32766.00)"},
      {"one shape too many",
       [](Doc& d) { d.map.shapes.resize(32768, Shape{0, 0, toFix(1), toFix(1)}); },
       "not saved: too many shapes: 32768 (at most 32767)"},
      {"256 finishes",
       [](Doc& d) { d.map.finishes.resize(256, {0, 0, toFix(2), toFix(2)}); },
       "not saved: too many finishes: 256 (at most 255)"},
      {"a palette that leaves the folder", [](Doc& d) { d.palette = "../../chapter_01"; },
       "not saved: bad base chapter"},
  };
  ASSERT_EQ(save(&editor.doc), "");
  const std::string oldMap = readText(folder() + "/level.bin"), oldCard = readText(folder() + "/level.json");
  const Map saved = editor.doc.map;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    editor.doc.map = saved;
    editor.doc.palette = "chapter_01";
    c.edit(editor.doc);
    const Map edited = editor.doc.map;
    bool written = true;
    EXPECT_EQ(save(&editor.doc, &written), c.status);
    EXPECT_EQ(editor.doc.status, c.status);
    EXPECT_FALSE(written);
    EXPECT_TRUE(editor.doc.map == edited) << "the refused map is kept for the next edit";
    EXPECT_EQ(readText(folder() + "/level.bin"), oldMap);
    EXPECT_EQ(readText(folder() + "/level.json"), oldCard);
    EXPECT_TRUE(strays(folder()).empty());
    Doc reopened;
    std::string error;
    EXPECT_TRUE(openLevel(editor.doc.id, &reopened, &error)) << error;
  }
  // The reasons follow the interface's language, the whole line in one.
  s_ru = true;
  editor.doc.map = saved;
  editor.doc.palette = "chapter_01";
  editor.doc.map.finishes.resize(256, {0, 0, toFix(2), toFix(2)});
  EXPECT_EQ(save(&editor.doc), "не сохранено: слишком много финишей: 256 (можно 255)");
  editor.doc.map = saved;
  editor.doc.map.shapes.push_back(Shape{kShapeMaxX - toFix(3), 0, kShapeMaxX + toFix(1), toFix(1)});
  EXPECT_EQ(save(&editor.doc), "не сохранено: форма за краем карты: x 32767.00 (можно от -32767.00 до 32766.00)");
  s_ru = false;
  editor.doc.map = saved;
  // Nothing at all is written for a level not saved before.
  editor.doc.id = "fresh";
  editor.doc.palette = "../x";
  EXPECT_EQ(save(&editor.doc), "not saved: bad base chapter");
  EXPECT_FALSE(fs::exists(folder()));
}

// A refused save leaves the edit and its undo step alone: undo returns to the map before it, the
// selection stays on the shape, and that map then saves.
TEST_F(EditorSave, UndoAfterARefusedSaveGoesBackToASavableMap) {
  ASSERT_EQ(save(&editor.doc), "");
  const Map before = editor.doc.map;
  const std::string oldMap = readText(folder() + "/level.bin");
  pushUndo(&editor.doc);
  editor.doc.map.shapes.push_back(Shape{kShapeMaxX - toFix(3), 0, kShapeMaxX + toFix(1), toFix(1)});
  const Sel onShape{Kind::shape, static_cast<int32_t>(editor.doc.map.shapes.size() - 1)};
  editor.sel = onShape;
  editor.doSave();
  EXPECT_EQ(editor.doc.status.rfind("not saved: ", 0), 0u) << editor.doc.status;
  EXPECT_EQ(editor.sel.kind, onShape.kind);
  EXPECT_EQ(editor.sel.index, onShape.index);
  EXPECT_EQ(readText(folder() + "/level.bin"), oldMap);
  ASSERT_TRUE(editor.undo());
  EXPECT_TRUE(editor.doc.map == before);
  EXPECT_EQ(editor.sel.kind, Kind::none) << "the shape it named is gone";
  editor.doSave();
  EXPECT_EQ(editor.doc.status.rfind("saved: ", 0), 0u) << editor.doc.status;
  EXPECT_EQ(readText(folder() + "/level.bin"), oldMap);
}

// The editor's own save stops a block just inside the edge: the map it writes reads back.
TEST_F(EditorSave, ABlockAtTheEdgeStillSaves) {
  editor.doc.map.shapes.push_back(Shape{kShapeMaxX - toFix(4), 0, kShapeMaxX, toFix(1)});
  editor.doc.map.shapes.push_back(Shape{kShapeMinX, 0, kShapeMinX + toFix(4), toFix(1), 2});
  ASSERT_EQ(save(&editor.doc), "");
  Doc reopened;
  std::string error;
  ASSERT_TRUE(openLevel(editor.doc.id, &reopened, &error)) << error;
  EXPECT_EQ(reopened.map.shapes.size(), editor.doc.map.shapes.size());
  EXPECT_EQ(port::platform::checkPlayerMap(writeMap(reopened.map), false), "");
}

TEST_F(EditorSave, IdsThatCannotNameAFolderWriteNothing) {
  fs::create_directories(levelsDir());
  for (std::string const& id : std::vector<std::string>{"../escape", "a/b", "", "..", std::string(65, 'x'), "a\nb"}) {
    SCOPED_TRACE(id);
    editor.doc.id = id;
    EXPECT_EQ(save(&editor.doc).rfind("cannot write ", 0), 0u);
    EXPECT_EQ(editor.doc.status.rfind("cannot write ", 0), 0u);
  }
  EXPECT_TRUE(fs::is_empty(levelsDir()));
  EXPECT_FALSE(fs::exists(fs::path(levelsDir()).parent_path() / "escape"));
}

// Whatever the operations do, the saved map is one the game takes and reads back equal.
TEST_F(EditorSave, EditedMapsSaveAndReadBackWhole) {
  std::mt19937 rng(11);
  auto any = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  Map base = levelsupport::minimalMap(false);
  Layer layer;
  layer.columns.resize(1);
  Section s;
  s.box = {toFix(90), toFix(-5), toFix(-20), toFix(110), toFix(5), toFix(4)};
  Node dish;
  dish.piece = 90;
  dish.x = toFix(101);
  dish.hasHighlight = 1;
  dish.highlightBox = {toFix(100), 0, toFix(102), toFix(2)};
  Node plain;
  plain.piece = 90;
  s.nodes = {dish, plain};
  s.highlightSlots = 1;
  layer.columns[0].sections.push_back(s);
  base.layers.push_back(layer);
  base.checkpoints.push_back(Checkpoint{toFix(100), 0, toFix(102), toFix(3), Ref{0, 0, 0, 0}});
  editor.paletteMap = base;
  editor.pieces.boxes[90] = {-1, 0, -1, 1, 2, 1};
  editor.pieceId = 90;

  for (int round = 0; round < 300; ++round) {
    const float x = any(-40, 300), y = any(-5, 20);
    switch (rng() % 10) {
      case 0: editor.addShape(static_cast<int>(rng() % 3), 0, x, y); break;
      case 1: editor.addObject(rng() % 2 ? 2 : 3, x, y); break;
      case 2: editor.addCue(x, y); break;
      case 3:
      case 4: editor.placePiece(x, y); break;
      case 5: editor.addCheckpoint(x, y); break;
      case 6: editor.ownDish(static_cast<int>(rng() % 4)); break;
      case 7: editor.undo(); break;
      default: {
        // A random selection, sometimes stale, sometimes a group.
        Sel pick{static_cast<Kind>(rng() % 10), static_cast<int32_t>(rng() % 4), static_cast<int32_t>(rng() % 3)};
        if (pick.kind == Kind::piece) {
          pick.layer = static_cast<int32_t>(rng() % 2);
          pick.index = static_cast<int32_t>(rng() % 6);
        }
        editor.sel = pick;
        editor.group.clear();
        if (rng() % 2)
          editor.group = {Sel{Kind::piece, static_cast<int32_t>(rng() % 5)}, Sel{Kind::checkpoint, 0},
                          Sel{Kind::shape, 1}};
        editor.deleteSelected();
      }
    }
    if (round % 10 != 9) continue;
    editor.doSave();
    const std::string bytes = readText(folder() + "/level.bin");
    EXPECT_EQ(port::platform::checkPlayerMap(std::vector<uint8_t>(bytes.begin(), bytes.end()), false), "")
        << "round " << round;
    Map back;
    std::string error;
    ASSERT_TRUE(readMap(std::vector<uint8_t>(bytes.begin(), bytes.end()), &back, &error)) << error;
    EXPECT_EQ(back, editor.doc.map) << "round " << round;
    EXPECT_EQ(formatLimitProblem(editor.doc.map), "");
  }
  EXPECT_GT(editor.nodeCount(), 2);
  EXPECT_FALSE(editor.doc.map.checkpoints.empty());
}

}  // namespace
