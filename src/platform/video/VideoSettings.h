#pragma once
// Typed accessors over the settings store for the display options, the choice
// of SDL video driver, refresh rates and frame pacing. Writers never save.

#include <functional>
#include <string>
#include <vector>

namespace port::platform {

enum class WindowMode { window = 0, fullscreen = 1, borderless = 2 };
enum class VideoDriver { autoChoice = 0, wayland = 1, x11 = 2 };
enum class Upscale { fsr = 0, linear = 1, nearest = 2, temporal = 3 };

// A fixed size has percent 0 and both sizes positive; otherwise the sizes are
// 0 and percent is the share of the screen-filling scale (0: scale 1).
struct RenderResolution {
  int percent = 100;
  int width = 0;
  int height = 0;
};

WindowMode modeByName(const std::string& name);
const char* modeName(WindowMode mode);

WindowMode windowModeSetting();
void setWindowModeSetting(WindowMode mode);
// The kind F11 switches to: exactly "fullscreen" under "fullscreen", else borderless.
WindowMode fullscreenKindSetting();

// -1 the display's rate, 0 unlimited, else frames per second (10..1000).
int frameRateSetting();
void setFrameRateSetting(int fps);
bool vsyncSetting();
void setVsyncSetting(bool on);
VideoDriver videoDriverSetting();
void setVideoDriverSetting(VideoDriver driver);
// Index of the chosen monitor among SDL's; 0 when unknown.
int displaySetting();
void setDisplaySetting(int index);
bool resolutionSetting(int* width, int* height);
void setResolutionSetting(int width, int height);
Upscale upscaleSetting();
void setUpscaleSetting(Upscale kind, float sharpness);
float sharpnessSetting();
RenderResolution renderResolution();
void setRenderResolution(const RenderResolution& r);
int textureFilterSetting();
void setTextureFilterSetting(int n);
int msaaSetting();
void setMsaaSetting(int n);
bool widescreenSetting();
void setWidescreenSetting(bool on);
bool originalGraphics();
void setOriginalGraphics(bool on);

// True under a gamescope session (Steam Deck and the like).
bool gamescopeSession();
// Sets SDL's video driver hint from the setting, unless the user chose one.
// With restart, shuts an SDL video subsystem running another driver down.
void applyVideoDriver(bool restart);
// The driver list applyVideoDriver would give SDL ("" for SDL's own choice).
std::string videoDriverList();

// One mode of a monitor; refresh 0 when unknown.
struct DisplayMode {
  int width = 0;
  int height = 0;
  int refresh = 0;
};
// What the display settings ask about the monitors. SDL answers unless a caller (a test with
// monitors of its own) puts its own calls in; a call left empty keeps SDL's.
struct DisplayQuery {
  std::function<int()> count;                       // number of monitors
  std::function<std::string(int)> name;             // "" when the system gives none
  std::function<bool(int, DisplayMode*)> desktop;   // false when the desktop mode cannot be read
  std::function<std::vector<DisplayMode>(int)> modes;
};
void setDisplayQuery(DisplayQuery query);
int displayCount();
std::string displayName(int index);
bool displayDesktopMode(int index, DisplayMode* mode);
std::vector<DisplayMode> displayModes(int index);

// Refresh rate of a monitor in Hz (60 when unknown).
int displayRefreshRate(int monitor);
// The frame rates the launcher offers for a monitor of refresh rate hz.
std::vector<int> frameRateChoicesFor(int hz);
std::vector<int> frameRateChoices(int monitor);

// Frame pacing for a frame-rate choice on a monitor of refresh rate hz.
struct FramePacing {
  int swapInterval = 1;
  int timerRate = 60;
};
FramePacing framePacing(int fps, int hz, bool vsync);
// Decides the pacing for the window's monitor (desktop refresh rate), sets the
// swap interval on the current GL context and stores the timer rate.
void applyFramePacing(int monitor);
// The rate the game thread paces its frames at (60 until a window exists).
int frameTimerRate();
void setFrameTimerRate(int rate);

}  // namespace port::platform
