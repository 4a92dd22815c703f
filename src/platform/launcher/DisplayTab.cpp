// The Display tab: monitor, window mode, frame rate, upscaling, anti-aliasing, the post-processing
// effects, custom and high-resolution textures and the display scale. It edits the window's
// snapshot in place; only "Reset display settings" touches the store at once.
#include <SDL.h>
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apple/files/Files.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/LauncherTabs.h"
#include "platform/launcher/LauncherWindow.h"
#include "platform/post/PostSettings.h"
#include "platform/process/OpenURL.h"
#include "platform/settings/Settings.h"
#include "platform/shadows/RunnerShadows.h"
#include "platform/textures/HdTextures.h"
#include "platform/textures/TexturePack.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"

namespace port::platform {

namespace {

const char* tr(const char* ru, const char* en) { return s_russian.load() ? ru : en; }

constexpr unsigned int kErrorColour = 0xff2927d0;

bool wayland() { return std::getenv("WAYLAND_DISPLAY") != nullptr; }
const char* chosenDriver() {
  const char* v = std::getenv("SDL_VIDEODRIVER");
  return v != nullptr && *v != 0 ? v : nullptr;
}

bool offered(int fps, int display) {
  for (int entry : frameRateEntries(display))
    if (entry == fps) return true;
  return false;
}

void dimText(const std::string& text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled("%s", text.c_str());
  ImGui::PopTextWrapPos();
}

// A combo over a table of values: the first entry is also current for any value not listed.
struct Entry {
  int value;
  const char* label;
};
void valueCombo(const char* label, int* value, const Entry* entries, int count, float width) {
  int current = 0;
  for (int i = 0; i < count; ++i)
    if (entries[i].value == *value) current = i;
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo(label, entries[current].label)) {
    for (int i = 0; i < count; ++i) {
      if (ImGui::Selectable(entries[i].label, i == current)) *value = entries[i].value;
      if (i == current) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
}

}  // namespace

const char* const kDisplayKeys[kDisplayKeyCount] = {
    "graphics",      "window", "fullscreen",   "fps",          "upscale",     "sharpness",      "widescreen",
    "render",        "texture_filter", "msaa", "texture_pack", "post",        "post_strength",  "god_rays",
    "motion_blur",   "ssr",    "ssr_strength", "runner_shadows", "lens_flare", "grade",         "taa",
    "taa_strength",  "smaa",   "display",      "resolution",   "vsync",       "video_driver"};

void DisplayValues::load() {
  original = originalGraphics();
  windowMode = static_cast<int>(windowModeSetting());
  fps = frameRateSetting();
  upscale = static_cast<int>(upscaleSetting());
  sharpness = sharpnessSetting();
  widescreen = widescreenSetting();
  render = renderResolution();
  textureFilter = textureFilterSetting();
  msaa = msaaSetting();
  texturePack = gfx::texturePackSetting();
  post = postSetting() ? 1 : 0;
  postStrength = port::platform::postStrength();
  godRays = godRaysSetting();
  motionBlur = motionBlurSetting();
  ssr = ssrSetting() > 0.0f;
  ssrStrength = ssrStrengthSetting();
  runnerShadows = gfx::runnerShadowsSetting();
  lensFlare = lensFlareSetting();
  grade = gradeSetting();
  taa = taaSetting();
  taaStrength = taaStrengthSetting();
  smaa = smaaSetting();
  screen = Screen{};
  screen.display = displaySetting();
  int w = 0, h = 0;
  if (resolutionSetting(&w, &h)) {
    screen.width = w;
    screen.height = h;
  }
  screen.vsync = vsyncSetting();
  screen.videoDriver = static_cast<int>(videoDriverSetting());
}

void DisplayValues::handOverLook() const {
  setWindowModeSetting(static_cast<WindowMode>(windowMode));
  setFrameRateSetting(fps);
  setUpscaleSetting(static_cast<Upscale>(upscale), sharpness);
  setWidescreenSetting(widescreen);
  setRenderResolution(render);
  setTextureFilterSetting(textureFilter);
  setMsaaSetting(msaa);
  gfx::setTexturePackSetting(texturePack);
  setPostSetting(post, postStrength);
  setGodRaysSetting(godRays);
  setMotionBlurSetting(motionBlur);
  setSsrSetting(ssr, ssrStrength);
  gfx::setRunnerShadowsSetting(runnerShadows);
  setLensFlareSetting(lensFlare);
  setGradeSetting(grade);
  setTaaSetting(taa);
  setTaaStrengthSetting(taaStrength);
  setSmaaSetting(smaa);
  setOriginalGraphics(original);
}

void DisplayValues::handOverScreen() const {
  setDisplaySetting(screen.display);
  setResolutionSetting(screen.width, screen.height);
  setVsyncSetting(screen.vsync);
  const int driver = screen.videoDriver >= 0 && screen.videoDriver <= 2 ? screen.videoDriver : 0;
  setVideoDriverSetting(static_cast<VideoDriver>(driver));
}

void resetDisplaySettings(DisplayValues* values) {
  for (const char* key : kDisplayKeys) settings::erase(key);
  values->load();
}

std::string modeText(int width, int height) { return std::to_string(width) + "×" + std::to_string(height); }

std::string monitorLabel(int index, bool russian) {
  std::string name = displayName(index);
  if (name.empty()) name = russian ? "Монитор" : "Monitor";
  std::string label = std::to_string(index + 1) + ": " + name;
  DisplayMode mode;
  if (displayDesktopMode(index, &mode))
    label += " — " + modeText(mode.width, mode.height) + ", " + std::to_string(mode.refresh) + (russian ? " Гц" : " Hz");
  return label;
}

std::vector<int> frameRateEntries(int display) {
  std::vector<int> entries{-1};
  for (int rate : frameRateChoices(display)) entries.push_back(rate);
  entries.push_back(0);
  return entries;
}

std::string frameRateLabel(int fps, int display, bool russian) {
  if (fps == -1)
    return (russian ? "Как у экрана — " : "Same as the display — ") + std::to_string(displayRefreshRate(display)) +
           (russian ? " Гц" : " Hz");
  if (fps == 0) return russian ? "Без ограничения (без вертикальной синхронизации)" : "Unlimited (no vertical sync)";
  if (fps == 30) return russian ? "30 — как на iPad" : "30 — as on the iPad";
  return std::to_string(fps);
}

ResolutionList resolutionList(int display) {
  ResolutionList list;
  DisplayMode desktop;
  if (displayDesktopMode(display, &desktop)) {
    list.desktopWidth = desktop.width;
    list.desktopHeight = desktop.height;
    list.sizes.emplace_back(desktop.width, desktop.height);
  }
  for (const DisplayMode& m : displayModes(display)) {
    const std::pair<int, int> size(m.width, m.height);
    if (std::find(list.sizes.begin(), list.sizes.end(), size) == list.sizes.end()) list.sizes.push_back(size);
  }
  // Equal pixel counts: the wider first.
  std::stable_sort(list.sizes.begin(), list.sizes.end(), [](const auto& a, const auto& b) {
    const long long pa = 1LL * a.first * a.second, pb = 1LL * b.first * b.second;
    return pa != pb ? pa > pb : a.first > b.first;
  });
  return list;
}

int customRenderWidth(int typed) { return std::clamp(typed, 320, 8192); }
int customRenderHeight(int typed) { return std::clamp(typed, 240, 8192); }

DisplayEnables displayEnables(const DisplayValues& v, int monitors, bool hdRunning, bool haveGame) {
  DisplayEnables e;
  const bool remastered = !v.original;
  e.monitor = monitors >= 2;
  e.resolution = v.windowMode == 1;
  e.windowSystemShown = wayland();
  e.windowSystem = e.windowSystemShown && chosenDriver() == nullptr;
  e.widescreen = remastered;
  e.remastered = remastered;
  e.vsync = remastered && v.fps != -1 && v.fps != 0;
  e.sharpness = remastered && (v.upscale == 0 || v.upscale == 3);
  e.renderResolution = remastered && v.upscale != 2;
  e.taa = remastered && v.upscale != 3;
  e.taaStrength = remastered && v.taa;
  e.postStrength = remastered && v.post == 1;
  e.ssrStrength = remastered && v.ssr;
  e.hdButton = !hdRunning && haveGame;
  return e;
}

void correctDisplayValues(DisplayValues* v, int monitors) {
  const int m = std::max(monitors, 1);
  if (v->screen.display < 0 || v->screen.display >= m) v->screen.display = 0;
  if (wayland() && (v->screen.videoDriver < 0 || v->screen.videoDriver > 2)) v->screen.videoDriver = 0;
  if (!offered(v->fps, v->screen.display)) v->fps = -1;
}

namespace {

// Original or remastered.
void graphicsChoice(DisplayValues& v) {
  qmui::SectionTitle(tr("Графика", "Graphics"));
  if (ImGui::RadioButton("Original", v.original)) v.original = true;
  ImGui::SameLine();
  if (ImGui::RadioButton("Remastered", !v.original)) v.original = false;
  launcherHelp(v.original ? tr("Кадр как на iPad: 4:3, 768×1024, 30 кадров, по целым пикселям, без улучшений",
                               "The frame as on the iPad: 4:3, 768×1024, 30 fps, integer pixels, no enhancements")
                          : tr("Свои настройки — ниже", "Your own settings — below"));
}

// A new monitor starts at its desktop size.
void monitorChoice(DisplayValues& v, const DisplayEnables& e, int monitors, bool ru) {
  qmui::SectionTitle(tr("Монитор", "Monitor"));
  ImGui::BeginDisabled(!e.monitor);
  ImGui::SetNextItemWidth(-1);
  if (ImGui::BeginCombo("##display", monitorLabel(v.screen.display, ru).c_str())) {
    for (int i = 0; i < std::max(monitors, 1); ++i) {
      if (ImGui::Selectable(monitorLabel(i, ru).c_str(), i == v.screen.display)) {
        v.screen.display = i;
        v.screen.width = v.screen.height = 0;
      }
      if (i == v.screen.display) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
}

void windowModeChoice(DisplayValues& v, bool ru) {
  qmui::SectionTitle(tr("Режим окна игры", "Game window"));
  ImGui::SameLine();
  launcherHelp(tr("В игре F11 или Alt+Enter переключают окно и весь экран — выбор запоминается.",
                  "In game, F11 or Alt+Enter switch between windowed and fullscreen; the choice is kept."),
               false);
  struct Mode {
    int value;
    const char *ru, *en, *helpRu, *helpEn;
  };
  static const Mode kModes[] = {
      {0, "В окне", "Windowed", "1024×768 в масштабе экрана; размер можно менять.", "1024×768 at the display scale; resizable."},
      {1, "Во весь экран", "Fullscreen", "Свой режим монитора — разрешение ниже.", "Its own monitor mode — resolution below."},
      {2, "Во весь экран без рамки", "Borderless fullscreen", "Окно размером с экран: быстрее переключаться на другие окна.",
       "A screen-sized window: quicker to switch to other windows."}};
  for (const Mode& m : kModes) {
    ImGui::RadioButton(ru ? m.ru : m.en, &v.windowMode, m.value);
    launcherHelp(ru ? m.helpRu : m.helpEn);
  }
}

// The desktop's size comes first and stands for 0×0.
void fullscreenResolutionChoice(DisplayValues& v, const DisplayEnables& e, float s) {
  const ResolutionList sizes = resolutionList(v.screen.display);
  const std::string desktopLabel =
      tr("Как у рабочего стола — ", "Same as the desktop — ") + modeText(sizes.desktopWidth, sizes.desktopHeight);
  const bool desktopCurrent = v.screen.width <= 0 ||
                              (v.screen.width == sizes.desktopWidth && v.screen.height == sizes.desktopHeight);
  ImGui::BeginDisabled(!e.resolution);
  ImGui::SetNextItemWidth(260 * s);
  if (ImGui::BeginCombo(tr("Разрешение", "Resolution"),
                        desktopCurrent ? desktopLabel.c_str() : modeText(v.screen.width, v.screen.height).c_str())) {
    if (ImGui::Selectable(desktopLabel.c_str(), desktopCurrent)) v.screen.width = v.screen.height = 0;
    for (const auto& [w, h] : sizes.sizes) {
      if (w == sizes.desktopWidth && h == sizes.desktopHeight) continue;
      const bool current = !desktopCurrent && w == v.screen.width && h == v.screen.height;
      ImGui::PushID(w * 65536 + h);
      if (ImGui::Selectable(modeText(w, h).c_str(), current)) {
        v.screen.width = w;
        v.screen.height = h;
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
}

void widescreenChoice(DisplayValues& v, const DisplayEnables& e) {
  ImGui::BeginDisabled(!e.widescreen);
  qmui::Toggle(tr("Широкий экран", "Widescreen"), &v.widescreen);
  ImGui::EndDisabled();
  launcherHelp(tr("3D на всю ширину, интерфейс — 4:3 по центру", "3D fills the width, the interface stays 4:3"));
}

// Only under Wayland; SDL_VIDEODRIVER, when set, decides instead.
void windowSystemChoice(DisplayValues& v, const DisplayEnables& e, float s) {
  if (!e.windowSystemShown) return;
  const char* drivers[3] = {tr("Авто", "Auto"), "Wayland", "X11 (XWayland)"};
  ImGui::BeginDisabled(!e.windowSystem);
  ImGui::SetNextItemWidth(260 * s);
  ImGui::Combo(tr("Оконная система", "Window system"), &v.screen.videoDriver, drivers, 3);
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (chosenDriver() != nullptr) {
    dimText(tr("задана переменной SDL_VIDEODRIVER", "set by SDL_VIDEODRIVER"));
  } else {
    const char* current = SDL_GetCurrentVideoDriver();
    dimText(tr("сейчас — ", "now — ") + std::string(current != nullptr ? current : "?"));
    launcherHelp(tr("Игре — сразу, лаунчеру — со следующего запуска.",
                    "The game switches at once, the launcher on its next start."));
  }
}

// The combo is as wide as its longest entry, the last one.
void frameRateChoice(DisplayValues& v, bool ru) {
  qmui::SectionTitle(tr("Частота кадров", "Frame rate"));
  ImGui::SameLine();
  launcherHelp(tr("Время игра считает по часам: скорость от частоты не зависит, выше — только плавнее.",
                  "The game keeps time by the clock: speed does not depend on the rate, higher is smoother."),
               false);
  const std::vector<int> rates = frameRateEntries(v.screen.display);
  const std::string last = frameRateLabel(rates.back(), v.screen.display, ru);
  ImGui::SetNextItemWidth(ImGui::CalcTextSize(last.c_str()).x + 2 * ImGui::GetFrameHeight());
  if (ImGui::BeginCombo("##fps", frameRateLabel(v.fps, v.screen.display, ru).c_str())) {
    for (int rate : rates) {
      if (ImGui::Selectable(frameRateLabel(rate, v.screen.display, ru).c_str(), rate == v.fps)) v.fps = rate;
      if (rate == v.fps) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
}

// Only a fixed rate leaves vertical sync to the player; the toggle shows what the rate implies.
void vsyncChoice(DisplayValues& v, const DisplayEnables& e) {
  bool shown = v.fps == -1 ? true : v.fps == 0 ? false : v.screen.vsync;
  ImGui::BeginDisabled(!e.vsync);
  if (qmui::Toggle(tr("Вертикальная синхронизация", "Vertical sync"), &shown) && e.vsync) v.screen.vsync = shown;
  ImGui::EndDisabled();
  launcherHelp(v.fps != -1 && v.fps != 0
                   ? tr("без неё — разрывы кадра, зато меньше задержка", "without it — tearing, but less lag")
                   : tr("задаёт частота кадров", "set by the frame rate"));
}

void upscalingChoice(DisplayValues& v, const DisplayEnables& e, float s, bool ru) {
  qmui::SectionTitle(tr("Увеличение кадра", "Upscaling"));
  struct Upscaler {
    int value;
    const char *ru, *en, *helpRu, *helpEn;
  };
  static const Upscaler kUpscalers[] = {
      {0, "AMD FSR 1.0", "AMD FSR 1.0", "чётко, края без лесенки", "sharp, smooth edges"},
      {3, "Временное (FSR 2-подобное)", "Temporal (FSR 2-like)", "мелкая деталь на бегу, цена — кадр истории",
       "fine detail in motion, costs a history frame"},
      {1, "Билинейное", "Bilinear", "мягко, как раньше", "soft, as before"},
      {2, "По целым пикселям", "Integer pixels", "пиксели квадратами, поля шире", "square pixels, wider borders"}};
  int current = 0;
  for (int i = 0; i < 4; ++i)
    if (kUpscalers[i].value == v.upscale) current = i;
  ImGui::SetNextItemWidth(260 * s);
  if (ImGui::BeginCombo("##upscale", ru ? kUpscalers[current].ru : kUpscalers[current].en)) {
    for (int i = 0; i < 4; ++i) {
      if (ImGui::Selectable(ru ? kUpscalers[i].ru : kUpscalers[i].en, i == current)) v.upscale = kUpscalers[i].value;
      if (i == current) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  launcherHelp(ru ? kUpscalers[current].helpRu : kUpscalers[current].helpEn);

  ImGui::BeginDisabled(!e.sharpness);
  ImGui::SetNextItemWidth(220 * s);
  ImGui::SliderFloat(tr("Резкость", "Sharpness"), &v.sharpness, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  ImGui::EndDisabled();
}

// A share of the window, the iPad's size or a size of one's own (then typed in below).
void renderResolutionChoice(DisplayValues& v, const DisplayEnables& e, float s) {
  static const int kPercents[] = {90, 80, 75, 67, 60, 50, 40, 33, 25};
  const bool fixed = v.render.width >= 1 && v.render.height >= 1;
  const std::string same = tr("Как у окна", "Same as the window");
  const std::string ipad = tr("Как на iPad (768×1024)", "As on the iPad (768×1024)");
  std::string preview = same;
  if (fixed) {
    preview = tr("Своё — ", "Custom — ") + modeText(v.render.width, v.render.height);
  } else if (v.render.percent == 0) {
    preview = ipad;
  } else {
    for (int p : kPercents)
      if (p == v.render.percent) preview = std::to_string(p) + " %";
  }
  auto percentEntry = [&](int percent, const std::string& label) {
    const bool current = !fixed && v.render.percent == percent;
    if (ImGui::Selectable(label.c_str(), current)) v.render = RenderResolution{percent, 0, 0};
    if (current) ImGui::SetItemDefaultFocus();
  };
  ImGui::BeginDisabled(!e.renderResolution);
  ImGui::SetNextItemWidth(260 * s);
  if (ImGui::BeginCombo(tr("Внутреннее разрешение", "Render resolution"), preview.c_str())) {
    percentEntry(100, same);
    for (int p : kPercents) percentEntry(p, std::to_string(p) + " %");
    percentEntry(0, ipad);
    if (ImGui::Selectable(tr("Своё разрешение…", "Custom…"), fixed) && !fixed) v.render = RenderResolution{0, 1024, 768};
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();

  if (v.render.width >= 1 && v.render.height >= 1) {
    ImGui::SetNextItemWidth(150 * s);
    if (ImGui::InputInt(tr("Ширина", "Width"), &v.render.width, 16, 64)) v.render.width = customRenderWidth(v.render.width);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(150 * s);
    if (ImGui::InputInt(tr("Высота", "Height"), &v.render.height, 16, 64))
      v.render.height = customRenderHeight(v.render.height);
    launcherHelp(tr("буфер впишется в этот размер с пропорциями кадра, не больше окна и не меньше 320×240",
                    "the buffer fits this size keeping the frame's aspect, no bigger than the window, at least 320×240"));
  } else {
    launcherHelp(tr("меньше окна — недостающее добирает увеличение кадра", "below the window — upscaling fills the rest"));
  }
}

// Anisotropic filtering, MSAA, TAA and SMAA.
void qualityChoices(DisplayValues& v, const DisplayEnables& e, float s) {
  qmui::SectionTitle(tr("Качество 3D", "3D quality"));
  const Entry filters[] = {{0, tr("Как на iPad", "As on the iPad")}, {4, "4×"}, {8, "8×"}, {16, "16×"}};
  valueCombo(tr("Анизотропная фильтрация", "Anisotropic filtering"), &v.textureFilter, filters, 4, 260 * s);
  const bool on = v.textureFilter == 4 || v.textureFilter == 8 || v.textureFilter == 16;
  launcherHelp(on ? tr("крыши и стены под углом чёткие вдаль, узор не рябит",
                       "roofs and walls at an angle stay sharp, patterns do not shimmer")
                  : tr("мягче вдаль, мелкий узор рябит на бегу", "softer at a distance, fine patterns shimmer"));
  const Entry samples[] = {{0, tr("Выкл.", "Off")}, {2, "2×"}, {4, "4×"}, {8, "8×"}};
  valueCombo(tr("Сглаживание MSAA", "MSAA anti-aliasing"), &v.msaa, samples, 4, 260 * s);

  ImGui::BeginDisabled(!e.taa);
  qmui::Toggle(tr("Сглаживание TAA", "TAA anti-aliasing"), &v.taa);
  ImGui::EndDisabled();
  launcherHelp(v.upscale == 3 ? tr("временное увеличение копит кадр само — TAA при нём не нужен",
                                   "temporal upscaling accumulates the frame itself — TAA is not used")
                              : tr("решётки и провода без мерцания, кадр чуть мягче",
                                   "no shimmer on grates and wires, slightly softer"));
  ImGui::BeginDisabled(!e.taaStrength);
  ImGui::SetNextItemWidth(220 * s);
  ImGui::SliderFloat(tr("Сила TAA", "TAA strength"), &v.taaStrength, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  ImGui::EndDisabled();
  launcherHelp(tr("больше — чище стоящая картинка и мягче движение; меньше — резче движущийся кадр",
                  "higher — cleaner still frames, softer motion; lower — sharper motion"));

  qmui::Toggle(tr("Сглаживание SMAA", "SMAA anti-aliasing"), &v.smaa);
  launcherHelp(tr("ищет края по кадру и сглаживает их: решётки и провода без ступенек, кадр не мылит",
                  "finds edges in the frame and smooths them: no stair-stepping on grates and wires, no blur"));
}

void postProcessingChoice(DisplayValues& v, const DisplayEnables& e, float s) {
  const Entry posts[] = {{0, tr("Как на iPad", "As on the iPad")}, {1, tr("Улучшенная", "Enhanced")}};
  valueCombo(tr("Постобработка", "Post-processing"), &v.post, posts, 2, 260 * s);
  ImGui::BeginDisabled(!e.postStrength);
  ImGui::SetNextItemWidth(220 * s);
  ImGui::SliderFloat(tr("Сила", "Strength"), &v.postStrength, 0.0f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  ImGui::EndDisabled();
  launcherHelp(v.post == 1 ? tr("свечение неба и белых стен, мягкие света, цвет по LUT (<папка игрока>/lut.png)",
                                "glow of the sky and white walls, soft highlights, LUT grading (<player folder>/lut.png)")
                           : tr("кадр как в оригинале", "the frame as in the original"));
}

// God rays, motion blur, floor reflections, runner shadows, lens flare and colour grading.
void effectChoices(DisplayValues& v, const DisplayEnables& e, float s) {
  qmui::Toggle(tr("Лучи солнца", "God rays"), &v.godRays);
  launcherHelp(tr("против солнца — лучи из-за краёв зданий", "against the sun — rays from behind buildings"));
  qmui::Toggle(tr("Размытие в движении", "Motion blur"), &v.motionBlur);
  launcherHelp(tr("на бегу края кадра размываются по движению", "edges of the frame blur when running"));
  qmui::Toggle(tr("Отражения на полах", "Floor reflections"), &v.ssr);
  ImGui::SameLine();
  ImGui::BeginDisabled(!e.ssrStrength);
  ImGui::SetNextItemWidth(160 * s);
  ImGui::SliderFloat(tr("Сила##ssr", "Strength##ssr"), &v.ssrStrength, 0.05f, 1.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
  ImGui::EndDisabled();
  launcherHelp(tr("в крышах и полах отражаются дома и бегун", "buildings and the runner reflect in roofs and floors"));
  qmui::Toggle(tr("Тени от бегунов", "Runner shadows"), &v.runnerShadows);
  launcherHelp(tr("тень героини, соперника и полиции на полу и стенах", "shadows of the heroine, rival and police"));
  qmui::Toggle(tr("Блик солнца", "Lens flare"), &v.lensFlare);
  launcherHelp(tr("ореол и блики объектива, когда солнце в кадре", "glare and lens ghosts when the sun is in view"));
  const Entry grades[] = {{0, tr("Выкл.", "Off")},
                          {1, tr("Тёплая", "Warm")},
                          {2, tr("Холодная", "Cold")},
                          {3, tr("Как в игре 2008 года", "Like the 2008 game")}};
  valueCombo(tr("Цветокоррекция", "Color grading"), &v.grade, grades, 4, 260 * s);
}

void customTexturesChoice(DisplayValues& v) {
  qmui::Toggle(tr("Свои текстуры", "Custom textures"), &v.texturePack);
  ImGui::SameLine();
  if (ImGui::SmallButton(tr("Папка", "Folder"))) {
    const std::string folder = gfx::texturesDir();
    port::files::makeFolders(folder, 0755);  // a failure is logged, and shows as the opener's
    openURL(("file://" + folder).c_str());
  }
  launcherHelp(tr("PNG по имени-хэшу текстуры; оригиналы выгружает ostrel --dump-textures",
                  "PNG named by the texture hash; ostrel --dump-textures dumps the originals"));
}

// A running job shows its progress and a stop button; otherwise the button that starts one.
void hdTexturesRow(const hd::Status& job, const DisplayEnables& e, float s, bool ru) {
  if (job.running) {
    const float fraction = job.total > 0 ? static_cast<float>(job.done) / static_cast<float>(job.total) : 0.0f;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    qmui::ProgressBar(fraction, ImVec2(260 * s, height));
    if (job.total > 0) {
      const std::string overlay = std::to_string(job.done) + " / " + std::to_string(job.total);
      const ImVec2 size = ImGui::CalcTextSize(overlay.c_str());
      ImGui::GetWindowDrawList()->AddText(ImVec2(at.x + (260 * s - size.x) / 2, at.y + (height - size.y) / 2),
                                          ImGui::GetColorU32(ImGuiCol_Text), overlay.c_str());
    }
    ImGui::SameLine();
    if (ImGui::SmallButton(tr("Стоп", "Stop"))) hd::stop(false);
    dimText(job.message);
    return;
  }
  ImGui::BeginDisabled(!e.hdButton);
  if (qmui::Button(tr("Сделать HD-текстуры", "Make HD textures"))) hd::start(s_hdGame, ru);
  ImGui::EndDisabled();
  launcherHelp(tr("Real-ESRGAN ×4 на видеокарте (Vulkan): полчаса и больше, до 3 ГБ; только у вас",
                  "Real-ESRGAN ×4 on the GPU (Vulkan): half an hour or more, up to 3 GB; stays on your PC"));
  if (!job.message.empty()) dimText(job.message);
  if (!job.error.empty()) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(qmui::Color(kErrorColour), "%s", job.error.c_str());
    ImGui::PopTextWrapPos();
  }
}

void scaleRow(float scale) {
  qmui::SectionTitle(tr("Масштаб", "Scale"));
  ImGui::Text(tr("Масштаб экрана: %.2f", "Display scale: %.2f"), static_cast<double>(scale));
  launcherHelp(tr("— из системы; вручную — OSTREL_UI_SCALE.", "— from the system; by hand — OSTREL_UI_SCALE."));
}

// The keys go from the store at once, the values are read again.
void resetRow(DisplayValues* values, float s) {
  ImGui::Dummy(ImVec2(0, 8 * s));
  if (qmui::Button(tr("Сбросить настройки экрана", "Reset display settings"))) {
    resetDisplaySettings(values);
  }
  launcherHelp(tr("— как при первом запуске; сохранятся по «Играть»", "— as on the first run; saved on Play"));
}

}  // namespace

void displayTab(DisplayValues* values, float scale) {
  DisplayValues& v = *values;
  const float s = scale;
  const bool ru = s_russian.load();
  const int monitors = displayCount();

  // Every control's enable comes from the values as the frame begins.
  correctDisplayValues(values, monitors);
  const hd::Status job = hd::status();
  const DisplayEnables e = displayEnables(v, monitors, job.running, !s_hdGame.empty());

  graphicsChoice(v);
  monitorChoice(v, e, monitors, ru);
  windowModeChoice(v, ru);
  fullscreenResolutionChoice(v, e, s);
  widescreenChoice(v, e);
  windowSystemChoice(v, e, s);

  // The rest follows the player's own settings.
  ImGui::BeginDisabled(!e.remastered);
  frameRateChoice(v, ru);
  vsyncChoice(v, e);
  upscalingChoice(v, e, s, ru);
  renderResolutionChoice(v, e, s);
  qualityChoices(v, e, s);
  postProcessingChoice(v, e, s);
  effectChoices(v, e, s);
  customTexturesChoice(v);
  ImGui::EndDisabled();

  // High-resolution textures, also under Original.
  hdTexturesRow(job, e, s, ru);
  scaleRow(scale);
  resetRow(values, s);
}

}  // namespace port::platform
