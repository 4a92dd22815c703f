// The launcher window: an SDL window drawn with Dear ImGui on SDL's renderer, with the header, a
// bar of eight tabs, the chosen tab's scrolling panel and the footer with "Play" and "Quit". It
// redraws on events, every 250 ms when idle and about 30 times a second while something moves.
#include <SDL.h>
#include <unistd.h>
#include <imgui.h>
#include <imgui_impl_sdl2.h>
#include <imgui_impl_sdlrenderer2.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "online/Cloud.h"
#include "apple/files/Files.h"
#include "platform/branding/Branding.h"
#include "platform/process/SdlStart.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/input/Bindings.h"
#include "platform/launcher/AccountFlow.h"
#include "platform/launcher/GameDownload.h"
#include "platform/launcher/HeroineTab.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/Launcher.h"
#include "platform/launcher/LauncherTabs.h"
#include "platform/launcher/LauncherWindow.h"
#include "platform/launcher/LevelOperations.h"
#include "runtime/thread/Worker.h"
#include "platform/process/OpenURL.h"
#include "platform/settings/Settings.h"
#include "platform/textures/HdTextures.h"
#include "platform/turn/Turn.h"
#include "platform/update/Update.h"
#include "platform/video/VideoSettings.h"
#include "platform/window/Window.h"
#include "ui/DrawnLook.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::platform {

const LauncherTab kLauncherTabs[kTabCount] = {
    {"##game", "Game", "Игра"},         {"##display", "Display", "Экран"},
    {"##controls", "Controls", "Управление"}, {"##sound", "Sound", "Звук"},
    {"##account", "Account", "Аккаунт"}, {"##heroine", "Heroine", "Героиня"},
    {"##levels", "Levels", "Уровни"},   {"##achievements", "Achievements", "Ачивки"},
};

int s_tab = 0;
bool s_aboutOpen = false;
bool s_showLevels = false;
bool s_skeletonShown = false;
std::string s_hdGame;
std::string s_cloudHook;
bool s_cloudInterrupted = false;

namespace {

constexpr unsigned int kRed = 0xFF2927D0;

const char* tr(const char* ru, const char* en) { return s_russian.load() ? ru : en; }

uint64_t sdlClock() { return port::clock::ticksMs64(); }
uint64_t (*s_clock)() = &sdlClock;
void (*s_observer)(WindowState&) = nullptr;

// What the automation asks for, read at start.
struct Automation {
  const char* shot = nullptr;
  int startTab = 0;
  int frame = 0;  // 100000 once the screenshot is written
  struct Key {
    SDL_Keycode key;
    Uint16 mod;
  };
  std::vector<Key> keys;
  size_t nextKey = 0;
  int keyFrames = -1;
};

int parseTab(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return 0;
  return static_cast<int>(std::clamp<long>(v, 0, kTabCount - 1));
}

void readKeys(Automation& a) {
  a.keyFrames = 0;
  const char* text = std::getenv("OSTREL_LAUNCHER_KEYS");
  std::string all = text != nullptr ? text : "";
  size_t start = 0;
  while (start <= all.size() && !all.empty()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    std::string part = all.substr(start, comma - start);
    Uint16 mod = 0;
    size_t plus;
    while (part.size() > 1 && (plus = part.find('+')) != std::string::npos && plus + 1 < part.size()) {
      const std::string word = part.substr(0, plus);
      if (word == "Ctrl") mod |= KMOD_LCTRL;
      if (word == "Shift") mod |= KMOD_LSHIFT;
      if (word == "Alt") mod |= KMOD_LALT;
      part.erase(0, plus + 1);
    }
    const SDL_Keycode key = SDL_GetKeyFromName(part.c_str());
    if (key != SDLK_UNKNOWN) a.keys.push_back({key, mod});
    start = comma + 1;
  }
}

void pushKey(SDL_Window* window, const Automation::Key& k) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(window);
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = k.key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(k.key);
  e.key.keysym.mod = k.mod;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
  if (k.mod != 0) {
    e.key.keysym.sym = SDLK_LCTRL;
    e.key.keysym.scancode = SDL_SCANCODE_LCTRL;
    e.key.keysym.mod = 0;
    SDL_PushEvent(&e);
  }
}

// OSTREL_LAUNCHER_LEVEL names a server operation the screenshot waits for.
bool levelOperationNamed() {
  const char* v = std::getenv("OSTREL_LAUNCHER_LEVEL");
  if (v == nullptr) return false;
  const std::string value = v;
  for (const char* prefix : {"upload:", "unpublish:", "take:"})
    if (value.rfind(prefix, 0) == 0) return true;
  return false;
}

// OSTREL_LAUNCHER_BROWSE: the dialog the buttons would open, "music" the music folder's.
void browseAutomation(const WindowState& w) {
  const char* v = std::getenv("OSTREL_LAUNCHER_BROWSE");
  if (v == nullptr) return;
  if (std::string(v) == "music")
    dialog::pick(1, w.values.sound.folder, tr("Папка со своей музыкой", "Folder with your music"));
  else
    dialog::pick(0, w.gamePath, tr("Копия Skyrend (.ipa)", "Skyrend copy (.ipa)"));
}

// The screenshot waits for a named level operation and for the Levels tab's check, at most until
// frame 400.
bool levelWaiting(const Automation& a) {
  if (a.shot == nullptr || a.frame >= 400) return false;
  if (levelOperationNamed()) {
    std::lock_guard<std::mutex> lock(s_publish.mutex);
    if (s_publish.busy || !s_publish.finished) return true;
  }
  if (s_tab == kTabLevels) {
    {
      std::lock_guard<std::mutex> lock(s_levelCheck.mutex);
      if (s_levelCheck.key.empty() || s_levelCheck.running || s_levelCheck.changes > 0) return true;
    }
    if (online::cloud::busy()) return true;
  }
  return false;
}

bool shotReady(const Automation& a, const WindowState& w) {
  if (std::getenv("OSTREL_LAUNCHER_SIGNIN") != nullptr && a.frame < 81) {
    std::lock_guard<std::mutex> lock(s_account->mutex);
    if (s_account->state == 2) return false;
  }
  if (s_tab == kTabAccount && a.frame < 81) {
    std::lock_guard<std::mutex> lock(s_account->mutex);
    if (s_account->state == 0) return false;
  }
  if (s_tab == kTabAchievements && a.frame >= 1 && a.frame < 81 && achievementsLoading()) return false;
  if (s_download.running.load() || s_download.finished.load()) return false;
  if (s_tab == kTabHeroine && heroine::s_child != 0 && a.frame < 600) return false;
  // A model import asked for is shot halfway through its fitting, with its progress and cancel.
  if (s_tab == kTabHeroine && std::getenv("OSTREL_HEROINE_IMPORT") != nullptr && a.frame < 20000 &&
      !(heroine::importRunning() && heroine::importProgress() >= 0.5f))
    return false;
  if (a.frame < 600) {
    const int state = update::status().state;
    if (state == 1 || state == 4 || state == 5) return false;
    if (state == 3 && std::getenv("OSTREL_LAUNCHER_UPDATE") != nullptr) return false;
  }
  if (levelWaiting(a)) return false;
  if (a.nextKey < a.keys.size()) return false;
  if (!a.keys.empty() && a.keyFrames < static_cast<int>(3 * a.keys.size() + 6)) return false;
  (void)w;
  return true;
}

void saveShot(SDL_Renderer* renderer, const char* path) {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return;
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) == 0) {
    if (SDL_RWops* out = SDL_RWFromFile(path, "wb")) SDL_SaveBMP_RW(surface, out, 1);
  }
  SDL_FreeSurface(surface);
}

void clearWith(SDL_Renderer* renderer, unsigned int packed) {
  SDL_SetRenderDrawColor(renderer, packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF, 255);
  SDL_RenderClear(renderer);
}

// Draws the frame ImGui::Render() made.
void renderFrame(SDL_Window* window, SDL_Renderer* renderer) {
  const ImGuiIO& io = ImGui::GetIO();
  SDL_RenderSetScale(renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
  turn::begin(renderer, window);
  clearWith(renderer, qmui::palette::kBase);
  ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData(), renderer);
  turn::end(renderer, window);
}

}  // namespace

void checkPath(WindowState& w) {
  w.checkedPath = w.gamePath;
  // A path typed or given relative to the folder the program was started from is kept whole, so
  // that it still names the copy wherever the program starts next.
  const std::string full = absolutePath(w.gamePath);
  w.storedPath = fitPath(full);
  w.check = copycheck::check(full);
  w.checked = true;
  w.focusPlay = w.check.ok;
  s_hdGame = w.check.ok ? full : std::string();
}

namespace {

std::string statusLine(const WindowState& w) {
  if (!w.check.ok && !w.gamePath.empty())
    return tr("Копия игры не подходит — вкладка «Игра»", "The game copy does not fit — see the Game tab");
  const size_t nl = w.check.text.find('\n');
  return nl == std::string::npos ? w.check.text : w.check.text.substr(0, nl);
}

void drawTab(WindowState& w, int tab) {
  switch (tab) {
    case kTabGame:
      gameTab(w);
      break;
    case kTabDisplay:
      displayTab(&w.values.display, w.scale);
      break;
    case kTabControls:
      controlsTab(w.scale);
      break;
    case kTabSound:
      soundTab(&w.values.sound, w.scale);
      break;
    case kTabLevels:
      levelsTab(w.gamePath.c_str());
      break;
    case kTabAccount:
      accountTab(w);
      break;
    case kTabAchievements:
      achievementsTab(w);
      break;
    case kTabHeroine:
      heroine::tab(w.scale, s_russian.load());
      break;
    default:
      break;
  }
}

void layout(WindowState& w, SDL_Window* window, const Automation& a) {
  const float s = w.scale;
  const ImGuiIO& io = ImGui::GetIO();
  const bool compact = io.DisplaySize.y < 600 * s || io.DisplaySize.x < 720 * s;
  const bool compactChanged = compact != w.compact;
  w.compact = compact;
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (!compact) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::Begin("##launcher", nullptr, flags);
  if (compactChanged) ImGui::SetScrollY(0);
  if (compact) touchScroll(s);

  titleRow(w);
  conflictQuestion(w);

  const int before = s_tab;
  if (w.firstFrame) s_tab = a.startTab;
  if (s_showLevels) {
    s_tab = kTabLevels;
    s_showLevels = false;
  }
  bool focusTab = false;
  if (io.KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_Tab, true) && !ImGui::IsAnyItemActive() &&
      !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
    s_tab = stepTab(s_tab, !io.KeyShift);
    focusTab = true;
  }
  const bool russian = s_russian.load();
  const char* labels[kTabCount];
  for (int i = 0; i < kTabCount; ++i) labels[i] = russian ? kLauncherTabs[i].russian : kLauncherTabs[i].english;
  if (ImGui::GetContentRegionAvail().x < 680 * s) {
    ImGui::SetNextItemWidth(-1);
    if (focusTab) ImGui::SetKeyboardFocusHere();
    if (ImGui::BeginCombo("##tabs", labels[s_tab])) {
      for (int i = 0; i < kTabCount; ++i) {
        if (ImGui::Selectable(labels[i], i == s_tab)) s_tab = i;
        if (i == s_tab) ImGui::SetItemDefaultFocus();
      }
      ImGui::EndCombo();
    }
  } else {
    if (focusTab) ImGui::SetKeyboardFocusHere(s_tab);
    qmui::Segmented("##tabs", labels, kTabCount, &s_tab, true);
  }
  if (compact && s_tab != before) ImGui::SetScrollY(0);

  s_skeletonShown = false;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float buttonHeight = ImGui::GetFrameHeight() + 8 * s;
  const float footer = 2 * style.ItemSpacing.y + buttonHeight + 1;
  const LauncherTab& tab = kLauncherTabs[s_tab];
  // The heroine's bar stays under her panel.
  const bool heroineBar = s_tab == kTabHeroine;
  const float barSpace = heroineBar ? heroine::barHeight(s) + style.ItemSpacing.y : 0.0f;
  if (!compact) {
    qmui::BeginPanel(tab.panel, ImVec2(0, -footer - barSpace));
    touchScroll(s);
  } else {
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 340 * s), ImVec2(FLT_MAX, FLT_MAX), [](ImGuiSizeCallbackData* d) {
      d->DesiredSize.y = std::ceil(d->DesiredSize.y) + 1;
    });
    qmui::BeginPanel(tab.panel, ImVec2(0, 0));
  }
  if (w.shotMode)
    if (const char* scroll = std::getenv("OSTREL_LAUNCHER_SCROLL")) ImGui::SetScrollY(std::strtof(scroll, nullptr) * s);
  drawTab(w, s_tab);
  qmui::EndPanel();
  if (heroineBar) heroine::bar(s);

  if (!compact) {
    const float y = ImGui::GetWindowHeight() - style.WindowPadding.y - buttonHeight;
    if (ImGui::GetCursorPosY() < y) ImGui::SetCursorPosY(y);
  }
  const bool dialogOpen = dialog::busy();
  const bool playable = w.check.ok && !dialogOpen;
  ImGui::BeginDisabled(!playable);
  // An open menu or question keeps the focus.
  if (w.focusPlay && playable && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
    ImGui::SetKeyboardFocusHere();
    ImGui::GetIO().NavVisible = true;
  }
  if (qmui::Button(tr("Играть", "Play"), qmui::ButtonKind::Primary, ImVec2(160 * s, buttonHeight))) w.play = true;
  ImGui::EndDisabled();
  ImGui::SameLine();
  // An install in progress is not left half done: Quit waits until it has finished.
  ImGui::BeginDisabled(update::status().state == 5 || (w.quit && update::installing()));
  if (qmui::Button(tr("Выйти", "Quit"), qmui::ButtonKind::Secondary, ImVec2(120 * s, buttonHeight))) w.quit = true;
  ImGui::EndDisabled();
  const std::string status = statusLine(w);
  if (ImGui::GetContentRegionAvail().x >= 400 * s) {
    ImGui::SameLine();
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (buttonHeight - ImGui::GetTextLineHeight()) / 2);
  }
  ImGui::PushTextWrapPos(0.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, w.check.ok ? style.Colors[ImGuiCol_TextDisabled] : qmui::Color(kRed));
  ImGui::TextUnformatted(status.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();

  const bool popupNow = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  if (!s_aboutOpen && !ImGui::IsAnyItemActive() && !io.WantTextInput) {
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) && !popupNow && !w.popupLastFrame) w.quit = true;
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) && playable) w.play = true;
  }
  aboutDialog(w);
  w.popupLastFrame = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  ImGui::End();
  (void)window;
}

void startingScreen(SDL_Window* window, SDL_Renderer* renderer, float s) {
  const Uint64 began = port::clock::ticksMs64();
  for (int frame = 0;; ++frame) {
    const Uint64 elapsed = port::clock::ticksMs64() - began;
    if (frame >= 2 && (!online::cloud::busy() || elapsed > 29999)) break;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      turn::event(&event);
      ImGui_ImplSDL2_ProcessEvent(&event);
    }
    ImGui_ImplSDLRenderer2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    turn::imgui(window);
    ImGui::NewFrame();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::Begin("##loading", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    const char* text = online::cloud::busy() ? tr("Сверяю сохранения с аккаунтом…", "Syncing saves with the account…")
                                             : tr("Запускаю игру…", "Starting the game…");
    const float L = 48 * s, R = 14 * s;
    const ImVec2 size = ImGui::CalcTextSize(text);
    const float top = (display.y - (size.y + L + 28 * s + 2 * R + 28 * s)) / 2;
    drawStartingLogo(display.x, top, L);
    spinner(ImVec2(display.x / 2, top + L + 28 * s + R), R, s, static_cast<unsigned int>(elapsed));
    ImGui::SetCursorScreenPos(ImVec2((display.x - size.x) / 2, top + L + 28 * s + 2 * R + 28 * s));
    ImGui::TextDisabled("%s", text);
    ImGui::End();
    ImGui::Render();
    renderFrame(window, renderer);
    SDL_RenderPresent(renderer);
    SDL_Delay(16);
  }
}

// The window at the saved size times the display's scale, kept inside the usable bounds; under
// gamescope it fills the screen instead. The scale the window is drawn at.
float fitWindow(SDL_Window* window, int savedW, int savedH) {
  int pixelW = 0, pixelH = 0;
  SDL_GetWindowSizeInPixels(window, &pixelW, &pixelH);
  float scale = displayScale(window, pixelW);
  const int displayIndex = std::max(0, SDL_GetWindowDisplayIndex(window));
  SDL_Rect usable{};
  const bool bounds = SDL_GetDisplayUsableBounds(displayIndex, &usable) == 0 && usable.w > 0 && usable.h > 0;
  if (bounds)
    scale = std::max(1.0f, std::min({usable.w * 0.9f / 760.0f, usable.h * 0.9f / 680.0f, scale}));
  SDL_DisplayMode desktop{};
  if (gamescopeSession() && SDL_GetDesktopDisplayMode(displayIndex, &desktop) == 0) {
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    const float shortSide = static_cast<float>(std::min(desktop.w, desktop.h));
    const float longSide = static_cast<float>(std::max(desktop.w, desktop.h));
    return std::max(1.0f, std::min(shortSide / 600.0f, longSide / 900.0f));
  }
  float w = savedW * scale, h = savedH * scale;
  if (bounds) {
    w = std::min(w, usable.w * 0.95f);
    h = std::min(h, usable.h * 0.95f);
  }
  const int minW = static_cast<int>(560 * scale), minH = static_cast<int>(440 * scale);
  SDL_SetWindowSize(window, std::max(static_cast<int>(w), minW), std::max(static_cast<int>(h), minH));
  SDL_SetWindowMinimumSize(window, minW, minH);
  SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  return scale;
}

// An accelerated renderer with vsync when there is one, else any; null (said on stderr) when none.
SDL_Renderer* openRenderer(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) port::log::print("ostrel: лаунчер: SDL_CreateRenderer: %s\n", SDL_GetError());
  return renderer;
}

// Keyboard and gamepad navigation without ImGui's window switching; no ini or log files.
ImGuiContext* startImGui(SDL_Window* window, SDL_Renderer* renderer, float scale) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  context->ConfigNavWindowingKeyNext = 0;
  context->ConfigNavWindowingKeyPrev = 0;
  if (!launcherFonts()) {
    io.Fonts->AddFontDefault();
    s_russian = false;
  }
  qmui::ApplyStyle(scale);
  ImGui_ImplSDL2_InitForSDLRenderer(window, renderer);
  ImGui_ImplSDLRenderer2_Init(renderer);
  loadHeaderTextures(renderer);
  return context;
}

void readAutomation(Automation& a, WindowState& w) {
  a.shot = std::getenv("OSTREL_LAUNCHER_SHOT");
  w.shotMode = a.shot != nullptr;
  // A window that only takes its screenshot opens no browser and no folder.
  setURLOpening(!w.shotMode);
  a.startTab = parseTab(std::getenv("OSTREL_LAUNCHER_TAB"));
  if (std::getenv("OSTREL_LAUNCHER_ABOUT") != nullptr) s_aboutOpen = true;
  if (const char* hook = std::getenv("OSTREL_LAUNCHER_CLOUD")) s_cloudHook = hook;
}

// The update check, the game copy's check, the tabs' values, the account and a download asked for.
void startSession(WindowState& w, const std::string& path) {
  update::cleanup();
  update::check(s_russian.load());

  w.gamePath = fitPath(path);
  checkPath(w);
  w.values.load();
  accountStart(w);
  if (const char* link = std::getenv("OSTREL_LAUNCHER_DOWNLOAD"); link != nullptr && *link != 0) {
    setDownloadLink(link);
    startDownload(downloadLink());
  }
  s_downloadCancelAfter = 0;
  if (const char* after = std::getenv("OSTREL_LAUNCHER_DOWNLOAD_CANCEL")) {
    char* end = nullptr;
    const unsigned long ms = std::strtoul(after, &end, 10);
    if (end != after && after[0] != '-') s_downloadCancelAfter = static_cast<uint32_t>(std::min<unsigned long>(ms, UINT32_MAX));
  }
}

// What one run of the frame loop carries from frame to frame.
struct FrameLoop {
  Uint32 windowId = 0;
  uint64_t startTicks = 0;
  int restartingFrames = 0;
  int frames = 0;
  bool firstWait = true;
  // Frames whose draw lists match the last one drawn are not drawn again (a new picture is a new
  // texture); the window is drawn anew every few seconds all the same.
  uint64_t shownLook = 0;
  uint64_t shownAt = 0;
};
constexpr uint64_t kRedrawAtLeastMs = 5000;

// A dropped level is imported and shown; anything else is taken as the game copy.
void takeDrop(WindowState& w, char* file) {
  const std::string dropped = file;
  SDL_free(file);
  const std::string suffix = ".cvlevel";
  if (dropped.size() >= suffix.size() && dropped.compare(dropped.size() - suffix.size(), suffix.size(), suffix) == 0) {
    importLevel(dropped);
    s_showLevels = true;
  } else {
    w.gamePath = fitPath(dropped);
  }
}

// Waits up to waitMs for the first event (not at all the first time), then takes all that came.
// True when one of them was a window event.
bool takeEvents(WindowState& w, FrameLoop& loop, int waitMs) {
  SDL_Event event;
  bool have = loop.firstWait ? SDL_PollEvent(&event) == 1 : SDL_WaitEventTimeout(&event, waitMs) == 1;
  loop.firstWait = false;
  bool windowEvent = false;
  for (; have; have = SDL_PollEvent(&event) == 1) {
    windowEvent = windowEvent || event.type == SDL_WINDOWEVENT;
    turn::event(&event);
    if (bindings::takeEvent(event)) continue;
    ImGui_ImplSDL2_ProcessEvent(&event);
    if (event.type == SDL_WINDOWEVENT) {
      // Sizes the window manager gives in the first second are not the user's.
      if ((event.window.event == SDL_WINDOWEVENT_RESIZED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) &&
          s_clock() - loop.startTicks > 1000)
        w.userResized = true;
      if (event.window.event == SDL_WINDOWEVENT_CLOSE && event.window.windowID == loop.windowId) w.quit = true;
    }
    if (event.type == SDL_QUIT) w.quit = true;
    if (event.type == SDL_DROPFILE && event.drop.file != nullptr) takeDrop(w, event.drop.file);
  }
  return windowEvent;
}

// The file or folder a dialog gave back, to whoever asked for it.
void takePicked(WindowState& w) {
  dialog::Kind kind{};
  std::string picked;
  bool noDialog = false;
  if (!dialog::take(&kind, &picked, &noDialog) || picked.empty()) return;
  if (kind == 0) w.gamePath = fitPath(picked);
  if (kind == 1) w.values.sound.folder = fitPath(picked);
  if (kind == 4) {
    importLevel(picked);
    s_showLevels = true;
  }
  if (kind == 2 || kind == 3) heroine::picked(kind == 2, picked);
}

// The download, the game copy's check, the account and the heroine's preview, before the layout.
void advanceJobs(WindowState& w) {
  if (s_downloadCancelAfter > 0 && s_download.running.load() && !s_download.finished.load() &&
      port::clock::ticksMs() - s_downloadStarted >= s_downloadCancelAfter)
    s_download.cancel = true;
  if (s_download.finished.load()) finishDownload(w);
  if (w.gamePath != w.checkedPath) checkPath(w);
  accountFrame(w);
  heroine::update(w.renderer, w.check.ok ? w.checkedPath : std::string());
}

// Lays the frame out and draws it unless it looks like the last one drawn; true when drawn (it is
// presented at the end of the loop's run).
bool layOutAndDraw(WindowState& w, const Automation& a, FrameLoop& loop, bool windowEvent, bool animated) {
  ImGui_ImplSDLRenderer2_NewFrame();
  ImGui_ImplSDL2_NewFrame();
  turn::imgui(w.window);
  ImGui::NewFrame();
  if (++loop.frames == 3) browseAutomation(w);
  layout(w, w.window, a);
  if (s_observer != nullptr) s_observer(w);
  ImGui::Render();
  const uint64_t look = qmui::drawnLook(ImGui::GetDrawData()) ^ static_cast<uint64_t>(turn::quarter(w.window));
  const uint64_t now = s_clock();
  // A window shown, uncovered or resized is drawn anew even when its frame looks the same.
  const bool draw = windowEvent || animated || a.shot != nullptr || w.firstFrame || look != loop.shownLook ||
                    now - loop.shownAt >= kRedrawAtLeastMs;
  if (draw) {
    renderFrame(w.window, w.renderer);
    loop.shownLook = look;
    loop.shownAt = now;
    ++w.drawnFrames;
  }
  return draw;
}

// The scripted keys, one every third frame, and the screenshot once nothing holds it; the shot
// ends the window as Play with a fitting copy, else as Quit.
void runAutomation(Automation& a, WindowState& w) {
  if (a.keyFrames < 0 && w.firstFrame) readKeys(a);
  if (a.keyFrames >= 0) {
    const int previous = a.keyFrames++;
    if (a.nextKey < a.keys.size() && previous % 3 == 2) pushKey(w.window, a.keys[a.nextKey++]);
  }
  if (a.shot == nullptr) return;
  if (a.frame >= 3 && a.frame <= 99998 && shotReady(a, w)) {
    saveShot(w.renderer, a.shot);
    a.frame = 100000;
    if (w.check.ok)
      w.play = true;
    else
      w.quit = true;
  } else if (a.frame < 100000) {
    ++a.frame;
  }
}

// OSTREL_LAUNCHER_UPDATE=install installs an offered update; an update waiting for its restart
// closes the window on its second frame.
void followUpdate(WindowState& w, FrameLoop& loop) {
  if (const char* u = std::getenv("OSTREL_LAUNCHER_UPDATE")) {
    const update::Status st = update::status();
    if (std::string(u) == "install" && st.state == 3 && st.canInstall) update::install(s_russian.load());
  }
  if (update::status().state == 6 && ++loop.restartingFrames >= 2) w.quit = true;
}

// A size the user gave a plain window is kept, in logical units, for the next start.
void keepUserSize(const WindowState& w, float scale, const std::string& savedSize) {
  const Uint32 flags = SDL_GetWindowFlags(w.window);
  if (!w.userResized || (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_MAXIMIZED)) != 0)
    return;
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w.window, &ww, &wh);
  const int lw = static_cast<int>(std::lround(ww / scale)), lh = static_cast<int>(std::lround(wh / scale));
  const std::string text = std::to_string(lw) + "x" + std::to_string(lh);
  if (lw > 0 && lh > 0 && text != savedSize) {
    settings::set("launcher_size", text);
    if (!settings::save()) port::log::print("ostrel: не записать %s\n", settings::path().c_str());
  }
}

// Jobs first, then ImGui, the renderer and the window; no event is left for the game's window.
void closeWindow(const WindowState& w, ImGuiContext* context) {
  // Quitting leaves no install half done; a game started meanwhile lets it go on beside it.
  if (!w.play) update::finishInstall();
  accountShutdown();
  if (s_download.thread.joinable()) {
    s_download.cancel = true;
    s_download.thread.join();
    s_download.running = false;
    s_download.finished = false;
    port::files::removeFile(downloadPart());
  }
  releaseAccountTextures();
  heroine::shutdown();
  ImGui_ImplSDLRenderer2_Shutdown();
  releaseHeaderTextures();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context);
  turn::release(w.renderer);
  SDL_DestroyRenderer(w.renderer);
  SDL_DestroyWindow(w.window);
  setURLOpening(true);
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  hd::stop(true);
}

}  // namespace

std::string absolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::string joined = path;
  if (path[0] != '/') {
    char here[4096];
    if (::getcwd(here, sizeof here) == nullptr) return path;
    joined = std::string(here) + "/" + path;
  }
  // Empty and "." parts go by name; ".." is left for the disk to resolve.
  std::vector<std::string> parts;
  for (size_t at = 0; at <= joined.size();) {
    size_t end = joined.find('/', at);
    if (end == std::string::npos) end = joined.size();
    const std::string part = joined.substr(at, end - at);
    if (!part.empty() && part != ".") parts.push_back(part);
    at = end + 1;
  }
  std::string folder(1, '/');
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (folder.size() > 1) folder += '/';
    folder += parts[i];
  }
  const std::string last = parts.empty() ? std::string() : parts.back();
  // The folder the copy lies in, as the disk has it: "sub/.." is a folder only when sub is one, and
  // leads where sub's parent really is. The copy's own name is kept, link or not.
  char* real = ::realpath((last == ".." ? folder + "/.." : folder).c_str(), nullptr);
  if (real == nullptr) {
    std::string named;
    for (const std::string& part : parts) named += "/" + part;
    return named.empty() ? "/" : named;
  }
  std::string out = real;
  std::free(real);
  if (last.empty() || last == "..") return out;
  if (out.back() != '/') out += '/';
  out += last;
  return out;
}

std::string fitPath(const std::string& path) {
  if (path.size() < kPathBytes) return path;
  size_t n = kPathBytes - 1;
  while (n > 0 && (static_cast<unsigned char>(path[n]) & 0xC0) == 0x80) --n;
  return path.substr(0, n);
}

void parseLauncherSize(const std::string& text, int* width, int* height) {
  int w = 0, h = 0;
  *width = 1000;
  *height = 800;
  if (std::sscanf(text.c_str(), "%dx%d", &w, &h) != 2) return;
  if (w < 560 || w > 8000 || h < 440 || h > 8000) return;
  *width = w;
  *height = h;
}

void setLauncherClock(uint64_t (*clock)()) { s_clock = clock != nullptr ? clock : &sdlClock; }
void setLauncherFrameObserver(void (*observer)(WindowState&)) { s_observer = observer; }

int stepTab(int tab, bool forward) { return ((tab + (forward ? 1 : -1)) % kTabCount + kTabCount) % kTabCount; }

void TabValues::load() {
  display.load();
  language = settings::get("language", "auto");
  sound.load();
}

void TabValues::handOver() const {
  display.handOverLook();
  settings::set("language", language);
  display.handOverScreen();
  sound.handOver();
}

bool runWindow(std::string& path) {
  const port::threads::DrawingThread draws;
  setAppId();
  if (port::platform::startSdl(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
    port::log::print("ostrel: лаунчер: SDL_Init: %s\n", SDL_GetError());
    return false;
  }
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  int savedW = 1000, savedH = 800;
  const std::string savedSize = settings::get("launcher_size", "");
  parseLauncherSize(savedSize, &savedW, &savedH);

  SDL_Window* window = SDL_CreateWindow("Corvanta", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1000, 800,
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) {
    port::log::print("ostrel: лаунчер: окно: %s\n", SDL_GetError());
    return false;
  }
  setWindowIcon(window);
  const float scale = fitWindow(window, savedW, savedH);
  SDL_Renderer* renderer = openRenderer(window);
  if (renderer == nullptr) {
    SDL_DestroyWindow(window);
    return false;
  }
  SDL_ShowWindow(window);
  FrameLoop loop;
  loop.startTicks = s_clock();
  loop.windowId = SDL_GetWindowID(window);
  ImGuiContext* context = startImGui(window, renderer, scale);

  WindowState w;
  w.window = window;
  w.renderer = renderer;
  w.scale = scale;
  Automation a;
  readAutomation(a, w);
  startSession(w, path);

  // Closing waits for an install to finish or put everything back; a download stops at once.
  while (!(w.quit && !update::installing()) && !w.play) {
    if (w.quit) update::stopDownload();
    const bool animated = accountAnimating() || s_download.running.load() || s_skeletonShown || heroine::importRunning();
    // A screenshot waiting on the levels counts its wait in frames, so those frames do not idle.
    const int waitMs = levelWaiting(a) ? 1 : animated ? 33 : 250;
    const bool windowEvent = takeEvents(w, loop, waitMs);
    takePicked(w);
    advanceJobs(w);
    const bool draw = layOutAndDraw(w, a, loop, windowEvent, animated);
    runAutomation(a, w);
    followUpdate(w, loop);
    if (w.quit) w.play = false;
    if (draw) SDL_RenderPresent(renderer);
    w.firstFrame = false;
    w.focusPlay = false;
  }

  endLevelOperations();
  if (w.play && a.shot == nullptr) startingScreen(window, renderer, scale);
  keepUserSize(w, scale, savedSize);
  closeWindow(w, context);

  if (update::status().state == 6) {
    if (!update::restart()) port::log::text("ostrel: обновление: не перезапустить — запустите заново\n");
    return false;
  }
  path = absolutePath(w.checkedPath);
  if (w.play && w.check.ok) {
    w.values.handOver();
    return true;
  }
  return false;
}

}  // namespace port::platform
