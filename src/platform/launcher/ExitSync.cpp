// The last cloud sync when the game ends: a short one finishes unseen; a longer one shows a small
// window with the file count and "Don't wait", so the player sees why the program has not closed
// yet and may leave at once.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl2.h>
#include <imgui_impl_sdlrenderer2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "online/Cloud.h"
#include "platform/branding/Branding.h"
#include "platform/process/SdlStart.h"
#include "platform/launcher/ExitSync.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/Launcher.h"
#include "platform/turn/Turn.h"
#include "platform/video/VideoSettings.h"
#include "platform/window/Window.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

namespace cloud = port::online::cloud;

constexpr int kWidth = 480, kHeight = 170;
constexpr unsigned int kBackground = 0xff241d19;

std::atomic<bool> s_shotTaken{false};

uint64_t realClock() { return port::clock::ticksMs64(); }
std::atomic<uint64_t (*)()> s_clock{&realClock};
std::atomic<ExitSyncObserver> s_observer{nullptr};

const char* tr(bool russian, const char* ru, const char* en) { return russian ? ru : en; }

// The rendered frame as a BMP file; best effort.
void saveShot(SDL_Renderer* renderer, const char* path) {
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return;
  if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) == 0)
    SDL_SaveBMP(surface, path);
  SDL_FreeSurface(surface);
}

void drawPanel(bool russian, float s, uint64_t elapsed, bool* abandon, ExitSyncFrame* frame) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("##cloud", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(32 * s, 32 * s));
  spinner(ImVec2(at.x + 16 * s, at.y + 16 * s), 14 * s, s, static_cast<unsigned int>(elapsed));
  ImGui::SameLine();
  ImGui::BeginGroup();
  ImGui::TextUnformatted(tr(russian, "Отправляю сохранение в аккаунт…", "Sending the save to the account…"));
  int32_t done = 0, total = 0;
  cloud::progress(&done, &total);
  ImGui::TextDisabled("%s %d / %d", tr(russian, "Файлов:", "Files:"), done, total);
  ImGui::EndGroup();
  ImGui::Spacing();
  // Wrapped: the Russian line is wider than the window in the fallback faces.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled("%s", tr(russian, "Не ждать — лаунчер предложит отправить при следующем запуске.",
                               "Don't wait — the launcher will offer to send it on the next start."));
  ImGui::PopTextWrapPos();
  if (qmui::Button(tr(russian, "Не ждать", "Don't wait"))) *abandon = true;
  frame->button = SDL_Rect{static_cast<int>(ImGui::GetItemRectMin().x), static_cast<int>(ImGui::GetItemRectMin().y),
                           static_cast<int>(ImGui::GetItemRectSize().x), static_cast<int>(ImGui::GetItemRectSize().y)};
  ImGui::End();
}

// The window's part; false when no window could be made (nothing was left behind then).
bool waitWithWindow() {
  applyVideoDriver(false);
  setAppId();
  if (port::platform::startSdl(SDL_INIT_VIDEO) != 0) return false;
  SDL_Window* window = SDL_CreateWindow("Corvanta", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) {
    return false;
  }
  setWindowIcon(window);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) {
    SDL_DestroyWindow(window);
    return false;
  }
  int pixels = 0, unused = 0;
  SDL_GetRendererOutputSize(renderer, &pixels, &unused);
  const float s = std::max(1.0f, displayScale(window, pixels));
  SDL_SetWindowSize(window, static_cast<int>(kWidth * s), static_cast<int>(kHeight * s));
  SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  SDL_ShowWindow(window);

  const bool previousRussian = s_russian.load();
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  if (!launcherFonts()) {
    io.Fonts->AddFontDefault();
    s_russian = false;
  }
  const bool russian = s_russian.load();
  qmui::ApplyStyle(s);
  ImGui_ImplSDL2_InitForSDLRenderer(window, renderer);
  ImGui_ImplSDLRenderer2_Init(renderer);
  const uint64_t start = s_clock.load()();
  const Uint32 windowId = SDL_GetWindowID(window);
  const char* shotPath = std::getenv("OSTREL_CLOUD_SHOT");

  bool abandon = false;
  ExitSyncFrame frame;
  frame.window = window;
  frame.renderer = renderer;
  // A sync that ended while the window was being made needs no frame.
  while (!abandon && cloud::busy()) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      turn::event(&event);
      ImGui_ImplSDL2_ProcessEvent(&event);
      if (event.type == SDL_QUIT) abandon = true;
      if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
          event.window.windowID == windowId)
        abandon = true;
    }
    ImGui_ImplSDLRenderer2_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    turn::imgui(window);
    ImGui::NewFrame();
    const uint64_t elapsed = s_clock.load()() - start;
    drawPanel(russian, s, elapsed, &abandon, &frame);
    ImGui::Render();
    SDL_RenderSetScale(renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
    turn::begin(renderer, window);
    const ImVec4 ground = qmui::Color(kBackground);
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(ground.x * 255 + 0.5f), static_cast<Uint8>(ground.y * 255 + 0.5f),
                           static_cast<Uint8>(ground.z * 255 + 0.5f), 255);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData(), renderer);
    if (shotPath != nullptr && elapsed > 500 && !s_shotTaken.exchange(true)) saveShot(renderer, shotPath);
    turn::end(renderer, window);
    SDL_RenderPresent(renderer);
    ++frame.number;
    if (ExitSyncObserver observer = s_observer.load()) observer(frame);
    SDL_Delay(16);
  }

  ImGui_ImplSDLRenderer2_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext(context);
  turn::release(renderer);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  s_russian = previousRussian;
  if (!abandon) cloud::applyDownloadedPrefs();
  port::log::print("ostrel: облако после игры — %s\n",
                   abandon ? "не дождались (отправится при следующем запуске)" : "готово");
  return true;
}

}  // namespace

void setExitSyncClock(uint64_t (*clock)()) { s_clock = clock != nullptr ? clock : &realClock; }
void setExitSyncObserver(ExitSyncObserver observer) { s_observer = observer; }

void syncOnExit() {
  cloud::releaseSave();
  if (!cloud::allowed()) return;
  cloud::startSync(s_russian.load(), true, true);
  if (!cloud::waitSync(300)) {
    cloud::applyDownloadedPrefs();
    return;
  }
  if (!waitWithWindow()) cloud::waitSync(60000);
}

}  // namespace port::platform
