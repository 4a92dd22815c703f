// Where a screenshot path names something other than a regular file (a link, a named pipe), the
// picture is written through it; a regular file is replaced whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

}  // namespace
