#include <gtest/gtest.h>

#include <cmath>

#include "support/imgui/HeadlessGui.h"
#include "ui/Widgets.h"

namespace {

// Every length and colour of the style, so that two styles can be compared without padding bytes.
void expectSameStyle(const ImGuiStyle& a, const ImGuiStyle& b) {
  auto v2 = [](ImVec2 x, ImVec2 y) { return x.x == y.x && x.y == y.y; };
  EXPECT_TRUE(v2(a.WindowPadding, b.WindowPadding));
  EXPECT_TRUE(v2(a.FramePadding, b.FramePadding));
  EXPECT_TRUE(v2(a.ItemSpacing, b.ItemSpacing));
  EXPECT_TRUE(v2(a.ItemInnerSpacing, b.ItemInnerSpacing));
  EXPECT_TRUE(v2(a.CellPadding, b.CellPadding));
  EXPECT_TRUE(v2(a.SeparatorTextPadding, b.SeparatorTextPadding));
  EXPECT_TRUE(v2(a.WindowMinSize, b.WindowMinSize));
  EXPECT_TRUE(v2(a.TouchExtraPadding, b.TouchExtraPadding));
  EXPECT_TRUE(v2(a.DisplaySafeAreaPadding, b.DisplaySafeAreaPadding));
  const float fa[] = {a.WindowRounding,
                      a.ChildRounding,
                      a.PopupRounding,
                      a.FrameRounding,
                      a.IndentSpacing,
                      a.ScrollbarSize,
                      a.ScrollbarRounding,
                      a.GrabMinSize,
                      a.GrabRounding,
                      a.TabRounding,
                      a.FontScaleDpi,
                      a.PopupBorderSize,
                      a.SeparatorTextBorderSize,
                      a.LogSliderDeadzone,
                      a.ColumnsMinSpacing,
                      a.TabBarOverlineSize,
                      a.FontSizeBase,
                      a.Alpha};
  const float fb[] = {b.WindowRounding,
                      b.ChildRounding,
                      b.PopupRounding,
                      b.FrameRounding,
                      b.IndentSpacing,
                      b.ScrollbarSize,
                      b.ScrollbarRounding,
                      b.GrabMinSize,
                      b.GrabRounding,
                      b.TabRounding,
                      b.FontScaleDpi,
                      b.PopupBorderSize,
                      b.SeparatorTextBorderSize,
                      b.LogSliderDeadzone,
                      b.ColumnsMinSpacing,
                      b.TabBarOverlineSize,
                      b.FontSizeBase,
                      b.Alpha};
  for (size_t i = 0; i < sizeof fa / sizeof fa[0]; ++i) EXPECT_EQ(fa[i], fb[i]) << "length " << i;
  for (int i = 0; i < ImGuiCol_COUNT; ++i) {
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(a.Colors[i]), ImGui::ColorConvertFloat4ToU32(b.Colors[i]))
        << ImGui::GetStyleColorName(i);
  }
}

TEST(ApplyStyle, AppliedTwiceOrAfterAnotherScaleEqualsAppliedOnce) {
  testui::HeadlessGui gui;
  qmui::ApplyStyle(2);
  const ImGuiStyle once = ImGui::GetStyle();
  qmui::ApplyStyle(2);
  expectSameStyle(ImGui::GetStyle(), once);
  qmui::ApplyStyle(1);
  qmui::ApplyStyle(2);
  expectSameStyle(ImGui::GetStyle(), once);

  EXPECT_EQ(qmui::Scale(), 2);
  EXPECT_EQ(once.WindowPadding.x, 48);
  EXPECT_EQ(once.WindowPadding.y, 40);
  EXPECT_EQ(once.FramePadding.x, 32);
  EXPECT_EQ(once.ChildRounding, 40);
  EXPECT_EQ(once.FontScaleDpi, 2);
  EXPECT_EQ(once.ButtonTextAlign.x, 0.5f);  // not a length: never scaled
}

TEST(ApplyStyle, PaletteLandsInItsSlots) {
  testui::HeadlessGui gui;
  ImGuiStyle dark;
  ImGui::StyleColorsDark(&dark);
  qmui::ApplyStyle(1);
  const ImGuiStyle& st = ImGui::GetStyle();
  struct Row {
    ImGuiCol slot;
    ImU32 packed;
  };
  const Row rows[] = {
      {ImGuiCol_Text, 0xFFFFFFFF},
      {ImGuiCol_TextDisabled, 0xFFBCB2B0},
      {ImGuiCol_WindowBg, 0xFF241D19},
      {ImGuiCol_ModalWindowDimBg, qmui::Packed(0xFF241D19, 0.6f)},
      {ImGuiCol_ChildBg, 0xFF312721},
      {ImGuiCol_Border, 0xFF2F2D26},
      {ImGuiCol_ScrollbarBg, 0x00000000},
      {ImGuiCol_FrameBgHovered, 0xFF514137},
      {ImGuiCol_Button, 0xFF40332C},
      {ImGuiCol_ButtonHovered, 0xFF332923},
      {ImGuiCol_NavCursor, 0xFFEE5169},
      {ImGuiCol_TextSelectedBg, qmui::Packed(0xFFEE5169, 0.35f)},
      {ImGuiCol_PlotLines, 0xFFD9D9D9},
      {ImGuiCol_TableRowBgAlt, IM_COL32(255, 255, 255, 8)},
      // Slots the look leaves to the dark preset.
      {ImGuiCol_TreeLines, ImGui::ColorConvertFloat4ToU32(dark.Colors[ImGuiCol_TreeLines])},
  };
  for (const Row& r : rows)
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(st.Colors[r.slot]), r.packed)
        << ImGui::GetStyleColorName(r.slot);
}

TEST(ApplyStyle, ScaleThatIsNoLengthFallsBackToOne) {
  testui::HeadlessGui gui;
  for (float bad : {0.0f, -2.0f, NAN, INFINITY}) {
    qmui::ApplyStyle(bad);
    EXPECT_EQ(qmui::Scale(), 1) << bad;
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 24) << bad;
  }
}

TEST(Color, AlphaFactorAndPackedRounding) {
  testui::HeadlessGui gui;
  struct Row {
    unsigned int packed;
    float alpha;
    unsigned int want;
  };
  const Row rows[] = {
      {0xFFEE5169, 1.0f, 0xFFEE5169},  {0xFFEE5169, 0.6f, 0x99EE5169},  // 153 of 255
      {0xFFEE5169, 0.35f, 0x59EE5169},                                  // 89.25 rounds to 89
      {0x80FFFFFF, 0.5f, 0x40FFFFFF},  {0xFF241D19, 0.0f, 0x00241D19},
      {0xFF241D19, 2.0f, 0xFF241D19},  // saturates
      {0xFF241D19, -1.0f, 0x00241D19}, {0xFF241D19, NAN, 0x00241D19},
  };
  for (const Row& r : rows)
    EXPECT_EQ(qmui::Packed(r.packed, r.alpha), r.want) << std::hex << r.packed << " " << r.alpha;
  const ImVec4 c = qmui::Color(0xFF0000FF, 0.5f);
  EXPECT_EQ(c.x, 1.0f);
  EXPECT_EQ(c.z, 0.0f);
  EXPECT_EQ(c.w, 0.5f);
}

}  // namespace
