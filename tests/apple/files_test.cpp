#include "apple/files/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/process/Process.h"
#include "support/gamecopy/GameCopy.h"
#include "support/child/RunIsolated.h"

namespace files = port::files;
using gamecopy::GameCopy;
using gamecopy::TempDir;

namespace {

std::string str(std::vector<uint8_t> const& v) { return std::string(v.begin(), v.end()); }

std::string readHandle(FILE* f) {
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

void clearEnv() {
  for (char const* v : {"OSTREL_DATA", "XDG_DATA_HOME", "HOME", "OSTREL_GAME", "OSTREL_BUNDLE"})
    ::unsetenv(v);
}

std::string binary(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

// A copy with nested folders, an empty file, binary and compressible data, letter-case pairs,
// names whose byte order differs from their alphabetical order, and language folders.
GameCopy sampleCopy() {
  GameCopy c;
  c.addFile("data/level1.bin", binary(70000, 1));
  c.addFile("data/deep/er/still.txt", "still here");
  c.addFile("Textures/Hero.PNG", binary(3000, 2));
  c.addFile("empty.txt", "");
  c.addFile("text.txt", std::string(200000, 'a'));
  c.addFile("b", "lower b");
  c.addFile("B", "upper B");
  c.addFile("_under", "underscore");
  c.addFile("\xc3\xa9t\xc3\xa9", "accented");
  c.addFolder("Empty Folder");
  c.addLocalized("en", "Localizable.strings", "\"k\" = \"v\";");
  c.addLocalized("ru", "Localizable.strings", "\"k\" = \"\xd0\xb2\";");
  return c;
}

// Everything the copy shows through stat, list, read and open, walked from the bundle root.
std::string snapshot() {
  std::string out;
  std::function<void(std::string const&, std::string const&)> walk = [&](std::string const& path,
                                                                         std::string const& rel) {
    files::Stat s = files::stat(path);
    out += rel + " exists=" + std::to_string(s.exists) + " dir=" + std::to_string(s.isDir);
    if (s.isDir) {
      out += "\n";
      for (auto const& name : files::list(path)) walk(path + "/" + name, rel + "/" + name);
      return;
    }
    std::vector<uint8_t> bytes;
    bool ok = files::read(path, bytes);
    out += " size=" + std::to_string(s.size) + " read=" + std::to_string(ok) +
           " bytes=" + std::to_string(bytes.size()) + " crc=" + std::to_string(gamecopy::crc32Of(str(bytes)));
    FILE* f = files::open(path);
    out += " open=" + std::string(f ? readHandle(f) == str(bytes) ? "same" : "differs" : "null") + "\n";
    if (f) std::fclose(f);
  };
  walk(files::bundle(), "");
  return out;
}

}  // namespace

TEST(FilesNormalize, Table) {
  struct Case {
    char const* in;
    char const* out;
  } const cases[] = {
      {"", "."},
      {"/", "/"},
      {"a/..", "."},
      {"/..", "/"},
      {"a//b/./c/../", "a/b"},
      {"../x", "x"},
      {"/tmp/p//x/", "/tmp/p/x"},
      {"./a/./b", "a/b"},
      {"/a/b/../../..", "/"},
      {"a/b/../c", "a/c"},
  };
  for (auto const& c : cases) EXPECT_EQ(files::normalize(c.in), c.out) << "in: " << c.in;
}

TEST(FilesPlayerFolder, FromTheEnvironment) {
  TempDir tmp;
  struct Case {
    char const* name;
    std::function<void()> setup;
    std::string expected;  // absolute, or relative to tmp when it does not start with '/'
  };
  std::vector<Case> cases = {
      {"OSTREL_DATA wins, normalised",
       [&] {
         ::setenv("OSTREL_DATA", (tmp.path() + "/p//x/").c_str(), 1);
         ::setenv("XDG_DATA_HOME", (tmp.path() + "/xdg").c_str(), 1);
         ::setenv("HOME", (tmp.path() + "/home").c_str(), 1);
       },
       tmp.path() + "/p/x"},
      {"relative OSTREL_DATA keeps its ..",
       [&] {
         gamecopy::makeDirs(tmp / "cwd");
         ASSERT_EQ(::chdir((tmp / "cwd").c_str()), 0);
         ::setenv("OSTREL_DATA", "../rel", 1);
       },
       tmp.path() + "/rel"},
      {"XDG_DATA_HOME when absolute",
       [&] {
         ::setenv("XDG_DATA_HOME", (tmp.path() + "/xdg").c_str(), 1);
         ::setenv("HOME", (tmp.path() + "/home").c_str(), 1);
       },
       tmp.path() + "/xdg/skyrend"},
      {"relative XDG_DATA_HOME ignored",
       [&] {
         ::setenv("XDG_DATA_HOME", "xdg", 1);
         ::setenv("HOME", (tmp.path() + "/home").c_str(), 1);
       },
       tmp.path() + "/home/.local/share/skyrend"},
      {"empty OSTREL_DATA ignored",
       [&] {
         ::setenv("OSTREL_DATA", "", 1);
         ::setenv("HOME", (tmp.path() + "/home2").c_str(), 1);
       },
       tmp.path() + "/home2/.local/share/skyrend"},
      {"relative HOME keeps its ..",
       [&] {
         gamecopy::makeDirs(tmp / "cwd2");
         ASSERT_EQ(::chdir((tmp / "cwd2").c_str()), 0);
         ::setenv("HOME", "../home3", 1);
       },
       tmp.path() + "/home3/.local/share/skyrend"},
      {"nothing set: relative skyrend",
       [&] {
         ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
         ::setenv("XDG_DATA_HOME", "not/absolute", 1);
       },
       "skyrend"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_ISOLATED([&] {
      clearEnv();
      c.setup();
      std::string const& dir = files::dataDir();
      EXPECT_EQ(dir, c.expected);
      struct stat st;
      ASSERT_EQ(::stat(dir.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      // Saves and tokens live here: nobody else may look in.
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(&files::dataDir(), &dir);
    });
  }
}

TEST(FilesPlayerFolder, UncreatableFolderIsLoggedAndStillUsed) {
  TempDir tmp;
  gamecopy::writeFile(tmp / "file", "x");
  EXPECT_ISOLATED([&] {
    clearEnv();
    ::setenv("OSTREL_DATA", (tmp.path() + "/file/sub").c_str(), 1);
    testing::internal::CaptureStderr();
    std::string dir = files::dataDir();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(dir, tmp.path() + "/file/sub");
    EXPECT_EQ(err, "ostrel: не создать папку игрока " + dir + "\n");
  });
}

TEST(FilesGameCopy, SameAnswersFromFolderAndArchive) {
  TempDir tmp;
  GameCopy copy = sampleCopy();
  std::string app = copy.writeApp(tmp / "folder");
  std::string ipa = copy.writeIpa(tmp / "copy.ipa");
  gamecopy::IpaOptions stored;
  stored.deflate = false;
  stored.dataDescriptors = true;
  std::string ipaStored = copy.writeIpa(tmp / "stored.ipa", stored);
  EXPECT_ISOLATED([&] {
    clearEnv();
    ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
    std::string err;
    ASSERT_TRUE(files::openGame(app, &err)) << err;
    EXPECT_EQ(files::gameSource(), app);
    EXPECT_EQ(files::bundle(), tmp.path() + "/data/Skyrend.app");
    std::string fromFolder = snapshot();

    ASSERT_TRUE(files::openGame(ipa, &err)) << err;
    EXPECT_EQ(files::gameSource(), ipa);
    EXPECT_EQ(files::bundle(), tmp.path() + "/data/Skyrend.app");
    EXPECT_EQ(snapshot(), fromFolder);
    ASSERT_TRUE(files::openGame(ipaStored, &err)) << err;
    EXPECT_EQ(snapshot(), fromFolder);

    // And both are right: every file of the generator reads back.
    for (auto const& [path, bytes] : copy.files()) {
      std::vector<uint8_t> got;
      EXPECT_TRUE(files::read(files::bundle() + "/" + path, got)) << path;
      EXPECT_EQ(str(got), bytes) << path;
    }
    // The root lists only top-level names, in byte order.
    std::vector<std::string> expectedRoot = {
        "B",    "Empty Folder", "Info.plist", "Textures", "_under",   "b",
        "data", "empty.txt",    "en.lproj",   "ru.lproj", "text.txt", "\xc3\xa9t\xc3\xa9"};
    EXPECT_EQ(files::list(files::bundle()), expectedRoot);
    EXPECT_EQ(files::list(files::bundle() + "/data"), (std::vector<std::string>{"deep", "level1.bin"}));
    EXPECT_TRUE(files::list(files::bundle() + "/Empty Folder").empty());
    EXPECT_TRUE(files::stat(files::bundle() + "/Empty Folder").isDir);
  });
}

TEST(FilesGameCopy, LookupsForgiveAsciiCase) {
  TempDir tmp;
  GameCopy copy;
  copy.addFile("Textures/Hero.PNG", "hero");
  copy.addFile("A.txt", "first");
  copy.addFile("a.txt", "second");
  copy.addFile("\xc3\x89t\xc3\xa9.txt", "accent");  // Été.txt
  std::string ipa = copy.writeIpa(tmp / "copy.ipa");
  std::string app = copy.writeApp(tmp.path());
  for (std::string const& source : {ipa, app}) {
    SCOPED_TRACE(source);
    EXPECT_ISOLATED([&] {
      clearEnv();
      ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
      ASSERT_TRUE(files::openGame(source, nullptr));
      std::string b = files::bundle();
      struct Case {
        std::string path;
        bool exists;
        char const* contents;  // null: any of the pair
      } const cases[] = {
          {b + "/textures/hero.png", true, "hero"},
          {b + "/TEXTURES/HERO.PNG", true, "hero"},
          {b + "/tExTuReS", true, nullptr},
          {b + "/a.txt", true, "second"},
          {b + "/A.txt", true, "first"},
          {b + "/A.TXT", true, source == ipa ? "first" : nullptr},
          {b + "/\xc3\x89t\xc3\xa9.TXT", true, "accent"},
          {b + "/\xc3\xa9t\xc3\xa9.txt", false, nullptr},  // only ASCII folds
          {b + "/./Textures//x/../Hero.PNG", true, "hero"},
          {b + "/Textures/Hero.PNG/", true, "hero"},
          {b + "/missing", false, nullptr},
      };
      for (auto const& c : cases) {
        EXPECT_EQ(files::stat(c.path).exists, c.exists) << c.path;
        std::vector<uint8_t> got;
        bool isFile = c.exists && !files::stat(c.path).isDir;
        EXPECT_EQ(files::read(c.path, got), isFile) << c.path;
        if (c.contents) {
          EXPECT_EQ(str(got), c.contents) << c.path;
        } else if (isFile) {
          EXPECT_TRUE(str(got) == "first" || str(got) == "second") << c.path;
        }
      }
      EXPECT_EQ(files::list(b + "/TEXTURES"), std::vector<std::string>{"Hero.PNG"});
    });
  }
}

TEST(FilesGameCopy, BundleBoundaryAndDiskPaths) {
  TempDir tmp;
  GameCopy copy;
  copy.addFile("inside.txt", "in");
  std::string ipa = copy.writeIpa(tmp / "copy.ipa");
  EXPECT_ISOLATED([&] {
    clearEnv();
    ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
    ASSERT_TRUE(files::openGame(ipa, nullptr));
    std::string b = files::bundle();
    // Only a "/" after the bundle path enters the bundle.
    gamecopy::writeFile(b + "x/disk.txt", "disk");
    EXPECT_TRUE(files::stat(b + "x/disk.txt").exists);
    EXPECT_EQ(files::list(b + "x"), std::vector<std::string>{"disk.txt"});
    std::vector<uint8_t> got;
    EXPECT_TRUE(files::read(b + "x/disk.txt", got));
    EXPECT_EQ(str(got), "disk");
    // Paths in the bundle never reach the disk, even when a real file stands there.
    gamecopy::writeFile(b + "/ondisk.txt", "shadow");
    EXPECT_FALSE(files::stat(b + "/ondisk.txt").exists);
    EXPECT_FALSE(files::read(b + "/ondisk.txt", got));
    EXPECT_EQ(files::open(b + "/ondisk.txt"), nullptr);
    // Folders and missing paths.
    EXPECT_FALSE(files::read(b, got));
    EXPECT_EQ(files::open(b), nullptr);
    EXPECT_TRUE(files::list(b + "/inside.txt").empty());
    EXPECT_TRUE(files::list(tmp / "nope").empty());
    EXPECT_FALSE(files::read(tmp / "nope", got));
    EXPECT_EQ(files::open(tmp / "nope"), nullptr);
    EXPECT_EQ(files::open(tmp.path()), nullptr) << "a folder on disk";
    EXPECT_FALSE(files::read(tmp.path(), got));
    // A disk file larger than one block.
    std::string big = binary(65536 * 3 + 17, 9);
    gamecopy::writeFile(tmp / "big.bin", big);
    EXPECT_TRUE(files::read(tmp / "big.bin", got));
    EXPECT_EQ(str(got), big);
    EXPECT_EQ(files::stat(tmp / "big.bin").size, static_cast<int64_t>(big.size()));
    FILE* f = files::open(tmp / "big.bin");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readHandle(f), big);
    std::fclose(f);
  });
}

TEST(FilesGameCopy, OpenErrorsKeepTheCurrentCopy) {
  TempDir tmp;
  GameCopy copy;
  std::string good = copy.writeIpa(tmp / "good.ipa");
  gamecopy::makeDirs(tmp / "noapp/sub");
  gamecopy::makeDirs(tmp / "plistless/Skyrend.app");
  gamecopy::writeFile(tmp / "unreadable.ipa", "x");
  ::chmod((tmp / "unreadable.ipa").c_str(), 0);
  EXPECT_ISOLATED([&] {
    clearEnv();
    ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
    ASSERT_TRUE(files::openGame(good, nullptr));
    struct Case {
      std::string path;
      char const* error;
    } cases[] = {
        {tmp / "missing.ipa", "файл не найден"},
        {"", "файл не найден"},
        {tmp / "noapp", "в папке нет приложения (.app с Info.plist)"},
        {tmp / "plistless", "в папке нет приложения (.app с Info.plist)"},
        {tmp / "plistless/Skyrend.app", "в папке нет приложения (.app с Info.plist)"},
    };
    for (auto const& c : cases) {
      std::string err;
      EXPECT_FALSE(files::openGame(c.path, &err)) << c.path;
      EXPECT_EQ(err, c.error) << c.path;
      EXPECT_FALSE(files::openGame(c.path, nullptr));
      EXPECT_EQ(files::gameSource(), good);
    }
    if (::geteuid() != 0) {  // root reads anything
      std::string err;
      EXPECT_FALSE(files::openGame(tmp / "unreadable.ipa", &err));
      EXPECT_EQ(err, "файл не читается");
    }
  });
}

TEST(FilesGameCopy, FolderFormsAndRelativePaths) {
  TempDir tmp;
  GameCopy copy("Game.app");
  copy.writeApp(tmp / "plain");
  copy.writeApp(tmp / "payload/Payload");
  GameCopy decoy("Decoy.app");
  decoy.writeIpa(tmp / "cwd/copy.ipa");
  copy.writeIpa(tmp / "copy.ipa");
  struct Case {
    std::string value;
    std::string source;
  } const cases[] = {
      {tmp / "plain/Game.app", tmp / "plain/Game.app"},
      {tmp / "plain", tmp / "plain/Game.app"},
      {tmp / "payload", tmp / "payload/Payload/Game.app"},
      {tmp.path() + "//plain/./", tmp / "plain/Game.app"},
      // Relative to the working folder: ".." must lead out of it, not be dropped.
      {"../copy.ipa", tmp / "copy.ipa"},
      {"../plain", tmp / "plain/Game.app"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_ISOLATED([&] {
      clearEnv();
      ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
      ASSERT_EQ(::chdir((tmp / "cwd").c_str()), 0);
      ::setenv("OSTREL_GAME", c.value.c_str(), 1);
      EXPECT_EQ(files::gameSource(), c.source);
      EXPECT_EQ(files::bundle(), tmp.path() + "/data/Game.app");
    });
  }
}

TEST(FilesSearch, VariablesInOrder) {
  TempDir tmp;
  GameCopy a("A.app"), b("B.app");
  std::string ipaA = a.writeIpa(tmp / "a.ipa");
  std::string appB = b.writeApp(tmp.path());
  struct Case {
    char const* game;  // null: unset
    char const* bundle;
    std::string source;
    std::string log;
  } const cases[] = {
      {"a.ipa", "B.app", ipaA, ""},
      {"", "B.app", appB, ""},
      {nullptr, "B.app", appB, ""},
      {"missing.ipa", "B.app", appB, "ostrel: OSTREL_GAME=missing.ipa не открыть: файл не найден\n"},
      {"missing.ipa", "gone", "",
       "ostrel: OSTREL_GAME=missing.ipa не открыть: файл не найден\n"
       "ostrel: OSTREL_BUNDLE=gone не открыть: файл не найден\n"
       "ostrel: игра не указана — путь к .ipa в OSTREL_GAME или в лаунчере\n"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_ISOLATED([&] {
      clearEnv();
      ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
      ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
      if (c.game) ::setenv("OSTREL_GAME", c.game, 1);
      if (c.bundle) ::setenv("OSTREL_BUNDLE", c.bundle, 1);
      files::dataDir();
      testing::internal::CaptureStderr();
      std::string source = files::gameSource();
      std::string log = testing::internal::GetCapturedStderr();
      EXPECT_EQ(source, c.source);
      EXPECT_EQ(log, c.log);
    });
  }
}

TEST(FilesSearch, NothingFoundGivesAnEmptyBundle) {
  TempDir tmp;
  EXPECT_ISOLATED([&] {
    clearEnv();
    ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
    std::string b = files::bundle();
    EXPECT_EQ(b, tmp.path() + "/data/skyrend_ipad.app");
    EXPECT_EQ(files::gameSource(), "");
    EXPECT_TRUE(files::stat(b).exists);
    EXPECT_TRUE(files::stat(b).isDir);
    EXPECT_FALSE(files::stat(b + "/Info.plist").exists);
    EXPECT_TRUE(files::list(b).empty());
    // A later successful open replaces the fallback.
    GameCopy copy;
    ASSERT_TRUE(files::openGame(copy.writeIpa(tmp / "late.ipa"), nullptr));
    EXPECT_TRUE(files::stat(files::bundle() + "/Info.plist").exists);
  });
}

// The upward search starts from the program's own file: a copy of this test program is placed in
// <tmp>/opt/x/bin and run with one test selected, told what it must find.
TEST(FilesSearch, UpwardFromTheProgram) {
  if (char const* expect = std::getenv("CORVANTA_EXPECT_SOURCE")) {
    ::unsetenv("CORVANTA_EXPECT_SOURCE");
    testing::internal::CaptureStderr();
    std::string source = files::gameSource();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(source, expect);
    if (!*expect) {
      EXPECT_NE(log.find("игра не указана"), std::string::npos);
    }
    return;
  }
  std::string self = port::platform::process::selfPath();
  ASSERT_FALSE(self.empty());
  struct Case {
    char const* name;
    std::vector<std::string> apps;  // .app folders to write, relative to tmp
    std::vector<std::string> ipas;
    std::string found;  // relative to tmp, empty for none
  } const cases[] = {
      {"beside the program",
       {"opt/x/bin/orig/Game.app", "opt/orig/Other.app"},
       {},
       "opt/x/bin/orig/Game.app"},
      {"two levels up, in Payload", {"opt/orig/Payload/Game.app"}, {}, "opt/orig/Payload/Game.app"},
      {"an .ipa is never taken",
       {"opt/orig/Game.app"},
       {"opt/x/orig/copy.ipa", "opt/x/bin/orig/copy.ipa"},
       "opt/orig/Game.app"},
      {"nothing", {}, {"opt/x/orig/copy.ipa"}, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    std::string bin = tmp / "opt/x/bin";
    gamecopy::makeDirs(bin);
    std::filesystem::copy_file(self, bin + "/prog");
    ::chmod((bin + "/prog").c_str(), 0755);
    for (auto const& a : c.apps) {
      auto slash = a.rfind('/');
      GameCopy(a.substr(slash + 1)).writeApp(tmp / a.substr(0, slash));
    }
    for (auto const& i : c.ipas) GameCopy().writeIpa(tmp / i);
    EXPECT_ISOLATED([&] {
      clearEnv();
      ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
      ::setenv("CORVANTA_EXPECT_SOURCE", c.found.empty() ? "" : (tmp / c.found).c_str(), 1);
      ::execl((bin + "/prog").c_str(), "prog", "--gtest_filter=FilesSearch.UpwardFromTheProgram", nullptr);
      ADD_FAILURE() << "exec failed";
    });
  }
}

// A folder copy is read through links; a link that leads back into a folder being read would
// make the tree endless, so only such links are left out.
TEST(FilesGameCopy, FolderLinksAreFollowedButNotInCircles) {
  TempDir tmp;
  GameCopy copy;
  copy.addFile("sub/file.txt", "in sub");
  copy.addFile("top.txt", "top");
  std::string app = copy.writeApp(tmp.path());
  gamecopy::makeDirs(tmp / "outside");
  gamecopy::writeFile(tmp / "outside/far.txt", "far");
  for (auto const& [target, link] : std::vector<std::pair<char const*, std::string>>{
           {".", app + "/loop"},
           {"..", app + "/sub/back"},
           {"../sub", app + "/sub/again"},
           {"../..", app + "/sub/up"},
           {"sub", app + "/alias"},
           {"top.txt", app + "/toplink.txt"},
           {"../outside", app + "/outside"},
       })
    ASSERT_EQ(::symlink(target, link.c_str()), 0) << link;
  EXPECT_ISOLATED([&] {
    clearEnv();
    ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
    ASSERT_TRUE(files::openGame(app, nullptr));
    std::string b = files::bundle();
    EXPECT_EQ(files::list(b),
              (std::vector<std::string>{"Info.plist", "alias", "outside", "sub", "top.txt", "toplink.txt"}));
    EXPECT_EQ(files::list(b + "/sub"), (std::vector<std::string>{"file.txt", "up"}));
    EXPECT_EQ(files::list(b + "/alias"), (std::vector<std::string>{"file.txt", "up"}));
    // up leads to the folder holding the app; the app itself is skipped there.
    std::vector<std::string> up = files::list(b + "/sub/up");
    EXPECT_EQ(std::count(up.begin(), up.end(), "Skyrend.app"), 0);
    EXPECT_EQ(std::count(up.begin(), up.end(), "outside"), 1);
    std::vector<uint8_t> got;
    EXPECT_TRUE(files::read(b + "/alias/file.txt", got));
    EXPECT_EQ(str(got), "in sub");
    EXPECT_TRUE(files::read(b + "/toplink.txt", got));
    EXPECT_EQ(str(got), "top");
    EXPECT_TRUE(files::read(b + "/outside/far.txt", got));
    EXPECT_EQ(str(got), "far");
    EXPECT_FALSE(files::stat(b + "/loop").exists);
    EXPECT_FALSE(files::stat(b + "/sub/back").exists);
  });
}

TEST(FilesGameCopy, EightThreadsReadAtOnce) {
  TempDir tmp;
  GameCopy copy;
  std::map<std::string, std::string> expected;
  for (int i = 0; i < 48; ++i) {
    std::string name = "data/file" + std::to_string(i) + ".bin";
    std::string bytes =
        i % 3 == 0 ? std::string(50000 + i, static_cast<char>('a' + i % 26)) : binary(20000 + 997 * i, i);
    copy.addFile(name, bytes);
    expected[name] = bytes;
  }
  std::string ipa = copy.writeIpa(tmp / "copy.ipa");
  EXPECT_ISOLATED([&] {
    clearEnv();
    ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
    ::setenv("OSTREL_GAME", ipa.c_str(), 1);
    // The first use of the copy happens on the threads themselves.
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        for (int round = 0; round < 6; ++round) {
          int k = 0;
          for (auto const& [name, bytes] : expected) {
            if ((k++ + t + round) % 2) continue;
            std::string path = files::bundle() + "/" + name;
            std::vector<uint8_t> got;
            if (!files::read(path, got) || str(got) != bytes) ++bad;
            if (files::stat(path).size != static_cast<int64_t>(bytes.size())) ++bad;
            if (FILE* f = files::open(path)) {
              if (readHandle(f) != bytes) ++bad;
              std::fclose(f);
            } else {
              ++bad;
            }
          }
          if (files::list(files::bundle() + "/data").size() != expected.size()) ++bad;
        }
      });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
  });
}

TEST(FilesMemory, MemoryFileAndReplace) {
  TempDir tmp;
  std::vector<uint8_t> bytes = {0, 1, 2, 255, 'x'};
  FILE* f = files::memoryFile(bytes);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(readHandle(f), str(bytes));
  std::rewind(f);
  EXPECT_EQ(std::fgetc(f), 0);
  EXPECT_EQ(std::fputc('y', f), EOF) << "read-only";
  std::fclose(f);
  FILE* e = files::memoryFile({});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::fgetc(e), EOF);
  std::fclose(e);

  gamecopy::writeFile(tmp / "settings.json.tmp", "new");
  gamecopy::writeFile(tmp / "settings.json", "old");
  EXPECT_TRUE(files::replaceFile(tmp / "settings.json.tmp", tmp / "settings.json"));
  EXPECT_EQ(gamecopy::readFile(tmp / "settings.json"), "new");
  EXPECT_FALSE(std::filesystem::exists(tmp / "settings.json.tmp"));
  EXPECT_FALSE(files::replaceFile(tmp / "settings.json.tmp", tmp / "settings.json"));
  EXPECT_EQ(gamecopy::readFile(tmp / "settings.json"), "new");
  // Across file systems a rename cannot work, and nothing is copied instead.
  if (tmp.path().rfind("/dev/shm", 0) != 0 && std::filesystem::exists("/dev/shm")) {
    gamecopy::writeFile(tmp / "cross", "c");
    std::string other = "/dev/shm/corvanta-replace-" + std::to_string(::getpid());
    struct stat a, b;
    if (::stat(tmp.path().c_str(), &a) == 0 && ::stat("/dev/shm", &b) == 0 && a.st_dev != b.st_dev) {
      EXPECT_FALSE(files::replaceFile(tmp / "cross", other));
      EXPECT_TRUE(std::filesystem::exists(tmp / "cross"));
      EXPECT_FALSE(std::filesystem::exists(other));
    }
  }
}
