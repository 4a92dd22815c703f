#include "platform/input/TouchSwipe.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/input/InputMapping.h"
#include "platform/settings/Settings.h"

namespace port::platform::touch {

namespace {

constexpr int kMinDistance = 15, kMaxDistance = 80;
constexpr int kMinSector = 40, kMaxSector = 90;

// The game thread asks while the launcher may change it.
std::mutex s_mu;
bool s_loaded = false;
Config s_config;

int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void ensure() {
  if (s_loaded) return;
  s_loaded = true;
  s_config.distance = readInt("touch_distance", 30, kMinDistance, kMaxDistance);
  s_config.verticalSector = readInt("touch_vertical_sector", 90, kMinSector, kMaxSector);
  s_config.lockDirection = settings::get("touch_lock_direction", "on") != "off";
}

int code(int dx, int dy, int distance, int sector) {
  const double ax = std::abs(static_cast<double>(dx)), ay = std::abs(static_cast<double>(dy));
  const bool vertical = sector == 90 ? ax <= ay : ax <= std::tan(sector * M_PI / 360.0) * ay;
  if ((vertical ? ay : ax) < distance) return 0;
  if (vertical) return dy < 0 ? 4 : 8;
  return dx < 0 ? 1 : 2;
}

}  // namespace

int readInt(const char* key, int fallback, int min, int max) {
  const std::string text = settings::get(key, "");
  if (text.empty()) return fallback;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < min || v > max) return fallback;
  return static_cast<int>(v);
}

Config config() {
  std::lock_guard<std::mutex> lock(s_mu);
  ensure();
  return s_config;
}

void setConfig(Config c) {
  c.distance = clampInt(c.distance, kMinDistance, kMaxDistance);
  c.verticalSector = clampInt(c.verticalSector, kMinSector, kMaxSector);
  {
    std::lock_guard<std::mutex> lock(s_mu);
    s_loaded = true;
    s_config = c;
  }
  settings::set("touch_distance", std::to_string(c.distance));
  settings::set("touch_vertical_sector", std::to_string(c.verticalSector));
  settings::set("touch_lock_direction", c.lockDirection ? "on" : "off");
  settings::save();
}

void reset() {
  {
    std::lock_guard<std::mutex> lock(s_mu);
    s_loaded = true;
    s_config = Config{};
  }
  settings::erase("touch_distance");
  settings::erase("touch_vertical_sector");
  settings::erase("touch_lock_direction");
  settings::save();
}

}  // namespace port::platform::touch

extern "C" int ostrel_touch_swipe(int dx, int dy, bool swiped) {
  namespace touch = port::platform::touch;
  // The mouse always swipes with the defaults: the tuning is for fingers.
  if (ostrel_pointer_mouse()) return touch::code(dx, dy, 30, 90);
  const touch::Config c = touch::config();
  if (swiped && c.lockDirection) return 0;
  return touch::code(dx, dy, c.distance, c.verticalSector);
}
