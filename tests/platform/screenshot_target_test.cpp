// Where a screenshot path names something other than a regular file (a link, a named pipe), the
// picture is written through it; a regular file is replaced whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "apple/files/Files.h"
#include "platform/screenshot/Screenshot.h"
#include "platform/window/GLTable.h"
#include "support/files/Files.h"
#include "support/glwindow/GLWindow.h"

namespace fs = std::filesystem;
using port::platform::gl;

namespace {

std::string contents(const fs::path& p) { return testsupport::readFile(p.string()); }

bool isPng(const std::string& bytes) {
  return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

class ScreenshotTarget : public testgl::GameWindowTest {
 protected:
  void SetUp() override {
    GameWindowTest::SetUp();
    if (HasFatalFailure()) return;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glClearColor(0.0f, 0.5f, 1.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);
  }
  bool shot(const fs::path& p) { return port::platform::writeShot(p.string(), 0, 0, 4, 4); }
};

TEST_F(ScreenshotTarget, LinksAreWrittenThroughAndRegularFilesReplaced) {
  testsupport::TempDir tmp;
  const fs::path dir = tmp.path();
  struct Case {
    const char* what;
    bool existingTarget;  // the link's target exists before the shot
  } cases[] = {{"link to a file", true}, {"link to no file yet", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / (std::string(c.what) + ".target");
    const fs::path link = dir / (std::string(c.what) + ".png");
    if (c.existingTarget) testsupport::writeFile(target.string(), "old");
    fs::create_symlink(target, link);
    ASSERT_TRUE(shot(link));
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
    EXPECT_TRUE(isPng(contents(target)));
  }
  const fs::path plain = dir / "plain.png";
  testsupport::writeFile(plain.string(), "old");
  ASSERT_TRUE(shot(plain));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(plain)));
  EXPECT_TRUE(isPng(contents(plain)));
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) (void)e, ++files;
  EXPECT_EQ(files, 5) << "two links, their targets and the plain file; no temporary left";
}

TEST_F(ScreenshotTarget, ANamedPipeReceivesThePicture) {
  testsupport::TempDir tmp;
  const fs::path dir = tmp.path();
  const fs::path pipe = dir / "shot.png";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A reader that is already there; the small picture fits the pipe's buffer.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(shot(pipe));
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(reader, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(reader);
  EXPECT_TRUE(isPng(got));
  EXPECT_TRUE(fs::is_fifo(pipe)) << "the pipe stays a pipe";
}

// A frame shot is the program's own file (a preview's capture in its cache): a link, a named pipe
// or a device planted at its name is replaced, never written through nor waited on, and a folder
// of the player's that is itself a link is not written into.
TEST_F(ScreenshotTarget, OwnFrameShotsReplaceWhatIsPlantedAndNeverLeaveThePlayerFolder) {
  testsupport::TempDir tmp;
  const fs::path outside = tmp.path();
  testsupport::writeFile((outside / "victim").string(), "keep");
  const fs::path cache = fs::path(port::files::dataDir()) / "cache" / "shots";
  fs::remove_all(cache);
  ASSERT_TRUE(testsupport::makeDirs(cache.string()));
  fs::create_symlink(outside / "victim", cache / ".black.png");
  fs::create_symlink("/dev/null", cache / ".white.png");
  ASSERT_EQ(::mkfifo((cache / ".side.png").c_str(), 0600), 0);
  for (const char* name : {".black.png", ".white.png", ".side.png"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(port::platform::writeShot((cache / name).string(), 0, 0, 4, 4, false, true));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache / name)));
    EXPECT_TRUE(isPng(contents(cache / name)));
  }
  // A folder of the cache that is a link to elsewhere.
  fs::create_directory_symlink(outside, cache / "linked");
  EXPECT_FALSE(port::platform::writeShot((cache / "linked" / "victim").string(), 0, 0, 4, 4, false, true));
  EXPECT_FALSE(port::platform::writeShot((cache / "linked" / "new.png").string(), 0, 0, 4, 4, false, true));
  EXPECT_EQ(contents(outside / "victim"), "keep");
  int files = 0;
  for (const auto& e : fs::directory_iterator(outside)) (void)e, ++files;
  EXPECT_EQ(files, 1) << "nothing added outside";
  fs::remove_all(cache);
}

}  // namespace
