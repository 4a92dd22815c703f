#pragma once
// The desktop services the game calls. The game sits below the shell, so the shell registers its
// functions here at start-up; until then (and in a program without the shell) each entry answers
// as if its feature were absent.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"

namespace midp {
class Graphics;
class String;
}  // namespace midp

class GameObjectPlayer;

struct GameHooks {
  // ostrel_quit_game: ends the program as when its window is closed (start-up registers it).
  void (*quitGame)() = [] {};
  // Frame pacing: frames per second of the game thread; below 1 the thread runs unpaced.
  int (*frameTimerRate)() = [] { return 60; };
  // Run capture: active while a run is recorded or replayed; frameBegin answers the frame's time
  // step in ms, frameEnd follows the drawn frame.
  bool (*captureActive)() = [] { return false; };
  int (*captureFrameBegin)() = [] { return 17; };
  void (*captureFrameEnd)() = [] {};
  // Window and context: the window is hidden (no frames are drawn), and the GL context is given up.
  bool (*inBackground)() = [] { return false; };
  void (*releaseContext)() = [] {};
  // Presents the splash and answers true while it is still shown.
  bool (*presentSplash)() = [] { return false; };
  // Frames presented so far.
  uint64_t (*presentCount)() = [] { return uint64_t{0}; };
  // Per-frame desktop steps: menu focus after the engine update, the frame-time probe with the
  // milliseconds of one frame, and the diagnostics step with the frame's time step.
  void (*menuFocusApply)() = [] {};
  void (*perfFrame)(double ms) = [](double) {};
  void (*debugFrame)(int dt) = [](int) {};
  // Scripted input: a finish request (taken and cleared) and an achievement number (−1 for none).
  bool (*takeScriptFinish)() = [] { return false; };
  int (*takeScriptAchievement)() = [] { return -1; };
  // ostrel_menu_focus_draw: draws the menu focus over the finished 2D layer.
  void (*menuFocusDraw)(midp::Graphics* g) = [](midp::Graphics*) {};
  // ostrel_capture_autostart: start a ready level without waiting for the player.
  bool (*captureAutostart)() = [] { return false; };
  // During a replay, the game mode of the recorded level, which the start-up scene then starts
  // directly instead of showing the menu; −1 otherwise.
  int (*captureLevel)() = [] { return -1; };
  // ostrel_capture_level_start: the level has loaded and is about to be reset.
  void (*captureLevelStart)() = [] {};
  // A player level is being tried from the editor: it starts without waiting as well.
  bool (*testRun)() = [] { return false; };
  // ostrel_language: the game language the player fixed outside the game, or null for the game's
  // own choice.
  const char* (*language)() = []() -> const char* { return nullptr; };
  // ostrel_text_scale: the scale of text images (1, 2 or 4).
  int (*textScale)() = [] { return 1; };
  // Finer keyboard or pad input: a faster tilt filter and the wall-jump rule.
  bool (*preciseInput)() = [] { return false; };
  // Keyboard or pad run direction of a player: −1, 0 or 1.
  int (*platformerMoveDir)(GameObjectPlayer* player) = [](GameObjectPlayer*) { return 0; };
  // String override tables: applied in place to each freshly loaded pool (a null language means
  // the current locale); tableLocales names the languages they add to the copy's.
  void (*applyStringOverrides)(int pool, std::vector<midp::ReferenceCountedPointer<midp::String>>& strings,
                               midp::String* language) =
      [](int, std::vector<midp::ReferenceCountedPointer<midp::String>>&, midp::String*) {};
  std::vector<std::string> (*tableLocales)() = [] { return std::vector<std::string>(); };
  // Input hints: the string to show for a fetched game string, text itself when it has no hint.
  midp::String* (*withInputHints)(int id, midp::String* text, midp::String* language) =
      [](int, midp::String* text, midp::String*) { return text; };
};

// Replaces the whole table. Safe while the game thread runs: every registration is kept, and the
// game reads the newest one.
void registerGameHooks(GameHooks const& hooks);
// The current table (the defaults before any registration).
GameHooks const& gameHooks();

// The hooks under the names the game code calls.
extern "C" void ostrel_quit_game(void);
