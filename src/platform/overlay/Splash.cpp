#include "platform/overlay/Splash.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "platform/levels/PlayerLevels.h"
#include "platform/settings/Settings.h"

namespace port::platform {

namespace {

std::atomic<int> s_splash{splash::kOff};
// Written only by the thread that presents, after it moved the state from 1 to 2.
double s_splashStart = 0;

bool automatedRun() {
  for (const char* name : {"OSTREL_SCRIPT", "OSTREL_SHOT", "OSTREL_SKIN_PREVIEWS", "OSTREL_PIECE_PREVIEWS",
                           "OSTREL_MAP_PREVIEW"})
    if (std::getenv(name) != nullptr) return true;
  return testRun();
}

}  // namespace

bool splashSetting() { return settings::get("splash", "on") != "off"; }

void setSplashSetting(bool on) { settings::set("splash", on ? "on" : "off"); }

void splashBegin() {
  const char* forced = std::getenv("OSTREL_SPLASH");
  const bool show = forced == nullptr ? splashSetting() && !automatedRun() : std::strcmp(forced, "0") != 0;
  if (show) s_splash.store(splash::kRequested);
}

bool splashActive() { return s_splash.load() != splash::kOff; }

bool splashSkip() { return s_splash.exchange(splash::kOff) != splash::kOff; }

namespace splash {

int state() { return s_splash.load(); }

void drop() { s_splash.store(kOff); }

Frame advance(double now) {
  int expected = kRequested;
  if (s_splash.compare_exchange_strong(expected, kShowing))
    s_splashStart = now;
  else if (expected == kOff)
    return {};
  const double elapsed = now - s_splashStart;
  if (elapsed >= kSeconds) {
    expected = kShowing;
    s_splash.compare_exchange_strong(expected, kOff);
  }
  const double a = std::clamp(std::min(elapsed, kSeconds - elapsed) / kFade, 0.0, 1.0);
  return {true, static_cast<float>(a)};
}

}  // namespace splash

}  // namespace port::platform
