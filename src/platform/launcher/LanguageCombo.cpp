// The launcher's control for the game language. Codes it does not know stay as they are until the
// player picks something, so a language set elsewhere survives the launcher's commit.
#include <imgui.h>

#include <cstring>

#include "platform/launcher/Language.h"
#include "ui/Widgets.h"

namespace port::platform {

const GameLanguage kGameLanguages[kGameLanguageCount] = {
    {"en", "English", "English"},
    {"de", "Deutsch", "Deutsch"},
    {"es_ES", "Español", "Español"},
    {"fr", "Français", "Français"},
    {"it", "Italiano", "Italiano"},
    {"ja", "Японский", "Japanese"},
    {"ko", "Корейский", "Korean"},
    {"zh_CN", "Китайский (упрощённый)", "Chinese (Simplified)"},
    {"ru", "Русский", "Русский"},
};

namespace {

const char* asInGame(bool russian) { return russian ? "Как в игре" : "As in the game"; }

int rowOf(const std::string& value) {
  for (int i = 0; i < kGameLanguageCount; ++i)
    if (value == kGameLanguages[i].code) return i;
  return -1;
}

}  // namespace

const char* gameLanguageLabel(const std::string& value, bool russian) {
  const int row = rowOf(value);
  if (row < 0) return asInGame(russian);
  return russian ? kGameLanguages[row].russian : kGameLanguages[row].english;
}

std::string gameLanguageHelp(bool russian, bool arrow) {
  const std::string a = arrow ? "→" : "->";
  return russian ? "«Как в игре» — выбранный в её окне «Язык», а в первый раз — язык системы. Сменить можно и в "
                   "самой игре: Настройки " + a + " Язык."
                 : "As in the game — the one chosen in its Language window, the first time — the system language. "
                   "It can also be changed in the game: Options " + a + " Language.";
}

bool gameLanguageComboBox(std::string& value, float width) {
  const bool russian = s_russian.load();
  const int row = rowOf(value);
  bool changed = false;
  ImGui::SetNextItemWidth(width);
  // All ten rows at once: the default height would scroll the last two out of sight.
  if (ImGui::BeginCombo("##language", gameLanguageLabel(value, russian), ImGuiComboFlags_HeightLargest)) {
    if (ImGui::Selectable(asInGame(russian), row < 0)) {
      changed = value != "auto";
      value = "auto";
    }
    if (row < 0) ImGui::SetItemDefaultFocus();
    for (int i = 0; i < kGameLanguageCount; ++i) {
      const GameLanguage& l = kGameLanguages[i];
      ImGui::PushID(i);
      if (ImGui::Selectable(russian ? l.russian : l.english, row == i)) {
        changed = changed || value != l.code;
        value = l.code;
      }
      ImGui::PopID();
      if (row == i) ImGui::SetItemDefaultFocus();
    }
    ImGui::EndCombo();
  }
  return changed;
}

bool gameLanguageSection(std::string& value, float width) {
  const bool russian = s_russian.load();
  qmui::SectionTitle(russian ? "Язык игры" : "Game language");
  const bool changed = gameLanguageComboBox(value, width);
  launcherHelp(gameLanguageHelp(russian, launcherArrowGlyph()).c_str());
  return changed;
}

}  // namespace port::platform
