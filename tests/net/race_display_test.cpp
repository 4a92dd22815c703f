// The race display's decisions: where a point of the level lands on screen, the waiting screen's
// seconds, the results headline and note, the label lift, the ping plates' bottom, the time text,
// and notices reaching their sink with the game's title.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "net/RaceDisplay.h"

namespace net = port::net;
namespace display = port::net::display;

namespace {

display::View lookingAlongX() {
  display::View v;
  v.from = MathVector(0, 0, 0);
  v.at = MathVector(1, 0, 0);
  v.nearClip = 0.5f;
  v.fovDegrees = 60.0f;
  v.width = 1024;
  v.height = 768;
  return v;
}

}  // namespace

TEST(RaceDisplay, PointsBehindTooNearTooFarOrOffScreenGetNoPlace) {
  struct Case {
    const char* what;
    MathVector point;
    bool shown;
    int x, y;
  };
  const Case cases[] = {
      {"straight ahead", MathVector(10, 0, 0), true, 512, 384},
      {"behind the camera", MathVector(-10, 0, 0), false, 0, 0},
      {"nearer than the near clip", MathVector(0.4f, 0, 0), false, 0, 0},
      {"at the near clip", MathVector(0.5f, 0, 0), true, 512, 384},
      {"at 45", MathVector(45, 0, 0), true, 512, 384},
      {"beyond 45", MathVector(45.5f, 0, 0), false, 0, 0},
      {"far off to the side", MathVector(10, 0, 50), false, 0, 0},
      {"far above", MathVector(10, 50, 0), false, 0, 0},
      {"above and right", MathVector(10, 2, 2), true, 0, 0},
  };
  for (const Case& c : cases) {
    int x = -1, y = -1;
    EXPECT_EQ(display::project(lookingAlongX(), c.point, &x, &y), c.shown) << c.what;
    if (c.shown && c.x != 0) {
      EXPECT_EQ(x, c.x) << c.what;
      EXPECT_EQ(y, c.y) << c.what;
    }
    if (std::string(c.what) == "above and right") {
      EXPECT_GT(x, 512) << "right of the middle (+z is right looking along +x)";
      EXPECT_LT(y, 384) << "above the middle";
    }
  }
  // A camera looking straight down or with no direction places nothing.
  display::View down = lookingAlongX();
  down.at = MathVector(0, -1, 0);
  int x = 0, y = 0;
  EXPECT_FALSE(display::project(down, MathVector(0, -5, 0), &x, &y));
  display::View none = lookingAlongX();
  none.at = none.from;
  EXPECT_FALSE(display::project(none, MathVector(5, 0, 0), &x, &y));
  // The wide-screen extra widens the view on both sides: the middle stays in the middle.
  display::View wide = lookingAlongX();
  wide.wideExtra = 128;
  ASSERT_TRUE(display::project(wide, MathVector(10, 0, 0), &x, &y));
  EXPECT_EQ(x, 512);
  EXPECT_EQ(y, 384);
}

TEST(RaceDisplay, TheWaitingScreenCountsFrom45DownTo0) {
  const int64_t start = 1000000;
  const std::vector<std::pair<int64_t, int>> cases = {
      {0, 45}, {999, 45}, {1000, 44}, {44999, 1}, {45000, 0}, {45999, 0}, {90000, 0}};
  for (const auto& [after, seconds] : cases) EXPECT_EQ(display::waitingSeconds(start, start + after), seconds) << after;
}

TEST(RaceDisplay, TheResultsHeadlineAndNoteFollowBothFinishes) {
  struct Case {
    int32_t mine, theirs;
    bool gone;
    int64_t since;
    bool guestWithPeer;
    int headline, note;
  };
  const Case cases[] = {
      {-1, -1, false, 0, false, -1, 2449},      // own finish not known yet
      {10000, 10001, false, 0, false, 2446, -1},  // the opponent 1 ms later
      {10000, 10000, false, 0, false, 2448, -1},  // equal times
      {10001, 10000, false, 0, false, 2447, -1},
      {10000, 10001, false, 0, true, 2446, 2461},  // the guest with a peer: the host picks next
      {10000, -1, false, 1500, false, -1, 2449},   // still running: nothing for 1500 ms
      {10000, -1, false, 1501, false, 2446, 2449},
      {10000, -1, true, 0, false, 2446, 2450},  // the opponent left
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display::resultHeadline(c.mine, c.theirs, c.gone, c.since), c.headline)
        << c.mine << " " << c.theirs << " " << c.since;
    EXPECT_EQ(display::resultNote(c.theirs, c.gone, c.guestWithPeer), c.note) << c.mine << " " << c.theirs;
  }
}

TEST(RaceDisplay, LabelsSideBySideStackAndPlatesSetTheirBottom) {
  // Side by side: the opponent's label goes above the own one by a line and 8 pixels.
  EXPECT_EQ(display::labelLift(true, 500, 300, 520, 300, 60, 40, 20), 28);
  EXPECT_EQ(display::labelLift(true, 500, 310, 520, 300, 60, 40, 20), 38);
  // Apart, or one not shown: no lift.
  EXPECT_EQ(display::labelLift(true, 500, 300, 600, 300, 60, 40, 20), 0);
  EXPECT_EQ(display::labelLift(true, 500, 300, 520, 400, 60, 40, 20), 0);
  EXPECT_EQ(display::labelLift(false, 500, 300, 520, 300, 60, 40, 20), 0);
  // No plate drawn keeps y at 16: the bottom is 0.
  EXPECT_EQ(display::pingBottomOf(16), 0);
  EXPECT_EQ(display::pingBottomOf(40), 40);
  // Without an opponent nothing is drawn and the bottom stays 0.
  net::renderRace(nullptr);
  EXPECT_EQ(net::pingBottom(), 0);
}

TEST(RaceDisplay, SecondsTextAndPlaceholders) {
  const std::vector<std::pair<int32_t, const char*>> cases = {
      {12340, "12.340"}, {5, "0.005"}, {0, "0.000"}, {-1234, "-1.234"}, {INT32_MIN, "-2147483.648"}};
  for (const auto& [ms, text] : cases) EXPECT_EQ(net::secondsText(ms), text) << ms;
  EXPECT_EQ(net::replaced("{name} и {name}", "{name}", "Ann"), "Ann и {name}");
  EXPECT_EQ(net::replaced("нет", "{name}", "Ann"), "нет");
}

namespace {
std::vector<std::string> g_shown;
}

TEST(RaceDisplay, NoticesGoToTheirSinkFor5Seconds) {
  net::setNoticeSink([](const std::string&, const std::string& text, float seconds) {
    g_shown.push_back(text + "|" + std::to_string(static_cast<int>(seconds)));
  });
  net::notice(std::string("соперник здесь"));
  net::setNoticeSink(nullptr);
  net::notice(std::string("только в журнал"));
  ASSERT_EQ(g_shown.size(), 1u);
  EXPECT_EQ(g_shown[0], "соперник здесь|5");
}
