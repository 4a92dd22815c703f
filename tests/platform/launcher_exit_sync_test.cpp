// The exit sync against the real service: a quick one ends unseen with the account's settings
// applied; a slow one shows its window (drawn by the real back ends on SDL's offscreen driver,
// written as a BMP), which closes by itself when the sync ends, on "Don't wait" or on a close.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "gfx/png/Png.h"
#include "online/Cloud.h"
#include "online/cloud/CloudSync.h"
#include "orvo/Account.h"
#include "platform/launcher/ExitSync.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/Launcher.h"
#include "platform/settings/Settings.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/cloudplayer/PlayerService.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace cloud = port::online::cloud;
namespace launcher = port::platform;
namespace settings = port::platform::settings;

namespace {

[[maybe_unused]] auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::PlayerServiceEnvironment([] {
      ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
      // SDL's own software renderer: a GL driver unloaded with the window leaves allocations that
      // can no longer be told apart from ours.
      ::setenv("SDL_RENDER_DRIVER", "software", 1);
      ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    }));

testsupport::ServiceProcess& svc() { return testsupport::playerService(); }

const char kLine[] = "ostrel: облако после игры — ";

// The sync's 50 ms waits: the first s_freeRounds pass at once (a slow sync outlasts them), the
// later ones last until the sync is over.
std::atomic<int> s_freeRounds{6}, s_rounds{0};
void syncSleep(int) {
  if (s_rounds++ >= s_freeRounds) testsupport::waitUntil([] { return !cloud::busy(); });
}
std::atomic<uint64_t> s_now{0};
uint64_t stepClock() { return s_now += 200; }

// What the window's frames do: 0 nothing, 1 press "Don't wait", 2 close the window.
std::atomic<int> s_action{0};
std::atomic<int> s_frames{0};
void observe(const launcher::ExitSyncFrame& frame) {
  s_frames = frame.number;
  const Uint32 id = SDL_GetWindowID(frame.window);
  const int x = frame.button.x + frame.button.w / 2, y = frame.button.y + frame.button.h / 2;
  SDL_Event e{};
  if (s_action == 1 && frame.number == 2) {
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    e = SDL_Event{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  if (s_action == 1 && frame.number == 4) {
    e.type = SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  if (s_action == 2 && frame.number == 3) {
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = id;
    SDL_PushEvent(&e);
  }
}

class ExitSync : public ::testing::Test {
 protected:
  void SetUp() override {
    static int users = 0;
    user_ = svc().createUser("exit" + std::to_string(++users));
    settings::set("online_server", svc().baseUrl());
    port::online::saveAccount(user_.token, user_.name);
    cloud::setPlayerDir(computer_.path());
    cloud::setSleep(&syncSleep);
    launcher::setExitSyncClock(&stepClock);
    launcher::setExitSyncObserver(&observe);
    s_freeRounds = 6;
    s_rounds = 0;
    s_action = 0;
    s_frames = 0;
    launcher::s_russian = false;
    svc().control("DELETE", "/test/faults");
    svc().control("POST", "/test/settings", R"({"logRequests":true})");
    svc().control("DELETE", "/test/requests");
  }
  void TearDown() override {
    EXPECT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
    cloud::setSleep(nullptr);
    launcher::setExitSyncClock(nullptr);
    launcher::setExitSyncObserver(nullptr);
    svc().control("DELETE", "/test/faults");
  }
  void slowSave(int ms) {
    const std::string body = "{\"method\":\"GET\",\"path\":\"/games/clovent/storage/save\",\"times\":1,\"delayMs\":" +
                             std::to_string(ms) + "}";
    ASSERT_EQ(svc().control("POST", "/test/faults", body).status, 200);
  }
  testsupport::TestUser user_;
  testsupport::TempDir computer_;
};

TEST_F(ExitSync, AQuickSyncEndsUnseenAndAppliesTheAccountsSettings) {
  ASSERT_EQ(svc().put("/games/clovent/storage/prefs/file?path=prefs.json", "{\n  \"language\": \"de\"\n}\n", user_.token,
                      "application/octet-stream")
                .status,
            200);
  settings::set("language", "ru");
  s_freeRounds = 0;
  testsupport::StderrCapture err;
  launcher::syncOnExit();
  EXPECT_FALSE(cloud::busy());
  EXPECT_EQ(s_frames, 0);
  EXPECT_EQ(err.text().find(kLine), std::string::npos) << err.text();
  EXPECT_EQ(settings::get("language", ""), "de");
}

TEST_F(ExitSync, SignedOutStartsNothing) {
  port::online::saveAccount("", "");
  launcher::syncOnExit();
  EXPECT_FALSE(cloud::busy());
  EXPECT_EQ(svc().control("GET", "/test/requests").body, "[]");
  port::online::saveAccount(user_.token, user_.name);
  ::setenv("OSTREL_NO_CLOUD", "", 1);
  launcher::syncOnExit();
  ::unsetenv("OSTREL_NO_CLOUD");
  EXPECT_EQ(svc().control("GET", "/test/requests").body, "[]");
}

// A slow sync shows the window (in Russian) until it ends by itself; half a second in, its picture
// is written.
TEST_F(ExitSync, ASlowSyncShowsTheWindowUntilItEnds) {
  testsupport::TempDir out;
  const std::string shot = out / "cloud.bmp";
  ::setenv("OSTREL_CLOUD_SHOT", shot.c_str(), 1);
  launcher::s_russian = true;  // the longer texts
  slowSave(1500);
  testsupport::StderrCapture err;
  launcher::syncOnExit();
  ::unsetenv("OSTREL_CLOUD_SHOT");
  EXPECT_FALSE(cloud::busy());
  EXPECT_GT(s_frames, 2);
  EXPECT_NE(err.text().find(std::string(kLine) + "готово\n"), std::string::npos) << err.text();

  SDL_Surface* loaded = SDL_LoadBMP(shot.c_str());
  ASSERT_NE(loaded, nullptr) << SDL_GetError();
  SDL_Surface* image = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->w, 480);
  EXPECT_EQ(image->h, 170);
  const auto* px = static_cast<const uint8_t*>(image->pixels);
  // The launcher's background fills the corner; text, spinner and button are drawn over it.
  EXPECT_EQ(px[0], 0x19);
  EXPECT_EQ(px[1], 0x1d);
  EXPECT_EQ(px[2], 0x24);
  int drawn = 0;
  for (int i = 0; i < image->w * image->h; ++i)
    if (px[4 * i] != 0x19 || px[4 * i + 1] != 0x1d || px[4 * i + 2] != 0x24) ++drawn;
  EXPECT_GT(drawn, 2000);
  if (const char* keep = std::getenv("CORVANTA_KEEP_SHOT"))
    port::gfx::writePNG(keep, image->w, image->h, static_cast<const unsigned char*>(image->pixels));
  SDL_FreeSurface(image);
}

TEST_F(ExitSync, DontWaitAndClosingLeaveTheSyncRunning) {
  for (int action : {1, 2}) {
    SCOPED_TRACE(action);
    s_action = action;
    s_frames = 0;
    s_rounds = 0;
    slowSave(2500);
    testsupport::StderrCapture err;
    launcher::syncOnExit();
    EXPECT_TRUE(cloud::busy()) << "the window closed before the sync ended";
    EXPECT_NE(err.text().find(std::string(kLine) + "не дождались (отправится при следующем запуске)\n"),
              std::string::npos)
        << err.text();
    ASSERT_TRUE(testsupport::waitUntil([] { return !cloud::busy(); }));
  }
}

// Without a screen the wait goes on silently until the sync ends.
TEST_F(ExitSync, WithoutAScreenItWaitsSilently) {
  // A window made earlier in this process keeps the video subsystem up; start it anew.
  while (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  ::setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  slowSave(800);
  testsupport::StderrCapture err;
  launcher::syncOnExit();
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  EXPECT_FALSE(cloud::busy());
  EXPECT_EQ(s_frames, 0);
  EXPECT_EQ(err.text().find(kLine), std::string::npos) << err.text();
}

}  // namespace
