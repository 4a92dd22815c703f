#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/post/PostSettings.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"

namespace settings = port::platform::settings;
using namespace port::platform;

namespace {

void useTempPlayerFolder() {
  static testsupport::TempDir root;
  static const bool set = [] {
    setenv("OSTREL_DATA", root.file("player").c_str(), 1);
    return true;
  }();
  (void)set;
}

const char* const kKeys[] = {"post", "post_strength", "god_rays", "motion_blur", "ssr", "ssr_strength",
                             "lens_flare", "grade", "taa", "taa_strength", "smaa", "graphics", "upscale"};

class PostSettings : public testing::Test {
 protected:
  void SetUp() override {
    useTempPlayerFolder();
    for (const char* k : kKeys) settings::erase(k);
  }
  void TearDown() override {
    for (const char* k : kKeys) settings::erase(k);
  }
};

}  // namespace

TEST_F(PostSettings, EmptyStoreGivesTheDefaults) {
  EXPECT_FALSE(postSetting());
  EXPECT_FLOAT_EQ(postStrength(), 0.5f);
  EXPECT_FLOAT_EQ(ssrStrengthSetting(), 0.25f);
  EXPECT_FLOAT_EQ(taaStrengthSetting(), 0.6f);
  EXPECT_FLOAT_EQ(ssrSetting(), 0.0f);
  EXPECT_FALSE(godRaysSetting() || motionBlurSetting() || lensFlareSetting() || taaSetting() || smaaSetting());
  EXPECT_EQ(gradeSetting(), 0);
  EXPECT_FALSE(postNeedsDepth());
  settings::set("upscale", "temporal");
  EXPECT_TRUE(postNeedsDepth());
}

TEST_F(PostSettings, DecimalsReadAsStrtodAndClamp) {
  struct Case {
    const char* key;
    const char* text;
    float (*read)();
    float want;
  } cases[] = {
      {"post_strength", "1.5", postStrength, 1.0f},       {"post_strength", "-0.2", postStrength, 0.0f},
      {"post_strength", "abc", postStrength, 0.0f},       {"post_strength", "0.7x", postStrength, 0.7f},
      {"ssr_strength", "0.01", ssrStrengthSetting, 0.05f}, {"ssr_strength", "abc", ssrStrengthSetting, 0.05f},
      {"ssr_strength", " 0.4", ssrStrengthSetting, 0.4f},  {"taa_strength", "2", taaStrengthSetting, 1.0f},
      {"taa_strength", "-1", taaStrengthSetting, 0.0f},
  };
  for (const Case& c : cases) {
    settings::set(c.key, c.text);
    EXPECT_FLOAT_EQ(c.read(), c.want) << c.key << " = " << c.text;
  }
}

TEST_F(PostSettings, SwitchesAreOnlyExactlyOn) {
  for (const char* text : {"On", "on ", "ON", "1", "yes", ""}) {
    settings::set("god_rays", text);
    EXPECT_FALSE(godRaysSetting()) << "'" << text << "'";
  }
  settings::set("god_rays", "on");
  EXPECT_TRUE(godRaysSetting());
  settings::set("ssr_strength", "3");
  settings::set("ssr", "on");
  EXPECT_FLOAT_EQ(ssrSetting(), 1.0f);
  settings::set("ssr", "off");
  EXPECT_FLOAT_EQ(ssrSetting(), 0.0f);
  settings::set("post", "Enhanced");
  EXPECT_FALSE(postSetting());
  settings::set("post", "enhanced");
  EXPECT_TRUE(postSetting());
}

TEST_F(PostSettings, GradesByIndexAndUnknownTextsAreOff) {
  const struct {
    const char* text;
    int index;
  } reads[] = {{"off", 0}, {"warm", 1}, {"cold", 2}, {"2008", 3}, {"Warm", 0}, {"sepia", 0}, {"", 0}};
  for (auto r : reads) {
    settings::set("grade", r.text);
    EXPECT_EQ(gradeSetting(), r.index) << r.text;
  }
  const struct {
    int index;
    const char* text;
  } writes[] = {{3, "2008"}, {1, "warm"}, {7, "off"}, {-1, "off"}, {2, "cold"}, {4, "off"}};
  for (auto w : writes) {
    setGradeSetting(w.index);
    EXPECT_EQ(settings::get("grade", ""), w.text) << w.index;
  }
}

TEST_F(PostSettings, WritersStoreTwoDecimals) {
  setPostSetting(1, 1.234f);
  EXPECT_EQ(settings::get("post", ""), "enhanced");
  EXPECT_EQ(settings::get("post_strength", ""), "1.23");
  setPostSetting(0, 0.5f);
  EXPECT_EQ(settings::get("post", ""), "ipad");
  EXPECT_EQ(settings::get("post_strength", ""), "0.50");
  setSsrSetting(false, 0.4f);
  EXPECT_EQ(settings::get("ssr", ""), "off");
  EXPECT_EQ(settings::get("ssr_strength", ""), "0.40");
  setTaaStrengthSetting(1.7f);
  EXPECT_EQ(settings::get("taa_strength", ""), "1.00");
  setTaaStrengthSetting(-0.3f);
  EXPECT_EQ(settings::get("taa_strength", ""), "0.00");
  setTaaSetting(true);
  setSmaaSetting(true);
  setLensFlareSetting(true);
  setMotionBlurSetting(false);
  setGodRaysSetting(true);
  EXPECT_EQ(settings::get("taa", ""), "on");
  EXPECT_EQ(settings::get("smaa", ""), "on");
  EXPECT_EQ(settings::get("lens_flare", ""), "on");
  EXPECT_EQ(settings::get("motion_blur", ""), "off");
  EXPECT_EQ(settings::get("god_rays", ""), "on");
}

TEST_F(PostSettings, DepthNeedFollowsTheEffectsThatReadDepth) {
  const char* depthKeys[] = {"god_rays", "motion_blur", "ssr", "lens_flare", "taa"};
  for (const char* key : depthKeys) {
    settings::set(key, "on");
    EXPECT_TRUE(postNeedsDepth()) << key;
    settings::set("graphics", "original");
    EXPECT_FALSE(postNeedsDepth()) << key << " with the original graphics";
    settings::erase("graphics");
    settings::set(key, "off");
  }
  settings::set("smaa", "on");
  settings::set("post", "enhanced");
  settings::set("grade", "warm");
  EXPECT_FALSE(postNeedsDepth());
  settings::set("taa", "on");
  settings::set("upscale", "temporal");
  EXPECT_TRUE(postNeedsDepth());
}
