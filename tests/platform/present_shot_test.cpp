#include "present_fixture.h"

#include <atomic>

namespace present_test {
namespace {

TEST(StartupShot, DueTimeFromTheVariable) {
  struct Case {
    const char* text;
    uint32_t ms;
  } cases[] = {
      {nullptr, 10000}, {"", 10000},   {"2.5", 2500}, {"0", 0},
      {"0.0019", 1},    {"12", 12000}, {"junk", 0},   {"-3", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(port::platform::startupShotDueMs(c.text), c.ms) << (c.text ? c.text : "(unset)");
}

std::atomic<uint32_t> g_now{0};
uint32_t fakeNow() { return g_now.load(); }

TEST_F(PresentWindow, StartupShotWaitsForItsTime) {
  const std::string path = dir_ + "/startup.png";
  g_now = 0;
  const port::platform::ShotClock sdlClock = port::platform::setShotClock(fakeNow);
  ::setenv("OSTREL_SHOT", path.c_str(), 1);
  ::setenv("OSTREL_SHOT_AT", "2.5", 1);
  ASSERT_TRUE(open(1024, 768));
  ::unsetenv("OSTREL_SHOT");
  ::unsetenv("OSTREL_SHOT_AT");
  EXPECT_TRUE(port::platform::shotPending());
  g_now = 2499;
  port::platform::present();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(port::platform::shotPending());
  g_now = 2500;
  port::platform::present();
  port::platform::setShotClock(sdlClock);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(port::platform::shotPending());
  const Image img = load(path);
  EXPECT_EQ(img.w, 1024);
  EXPECT_EQ(img.h, 768);
}

}  // namespace
}  // namespace present_test
