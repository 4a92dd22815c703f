#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/launcher/Language.h"
#include "support/imgui/HeadlessGui.h"
#include "ui/Widgets.h"

namespace platform = port::platform;

namespace {

TEST(GameLanguageCombo, LabelsFollowTheTableByteForByte) {
  const char* english[] = {"English", "Deutsch", "Español", "Français", "Italiano",
                           "Japanese", "Korean", "Chinese (Simplified)", "Русский"};
  const char* russian[] = {"English", "Deutsch", "Español", "Français", "Italiano",
                           "Японский", "Корейский", "Китайский (упрощённый)", "Русский"};
  const char* codes[] = {"en", "de", "es_ES", "fr", "it", "ja", "ko", "zh_CN", "ru"};
  for (int i = 0; i < platform::kGameLanguageCount; ++i) {
    EXPECT_STREQ(platform::kGameLanguages[i].code, codes[i]);
    EXPECT_STREQ(platform::gameLanguageLabel(codes[i], false), english[i]);
    EXPECT_STREQ(platform::gameLanguageLabel(codes[i], true), russian[i]);
  }
  for (const char* other : {"auto", "", "pt", "EN", "es", "zh_CN "}) {
    EXPECT_STREQ(platform::gameLanguageLabel(other, false), "As in the game") << other;
    EXPECT_STREQ(platform::gameLanguageLabel(other, true), "Как в игре") << other;
  }
}

TEST(GameLanguageCombo, HelpArrowDependsOnTheGlyph) {
  EXPECT_EQ(platform::gameLanguageHelp(false, true),
            "As in the game — the one chosen in its Language window, the first time — the system language. It can "
            "also be changed in the game: Options → Language.");
  EXPECT_NE(platform::gameLanguageHelp(false, false).find("Options -> Language."), std::string::npos);
  EXPECT_EQ(platform::gameLanguageHelp(true, false),
            "«Как в игре» — выбранный в её окне «Язык», а в первый раз — язык системы. Сменить можно и в самой игре: "
            "Настройки -> Язык.");
  EXPECT_NE(platform::gameLanguageHelp(true, true).find("Настройки → Язык."), std::string::npos);
}

class ComboClicks : public testing::Test {
 protected:
  void SetUp() override {
    qmui::ApplyStyle(1);
    testui::HeadlessGui::plainShapes();
  }
  // One frame with the combo at the window's start; its frame's rectangle is kept.
  bool frame() {
    gui_.begin();
    origin_ = ImGui::GetCursorScreenPos();
    height_ = ImGui::GetFrameHeight();
    const bool changed = platform::gameLanguageComboBox(value_, kWidth);
    gui_.end();
    return changed;
  }
  void click(ImVec2 p) {
    ImGui::GetIO().AddMousePosEvent(p.x, p.y);
    frame();
    ImGui::GetIO().AddMouseButtonEvent(0, true);
    changed_ = frame() || changed_;
    ImGui::GetIO().AddMouseButtonEvent(0, false);
    changed_ = frame() || changed_;
  }
  // The centre of entry i of the open list (0 is "As in the game").
  ImVec2 entry(int i) {
    ImGuiWindow* popup = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && std::strncmp(w->Name, "##Combo_", 8) == 0) popup = w;
    EXPECT_NE(popup, nullptr);
    if (!popup) return ImVec2(-100, -100);
    const ImGuiStyle& s = ImGui::GetStyle();
    // Ten rows make the list's content, which may be scrolled.
    const float pitch = (popup->ContentSize.y + s.ItemSpacing.y) / 10;
    return ImVec2(popup->Pos.x + popup->Size.x / 2, popup->DC.CursorStartPos.y + i * pitch + pitch / 2);
  }
  void choose(int i) {
    changed_ = false;
    click(ImVec2(origin_.x + kWidth / 2, origin_.y + height_ / 2));
    // A new popup takes its size and place over the next frames.
    for (int k = 0; k < 3; ++k) frame();
    click(entry(i));
  }
  static constexpr float kWidth = 240;
  testui::HeadlessGui gui_;
  std::string value_;
  ImVec2 origin_;
  float height_ = 0;
  bool changed_ = false;
};

TEST_F(ComboClicks, UnknownCodeStaysUntilAChoiceAndChoicesSetCodes) {
  value_ = "pt";
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(frame());
  EXPECT_EQ(value_, "pt");

  choose(2);  // Deutsch
  EXPECT_TRUE(changed_);
  EXPECT_EQ(value_, "de");
  choose(9);  // the last row
  EXPECT_EQ(value_, "ru");
  choose(0);
  EXPECT_TRUE(changed_);
  EXPECT_EQ(value_, "auto");
  choose(0);  // already "auto"
  EXPECT_FALSE(changed_);
  EXPECT_EQ(value_, "auto");
}

TEST_F(ComboClicks, TheSectionDrawsInBothLanguages) {
  for (bool russian : {false, true}) {
    platform::s_russian = russian;
    std::string value = "fr";
    gui_.begin();
    EXPECT_FALSE(platform::gameLanguageSection(value, kWidth));
    gui_.end();
    EXPECT_EQ(value, "fr");
  }
  platform::s_russian = false;
}

}  // namespace
