// The one whole-file read of a file on disk, into bytes or text: what is there, nothing for a
// missing file or a folder, and a file larger than one read block whole; the bounded read of a file
// others may have put there refuses a FIFO at once and a file over its limit.
#include <gtest/gtest.h>
#include <sys/stat.h>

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
  struct Case {
    const char* name;
    size_t limit;
    bool ok;
  } const cases[] = {{"ghost", 0, true},           {"ghost", block.size() + 4, true},
                     {"ghost", block.size() + 3, false}, {"ghost", 100, false},
                     {"fifo", 0, false},           {"missing", 0, false}};
  for (Case const& c : cases) {
    std::string out = "stale";
    // A FIFO with no writer would block a plain open for ever: this returns.
    EXPECT_EQ(port::files::readRegularDisk(tmp / c.name, c.limit, out), c.ok) << c.name << " " << c.limit;
    EXPECT_EQ(out, c.ok ? block + "tail" : "") << c.name << " " << c.limit;
  }
}

}  // namespace
