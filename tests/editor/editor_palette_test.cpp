// Palette pieces: their use in the base chapter, the preview cache and its child (a shell script
// stands in for the program), the measurement files, cap pieces and palette groups.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "apple/files/Files.h"
#include "editor/EditorApp.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/imgui/HeadlessGui.h"
#include "support/wait/WaitUntil.h"

using namespace port::editor;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

Node node(int piece, float x, float y, float z, uint8_t shared = 1) {
  Node n;
  n.piece = piece;
  n.x = toFix(x);
  n.y = toFix(y);
  n.z = toFix(z);
  n.shared = shared;
  return n;
}

Map mapOf(std::vector<Node> nodes) {
  Map m;
  m.paletteIndex = 2;
  m.modelSetIndex = 3;
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  layer.columns[0].sections[0].nodes = std::move(nodes);
  m.layers.push_back(layer);
  return m;
}

class Palette : public testing::Test {
 protected:
  void SetUp() override {
    editor.doc.palette = "chapter_0" + std::to_string(++s_serial);
    dir = Editor::cacheDir() + "/pieces/" + editor.doc.palette;
    // The stand-in child: records its arguments and environment, reports progress, writes one
    // box and waits for "go" before it ends.
    script = tmp / "child.sh";
    writeText(script,
              "#!/bin/sh\n"
              "d=\"$OSTREL_PIECE_PREVIEWS\"\n"
              "printf '%s\\n' \"$@\" > \"$d/args.txt\"\n"
              "env > \"$d/env.part\"\n"
              "echo '12 40' > \"$d/progress\"\n"
              "echo '1 0 0 0 2 3 5' > \"$d/bounds.txt\"\n"
              "mv \"$d/env.part\" \"$d/env.txt\"\n"
              "while [ ! -e \"$d/go\" ]; do sleep 0.01; done\n"
              "touch \"$d/done\"\n");
    ::chmod(script.c_str(), 0755);
    editor.previewProgram = script;
  }
  void TearDown() override {
    if (editor.pieces.jobPid != 0) {
      writeText(editor.pieces.jobDir + "/go", "");
      finishJob();
    }
  }
  // Waits (on the child's own files) until the stand-in has written its record.
  void awaitStarted(const std::string& folder) {
    ASSERT_TRUE(testsupport::waitUntil([&] { return exists(folder + "/env.txt"); }));
  }
  void finishJob() {
    uint32_t now = 100000;
    ASSERT_TRUE(testsupport::waitUntil([&] {
      editor.pollPieces(now += 10);
      return editor.pieces.jobPid == 0;
    }));
  }
  // Lets the stand-in in dir, once it has started, end its job, and reaps it.
  void runJobToItsEnd() {
    awaitStarted(dir);
    writeText(dir + "/go", "");
    finishJob();
  }
  void validCache() {
    ::mkdir(Editor::cacheDir().c_str(), 0755);
    ::mkdir((Editor::cacheDir() + "/pieces").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    writeText(dir + "/stamp", Editor::previewStamp());
    writeText(dir + "/done", "3\n");
    editor.pieces.dir = dir;
  }

  static inline int s_serial = 0;
  testsupport::TempDir tmp;
  std::string script, dir;
  Editor editor{"", 1, nullptr};
};

TEST(PaletteUse, CountsPlacementsAndKeepsTheLastSharedByte) {
  Node flipped = node(7, 0, 0, 0, 0);
  flipped.flipped = true;
  Map m = mapOf({node(7, 0, 0, 0, 1), node(-3, 1, 0, 0, 2), flipped, node(9, 0, 0, 0, 4)});
  m.layers.push_back(mapOf({node(9, 0, 0, 0, 5)}).layers[0]);
  const auto use = Editor::nodeIds(m);
  const std::map<int, std::pair<int, uint8_t>> want{{-3, {1, 2}}, {7, {2, 0}}, {9, {2, 5}}};
  EXPECT_EQ(use, want);
  EXPECT_TRUE(Editor::nodeIds(Map{}).empty());
}

TEST_F(Palette, ValidCacheLoadsAndABrokenOneStartsTheChild) {
  editor.paletteUse = {{1, {1, 1}}, {5, {2, 1}}};
  editor.paletteMap = mapOf({node(1, 0, 0, 0), node(5, 0, 0, 0)});
  validCache();
  writeText(dir + "/bounds.txt", "5 0 0 0 1 1 1\n");
  editor.startPieces(editor.paletteMap);
  EXPECT_EQ(editor.pieces.jobPid, 0);
  EXPECT_EQ(editor.pieces.boxes.count(5), 1u);
  EXPECT_EQ(editor.pieces.groups.at(5), 6);

  struct Case {
    const char* name;
    std::string stamp;
    bool done;
  };
  for (const Case& c : {Case{"stamp with a trailing LF", Editor::previewStamp() + "\n", true},
                        Case{"no done file", Editor::previewStamp(), false}, Case{"no stamp", "", true}}) {
    SCOPED_TRACE(c.name);
    validCache();
    if (c.stamp.empty()) {
      std::remove((dir + "/stamp").c_str());
    } else {
      writeText(dir + "/stamp", c.stamp);
    }
    if (!c.done) std::remove((dir + "/done").c_str());
    std::remove((dir + "/env.txt").c_str());
    editor.startPieces(editor.paletteMap);
    ASSERT_NE(editor.pieces.jobPid, 0);
    EXPECT_FALSE(exists(dir + "/done"));  // removed before the child starts
    EXPECT_TRUE(editor.pieces.boxes.empty());
    runJobToItsEnd();
    std::remove((dir + "/go").c_str());
    EXPECT_EQ(readText(dir + "/stamp"), Editor::previewStamp());
  }
}

// The palette and model-set indices are checked against the game's tables as the child checks
// them (48 and 12 entries); a job the child refused is not started again until what it is asked
// changes.
TEST_F(Palette, IndicesMeetTheTablesAndARefusedJobWaitsForAChange) {
  editor.paletteUse = {{1, {1, 1}}};
  struct Case {
    int32_t palette, modelSet;
    bool starts;
  } cases[] = {{47, 11, true}, {48, 0, false}, {0, 12, false}, {-1, 0, false}, {0, -1, false}, {255, 255, false}};
  for (Case const& c : cases) {
    SCOPED_TRACE(std::to_string(c.palette) + "," + std::to_string(c.modelSet));
    editor.paletteMap = mapOf({node(1, 0, 0, 0)});
    editor.paletteMap.paletteIndex = c.palette;
    editor.paletteMap.modelSetIndex = c.modelSet;
    editor.startPieces(editor.paletteMap);
    EXPECT_EQ(editor.pieces.jobPid != 0, c.starts);
    if (editor.pieces.jobPid != 0) {
      runJobToItsEnd();
      std::remove((dir + "/go").c_str());
      std::remove((dir + "/done").c_str());
    }
  }

  const std::string refusing = tmp / "refusing.sh";
  writeText(refusing, "#!/bin/sh\ntouch \"$OSTREL_PIECE_PREVIEWS/ran\"\nexit 1\n");
  ::chmod(refusing.c_str(), 0755);
  editor.previewProgram = refusing;
  editor.paletteMap = mapOf({node(1, 0, 0, 0)});
  editor.startPieces(editor.paletteMap);
  ASSERT_NE(editor.pieces.jobPid, 0);
  finishJob();
  EXPECT_TRUE(exists(dir + "/refused"));
  std::remove((dir + "/ran").c_str());
  for (int open = 0; open < 3; ++open) {
    editor.startPieces(editor.paletteMap);
    EXPECT_EQ(editor.pieces.jobPid, 0) << "the same job is not asked again";
  }
  // Another piece in the palette is another job.
  editor.paletteUse[4] = {1, 1};
  editor.startPieces(editor.paletteMap);
  ASSERT_NE(editor.pieces.jobPid, 0);
  finishJob();
  EXPECT_TRUE(exists(dir + "/ran"));
}

// The cache folder's files are read only when regular and of a sane size, and replaced rather than
// written through: a FIFO in place of one would otherwise hold the editor for ever, and a huge one
// would be read whole.
TEST_F(Palette, CacheFilesThatAreNotPlainSmallFilesHoldNothingUp) {
  editor.paletteUse = {{1, {1, 1}}};
  editor.paletteMap = mapOf({node(1, 0, 0, 0)});
  struct Case {
    const char* name;
    bool cacheDone, starts;
  } cases[] = {{"refused", false, true}, {"job", false, true}, {"stamp", true, true}, {"bounds.txt", true, false}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    validCache();
    if (!c.cacheDone) std::remove((dir + "/done").c_str());
    std::remove((dir + "/" + c.name).c_str());
    ASSERT_EQ(::mkfifo((dir + "/" + c.name).c_str(), 0644), 0);
    editor.startPieces(editor.paletteMap);
    EXPECT_EQ(editor.pieces.jobPid != 0, c.starts);
    if (editor.pieces.jobPid != 0) {
      runJobToItsEnd();
      EXPECT_EQ(readText(dir + "/stamp"), Editor::previewStamp());
    }
    for (const char* made : {"go", "done", "env.txt", "job", "refused", "stamp", "bounds.txt"})
      std::remove((dir + "/" + made).c_str());
  }
  // A refusal file far beyond any job is not read, so not taken as this job's refusal.
  validCache();
  std::remove((dir + "/done").c_str());
  writeText(dir + "/refused", "");
  ASSERT_EQ(::truncate((dir + "/refused").c_str(), off_t{1} << 40), 0);
  editor.startPieces(editor.paletteMap);
  EXPECT_NE(editor.pieces.jobPid, 0);
}

TEST_F(Palette, ChildGetsItsEnvironmentArgumentsAndProgress) {
  ::setenv("OSTREL_SCRIPT", "tap 1 1", 1);
  ::setenv("OSTREL_SHOT", "/tmp/x.png", 1);
  ::setenv("OSTREL_REPLAY", "/tmp/r", 1);
  ::setenv("OSTREL_PIECE_IDS", "99", 1);
  editor.doc.map = mapOf({});
  editor.loadPalette();  // the chapter does not open: the level's own map, which has no pieces
  EXPECT_EQ(editor.pieces.jobPid, 0);
  EXPECT_TRUE(editor.paletteUse.empty());

  editor.paletteUse = {{40, {1, 1}}, {3, {2, 1}}};
  editor.paletteMap = mapOf({node(3, 0, 0, 0), node(40, 0, 0, 0)});
  editor.startPieces(editor.paletteMap);
  ::unsetenv("OSTREL_SCRIPT");
  ::unsetenv("OSTREL_SHOT");
  ::unsetenv("OSTREL_REPLAY");
  ::unsetenv("OSTREL_PIECE_IDS");
  ASSERT_NE(editor.pieces.jobPid, 0);
  awaitStarted(dir);

  EXPECT_EQ(readText(dir + "/args.txt"), "--no-launcher\n--game\n" + port::files::gameSource() + "\n");
  std::vector<std::string> env;
  std::istringstream lines(readText(dir + "/env.txt"));
  for (std::string line; std::getline(lines, line);) env.push_back(line);
  auto has = [&](const std::string& entry) { return std::find(env.begin(), env.end(), entry) != env.end(); };
  auto named = [&](const std::string& name) {
    return std::count_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
  };
  EXPECT_TRUE(has("OSTREL_PIECE_PREVIEWS=" + dir));
  EXPECT_TRUE(has("OSTREL_PIECE_PALETTE=2,3"));
  EXPECT_TRUE(has("OSTREL_PIECE_IDS=3,40,271,270"));
  EXPECT_EQ(named("OSTREL_PIECE_IDS"), 1);
  EXPECT_TRUE(has("ALSOFT_DRIVERS=null"));
  EXPECT_TRUE(has("SDL_VIDEODRIVER=offscreen"));
  EXPECT_TRUE(has("OSTREL_WINDOW_SIZE=1024x768"));
  for (const char* left : {"OSTREL_SCRIPT", "OSTREL_SHOT", "OSTREL_REPLAY"}) EXPECT_EQ(named(left), 0) << left;
  // The stamp holds a line feed: the shell's env shows its first line with the name.
  EXPECT_TRUE(has("OSTREL_PIECE_STAMP=" + port::files::gameSource()));

  // Progress: read at most every 500 ms; a total of 0 or no numbers keeps the last values.
  editor.pieces.progressTick = 0;
  editor.pollPieces(400);
  EXPECT_EQ(editor.pieces.total, 0);
  editor.pollPieces(501);
  EXPECT_EQ(editor.pieces.done, 12);
  EXPECT_EQ(editor.pieces.total, 40);
  for (const char* text : {"12 0", "", "x y", "30"}) {
    writeText(dir + "/progress", text);
    editor.pollPieces(editor.pieces.progressTick + 501);
    EXPECT_EQ(editor.pieces.done, 12) << text;
    EXPECT_EQ(editor.pieces.total, 40) << text;
  }
  std::remove((dir + "/progress").c_str());
  editor.pollPieces(editor.pieces.progressTick + 501);
  EXPECT_EQ(editor.pieces.total, 40);
  // A second start while the job runs starts no other child and reads what is there.
  const int pid = editor.pieces.jobPid;
  editor.startPieces(editor.paletteMap);
  EXPECT_EQ(editor.pieces.jobPid, pid);
  EXPECT_EQ(editor.pieces.boxes.count(1), 1u);

  writeText(dir + "/go", "");
  finishJob();
  EXPECT_EQ(editor.pieces.done, 0);
  EXPECT_EQ(editor.pieces.total, 0);
  EXPECT_EQ(readText(dir + "/stamp"), Editor::previewStamp());
  EXPECT_EQ(editor.pieces.boxes.count(1), 1u);
}

TEST_F(Palette, SwitchingPaletteDuringAJobStampsTheJobsOwnFolder) {
  editor.paletteUse = {{1, {1, 1}}};
  editor.paletteMap = mapOf({node(1, 0, 0, 0)});
  editor.startPieces(editor.paletteMap);
  ASSERT_NE(editor.pieces.jobPid, 0);
  const std::string first = dir;
  awaitStarted(first);

  editor.doc.palette = "chapter_0" + std::to_string(++s_serial);
  const std::string second = Editor::cacheDir() + "/pieces/" + editor.doc.palette;
  const int pid = editor.pieces.jobPid;
  editor.startPieces(editor.paletteMap);
  EXPECT_EQ(editor.pieces.jobPid, pid);
  EXPECT_EQ(editor.pieces.dir, second);

  writeText(first + "/go", "");
  uint32_t now = 1000;
  testsupport::waitUntil([&] {
    editor.pollPieces(now += 10);
    return editor.pieces.jobPid != pid;
  });
  EXPECT_EQ(readText(first + "/stamp"), Editor::previewStamp());
  EXPECT_FALSE(exists(second + "/stamp"));
  // The new palette's job follows at once, in its own folder.
  ASSERT_NE(editor.pieces.jobPid, 0);
  EXPECT_EQ(editor.pieces.jobDir, second);
  awaitStarted(second);
}

TEST_F(Palette, UnsafeNamesAndIndicesStartNoChild) {
  editor.paletteUse = {{1, {1, 1}}};
  for (const char* name : {"../escape", "a/b", "", "CHAPTER"}) {
    editor.doc.palette = name;
    editor.startPieces(mapOf({node(1, 0, 0, 0)}));
    EXPECT_EQ(editor.pieces.jobPid, 0) << name;
    EXPECT_TRUE(editor.pieces.dir.empty()) << name;
  }
  EXPECT_FALSE(exists(Editor::cacheDir() + "/escape"));
  editor.doc.palette = "chapter_0" + std::to_string(++s_serial);
  for (auto [palette, modelSet] : {std::pair{-1, 0}, {0, -4}, {256, 1}, {1, 100000}}) {
    Map m = mapOf({node(1, 0, 0, 0)});
    m.paletteIndex = palette;
    m.modelSetIndex = modelSet;
    editor.startPieces(m);
    EXPECT_EQ(editor.pieces.jobPid, 0) << palette << "," << modelSet;
  }
  // A preview child itself never starts another.
  ::setenv("OSTREL_PIECE_PREVIEWS", "/tmp", 1);
  editor.startPieces(mapOf({node(1, 0, 0, 0)}));
  ::unsetenv("OSTREL_PIECE_PREVIEWS");
  EXPECT_EQ(editor.pieces.jobPid, 0);
  // A program that does not start leaves no job behind.
  editor.previewProgram = tmp / "missing";
  editor.startPieces(mapOf({node(1, 0, 0, 0)}));
  EXPECT_EQ(editor.pieces.jobPid, 0);
  EXPECT_TRUE(editor.pieces.boxes.empty());
}

TEST_F(Palette, MeasurementFilesParseRecordByRecord) {
  validCache();
  editor.paletteUse = {{1, {1, 1}}};
  // No bounds.txt: nothing else is read.
  writeText(dir + "/sides.txt", "1 0.5 0.5 0.5\n");
  writeText(dir + "/views.txt", "1 0.5\n");
  editor.loadBoxes();
  EXPECT_TRUE(editor.pieces.boxes.empty());
  EXPECT_TRUE(editor.pieces.sides.empty());
  EXPECT_TRUE(editor.pieces.frontCoverage.empty());
  EXPECT_TRUE(editor.pieces.groups.empty());

  writeText(dir + "/bounds.txt", "1 0 0 0 1 1 1\n2\t-1 -2 -3 4 5 6  1 0 0 0 9 9 9\n3 0 0 0 1 1 x\n4 0 0 0 1 1 1\n");
  writeText(dir + "/sides.txt", "1 0.1 0.2 0.3\n2 0.4 0.5");
  writeText(dir + "/surface.txt", "1 -0.5 2.5 -1 1 1 1 0 0 -1 0 1 2.5\n2 0 0 0 0 0 0 0 0 0 0 0\n");
  writeText(dir + "/views.txt", "garbage");
  editor.loadBoxes();
  ASSERT_EQ(editor.pieces.boxes.size(), 2u);
  EXPECT_EQ(editor.pieces.boxes.at(1), (std::array<float, 6>{0, 0, 0, 9, 9, 9}));
  EXPECT_EQ(editor.pieces.boxes.at(2), (std::array<float, 6>{-1, -2, -3, 4, 5, 6}));
  ASSERT_EQ(editor.pieces.sides.size(), 1u);
  EXPECT_FLOAT_EQ(editor.pieces.sides.at(1)[2], 0.3f);
  ASSERT_EQ(editor.pieces.faces.size(), 1u);
  const Editor::PieceFace& f = editor.pieces.faces.at(1);
  EXPECT_TRUE(f.hasFront);
  EXPECT_FLOAT_EQ(f.topY, 2.5f);
  EXPECT_FLOAT_EQ(f.frontMinX, -1);
  EXPECT_FLOAT_EQ(f.frontMaxY, 2.5f);
  EXPECT_TRUE(editor.pieces.frontCoverage.empty());
}

TEST_F(Palette, CapPiecesSitOnBlockTops) {
  validCache();
  // Each piece is 4 wide and 1 high; the block spans x 0…10 with its top at y 2.
  struct Case {
    const char* name;
    float x, y, z;
    bool cap;
  };
  const Case cases[] = {
      {"on top, inside", 3, 1, 0, true},
      {"0.14 above", 3, 1.14f, 0, true},
      {"0.04 below", 3, 0.96f, 0, true},
      {"0.2 above", 3, 1.2f, 0, false},
      {"0.1 below", 3, 0.9f, 0, false},
      {"87 % overlap", 6.5f, 1, 0, true},
      {"80 % overlap", 6.8f, 1, 0, false},
      {"behind the run line", 3, 1, -1.1f, false},
      {"in front of it", 3, 1, 1.1f, false},
  };
  std::string bounds;
  std::vector<Node> nodes;
  int piece = 10;
  for (const Case& c : cases) {
    bounds += std::to_string(piece) + " 0 0 -0.5 4 1 0.5\n";
    nodes.push_back(node(piece++, c.x, c.y, c.z));
  }
  writeText(dir + "/bounds.txt", bounds);
  editor.paletteMap = mapOf(nodes);
  Shape block{0, 0, toFix(10), toFix(2), 0, 0, 0};
  Shape ramp{0, 0, toFix(10), toFix(2), 1, 0, 0};
  Shape wallRun{0, 0, toFix(10), toFix(2), 0, 0, 1};
  for (bool realBlock : {true, false}) {
    editor.paletteMap.shapes = realBlock ? std::vector<Shape>{ramp, block} : std::vector<Shape>{ramp, wallRun};
    editor.loadBoxes();
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
      EXPECT_EQ(editor.pieces.caps.count(10 + i) == 1, realBlock && cases[i].cap) << cases[i].name;
  }
}

TEST_F(Palette, GroupsFollowSizeCoverageAndDepth) {
  validCache();
  struct Case {
    const char* name;
    std::string box;  // lo and hi
    float view, left, right, top;  // −2: no record
    int group;
  };
  const Case cases[] = {
      {"2 × 3 × 5", "0 0 0 2 3 5", -2, 0, 0, -2, 6},
      {"5 × 2 × 0.5", "0 0 0 5 2 0.5", -2, 0, 0, -2, 4},
      {"5 × 3 × 0.8", "0 0 0 5 3 0.8", -2, 0, 0, -2, 3},
      {"6 × 3.5 × 4", "0 0 0 6 3.5 4", -2, 0, 0, -2, 4},
      {"frame, coverage 0.2", "0 0 0 6 8 6", 0.2f, 0, 0, -2, 5},
      {"roofed top", "0 0 0 6 8 6", 0.9f, 0, 0, 0.75f, 0},
      {"corner", "0 0 0 6 8 6", 0.9f, 0.85f, 0, 0.5f, 1},
      {"section", "0 0 0 6 8 6", 0.9f, 0.3f, 0.2f, 0.5f, 2},
      {"not measured view", "0 0 0 6 8 6", -1, 0, 0.8f, 0.5f, 1},
      {"no sides", "0 0 0 6 8 6", -2, 0, 0, -2, 2},
  };
  std::string bounds, sides, views;
  int piece = 100;
  for (const Case& c : cases) {
    const std::string id = std::to_string(piece);
    bounds += id + " " + c.box + "\n";
    if (c.view != -2) views += id + " " + std::to_string(c.view) + "\n";
    if (c.top != -2) sides += id + " " + std::to_string(c.left) + " " + std::to_string(c.right) + " " + std::to_string(c.top) + "\n";
    editor.paletteUse[piece++] = {1, 1};
  }
  editor.paletteUse[999] = {1, 1};  // no box
  writeText(dir + "/bounds.txt", bounds);
  writeText(dir + "/sides.txt", sides);
  writeText(dir + "/views.txt", views);
  editor.loadBoxes();
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
    EXPECT_EQ(editor.pieces.groups.at(100 + i), cases[i].group) << cases[i].name;
  EXPECT_EQ(editor.pieces.groups.at(999), 8);

  // Placed 10 times: 6 behind the run line makes it background, 5 does not.
  for (int behind : {6, 5}) {
    std::vector<Node> nodes;
    for (int i = 0; i < 10; ++i) nodes.push_back(node(100, 0, 0, i < behind ? -2.5f - 5 : 0));
    editor.paletteMap = mapOf(nodes);
    editor.loadBoxes();
    EXPECT_EQ(editor.pieces.groups.at(100), behind == 6 ? 7 : 6) << behind;
  }
}

TEST(PaletteGrid, MostUsedFirstThenById) {
  const std::map<int, std::pair<int, uint8_t>> use{{40, {5, 1}}, {12, {5, 1}}, {7, {9, 1}}, {3, {1, 1}}};
  std::vector<int> order;
  for (auto [count, id] : paletteOrder(use, {}, false)) order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{7, 12, 40, 3}));
  std::map<int, Editor::PieceFace> faces;
  faces[12].hasFront = true;
  faces[40].hasFront = false;
  const auto surfaces = paletteOrder(use, faces, true);
  ASSERT_EQ(surfaces.size(), 1u);
  EXPECT_EQ(surfaces[0], (std::pair<int, int>{5, 12}));
}

TEST(PaletteGrid, GroupHeadersOnlyOnceGroupsAreKnown) {
  s_ru = false;
  testui::HeadlessGui gui;
  Editor editor{"", 1, nullptr};
  editor.paletteUse = {{1, {3, 1}}, {2, {1, 1}}, {3, {2, 1}}};
  editor.pieces.jobPid = 1;  // a job runs: no picture file is touched
  auto headers = [&] {
    gui.begin();
    editor.pieceGrid(-1, false);
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    gui.end();
    return w;
  };
  // No groups: one flat list of tiles and no header.
  ImGuiWindow* flat = headers();
  EXPECT_EQ(flat->StateStorage.GetInt(flat->GetID("Other · 1##group8"), -1), -1);
  EXPECT_EQ(editor.pieces.images.size(), 0u);
  editor.pieces.groups = {{1, 6}, {2, 6}, {3, 42}};
  editor.pieceId = 3;
  ImGuiWindow* w = headers();
  // The group holding the selected piece opened by itself; the other stays closed.
  EXPECT_TRUE(w->StateStorage.GetInt(w->GetID("Other · 1##group8"), 0) != 0);
  EXPECT_FALSE(w->StateStorage.GetInt(w->GetID("Props · 2##group6"), 0) != 0);
  EXPECT_STREQ(pieceGroupName(8), "Other");
  EXPECT_STREQ(pieceGroupName(-3), "Other");
  editor.pieces.jobPid = 0;
}

}  // namespace
