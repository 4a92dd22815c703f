// Every reader of a player level's files (the launcher's row, the editor, playing, a challenge,
// export, upload, the in-game list) refuses a FIFO, an endless device and an oversized file at
// once, naming the level and the file, and leaves the folder as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "editor/EditorDoc.h"
#include "editor/Level.h"
#include "online/Json.h"
#include "online/levels/OnlineLevels.h"
#include "platform/launcher/LauncherTabs.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/LevelList.h"
#include "platform/levels/MapCheck.h"
#include "platform/levels/PlayerLevels.h"
#include "runtime/thread/Worker.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/levels/MapBytes.h"

using namespace port::platform;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

const char kCard[] = "{\"name\": \"Roof\", \"palette\": \"chapter_01\", \"origin\": \"empty\"}";

std::string mapText() {
  const std::vector<uint8_t> v = port::editor::writeMap(levelsupport::minimalMap(false));
  return std::string(v.begin(), v.end());
}

enum class Plant { Fifo, DevZero, Oversized };

// A level "bad" whose file named file is replaced by what plant says.
void plantLevel(const char* file, Plant plant) {
  const std::string folder = levelsDir() + "/bad";
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(testsupport::makeDirs(folder));
  ASSERT_TRUE(testsupport::writeFile(folder + "/level.json", kCard));
  ASSERT_TRUE(testsupport::writeFile(folder + "/level.bin", mapText()));
  const std::string path = folder + "/" + file;
  std::filesystem::remove(path);
  switch (plant) {
    case Plant::Fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
    case Plant::DevZero: ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); break;
    case Plant::Oversized: {
      const size_t limit = std::string(file) == "level.bin" ? kMaxMapBytes : kMaxLevelInfoBytes;
      ASSERT_TRUE(testsupport::writeFile(path, std::string(limit + 1, ' ')));
      break;
    }
  }
}

struct Reason {
  const char* english;
  const char* russian;
};

Reason reasonOf(Plant plant) {
  if (plant == Plant::Oversized) return {"is larger than it may be", "больше, чем может быть"};
  return {"is not a regular file", "не обычный файл"};
}

}  // namespace

TEST(LevelReads, EveryPathRefusesAFileThatIsNoRegularFileOrTooLargeNamingTheLevel) {
  struct Planted {
    const char* file;
    Plant plant;
  } planted[] = {
      {"level.json", Plant::Fifo}, {"level.json", Plant::DevZero}, {"level.json", Plant::Oversized},
      {"level.bin", Plant::Fifo},  {"level.bin", Plant::DevZero},  {"level.bin", Plant::Oversized},
  };
  for (Planted const& p : planted) {
    SCOPED_TRACE(std::string(p.file) + " plant " + std::to_string(static_cast<int>(p.plant)));
    plantLevel(p.file, p.plant);
    const Reason why = reasonOf(p.plant);
    const std::string english = std::string("bad: ") + p.file + " " + why.english;
    const std::string russian = std::string("bad: ") + p.file + " — " + why.russian;
    // Playing names the level in its own log line.
    const std::string unnamed = russian.substr(5);

    // The launcher's Levels tab keeps the level listed as damaged, saying why.
    const std::vector<std::string> ids = levelIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), "bad"), ids.end());
    const LevelTabRow row = levelRow("bad", false);
    EXPECT_TRUE(row.damaged);
    EXPECT_EQ(row.subtitle, english);
    EXPECT_STREQ(levelChip(row, false).label, "damaged");
    EXPECT_EQ(levelRow("bad", true).subtitle, russian);
    EXPECT_FALSE(row.exportable);
    EXPECT_FALSE(port::online::uploadable("bad") && std::string(p.file) == "level.json");

    // The editor, in its interface's language.
    port::editor::s_ru = false;
    port::editor::Doc doc;
    std::string error;
    EXPECT_FALSE(port::editor::openLevel("bad", &doc, &error));
    EXPECT_EQ(error, english);
    EXPECT_FALSE(doc.open);
    port::editor::s_ru = true;
    EXPECT_FALSE(port::editor::openLevel("bad", &doc, &error));
    EXPECT_EQ(error, russian);
    port::editor::s_ru = false;

    // Playing it (--level), as a challenge and together.
    error.clear();
    EXPECT_FALSE(preparePlayerLevel("bad", &error));
    EXPECT_EQ(error, unnamed);
    error.clear();
    EXPECT_FALSE(startChallengeLevel("bad", nullptr, &error));
    EXPECT_EQ(error, unnamed);
    error.clear();
    EXPECT_FALSE(startPlayerLevelTogether("bad", nullptr, &error, true));
    EXPECT_EQ(error, unnamed);

    // Export and upload; no exchange file is left.
    const std::string out = levelsDir() + "/../bad.cvlevel";
    error.clear();
    EXPECT_FALSE(exportLevelFile("bad", out, &error));
    EXPECT_EQ(error, russian);
    EXPECT_FALSE(std::filesystem::exists(out));
    error.clear();
    EXPECT_FALSE(port::online::uploadLevel("bad", &error));
    EXPECT_EQ(error, russian);

    // The in-game list: a card it cannot read is left out with a log line naming the level.
    {
      testsupport::StderrCapture log;
      const std::vector<Mine> mine = readMine(LevelFilter::All);
      const bool listed = std::any_of(mine.begin(), mine.end(), [](Mine const& m) { return m.id == "bad"; });
      const bool card = std::string(p.file) == "level.json";
      EXPECT_EQ(listed, !card);
      if (card) {
        EXPECT_NE(log.text().find("ostrel: " + russian), std::string::npos) << log.text();
      }
    }

    // Nothing was replaced or removed.
    struct stat st{};
    ASSERT_EQ(::lstat((levelsDir() + "/bad/" + p.file).c_str(), &st), 0);
    if (p.plant == Plant::Fifo) {
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
    if (p.plant == Plant::DevZero) {
      EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
  }
}

// Another program holds the level's folder lock for good (a save stopped half-way): the lists
// drawn on a window's or the game's thread only try it, every other path waits a bounded time;
// each says the level is busy and the rest goes on.
TEST(LevelReads, EveryPathShowsALevelHeldElsewhereAsBusy) {
  const std::string folder = levelsDir() + "/held";
  ASSERT_TRUE(testsupport::makeDirs(folder));
  ASSERT_TRUE(testsupport::writeFile(folder + "/level.json", kCard));
  ASSERT_TRUE(testsupport::writeFile(folder + "/level.bin", mapText()));
  // Another open of the folder: flock counts it apart from ours.
  const int holder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const std::string english = "held: the level is busy (another program holds it)";
  const std::string russian = "held: уровень занят другой программой";

  // The lists never wait, however long the others may.
  const auto wait = setLevelLockWait(std::chrono::hours(1));
  const LevelTabRow row = levelRow("held", false);
  EXPECT_TRUE(row.damaged);
  EXPECT_EQ(row.subtitle, english);
  EXPECT_FALSE(row.exportable);
  EXPECT_FALSE(row.uploadable);
  EXPECT_EQ(levelRow("held", true).subtitle, russian);
  const std::vector<Mine> mine = readMine(LevelFilter::All);
  EXPECT_TRUE(std::any_of(mine.begin(), mine.end(),
                          [](Mine const& m) { return m.id == "held" && m.name == "Roof"; }));

  // What the game's thread and the launcher's window do never waits either: they only try, and a
  // wait asked for on a thread that draws would stop a debug build (see below).
  {
    const port::threads::DrawingThread draws;
    std::string error;
    EXPECT_FALSE(startChallengeLevel("held", nullptr, &error));
    EXPECT_EQ(error, russian.substr(6));
    error.clear();
    EXPECT_FALSE(startPlayerLevelTogether("held", nullptr, &error, true));
    EXPECT_EQ(error, russian.substr(6));
    error.clear();
    EXPECT_FALSE(preparePlayerLevel("held", &error, LevelLock::Try));
    EXPECT_EQ(error, russian.substr(6));
    error.clear();
    EXPECT_FALSE(exportLevelFile("held", levelsDir() + "/../held.cvlevel", &error, LevelLock::Try));
    EXPECT_EQ(error, russian);
    port::editor::Doc tried;
    EXPECT_FALSE(port::editor::openLevel("held", &tried, &error, LevelLock::Try));
  }

  setLevelLockWait(std::chrono::milliseconds(0));
  port::editor::s_ru = false;
  port::editor::Doc doc;
  std::string error;
  EXPECT_FALSE(port::editor::openLevel("held", &doc, &error));
  EXPECT_EQ(error, english);
  EXPECT_FALSE(doc.open);
  error.clear();
  EXPECT_FALSE(preparePlayerLevel("held", &error));
  EXPECT_EQ(error, russian.substr(6));
  error.clear();
  EXPECT_FALSE(exportLevelFile("held", levelsDir() + "/../held.cvlevel", &error));
  EXPECT_EQ(error, russian);
  EXPECT_FALSE(std::filesystem::exists(levelsDir() + "/../held.cvlevel"));
  error.clear();
  EXPECT_FALSE(port::online::uploadLevel("held", &error));
  EXPECT_EQ(error, russian);
  setLevelLockWait(wait);

  ::close(holder);
  EXPECT_TRUE(port::editor::openLevel("held", &doc, &error)) << error;
  std::filesystem::remove_all(folder);
}

// A level lock waited for on a thread that draws is the fault of its caller: a debug build stops
// there naming the level, a release build logs the line and only tries.
TEST(LevelReadsDeathTest, AWaitOnAThreadThatDrawsIsRefused) {
  const std::string folder = levelsDir() + "/drawn";
  ASSERT_TRUE(testsupport::makeDirs(folder));
  const std::string line = "ostrel: ожидание блокировки уровня drawn на потоке окна — отказ";
  auto waitWhileDrawing = [] {
    const port::threads::DrawingThread draws;
    const LevelLock lock("drawn", LevelLock::Shared);
    return lock.held();
  };
  {
    const LevelLock elsewhere("drawn", LevelLock::Shared);
    EXPECT_TRUE(elsewhere.held()) << "a thread that does not draw waits";
  }
#ifndef NDEBUG
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(waitWhileDrawing(), line);
#else
  testsupport::StderrCapture log;
  EXPECT_TRUE(waitWhileDrawing()) << "a free folder is taken by the try";
  EXPECT_NE(log.text().find(line), std::string::npos) << log.text();
#endif
  std::filesystem::remove_all(folder);
}

// The shared reader's answers, and its limits by file name.
TEST(LevelReads, TheReaderTakesOnlyRegularFilesUpToTheirLargestSize) {
  const std::string folder = levelsDir() + "/limits";
  ASSERT_TRUE(testsupport::makeDirs(folder));
  struct Case {
    const char* name;
    size_t size;
    LevelRead read;
  } cases[] = {
      {"level.json", kMaxLevelInfoBytes, LevelRead::Read}, {"level.json", kMaxLevelInfoBytes + 1, LevelRead::TooLarge},
      {"level.bin", kMaxMapBytes, LevelRead::Read},        {"level.bin", kMaxMapBytes + 1, LevelRead::TooLarge},
      {"best", 64, LevelRead::Read},                       {"best", 65, LevelRead::TooLarge},
      {"best_bags", 65, LevelRead::TooLarge},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
    const std::string path = folder + "/" + c.name;
    ASSERT_TRUE(testsupport::writeFile(path, std::string(c.size, 'x')));
    std::vector<uint8_t> bytes;
    EXPECT_EQ(readLevelFile(path, &bytes), c.read);
    EXPECT_EQ(checkLevelFile(path), c.read);
    EXPECT_EQ(bytes.size(), c.read == LevelRead::Read ? c.size : 0u);
  }
  std::vector<uint8_t> bytes;
  EXPECT_EQ(readLevelFile(folder + "/none", &bytes), LevelRead::Missing);
  EXPECT_EQ(readLevelFile(folder + "/level.json/x", &bytes), LevelRead::Missing);
  EXPECT_EQ(readLevelFile("", &bytes), LevelRead::Missing);
  EXPECT_EQ(readLevelFile(folder, &bytes), LevelRead::NotRegular);
  port::online::Json json;
  ASSERT_TRUE(testsupport::writeFile(folder + "/level.json", "[1]"));
  EXPECT_EQ(readLevelJson(folder + "/level.json", &json), LevelRead::NotObject);
  ASSERT_TRUE(testsupport::writeFile(folder + "/level.json", "{\"a\": 1}"));
  EXPECT_EQ(readLevelJson(folder + "/level.json", &json), LevelRead::Read);
  EXPECT_EQ(levelReadProblem("x", folder + "/level.json", LevelRead::Missing, true), "x: level.json is missing");
  EXPECT_EQ(levelReadProblem("x", folder + "/level.json", LevelRead::Read, true), "");
}

// A level folder planted as a link to a folder outside the player folder: the level may be read,
// but no save, description or record is written through the link.
TEST(LevelReads, NothingIsWrittenThroughALinkedLevelFolder) {
  testsupport::TempDir outside;
  ASSERT_TRUE(testsupport::writeFile(outside.file("level.json"), kCard));
  ASSERT_TRUE(testsupport::writeFile(outside.file("level.bin"), mapText()));
  ASSERT_TRUE(testsupport::makeDirs(levelsDir()));
  const std::string link = levelsDir() + "/linked";
  std::filesystem::remove_all(link);
  ASSERT_EQ(::symlink(outside.path().c_str(), link.c_str()), 0);
  auto listing = [&] {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(outside.path()))
      out.push_back(e.path().filename().string() + " " + testsupport::readFile(e.path().string()));
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> before = listing();

  testsupport::StderrCapture log;
  LevelInfo info;
  info.name = "Other";
  info.palette = "chapter_01";
  EXPECT_FALSE(writeLevelInfo("linked", info));
  EXPECT_FALSE(writeLevelFiles("linked", mapText(), info));
  port::editor::Doc doc;
  std::string error;
  ASSERT_TRUE(port::editor::openLevel("linked", &doc, &error)) << error;
  doc.name = "Changed";
  bool written = true;
  EXPECT_FALSE(port::editor::save(&doc, &written).empty());
  EXPECT_FALSE(written);
  EXPECT_NE(log.text().find("linked: папка уровня — ссылка"), std::string::npos) << log.text();
  EXPECT_EQ(listing(), before);
  ::unlink(link.c_str());
}
