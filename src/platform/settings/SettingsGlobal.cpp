// The process-wide store in the player folder and the shell's game options.
#include "apple/files/Files.h"
#include "platform/log/Print.h"
#include "platform/settings/Settings.h"
#include "runtime/thread/Worker.h"

#include <atomic>

namespace port::platform::settings {

namespace {
Store& global() {
  // Never destroyed: a save waiting on its worker for another program's lock may outlive main.
  static Store* const store = new Store(path());
  return *store;
}

// The worker that saves what a window's thread could not, and whether it should go again.
std::atomic<bool> s_saving{false}, s_again{false};

void saveOnWorker() {
  s_again = true;
  if (s_saving.exchange(true)) return;
  port::log::print("ostrel: %s занят другой записью — настройки запишутся, когда он освободится\n",
                   path().c_str());
  port::threads::startDetached(
      "запись настроек",
      [] {
        for (;;) {
          s_again = false;
          if (!global().save()) port::log::print("ostrel: не записать %s\n", path().c_str());
          s_saving = false;
          // A change asked for meanwhile goes too, unless a new worker took it.
          if (!s_again.load() || s_saving.exchange(true)) return;
        }
      },
      [](const std::string&) { s_saving = false; });
}
}  // namespace

std::string path() { return port::files::dataDir() + "/settings.json"; }

std::string get(const char* key, const std::string& fallback) { return global().get(key, fallback); }
void set(const char* key, const std::string& value) { global().set(key, value); }
void erase(const char* key) { global().erase(key); }
bool save() {
  if (!port::threads::drawsHere()) return global().save();
  bool busy = false;
  if (global().save(false, &busy)) return true;
  if (!busy) return false;
  saveOnWorker();
  return true;
}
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
