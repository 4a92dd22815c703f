#pragma once
// The Game and Sound pages' records and the rules they are built from, kept apart so that tests
// can hold them to their cases.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/thread/Worker.h"

namespace port::platform {

struct WindowState;

// --- Game page ---
// One toggle of the "Gameplay" and "On start" sections: its settings key and how it is read and
// written (the writer only changes the store in memory).
struct GameToggle {
  const char* key;
  const char* english;
  const char* russian;
  const char* helpEnglish;
  const char* helpRussian;
  bool (*read)();
  void (*write)(bool on);
};
inline constexpr int kGameToggleCount = 8;
extern const GameToggle kGameToggles[kGameToggleCount];
// The first toggle of the "On start" section.
inline constexpr int kFirstStartToggle = 5;
// Writes toggle row's new value and saves the settings file; turning "Check for updates" on
// starts a check.
void setGameToggle(int row, bool on);
// The link may be fetched: it begins with "https://".
bool downloadableLink(const std::string& link);
// The link field: set to at most 1023 bytes of link.
void setDownloadLink(const std::string& link);
std::string downloadLink();
// Handles a finished game-copy download (run by the window's frame loop): the new copy is renamed
// and adopted when it fits, else deleted and the current copy checked again.
void finishDownload(WindowState& window);
void gameTab(WindowState& window);

// --- Sound page ---
struct Sound {
  int volume = 100;
  bool music = false;
  std::string folder;  // at most 4095 bytes
  bool shuffle = true;
  int musicVolume = 100;
  int hrtf = 0;  // 0 auto, 1 on, 2 off
  bool backgroundPause = true;
  void load();
  // Everything but the folder, after a sync brought settings from the account.
  void reload();
  void handOver() const;
};
// "off" is 2, "on" 1, any other text 0 (auto): only the exact lower-case words count.
int hrtfIndex(const std::string& text);
// The stored text of an index; one outside 0..2 is "auto".
const char* hrtfText(int index);

// The number of playable tracks in the folder being typed, counted on a worker once the text has
// stood still for the debounce, so that typing never waits for a listing.
class TrackCount {
 public:
  static constexpr uint64_t kDebounceMs = 300;
  using Counter = std::function<std::size_t(const std::string&)>;
  explicit TrackCount(Counter counter = {});  // empty: the own music's listing
  ~TrackCount();
  TrackCount(const TrackCount&) = delete;
  TrackCount& operator=(const TrackCount&) = delete;
  // Called every frame with the folder text and the time in milliseconds.
  void update(const std::string& folder, uint64_t nowMs);
  // The count for the folder last given, or -1 while it is not known yet.
  long long count() const;

 private:
  void work();
  Counter counter_;
  std::string folder_;     // main thread: the text last given
  uint64_t changedMs_ = 0;
  bool posted_ = true;     // the current text has been handed to the worker
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string job_;
  uint64_t jobGeneration_ = 0, generation_ = 0, resultGeneration_ = 0;
  bool hasJob_ = false, stop_ = false;
  long long result_ = -1;
  port::threads::Worker worker_;
};

void soundTab(Sound* sound, float scale);

}  // namespace port::platform

namespace port::platform {

// --- Controls page ---
// The row label of an action (0..9), in platformer mode with the run-and-jump words.
const char* controlLabel(int row, bool platformer, bool russian);
// A binding cell's text: "…" while this action's key (pad) is being captured, else its name.
std::string bindingCellText(int row, bool pad);
void controlsTab(float scale);

}  // namespace port::platform

#include <vector>

namespace port::platform {

// --- Levels page ---
// One listed level of the Levels page, built each frame (the player-levels window has its own
// LevelRow element).
struct LevelTabRow {
  std::string id, name, subtitle, origin, onlineId;
  const char* chipLabel = "";
  uint32_t chipColour = 0;
  const char* chipTooltip = nullptr;
  int32_t state = 0;
  bool newer = false, hidden = false, uploadable = false, exportable = false;
  bool damaged = false;  // level.json or level.bin cannot be read; the subtitle says why
  std::string palette;
};
struct LevelChip {
  const char* label;
  uint32_t colour;
  const char* tooltip;  // null: none
};
// The first matching rule of the status chip.
LevelChip levelChip(const LevelTabRow& row, bool russian);
// The level ids of the levels folder that hold a level.json, byte-wise sorted.
std::vector<std::string> levelIds();
// The row of a listed id: its level.json (the id as name when unreadable), online state and chip;
// a level whose files cannot be read is damaged.
LevelTabRow levelRow(const std::string& id, bool russian);

// What a row offers, by the sign-in and whether a server operation runs.
struct LevelActions {
  bool uploadShown = false, uploadEnabled = false, update = false;
  const char* placeholder = nullptr;  // "local only" or "—" in place of the upload button
  bool takeShown = false, takeEnabled = false;
  bool unpublishShown = false, unpublishEnabled = false;
  bool exportShown = false;
};
LevelActions levelActions(const LevelTabRow& row, bool signedIn, bool busy, bool russian);

// The confirmation being asked: 0 none, 1 unpublish, 2 take from server, 3 delete; its level; the
// row whose menu the automation opens.
extern int s_ask;
extern std::string s_askId;
extern std::string s_openMenu;
struct LevelQuestion {
  std::string title, body;
  const char* confirm = "";
};
// The texts of confirmation ask about the level named name.
LevelQuestion levelQuestion(int ask, const std::string& name, bool online, bool russian);
// The shown name of a level: level.json's "name", else the id.
std::string levelShownName(const std::string& id);
// One OSTREL_LAUNCHER_LEVEL command.
void levelCommand(const std::string& value);
// The editor's arguments: "--editor", the id when given, "--game" and the path when given.
std::vector<std::string> editorArguments(const std::string& id, const std::string& gamePath);
// Set once the launcher has started its first cloud sync for the signed-in account.
extern bool s_cloudChecked;
// The editor's starter, registered by the program's start-up (the editor lives above the launcher):
// the child's id or -1. Without one the editor does not start.
void setEditorStarter(int (*starter)(const std::vector<std::string>& args));
// The result line of the last editor launch.
extern std::string s_editorMessage;
void launchEditor(const std::string& id, const std::string& gamePath);
void levelsTab(const char* gamePath);

}  // namespace port::platform

#include "platform/video/VideoSettings.h"

namespace port::platform {

// --- Display page ---
// The monitor part of the display values.
struct Screen {
  int display = 0;
  int width = 0, height = 0;  // width 0: the monitor's desktop mode
  bool vsync = true;
  int videoDriver = 0;        // 0 auto, 1 Wayland, 2 X11
};
// The snapshot of the display settings the tab edits; it reaches the store only on "Play".
struct DisplayValues {
  bool original = false;
  int windowMode = 2, fps = -1, upscale = 0;
  float sharpness = 0.8f;
  bool widescreen = true;
  RenderResolution render;
  int textureFilter = 16, msaa = 0;
  bool texturePack = true;
  int post = 0;
  float postStrength = 0.5f;
  bool godRays = false, motionBlur = false, ssr = false;
  float ssrStrength = 0.25f;
  bool runnerShadows = false, lensFlare = false;
  int grade = 0;
  bool taa = false;
  float taaStrength = 0.6f;
  bool smaa = false;
  Screen screen;
  // Every value through its reader.
  void load();
  // The writers of the look, then (after the language) those of the monitor; memory only.
  void handOverLook() const;
  void handOverScreen() const;
};
// The keys "Reset display settings" removes, in the order it removes them.
inline constexpr int kDisplayKeyCount = 27;
extern const char* const kDisplayKeys[kDisplayKeyCount];
// Removes the display keys from the store and reads the values again (their defaults now).
void resetDisplaySettings(DisplayValues* values);

// "1920×1080".
std::string modeText(int width, int height);
// "1: HDMI-1 — 1920×1080, 60 Hz" for monitor index.
std::string monitorLabel(int index, bool russian);
// The frame-rate entries of a monitor: -1 (as the display), its offered rates, 0 (unlimited).
std::vector<int> frameRateEntries(int display);
std::string frameRateLabel(int fps, int display, bool russian);
// The monitor's desktop size (0 x 0 when unreadable) and its distinct mode sizes, the largest
// pixel count first (the desktop size among them).
struct ResolutionList {
  int desktopWidth = 0, desktopHeight = 0;
  std::vector<std::pair<int, int>> sizes;
};
ResolutionList resolutionList(int display);
// A custom render size's sides as typed.
int customRenderWidth(int typed);
int customRenderHeight(int typed);

// Which controls take input, from the values, the number of monitors and the environment.
struct DisplayEnables {
  bool monitor = false, resolution = false, windowSystemShown = false, windowSystem = false;
  bool widescreen = false, remastered = false;  // remastered: the steps from the frame rate on
  bool vsync = false, sharpness = false, renderResolution = false;
  bool taa = false, taaStrength = false, postStrength = false, ssrStrength = false;
  bool hdButton = false;  // with a checked game copy and no job running
};
DisplayEnables displayEnables(const DisplayValues& values, int monitors, bool hdRunning, bool haveGame);
// The corrections the tab makes when drawn: a monitor that is not there, an unoffered frame
// rate and (with Wayland) an unknown window system.
void correctDisplayValues(DisplayValues* values, int monitors);

void displayTab(DisplayValues* values, float scale);

}  // namespace port::platform
