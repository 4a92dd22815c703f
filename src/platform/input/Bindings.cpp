#include "platform/input/Bindings.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/settings/Settings.h"
#include "platform/log/Print.h"

namespace port::platform::bindings {

namespace {

struct Defaults {
  const char* keySetting;
  const char* buttonSetting;
  int key;
  int button;
};

const Defaults kDefaults[kActionCount] = {
    {"key.up", "pad.up", SDLK_w, SDL_CONTROLLER_BUTTON_A},
    {"key.down", "pad.down", SDLK_s, SDL_CONTROLLER_BUTTON_B},
    {"key.left", "pad.left", SDLK_a, -1},
    {"key.right", "pad.right", SDLK_d, -1},
    {"key.twoLeft", "pad.twoLeft", SDLK_z, SDL_CONTROLLER_BUTTON_LEFTSHOULDER},
    {"key.twoRight", "pad.twoRight", SDLK_c, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER},
    {"key.tap", "pad.tap", SDLK_SPACE, SDL_CONTROLLER_BUTTON_X},
    {"key.tiltLeft", "pad.tiltLeft", SDLK_q, -1},
    {"key.tiltRight", "pad.tiltRight", SDLK_e, -1},
    {"key.pause", "pad.pause", SDLK_ESCAPE, SDL_CONTROLLER_BUTTON_START},
};

constexpr float kDefaultDeadzone = 0.2f;
constexpr float kMinDeadzone = 0.05f, kMaxDeadzone = 0.9f;

const char* const kButtonLabels[] = {"A",  "B",  "X",  "Y",    "Back",   "Guide",  "Start",  "L3",
                                     "R3", "LB", "RB", "D-up", "D-down", "D-left", "D-right"};

// The launcher's thread rebinds while the game thread reads; one lock guards the store.
struct Store {
  std::mutex mu;
  bool loaded = false;
  int keys[kActionCount] = {};
  int buttons[kActionCount] = {};
  float deadzone = kDefaultDeadzone;
  int captureAction = -1;
  bool capturePad = false;
};

Store& g() {
  static Store store;
  return store;
}

void setDefaults(Store& s) {
  for (int i = 0; i < kActionCount; ++i) {
    s.keys[i] = kDefaults[i].key;
    s.buttons[i] = kDefaults[i].button;
  }
  s.deadzone = kDefaultDeadzone;
}

void ensure(Store& s) {
  if (s.loaded) return;
  s.loaded = true;
  setDefaults(s);
  for (int i = 0; i < kActionCount; ++i) {
    const std::string k = settings::get(kDefaults[i].keySetting, "");
    if (!k.empty()) {
      const SDL_Keycode code = SDL_GetKeyFromName(k.c_str());
      if (code != SDLK_UNKNOWN) s.keys[i] = code;
    }
    const std::string b = settings::get(kDefaults[i].buttonSetting, "");
    if (!b.empty()) {
      const int button = SDL_GameControllerGetButtonFromString(b.c_str());
      if (button >= 0) s.buttons[i] = button;
    }
  }
  const std::string dz = settings::get("deadzone", "");
  if (!dz.empty()) {
    // Compared as the float it is kept in, so the written ends "0.05" and "0.90" read back.
    const float v = static_cast<float>(std::strtod(dz.c_str(), nullptr));
    if (v >= kMinDeadzone && v <= kMaxDeadzone) s.deadzone = v;
  }
}

void persist(const Store& s) {
  for (int i = 0; i < kActionCount; ++i) {
    std::string name;
    appendKeyName(name, s.keys[i]);
    settings::set(kDefaults[i].keySetting, name);
    const char* b =
        s.buttons[i] >= 0
            ? SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(s.buttons[i]))
            : nullptr;
    settings::set(kDefaults[i].buttonSetting, b ? b : "");
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(s.deadzone));
  settings::set("deadzone", text);
  if (!settings::save()) port::log::print("ostrel: не записать %s\n", settings::path().c_str());
}

bool valid(Action a) { return a >= 0 && a < kActionCount; }

}  // namespace

int key(Action a) {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  ensure(s);
  return valid(a) ? s.keys[a] : SDLK_UNKNOWN;
}

int button(Action a) {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  ensure(s);
  return valid(a) ? s.buttons[a] : -1;
}

float deadzone() {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  ensure(s);
  return s.deadzone;
}

void setKey(Action a, int key) {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  ensure(s);
  if (!valid(a)) return;
  s.keys[a] = key;
  persist(s);
}

void setButton(Action a, int button) {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  ensure(s);
  if (!valid(a)) return;
  s.buttons[a] = button;
  persist(s);
}

void setDeadzone(float dz) {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  ensure(s);
  // A NaN fails both comparisons and would stay NaN: it means the default.
  if (!(dz == dz)) dz = kDefaultDeadzone;
  s.deadzone = dz < kMinDeadzone ? kMinDeadzone : dz > kMaxDeadzone ? kMaxDeadzone : dz;
  persist(s);
}

void reload() {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  s.loaded = false;
}

void reset() {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  s.loaded = true;
  setDefaults(s);
  s.captureAction = -1;
  s.capturePad = false;
  persist(s);
}

namespace {
std::mutex s_keyNameMu;
}  // namespace

void appendKeyName(std::string& out, int key) {
  std::lock_guard<std::mutex> lock(s_keyNameMu);
  out += SDL_GetKeyName(key);
}

std::string keyLabel(Action a) {
  std::string label;
  appendKeyName(label, key(a));
  return label;
}

const char* buttonName(int button) {
  return button >= 0 && button < static_cast<int>(sizeof kButtonLabels / sizeof kButtonLabels[0])
             ? kButtonLabels[button]
             : "—";
}

const char* buttonLabel(Action a) { return buttonName(button(a)); }

void capture(Action a, bool pad) {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  ensure(s);
  if (!valid(a)) return;
  s.captureAction = a;
  s.capturePad = pad;
}

bool capturing() { return captureAction() >= 0; }

bool capturePad() {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  ensure(s);
  return s.capturePad;
}

int captureAction() {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  ensure(s);
  return s.captureAction;
}

bool takeEvent(const SDL_Event& event) {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  ensure(s);
  if (s.captureAction < 0) return false;
  if (event.type == SDL_KEYDOWN) {
    const SDL_Keycode code = event.key.keysym.sym;
    if (code == SDLK_ESCAPE) {
      s.captureAction = -1;
      return true;
    }
    if (s.capturePad || code == SDLK_UNKNOWN) return false;
    s.keys[s.captureAction] = code;
    s.captureAction = -1;
    persist(s);
    return true;
  }
  if (event.type == SDL_CONTROLLERBUTTONDOWN && s.capturePad) {
    s.buttons[s.captureAction] = event.cbutton.button;
    s.captureAction = -1;
    persist(s);
    return true;
  }
  return event.type == SDL_KEYUP && !s.capturePad;
}

int actionOfKey(int key) {
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  ensure(s);
  for (int i = 0; i < kActionCount; ++i)
    if (s.keys[i] == key) return i;
  return -1;
}

int actionOfButton(int button) {
  if (button < 0) return -1;
  Store& s = g();
  std::lock_guard<std::mutex> lock(s.mu);
  ensure(s);
  for (int i = 0; i < kActionCount; ++i)
    if (s.buttons[i] == button) return i;
  return -1;
}

}  // namespace port::platform::bindings
