#pragma once
// The one owner of the game's open windows: makes them by kind, opens pushed ones at the next
// update, steps and draws them oldest first, hands pointer events to every window under the point,
// removes closed ones and keeps the result of the last to close for the scenes to poll.
//
// Pointer events arrive on the input thread; they are noted (with whether they came from the
// mouse) and handed to the windows at the start of the next update on the game thread, so window
// code, and the scene and settings it changes, only ever runs there.
#include <atomic>
#include <mutex>
#include <vector>

#include "game/ui/Controls.h"
#include "game/ui/Window.h"

namespace UI {

class WindowStore {
 public:
  enum WindowType {
    WINDOW = 0,
    WINDOW_WITH_BACKGROUND = 1,
    GAME_OPTIONS = 2,
    SOUND_OPTIONS = 3,
    ACHIEVEMENTS = 4,
    STORY_END_OF_LEVEL = 7,
    SPEED_RUN_END_OF_LEVEL = 8,
    CHALLENGE_END_OF_LEVEL = 9,
    END_OF_GAME_RESULTS = 10,
    ABOUT_MENU = 11,
    ABOUT = 12,
    HELP = 13,
    UNLOCKABLES = 14,
    LANGUAGE = 15,
    EXIT_TO_BROWSER_CONFIRM = 18,
    CHAPTER_SELECT_STORY = 19,
    CHAPTER_SELECT_SPEEDRUN = 20,
    CHAPTER_SELECT_MULTIPLAYER = 21,
    NEW_GAME_CONFIRM = 22,
    TUTORIAL_CONFIRM = 23,
    CHALLENGE_CONFIRM = 24,
    ENABLE_SHARE_DATA_CONFIRM = 25,
    DISABLE_SHARE_DATA_CONFIRM = 26,
    SHARE_DATA_ENABLED_CONFIRM = 27,
    SHARE_DATA_DISABLED_CONFIRM = 28,
    LEADERBOARD = 29,
    UPLOAD_CONFIRMATION = 30,
    DISPLAY_NAME_ENTRY = 31,
    PLEASE_WAIT = 32,
    CHALLENGE_USER = 33,
    CHALLENGE_COMMENT_ENTRY = 34,
    NO_STORAGE = 35,
    WINDOW_TYPE_COUNT = 36,
  };

  WindowStore();
  ~WindowStore();
  WindowStore(WindowStore const&) = delete;
  WindowStore& operator=(WindowStore const&) = delete;

  // The window of that kind, pushed; null (and nothing pushed) for kinds without one.
  Window* createWindow(int type, int x, int y, int width, int height);
  // Opens w at the next update; the store owns it from now on. Safe from any thread.
  Window* pushWindow(Window* w);
  Window* push(Window* w) { return pushWindow(w); }
  // With the diagnostics on (OSTREL_DEBUG), logs which window of which kind opens, with its title.
  static void logOpened(int type, Window* w);
  // Takes w out (open or pending) without deleting it: the caller owns it again.
  void remove(Window* w);
  bool contains(Window const* w);
  int getWindowCount();
  // The last pushed window that is not closed, or null; takes the list lock only for the look-up.
  Window* topmostOpenWindow();

  // Game thread: the noted pointer events, every window's step, closed windows out, pushed ones
  // in, the effects. dt is the frame's time before any clamping: windows animate in real time.
  void update(int dt);
  void render(midp::Graphics* g);
  // Input thread: dropped at once while waiting for the main thread, else noted for update.
  void pointerPressed(int x, int y, int pointer) { note(PRESS, x, y, pointer); }
  void pointerDragged(int x, int y, int pointer) { note(DRAG, x, y, pointer); }
  void pointerReleased(int x, int y, int pointer) { note(RELEASE, x, y, pointer); }

  int getWindowResult() const { return result_.load(); }
  void setWindowResult(int result) { result_.store(result); }
  void clearWindowResult() { result_.store(0); }
  ButtonEffect& getButtonEffect() { return buttonEffect_; }
  NetworkWaitEffect& getNetworkWaitEffect() { return waitEffect_; }
  void setWaitingForMainThread();
  void unsetWaitingForMainThread();
  bool isWaitingForMainThread() const { return waiting_.load() != 0; }
  int getLastUpdateTime() const { return lastDt_.load(); }
  // The list lock (held by update, render and event handling).
  std::mutex& getMutex() { return listMu_; }

  // While the store hands a window an event: 1 from the mouse, 0 not; −1 outside.
  static int dispatchedFromMouse();

 private:
  enum Kind { PRESS, DRAG, RELEASE };
  struct Event {
    Kind kind;
    int x, y, pointer;
    bool mouse;
  };
  void note(Kind kind, int x, int y, int pointer);
  void dispatch(Event const& e);
  bool onDeleteWindow(Window* w);

  std::atomic<int> result_{0};
  std::vector<Window*> windows_;
  std::vector<Window*> pending_;
  ButtonEffect buttonEffect_;
  NetworkWaitEffect waitEffect_;
  std::mutex listMu_;
  std::mutex pendingMu_;
  std::mutex eventsMu_;
  std::vector<Event> events_, taken_;
  std::atomic<int> waiting_{0};
  std::atomic<int> lastDt_{0};
};

}  // namespace UI
