// Screen availability from the environment alone; every case runs in a process of its own with
// exactly the variables it names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/launch/Screen.h"
#include "support/gamecopy/GameCopy.h"
#include "support/child/RunIsolated.h"

namespace {

const char* const kControlled[] = {"SDL_VIDEODRIVER",          "DISPLAY",
                                   "WAYLAND_DISPLAY",          "XDG_RUNTIME_DIR",
                                   "OSTREL_LAUNCHER_SHOT",     "OSTREL_LAUNCHER_TAB",
                                   "OSTREL_LAUNCHER_KEYS",     "OSTREL_LAUNCHER_SCROLL",
                                   "OSTREL_LAUNCHER_ABOUT",    "OSTREL_LAUNCHER_SIGNIN",
                                   "OSTREL_LAUNCHER_CLOUD",    "OSTREL_LAUNCHER_BROWSE",
                                   "OSTREL_LAUNCHER_DOWNLOAD", "OSTREL_LAUNCHER_LEVEL",
                                   "OSTREL_HEROINE_OPEN"};

struct Case {
  const char* name;
  std::vector<std::pair<const char*, const char*>> env;  // "@" in a value: the runtime folder
  std::vector<const char*> runtimeFiles;                 // made in the runtime folder
  bool screen;
  bool launcher;
};

TEST(ScreenAvailability, EachEnvironmentGivesItsAnswer) {
  const Case cases[] = {
      {"nothing set", {}, {}, false, false},
      {"offscreen driver with a display",
       {{"SDL_VIDEODRIVER", "offscreen"}, {"DISPLAY", ":0"}},
       {},
       false,
       false},
      {"dummy driver with wayland",
       {{"SDL_VIDEODRIVER", "dummy"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       {},
       false,
       false},
      {"x11 driver with a display", {{"SDL_VIDEODRIVER", "x11"}, {"DISPLAY", ":0"}}, {}, true, true},
      {"a driver name only like offscreen",
       {{"SDL_VIDEODRIVER", "offscreen2"}, {"DISPLAY", ":0"}},
       {},
       true,
       true},
      {"display alone", {{"DISPLAY", ":5"}}, {}, true, true},
      {"wayland alone", {{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true, true},
      {"empty display variables, socket wayland-1",
       {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"XDG_RUNTIME_DIR", "@"}},
       {"wayland-1"},
       true,
       true},
      {"socket wayland-7 is the last looked at", {{"XDG_RUNTIME_DIR", "@"}}, {"wayland-7"}, true, true},
      {"only wayland-8", {{"XDG_RUNTIME_DIR", "@"}}, {"wayland-8"}, false, false},
      {"other names only", {{"XDG_RUNTIME_DIR", "@"}}, {"wayland-", "wayland-10", "Wayland-0"}, false, false},
      {"runtime folder set but empty", {{"XDG_RUNTIME_DIR", ""}}, {}, false, false},
      {"automation variable empty, no display", {{"OSTREL_LAUNCHER_TAB", ""}}, {}, false, true},
      {"launcher shot with the offscreen driver",
       {{"OSTREL_LAUNCHER_SHOT", "/tmp/x.png"}, {"SDL_VIDEODRIVER", "offscreen"}},
       {},
       false,
       true},
      {"heroine page", {{"OSTREL_HEROINE_OPEN", "1"}}, {}, false, true},
      {"download automation", {{"OSTREL_LAUNCHER_DOWNLOAD", "x"}}, {}, false, true},
      {"a variable that is not one of them", {{"OSTREL_LAUNCHER_DOWNLOAD_CANCEL", "1"}}, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gamecopy::TempDir runtime;
    for (const char* file : c.runtimeFiles) ASSERT_TRUE(gamecopy::writeFile(runtime / file, ""));
    EXPECT_ISOLATED([&] {
      for (const char* name : kControlled) ::unsetenv(name);
      ::unsetenv("OSTREL_LAUNCHER_DOWNLOAD_CANCEL");
      for (const auto& [name, value] : c.env)
        ::setenv(name, std::string(value) == "@" ? runtime.path().c_str() : value, 1);
      EXPECT_EQ(port::platform::screenAvailable(), c.screen);
      EXPECT_EQ(port::platform::headlessRun(), !c.screen);
      EXPECT_EQ(port::platform::launcherScreen(), c.launcher);
    });
  }
}

TEST(ScreenAvailability, AWaylandSocketOfAnyFileTypeCounts) {
  gamecopy::TempDir runtime;
  ASSERT_TRUE(gamecopy::makeDirs(runtime / "wayland-3"));
  EXPECT_ISOLATED([&] {
    for (const char* name : kControlled) ::unsetenv(name);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    EXPECT_TRUE(port::platform::screenAvailable());
  });
}

}  // namespace
