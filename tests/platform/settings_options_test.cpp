#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/settings/Keys.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"

namespace settings = port::platform::settings;

namespace {

// The player folder is fixed at its first use, so every test of this program
// shares one, made before anything asks for it.
const std::string& playerFolder() {
  static testsupport::TempDir root;
  static std::string folder = [] {
    std::string f = root.file("player");
    setenv("OSTREL_DATA", f.c_str(), 1);
    return f;
  }();
  return folder;
}

}  // namespace

TEST(SettingsOptions, StoreLivesInPrivatePlayerFolder) {
  const std::string& folder = playerFolder();
  EXPECT_EQ(settings::path(), folder + "/settings.json");
  settings::set("online_token", "t0ken");
  ASSERT_TRUE(settings::save());
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(settings::path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testsupport::readFile(settings::path()), "{\n  \"online_token\": \"t0ken\"\n}\n");
}

// Options that are on unless exactly "off", and options on only for exactly "on".
TEST(SettingsOptions, GameOptionsReadTheirText) {
  playerFolder();
  using Getter = bool (*)();
  struct Option {
    const char* key;
    Getter get;
    bool onByDefault;
  };
  const Option options[] = {
      {"slow_motion", port::platform::slowMotionSetting, true},
      {"balance_meter", port::platform::balanceMeterSetting, false},
      {"balance_drift", port::platform::balanceDriftSetting, false},
      {"platformer_mode", port::platform::platformerModeSetting, false},
      {"skip_splash", port::platform::skipSplashSetting, true},
      {"pause_on_focus_loss", port::platform::pauseOnFocusLossSetting, true},
  };
  for (const Option& o : options) {
    settings::erase(o.key);
    EXPECT_EQ(o.get(), o.onByDefault) << o.key;
    const struct {
      const char* text;
      bool lenient, strict;
    } texts[] = {{"on", true, true},   {"off", false, false}, {"On", true, false},
                 {"OFF", true, false}, {"", true, false},     {"1", true, false}};
    for (auto& t : texts) {
      settings::set(o.key, t.text);
      EXPECT_EQ(o.get(), o.onByDefault ? t.lenient : t.strict) << o.key << "=" << t.text;
    }
    // The default the table of keys gives is the one the getter uses.
    const settings::KeyInfo* info = settings::keyInfo(o.key);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->fallback, o.onByDefault ? "on" : "off");
  }
  struct Setter {
    const char* key;
    void (*set)(bool);
  };
  for (const Setter& s : {Setter{"balance_meter", port::platform::setBalanceMeterSetting},
                          Setter{"balance_drift", port::platform::setBalanceDriftSetting},
                          Setter{"platformer_mode", port::platform::setPlatformerModeSetting},
                          Setter{"skip_splash", port::platform::setSkipSplashSetting},
                          Setter{"pause_on_focus_loss", port::platform::setPauseOnFocusLossSetting}}) {
    s.set(true);
    EXPECT_EQ(settings::get(s.key, ""), "on");
    s.set(false);
    EXPECT_EQ(settings::get(s.key, ""), "off");
  }
}

TEST(SettingsOptions, KeyTableIsComplete) {
  size_t n = 0;
  const settings::KeyInfo* keys = settings::knownKeys(&n);
  EXPECT_EQ(n, 76u);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(settings::keyInfo(keys[i].key), &keys[i]) << "duplicate key " << keys[i].key;
  }
  EXPECT_EQ(settings::keyInfo("no_such_key"), nullptr);
  EXPECT_STREQ(settings::keyInfo("sharpness")->fallback, "0.8");
  EXPECT_STREQ(settings::keyInfo("touch_lock_direction")->fallback, "on");
}
