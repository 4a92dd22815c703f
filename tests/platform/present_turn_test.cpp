#include "present_fixture.h"

namespace present_test {
namespace {

// The turn is read once per process, before the first present.
const bool s_turned = [] {
  ::setenv("OSTREL_TURN", "1", 1);
  return true;
}();

TEST_F(PresentWindow, QuarterTurnedOutputIsTheUprightFrameRotated) {
  ASSERT_TRUE(s_turned);
  // A portrait-mounted screen: the drawable is 768 by 1024, the game sees 1024 by 768.
  ASSERT_TRUE(open(768, 1024));
  port::platform::setPresentUpscale(port::platform::kUpscaleNearest);
  fill([](int x, int y) -> uint32_t {
    if (x == 0) return 0xff0000ff;
    if (y == 0) return 0x00ff00ff;
    return (uint32_t((x * 5) & 255) << 24) | (uint32_t((y * 3) & 255) << 16) | 0x4000ff;
  });
  const Image shot = presentShot();  // taken before the turn: upright
  ASSERT_EQ(shot.w, 1024);
  ASSERT_EQ(shot.h, 768);
  EXPECT_TRUE(isRGB(shot.at(300, 767), 255, 0, 0));  // first framebuffer column: bottom canvas row
  EXPECT_TRUE(isRGB(shot.at(1023, 300), 0, 255, 0));

  const Image win = readWindow();
  ASSERT_EQ(win.w, 768);
  ASSERT_EQ(win.h, 1024);
  // A quarter clockwise: window pixel (x, y) shows upright pixel (y, 767 - x).
  int wrong = 0;
  for (int y = 0; y < win.h; ++y)
    for (int x = 0; x < win.w; ++x)
      if (!std::equal(win.at(x, y), win.at(x, y) + 3, shot.at(y, 767 - x))) ++wrong;
  EXPECT_EQ(wrong, 0);
}

decltype(port::platform::GLTable::glCheckFramebufferStatus) s_origCheck = nullptr;

TEST_F(PresentWindow, WithoutATurnedTargetTheFrameGoesUprightToTheWindow) {
  ASSERT_TRUE(open(768, 1024));
  port::platform::setPresentUpscale(port::platform::kUpscaleLinear);
  fill([](int, int) { return 0x808080ffu; });
  // A driver that completes no framebuffer made from now on.
  s_origCheck = gl.glCheckFramebufferStatus;
  gl.glCheckFramebufferStatus = [](GLenum) -> GLenum { return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT; };
  const Image shot = presentShot();
  gl.glCheckFramebufferStatus = s_origCheck;
  const Image win = readWindow();
  // The 1024 by 768 canvas fitted to the 768 by 1024 window: 768 by 576, bands above and below.
  ASSERT_EQ(shot.w, 768);
  ASSERT_EQ(shot.h, 1024);
  for (const Image* im : {&shot, &win}) {
    EXPECT_TRUE(isRGB(im->at(384, 100), 0, 0, 0));
    EXPECT_TRUE(isRGB(im->at(384, 512), 128, 128, 128));
    EXPECT_TRUE(isRGB(im->at(384, 1000), 0, 0, 0));
  }
}

}  // namespace
}  // namespace present_test
