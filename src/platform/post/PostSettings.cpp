#include "platform/post/PostSettings.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/settings/Settings.h"
#include "platform/video/VideoSettings.h"

namespace port::platform {

const char* const kGradeKeys[4] = {"off", "warm", "cold", "2008"};

namespace {

bool isOn(const char* key) { return settings::get(key, "off") == "on"; }
void setOn(const char* key, bool on) { settings::set(key, on ? "on" : "off"); }

// The leading number of the text, as strtod reads it; 0 when there is none.
double decimal(const char* key, const char* fallback) {
  const std::string text = settings::get(key, fallback);
  return std::strtod(text.c_str(), nullptr);
}

float clamped(const char* key, const char* fallback, double low) {
  const double v = decimal(key, fallback);
  if (v < low) return static_cast<float>(low);
  const float f = static_cast<float>(v);
  return f < 1.0f ? f : 1.0f;
}

void setDecimal(const char* key, float value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(value));
  settings::set(key, buf);
}

}  // namespace

bool postSetting() { return settings::get("post", "ipad") == "enhanced"; }
float postStrength() { return clamped("post_strength", "0.5", 0.0); }
void setPostSetting(int enhanced, float strength) {
  settings::set("post", enhanced ? "enhanced" : "ipad");
  setDecimal("post_strength", strength);
}

bool godRaysSetting() { return isOn("god_rays"); }
void setGodRaysSetting(bool on) { setOn("god_rays", on); }
bool motionBlurSetting() { return isOn("motion_blur"); }
void setMotionBlurSetting(bool on) { setOn("motion_blur", on); }

float ssrSetting() { return isOn("ssr") ? ssrStrengthSetting() : 0.0f; }
float ssrStrengthSetting() { return clamped("ssr_strength", "0.25", 0.05); }
void setSsrSetting(bool on, float strength) {
  setOn("ssr", on);
  setDecimal("ssr_strength", strength);
}

bool lensFlareSetting() { return isOn("lens_flare"); }
void setLensFlareSetting(bool on) { setOn("lens_flare", on); }

int gradeSetting() {
  const std::string g = settings::get("grade", "off");
  for (int i = 1; i < 4; ++i)
    if (g == kGradeKeys[i]) return i;
  return 0;
}
void setGradeSetting(int grade) {
  settings::set("grade", static_cast<unsigned>(grade) < 4u ? kGradeKeys[grade] : kGradeKeys[0]);
}

bool taaSetting() { return isOn("taa"); }
void setTaaSetting(bool on) { setOn("taa", on); }
float taaStrengthSetting() { return clamped("taa_strength", "0.6", 0.0); }
void setTaaStrengthSetting(float strength) {
  if (!(strength >= 0.0f)) strength = 0.0f;
  if (strength > 1.0f) strength = 1.0f;
  setDecimal("taa_strength", strength);
}

bool smaaSetting() { return isOn("smaa"); }
void setSmaaSetting(bool on) { setOn("smaa", on); }

bool postNeedsDepth() {
  if (originalGraphics()) return false;
  return godRaysSetting() || motionBlurSetting() || ssrSetting() > 0.0f || lensFlareSetting() || taaSetting() ||
         upscaleSetting() == Upscale::temporal;
}

}  // namespace port::platform
