// The GL ES context on Mesa: version choice with its log lines, the shell's GL table, and the
// hand-over of the one context between threads.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "apple/objc/Runtime.h"
#include "platform/window/GLTable.h"
#include "platform/window/Window.h"
#include "runtime/display/TextField.h"
#include "runtime/thread/Thread.h"
#include "support/capture/StderrCapture.h"
#include "support/glwindow/GLWindow.h"
#include "support/wait/WaitUntil.h"

namespace {
std::atomic<int> g_makeCurrent{0};
}

extern "C" int __real_SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context);
extern "C" int __wrap_SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context) {
  g_makeCurrent.fetch_add(1);
  return __real_SDL_GL_MakeCurrent(window, context);
}

namespace pp = port::platform;
using namespace std::chrono_literals;

namespace {

// Runs in a child process: the override must be in place before Mesa starts. Exits 0 when the
// chosen version and the log are as expected.
void chooseVersionWith(const char* override, int expectVersion, int expectFailedLines) {
  if (override) setenv("MESA_GLES_VERSION_OVERRIDE", override, 1);
  testing::internal::CaptureStderr();
  testgl::Window w = testgl::openGameWindow();
  const std::string log = testing::internal::GetCapturedStderr();
  std::string expected;
  const char* tried[] = {"3.1", "3.0"};
  for (int i = 0; i < expectFailedLines; ++i)
    expected += std::string("ostrel: контекст OpenGL ES ") + tried[i] + ": ";
  std::string shape;  // the log with each SDL error text cut off
  for (size_t at = 0; at < log.size();) {
    size_t colon = log.find(": ", log.find("ES ", at));
    size_t nl = log.find('\n', at);
    if (colon == std::string::npos || nl == std::string::npos || colon > nl) {
      shape += log.substr(at);
      break;
    }
    shape += log.substr(at, colon + 2 - at);
    at = nl + 1;
  }
  if (w.context == nullptr || w.version != expectVersion || shape != expected) {
    std::fprintf(stderr, "version %d, log:\n%s", w.version, log.c_str());
    std::exit(1);
  }
  std::exit(0);
}

}  // namespace

TEST(WindowContextDeathTest, VersionFallsBackWithOneLinePerFailedAttempt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(chooseVersionWith(nullptr, 31, 0), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(chooseVersionWith("3.0", 30, 1), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(chooseVersionWith("2.0", 20, 2), testing::ExitedWithCode(0), "");
}

class WindowContextTest : public testgl::GameWindowTest {
 protected:
  void SetUp() override {
    GameWindowTest::SetUp();
    pp::setContextWaitInterval(2000ms);
  }
};

namespace {
// SDL's look-up answers a dispatch stub for any name on Mesa, so the table is loaded from the names
// the GL ES library really exports: an entry that is misspelt or no GL ES function fails the load.
void* exportedOnly(const char* name) {
  static void* const lib = dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_LOCAL);
  return lib ? dlsym(lib, name) : nullptr;
}
}  // namespace

TEST_F(WindowContextTest, EveryEntryIsADriverFunctionAndMultisampleEntriesComeOnEs3) {
  testing::internal::CaptureStderr();
  const bool loaded = pp::loadGL(exportedOnly);
  const std::string missing = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(loaded) << missing;
  if (!loaded) return;
  EXPECT_EQ(pp::glRenderbufferStorageMultisample_, exportedOnly("glRenderbufferStorageMultisample"));
  EXPECT_EQ(pp::glBlitFramebuffer_, exportedOnly("glBlitFramebuffer"));
  EXPECT_NE(pp::glBlitFramebuffer_, nullptr);
  EXPECT_EQ(pp::glesMajorFromVersion(reinterpret_cast<const char*>(pp::gl.glGetString(GL_VERSION))), 3);
  EXPECT_TRUE(pp::loadGL());
}

namespace {
const char* g_missing = nullptr;
void* lookupWithout(const char* name) {
  if (g_missing && std::string(name) == g_missing) return nullptr;
  return SDL_GL_GetProcAddress(name);
}
}  // namespace

TEST_F(WindowContextTest, MissingEntriesAreEachReportedAndFailTheLoad) {
  g_missing = "glScissor";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pp::loadGL(lookupWithout));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ostrel: в драйвере GL нет glScissor\n");
  g_missing = nullptr;
  EXPECT_TRUE(pp::loadGL(lookupWithout));
}

TEST_F(WindowContextTest, VersionStringsParse) {
  EXPECT_EQ(pp::glesMajorFromVersion("OpenGL ES 3.2 Mesa 22.3.6"), 3);
  EXPECT_EQ(pp::glesMajorFromVersion("OpenGL ES 2.0"), 2);
  EXPECT_EQ(pp::glesMajorFromVersion("4.6 (Core Profile)"), 0);
  EXPECT_EQ(pp::glesMajorFromVersion(nullptr), 0);
}

TEST_F(WindowContextTest, HandOverBetweenMainAndGameThread) {
  // After creation the context is the main thread's; start-up gives it up.
  EXPECT_TRUE(pp::holdsContext());
  pp::releaseContext();
  EXPECT_FALSE(pp::holdsContext());
  EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::atomic<int> switchesInUsualFrames{-1};
  std::thread game([&] {
    pp::acquireContext();  // first frame takes it
    const int before = g_makeCurrent.load();
    for (int i = 0; i < 100; ++i) {
      pp::acquireContext();
      EXPECT_EQ(SDL_GL_GetCurrentContext(), w_.context);
      pp::gl.glClear(GL_COLOR_BUFFER_BIT);
      pp::yieldContext();
      frames.fetch_add(1);
    }
    switchesInUsualFrames = g_makeCurrent.load() - before;
    while (!stop.load()) {
      pp::acquireContext();
      pp::gl.glClear(GL_COLOR_BUFFER_BIT);
      frames.fetch_add(1);
      pp::yieldContext();
      std::this_thread::sleep_for(1ms);
    }
    pp::releaseContext();
  });
  ASSERT_TRUE(
      testsupport::waitUntil([&] { return frames.load() >= 100 && switchesInUsualFrames.load() >= 0; }));
  EXPECT_EQ(switchesInUsualFrames.load(), 0) << "the usual frame made the context current again";

  // The main thread waits and gets the context at the game thread's next yield.
  pp::acquireContext();
  EXPECT_TRUE(pp::holdsContext());
  EXPECT_EQ(SDL_GL_GetCurrentContext(), w_.context);
  const int framesWhileHeld = frames.load();
  // The game thread reports once it waits for the context at its next frame: from then on it
  // cannot draw until the main thread lets go.
  pp::setContextWaitInterval(5ms);
  {
    testsupport::StderrCapture err;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return err.text().find("ostrel: жду контекст GL у другого потока\n") != std::string::npos; }));
    EXPECT_EQ(frames.load(), framesWhileHeld)
        << "the game thread drew while the main thread held the context";
    pp::releaseContext();
  }
  ASSERT_TRUE(testsupport::waitUntil([&] { return frames.load() >= framesWhileHeld + 5; }));
  stop = true;
  game.join();
  EXPECT_FALSE(pp::holdsContext());
}

TEST_F(WindowContextTest, WaiterReportsEveryIntervalWhileTheHolderKeepsTheContext) {
  pp::setContextWaitInterval(40ms);
  pp::releaseContext();
  const std::string line = "ostrel: жду контекст GL у другого потока\n";
  // Standard error is captured where the holder can read it, so it lets go only after the waiter
  // has reported twice, however slowly the machine runs.
  std::atomic<bool> holding{false};
  std::unique_ptr<testsupport::StderrCapture> err;
  std::atomic<bool> capturing{false};
  auto reports = [&] {
    const std::string text = err->text();
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
    return std::make_pair(count, text);
  };
  std::thread holder([&] {
    pp::acquireContext();
    holding = true;
    // Renders without yielding until two reports are out.
    EXPECT_TRUE(testsupport::waitUntil([&] { return capturing.load() && reports().first >= 2; }));
    pp::releaseContext();
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return holding.load(); }));
  err = std::make_unique<testsupport::StderrCapture>();
  capturing = true;
  pp::acquireContext();
  err->stop();
  holder.join();
  EXPECT_TRUE(pp::holdsContext());
  const auto [count, log] = reports();
  EXPECT_GE(count, 2u) << log;
  EXPECT_EQ(log.size(), count * line.size()) << log;
}

TEST_F(WindowContextTest, ReleaseByANonOwnerChangesNothingAndYieldWithoutWaitersKeeps) {
  std::thread other([] { pp::releaseContext(); });
  other.join();
  EXPECT_TRUE(pp::holdsContext());
  const int before = g_makeCurrent.load();
  pp::yieldContext();
  pp::acquireContext();
  EXPECT_TRUE(pp::holdsContext());
  EXPECT_EQ(g_makeCurrent.load(), before);
}

TEST_F(WindowContextTest, BackgroundWaitsForTheGameThreadAndReportsAHolder) {
  pp::releaseContext();
  std::atomic<bool> holding{false};
  std::atomic<bool> done{false};
  std::thread game([&] {
    pp::acquireContext();
    holding = true;
    EXPECT_TRUE(testsupport::waitUntil([&] { return done.load(); }));
    pp::releaseContext();
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return holding.load(); }));
  testing::internal::CaptureStderr();
  pp::surfaceDestroying();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ostrel: уход в фон — поток игры не отдал контекст GL за 400 мс\n");
  EXPECT_TRUE(pp::inBackground());
  done = true;
  game.join();
  testing::internal::CaptureStderr();
  pp::surfaceDestroying();  // nobody holds it now: no line
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(WindowContextTest, ThreadYieldGivesTheContextUpOnlyWhileAFieldIsActive) {
  pp::releaseContext();
  TextBoxDelegate* delegate = TextBoxDelegate::alloc();
  auto* field = new UITextField(nullptr, "Name");
  std::atomic<int> step{0};
  std::atomic<bool> heldAfterPlainYield{false};
  std::thread game([&] {
    pp::acquireContext();
    midp::Thread::yield();  // no field: keeps it
    heldAfterPlainYield = pp::holdsContext();
    step = 1;
    EXPECT_TRUE(testsupport::waitUntil([&] { return step.load() == 2; }));
    midp::Thread::yield();  // a field is active: the main thread may present the line
    step = 3;
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return step.load() == 1; }));
  EXPECT_TRUE(heldAfterPlainYield.load());
  port::objc::send(delegate, "showNotify:", field);
  EXPECT_TRUE(pp::textInputActive());
  step = 2;
  pp::acquireContext();  // granted by the game thread's yield
  EXPECT_TRUE(pp::holdsContext());
  game.join();
  EXPECT_EQ(step.load(), 3);
  port::objc::send(delegate, "remove:", field);
  EXPECT_FALSE(pp::textInputActive());
  CFRelease(delegate);
}
