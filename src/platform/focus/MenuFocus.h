#pragma once
// Menu focus: keys and pads drive the game's touch menus. The input mapping posts commands and
// wheel amounts on the main thread; once per game frame menuFocusApply gathers what the screen
// offers (targets), keeps one focused by identity, moves it by geometry, adjusts sliders and
// ribbons in place, turns activate into a press and release, and the paint hook draws red
// corner brackets around it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace midp {
class Graphics;
}  // namespace midp
namespace UI {
class Window;
}  // namespace UI
class GameScreen;
class Menu;

namespace port::platform {

enum FocusCommand : int {
  FOCUS_NONE = 0,
  FOCUS_LEFT = 1,
  FOCUS_RIGHT = 2,
  FOCUS_UP = 3,
  FOCUS_DOWN = 4,
  FOCUS_ACTIVATE = 5,
  FOCUS_BACK = 6,
};

enum TargetKind : int32_t {
  TARGET_BUTTON = 0,
  TARGET_CHECK_BOX = 1,
  TARGET_SLIDER = 2,
  TARGET_RIBBON = 3,
  TARGET_GAME_BUTTON = 4,
  TARGET_SCROLLING_TEXT = 5,
  TARGET_SOUND_SLIDER = 6,
  TARGET_SCROLL_PANE = 7,
  TARGET_USER_ROW = 8,
};

// One focusable element, rebuilt every frame. The element's identity is the focus key; the owner
// is the UI::Window (or, for the game kinds, the GameScreen) that gets the synthetic events.
struct Target {
  int32_t x = 0, y = 0, w = 0, h = 0;
  int32_t kind = TARGET_BUTTON;
  void* element = nullptr;
  void* owner = nullptr;
  bool isBack = false;
  int32_t index = 0;
  int32_t frameX = 0, frameY = 0, frameW = 0, frameH = 0;
  int32_t offsetX = 0, offsetY = 0;
};

struct FocusRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(FocusRect const&) const = default;
};

// Main thread (input mapping).
void menuFocusPost(int command);
void menuFocusPointer();
void menuFocusScroll(int pixels, int notches);
bool menuFocusActive();
// What the frame step takes, open for the input mapping's checks: the posted command and wheel
// amounts (taken and cleared), whether the frame shows, and the target count.
int menuFocusTakeCommand();
void menuFocusTakeScroll(int* pixels, int* notches);
bool menuFocusKeyboard();
void menuFocusSetCount(int count);

// Game thread.
void* menuFocusTarget();
void menuFocusSet(void* element);
void menuFocusApply();
// Fills the game's hooks: the per-frame step, the paint and the challenge row.
void registerMenuFocusHooks();

// The geometry, free of game objects.
namespace focus {
// Appends t unless it is off screen, empty, null or already listed; true when appended.
bool add(std::vector<Target>& targets, Target const& t);
// y then x ascending; equal keys keep their order.
void order(std::vector<Target>& targets);
bool sameRow(Target const& a, Target const& b);
bool aloneInRow(std::vector<Target> const& targets, std::size_t i);
// The target a move from current goes to, or −1 when the focus stays.
int move(std::vector<Target> const& targets, std::size_t current, int command, bool fromLevelRow = false);
// The frame around targets[i] with its neighbours' clearance (before the window rules).
// major tells which button targets are major buttons (trimmed of their shadow).
FocusRect frame(std::vector<Target> const& targets, std::size_t i, bool (*major)(Target const&) = nullptr);
// The eight bars of the four corner brackets.
std::array<FocusRect, 8> cornerBars(FocusRect f);
int armLength(FocusRect f);
}  // namespace focus

// The steps menuFocusApply runs, open for tests.
namespace focus_detail {
// Gathers the targets of one window (the element list and its class's members) and applies the
// wheel amounts to it.
void collectWindow(UI::Window* w, std::vector<Target>& targets, int pixels, int notches);
// Evaluates a list: ordering, default focus, back, adjusting, scrolling, moving, activating and
// the frame. Updates the focus and the frame state.
void applyTargets(std::vector<Target>& targets, int command);
// After evaluation: the challenge row and its scrolling.
void afterWindow(UI::Window* w, int command);
// The 3D ribbon menus: the main menu (screen null) and the pause menu. Answers the ribbon count.
int focusRibbons(Menu* menu, GameScreen* screen, int command);
// The shared state, for tests.
bool frameOn();
FocusRect frameRect();
bool frameTint();
void* focused();
int count();
bool keyboard();
void reset();
}  // namespace focus_detail

}  // namespace port::platform

extern "C" void ostrel_menu_focus_draw(midp::Graphics* g);
extern "C" int ostrel_challenge_focus_row(void);
