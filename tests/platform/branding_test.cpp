#include <gtest/gtest.h>
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "gfx/png/Png.h"
#include "platform/branding/Branding.h"
#include "support/child/RunIsolated.h"
#include "support/files/Files.h"
#include "support/glwindow/GLWindow.h"

using testsupport::readFile;
using testsupport::writeFile;

namespace {

std::string exeDir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/"; }

// Runs body in a child with standard error sent to a file; returns what it wrote.
std::string childStderr(const std::function<void()>& body) {
  testsupport::TempDir dir;
  const std::string err = dir.file("stderr");
  EXPECT_ISOLATED([&] {
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    body();
  });
  return readFile(err);
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The folder beside the test program; each test uses file names of its own.
std::string brandingFolder() {
  std::string d = exeDir() + "branding/";
  std::filesystem::create_directories(d);
  return d;
}

}  // namespace

TEST(Branding, FolderIsBesideTheExecutable) {
  std::string want = exeDir() + "branding/";
  std::string seen = childStderr([&] {
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(port::platform::brandingDir(), want);
  });
  EXPECT_EQ(seen, "");
}

TEST(Branding, ImagesLoadAndFailuresSayOnce) {
  std::string dir = brandingFolder();
  const unsigned char px[8] = {255, 0, 0, 255, 0, 0, 255, 128};
  ASSERT_TRUE(port::gfx::writePNG(dir + "test-good.png", 2, 1, px));
  ASSERT_TRUE(writeFile(dir + "test-empty.png", ""));
  ASSERT_TRUE(writeFile(dir + "test-broken.png", "\x89PNG\r\n\x1a\n not really"));
  std::string err = childStderr([&] {
    port::gfx::Image img;
    ASSERT_TRUE(port::platform::loadBrandingImage("test-good.png", &img));
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(std::vector<unsigned char>(px, px + 8), img.pixels);  // straight, not premultiplied
    for (int round = 0; round < 3; ++round) {
      for (const char* name : {"test-empty.png", "test-broken.png", "test-missing.png"})
        EXPECT_FALSE(port::platform::loadBrandingImage(name, &img)) << name;
    }
  });
  for (const char* name : {"test-empty.png", "test-broken.png", "test-missing.png"})
    EXPECT_EQ(count(err, std::string("ostrel: знак Quillmere: нет ") + dir + name + "\n"), 1u) << err;
  EXPECT_EQ(count(err, "\n"), 3u) << err;
  for (const char* name : {"test-good.png", "test-empty.png", "test-broken.png"})
    std::filesystem::remove(dir + name);
}

// The icon loads once: a zero-length icon gives one message, also for windows
// made later, and a good one is given to every window.
TEST(Branding, WindowIcon) {
  std::string dir = brandingFolder();
  std::string icon = dir + "app-icon-256.png";
  ASSERT_TRUE(writeFile(icon, ""));
  std::string err = childStderr([] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(testgl::initVideo());
    for (int i = 0; i < 3; ++i) {
      SDL_Window* w = SDL_CreateWindow("icon", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
      port::platform::setWindowIcon(w);
      SDL_DestroyWindow(w);
    }
    port::platform::setWindowIcon(nullptr);
  });
  EXPECT_EQ(err, "ostrel: знак Quillmere: нет " + dir + "app-icon-256.png\n");

  std::vector<unsigned char> px(256 * 256 * 4, 200);
  ASSERT_TRUE(port::gfx::writePNG(icon, 256, 256, px.data()));
  err = childStderr([] {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ASSERT_TRUE(testgl::initVideo());
    port::platform::setWindowIcon(nullptr);
    for (int i = 0; i < 2; ++i) {
      SDL_Window* w = SDL_CreateWindow("icon", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
      port::platform::setWindowIcon(w);
      SDL_DestroyWindow(w);
    }
  });
  EXPECT_EQ(err, "");
  std::filesystem::remove(icon);
}

TEST(Branding, AppIdKeepsTheUsersValue) {
  childStderr([] {
    for (const char* v : {"SDL_APP_ID", "SDL_VIDEO_X11_WMCLASS", "SDL_VIDEO_WAYLAND_WMCLASS"}) unsetenv(v);
    port::platform::setAppId();
    for (const char* v : {"SDL_APP_ID", "SDL_VIDEO_X11_WMCLASS", "SDL_VIDEO_WAYLAND_WMCLASS"})
      EXPECT_STREQ(std::getenv(v), port::platform::appId()) << v;
    EXPECT_STREQ(SDL_GetHint("SDL_APP_ID"), port::platform::appId());
  });
  childStderr([] {
    setenv("SDL_APP_ID", "com.example.mine", 1);
    unsetenv("SDL_VIDEO_X11_WMCLASS");
    port::platform::setAppId();
    EXPECT_STREQ(std::getenv("SDL_APP_ID"), "com.example.mine");
    EXPECT_STREQ(SDL_GetHint("SDL_APP_ID"), "com.example.mine");
    EXPECT_STREQ(std::getenv("SDL_VIDEO_X11_WMCLASS"), port::platform::appId());
  });
}
