// Level folders, level.json and the exchange file: exact layouts, lenient reading, every refusal
// of import and export, and the id and name rules.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "apple/files/Files.h"
#include "editor/Level.h"
#include "online/Json.h"
#include "online/cloud/CloudSync.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/LevelList.h"
#include "platform/levels/MapCheck.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/levels/MapBytes.h"
#include "support/child/Start.h"
#include "support/files/Files.h"
#include "support/wait/WaitUntil.h"

using namespace port::platform;
using port::online::Json;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

std::string mapText(bool bags) {
  const std::vector<uint8_t> v = port::editor::writeMap(levelsupport::minimalMap(bags));
  return std::string(v.begin(), v.end());
}

std::string b64(std::string const& bytes) { return port::online::base64Encode(bytes.data(), bytes.size()); }

// A level folder written by hand.
void makeLevel(std::string const& id, std::string const& json, std::optional<std::string> map = mapText(false)) {
  const std::string folder = levelsDir() + "/" + id;
  ASSERT_TRUE(testsupport::makeDirs(folder));
  ASSERT_TRUE(testsupport::writeFile(folder + "/level.json", json));
  if (map) {
    ASSERT_TRUE(testsupport::writeFile(folder + "/level.bin", *map));
  }
}

LevelInfo infoOf(std::string const& text) {
  Json j;
  EXPECT_TRUE(port::online::parseJson(text, &j)) << text;
  return readLevelInfo(j);
}

// An exchange file with the keys given, in that order, each value as raw JSON.
std::string exchange(std::vector<std::pair<std::string, std::string>> const& keys) {
  std::string t = "{";
  for (auto const& [k, v] : keys) t += (t.size() > 1 ? ", \"" : "\"") + k + "\": " + v;
  return t + "}";
}

std::string goodMap() { return "\"" + b64(mapText(false)) + "\""; }

std::vector<std::pair<std::string, std::string>> goodKeys() {
  return {{"corvanta", "\"level\""}, {"format", "1"},           {"id", "\"roof\""}, {"name", "\"Roof\""},
          {"palette", "\"chapter_03\""}, {"mode", "\"race\""}, {"map", goodMap()}};
}

std::vector<std::pair<std::string, std::string>> replaced(std::string const& key, std::optional<std::string> value) {
  auto keys = goodKeys();
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    if (it->first != key) continue;
    if (value)
      it->second = *value;
    else
      keys.erase(it);
    return keys;
  }
  if (value) keys.push_back({key, *value});
  return keys;
}

std::string readText(std::string const& path) { return testsupport::readFile(path); }

}  // namespace

TEST(LevelFolder, IdsPalettesAndPaths) {
  const std::pair<const char*, bool> ids[] = {
      {"a", true},     {"Level_2-b", true}, {"net-abc123", true}, {"", false},     {"../x", false},
      {"a/b", false},  {"a b", false},      {".", false},         {"ü", false},    {"x\n", false}};
  for (auto [id, ok] : ids) {
    EXPECT_EQ(validLevelId(id), ok) << id;
    EXPECT_EQ(levelFolder(id).empty(), !ok) << id;
    EXPECT_EQ(levelFile(id, "level.bin").empty(), !ok) << id;
  }
  EXPECT_TRUE(validLevelId(std::string(64, 'a')));
  EXPECT_FALSE(validLevelId(std::string(65, 'a')));
  EXPECT_EQ(levelFile("abc", "best"), port::files::dataDir() + "/levels/abc/best");

  const std::pair<const char*, bool> palettes[] = {{"chapter_03", true}, {"multiplayer_1", true}, {"", false},
                                                   {"Chapter", false},    {"../chapter", false},   {"a-b", false}};
  for (auto [p, ok] : palettes) EXPECT_EQ(validPaletteName(p), ok) << p;
  EXPECT_TRUE(validPaletteName(std::string(40, 'x')));
  EXPECT_FALSE(validPaletteName(std::string(41, 'x')));
}

TEST(LevelFolder, DescriptionLayoutIsByteExact) {
  LevelInfo bags;
  bags.name = "Roof \"Run\"";
  bags.author = "A\\B";
  bags.palette = "chapter_03";
  bags.origin = "empty";
  bags.description = "line\nnext";
  bags.bags = true;
  bags.timeLimit = 300000;
  EXPECT_EQ(levelInfoText(bags),
            "{\n"
            "  \"name\": \"Roof \\\"Run\\\"\",\n"
            "  \"author\": \"A\\\\B\",\n"
            "  \"palette\": \"chapter_03\",\n"
            "  \"version\": 1,\n"
            "  \"origin\": \"empty\",\n"
            "  \"description\": \"line\\u000anext\",\n"
            "  \"mode\": \"bags\",\n"
            "  \"timeLimit\": 300000\n"
            "}\n");

  LevelInfo online;
  online.name = "Крыши";
  online.version = 3;
  online.origin = "uploaded";
  online.timeLimit = 120000;  // not written for a race
  online.supports = "visible";
  online.hasServer = true;
  online.serverId = "abc";
  online.serverVersion = 3;
  online.serverBoard = "u-abc";
  EXPECT_EQ(levelInfoText(online),
            "{\n"
            "  \"name\": \"Крыши\",\n"
            "  \"author\": \"\",\n"
            "  \"palette\": \"\",\n"
            "  \"version\": 3,\n"
            "  \"origin\": \"uploaded\",\n"
            "  \"description\": \"\",\n"
            "  \"mode\": \"race\",\n"
            "  \"supports\": \"visible\",\n"
            "  \"server\": {\"id\": \"abc\", \"version\": 3, \"board\": \"u-abc\"}\n"
            "}\n");
  online.serverAuthorId = "u7";
  EXPECT_NE(levelInfoText(online).find("\"board\": \"u-abc\", \"authorId\": \"u7\"}\n}\n"), std::string::npos);
  // What is written reads back.
  const LevelInfo back = infoOf(levelInfoText(online));
  EXPECT_EQ(back.name, online.name);
  EXPECT_EQ(back.serverAuthorId, "u7");
  EXPECT_EQ(back.serverVersion, 3);
  EXPECT_EQ(back.supports, "visible");
}

TEST(LevelFolder, DescriptionsReadLeniently) {
  struct Case {
    const char* text;
    std::function<void(LevelInfo const&)> check;
  } cases[] = {
      {"{}",
       [](LevelInfo const& i) {
         EXPECT_FALSE(i.hasName);
         EXPECT_EQ(i.name, "");
         EXPECT_EQ(i.author, "");
         EXPECT_EQ(i.palette, "");
         EXPECT_EQ(i.description, "");
         EXPECT_EQ(i.version, 1);
         EXPECT_EQ(i.origin, "chapter");
         EXPECT_FALSE(i.bags);
         EXPECT_EQ(bagTimeLimit(i), 180000);
         EXPECT_FALSE(supportsShown(i)) << "a chapter copy hides its supports";
         EXPECT_FALSE(i.hasServer);
       }},
      {R"({"name": 5, "author": ["x"], "palette": null, "version": "2", "origin": true, "server": "abc"})",
       [](LevelInfo const& i) {
         EXPECT_FALSE(i.hasName);
         EXPECT_EQ(i.author, "");
         EXPECT_EQ(i.version, 1) << "a string is no number";
         EXPECT_EQ(i.origin, "chapter");
         EXPECT_FALSE(i.hasServer);
       }},
      {R"({"mode": "Bags", "timeLimit": 300000})", [](LevelInfo const& i) { EXPECT_FALSE(i.bags); }},
      {R"({"mode": "bags", "timeLimit": 240000})",
       [](LevelInfo const& i) {
         EXPECT_TRUE(i.bags);
         EXPECT_EQ(i.timeLimit, 240000) << "kept as stored for export";
         EXPECT_EQ(bagTimeLimit(i), 180000);
       }},
      {R"({"mode": "bags", "timeLimit": 120000.9, "origin": "empty", "supports": "sometimes"})",
       [](LevelInfo const& i) {
         EXPECT_EQ(bagTimeLimit(i), 120000);
         EXPECT_TRUE(supportsShown(i));
       }},
      {R"({"origin": "empty", "supports": "hidden", "name": "", "version": 4,
          "server": {"id": "s1", "version": 2, "board": "u-s1"}})",
       [](LevelInfo const& i) {
         EXPECT_FALSE(supportsShown(i));
         EXPECT_TRUE(i.hasName);
         EXPECT_EQ(i.version, 4);
         EXPECT_TRUE(i.hasServer);
         EXPECT_EQ(i.serverId, "s1");
         EXPECT_EQ(i.serverAuthorId, "");
       }},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(infoOf(c.text));
  }

  makeLevel("lenient", "  {\"name\": \"x\"}\n");
  makeLevel("array", "[1]");
  makeLevel("broken", "{\"name\": ");
  Json j;
  EXPECT_TRUE(readJson(levelFile("lenient", "level.json"), &j));
  EXPECT_FALSE(readJson(levelFile("array", "level.json"), &j)) << "valid JSON but no object";
  EXPECT_FALSE(readJson(levelFile("broken", "level.json"), &j));
  EXPECT_FALSE(readJson(levelFile("missing", "level.json"), &j));
  EXPECT_FALSE(readJson("", &j));
}

TEST(LevelFolder, WritesReplaceWholeFilesAndCheckThePalette) {
  makeLevel("writes", "{}");
  LevelInfo info;
  info.palette = "chapter_01";
  ASSERT_TRUE(writeLevelInfo("writes", info));
  EXPECT_EQ(readText(levelFile("writes", "level.json")), levelInfoText(info));
  info.palette = "";
  EXPECT_TRUE(writeLevelInfo("writes", info)) << "the empty default palette is allowed";

  testsupport::StderrCapture err;
  info.palette = "../../etc";
  EXPECT_FALSE(writeLevelInfo("writes", info));
  EXPECT_EQ(infoOf(readText(levelFile("writes", "level.json"))).palette, "") << "the old file stays";
  // The pair writer refuses the same palette and keeps both old files.
  info.palette = "chapter_01";
  ASSERT_TRUE(writeLevelFiles("pair", "old map", info));
  EXPECT_EQ(readText(levelFile("pair", "level.bin")), "old map");
  info.palette = "../../etc";
  EXPECT_FALSE(writeLevelFiles("pair", "new map", info));
  EXPECT_EQ(readText(levelFile("pair", "level.bin")), "old map");
  EXPECT_EQ(infoOf(readText(levelFile("pair", "level.json"))).palette, "chapter_01");
  info.palette = "chapter_01";
  EXPECT_FALSE(writeLevelFiles("../pair", "new map", info));
  EXPECT_FALSE(writeLevelInfo("../writes", info));
  EXPECT_FALSE(writeFile(levelsDir() + "/no-such-folder/level.json", "x"));
  const std::string logged = err.text();
  EXPECT_NE(logged.find("ostrel: уровень writes: негодная глава-основа"), std::string::npos) << logged;
  EXPECT_NE(logged.find("ostrel: не записать " + levelsDir() + "/no-such-folder/level.json\n"), std::string::npos);
}

// The pair writer puts files of its own in place of links, so what a link pointed at stays as it
// was, and leaves nothing beside the pair.
TEST(LevelFolder, ThePairWriterReplacesLinksInsteadOfWritingThroughThem) {
  makeLevel("linked", "{}", "old map");
  const std::string folder = levelFolder("linked"), outside = levelsDir() + "/outside";
  ASSERT_TRUE(testsupport::writeFile(outside + ".bin", "elsewhere map"));
  ASSERT_TRUE(testsupport::writeFile(outside + ".json", "{\"name\": \"elsewhere\"}"));
  for (const char* name : {"level.bin", "level.json"}) {
    std::remove((folder + "/" + name).c_str());
    ASSERT_EQ(::symlink((outside + (name[6] == 'b' ? ".bin" : ".json")).c_str(), (folder + "/" + name).c_str()), 0);
  }
  LevelInfo info;
  info.palette = "chapter_01";
  ASSERT_TRUE(writeLevelFiles("linked", "new map", info));
  EXPECT_EQ(readText(outside + ".bin"), "elsewhere map");
  EXPECT_EQ(readText(outside + ".json"), "{\"name\": \"elsewhere\"}");
  for (const char* name : {"level.bin", "level.json"}) {
    struct stat st{};
    ASSERT_EQ(::lstat((folder + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
  }
  EXPECT_EQ(readText(folder + "/level.bin"), "new map");
  EXPECT_EQ(readText(folder + "/level.json"), levelInfoText(info));
  std::vector<std::string> names;
  for (auto const& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"level.bin", "level.json"}));
}

// A link planted at the name of a folder the program makes in the player's folder (a level's
// folder, the levels folder, the cache the cloud and the levels' bin use, the editor's piece
// cache) is never gone through: the write is refused with a line naming the folder, nothing is
// made outside, and once the link is gone the same write goes on.
TEST(LevelFolder, LinksAtTheFoldersMadeLeaveTheOutsideEmpty) {
  const std::string data = port::files::dataDir();
  LevelInfo info;
  info.palette = "chapter_01";
  const auto importFile = [](testsupport::TempDir const& tmp) {
    const std::string file = tmp / "roof.cvlevel";
    EXPECT_TRUE(testsupport::writeFile(file, exchange(replaced("id", "\"linked-roof\""))));
    std::string id, name, error;
    const bool ok = importLevelFile(file, &id, &name, &error);
    if (ok) {
      EXPECT_TRUE(deleteLevelFolder(id));
    }
    return ok;
  };
  struct Case {
    const char* name;
    std::string planted;  // under the player's folder
    std::function<bool(testsupport::TempDir const&)> write;
  } cases[] = {
      {"a level's folder", "levels/planted", [&](auto&) { return writeLevelFiles("planted", "map", info); }},
      {"the levels folder, a level written", "levels",
       [&](auto&) { return writeLevelFiles("fresh", "map", info); }},
      {"the levels folder, a level imported", "levels", importFile},
      {"the cache, the cloud's record", "cache",
       [&](auto&) {
         port::online::cloud::saveManifest("files", 3, "now", {});
         return std::filesystem::exists(data + "/cache/cloud-files.json");
       }},
      {"the cache, the levels' bin", "cache",
       [&](auto&) { return writeLevelFiles("binned", "map", info) && deleteLevelFolder("binned"); }},
      {"the levels' bin itself", "cache/deleted-levels",
       [&](auto&) { return writeLevelFiles("binned", "map", info) && deleteLevelFolder("binned"); }},
      {"the editor's piece cache", "cache/pieces",
       [&](auto&) { return port::files::makeFolders(data + "/cache/pieces/chapter_01", 0755); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir tmp, outside;
    const std::string at = data + "/" + c.planted, kept = at + ".kept";
    const bool had = ::access(at.c_str(), F_OK) == 0;
    if (had) {
      ASSERT_EQ(::rename(at.c_str(), kept.c_str()), 0);
    }
    ASSERT_TRUE(testsupport::makeDirs(at.substr(0, at.rfind('/'))));
    ASSERT_EQ(::symlink(outside.path().c_str(), at.c_str()), 0);
    {
      testsupport::StderrCapture log;
      EXPECT_FALSE(c.write(tmp));
      EXPECT_NE(log.text().find(at), std::string::npos) << log.text();
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside.path())) << "something was made outside";
    ASSERT_EQ(::unlink(at.c_str()), 0);
    if (had) {
      ASSERT_EQ(::rename(kept.c_str(), at.c_str()), 0);
    }
    testsupport::StderrCapture quiet;
    EXPECT_TRUE(c.write(tmp)) << "the same write once the link is gone";
  }
}

// A link planted at the levels folder, naming an outside folder that holds a folder of a level's
// name: deleting that level moves nothing out of the outside folder into the bin (and so removes
// nothing there); the move and the bin's emptying act in the folders opened without links.
TEST(LevelFolder, DeletingThroughALinkedLevelsFolderLeavesTheOutsideAlone) {
  const std::string data = port::files::dataDir();
  const std::string levels = data + "/levels", kept = levels + ".kept";
  testsupport::TempDir outside;
  ASSERT_TRUE(testsupport::makeDirs(outside / "victim"));
  ASSERT_TRUE(testsupport::writeFile(outside / "victim/level.bin", "the user's own"));
  const bool had = ::access(levels.c_str(), F_OK) == 0;
  if (had) {
    ASSERT_EQ(::rename(levels.c_str(), kept.c_str()), 0);
  }
  ASSERT_EQ(::symlink(outside.path().c_str(), levels.c_str()), 0);
  {
    testsupport::StderrCapture log;
    EXPECT_FALSE(deleteLevelFolder("victim"));
  }
  EXPECT_EQ(readText(outside / "victim/level.bin"), "the user's own");
  ASSERT_EQ(::unlink(levels.c_str()), 0);
  if (had) {
    ASSERT_EQ(::rename(kept.c_str(), levels.c_str()), 0);
  }
  // Without the link the same deletion goes through, and leaves the bin empty.
  LevelInfo info;
  info.palette = "chapter_01";
  testsupport::StderrCapture quiet;
  ASSERT_TRUE(writeLevelFiles("victim", "map", info));
  EXPECT_TRUE(deleteLevelFolder("victim"));
  EXPECT_FALSE(std::filesystem::exists(levels + "/victim"));
  EXPECT_TRUE(std::filesystem::is_empty(data + "/cache/deleted-levels"));
}

// The levels folder swapped for a link after a writer made it (the state a write meets once its
// folder was checked): the level's lock, which every writer and reader takes, holds no folder
// through it, so no pair save goes outside.
TEST(LevelFolder, TheLockHoldsNothingThroughALinkedLevelsFolder) {
  const std::string levels = port::files::dataDir() + "/levels", kept = levels + ".kept";
  testsupport::TempDir outside;
  ASSERT_TRUE(testsupport::makeDirs(outside / "victim"));
  const bool had = ::access(levels.c_str(), F_OK) == 0;
  if (had) {
    ASSERT_EQ(::rename(levels.c_str(), kept.c_str()), 0);
  }
  ASSERT_EQ(::symlink(outside.path().c_str(), levels.c_str()), 0);
  {
    testsupport::StderrCapture log;
    for (LevelLock::Kind kind : {LevelLock::Exclusive, LevelLock::Shared}) {
      const LevelLock lock("victim", kind, LevelLock::Try);
      EXPECT_FALSE(lock.held());
      EXPECT_FALSE(lock.busy());
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(outside / "victim"));
  ASSERT_EQ(::unlink(levels.c_str()), 0);
  if (had) {
    ASSERT_EQ(::rename(kept.c_str(), levels.c_str()), 0);
  }
  testsupport::StderrCapture quiet;
  ASSERT_TRUE(testsupport::makeDirs(levels + "/victim"));
  EXPECT_TRUE(LevelLock("victim", LevelLock::Exclusive, LevelLock::Try).held());
  std::filesystem::remove_all(levels + "/victim");
}

namespace {

LevelInfo card(std::string const& name, bool bags) {
  LevelInfo info;
  info.name = name;
  info.hasName = true;
  info.palette = "chapter_01";
  info.bags = bags;
  return info;
}

std::vector<std::string> folderNames(std::string const& id) {
  std::vector<std::string> names;
  for (auto const& e : std::filesystem::directory_iterator(levelFolder(id))) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// "old", "new" or "mixed" for the pair as it stands; a race card belongs to "old map", a bags card
// named after its map to any other.
std::string pairState(std::string const& id) {
  const std::string map = readText(levelFile(id, "level.bin"));
  const LevelInfo info = infoOf(readText(levelFile(id, "level.json")));
  if (map == "old map" && info.name == "old map" && !info.bags) return "old";
  if (map != "old map" && info.name == map && info.bags) return "new";
  return "mixed: " + map + " / " + info.name;
}

// Runs run in a child killed at step at of saves and their recoveries: 128 + SIGKILL, or 0 when it
// ran to its end first.
int killedAt(size_t at, std::function<void()> const& run) {
  return testsupport::runIsolated([&] {
    setLevelSaveStepHook([at](size_t step) {
      if (step == at) ::raise(SIGKILL);
    });
    testsupport::StderrCapture quiet;
    run();
  });
}

}  // namespace

// A save killed at any rename or removal, and the recovery of that killed again at any step,
// leaves a pair wholly old or wholly new once the level is next opened, saved or written by
// another writer, and nothing beside it.
TEST(LevelSave, AKilledSaveIsSettledWholeAtTheNextAccess) {
  const std::vector<std::pair<char const*, std::function<void(std::string const&)>>> accesses = {
      {"open", [](std::string const& id) { LevelLock lock(id, LevelLock::Shared); }},
      {"save", [](std::string const& id) { ASSERT_TRUE(writeLevelFiles(id, "third map", card("third map", true))); }},
      {"card", [](std::string const& id) { ASSERT_TRUE(writeLevelInfo(id, card("old map", false))); }},
  };
  for (auto const& [access, next] : accesses) {
    size_t olds = 0, news = 0;
    for (bool inRecovery : {false, true}) {
      for (size_t at = 0;; ++at) {
        SCOPED_TRACE(std::string(access) + (inRecovery ? ", recovery killed at " : ", save killed at ") +
                     std::to_string(at));
        const std::string id = std::string("killed-") + access;
        std::filesystem::remove_all(levelFolder(id));
        ASSERT_TRUE(writeLevelFiles(id, "old map", card("old map", false)));
        // A recovery is killed after a save killed between its two renames.
        const int saved = killedAt(inRecovery ? 2 : at, [&] { writeLevelFiles(id, "new map", card("new map", true)); });
        if (inRecovery) {
          ASSERT_EQ(saved, 128 + SIGKILL);
          ASSERT_EQ(pairState(id), "mixed: new map / old map") << "the save was cut between its renames";
        }
        const int recovered = inRecovery ? killedAt(at, [&] { LevelLock lock(id, LevelLock::Shared); }) : 0;
        {
          testsupport::StderrCapture quiet;
          next(id);
        }
        const std::string state = pairState(id);
        if (std::string(access) == "open") {
          EXPECT_TRUE(state == "old" || state == "new") << state;
          olds += state == "old";
          news += state == "new";
        } else if (std::string(access) == "save") {
          EXPECT_EQ(readText(levelFile(id, "level.bin")), "third map");
          EXPECT_EQ(state, "new");
        } else {
          const std::string map = readText(levelFile(id, "level.bin"));
          EXPECT_TRUE(map == "old map" || map == "new map") << map;
        }
        EXPECT_EQ(folderNames(id), (std::vector<std::string>{"level.bin", "level.json"}));
        if ((inRecovery ? recovered : saved) == 0) break;
      }
    }
    if (std::string(access) == "open") {
      EXPECT_GT(olds, 0u) << "some kills fell before the note";
      EXPECT_GT(news, 0u) << "some kills fell after it";
    }
  }
}

// A card write killed anywhere leaves the old or the new card and no part beside it.
TEST(LevelSave, AKilledCardWriteLeavesOneCardAndNoPart) {
  for (size_t at = 0;; ++at) {
    SCOPED_TRACE(at);
    std::filesystem::remove_all(levelFolder("killed-card"));
    ASSERT_TRUE(writeLevelFiles("killed-card", "old map", card("old map", false)));
    const int written = killedAt(at, [] { writeLevelInfo("killed-card", card("renamed", false)); });
    { LevelLock lock("killed-card", LevelLock::Shared); }
    const std::string name = infoOf(readText(levelFile("killed-card", "level.json"))).name;
    EXPECT_TRUE(name == "old map" || name == "renamed") << name;
    EXPECT_EQ(folderNames("killed-card"), (std::vector<std::string>{"level.bin", "level.json"}));
    if (written == 0) break;
  }
}

// Leftovers of the save are plain files under its own names only: links and folders under such
// names, and other files, stay, and nothing is removed through a link.
TEST(LevelSave, OnlyTheSavesOwnPlainLeftoversAreRemoved) {
  makeLevel("leftovers", levelInfoText(card("old map", false)), "old map");
  const std::string folder = levelFolder("leftovers"), outside = levelsDir() + "/outside-leftover";
  ASSERT_TRUE(testsupport::writeFile(outside, "keep"));
  for (char const* name : {".level.json.a1b2c3.part", ".level.bin.a1b2c3.old.part", ".level.save.part"})
    ASSERT_TRUE(testsupport::writeFile(folder + "/" + name, "cut"));
  ASSERT_TRUE(testsupport::writeFile(folder + "/notes.part", "mine"));
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "/.level.bin.linked.part").c_str()), 0);
  ASSERT_TRUE(testsupport::makeDirs(folder + "/.level.json.dir.part"));
  {
    testsupport::StderrCapture quiet;
    LevelLock lock("leftovers", LevelLock::Shared);
    EXPECT_TRUE(lock.held());
  }
  EXPECT_EQ(folderNames("leftovers"), (std::vector<std::string>{".level.bin.linked.part", ".level.json.dir.part",
                                                                "level.bin", "level.json", "notes.part"}));
  EXPECT_EQ(readText(outside), "keep");
  EXPECT_EQ(pairState("leftovers"), "old");
}

// Two processes saving one level over and over, and a third reading it under the shared lock,
// never see a map with another save's card.
TEST(LevelSave, ConcurrentSavesNeverMixThePair) {
  ASSERT_TRUE(writeLevelFiles("contended", "old map", card("old map", false)));
  std::vector<pid_t> writers;
  for (char const* map : {"first map", "second map"}) {
    std::fflush(nullptr);
    const pid_t pid = testsupport::forkChild();
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < 300 && ok; ++i) ok = writeLevelFiles("contended", map, card(map, true));
      ::_exit(ok ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    writers.push_back(pid);
  }
  // Reads are bounded: shared locks taken back to back could keep a writer waiting.
  size_t mixed = 0;
  for (int i = 0; i < 2000; ++i) {
    LevelLock lock("contended", LevelLock::Shared);
    ASSERT_TRUE(lock.held());
    const std::string state = pairState("contended");
    if (state != "old" && state != "new") ++mixed;
  }
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(mixed, 0u);
  EXPECT_EQ(pairState("contended"), "new");
  EXPECT_EQ(folderNames("contended"), (std::vector<std::string>{"level.bin", "level.json"}));
}

// The folder's lock held by another program (here another open of the folder, which flock
// counts apart): every reader and writer gives up at its wait's end, says the level is busy and
// touches nothing; once the holder lets go within the wait, the lock is handed on.
TEST(LevelSave, AFolderHeldElsewhereIsBusyNotWaitedOnForGood) {
  makeLevel("held", levelInfoText(card("old map", false)), "old map");
  const std::string folder = levelFolder("held");
  const int holder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const auto wait = setLevelLockWait(std::chrono::milliseconds(0));
  {
    testsupport::StderrCapture log;
    for (LevelLock::Kind kind : {LevelLock::Shared, LevelLock::Exclusive})
      for (LevelLock::Wait how : {LevelLock::Bounded, LevelLock::Try}) {
        LevelLock lock("held", kind, how);
        EXPECT_FALSE(lock.held());
        EXPECT_TRUE(lock.busy());
      }
    EXPECT_FALSE(writeLevelInfo("held", card("new map", true)));
    EXPECT_FALSE(writeLevelFiles("held", "new map", card("new map", true)));
    EXPECT_FALSE(changeLevelInfo("held", [](LevelInfo& info) { info.name = "changed"; }));
    std::string error;
    EXPECT_FALSE(exportLevelFile("held", levelsDir() + "/held-export.json", &error));
    EXPECT_EQ(error, levelBusyProblem("held"));
    EXPECT_NE(log.text().find("held: уровень занят другой программой"), std::string::npos) << log.text();
  }
  EXPECT_EQ(pairState("held"), "old");
  EXPECT_FALSE(std::filesystem::exists(levelsDir() + "/held-export.json"));
  // Not a lock at all (no such folder) is not busy.
  EXPECT_FALSE(LevelLock("no-such-level", LevelLock::Shared).busy());

  setLevelLockWait(std::chrono::seconds(30));
  // Let go once the lock below is seen waiting for it.
  const pid_t waiter = testsupport::threadId();
  std::thread letGo([holder, waiter] {
    EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::threadSleeps(waiter); }));
    ::flock(holder, LOCK_UN);
  });
  {
    LevelLock lock("held", LevelLock::Exclusive);
    EXPECT_TRUE(lock.held());
    EXPECT_FALSE(lock.busy());
  }
  letGo.join();
  ::close(holder);
  setLevelLockWait(wait);
  EXPECT_TRUE(changeLevelInfo("held", [](LevelInfo& info) { info.description = "changed"; }));
  EXPECT_EQ(readLevelInfo(([] {
              Json j;
              port::online::parseJson(testsupport::readFile(levelFolder("held") + "/level.json"), &j);
              return j;
            })())
                .description,
            "changed");
}

// Whole regular files up to the limit and nothing else: the limit itself fits and one byte more
// does not, a file longer than its size said (as /proc's are) is caught, and FIFOs, devices and
// folders are refused without blocking.
TEST(RegularFiles, ReadUpToTheLimitAndNothingButRegularFiles) {
  const std::string dir = levelsDir() + "/regular";
  ASSERT_TRUE(testsupport::makeDirs(dir));
  ASSERT_TRUE(testsupport::writeFile(dir + "/exact", std::string(kMaxMapBytes, 'm')));
  ASSERT_TRUE(testsupport::writeFile(dir + "/over", std::string(kMaxMapBytes + 1, 'm')));
  ASSERT_TRUE(testsupport::writeFile(dir + "/empty", ""));
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero").c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/exact").c_str(), (dir + "/link").c_str()), 0);
  struct Case {
    std::string path;
    size_t limit;
    bool ok, tooLarge;
    size_t size;
  } cases[] = {
      {dir + "/exact", kMaxMapBytes, true, false, kMaxMapBytes},
      {dir + "/link", kMaxMapBytes, true, false, kMaxMapBytes},
      {dir + "/over", kMaxMapBytes, false, true, 0},
      {dir + "/exact", kMaxMapBytes - 1, false, true, 0},
      {dir + "/empty", kMaxMapBytes, true, false, 0},
      {dir + "/missing", kMaxMapBytes, false, false, 0},
      {dir + "/fifo", kMaxMapBytes, false, false, 0},
      {dir + "/zero", kMaxMapBytes, false, false, 0},
      {dir, kMaxMapBytes, false, false, 0},
      {"/proc/self/status", 16, false, true, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
    std::vector<uint8_t> out{1, 2, 3};
    bool tooLarge = !c.tooLarge;
    EXPECT_EQ(readRegularFile(c.path, c.limit, &out, &tooLarge), c.ok);
    EXPECT_EQ(tooLarge, c.tooLarge);
    EXPECT_EQ(out.size(), c.size);
  }
  std::vector<uint8_t> status;
  ASSERT_TRUE(readRegularFile("/proc/self/status", kMaxMapBytes, &status));
  const std::string text(status.begin(), status.end());
  EXPECT_NE(text.find("\nPid:"), std::string::npos) << "a file whose size said 0 is read whole";
}

TEST(LevelNames, TrimAndCutOnCharacterBoundaries) {
  const std::string cyr = "\xD0\x96";  // a two-byte letter
  const std::pair<std::string, std::string> cases[] = {
      {"  Roof Run 2  ", "Roof Run 2"},
      {"\t\r\n", ""},
      {"", ""},
      {std::string(70, 'a'), std::string(64, 'a')},
      {std::string(64, 'a'), std::string(64, 'a')},
      // The letter takes bytes 64 and 65 (counting from 1): it goes whole.
      {std::string(63, 'a') + cyr + "b", std::string(63, 'a')},
      {std::string(62, 'a') + cyr + "b", std::string(62, 'a') + cyr},
      // A three-byte character over the mark, and one of four.
      {std::string(62, 'a') + "\xE2\x82\xAC", std::string(62, 'a')},
      {std::string(61, 'a') + "\xF0\x9F\x98\x80" + "z", std::string(61, 'a')},
      // Broken UTF-8: a run of continuation bytes steps back four at a time, then one more to
      // the byte before the run.
      {std::string(60, 'a') + std::string(10, '\x80'), std::string(59, 'a')},
      {std::string(70, '\x80'), ""},
      {"  " + std::string(64, 'b') + "  ", std::string(64, 'b')},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(levelName(in), out) << in;
}

TEST(LevelIds, SlugsAndNumbering) {
  const std::pair<std::string, std::string> cases[] = {
      {"__Level__One__", "level-one"},
      {"Roof Run 2", "roof-run-2"},
      {"Крыши — ночь!", "imported"},
      {"", "imported"},
      {std::string(50, 'q'), std::string(40, 'q')},
      {std::string(39, 'q') + "-rest", std::string(39, 'q') + "-"},
      {"net-abc", "imported-net-abc"},
      {"Net_5", "imported-net-5"},
      {"peer-0123456789abcdef", "imported-peer-0123456789abcdef"},
      {"network", "network"},
      {"peer", "peer"},
      {"  x  ", "x"},
  };
  for (auto const& [wanted, id] : cases) {
    EXPECT_EQ(freeId(wanted), id) << wanted;
    EXPECT_TRUE(validLevelId(freeId(wanted))) << wanted;
  }
  makeLevel("taken", "{}");
  ASSERT_TRUE(testsupport::writeFile(levelsDir() + "/taken-2", "a file takes the name too"));
  EXPECT_EQ(freeId("Taken"), "taken-3");
}

namespace {

struct ImportCase {
  const char* name;
  std::function<std::string()> text;  // the file's content
  const char* error;                  // null: imported
  const char* id = nullptr;
  const char* levelName = nullptr;
};

}  // namespace

TEST(LevelExchange, ImportCases) {
  const std::string big(262144, '\0');
  const ImportCase cases[] = {
      {"a good file", [] { return exchange(goodKeys()); }, nullptr, "roof", "Roof"},
      {"exactly 1 MiB",
       [] {
         std::string t = exchange(replaced("id", "\"mib\""));
         return t + std::string(1048576 - t.size(), ' ');
       },
       nullptr, "mib", "Roof"},
      {"1 MiB and a byte",
       [] {
         std::string t = exchange(goodKeys());
         return t + std::string(1048577 - t.size(), ' ');
       },
       "файл слишком большой для уровня"},
      {"an array", [] { return std::string("[1, 2]"); }, "это не файл уровня"},
      {"not JSON", [] { return std::string("{\"corvanta\": \"level\""); }, "это не файл уровня"},
      {"empty", [] { return std::string(); }, "это не файл уровня"},
      {"another kind of file", [] { return exchange(replaced("corvanta", "\"skin\"")); }, "это не файл уровня"},
      {"no marker", [] { return exchange(replaced("corvanta", std::nullopt)); }, "это не файл уровня"},
      {"format 2", [] { return exchange(replaced("format", "2")); }, "файл из более новой версии порта — обновите порт"},
      {"format 1e30", [] { return exchange(replaced("format", "1e30")); }, "файл из более новой версии порта — обновите порт"},
      {"format 1e19", [] { return exchange(replaced("format", "1e19")); }, "файл из более новой версии порта — обновите порт"},
      {"format inf", [] { return exchange(replaced("format", "inf")); }, "файл из более новой версии порта — обновите порт"},
      {"format -1e30", [] { return exchange(replaced("format", "-1e30")); }, "это не файл уровня"},
      {"format nan", [] { return exchange(replaced("format", "nan")); }, "это не файл уровня"},
      {"format 1.5", [] { return exchange(replaced("format", "1.5")); }, nullptr, "roof-2", "Roof"},
      {"format \"2\"", [] { return exchange(replaced("format", "\"2\"")); }, nullptr, "roof-3", "Roof"},
      {"no format", [] { return exchange(replaced("format", std::nullopt)); }, nullptr, "roof-4", "Roof"},
      {"no palette", [] { return exchange(replaced("palette", std::nullopt)); }, "в файле нет главы-основы"},
      {"palette with a capital", [] { return exchange(replaced("palette", "\"Chapter_03\"")); },
       "в файле нет главы-основы"},
      {"palette leaving its folder", [] { return exchange(replaced("palette", "\"../chapter_03\"")); },
       "в файле нет главы-основы"},
      {"palette of 41 bytes", [] { return exchange(replaced("palette", "\"" + std::string(41, 'p') + "\"")); },
       "в файле нет главы-основы"},
      {"palette of 40 bytes",
       [] {
         auto keys = replaced("palette", "\"" + std::string(40, 'p') + "\"");
         keys[2].second = "\"forty\"";
         return exchange(keys);
       },
       nullptr, "forty", "Roof"},
      {"no map", [] { return exchange(replaced("map", std::nullopt)); }, "в файле нет карты"},
      {"map of another type", [] { return exchange(replaced("map", "[]")); }, "в файле нет карты"},
      {"an empty map", [] { return exchange(replaced("map", "\"\"")); }, "в файле нет карты"},
      {"base64 with a line break",
       [] {
         std::string m = b64(mapText(false));
         return exchange(replaced("map", "\"" + m.substr(0, 20) + "\\n" + m.substr(20) + "\""));
       },
       "в файле нет карты"},
      {"a map of 256 KiB and a byte", [big] { return exchange(replaced("map", "\"" + b64(big + "x") + "\"")); },
       "карта больше 256 КиБ"},
      {"a map of exactly 256 KiB gets to the validator",
       [big] {
         std::string m = mapText(false);
         m += big.substr(m.size());
         return exchange(replaced("map", "\"" + b64(m) + "\""));
       },
       "карта не годится: после анимаций камеры ещё 262051 байт"},
      {"a map the game cannot play",
       [] { return exchange(replaced("map", "\"" + b64(mapText(true)) + "\"")); },
       "карта не годится: финишей: 0 (байт 84)"},
      {"a bag hunt without a bag", [] { return exchange(replaced("mode", "\"bags\"")); },
       "карта не годится: сумок: 0 — сбору сумок нужна хотя бы одна (байт 79)"},
      {"only Cyrillic in the id, no name",
       [] {
         auto keys = replaced("id", "\"Крыши — ночь!\"");
         keys[3].second = "\"  \"";
         return exchange(keys);
       },
       nullptr, "imported", "imported"},
      {"the same again", [] { return exchange(replaced("name", std::nullopt)); }, nullptr, "roof-5", "roof-5"},
      {"underscores in the id", [] { return exchange(replaced("id", "\"__Level__One__\"")); }, nullptr, "level-one",
       "Roof"},
      {"no id: the trimmed name",
       [] {
         auto keys = replaced("id", std::nullopt);
         keys[2].second = "\"  Roof Run 2  \"";
         return exchange(keys);
       },
       nullptr, "roof-run-2", "Roof Run 2"},
      {"an empty id does not fall back to the name", [] { return exchange(replaced("id", "\"\"")); }, nullptr,
       "imported-2", "Roof"},
      {"an id of another type does", [] { return exchange(replaced("id", "7")); }, nullptr, "roof-6", "Roof"},
      {"an id like a download", [] { return exchange(replaced("id", "\"net-42\"")); }, nullptr, "imported-net-42",
       "Roof"},
      {"an id of 50 letters", [] { return exchange(replaced("id", "\"" + std::string(50, 'L') + "\"")); }, nullptr,
       "llllllllllllllllllllllllllllllllllllllll", "Roof"},
  };
  testsupport::TempDir dir;
  for (ImportCase const& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "in.cvlevel";
    ASSERT_TRUE(testsupport::writeFile(path, c.text()));
    const auto before = port::files::list(levelsDir());
    std::string id, name, error = "untouched";
    const bool ok = importLevelFile(path, &id, &name, &error);
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(port::files::list(levelsDir()), before) << "nothing created";
      continue;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(name, c.levelName);
    Json j;
    ASSERT_TRUE(readJson(levelFile(id, "level.json"), &j));
    EXPECT_EQ(readLevelInfo(j).name, c.levelName);
    EXPECT_EQ(readLevelInfo(j).origin, "empty");
    EXPECT_EQ(testsupport::readFile(levelFile(id, "level.bin")).size() > 0, true);
  }
  std::string id, name, error;
  EXPECT_FALSE(importLevelFile(dir / "missing.cvlevel", &id, &name, &error));
  EXPECT_EQ(error, "нет файла " + dir / "missing.cvlevel");
  // A FIFO and a link to an endless device are refused at once.
  ASSERT_EQ(::mkfifo((dir / "fifo.cvlevel").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.cvlevel").c_str()), 0);
  for (const char* file : {"fifo.cvlevel", "zero.cvlevel"}) {
    SCOPED_TRACE(file);
    EXPECT_FALSE(importLevelFile(dir / file, &id, &name, &error));
    EXPECT_EQ(error, "это не файл уровня");
  }
}

TEST(LevelExchange, ImportWritesTheDescription) {
  testsupport::TempDir dir;
  const std::string path = dir / "full.cvlevel";
  const std::string map = mapText(true);
  ASSERT_TRUE(testsupport::writeFile(
      path, exchange({{"corvanta", "\"level\""},
                      {"format", "1"},
                      {"id", "\"hunt\""},
                      {"name", "\"\\tHunt\\n\""},
                      {"author", "\"" + std::string(70, 'a') + "\""},
                      {"palette", "\"multiplayer_2\""},
                      {"description", "\"  as it stands \""},
                      {"mode", "\"bags\""},
                      {"timeLimit", "240000"},
                      {"supports", "\"maybe\""},
                      {"version", "9"},
                      {"origin", "\"online\""},
                      {"server", "{\"id\": \"x\"}"},
                      {"map", "\"" + b64(map) + "\""}})));
  std::string id, name, error;
  ASSERT_TRUE(importLevelFile(path, &id, &name, &error)) << error;
  EXPECT_EQ(id, "hunt");
  EXPECT_EQ(name, "Hunt");
  EXPECT_EQ(testsupport::readFile(levelFile(id, "level.bin")), map);
  EXPECT_EQ(testsupport::readFile(levelFile(id, "level.json")),
            "{\n"
            "  \"name\": \"Hunt\",\n"
            "  \"author\": \"" + std::string(64, 'a') + "\",\n"
            "  \"palette\": \"multiplayer_2\",\n"
            "  \"version\": 1,\n"
            "  \"origin\": \"empty\",\n"
            "  \"description\": \"  as it stands \",\n"
            "  \"mode\": \"bags\",\n"
            "  \"timeLimit\": 180000\n"
            "}\n");

  const std::pair<const char*, const char*> limits[] = {{"120000", "120000"}, {"300000", "300000"}, {"\"300000\"", "180000"}};
  for (auto [given, kept] : limits) {
    ASSERT_TRUE(testsupport::writeFile(path, exchange({{"corvanta", "\"level\""},
                                                       {"palette", "\"p\""},
                                                       {"mode", "\"bags\""},
                                                       {"timeLimit", given},
                                                       {"supports", "\"visible\""},
                                                       {"map", "\"" + b64(map) + "\""}})));
    ASSERT_TRUE(importLevelFile(path, &id, &name, &error)) << error;
    const std::string text = testsupport::readFile(levelFile(id, "level.json"));
    EXPECT_NE(text.find(std::string("\"timeLimit\": ") + kept + ",\n  \"supports\": \"visible\"\n}"), std::string::npos)
        << text;
  }
}

TEST(LevelExchange, ExportCases) {
  makeLevel("race1",
            R"({"name": "Run \"1\"", "author": "Me", "palette": "chapter_02", "origin": "empty",
                "description": "d", "mode": "race", "timeLimit": 120000})");
  makeLevel("bags1", R"({"palette": "chapter_02", "origin": "uploaded", "mode": "bags", "timeLimit": 240000,
                         "supports": "hidden"})",
            mapText(true));
  makeLevel("copy1", R"({"name": "c", "origin": "chapter"})");
  makeLevel("noorigin", R"({"name": "c"})");
  makeLevel("online1", R"({"origin": "online"})");
  makeLevel("nomap", R"({"origin": "empty"})", std::nullopt);
  makeLevel("array1", R"([{"origin": "empty"}])");
  EXPECT_TRUE(levelExportable("race1"));
  EXPECT_TRUE(levelExportable("bags1"));
  EXPECT_TRUE(levelExportable("nomap")) << "the map is not looked at";
  for (const char* id : {"copy1", "noorigin", "online1", "array1", "missing", "../race1"})
    EXPECT_FALSE(levelExportable(id)) << id;

  testsupport::TempDir dir;
  struct Case {
    const char* id;
    const char* error;  // null: written
  } cases[] = {
      {"race1", nullptr},
      {"bags1", nullptr},
      {"copy1", "экспортировать можно только свои уровни, собранные с нуля"},
      {"online1", "экспортировать можно только свои уровни, собранные с нуля"},
      {"nomap", "nomap: level.bin — нет такого файла"},
      {"array1", "array1: level.json — не объект JSON"},
      {"missing", "missing: level.json — нет такого файла"},
      {"../levels/race1", "../levels/race1: нет такого уровня"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string out = dir / (std::string("out-") + (c.error ? "x" : c.id) + ".cvlevel");
    std::string error = "untouched";
    const bool ok = exportLevelFile(c.id, out, &error);
    EXPECT_EQ(ok, c.error == nullptr);
    EXPECT_EQ(error, c.error ? c.error : "untouched");
    if (c.error) {
      EXPECT_FALSE(port::files::stat(out).exists);
    }
  }
  EXPECT_EQ(testsupport::readFile(dir / "out-race1.cvlevel"),
            "{\n"
            "  \"corvanta\": \"level\",\n"
            "  \"format\": 1,\n"
            "  \"id\": \"race1\",\n"
            "  \"name\": \"Run \\\"1\\\"\",\n"
            "  \"author\": \"Me\",\n"
            "  \"palette\": \"chapter_02\",\n"
            "  \"description\": \"d\",\n"
            "  \"mode\": \"race\",\n"
            "  \"timeLimit\": 0,\n"
            "  \"map\": \"" + b64(mapText(false)) + "\"\n"
            "}\n");
  EXPECT_EQ(testsupport::readFile(dir / "out-bags1.cvlevel"),
            "{\n"
            "  \"corvanta\": \"level\",\n"
            "  \"format\": 1,\n"
            "  \"id\": \"bags1\",\n"
            "  \"name\": \"bags1\",\n"
            "  \"author\": \"\",\n"
            "  \"palette\": \"chapter_02\",\n"
            "  \"description\": \"\",\n"
            "  \"mode\": \"bags\",\n"
            "  \"timeLimit\": 240000,\n"
            "  \"supports\": \"hidden\",\n"
            "  \"map\": \"" + b64(mapText(true)) + "\"\n"
            "}\n");

  // Exported and imported again on the same computer: the id is numbered, the limit normalised.
  std::string id, name, error;
  ASSERT_TRUE(importLevelFile(dir / "out-bags1.cvlevel", &id, &name, &error)) << error;
  EXPECT_EQ(id, "bags1-2");
  EXPECT_EQ(name, "bags1");
  Json j;
  ASSERT_TRUE(readJson(levelFile(id, "level.json"), &j));
  EXPECT_EQ(bagTimeLimit(readLevelInfo(j)), 180000);
  EXPECT_EQ(readLevelInfo(j).supports, "hidden");
  ASSERT_TRUE(importLevelFile(dir / "out-bags1.cvlevel", &id, &name, &error)) << error;
  EXPECT_EQ(id, "bags1-3");
  EXPECT_EQ(testsupport::readFile(levelFile(id, "level.bin")), mapText(true));

  // An output that cannot be written.
  testsupport::StderrCapture err;
  error.clear();
  EXPECT_FALSE(exportLevelFile("race1", dir / "no/such/folder.cvlevel", &error));
  EXPECT_EQ(error, "не записать " + dir / "no/such/folder.cvlevel");
}
