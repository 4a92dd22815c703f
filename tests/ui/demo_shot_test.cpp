#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_sdlrenderer2.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/png/Png.h"
#include "platform/process/SdlStart.h"
#include "platform/branding/Branding.h"
#include "ui/Cards.h"
#include "ui/Icon.h"
#include "ui/LauncherLook.h"
#include "ui/Notifications.h"
#include "ui/Widgets.h"
#include "support/files/Files.h"

namespace {

constexpr int kW = 900, kH = 680;

struct Rgb {
  int r, g, b;
};

Rgb rgbOf(unsigned int packed) {
  return {int(packed & 0xFF), int((packed >> 8) & 0xFF), int((packed >> 16) & 0xFF)};
}

// The panel ground: 0.9 of the panel colour over the window's base.
Rgb over(unsigned int top, float alpha, unsigned int bottom) {
  const Rgb a = rgbOf(top), b = rgbOf(bottom);
  auto mix = [&](int x, int y) { return int(x * alpha + y * (1 - alpha) + 0.5f); };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

// A demo panel drawn by the real back ends (SDL's offscreen video, SDL_Renderer's software renderer),
// read back and written as a picture; the palette must be where the panel says it is.
TEST(DemoShot, PanelShowsThePaletteWhereItSaysItIs) {
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // The window's pixels stay in memory: no GL renderer behind the software one, so what is read back
  // is what the SDL_Renderer back end drew.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  ASSERT_EQ(port::platform::startSdl(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("demo", 0, 0, kW, kH, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();

  ImGui::CreateContext();
  // No input is needed, so no platform back end: it would open SDL's game controllers as well.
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

  // A stand-in app icon in the branding folder beside the test program: a diagonal gradient, so
  // that its rounded image is easy to see and to sample.
  std::vector<unsigned char> px(64 * 64 * 4);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      unsigned char* p = &px[(y * 64 + x) * 4];
      p[0] = (unsigned char)(x * 4), p[1] = (unsigned char)(y * 4), p[2] = 200, p[3] = 255;
    }
  std::filesystem::create_directories(port::platform::brandingDir());
  const std::string iconFile = port::platform::brandingDir() + "ui-demo-icon.png";
  ASSERT_TRUE(port::gfx::writePNG(iconFile, 64, 64, px.data()));
  const port::platform::BrandTexture brand = port::platform::loadBrandTexture(renderer, "ui-demo-icon.png");
  std::filesystem::remove(iconFile);
  ASSERT_NE(brand.texture, nullptr);
  EXPECT_EQ(brand.width, 64);
  EXPECT_EQ(brand.height, 64);
  SDL_Texture* icon = brand.texture;
  port::platform::appIconTexture() = brand;
  testing::internal::CaptureStderr();
  const port::platform::BrandTexture missing =
      port::platform::loadBrandTexture(renderer, "ui-demo-missing.png");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing.texture, nullptr);
  EXPECT_EQ(missing.width + missing.height, 0);
  EXPECT_EQ(err, "ostrel: знак Quillmere: нет " + port::platform::brandingDir() + "ui-demo-missing.png\n");
  qmui::SetNotificationMark(reinterpret_cast<intptr_t>(icon));

  const qmui::Icon trophy = qmui::ParseIcon(
      "<path d=\"M8 21h8\"/><path d=\"M12 17v4\"/><path d=\"M7 4h10v5a5 5 0 0 1 -10 0Z\"/>"
      "<path d=\"M17 5h2a2 2 0 0 1 0 4h-2\"/><path d=\"M7 5h-2a2 2 0 0 0 0 4h2\"/>");
  qmui::Notification toast;
  toast.title = "Achievement unlocked";
  toast.text = "Finish a level without a fall.";
  toast.icon = &trophy;
  qmui::Notify(toast);

  bool soundOn = true, vsyncOff = false;
  int mode = 1;
  const char* modes[] = {"Window", "Fullscreen", "Borderless"};
  ImVec2 iconMin, primaryMin, primaryMax, dangerMin, dangerMax, barMin, cardMin, panelMin, onMin, onMax,
      offMin, offMax;
  std::vector<unsigned char> pixels(kW * kH * 4);
  for (int frame = 0; frame < 4; ++frame) {
    ImGui_ImplSDLRenderer2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(kW, kH));
    ImGui::Begin("demo", nullptr, ImGuiWindowFlags_NoDecoration);
    iconMin = ImGui::GetCursorScreenPos();
    port::platform::appIconImage(48);
    ImGui::SameLine();
    qmui::Title("Corvanta");
    qmui::Caption("The widget layer's look: palette, faces, buttons, switches and cards.");
    qmui::SectionTitle("Buttons");
    qmui::Button("Play", qmui::ButtonKind::Primary, ImVec2(160, 0));
    primaryMin = ImGui::GetItemRectMin(), primaryMax = ImGui::GetItemRectMax();
    ImGui::SameLine();
    qmui::Button("Sign out", qmui::ButtonKind::Danger, ImVec2(160, 0));
    dangerMin = ImGui::GetItemRectMin(), dangerMax = ImGui::GetItemRectMax();
    ImGui::SameLine();
    qmui::Button("Options");
    ImGui::SameLine();
    qmui::Button("Ghost", qmui::ButtonKind::Ghost);
    port::platform::launcherHelp("Help text", true);
    qmui::SectionTitle("Switches");
    const ImVec2 onAt = ImGui::GetCursorScreenPos();
    qmui::Toggle("Sound", &soundOn);
    onMin = onAt, onMax = ImGui::GetItemRectMax();
    const ImVec2 offAt = ImGui::GetCursorScreenPos();
    qmui::Toggle("Vertical sync", &vsyncOff);
    offMin = offAt, offMax = ImGui::GetItemRectMax();
    qmui::Segmented("mode", modes, 3, &mode, true);
    barMin = ImGui::GetCursorScreenPos();
    qmui::ProgressBar(0.5f, ImVec2(400, 8));
    panelMin = ImGui::GetCursorScreenPos();
    if (qmui::BeginPanel("panel", ImVec2(560, 0))) {
      cardMin = ImGui::GetCursorScreenPos();
      qmui::AchievementView v;
      v.title = "Long run";
      v.description = "Run ten kilometres in one go.";
      v.icon = &trophy;
      v.progress = 7;
      v.total = 10;
      v.status = "7 of 10";
      qmui::AchievementCard(v, 520);
      qmui::DeviceCode("WXYZ-1234", "Type this code on the other device.");
      port::platform::spinner(ImVec2(ImGui::GetCursorScreenPos().x + 20, ImGui::GetCursorScreenPos().y + 20),
                              14, 1, 300);
      ImGui::Dummy(ImVec2(40, 40));
    }
    qmui::EndPanel();
    ImGui::End();
    qmui::DrawNotifications(frame == 0 ? 10.0 : 11.0);
    ImGui::Render();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData(), renderer);
    ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ABGR8888, pixels.data(), kW * 4), 0)
        << SDL_GetError();
    SDL_RenderPresent(renderer);
  }
  ASSERT_TRUE(port::gfx::writePNG(testsupport::shotPath("ui_demo_panel.png"), kW, kH, pixels.data()));

  auto at = [&](float x, float y) {
    const unsigned char* p = &pixels[(int(y) * kW + int(x)) * 4];
    return Rgb{p[0], p[1], p[2]};
  };
  auto expectColour = [&](const char* what, float x, float y, Rgb want) {
    const Rgb got = at(x, y);
    EXPECT_NEAR(got.r, want.r, 3) << what << " at " << x << "," << y;
    EXPECT_NEAR(got.g, want.g, 3) << what << " at " << x << "," << y;
    EXPECT_NEAR(got.b, want.b, 3) << what << " at " << x << "," << y;
  };
  using namespace qmui::palette;
  expectColour("window ground", kW - 4, kH - 4, rgbOf(kBase));
  {
    // The icon's middle shows the gradient's middle; its corner is rounded off to the ground.
    const Rgb mid = at(iconMin.x + 24, iconMin.y + 24);
    EXPECT_NEAR(mid.r, 128, 8);
    EXPECT_NEAR(mid.g, 128, 8);
    EXPECT_NEAR(mid.b, 200, 3);
    expectColour("rounded icon corner", iconMin.x + 1, iconMin.y + 1, rgbOf(kBase));
  }
  expectColour("primary button", primaryMin.x + 6, (primaryMin.y + primaryMax.y) / 2, rgbOf(kAccent));
  expectColour("danger button", dangerMin.x + 6, (dangerMin.y + dangerMax.y) / 2, rgbOf(kDanger));
  const float h = onMax.y - onMin.y;
  // Knobs: on at the right end of its track, off at the left.
  expectColour("switch on", onMin.x + 2 * h - 4 - (h - 4) / 2, onMin.y + h / 2, rgbOf(kSuccess));
  expectColour("switch off", offMin.x + 4 + (h - 4) / 2, offMin.y + h / 2, rgbOf(kDanger));
  expectColour("progress fill", barMin.x + 100, barMin.y + 4, rgbOf(kAccent));
  expectColour("progress track", barMin.x + 300, barMin.y + 4, rgbOf(kBase));
  expectColour("panel ground", panelMin.x + 540, panelMin.y + 12, over(kPanel, 0.9f, kBase));
  expectColour("card", cardMin.x + 500, cardMin.y + 8, rgbOf(kRaised));
  expectColour("locked icon tile", cardMin.x + 14, cardMin.y + 36, rgbOf(kBase));
  // The toast in the top right corner: its accent icon tile beside the card ground.
  expectColour("toast ground", kW - 16 - 4, 16 + 50, rgbOf(kBase));
  expectColour("toast icon tile", kW - 360 - 16 + 16 + 2, 16 + 16 + 20, rgbOf(kAccent));

  qmui::SetNotificationMark(0);
  port::platform::appIconTexture() = {};
  SDL_DestroyTexture(icon);
  ImGui_ImplSDLRenderer2_Shutdown();
  ImGui::DestroyContext();
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
