#pragma once
// The launcher window's insides shared by its pages: the window state the tabs read, the tab
// table, the pages' entry points and the small rules they are built from (kept apart so that
// tests can hold them to their cases).
#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

#include "platform/launcher/GameCopyCheck.h"
#include "platform/launcher/LauncherTabs.h"

struct SDL_Renderer;
struct SDL_Window;
struct SDL_Texture;

namespace port::platform {

// One tab of the bar: its panel identifier and labels. A tab draws through the function of its
// index in drawTab (LauncherWindow.cpp); a new page goes there.
struct LauncherTab {
  const char* panel;
  const char* english;
  const char* russian;
};
inline constexpr int kTabCount = 8;
extern const LauncherTab kLauncherTabs[kTabCount];
enum TabIndex { kTabGame = 0, kTabDisplay, kTabControls, kTabSound, kTabAccount, kTabHeroine, kTabLevels, kTabAchievements };

// The values the tabs edit and hand to the settings store on "Play", in the order written there.
struct TabValues {
  DisplayValues display;
  std::string language = "auto";
  Sound sound;
  void load();
  // The setters only change the store in memory; the caller saves it.
  void handOver() const;
};

// The window's state for one call of runWindow.
struct WindowState {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  float scale = 1.0f;
  bool compact = false;
  std::string gamePath;        // the edited path, at most kPathBytes - 1 bytes
  std::string checkedPath;
  std::string storedPath;      // checkedPath as it is kept: whole, resolved on disk
  copycheck::Result check;
  bool checked = false;
  bool firstFrame = true;
  bool focusPlay = false;
  bool play = false, quit = false;
  bool userResized = false;
  bool popupLastFrame = false;
  bool shotMode = false;       // OSTREL_LAUNCHER_SHOT is set: no browser, no starting screen
  TabValues values;
  // Where "Not now" of the update banner was drawn in the last frame (screen points), for tests.
  ImVec2 notNow{0, 0}, notNowSize{0, 0};
  int drawnFrames = 0;  // frames drawn and presented; a frame that looks like the last is not
};

// The game path buffer's size, with its terminating zero.
inline constexpr std::size_t kPathBytes = 4096;
// Checks w.gamePath (opening it as the game copy) and keeps the result, with the path as kept.
void checkPath(WindowState& w);
// path joined to the working folder when it is relative, with "." parts taken out and the folder
// it names resolved on disk (its ".." parts and links; the last part is kept as named). A folder
// that does not exist is left with its ".." parts, so the path names nothing.
std::string absolutePath(const std::string& path);
// A path cut to fit the buffer, never inside a UTF-8 sequence.
std::string fitPath(const std::string& path);

extern int s_tab;
extern bool s_aboutOpen;
extern bool s_showLevels;
extern bool s_skeletonShown;
extern std::string s_hdGame;
extern std::string s_cloudHook;
extern bool s_cloudInterrupted;

// --- rules ---
// The saved launcher_size: width 560..8000 and height 440..8000 logical units, else 1000 x 800.
void parseLauncherSize(const std::string& text, int* width, int* height);
// The tab after (forward) or before the current one, wrapping.
int stepTab(int tab, bool forward);
// The page where the player confirms the sign-in: the verification link, with signup=1 added as a
// query or to the link's query when started with "Create an account".
std::string signInPage(const std::string& verificationLink, bool signUp);
// The avatar's initial: the name's first whole UTF-8 character, "?" for an empty name or one that
// does not begin with a valid sequence.
std::string avatarInitial(const std::string& name);
// The QR code's module size in pixels for a side of modules at scale: max(1, 180 s / (n + 4)).
int qrModuleSize(int32_t side, float scale);
// The date of unlocking as DD.MM.YYYY from a time text that begins YYYY-MM-DD; texts shorter than
// ten characters as they are.
std::string unlockDateText(const std::string& time);
// The progress counter's unit: " s" or " m" (Russian " с", " м") for "s" and "m", else nothing.
const char* progressUnit(const std::string& unit, bool russian);
// The update banner's download line: "Downloading…" while the size is unknown, else the MiB done and
// expected.
std::string downloadLabel(int64_t done, int64_t total, bool russian);
// A browser page the launcher opens: skipped while shooting; failures are logged.
void openPage(const WindowState& window, const std::string& url);

// For tests: the milliseconds the window's first second is measured by (null: SDL's ticks), and a
// call inside every frame, after the window is laid out and before it is rendered (null: none).
void setLauncherClock(uint64_t (*clock)());
void setLauncherFrameObserver(void (*observer)(WindowState& window));

// --- pages ---
void loadHeaderTextures(SDL_Renderer* renderer);
void releaseHeaderTextures();
// The full logo centred across the display at top, height high (nothing without the picture).
void drawStartingLogo(float displayWidth, float top, float height);
void titleRow(WindowState& window);
void updateBanner(WindowState& window);
void aboutDialog(WindowState& window);
// The account work of each frame, before the frame is drawn.
void accountFrame(WindowState& window);
// The account check or the automated sign-in at start.
void accountStart(WindowState& window);
void accountShutdown();
// The cloud indicator of the title row, ending at right (screen x), at the row's top y.
void cloudHeaderStatus(WindowState& window, float right, float top);
void conflictQuestion(WindowState& window);
void accountTab(WindowState& window);
void achievementsTab(WindowState& window);
// Whether a page waits for something that moves (the window then draws about 30 frames a second).
bool accountAnimating();
// The QR code of text at the cursor.
void drawQr(const std::string& text, float scale);
// The account view is still being fetched (the screenshot waits for it).
bool achievementsLoading();
void releaseAccountTextures();

}  // namespace port::platform
