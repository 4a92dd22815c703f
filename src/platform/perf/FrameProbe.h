#pragma once
// The frame-time probe: how long each game frame takes, on which screen, logged to perf.log in
// the player folder so that slow screens and stalls can be found after a run. Frames of 1 s or
// more are always logged (and shown on standard error); with OSTREL_PERF_LOG set, screen changes
// and frames of at least OSTREL_PERF_SLOW ms (100 by default) are logged too. Game thread only.
#include <cstddef>

namespace port::platform {

// Accounts one game frame of ms milliseconds (engine update to the end of the repaint).
void perfFrame(double ms);

namespace perf {

// What names the screen the player is on.
struct Screen {
  bool engine = false;       // the engine exists
  int scene = 0;             // its current scene id
  bool sceneObject = false;  // the game or menu scene object exists
  int loadingStep = 0;       // the game scene's loading step
  int state = 0;             // the game scene's or menu scene's state
};

// The engine's current screen.
Screen currentScreen();
// Its name ("запуск", "уровень: забег", "меню: главное", "сцена 1" …), cut to size - 1 bytes.
void screenName(Screen const& screen, char* out, size_t size);
// perfFrame on a screen already named.
void frame(const char* screen, double ms);
// The monotonic clock in ms (tests inject one); log times count from the moment it is set.
void setClock(double (*nowMs)());

}  // namespace perf

}  // namespace port::platform
