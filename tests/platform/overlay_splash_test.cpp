// The overlay's decisions that need no GL: when the maker splash is asked for, how its frames run on
// an injected clock, what the preview cover says, the style scale and who may queue toasts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/overlay/Overlay.h"
#include "platform/overlay/Splash.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"
#include "support/imgui/HeadlessGui.h"
#include "ui/Notifications.h"

namespace pp = port::platform;

namespace {

const char* const kAutomation[] = {"OSTREL_SCRIPT",         "OSTREL_SHOT",        "OSTREL_SKIN_PREVIEWS",
                                   "OSTREL_PIECE_PREVIEWS", "OSTREL_MAP_PREVIEW", "OSTREL_PREVIEW_COVER",
                                   "OSTREL_SPLASH"};

class Overlay : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("OSTREL_DATA", dir_.path().c_str(), 1);
    clean();
  }
  void TearDown() override { clean(); }
  static void clean() {
    for (const char* v : kAutomation) ::unsetenv(v);
    pp::setTestRun(false);
    pp::setSplashSetting(true);
    pp::setPreviewProgress(nullptr, nullptr);
    pp::splashSkip();
  }
  testsupport::TempDir dir_;
};

TEST_F(Overlay, SplashIsRequestedBySettingUnlessAutomatedAndOverriddenByTheVariable) {
  struct Case {
    const char* name;
    const char* splashVar;  // null: unset
    bool setting;
    const char* automation;  // a variable set, "test" for a test run, null for none
    bool requested;
  } cases[] = {
      {"setting on", nullptr, true, nullptr, true},
      {"setting off", nullptr, false, nullptr, false},
      {"scripted run", nullptr, true, "OSTREL_SCRIPT", false},
      {"startup screenshot", nullptr, true, "OSTREL_SHOT", false},
      {"skin previews", nullptr, true, "OSTREL_SKIN_PREVIEWS", false},
      {"piece previews", nullptr, true, "OSTREL_PIECE_PREVIEWS", false},
      {"map preview", nullptr, true, "OSTREL_MAP_PREVIEW", false},
      {"test run", nullptr, true, "test", false},
      {"forced off", "0", true, nullptr, false},
      {"forced on against the setting", "1", false, nullptr, true},
      {"forced on in a scripted run", "1", true, "OSTREL_SCRIPT", true},
      {"any other value forces it", "yes", true, "test", true},
      {"empty value forces it", "", true, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clean();
    if (c.splashVar) ::setenv("OSTREL_SPLASH", c.splashVar, 1);
    pp::setSplashSetting(c.setting);
    EXPECT_EQ(pp::splashSetting(), c.setting);
    if (c.automation && std::string(c.automation) == "test")
      pp::setTestRun(true);
    else if (c.automation)
      ::setenv(c.automation, "1", 1);
    EXPECT_FALSE(pp::splashActive());
    pp::splashBegin();
    EXPECT_EQ(pp::splashActive(), c.requested);
    EXPECT_EQ(pp::splash::state(), c.requested ? pp::splash::kRequested : pp::splash::kOff);
  }
  pp::settings::set("splash", "anything");
  EXPECT_TRUE(pp::splashSetting()) << "only \"off\" turns it off";
}

TEST_F(Overlay, SplashShowsForOneAndAHalfSecondsWithQuarterSecondFades) {
  ::setenv("OSTREL_SPLASH", "1", 1);
  pp::splashBegin();
  const double t0 = 100.0;  // the first frame's time, whatever the clock says
  struct Frame {
    double at;
    float alpha;
    int stateAfter;
  } frames[] = {
      {0.0, 0.0f, pp::splash::kShowing},  {0.125, 0.5f, pp::splash::kShowing},
      {0.25, 1.0f, pp::splash::kShowing}, {0.75, 1.0f, pp::splash::kShowing},
      {1.25, 1.0f, pp::splash::kShowing}, {1.375, 0.5f, pp::splash::kShowing},
      {1.5, 0.0f, pp::splash::kOff},  // the last frame is still drawn
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.at);
    const pp::splash::Frame got = pp::splash::advance(t0 + f.at);
    EXPECT_TRUE(got.draw);
    EXPECT_NEAR(got.alpha, f.alpha, 1e-4);
    EXPECT_EQ(pp::splash::state(), f.stateAfter);
  }
  EXPECT_FALSE(pp::splash::advance(t0 + 1.6).draw);
  EXPECT_FALSE(pp::splashActive());

  // A late first frame starts the time then: 1.5 s from the first drawn frame.
  pp::splashBegin();
  EXPECT_TRUE(pp::splash::advance(500.0).draw);
  EXPECT_TRUE(pp::splash::advance(501.49).draw);
  EXPECT_TRUE(pp::splashActive());
  EXPECT_TRUE(pp::splash::advance(501.5).draw);
  EXPECT_FALSE(pp::splashActive());
}

TEST_F(Overlay, SkippingEndsTheSplashAtOnceAndAPendingOneNeverShows) {
  ::setenv("OSTREL_SPLASH", "1", 1);
  pp::splashBegin();
  EXPECT_TRUE(pp::splash::advance(10.0).draw);
  EXPECT_TRUE(pp::splash::advance(10.5).draw);
  EXPECT_TRUE(pp::splashSkip()) << "a key at 0.5 s";
  EXPECT_FALSE(pp::splashActive());
  EXPECT_FALSE(pp::splash::advance(10.52).draw) << "the next frame draws the game";
  EXPECT_FALSE(pp::splashSkip()) << "nothing left to skip";

  pp::splashBegin();
  EXPECT_TRUE(pp::splashSkip()) << "skipped before its first frame";
  EXPECT_FALSE(pp::splash::advance(20.0).draw);
  EXPECT_EQ(pp::splash::state(), pp::splash::kOff);

  pp::splashBegin();
  pp::splash::drop();  // the overlay could not be made
  EXPECT_FALSE(pp::splashActive());
}

TEST_F(Overlay, CoverLineNamesTheHelperWithItsProgress) {
  static int index = 0, count = 0;
  const pp::PreviewProgress progress = [](int* i, int* n) {
    *i = index;
    *n = count;
  };
  struct Case {
    const char* helper;
    bool registered;
    int index, count;
    bool russian;
    std::string line;
  } cases[] = {
      {"OSTREL_SKIN_PREVIEWS", true, 3, 10, false, "Preparing skin previews — 3 / 10"},
      {"OSTREL_SKIN_PREVIEWS", true, 0, 0, false, "Preparing skin previews…"},
      {"OSTREL_SKIN_PREVIEWS", true, 3, 10, true, "Готовлю превью скинов — 3 / 10"},
      {"OSTREL_SKIN_PREVIEWS", false, 3, 10, false, "Preparing skin previews…"},
      {"OSTREL_PIECE_PREVIEWS", true, 1, 1, false, "Preparing piece previews — 1 / 1"},
      {"OSTREL_PIECE_PREVIEWS", true, 4, -2, true, "Готовлю картинки кусков…"},
      {"OSTREL_MAP_PREVIEW", true, 3, 10, false, "Drawing the level area…"},
      {"OSTREL_MAP_PREVIEW", true, 3, 10, true, "Рисую область уровня…"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    clean();
    ::setenv(c.helper, "1", 1);
    index = c.index;
    count = c.count;
    // Skins answer through the first source, pieces through the second.
    if (c.registered) pp::setPreviewProgress(progress, progress);
    EXPECT_EQ(pp::coverLine(c.russian), c.line);
    EXPECT_TRUE(pp::helperRun());
    EXPECT_FALSE(pp::coverActive()) << "the cover is asked for separately";
    ::setenv("OSTREL_PREVIEW_COVER", "1", 1);
    EXPECT_TRUE(pp::coverActive());
  }
  clean();
  ::setenv("OSTREL_PREVIEW_COVER", "1", 1);
  EXPECT_FALSE(pp::helperRun());
  EXPECT_FALSE(pp::coverActive()) << "only a helper run has a cover";
}

TEST_F(Overlay, StyleScaleFollowsTheDrawableHeightWithinOneToThree) {
  struct Case {
    int height;
    float scale;
  } cases[] = {{1440, 2.0f}, {500, 1.0f}, {720, 1.0f}, {750, 750.0f / 720.0f}, {1080, 1.5f}, {4000, 3.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(pp::overlayStyleScale(c.height), c.scale) << c.height;
}

TEST_F(Overlay, HelperAndTestRunsQueueNoToasts) {
  ASSERT_FALSE(qmui::NotificationsActive());
  ::setenv("OSTREL_SKIN_PREVIEWS", "1", 1);
  pp::notify("Achievement", "Rooftops");
  EXPECT_FALSE(qmui::NotificationsActive());
  clean();
  pp::setTestRun(true);
  pp::notify("Achievement", "Rooftops");
  EXPECT_FALSE(qmui::NotificationsActive());
  clean();
  pp::notify("Achievement", "Rooftops", "M4 4 L20 20", 2.0f);
  EXPECT_TRUE(qmui::NotificationsActive());

  testui::HeadlessGui gui;  // shows the toast once, then lets its time run out
  gui.begin();
  qmui::DrawNotifications(0.0);
  qmui::DrawNotifications(10.0);
  gui.end();
  EXPECT_FALSE(qmui::NotificationsActive());
}

}  // namespace
