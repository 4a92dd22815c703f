// The one whole-file read of a file on disk, into bytes or text: what is there, nothing for a
// missing file or a folder, and a file larger than one read block whole; the bounded read of a file
// others may have put there refuses a FIFO at once and a file over its limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "support/files/Files.h"

namespace {

TEST(ReadDisk, WholeFilesAndWhatIsNoFile) {
  testsupport::TempDir tmp;
  std::string big;
  for (int i = 0; i < 200000; ++i) big += static_cast<char>(i * 31 % 251);
  struct Case {
    std::string name, bytes;
  } const cases[] = {{"empty", ""}, {"small", std::string("a\0b", 3)}, {"big", big}};
  for (Case const& c : cases) {
    ASSERT_TRUE(testsupport::writeFile(tmp / c.name, c.bytes));
    std::string text = "stale";
    std::vector<uint8_t> bytes{1, 2};
    EXPECT_TRUE(port::files::readDisk(tmp / c.name, text)) << c.name;
    EXPECT_TRUE(port::files::readDisk(tmp / c.name, bytes)) << c.name;
    EXPECT_EQ(text, c.bytes) << c.name;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes) << c.name;
  }
  std::string text = "stale";
  EXPECT_FALSE(port::files::readDisk(tmp / "missing", text));
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(port::files::readDisk(tmp.path(), text)) << "a folder";
}

TEST(ReadDisk, TheBoundedReadTakesOnlyRegularFilesUpToItsLimit) {
  testsupport::TempDir tmp;
  const std::string block(65536, 'g');
  ASSERT_TRUE(testsupport::writeFile(tmp / "ghost", block + "tail"));
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  using port::files::BoundedRead;
  struct Case {
    const char* name;
    int64_t limit;
    BoundedRead result;
  } const cases[] = {{"ghost", int64_t(block.size()) + 4, BoundedRead::Read},
                     {"ghost", int64_t(block.size()) + 3, BoundedRead::TooLarge},
                     {"ghost", 100, BoundedRead::TooLarge},
                     {"fifo", 1 << 20, BoundedRead::NotRegular},
                     {"missing", 1 << 20, BoundedRead::CannotOpen}};
  for (Case const& c : cases) {
    std::string out = "stale";
    // A FIFO with no writer would block a plain open for ever: this returns.
    EXPECT_EQ(port::files::readRegularDisk(tmp / c.name, c.limit, out), c.result) << c.name << " " << c.limit;
    EXPECT_EQ(out, c.result == BoundedRead::Read ? block + "tail" : "") << c.name << " " << c.limit;
  }
}

// The copy's reader and its handles, asked for a file off the copy, take only a regular file within
// the bound: a FIFO or a device planted at the name is refused at once, never waited on nor read.
TEST(ReadDisk, TheCopysReaderOffTheCopyTakesOnlyRegularFiles) {
  testsupport::TempDir tmp;
  ASSERT_TRUE(testsupport::writeFile(tmp / "file", "bytes"));
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (tmp / "zero").c_str()), 0);
  ASSERT_TRUE(testsupport::writeFile(tmp / "sparse", ""));
  ASSERT_EQ(::truncate((tmp / "sparse").c_str(), port::files::kDiskReadLimit + 1), 0);
  struct Case {
    const char* name;
    bool read, opened;
  } const cases[] = {{"file", true, true},    {"fifo", false, false},    {"zero", false, false},
                     {"sparse", false, true}, {"missing", false, false}, {".", false, false}};
  for (Case const& c : cases) {
    std::vector<uint8_t> bytes{1};
    EXPECT_EQ(port::files::read(tmp / c.name, bytes), c.read) << c.name;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.read ? "bytes" : "") << c.name;
    FILE* f = port::files::open(tmp / c.name);
    EXPECT_EQ(f != nullptr, c.opened) << c.name;
    if (f != nullptr) {
      char first = 0;
      EXPECT_EQ(std::fread(&first, 1, 1, f), 1u) << c.name << ": a handle that reads as a plain one";
      std::fclose(f);
    }
  }
}

}  // namespace
