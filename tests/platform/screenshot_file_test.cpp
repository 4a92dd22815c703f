#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// The decoder is compiled static into this test; most of its functions go unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "apple/files/Files.h"
#include "gfx/png/Png.h"
#include "platform/screenshot/Screenshot.h"
#include "support/files/Files.h"
#include "support/child/Start.h"

namespace fs = std::filesystem;

namespace {

// The shared temporary folder as a path.
struct TempDir {
  testsupport::TempDir made;
  const fs::path path = made.path();
};

bool writeAtomically(const std::string& path, const std::vector<uint8_t>& b) {
  return port::files::writeAtomically(path, b.data(), b.size(), 0644);
}

std::vector<uint8_t> bottomUpPattern(int w, int h) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 7);
      p[1] = static_cast<uint8_t>(y * 13);
      p[2] = static_cast<uint8_t>((x + y) * 3);
      p[3] = 77;  // dropped by the writer
    }
  return px;
}

TEST(ScreenshotFile, EncodedPictureIsValidAndTopRowFirst) {
  TempDir dir;
  const int sizes[][2] = {{1, 1}, {7, 3}, {64, 48}, {1918, 1080}};
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1];
    const auto px = bottomUpPattern(w, h);
    const std::string path = (dir.path / ("p" + std::to_string(w) + ".png")).string();
    // As a shot writes what GL reads back: rows bottom-up, alpha dropped.
    ASSERT_TRUE(port::gfx::writePNG(path, w, h, px.data(), {true, true}));

    // An independent checker accepts the file.
    const std::string cmd = "pngcheck -q '" + path + "' >/dev/null 2>&1";
    EXPECT_EQ(testsupport::runCommand(cmd.c_str()), 0) << path;

    int dw = 0, dh = 0, comp = 0;
    unsigned char* decoded = stbi_load(path.c_str(), &dw, &dh, &comp, 0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(comp, 3);
    bool same = true;
    for (int y = 0; y < h && same; ++y)
      for (int x = 0; x < w && same; ++x) {
        const uint8_t* want = &px[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
        const unsigned char* got = &decoded[(static_cast<size_t>(y) * w + x) * 3];
        same = got[0] == want[0] && got[1] == want[1] && got[2] == want[2];
        if (!same) ADD_FAILURE() << "pixel " << x << "," << y << " of " << w << "x" << h;
      }
    stbi_image_free(decoded);
  }
}

TEST(AtomicWrite, FailedWriteLeavesNoFileAndReplaceIsWhole) {
  TempDir dir;
  const std::vector<uint8_t> bytes(1000, 0xab);
  // A folder that does not exist is not created here.
  EXPECT_FALSE(writeAtomically((dir.path / "missing" / "a.png").string(), bytes));
  EXPECT_FALSE(fs::exists(dir.path / "missing"));
  EXPECT_FALSE(writeAtomically("", bytes));

  // Replacing an existing picture leaves exactly the new bytes and no temporary file behind.
  const fs::path target = dir.path / "shot.png";
  { std::ofstream(target) << "old"; }
  ASSERT_TRUE(writeAtomically(target.string(), bytes));
  EXPECT_EQ(fs::file_size(target), bytes.size());
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path)) (void)e, ++files;
  EXPECT_EQ(files, 1);

  // A target that is a folder cannot be replaced: failure, the folder stays, no leftovers.
  fs::create_directory(dir.path / "taken.png");
  EXPECT_FALSE(writeAtomically((dir.path / "taken.png").string(), bytes));
  EXPECT_TRUE(fs::is_directory(dir.path / "taken.png"));
  files = 0;
  for (const auto& e : fs::directory_iterator(dir.path)) (void)e, ++files;
  EXPECT_EQ(files, 2);
}

TEST(AtomicWrite, NewFileNeverReplacesOneAndTakesTheNextNumber) {
  TempDir dir;
  const std::string target = (dir.path / "screen-1.png").string();
  auto contents = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string written;
  ASSERT_TRUE(port::files::writeNewFile(target, "one", 3, 0644, &written));
  EXPECT_EQ(written, target);
  // The name is taken now (as by a shot written since the name was chosen): -2, then -3.
  ASSERT_TRUE(port::files::writeNewFile(target, "two", 3, 0644, &written));
  EXPECT_EQ(written, (dir.path / "screen-1-2.png").string());
  ASSERT_TRUE(port::files::writeNewFile(target, "three", 5, 0644, &written));
  EXPECT_EQ(written, (dir.path / "screen-1-3.png").string());
  EXPECT_EQ(contents(target), "one");
  EXPECT_EQ(contents(dir.path / "screen-1-2.png"), "two");
  EXPECT_EQ(contents(dir.path / "screen-1-3.png"), "three");
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path)) (void)e, ++files;
  EXPECT_EQ(files, 3);  // no temporary left behind
  // A missing folder: nothing written, nothing created.
  EXPECT_FALSE(port::files::writeNewFile((dir.path / "missing" / "a.png").string(), "x", 1, 0644, &written));
  EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

// Below the player's folder the one writer follows no link, neither at the name (replaced) nor in
// its folders (refused, with a line naming the file); a FIFO at the name is replaced unopened.
// Above it, and outside it, the path is taken as it stands.
TEST(AtomicWrite, BelowThePlayerFolderNoLinkIsFollowed) {
  TempDir outside;
  const fs::path victim = outside.path / "victim";
  { std::ofstream(victim) << "keep"; }
  const fs::path mine = fs::path(port::files::dataDir()) / "cache" / "writer";
  fs::remove_all(mine);
  fs::create_directories(mine / "deep");
  fs::create_directory_symlink(outside.path, mine / "linked");
  fs::create_symlink(victim, mine / "name-link");
  ASSERT_EQ(::mkfifo((mine / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", mine / "device");
  const std::vector<uint8_t> bytes{1, 2, 3};
  struct Case {
    fs::path target;
    bool written;
  } cases[] = {
      {mine / "linked" / "victim", false},
      {mine / "linked" / "added", false},
      {mine / "deep" / ".." / "linked" / "added", false},
      {mine / "name-link", true},
      {mine / "fifo", true},
      {mine / "device", true},
      {mine / "deep" / ".." / "deep" / "plain", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.string());
    std::string log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeAtomically(c.target.string(), bytes), c.written);
    log = testing::internal::GetCapturedStderr();
    if (c.written) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.target)));
      EXPECT_EQ(fs::file_size(c.target), bytes.size());
    } else {
      EXPECT_NE(log.find(c.target.string()), std::string::npos) << log;
    }
  }
  std::string written;
  EXPECT_FALSE(port::files::writeNewFile((mine / "linked" / "victim").string(), "x", 1, 0644, &written));
  EXPECT_EQ(testsupport::readFile(victim.string()), "keep");
  int files = 0;
  for (const auto& e : fs::directory_iterator(outside.path)) (void)e, ++files;
  EXPECT_EQ(files, 1) << "nothing added outside";
  // A place outside the player's folder reached through a link of the user's is written.
  const fs::path userLink = outside.path / "user-link";
  TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.path, userLink);
  EXPECT_TRUE(writeAtomically((userLink / "export").string(), bytes));
  EXPECT_EQ(fs::file_size(elsewhere.path / "export"), bytes.size());
  fs::remove_all(mine);
}

// Folders are made as the writer opens them: below the player's folder a link, a file or a FIFO at
// any folder's name stops the making with a line naming the folder, and nothing is made where a
// link points; outside it (a place of the user's, through a link of theirs) the path is made as it
// names. A new folder must be made by the call itself.
TEST(AtomicWrite, FoldersAreMadeThroughNoLinkBelowThePlayerFolder) {
  TempDir outside;
  const fs::path mine = fs::path(port::files::dataDir()) / "cache" / "folders";
  fs::remove_all(mine);
  fs::create_directories(mine / "there");
  fs::create_directory_symlink(outside.path, mine / "linked");
  { std::ofstream(mine / "file") << "x"; }
  ASSERT_EQ(::mkfifo((mine / "fifo").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    bool made;
  } cases[] = {
      {mine / "linked", false},
      {mine / "linked" / "a" / "b", false},
      {mine / "there" / ".." / "linked" / "a", false},
      {mine / "file" / "a", false},
      {mine / "fifo" / "a", false},
      {mine / "there", true},
      {mine / "new" / "deeper", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    testing::internal::CaptureStderr();
    EXPECT_EQ(port::files::makeFolders(c.path.string(), 0755), c.made);
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.made) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(c.path)));
      EXPECT_EQ(log, "");
    } else {
      EXPECT_NE(log.find(c.path.string()), std::string::npos) << log;
    }
  }
  EXPECT_TRUE(fs::is_empty(outside.path)) << "nothing made outside";
  // A new folder: made once, then refused as taken, quietly.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(port::files::makeNewFolder((mine / "staging").string(), 0700));
  errno = 0;
  EXPECT_FALSE(port::files::makeNewFolder((mine / "staging").string(), 0700));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(fs::status(mine / "staging").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(port::files::makeNewFolder((mine / "linked" / "staging").string(), 0700));
  EXPECT_TRUE(fs::is_empty(outside.path));
  // Anything at the new folder's own name (a link, a file, a FIFO) is a name taken, as a folder is:
  // the caller tries another name.
  for (const char* taken : {"linked", "file", "fifo"}) {
    SCOPED_TRACE(taken);
    testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_FALSE(port::files::makeNewFolder((mine / taken).string(), 0700));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_TRUE(fs::is_empty(outside.path));
  // Threads making the same new folder at once: exactly one makes it, every other is told it is taken.
  {
    std::atomic<int> made{0}, takenCount{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&] {
        if (port::files::makeNewFolder((mine / "raced" / "one").string(), 0700))
          ++made;
        else if (errno == EEXIST)
          ++takenCount;
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(made.load(), 1);
    EXPECT_EQ(takenCount.load(), 7);
  }
  // Outside the player's folder a link of the user's is gone through.
  TempDir elsewhere;
  const fs::path userLink = outside.path / "user-link";
  fs::create_directory_symlink(elsewhere.path, userLink);
  EXPECT_TRUE(port::files::makeFolders((userLink / "shots" / "day").string(), 0755));
  EXPECT_TRUE(fs::is_directory(elsewhere.path / "shots" / "day"));
  fs::remove_all(mine);
}

// With no HOME and no data variables the player's folder is "skyrend" in the working folder: it is
// still the player's folder, so a link planted below it is not gone through.
TEST(AtomicWriteDeathTest, APlayerFolderNamedFromTheWorkingFolderFollowsNoLink) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir work, outside;
  EXPECT_EXIT(
      {
        ::unsetenv("HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("OSTREL_DATA");
        if (::chdir(work.path.c_str()) != 0) ::_exit(2);
        const std::string data = port::files::dataDir();
        if (::symlink(outside.path.c_str(), (work.path / "skyrend" / "levels").c_str()) != 0) ::_exit(2);
        testing::internal::CaptureStderr();
        const bool madeThere = port::files::makeFolders(data + "/levels/a", 0755);
        const bool wroteThere = writeAtomically(data + "/levels/b", {1});
        const bool madeWhole =
            port::files::makeFolders((work.path / "skyrend" / "levels" / "c").string(), 0755);
        testing::internal::GetCapturedStderr();
        ::_exit(madeThere || wroteThere || madeWhole || !fs::is_empty(outside.path) ? 4 : 0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ScreenshotFile, ShotsInTheSameSecondGetNumberedNames) {
  TempDir dir;
  const std::string first = port::platform::timestampedShotPath(dir.path.string(), "screen-");
  ASSERT_TRUE(writeAtomically(first, {1, 2, 3}));
  const std::string second = port::platform::timestampedShotPath(dir.path.string(), "screen-");
  ASSERT_TRUE(writeAtomically(second, {1, 2, 3}));
  const std::string third = port::platform::timestampedShotPath(dir.path.string(), "screen-");
  const std::string stem = first.substr(0, first.size() - 4);
  // The clock may tick between calls; within one second the suffixes count up.
  if (second.rfind(stem, 0) == 0) {
    EXPECT_EQ(second, stem + "-2.png");
    if (third.rfind(stem, 0) == 0) {
      EXPECT_EQ(third, stem + "-3.png");
    }
  }
  EXPECT_NE(first, second);
  EXPECT_EQ(first.rfind(dir.path.string() + "/screen-", 0), 0u);
}

// Target names up to the file system's limit are written, though the temporary name beside them
// carries a suffix: both writers, and a picture through writePNG.
TEST(AtomicWrite, LongestTargetNamesAreWritten) {
  TempDir dir;
  const auto px = bottomUpPattern(2, 2);
  for (size_t length : {240, 244, 245, 250, 254, 255}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    const std::string target = (dir.path / name).string();
    EXPECT_TRUE(writeAtomically(target, {1, 2, 3}));
    EXPECT_EQ(fs::file_size(target), 3u);
    EXPECT_TRUE(port::gfx::writePNG(target, 2, 2, px.data(), {true, true}));
    EXPECT_GT(fs::file_size(target), 3u);
    fs::remove(target);
    std::string written;
    EXPECT_TRUE(port::files::writeNewFile(target, "abc", 3, 0644, &written));
    EXPECT_EQ(written, target);
    fs::remove(target);
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path)) (void)e, ++files;
    EXPECT_EQ(files, 0) << "no temporary left behind";
  }
}

}  // namespace
