// The game-language section drawn by the real back ends with its list open, in Russian, written as
// a picture: all ten rows show and the chosen one is marked.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer2.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/png/Png.h"
#include "platform/process/SdlStart.h"
#include "platform/launcher/Language.h"
#include "ui/Widgets.h"
#include "support/files/Files.h"

namespace {

constexpr int kW = 520, kH = 420;

TEST(GameLanguageShot, OpenListInRussian) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  ASSERT_EQ(port::platform::startSdl(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("language", 0, 0, kW, kH, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(kW, kH);
  io.DeltaTime = 1.0f / 60.0f;
  ASSERT_TRUE(ImGui_ImplSDLRenderer2_Init(renderer));
  qmui::FontFiles files;
  files.regular = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
  files.medium = "/usr/share/fonts/truetype/lato/Lato-Medium.ttf";
  files.bold = "/usr/share/fonts/truetype/lato/Lato-Bold.ttf";
  files.fallbacks = {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0}};
  qmui::LoadFonts(files);
  qmui::ApplyStyle(1);
  port::platform::s_russian = true;

  std::string value = "ja";
  std::vector<unsigned char> pixels(kW * kH * 4);
  ImGuiWindow* list = nullptr;
  for (int frame = 0; frame < 5; ++frame) {
    ImGui_ImplSDLRenderer2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kW, kH));
    ImGui::Begin("tab", nullptr, ImGuiWindowFlags_NoDecoration);
    if (frame == 1) ImGui::OpenPopup(ImHashStr("##ComboPopup", 0, ImGui::GetID("##language")));
    port::platform::gameLanguageSection(value, 300);
    ImGui::End();
    ImGui::Render();
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && std::strncmp(w->Name, "##Combo_", 8) == 0) list = w;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData(), renderer);
    ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), kW * 4), 0);
  }
  ASSERT_TRUE(
      port::gfx::writePNG(testsupport::shotPath("launcher_language_open.png"), kW, kH, pixels.data()));
  ASSERT_NE(list, nullptr);
  // Nothing is cut off: the list's content fits its window without scrolling.
  EXPECT_EQ(list->ScrollMax.y, 0.0f);
  EXPECT_EQ(value, "ja");

  port::platform::s_russian = false;
  ImGui_ImplSDLRenderer2_Shutdown();
  ImGui::DestroyContext();
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
