#include "present_fixture.h"

#include <atomic>
#include <thread>

#include "platform/hostview/HostView.h"
#include "support/capture/StderrCapture.h"
#include "support/wait/WaitUntil.h"

namespace present_test {
namespace {

// Reads one texel of the game colour texture through a framebuffer of our own.
uint32_t texel(int x, int y) {
  GLuint fb = 0;
  gl.glGenFramebuffers(1, &fb);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fb);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                            port::platform::colorTexture(), 0);
  uint8_t p[4] = {};
  gl.glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

TEST_F(PresentWindow, WithoutWideExtraTheViewLeavesTheLastFrame) {
  ASSERT_TRUE(open(1024, 768, 0, 1.0f));
  fill([](int, int) { return 0x336699ffu; });
  port::platform::draw();  // no display: nothing paints
  EXPECT_EQ(texel(10, 10), 0x336699ffu);
  EXPECT_EQ(port::platform::presentCount(), 1u);
}

TEST_F(PresentWindow, WithWideExtraTheBandsAreClearedEachFrame) {
  ASSERT_TRUE(open(1920, 1080, 170, 1.0f));
  fill([](int, int) { return 0x336699ffu; });
  port::platform::draw();
  EXPECT_EQ(texel(10, 10), 0x000000ffu);
}

TEST_F(PresentWindow, AFrameDrawnWhileTheMainThreadWaitsHandsTheContextOver) {
  ASSERT_TRUE(open(1024, 768));
  port::platform::setContextWaitInterval(std::chrono::milliseconds(100));
  port::platform::releaseContext();  // start-up gives the context to the game thread
  std::atomic<int> frames{0};
  std::atomic<bool> mainHas{false}, mainDone{false}, overlap{false};
  std::thread game([&] {
    port::platform::draw();
    frames = 1;
    // Wait until the main thread queued for the context, then draw again.
    while (!mainHas.load()) port::platform::draw(), ++frames;
    port::platform::draw();  // must wait until the main thread gave it back
    if (!mainDone.load()) overlap = true;
    ++frames;
    port::platform::releaseContext();
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return frames.load() >= 1; }));
  port::platform::acquireContext();  // waits for the game thread's next yield
  EXPECT_TRUE(port::platform::holdsContext());
  {
    // The game thread's draw reports that it waits for the context: only then is it let go.
    port::platform::setContextWaitInterval(std::chrono::milliseconds(5));
    testsupport::StderrCapture err;
    mainHas = true;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return err.text().find("ostrel: жду контекст GL у другого потока\n") != std::string::npos; }));
    mainDone = true;
    port::platform::releaseContext();
  }
  game.join();
  EXPECT_FALSE(overlap.load());
  EXPECT_GE(frames.load(), 3);
  port::platform::acquireContext();  // for tear-down
}

}  // namespace
}  // namespace present_test
