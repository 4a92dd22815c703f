#pragma once
// How far and how steeply a finger must travel for the game to take a drag as a swipe, and whether
// a touch may swipe again in another direction; kept in the settings store.
namespace port::platform::touch {

struct Config {
  int distance = 30;        // 15 … 80 screen-local units
  int verticalSector = 90;  // 40 … 90 degrees around the vertical
  bool lockDirection = true;
};

// The current tuning, read from the settings on first use.
Config config();
// Clamps, keeps, writes the three keys and saves.
void setConfig(Config c);
// The defaults; the three keys are erased and the settings saved.
void reset();
// A setting read as a base-10 number within min … max, else the fallback.
int readInt(const char* key, int fallback, int min, int max);

}  // namespace port::platform::touch

// The swipe code of a drag: 0 none, 1 left, 2 right, 4 up, 8 down.
extern "C" int ostrel_touch_swipe(int dx, int dy, bool swiped);
