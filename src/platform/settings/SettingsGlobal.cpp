// The process-wide store in the player folder and the shell's game options.
#include "apple/files/Files.h"
#include "platform/settings/Settings.h"

namespace port::platform::settings {

namespace {
Store& global() {
  static Store store(path());
  return store;
}
}  // namespace

std::string path() { return port::files::dataDir() + "/settings.json"; }

std::string get(const char* key, const std::string& fallback) { return global().get(key, fallback); }
void set(const char* key, const std::string& value) { global().set(key, value); }
void erase(const char* key) { global().erase(key); }
bool save() { return global().save(); }
void follow() { global().follow(); }

}  // namespace port::platform::settings

namespace port::platform {

namespace {
bool onUnlessOff(const char* key, const char* fallback) { return settings::get(key, fallback) != "off"; }
bool onlyOn(const char* key, const char* fallback) { return settings::get(key, fallback) == "on"; }
void setOnOff(const char* key, bool on) { settings::set(key, on ? "on" : "off"); }
}  // namespace

bool slowMotionSetting() { return onUnlessOff("slow_motion", "on"); }
bool balanceMeterSetting() { return onlyOn("balance_meter", "off"); }
void setBalanceMeterSetting(bool on) { setOnOff("balance_meter", on); }
bool balanceDriftSetting() { return onlyOn("balance_drift", "off"); }
void setBalanceDriftSetting(bool on) { setOnOff("balance_drift", on); }
bool platformerModeSetting() { return onlyOn("platformer_mode", "off"); }
void setPlatformerModeSetting(bool on) { setOnOff("platformer_mode", on); }
bool skipSplashSetting() { return onUnlessOff("skip_splash", "on"); }
void setSkipSplashSetting(bool on) { setOnOff("skip_splash", on); }
bool pauseOnFocusLossSetting() { return onUnlessOff("pause_on_focus_loss", "on"); }
void setPauseOnFocusLossSetting(bool on) { setOnOff("pause_on_focus_loss", on); }

}  // namespace port::platform
