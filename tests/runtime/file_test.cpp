#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/file/File.h"
#include "runtime/lang/String.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/child/Start.h"

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

using midp::ReferenceCountedPointer;
using midp::String;
namespace fs = std::filesystem;

std::string docs() { return port::files::dataDir() + "/Documents"; }

ReferenceCountedPointer<String> str(std::string const& s) {
  return ReferenceCountedPointer<String>(new String(s.c_str()));
}

std::string text(String* s) {
  if (!s) return "<null>";
  std::string out;
  for (int i = 0; i < s->length(); ++i) out += static_cast<char>(s->charAt(i));
  return out;
}

std::string drain(midp::InputStream* in) {
  std::string out;
  int c;
  while ((c = in->read()) >= 0) out += static_cast<char>(c);
  return out;
}

// The contents that the resource opener finds for name, or "<null>".
std::string openResource(std::string const& name) {
  ReferenceCountedPointer<midp::InputStream> in(midp::Class::getResourceAsStream(str(name)));
  return in ? drain(in) : "<null>";
}

std::vector<std::string> leftovers(std::string const& dir) {
  std::vector<std::string> out;
  for (auto const& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".part") out.push_back(e.path().filename());
  return out;
}

class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(docs());
    fs::create_directories(docs());
  }
  // Opens a game copy whose bundle holds the given files.
  void openCopy(std::vector<std::pair<std::string, std::string>> const& files) {
    gamecopy::GameCopy copy;
    for (auto const& f : files) copy.addFile(f.first, f.second);
    copies.emplace_back(new gamecopy::TempDir());
    std::string err;
    ASSERT_TRUE(port::files::openGame(copy.writeApp(copies.back()->path()), &err)) << err;
  }
  std::vector<std::unique_ptr<gamecopy::TempDir>> copies;
};

TEST_F(FileTest, DocumentsFolderWinsOverTheGameCopy) {
  openCopy({{"res/level.bin", "from copy"}, {"res/only.bin", "copy only"}});
  ReferenceCountedPointer<String> folder(midp::File::getDocumentsFolder());
  EXPECT_EQ(text(folder), docs());

  EXPECT_EQ(openResource("level.bin"), "from copy");
  gamecopy::writeFile(docs() + "/level.bin", "from documents");
  EXPECT_EQ(openResource("level.bin"), "from documents");
  EXPECT_EQ(openResource("only.bin"), "copy only");
  EXPECT_EQ(openResource("missing.bin"), "<null>");

  // A name found nowhere else is opened as it stands.
  gamecopy::TempDir other;
  gamecopy::writeFile(other / "plain.bin", "plain");
  EXPECT_EQ(openResource(other / "plain.bin"), "plain");

  // Without a Documents folder only the copy answers.
  fs::remove_all(docs());
  EXPECT_EQ(openResource("missing.bin"), "<null>");
  EXPECT_EQ(openResource("level.bin"), "from copy");
}

TEST_F(FileTest, ResourcesReadFromAnArchiveCopy) {
  gamecopy::GameCopy copy;
  copy.addFile("res/table.dat", "0123456789");
  gamecopy::TempDir dir;
  std::string err;
  ASSERT_TRUE(port::files::openGame(copy.writeIpa(dir / "copy.ipa"), &err)) << err;
  ReferenceCountedPointer<midp::InputStream> in(midp::Class::getResourceAsStream(str("table.dat")));
  ASSERT_TRUE(in);
  EXPECT_EQ(in->size(), 10);
  EXPECT_EQ(drain(in), "0123456789");
}

TEST_F(FileTest, LocalisedCandidatesInOrder) {
  std::string const name = "strings/menu.txt";
  struct Candidate {
    char const* where;
    bool onDisk;
    std::string path;  // under Documents, or inside the bundle
  };
  std::vector<Candidate> candidates = {
      {"Documents, language folder", true, "strings/fr.lproj/menu.txt"},
      {"Documents", true, "strings/menu.txt"},
      {"res, language folder", false, "res/strings/fr.lproj/menu.txt"},
      {"res", false, "res/strings/menu.txt"},
      {"bundle", false, "strings/menu.txt"},
  };
  // Each candidate wins while it exists; then it is taken away and the next one wins.
  for (size_t first = 0; first < candidates.size(); ++first) {
    SCOPED_TRACE(candidates[first].where);
    fs::remove_all(docs());
    fs::create_directories(docs());
    std::vector<std::pair<std::string, std::string>> bundleFiles;
    for (size_t i = first; i < candidates.size(); ++i) {
      if (candidates[i].onDisk)
        gamecopy::writeFile(docs() + "/" + candidates[i].path, candidates[i].where);
      else
        bundleFiles.emplace_back(candidates[i].path, candidates[i].where);
    }
    openCopy(bundleFiles);
    ReferenceCountedPointer<String> found(midp::File::getLocalizedFilename(str(name), str("fr")));
    ASSERT_TRUE(found);
    std::string expected = candidates[first].onDisk ? docs() + "/" + candidates[first].path
                                                    : port::files::bundle() + "/" + candidates[first].path;
    EXPECT_EQ(text(found), expected);
  }
  // Without a language the language folders are not tried.
  fs::remove_all(docs());
  fs::create_directories(docs());
  gamecopy::writeFile(docs() + "/strings/fr.lproj/menu.txt", "fr");
  openCopy({{"res/strings/fr.lproj/menu.txt", "fr"}, {"strings/menu.txt", "bundle"}});
  ReferenceCountedPointer<String> plain(midp::File::getLocalizedFilename(str(name), nullptr));
  EXPECT_EQ(text(plain), port::files::bundle() + "/strings/menu.txt");
  // Found nowhere: null.
  ReferenceCountedPointer<String> none(midp::File::getLocalizedFilename(str("strings/none.txt"), str("fr")));
  EXPECT_EQ(static_cast<String*>(none), nullptr);
}

TEST_F(FileTest, PathOperations) {
  struct Case {
    char const* path;
    char const* parent;
    char const* name;
  };
  Case cases[] = {
      {"/a/b", "/a", "b"},       {"/a", "/", "a"},
      {"a/b", "a", "b"},  // a one-letter folder is a folder, not the root
      {"ab/cd/e", "ab/cd", "e"}, {"plain", "<null>", "plain"},
      {"dir/", "dir", ""},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.path);
    ReferenceCountedPointer<String> p(str(c.path));
    ReferenceCountedPointer<midp::File> f(new midp::File(p));
    EXPECT_EQ(f->getPath(), static_cast<String*>(p)) << "the held string itself";
    ReferenceCountedPointer<String> parent(f->getParent());
    ReferenceCountedPointer<String> name(f->getName());
    EXPECT_EQ(text(parent), c.parent);
    EXPECT_EQ(text(name), c.name);
    if (std::string(c.path).find('/') == std::string::npos) {
      EXPECT_EQ(static_cast<String*>(name), static_cast<String*>(p));
    }
    EXPECT_FALSE(f->equals(f));
    EXPECT_EQ(f->toString(), nullptr);
  }
  ReferenceCountedPointer<midp::File> joined(new midp::File(str("/x/"), str("y")));
  EXPECT_EQ(text(joined->getPath()), "/x/y") << "the separator is not doubled";
  ReferenceCountedPointer<midp::File> joined2(new midp::File(str("/x"), str("y")));
  EXPECT_EQ(text(joined2->getPath()), "/x/y");

  gamecopy::writeFile(docs() + "/here", "1");
  ReferenceCountedPointer<midp::File> here(new midp::File(str(docs() + "/here")));
  ReferenceCountedPointer<midp::File> gone(new midp::File(str(docs() + "/gone")));
  ReferenceCountedPointer<midp::File> empty(new midp::File(str("")));
  ReferenceCountedPointer<midp::File> null(new midp::File(static_cast<String*>(nullptr)));
  EXPECT_TRUE(here->exists());
  EXPECT_FALSE(gone->exists());
  EXPECT_FALSE(empty->exists());
  EXPECT_FALSE(null->exists());
}

TEST_F(FileTest, InputSeekAndEndOfFile) {
  gamecopy::writeFile(docs() + "/ten", "0123456789");
  ReferenceCountedPointer<midp::FileInputStreamIPhone> in(
      new midp::FileInputStreamIPhone(str(docs() + "/ten")));
  ASSERT_TRUE(in->loadSuccessful());
  EXPECT_TRUE(in->markSupported());
  EXPECT_EQ(in->size(), 10);
  EXPECT_EQ(drain(in), "0123456789");
  EXPECT_EQ(in->read(), -1);

  struct Seek {
    long offset;
    int whence;
    bool result;
    long position;
    int next;  // the byte read afterwards (-1: end)
  };
  Seek seeks[] = {
      {0, 0, true, 0, '0'},    // clears the end-of-file state
      {20, 0, false, 10, -1},  // past the end: clamped
      {-1, 0, false, 0, '0'},  // before the start: clamped
      {-3, 2, true, 7, '7'},
      {2, 1, true, 10, -1},  // from 8 (after reading '7'), to the very end
      {10, 0, true, 10, -1},
      {-10, 2, true, 0, '0'},
      {4, 0, true, 4, '4'},
      // Offsets so far out that adding them would overflow stay out of range.
      {LONG_MAX, 1, false, 10, -1},
      {LONG_MAX, 2, false, 10, -1},
      {LONG_MIN, 1, false, 0, '0'},
      {LONG_MIN, 2, false, 0, '0'},
  };
  for (Seek const& s : seeks) {
    SCOPED_TRACE(testing::Message() << "seek(" << s.offset << ", " << s.whence << ")");
    EXPECT_EQ(in->seek(s.offset, s.whence), s.result);
    EXPECT_EQ(in->getPosition(), s.position);
    EXPECT_EQ(in->available(), 10 - s.position);
    EXPECT_EQ(in->read(), s.next);
  }
  long before = in->getPosition();
  EXPECT_FALSE(in->seek(0, 7)) << "unknown whence";
  EXPECT_EQ(in->getPosition(), before);

  // Block reads: a short read ends the file, the next read says so.
  ASSERT_TRUE(in->seek(7, 0));
  EXPECT_EQ(in->read(nullptr, 4), -1) << "no buffer, nothing read";
  EXPECT_EQ(in->getPosition(), 7);
  signed char buf[4] = {};
  EXPECT_EQ(in->read(buf, 4), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "789");
  EXPECT_EQ(in->read(buf, 4), -1);

  // mark and reset
  ASSERT_TRUE(in->seek(2, 0));
  in->mark(0);
  EXPECT_EQ(drain(in), "23456789");
  in->reset();
  EXPECT_EQ(in->read(), '2');

  in->close();
  in->close();
  EXPECT_FALSE(in->loadSuccessful());
}

TEST_F(FileTest, InputThatDoesNotOpen) {
  ReferenceCountedPointer<midp::FileInputStreamIPhone> in(
      new midp::FileInputStreamIPhone(str(docs() + "/none")));
  EXPECT_FALSE(in->loadSuccessful());
  EXPECT_FALSE(in->markSupported());
  EXPECT_EQ(in->read(), -1);
  signed char b[2];
  EXPECT_EQ(in->read(b, 2), -1);
  EXPECT_FALSE(in->seek(0, 0));
}

// Paths are handed to the system in a buffer of 512 bytes: 511 bytes of UTF-8 open, 512 do not.
TEST_F(FileTest, LongPathsFailToOpen) {
  struct Case {
    size_t bytes;
    bool opens;
  };
  for (Case c : {Case{511, true}, Case{512, false}, Case{700, false}}) {
    SCOPED_TRACE(c.bytes);
    // Folders of two-byte letters, 100 bytes each, then a name that makes up the length.
    std::string path = docs();
    std::string seg;
    for (int i = 0; i < 50; ++i) seg += "ж";
    while (path.size() + 1 + seg.size() + 1 + 8 < c.bytes) path += "/" + seg;
    path += "/";
    while (path.size() < c.bytes) path += "f";
    ASSERT_EQ(path.size(), c.bytes);
    ASSERT_TRUE(gamecopy::writeFile(path, "long"));
    ReferenceCountedPointer<String> p(str(path));
    EXPECT_EQ(midp::file::systemPath(p).empty(), !c.opens);
    ReferenceCountedPointer<midp::FileInputStreamIPhone> in(new midp::FileInputStreamIPhone(p));
    EXPECT_EQ(in->loadSuccessful(), c.opens);
    ReferenceCountedPointer<midp::FileOutputStreamIPhone> out(new midp::FileOutputStreamIPhone(p));
    EXPECT_EQ(out->loadSuccessful(), c.opens);
    if (c.opens) {
      EXPECT_EQ(drain(in), "long");
      EXPECT_TRUE(out->close());
    }
  }
}

TEST_F(FileTest, SavesGoToDocumentsAndReplaceTheOldSaveWhole) {
  gamecopy::writeFile(docs() + "/progress", "OLD SAVE");
  ReferenceCountedPointer<midp::OutputStream> out(midp::OutputStream::getResourceAsStream(str("progress")));
  ASSERT_TRUE(out);
  out->write(static_cast<unsigned char>('N'));
  out->write("EW SAVE", 7);
  auto* file = dynamic_cast<midp::FileOutputStreamIPhone*>(static_cast<midp::OutputStream*>(out));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->getPosition(), 8);
  EXPECT_EQ(gamecopy::readFile(docs() + "/progress"), "OLD SAVE") << "untouched until close";
  EXPECT_TRUE(out->close());
  EXPECT_EQ(gamecopy::readFile(docs() + "/progress"), "NEW SAVE");
  EXPECT_TRUE(leftovers(docs()).empty());
  EXPECT_EQ(openResource("progress"), "NEW SAVE") << "read back through the resource opener";

  // Seeking back over the written bytes.
  ReferenceCountedPointer<midp::FileOutputStreamIPhone> again(
      new midp::FileOutputStreamIPhone(str(docs() + "/progress")));
  again->write("abcdef", 6);
  EXPECT_FALSE(again->seek(0, 3));
  EXPECT_TRUE(again->seek(-2, 1));
  again->write("XY", 2);
  EXPECT_TRUE(again->seek(0, 0));
  again->write(static_cast<unsigned char>('Z'));
  EXPECT_TRUE(again->close());
  EXPECT_EQ(gamecopy::readFile(docs() + "/progress"), "ZbcdXY");
}

// A save name as long as the file system allows still saves, though its temporary name is longer.
TEST_F(FileTest, LongestSaveNameSaves) {
  std::string name(NAME_MAX, 's');
  gamecopy::writeFile(docs() + "/" + name, "OLD");
  ReferenceCountedPointer<midp::OutputStream> out(midp::OutputStream::getResourceAsStream(str(name)));
  ASSERT_TRUE(out);
  out->write("NEW", 3);
  EXPECT_TRUE(out->close());
  EXPECT_EQ(gamecopy::readFile(docs() + "/" + name), "NEW");
  EXPECT_TRUE(leftovers(docs()).empty());
}

// Every way a save can go wrong leaves the old save whole, and close() says it failed.
TEST_F(FileTest, FailedSavesKeepTheOldSave) {
  gamecopy::writeFile(docs() + "/progress", "OLD SAVE");

  // No Documents folder to write into.
  {
    gamecopy::TempDir elsewhere;
    ReferenceCountedPointer<midp::FileOutputStreamIPhone> out(
        new midp::FileOutputStreamIPhone(str(elsewhere / "missing/progress")));
    EXPECT_FALSE(out->loadSuccessful());
    EXPECT_FALSE(out->close());
  }
  // The target is a folder.
  fs::create_directories(docs() + "/folder");
  ReferenceCountedPointer<midp::OutputStream> dir(midp::OutputStream::getResourceAsStream(str("folder")));
  EXPECT_FALSE(dir);

  // A write fails (here: the file-size limit, as a full disk would).
  pid_t pid = testsupport::forkChild();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{64, 64};
    setrlimit(RLIMIT_FSIZE, &lim);
    midp::FileOutputStreamIPhone* out = new midp::FileOutputStreamIPhone(str(docs() + "/progress"));
    std::string big(100000, 'x');
    out->write(big.data(), static_cast<int>(big.size()));
    bool ok = out->close();
    _exit(ok ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "close() answered true after a failed write";
  EXPECT_EQ(gamecopy::readFile(docs() + "/progress"), "OLD SAVE");
  EXPECT_TRUE(leftovers(docs()).empty());

  // The program dies in the middle of a save.
  pid = testsupport::forkChild();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    midp::FileOutputStreamIPhone* out = new midp::FileOutputStreamIPhone(str(docs() + "/progress"));
    out->write("NEW", 3);
    _exit(0);
  }
  waitpid(pid, &status, 0);
  EXPECT_EQ(gamecopy::readFile(docs() + "/progress"), "OLD SAVE");

  // Bytes that are not there fail the save; the log names the first failure.
  {
    std::vector<std::string> before = leftovers(docs());  // the dead program's
    ReferenceCountedPointer<midp::FileOutputStreamIPhone> out(
        new midp::FileOutputStreamIPhone(str(docs() + "/progress")));
    out->write("NEW", 3);
    out->write(nullptr, 4);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(out->close());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ostrel: не записать " + docs() + "/progress: " + std::strerror(EINVAL) + "\n");
    EXPECT_EQ(gamecopy::readFile(docs() + "/progress"), "OLD SAVE");
    EXPECT_EQ(leftovers(docs()), before);
  }

  // A closed stream drops further writes.
  ReferenceCountedPointer<midp::FileOutputStreamIPhone> done(
      new midp::FileOutputStreamIPhone(str(docs() + "/other")));
  EXPECT_TRUE(done->close());
  done->write("late", 4);
  EXPECT_TRUE(done->close());
  EXPECT_EQ(gamecopy::readFile(docs() + "/other"), "");
}

// Resources in one-letter folders are found there, not in the bundle's root or another folder.
TEST_F(FileTest, OneLetterFoldersHoldTheirOwnResources) {
  openCopy({{"x.txt", "root"},
            {"a/x.txt", "a"},
            {"res/x.txt", "res root"},
            {"res/fr.lproj/x.txt", "res root fr"},
            {"res/a/x.txt", "res a"},
            {"res/a/fr.lproj/x.txt", "res a fr"}});
  const std::string b = port::files::bundle();
  struct Case {
    const char* lookup;
    const char* name;
    const char* lang;
    std::string expected;
  } cases[] = {
      {"bundle", "a/x.txt", nullptr, b + "/a/x.txt"},
      {"res", "a/x.txt", nullptr, b + "/res/a/x.txt"},
      {"localised", "a/x.txt", "fr", b + "/res/a/fr.lproj/x.txt"},
      {"localised, no language", "a/x.txt", nullptr, b + "/res/a/x.txt"},
      {"localised, Documents", "b/y.txt", "fr", docs() + "/b/fr.lproj/y.txt"},
  };
  gamecopy::writeFile(docs() + "/fr.lproj/y.txt", "docs root fr");
  gamecopy::writeFile(docs() + "/b/fr.lproj/y.txt", "docs b fr");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lookup);
    ReferenceCountedPointer<String> found;
    const std::string kind = c.lookup;
    if (kind == "bundle")
      found = midp::File::getBundleFilename(str(c.name));
    else if (kind == "res")
      found = midp::File::getResFilename(str(c.name));
    else
      found =
          midp::File::getLocalizedFilename(str(c.name), c.lang ? static_cast<String*>(str(c.lang)) : nullptr);
    EXPECT_EQ(text(found), c.expected);
  }
}

// A save whose temporary name is taken (left by a run that died while saving: process ids repeat)
// takes another; every save that cannot open says so.
TEST_F(FileTest, SavesPassOverLeftoverTemporaryNamesAndReportEveryFailureToOpen) {
  openCopy({{"res/unused", ""}});  // a game copy, so that the look-ups log nothing of their own
  // The name the next save will try: one number on from this save's.
  ReferenceCountedPointer<midp::FileOutputStreamIPhone> probe(
      new midp::FileOutputStreamIPhone(str(docs() + "/slot")));
  ASSERT_TRUE(probe->loadSuccessful());
  std::vector<std::string> names = leftovers(docs());
  ASSERT_EQ(names.size(), 1u);
  ASSERT_TRUE(probe->close());
  const std::string probeName = names[0];  // slot.<pid>.<n>.part
  const size_t end = probeName.rfind(".part"), dot = probeName.rfind('.', end - 1);
  const unsigned next = static_cast<unsigned>(std::stoul(probeName.substr(dot + 1, end - dot - 1))) + 1;
  std::vector<std::string> stale;
  for (unsigned n = next; n < next + 20; ++n) {
    stale.push_back("progress." + std::to_string(getpid()) + "." + std::to_string(n) + ".part");
    gamecopy::writeFile(docs() + "/" + stale.back(), "crashed run");
  }
  gamecopy::writeFile(docs() + "/progress", "OLD SAVE");
  {
    testing::internal::CaptureStderr();
    ReferenceCountedPointer<midp::OutputStream> out(midp::OutputStream::getResourceAsStream(str("progress")));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(out);
    out->write("NEW SAVE", 8);
    EXPECT_TRUE(out->close());
  }
  EXPECT_EQ(gamecopy::readFile(docs() + "/progress"), "NEW SAVE");
  std::vector<std::string> left = leftovers(docs());
  std::sort(left.begin(), left.end());
  std::sort(stale.begin(), stale.end());
  EXPECT_EQ(left, stale) << "another run's files are not touched";
  for (const std::string& name : stale) fs::remove(docs() + "/" + name);

  gamecopy::TempDir elsewhere;
  fs::create_directories(docs() + "/folder");
  struct Case {
    std::string path;
    int error;
  } cases[] = {
      {elsewhere / "missing/progress", ENOENT},
      {docs() + "/folder", EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStderr();
    ReferenceCountedPointer<midp::FileOutputStreamIPhone> out(new midp::FileOutputStreamIPhone(str(c.path)));
    EXPECT_FALSE(out->loadSuccessful());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ostrel: не записать " + c.path + ": " + std::strerror(c.error) + "\n");
  }
}

}  // namespace
