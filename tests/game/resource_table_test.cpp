// The resource file-name table: found in the game copy's executable by its known entries, refused
// when cut short, and resource loads by number with their failures.
#include <gtest/gtest.h>

#include <string>

#include "apple/files/Files.h"
#include "game/ResourceManager.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Image.h"
#include "runtime/stream/Stream.h"
#include "support/gamecopy/GameData.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/png/PngReference.h"

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

using Status = ResourceManager::TableStatus;

ResourceManager::Search find(std::string const& bytes) {
  return ResourceManager::findTable(reinterpret_cast<uint8_t const*>(bytes.data()), bytes.size());
}

int countLines(std::string const& text, std::string const& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ResourceTable, FoundOnlyWhereTheKnownEntriesLieOneSlotApart) {
  const auto names = gamecopy::resourceNames();
  // A lone copy of one known name before the table, and one followed by the wrong neighbour.
  std::string decoys = std::string("xx") + "sound_sequencer.bin" + std::string(21, '\0') + "soundevents.bin";
  decoys.resize(decoys.size() + 25, '\0');
  decoys += "notpools.bin";
  decoys.resize(decoys.size() + 28, '\0');
  std::string nearMiss = gamecopy::executableWithTable(0, names);
  // Entry 223's padding is not all NUL.
  nearMiss[223 * 40 + 39] = 'x';

  struct Case {
    const char* what;
    std::string bytes;
    Status status;
    int64_t offset;
  } const cases[] = {
      {"odd offset", gamecopy::executableWithTable(1001, names), Status::found, 1001},
      {"at the start", gamecopy::executableWithTable(0, names, 0), Status::found, 0},
      {"after decoys", decoys + gamecopy::executableWithTable(3, names), Status::found,
       static_cast<int64_t>(decoys.size()) + 3},
      {"no table", gamecopy::executableWithoutTable(50000), Status::notFound, -1},
      {"empty", std::string(), Status::notFound, -1},
      {"padding not empty", nearMiss, Status::notFound, -1},
      {"cut at the end", gamecopy::executableWithTable(77, {names.begin(), names.begin() + 300}, 0),
       Status::truncated, -1},
      {"begins before the file", gamecopy::executableWithTable(5, {names.begin() + 100, names.end()}),
       Status::truncated, -1},
  };
  for (auto const& c : cases) {
    const auto r = find(c.bytes);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.offset, c.offset) << c.what;
  }
}

TEST(ResourceTable, LoadsByNumberFromTheCopy) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    copy.addFile("res/resource_5.bin", "five");
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));

    EXPECT_EQ(ResourceManager::loadTable(), Status::found);
    EXPECT_STREQ(ResourceManager::RESOURCE_FILENAMES_LIST[0], "camera.m3g");
    EXPECT_STREQ(ResourceManager::RESOURCE_FILENAMES_LIST[224], "soundpools.bin");
    EXPECT_EQ(ResourceManager::getFilename(464), "resource_464.bin");

    midp::ReferenceCountedPointer<midp::InputStream> in(ResourceManager::loadBinaryFile(5));
    ASSERT_TRUE(in);
    std::string got;
    for (int b; (b = in->read()) >= 0;) got += static_cast<char>(b);
    EXPECT_EQ(got, "five");

    testing::internal::CaptureStderr();
    for (int bad : {-1, 465, 1 << 30}) EXPECT_EQ(ResourceManager::loadBinaryFile(bad), nullptr) << bad;
    EXPECT_EQ(ResourceManager::getFilename(-1), "");
    EXPECT_EQ(ResourceManager::loadBinaryFile(6), nullptr);  // named in the table, not in the copy
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(log, "ostrel: нет ресурса с номером"), 3) << log;
    EXPECT_EQ(countLines(log, "ostrel: нет файла ресурса 6 (resource_6.bin)"), 1) << log;
  });
}

TEST(ResourceTable, WithoutAUsableTableEveryLoadIsNullAndSaidOnce) {
  struct Case {
    const char* what;
    bool executable;
    std::string bytes;
    Status status;
    const char* reason;
  } const cases[] = {
      {"no executable", false, "", Status::noExecutable, "нет исполняемого файла Skyrend"},
      {"no table", true, gamecopy::executableWithoutTable(9000), Status::notFound, "не найдена"},
      {"truncated", true,
       gamecopy::executableWithTable(
           33,
           [] {
             auto n = gamecopy::resourceNames();
             n.resize(400);
             return n;
           }(),
           0),
       Status::truncated, "обрезана"},
  };
  for (auto const& c : cases) {
    EXPECT_ISOLATED([&] {
      gamecopy::TempDir tmp;
      gamecopy::GameCopy copy;
      gamecopy::GameDataOptions opt;
      opt.executable = false;
      gamecopy::addGameData(copy, opt);
      if (c.executable) copy.addFile("Skyrend", c.bytes);
      ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));

      testing::internal::CaptureStderr();
      EXPECT_EQ(ResourceManager::loadBinaryFile(223), nullptr) << c.what;
      EXPECT_EQ(ResourceManager::loadBinaryFile(0), nullptr) << c.what;
      EXPECT_EQ(ResourceManager::getFilename(223), "") << c.what;
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_EQ(ResourceManager::loadTable(), c.status) << c.what;
      EXPECT_EQ(countLines(log, c.reason), 1) << c.what << "\n" << log;
      EXPECT_EQ(countLines(log, "ostrel: нет таблицы ресурсов"), 1) << c.what << "\n" << log;
      EXPECT_EQ(ResourceManager::RESOURCE_FILENAMES_LIST[0][0], '\0') << c.what;
    });
  }
}

TEST(ResourceTable, AnExecutableNameThatLeavesTheBundleIsNotRead) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    // A real file with a table outside the copy, which the name points at.
    gamecopy::writeFile(tmp / "outside", gamecopy::executableWithTable(1, gamecopy::resourceNames()));
    gamecopy::GameCopy copy;
    copy.info().set("CFBundleExecutable", gamecopy::PlistValue::string("../../outside"));
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    testing::internal::CaptureStderr();
    EXPECT_EQ(ResourceManager::loadTable(), Status::noExecutable);
    testing::internal::GetCapturedStderr();
  });
}

// The names are the copy's own data: one that is absolute or climbs out of "res" reads nothing,
// even where a file lies at its end.
TEST(ResourceTable, ANameThatLeavesTheResourceFolderIsNotRead) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    gamecopy::writeFile(tmp / "abs.bin", "outside");
    std::vector<std::string> names = gamecopy::resourceNames();
    struct Case {
      int resource;
      std::string name;
      bool read;
    } const cases[] = {
        {7, "../outside.bin", false}, {8, (tmp / "abs.bin"), false}, {9, "sub/../../outside.bin", false},
        {10, "sub/..", false},        {11, "sub/inside.bin", true},  {12, "..x/dots.bin", true},
    };
    for (auto const& c : cases) names[c.resource] = c.name;
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy, {.executable = false});
    copy.addFile("Skyrend", gamecopy::executableWithTable(1001, names));
    copy.addFile("outside.bin", "outside");
    copy.addFile("sub/outside.bin", "outside");
    copy.addFile("res/sub/inside.bin", "inside");
    copy.addFile("res/..x/dots.bin", "inside");
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    testing::internal::CaptureStderr();
    for (auto const& c : cases) {
      midp::ReferenceCountedPointer<midp::InputStream> in(ResourceManager::loadBinaryFile(c.resource));
      EXPECT_EQ(static_cast<bool>(in), c.read) << c.name;
      EXPECT_EQ(ResourceManager::getPath(c.resource).empty(), !c.read) << c.name;
    }
    testing::internal::GetCapturedStderr();
  });
}

TEST(ResourceTable, PicturesByNumber) {
  EXPECT_ISOLATED([] {
    gamecopy::TempDir tmp;
    testsupport::PngSpec spec;
    spec.width = 3;
    spec.height = 2;
    std::string png;
    ASSERT_TRUE(testsupport::libpngWrite(
        spec, {std::vector<unsigned char>(12, 200), std::vector<unsigned char>(12, 100)}, &png));
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    copy.addFile("res/resource_5.bin", png);
    copy.addFile("res/resource_6.bin", "no picture");
    ASSERT_TRUE(port::files::openGame(copy.writeApp(tmp.path()), nullptr));
    testing::internal::CaptureStderr();
    midp::ReferenceCountedPointer<midp::Image> image(ResourceManager::loadImage(5));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 3);
    EXPECT_EQ(image->getHeight(), 2);
    midp::ReferenceCountedPointer<midp::Image> bad(ResourceManager::loadImage(6));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->getWidth(), 0);
    for (int missing : {7, -1, 465}) EXPECT_EQ(ResourceManager::loadImage(missing), nullptr) << missing;
    testing::internal::GetCapturedStderr();
  });
}

TEST(ResourceTable, SoundTablesHoldTheirSizesAndEnds) {
  EXPECT_EQ(ResourceManager::SOUND_DATA_SETS.length, 199);
  EXPECT_EQ(ResourceManager::SOUND_DATA_SETS[0], 295);
  EXPECT_EQ(ResourceManager::SOUND_DATA_SETS[198], 440);
  EXPECT_EQ(ResourceManager::SOUND_EVENT_LOOKUP.length, 122);
  EXPECT_EQ(ResourceManager::SOUND_EVENT_LOOKUP[121], 64);
  EXPECT_EQ(ResourceManager::SOUND_TRACK_SOUNDS.length, 2);
  EXPECT_EQ(ResourceManager::SOUND_TRACK_POOL_LOOKUPS.length, 32);
  EXPECT_EQ(ResourceManager::SOUND_TRACK_POOL_LOOKUPS[28], 5);
  EXPECT_EQ(ResourceManager::MATERIAL_LOOKUP.length, 8);
  EXPECT_EQ(ResourceManager::MATERIAL_LOOKUP[3], 4);
}

}  // namespace
