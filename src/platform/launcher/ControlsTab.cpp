// The Controls tab: the touch tuning and the table of each action's key and gamepad button; every
// change takes effect at once and is saved by the input code.
#include <imgui.h>

#include <algorithm>

#include "platform/input/Bindings.h"
#include "platform/input/TouchSwipe.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/LauncherTabs.h"
#include "platform/settings/Settings.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"

namespace port::platform {

namespace {

const char* tr(const char* ru, const char* en) { return s_russian.load() ? ru : en; }

struct ControlRow {
  const char *english, *russian, *platformerEnglish, *platformerRussian;
};
constexpr ControlRow kControlRows[bindings::kActionCount] = {
    {"Swipe up", "Свайп вверх", "Up — jump", "Вверх — прыжок"},
    {"Swipe down", "Свайп вниз", nullptr, nullptr},
    {"Swipe left", "Свайп влево", "Left — run", "Влево — бег"},
    {"Swipe right", "Свайп вправо", "Right — run", "Вправо — бег"},
    {"Two-finger left", "Двумя пальцами влево", nullptr, nullptr},
    {"Two-finger right", "Двумя пальцами вправо", nullptr, nullptr},
    {"Tap", "Тап", "Tap — jump", "Тап — прыжок"},
    {"Tilt left", "Наклон влево", nullptr, nullptr},
    {"Tilt right", "Наклон вправо", nullptr, nullptr},
    {"Pause", "Пауза", nullptr, nullptr},
};

// A slider's width: what the row leaves after its label, the help button and three spacings.
float sliderWidth(const char* label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float help = std::max(28.0f, ImGui::GetFrameHeight());
  return std::max(80.0f, ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(label).x - help - 3 * style.ItemSpacing.x);
}

}  // namespace

const char* controlLabel(int row, bool platformer, bool russian) {
  if (row < 0 || row >= bindings::kActionCount) return "";
  const ControlRow& r = kControlRows[row];
  if (platformer && r.platformerEnglish != nullptr) return russian ? r.platformerRussian : r.platformerEnglish;
  return russian ? r.russian : r.english;
}

std::string bindingCellText(int row, bool pad) {
  if (bindings::capturing() && bindings::captureAction() == row && bindings::capturePad() == pad) return "…";
  const auto action = static_cast<bindings::Action>(row);
  return pad ? std::string(bindings::buttonLabel(action)) : bindings::keyLabel(action);
}

void controlsTab(float /*scale*/) {
  const bool russian = s_russian.load();
  const bool platformer = platformerModeSetting();
  qmui::SectionTitle(tr("Управление", "Controls"));
  if (platformer) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(tr("Режим «обычный платформер» включён: в забеге Весса бежит, пока держат влево или вправо, и останавливается, когда отпускают; прыжок — вверх, Space или кнопка тапа. Касания и мышь в забеге выключены, меню, окна и подсказки работают как обычно. На балке, тросе и склоне наклон — как раньше.",
                              "Platformer mode is on: in a run Vessa runs while left or right is held and stops when released; jump is up, Space or the tap button. Touch and mouse are off during a run; menus, popups and hints work as usual. On beams, ziplines and slopes tilt works as before."));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
  }

  if (ImGui::CollapsingHeader(tr("Сенсорное управление", "Touch controls"), ImGuiTreeNodeFlags_DefaultOpen)) {
    touch::Config c = touch::config();
    bool changed = false;
    const char* distance = tr("Длина свайпа", "Swipe distance");
    ImGui::SetNextItemWidth(sliderWidth(distance));
    changed |= ImGui::SliderInt(distance, &c.distance, 15, 80, "%d", ImGuiSliderFlags_AlwaysClamp);
    launcherHelp(tr("Увеличьте, если короткие движения вызывают случайные действия. Длина указана в точках игрового экрана.",
                    "Increase this if short movements trigger accidental actions. Distance is measured in game screen units."));
    const char* sector = tr("Секторы вверх и вниз", "Up and down sectors");
    ImGui::SetNextItemWidth(sliderWidth(sector));
    changed |= ImGui::SliderInt(sector, &c.verticalSector, 40, 90, "%d°", ImGuiSliderFlags_AlwaysClamp);
    launcherHelp(tr("90° — четыре равных направления. Уменьшите угол, если диагональные свайпы вызывают прыжок вместо бега.",
                    "90° gives four equal directions. Lower the angle if diagonal swipes trigger a jump instead of running."));
    changed |= ImGui::Checkbox(tr("Одно направление на касание", "One direction per touch"), &c.lockDirection);
    launcherHelp(tr("Защищает от прыжка при загибе свайпа вверх. Для нового жеста отпустите палец. Отключите, чтобы бежать и прыгать одним движением.",
                    "Prevents a swipe curving upward from triggering a jump. Lift your finger before the next gesture. Turn off to run and jump in one continuous motion."));
    if (changed) touch::setConfig(c);
    if (qmui::Button(tr("Сбросить настройки тача", "Reset touch controls"))) touch::reset();
    ImGui::Spacing();
  }

  qmui::SectionTitle(tr("Клавиатура и геймпад", "Keyboard and gamepad"));
  launcherHelp(tr("Нажмите клетку и клавишу или кнопку. Esc — отмена. Стрелки, Enter и P работают вместе с назначенным. Shift со свайпом влево или вправо — двумя пальцами. Крестовина и стик — направления всегда. В меню стрелки и крестовина ходят по кнопкам, Enter и A подтверждают, Esc и B — назад. Мышь и касание — как на планшете. Второй геймпад — второй игрок. F11 — во весь экран, F12 — снимок кадра.",
                  "Click a cell, then a key or button. Esc cancels. Arrows, Enter and P stay alongside the binding. Shift with a left or right swipe is two fingers. The D-pad and stick always move. In menus the arrows and D-pad move between buttons, Enter and A confirm, Esc and B go back. Mouse and touch work as on the tablet. A second gamepad is player two. F11 is fullscreen, F12 is a screenshot."));
  const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_PadOuterX;
  if (ImGui::BeginTable("##controls", 3, flags)) {
    ImGui::TableSetupColumn(tr("Действие", "Action"), ImGuiTableColumnFlags_WidthStretch, 1.4f);
    ImGui::TableSetupColumn(tr("Клавиатура", "Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Геймпад", "Gamepad"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int row = 0; row < bindings::kActionCount; ++row) {
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImGui::PushTextWrapPos(0.0f);
      ImGui::TextUnformatted(controlLabel(row, platformer, russian));
      ImGui::PopTextWrapPos();
      for (int pad = 0; pad < 2; ++pad) {
        ImGui::TableSetColumnIndex(1 + pad);
        ImGui::PushID(row * 2 + pad);
        const std::string text = bindingCellText(row, pad != 0);
        if (ImGui::Button(text.c_str(), ImVec2(-1, 0))) bindings::capture(static_cast<bindings::Action>(row), pad != 0);
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  float dz = bindings::deadzone();
  if (ImGui::SliderFloat(tr("Мёртвая зона стика", "Stick deadzone"), &dz, 0.05f, 0.90f, "%.2f", ImGuiSliderFlags_AlwaysClamp))
    bindings::setDeadzone(dz);
  if (qmui::Button(tr("По умолчанию", "Defaults"))) bindings::reset();
}

}  // namespace port::platform
