// The editor's document on a synthetic game copy: opening level folders and chapters, making new
// levels, test runs through a stand-in game, the titles, and the test-run child's lifecycle.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "apple/files/Files.h"
#include "editor/EditorApp.h"
#include "editor/Level.h"
#include "online/Json.h"
#include "platform/levels/LevelFile.h"
#include "platform/process/Process.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/levels/MapBytes.h"
#include "support/child/RunIsolated.h"
#include "support/wait/WaitUntil.h"

using namespace port::editor;

namespace {

// Started as the piece-picture child of a new level, this program ends at once: these tests
// make no pictures.
const bool kNoPreviewChild = [] {
  if (std::getenv("OSTREL_PIECE_PREVIEWS") != nullptr) _exit(0);
  return false;
}();

// Started by launch with this variable set, the test program stands in for the game: it writes
// its arguments (NUL-separated) to the file named and ends.
const bool kStandIn = [] {
  const char* out = std::getenv("EDITOR_TEST_ARGV_OUT");
  if (out == nullptr) return false;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(out, std::ios::binary) << args;
  // Asked to stay, it stays until the named file appears, then marks that it lived to see it.
  if (const char* hold = std::getenv("EDITOR_TEST_HOLD")) {
    const std::string release = hold;
    testsupport::waitUntil([&] { return std::filesystem::exists(release); });
    std::ofstream(release + ".seen") << "seen";
  }
  _exit(0);
}();

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

std::string text(std::vector<uint8_t> const& v) { return std::string(v.begin(), v.end()); }

Map chapterMap() {
  Map m = levelsupport::minimalMap(false);
  m.paletteIndex = 3;
  m.modelSetIndex = 2;
  Shape s;
  s.minX = toFix(-20);
  s.minY = toFix(-4);
  s.maxX = toFix(40);
  s.maxY = toFix(2);
  m.shapes.push_back(s);
  Layer layer;
  layer.columns.resize(1);
  layer.columns[0].sections.resize(1);
  Node n;
  n.piece = 17;
  layer.columns[0].sections[0].nodes = {n, n};
  m.layers.push_back(layer);
  EXPECT_TRUE(rebuildStrips(&m));
  return m;
}

class EditorDoc : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    copy.addFile("res/chapter_01.bin", text(writeMap(chapterMap())));
    copy.addFile("res/multiplayer_2.bin", text(writeMap(levelsupport::minimalMap(true))));
    copy.addFile("res/chapter_02.bin", "\x00\x01");
    const std::string app = copy.writeApp(tmp.path());
    // Not regular files: a FIFO and a link to an endless device.
    ASSERT_EQ(::mkfifo((app + "/res/chapter_07.bin").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("/dev/zero", (app + "/res/chapter_08.bin").c_str()), 0);
    ASSERT_TRUE(port::files::openGame(app, nullptr));
  }
  void SetUp() override { std::filesystem::remove_all(levelsDir()); }

  static void writeLevel(std::string const& id, std::string const& json, std::string const& map) {
    const std::string folder = levelsDir() + "/" + id;
    ASSERT_TRUE(testsupport::makeDirs(folder));
    ASSERT_TRUE(testsupport::writeFile(folder + "/level.json", json));
    if (!map.empty()) {
      ASSERT_TRUE(testsupport::writeFile(folder + "/level.bin", map));
    }
  }
  static std::string raceMap() { return text(writeMap(levelsupport::minimalMap(false))); }

  Editor editor{"corvanta", 1.5f, nullptr};
};

TEST_F(EditorDoc, OpenLevelReadsTheDescriptionLeniently) {
  writeLevel("array", "[]", raceMap());
  writeLevel("full",
             "{\"name\": \"Roof\", \"author\": \"Ann\", \"palette\": \"chapter_01\", \"version\": 7, \"origin\": \"empty\","
             " \"description\": \"d\", \"mode\": \"bags\", \"timeLimit\": 300000, \"supports\": \"hidden\"}",
             text(writeMap(levelsupport::minimalMap(true))));
  writeLevel("oddlimit", "{\"mode\": \"bags\", \"timeLimit\": 5}", raceMap());

  Doc d;
  std::string error;
  ASSERT_TRUE(openLevel("array", &d, &error)) << error;
  EXPECT_TRUE(d.open);
  EXPECT_EQ(d.name, "");
  EXPECT_EQ(d.origin, "chapter");
  EXPECT_EQ(d.version, 1);
  EXPECT_FALSE(d.bags);
  EXPECT_EQ(d.timeLimit, 180000);
  EXPECT_EQ(d.server, "");

  ASSERT_TRUE(openLevel("full", &d, &error)) << error;
  EXPECT_EQ(d.id, "full");
  EXPECT_EQ(d.name, "Roof");
  EXPECT_EQ(d.author, "Ann");
  EXPECT_EQ(d.palette, "chapter_01");
  EXPECT_EQ(d.version, 7);
  EXPECT_EQ(d.origin, "empty");
  EXPECT_EQ(d.description, "d");
  EXPECT_TRUE(d.bags);
  EXPECT_EQ(d.timeLimit, 300000);
  EXPECT_EQ(d.supports, "hidden");

  ASSERT_TRUE(openLevel("oddlimit", &d, &error));
  EXPECT_EQ(d.timeLimit, 180000);
}

TEST_F(EditorDoc, OpenLevelFailuresLeaveTheDocumentAlone) {
  writeLevel("nojson", "{not json", raceMap());
  writeLevel("nomap", "{}", "");
  writeLevel("short", "{}", raceMap().substr(0, 20));
  writeLevel("tail", "{}", raceMap() + "x");
  const std::string longId(65, 'a');
  struct Case {
    std::string id, error;
  } cases[] = {
      {"missing", "missing: нет level.json или level.bin"},
      {"nojson", "nojson: level.json — не объект JSON"},
      {"nomap", "nomap: нет level.json или level.bin"},
      {"short", "уровень short: файл обрывается"},
      {"tail", "уровень tail: лишние байты в конце"},
      {"../levels/nojson", "../levels/nojson: нет level.json или level.bin"},
      {longId, longId + ": нет level.json или level.bin"},
      {"уровень", "уровень: нет level.json или level.bin"},
  };
  s_ru = true;
  for (auto const& c : cases) {
    Doc d;
    d.name = "kept";
    std::string error;
    EXPECT_FALSE(openLevel(c.id, &d, &error)) << c.id;
    EXPECT_EQ(error, c.error) << c.id;
    EXPECT_EQ(d.name, "kept");
    EXPECT_FALSE(d.open);
  }
  s_ru = false;
  Doc d;
  std::string error;
  EXPECT_FALSE(openLevel("missing", &d, &error));
  EXPECT_EQ(error, "missing: no level.json or level.bin");
}

// The online link keeps the author's account, so a saved downloaded level still reads as
// someone else's; members beyond the four are dropped.
TEST_F(EditorDoc, TheServerLinkSurvivesASave) {
  writeLevel("net",
             "{\"name\": \"N\", \"server\": {\"id\": \"a\\\"b\", \"version\": 3, \"board\": \"main\", \"authorId\": \"u7\","
             " \"extra\": 1}}",
             raceMap());
  writeLevel("mine", "{\"server\": {\"id\": \"x\"}}", raceMap());
  writeLevel("scalar", "{\"server\": 5}", raceMap());
  Doc d;
  std::string error;
  ASSERT_TRUE(openLevel("net", &d, &error));
  EXPECT_EQ(d.server, "{\"id\": \"a\\\"b\", \"version\": 3, \"board\": \"main\", \"authorId\": \"u7\"}");
  EXPECT_EQ(save(&d), "");
  port::online::Json j;
  ASSERT_TRUE(port::platform::readJson(levelsDir() + "/net/level.json", &j));
  const port::platform::LevelInfo info = port::platform::readLevelInfo(j);
  EXPECT_EQ(info.serverAuthorId, "u7");
  EXPECT_EQ(info.serverId, "a\"b");
  EXPECT_EQ(info.serverVersion, 3);
  EXPECT_EQ(j["server"]["extra"].type(), port::online::Json::Null);

  ASSERT_TRUE(openLevel("mine", &d, &error));
  EXPECT_EQ(d.server, "{\"id\": \"x\", \"version\": 0, \"board\": \"\"}");
  ASSERT_TRUE(openLevel("scalar", &d, &error));
  EXPECT_EQ(d.server, "");
}

// The online record belongs to the catalogue: an upload (or an unpublish) that wrote it while the
// level was open in the editor is kept by the editor's next save, whose own fields it writes.
TEST_F(EditorDoc, ASaveKeepsTheOnlineRecordWrittenWhileTheLevelWasOpen) {
  namespace p = port::platform;
  auto card = [](const char* id) {
    port::online::Json j;
    EXPECT_TRUE(p::readJson(levelsDir() + "/" + id + "/level.json", &j));
    return p::readLevelInfo(j);
  };
  writeLevel("fresh", "{\"name\": \"Old\", \"origin\": \"empty\"}", raceMap());
  writeLevel("published",
             "{\"name\": \"Old\", \"origin\": \"uploaded\", \"server\": {\"id\": \"s9\", \"version\": 2, "
             "\"board\": \"b\"}}",
             raceMap());
  Doc up, down;
  std::string error;
  ASSERT_TRUE(openLevel("fresh", &up, &error));
  ASSERT_TRUE(openLevel("published", &down, &error));
  // Meanwhile another program uploads the first and unpublishes the second.
  ASSERT_TRUE(p::changeLevelInfo("fresh", [](p::LevelInfo& c) {
    c.origin = "uploaded";
    c.hasServer = true;
    c.serverId = "s1";
    c.serverVersion = 4;
    c.serverBoard = "main";
  }));
  ASSERT_TRUE(p::changeLevelInfo("published", [](p::LevelInfo& c) {
    c.origin = "empty";
    c.hasServer = false;
  }));
  up.name = down.name = "New";
  EXPECT_EQ(save(&up), "");
  EXPECT_EQ(save(&down), "");
  const p::LevelInfo uploaded = card("fresh"), unpublished = card("published");
  EXPECT_EQ(uploaded.name, "New");
  EXPECT_EQ(uploaded.origin, "uploaded");
  EXPECT_TRUE(uploaded.hasServer);
  EXPECT_EQ(uploaded.serverId, "s1");
  EXPECT_EQ(uploaded.serverVersion, 4);
  EXPECT_EQ(up.origin, "uploaded");
  EXPECT_EQ(up.server, "{\"id\": \"s1\", \"version\": 4, \"board\": \"main\"}");
  EXPECT_EQ(unpublished.name, "New");
  EXPECT_EQ(unpublished.origin, "empty");
  EXPECT_FALSE(unpublished.hasServer);
  EXPECT_EQ(down.server, "");
}

TEST_F(EditorDoc, OpenChapterReadsTheGameCopy) {
  Map m;
  std::string error;
  ASSERT_TRUE(openChapter("chapter_01", &m, &error)) << error;
  EXPECT_EQ(m.paletteIndex, 3);
  s_ru = false;
  EXPECT_FALSE(openChapter("chapter_09", &m, &error));
  EXPECT_EQ(error, "chapter_09: not in the game copy");
  EXPECT_FALSE(openChapter("../../etc/passwd", &m, &error));
  EXPECT_EQ(error, "../../etc/passwd: not in the game copy");
  EXPECT_FALSE(openChapter("chapter_02", &m, &error));
  EXPECT_EQ(error, "the file ends early");
  // Not a regular file: refused at once, not waited on or read for ever.
  for (const char* name : {"chapter_07", "chapter_08"}) {
    EXPECT_FALSE(openChapter(name, &m, &error));
    EXPECT_EQ(error, std::string(name) + ": not in the game copy");
  }
  // The same for a level's own map.
  writeLevel("piped", "{}", "");
  ASSERT_EQ(::mkfifo((levelsDir() + "/piped/level.bin").c_str(), 0644), 0);
  Doc d;
  EXPECT_FALSE(openLevel("piped", &d, &error));
  EXPECT_EQ(error, "piped: level.bin is not a regular file");
}

TEST_F(EditorDoc, CreateRefusesBadIdsAndTakenNames) {
  s_ru = false;
  const std::string bad[] = {std::string(65, 'a'), "", "a/b", "a.b", "a b", "уровень", "..", "/"};
  for (auto const& id : bad) {
    editor.newLevelError.clear();
    EXPECT_FALSE(editor.create(id, "chapter_01", true)) << id;
    EXPECT_EQ(editor.newLevelError, "id: latin, digits, - and _") << id;
  }
  EXPECT_FALSE(std::filesystem::exists(levelsDir() + "/a"));
  EXPECT_TRUE(editor.create("a", "chapter_01", true)) << editor.newLevelError;
  EXPECT_TRUE(editor.create(std::string(64, 'Z'), "chapter_01", false)) << editor.newLevelError;
  EXPECT_FALSE(editor.create("a", "chapter_01", true));
  EXPECT_EQ(editor.newLevelError, "a already exists");
  EXPECT_FALSE(editor.create("b", "chapter_07", true));
  EXPECT_EQ(editor.newLevelError, "chapter_07: not in the game copy");
  EXPECT_EQ(editor.doc.id, std::string(64, 'Z'));
}

TEST_F(EditorDoc, CreateFromScratchOnAChapterAndAnArena) {
  ASSERT_TRUE(editor.create("race", "chapter_01", true)) << editor.newLevelError;
  Doc const& d = editor.doc;
  EXPECT_TRUE(d.open);
  EXPECT_EQ(d.name, "race");
  EXPECT_EQ(d.palette, "chapter_01");
  EXPECT_EQ(d.origin, "empty");
  EXPECT_FALSE(d.bags);
  EXPECT_EQ(d.map.paletteIndex, 3);
  EXPECT_EQ(d.map.modelSetIndex, 2);
  ASSERT_EQ(d.map.shapes.size(), 1u);
  EXPECT_EQ(d.map.shapes[0].minX, toFix(-90));
  EXPECT_EQ(d.map.shapes[0].maxY, 0);
  ASSERT_EQ(d.map.starts.size(), 1u);
  ASSERT_EQ(d.map.finishes.size(), 1u);
  EXPECT_EQ(d.map.finishes[0], (std::array<int32_t, 4>{toFix(200), 0, toFix(10), toFix(6)}));
  EXPECT_TRUE(d.map.objects.empty());
  EXPECT_FLOAT_EQ(editor.view.center.x, 30);
  EXPECT_FLOAT_EQ(editor.view.center.y, 0);
  EXPECT_FLOAT_EQ(editor.view.zoom, 12);
  EXPECT_EQ(editor.paletteUse.at(17).first, 2);
  EXPECT_TRUE(std::filesystem::exists(levelsDir() + "/race/level.bin"));
  EXPECT_EQ(d.status, "saved: " + levelsDir() + "/race");

  ASSERT_TRUE(editor.create("hunt", "multiplayer_2", true)) << editor.newLevelError;
  EXPECT_TRUE(editor.doc.bags);
  EXPECT_EQ(editor.doc.origin, "empty");
  EXPECT_TRUE(editor.doc.map.finishes.empty());
  ASSERT_EQ(editor.doc.map.objects.size(), 1u);
  EXPECT_EQ(editor.doc.map.objects[0].type, 3);
  EXPECT_EQ(editor.doc.map.objects[0].x, toFix(20));
  EXPECT_EQ(editor.doc.timeLimit, 180000);

  ASSERT_TRUE(editor.create("copy", "multiplayer_2", false));
  EXPECT_EQ(editor.doc.origin, "chapter");
  EXPECT_TRUE(editor.doc.bags);
  ASSERT_TRUE(editor.create("chcopy", "chapter_01", false));
  EXPECT_EQ(editor.doc.map.shapes.size(), 1u);
  EXPECT_EQ(editor.doc.map.layers.size(), 1u);
}

// A level that cannot be written is not opened: the editor keeps what it had.
TEST_F(EditorDoc, CreateThatCannotWriteChangesNothing) {
  ASSERT_TRUE(editor.create("first", "chapter_01", true));
  editor.view.center = ImVec2(5, 6);
  std::filesystem::remove_all(levelsDir());
  ASSERT_TRUE(testsupport::writeFile(levelsDir(), "not a folder"));
  s_ru = false;
  EXPECT_FALSE(editor.create("second", "multiplayer_2", true));
  EXPECT_EQ(editor.newLevelError.rfind("cannot write ", 0), 0u) << editor.newLevelError;
  EXPECT_EQ(editor.doc.id, "first");
  EXPECT_FALSE(editor.doc.bags);
  EXPECT_EQ(editor.paletteUse.count(17), 1u);
  EXPECT_FLOAT_EQ(editor.view.center.x, 5);
  std::filesystem::remove(levelsDir());
}

std::vector<std::string> recordedArgs(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  size_t from = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == '\0') {
      out.push_back(all.substr(from, i - from));
      from = i + 1;
    }
  return out;
}

// Blocks until the child has ended without reaping it, so that the editor's own poll reaps it.
void waitEnded(int pid) {
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
}

TEST_F(EditorDoc, LaunchPassesTheGameFirst) {
  gamecopy::TempDir tmp;
  const std::string out = tmp.path() + "/argv";
  setenv("EDITOR_TEST_ARGV_OUT", out.c_str(), 1);
  const int pid = launch({"--editor", "lvl", "--game", "/other.ipa", ""}, "unused");
  unsetenv("EDITOR_TEST_ARGV_OUT");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::vector<std::string> args = recordedArgs(out);
  ASSERT_EQ(args.size(), 8u);
  EXPECT_EQ(args[0], port::platform::process::selfPath());
  EXPECT_EQ(args[1], "--game");
  EXPECT_EQ(args[2], port::files::gameSource());
  EXPECT_EQ(std::vector<std::string>(args.begin() + 3, args.end()),
            (std::vector<std::string>{"--editor", "lvl", "--game", "/other.ipa", ""}));
}

// The editor opened from the launcher (and the editor's test run) is a window the player works in:
// neither the thread that opened it ending nor its opener ending takes it down with its work.
TEST_F(EditorDoc, ALaunchedEditorOutlivesWhoOpenedIt) {
  gamecopy::TempDir tmp;
  const std::string out = tmp.path() + "/argv", release = tmp.path() + "/release";
  EXPECT_ISOLATED([&] {
    setenv("EDITOR_TEST_ARGV_OUT", out.c_str(), 1);
    setenv("EDITOR_TEST_HOLD", release.c_str(), 1);
    int pid = -1;
    std::thread([&] { pid = launch({"--editor", "lvl"}, "unused"); }).join();
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(out); }));
  });
  gamecopy::writeFile(release, "go");
  EXPECT_TRUE(testsupport::waitUntil([&] { return std::filesystem::exists(release + ".seen"); }))
      << "the editor ended with whoever opened it";
}

TEST_F(EditorDoc, TestRunStartsTheGameOnlyOnAMapItTakes) {
  gamecopy::TempDir tmp;
  const std::string out = tmp.path() + "/argv";
  ASSERT_TRUE(editor.create("run", "chapter_01", true));
  editor.sel.kind = Kind::shape;
  editor.group = {Sel{Kind::piece, 0}, Sel{Kind::shape, 0}, Sel{Kind::object, 0}};

  setenv("EDITOR_TEST_ARGV_OUT", out.c_str(), 1);
  editor.test();
  unsetenv("EDITOR_TEST_ARGV_OUT");
  ASSERT_GT(editor.testPid, 0);
  EXPECT_EQ(editor.doc.status, "game started: level run");
  EXPECT_EQ(editor.sel.kind, Kind::none);
  ASSERT_EQ(editor.group.size(), 2u);
  EXPECT_EQ(editor.group[0].kind, Kind::piece);
  EXPECT_EQ(editor.group[1].kind, Kind::object);
  waitEnded(editor.testPid);
  EXPECT_TRUE(editor.pollTest());
  EXPECT_EQ(editor.testPid, -1);
  const std::vector<std::string> args = recordedArgs(out);
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 3, args.end()),
            (std::vector<std::string>{"--level", "run", "--test"}));

  // No start: the validator refuses, nothing is started.
  editor.doc.map.starts.clear();
  editor.testPid = 1234567;
  editor.test();
  EXPECT_EQ(editor.testPid, -1);
  EXPECT_EQ(editor.doc.status.rfind("saved, but the game will not take it: ", 0), 0u) << editor.doc.status;
}

TEST(EditorTitles, BasesAndSounds) {
  s_ru = false;
  struct {
    const char* name;
    const char* title;
  } titles[] = {
      {"multiplayer_2", "Arena Joust"}, {"multiplayer_4", "Arena Maze"},   {"multiplayer_5", "multiplayer_5"},
      {"multiplayer_x", "multiplayer_x"}, {"multiplayer_chapter_1", "Chapter multiplayer_chapter_1"},
      {"chapter_3_2", "Chapter 3-2"},   {"chapter_03_02", "Chapter 3-2"}, {"chapter_01", "Chapter 1"},
      {"chapter_-1", "Chapter -1"},     {"chapter_x", "Chapter chapter_x"}, {"menu", "Chapter menu"},
  };
  for (auto const& t : titles) EXPECT_EQ(baseTitle(t.name), t.title) << t.name;
  s_ru = true;
  EXPECT_EQ(baseTitle("multiplayer_1"), "Арена Steps");
  EXPECT_EQ(baseTitle("chapter_2"), "Глава 2");
  s_ru = false;

  struct {
    const char* file;
    const char* name;
  } sounds[] = {
      {"bgm_menu_theme.wav", "menu theme"}, {"bgm_NightRun.mp3", "Night Run"}, {"ambience_wind.ogg", "ambience wind"},
      {"BGM_Test", "BGM Test"},             {"bgm_.mp3", ""},                  {".mp3", ""},
      {"_aB", " a B"},
  };
  for (auto const& s : sounds) EXPECT_EQ(soundNameOfFile(s.file), s.name) << s.file;
  EXPECT_EQ(soundName(-3), "#-3");
}

}  // namespace
