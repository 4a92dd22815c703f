// The top of the launcher window: the title row with the logo, the cloud indicator and "About",
// the subtitle, the banner that offers a newer release, and the About dialog.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "platform/launcher/Language.h"
#include "platform/launcher/LauncherWindow.h"
#include "platform/launcher/WebPage.h"
#include "platform/update/Update.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"

namespace port::platform {

namespace {

constexpr const char* kShownVersion = "1.6.2";
constexpr const char* kMakerSite = "corvanta.invalid";
constexpr const char* kMakerAddress = "https://corvanta.invalid";
constexpr const char* kSourceAddress = "https://github.com/corvanta/corvanta";

const char* tr(const char* ru, const char* en) { return s_russian.load() ? ru : en; }

ImTextureRef textureOf(SDL_Texture* t) { return ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<intptr_t>(t))); }

BrandTexture s_logoText, s_logoFull;

const char* maker() { return tr("от разработчиков Corvanta", "by the Corvanta developers"); }

const char* subtitle() { return tr("PC-порт для Skyrend (iPad)", "PC port for Skyrend (iPad)"); }

// A button's width, its label measured in the face buttons draw it in.
float buttonWidth(const char* label) {
  ImGui::PushFont(qmui::GetFonts().medium, 0.0f);
  const float width = 2 * ImGui::GetStyle().FramePadding.x + ImGui::CalcTextSize(label).x;
  ImGui::PopFont();
  return width;
}

float rightEdgeFor(const char* label) { return ImGui::GetWindowContentRegionMax().x - buttonWidth(label); }

}  // namespace

std::string downloadLabel(int64_t done, int64_t total, bool russian) {
  if (total < 1) return russian ? "Скачивание…" : "Downloading…";
  char text[160];
  std::snprintf(text, sizeof text, russian ? "Скачивание… %.0f из %.0f МБ" : "Downloading… %.0f of %.0f MB",
                static_cast<double>(done) / 1048576.0, static_cast<double>(total) / 1048576.0);
  return text;
}

void loadHeaderTextures(SDL_Renderer* renderer) {
  s_logoText = loadBrandTexture(renderer, "logo-text.png");
  s_logoFull = loadBrandTexture(renderer, "logo-full.png");
  appIconTexture() = loadBrandTexture(renderer, "app-icon-256.png");
}

void releaseHeaderTextures() {
  for (BrandTexture* t : {&s_logoText, &s_logoFull, &appIconTexture()}) {
    if (t->texture != nullptr) SDL_DestroyTexture(t->texture);
    *t = BrandTexture{};
  }
}

void drawStartingLogo(float displayWidth, float top, float height) {
  if (s_logoFull.texture == nullptr || s_logoFull.height <= 0) return;
  const float width = height * static_cast<float>(s_logoFull.width) / s_logoFull.height;
  ImGui::SetCursorScreenPos(ImVec2((displayWidth - width) / 2, top));
  ImGui::Image(textureOf(s_logoFull.texture), ImVec2(width, height));
}

void openPage(const WindowState& window, const std::string& url) {
  if (window.shotMode || url.empty()) return;
  openWebPage(url);
}

void titleRow(WindowState& window) {
  const float s = window.scale;
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const char* about = tr("О порте", "About");
  const float aboutWidth = buttonWidth(about);
  if (s_logoText.texture != nullptr && s_logoText.height > 0) {
    const float h = 30 * s;
    ImGui::Image(textureOf(s_logoText.texture), ImVec2(h * static_cast<float>(s_logoText.width) / s_logoText.height, h));
  } else {
    qmui::Title("Corvanta");
  }
  const ImVec2 after = ImGui::GetCursorScreenPos();
  const float aboutX = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - style.WindowPadding.x - aboutWidth;
  cloudHeaderStatus(window, aboutX - 14 * s, top.y);
  ImGui::SetCursorScreenPos(ImVec2(aboutX, top.y));
  if (qmui::Button(about, qmui::ButtonKind::Ghost)) s_aboutOpen = true;
  ImGui::SetCursorScreenPos(after);
  ImGui::Dummy(ImVec2(0, 0));

  const float line = ImGui::GetTextLineHeight();
  if (appIconTexture().texture != nullptr) {
    const float icon = 1.25f * line;
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - (icon - line) / 2);
    appIconImage(icon);
    ImGui::SameLine(0, 8 * s);
  }
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled("%s — %s %s · %s", "Corvanta", subtitle(), maker(), kShownVersion);
  ImGui::PopTextWrapPos();
  ImGui::Separator();
  updateBanner(window);
}

void updateBanner(WindowState& window) {
  static bool s_dismissed = false;
  const float s = window.scale;
  const update::Status st = update::status();
  const bool shown = st.state == 3 || st.state == 4 || st.state == 5 || st.state == 6 ||
                     (st.state == 7 && !st.version.empty());
  if (!shown || s_dismissed) return;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, qmui::Color(qmui::palette::kPanel));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 12 * s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14 * s, 10 * s));
  ImGui::BeginChild("##update", ImVec2(0, 0),
                    ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_AlwaysUseWindowPadding);
  const qmui::Fonts& fonts = qmui::GetFonts();
  char title[160];
  std::snprintf(title, sizeof title, tr("Доступна версия %s", "Version %s is available"), st.version.c_str());
  ImGui::PushFont(fonts.bold, 0.0f);
  ImGui::TextUnformatted(title);
  ImGui::PopFont();
  ImGui::SameLine();
  ImGui::TextDisabled(tr("у вас %s", "you have %s"), update::currentVersion().c_str());
  if (!st.notes.empty()) {
    ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    if (ImGui::TreeNode(tr("Что нового", "What's new"))) {
      // Long notes scroll inside a box of a few lines, so the tabs, Play and Quit keep their room.
      const float wrap = ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ScrollbarSize;
      const float textHeight = ImGui::CalcTextSize(st.notes.c_str(), nullptr, false, std::max(wrap, 1.0f)).y;
      const float line = ImGui::GetTextLineHeightWithSpacing();
      const float most = std::max(2 * line, std::min(8 * line, ImGui::GetIO().DisplaySize.y / 4));
      const float height = std::min(textHeight, most);
      ImGui::BeginChild("##notes", ImVec2(0, height), ImGuiChildFlags_None, ImGuiWindowFlags_None);
      ImGui::TextWrapped("%s", st.notes.c_str());
      ImGui::EndChild();
      ImGui::TreePop();
    }
  }
  bool buttons = false;
  switch (st.state) {
    case 4: {
      const std::string text = downloadLabel(st.done, st.total, s_russian.load());
      const float fraction = st.total < 1 ? 0.0f : static_cast<float>(static_cast<double>(st.done) / st.total);
      ImGui::ProgressBar(std::clamp(fraction, 0.0f, 1.0f), ImVec2(-1, 0), text.c_str());
      break;
    }
    case 5:
      ImGui::TextDisabled("%s", tr("Проверка подписи и установка…", "Checking the signature and installing…"));
      if (window.quit)
        ImGui::TextWrapped("%s", tr("Лаунчер закроется, когда установка закончится",
                                    "The launcher closes once the install has finished"));
      break;
    case 6:
      ImGui::TextDisabled("%s", tr("Готово — перезапуск…", "Done — restarting…"));
      break;
    case 7:
      ImGui::PushStyleColor(ImGuiCol_Text, qmui::Color(qmui::palette::kDanger));
      ImGui::TextWrapped("%s", st.message.c_str());
      ImGui::PopStyleColor();
      buttons = true;
      break;
    default:
      buttons = true;
      break;
  }
  if (buttons) {
    if (st.canInstall) {
      if (qmui::Button(st.state == 7 ? tr("Ещё раз", "Try again") : tr("Обновить", "Update"), qmui::ButtonKind::Primary))
        update::install(s_russian.load());
      launcherHelp(tr("скачается, сверится подпись, лаунчер перезапустится; игра и сохранения не трогаются",
                      "downloads, checks the signature and restarts the launcher; your game and saves stay"));
    } else {
      if (qmui::Button(tr("Скачать", "Download"), qmui::ButtonKind::Primary)) openPage(window, st.page);
      launcherHelp(tr("эту установку лаунчер сам не обновит — страница выпуска",
                      "the launcher can't update this install itself — the release page"));
    }
    const char* later = tr("Не сейчас", "Not now");
    ImGui::SameLine(rightEdgeFor(later));
    if (qmui::Button(later, qmui::ButtonKind::Ghost)) s_dismissed = true;
    window.notNow = ImGui::GetItemRectMin();
    window.notNowSize = ImGui::GetItemRectSize();
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  ImGui::Spacing();
}

void aboutDialog(WindowState& window) {
  const float s = window.scale;
  if (s_aboutOpen && !ImGui::IsPopupOpen("##about")) ImGui::OpenPopup("##about");
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 32 * s, 560 * s), 0));
  if (!ImGui::BeginPopupModal("##about", nullptr,
                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_NoSavedSettings))
    return;
  if (s_logoFull.texture != nullptr && s_logoFull.height > 0) {
    const float h = 96 * s, w = h * static_cast<float>(s_logoFull.width) / s_logoFull.height;
    ImGui::SetCursorPosX((ImGui::GetWindowWidth() - w) / 2);
    ImGui::Image(textureOf(s_logoFull.texture), ImVec2(w, h));
    ImGui::Spacing();
  }
  if (appIconTexture().texture != nullptr) {
    appIconImage(52 * s);
    ImGui::SameLine(0, 14 * s);
  }
  ImGui::BeginGroup();
  qmui::Title("Corvanta");
  ImGui::TextDisabled("%s · %s %s · %s", subtitle(), tr("версия", "version"), kShownVersion, maker());
  ImGui::EndGroup();
  ImGui::Spacing();
  ImGui::TextWrapped("%s", tr("Corvanta — неофициальный порт. Skyrend — товарный знак его владельца, который не связан "
                              "с проектом и не одобряет его. Все ресурсы игры берутся из вашей собственной копии, "
                              "которую вы выбрали или скачали сами; у программы нет прав на игру.",
                              "Corvanta is an unofficial port. Skyrend is a trademark of its owner, who is not "
                              "affiliated with this project and does not endorse it. Every game asset comes from your "
                              "own copy, chosen or downloaded by you; the program holds no rights to the game."));
  ImGui::TextDisabled("%s", tr("Skyrend © его правообладатель. Все права защищены.",
                              "Skyrend © its owner. All rights reserved."));
  ImGui::Spacing();
  ImGui::Spacing();
  if (qmui::Button(kMakerSite)) openPage(window, kMakerAddress);
  ImGui::SameLine();
  if (qmui::Button(tr("Исходный код и выпуски", "Source code and releases"))) openPage(window, kSourceAddress);
  const char* close = tr("Закрыть", "Close");
  ImGui::SameLine(ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x - buttonWidth(close));
  if (qmui::Button(close, qmui::ButtonKind::Primary) || ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    s_aboutOpen = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace port::platform
