#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/imgui/HeadlessGui.h"
#include "ui/Widgets.h"

namespace {

using testui::bounds;
using testui::Box;

class WidgetsTest : public testing::Test {
 protected:
  void SetUp() override {
    qmui::ApplyStyle(1);
    testui::HeadlessGui::plainShapes();
  }
  // Mouse input reaches ImGui one event a frame, as it would from a window.
  void mouse(ImVec2 p) { ImGui::GetIO().AddMousePosEvent(p.x, p.y); }
  void button(bool down) { ImGui::GetIO().AddMouseButtonEvent(0, down); }
  void key(ImGuiKey k, bool down) { ImGui::GetIO().AddKeyEvent(k, down); }
  testui::HeadlessGui gui_;
};

TEST_F(WidgetsTest, ToggleKnobEasesAndTurnsBackFromWhereItStands) {
  bool on = false;
  ImVec2 origin;
  float h = 0;
  bool pressed = false;
  auto frame = [&](float dt) {
    gui_.begin(dt);
    origin = ImGui::GetCursorScreenPos();
    h = ImGui::GetFrameHeight();
    pressed = qmui::Toggle("Sound##toggle", &on);
  };
  const float tiny = 1e-6f;
  frame(tiny);
  const Box off = bounds(gui_.list(), qmui::palette::kDanger);
  gui_.end();
  const float d = 4, w = (2 * h - 2 * d) / 2;
  EXPECT_NEAR(off.x0, origin.x + d, 1e-3);
  EXPECT_NEAR(off.width(), w, 1e-3);
  EXPECT_NEAR(off.y0, origin.y + d, 1e-3);
  EXPECT_NEAR(off.height(), h - 2 * d, 1e-3);

  // Press and release on the label (part of the item); the release frame lasts 0.14 s, half the move.
  mouse(ImVec2(origin.x + 2 * h + 20, origin.y + h / 2));
  frame(tiny);
  gui_.end();
  button(true);
  frame(tiny);
  gui_.end();
  button(false);
  frame(0.14f);
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(on);
  const Box turningOn = bounds(gui_.list(), qmui::palette::kSuccess);
  gui_.end();
  EXPECT_NEAR(turningOn.x0, origin.x + d + 0.9375f * w, 1e-2);

  // Flipped again at once: the stored 0.5 stays and the knob follows the new direction's easing.
  button(true);
  frame(tiny);
  gui_.end();
  button(false);
  frame(tiny);
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(on);
  const Box turningOff = bounds(gui_.list(), qmui::palette::kDanger);
  gui_.end();
  EXPECT_NEAR(turningOff.x0, origin.x + d + 0.0625f * w, 1e-2);

  // The rest of the move takes the remaining 0.14 s, not more.
  mouse(ImVec2(900, 700));
  frame(0.1399f);
  gui_.end();
  frame(0.01f);
  const Box rest = bounds(gui_.list(), qmui::palette::kDanger);
  gui_.end();
  EXPECT_NEAR(rest.x0, origin.x + d, 1e-3);
}

TEST_F(WidgetsTest, ToggleWithoutValueOrLabelDrawsNoLabel) {
  gui_.begin();
  EXPECT_FALSE(qmui::Toggle("nothing", nullptr));
  const ImVec2 before = ImGui::GetCursorScreenPos();
  bool v = true;
  qmui::Toggle("##hidden", &v);
  const float h = ImGui::GetFrameHeight();
  EXPECT_NEAR(ImGui::GetItemRectSize().x, 2 * h, 1e-3);  // no label width after "##"
  EXPECT_EQ(ImGui::GetItemRectMin().x, before.x);
  qmui::Toggle(nullptr, &v);
  gui_.end();
}

TEST_F(WidgetsTest, SegmentedShoulderKeysWrapBothWays) {
  const char* labels[] = {"Window", "Fullscreen", "Borderless"};
  struct Row {
    int count;
    int selected;
    ImGuiKey key;
    bool shoulder;
    int want;
    bool changed;
  };
  const Row rows[] = {
      {3, 2, ImGuiKey_GamepadR1, true, 0, true},  {3, 0, ImGuiKey_GamepadL1, true, 2, true},
      {3, 1, ImGuiKey_GamepadR1, true, 2, true},  {3, 1, ImGuiKey_GamepadR1, false, 1, false},
      {1, 0, ImGuiKey_GamepadR1, true, 0, false}, {1, 0, ImGuiKey_GamepadL1, true, 0, false},
      {3, 7, ImGuiKey_GamepadR1, true, 2, true},  {3, -5, ImGuiKey_GamepadL1, true, 0, true},
  };
  // ImGui drops pad keys unless the back end says a pad is there.
  ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_HasGamepad;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "count " << r.count << " selected " << r.selected);
    int selected = r.selected;
    key(r.key, true);
    gui_.begin();
    const bool changed = qmui::Segmented("mode", labels, r.count, &selected, r.shoulder);
    gui_.end();
    key(r.key, false);
    gui_.begin();
    EXPECT_FALSE(qmui::Segmented("mode", labels, r.count, &selected, r.shoulder));  // no repeat
    gui_.end();
    EXPECT_EQ(selected, r.want);
    EXPECT_EQ(changed, r.changed);
  }
}

TEST_F(WidgetsTest, SegmentedLayoutAndClick) {
  const char* labels[] = {"One", "Two", "Three"};
  int selected = 1;
  float h = 0, pad = 0, widths[3] = {};
  ImVec2 o;
  auto frame = [&] {
    gui_.begin();
    o = ImGui::GetCursorScreenPos();
    h = ImGui::GetFrameHeight();
    pad = ImGui::GetStyle().FramePadding.x;
    for (int i = 0; i < 3; ++i) widths[i] = ImGui::CalcTextSize(labels[i]).x + 2 * pad;
    return qmui::Segmented("seg", labels, 3, &selected, false);
  };
  frame();
  const Box track = bounds(gui_.list(), qmui::palette::kRaised);
  const Box chosen = bounds(gui_.list(), qmui::palette::kPanel);
  const ImVec2 itemSize = ImGui::GetItemRectSize();
  gui_.end();
  const float d = 4;
  const float total = 2 * d + 2 * d + widths[0] + widths[1] + widths[2];
  EXPECT_NEAR(track.width(), total, 1e-3);
  EXPECT_NEAR(track.height(), h + 2 * d, 1e-3);
  EXPECT_NEAR(itemSize.x, total, 1e-3);
  EXPECT_NEAR(chosen.x0, o.x + d + widths[0] + d, 1e-3);
  EXPECT_NEAR(chosen.width(), widths[1], 1e-3);
  EXPECT_NEAR(chosen.y0, o.y + d, 1e-3);

  // Clicking the third segment selects it; clicking the selected one changes nothing.
  const ImVec2 third(o.x + d + widths[0] + d + widths[1] + d + widths[2] / 2, o.y + d + h / 2);
  bool changed = false;
  for (int pass = 0; pass < 2; ++pass) {
    mouse(third);
    changed = frame();
    gui_.end();
    button(true);
    changed = changed || frame();
    gui_.end();
    button(false);
    changed = changed || frame();
    gui_.end();
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(changed, pass == 0);
  }

  gui_.begin();
  EXPECT_FALSE(qmui::Segmented("none", labels, 0, &selected, true));
  EXPECT_FALSE(qmui::Segmented("null", nullptr, 3, &selected, true));
  EXPECT_FALSE(qmui::Segmented("nosel", labels, 3, nullptr, true));
  gui_.end();
}

TEST_F(WidgetsTest, ProgressBarFillIsNeverNarrowerThanTall) {
  struct Row {
    float fraction, width, height, fill;  // fill -1: none
  };
  const Row rows[] = {
      {0.01f, 300, 6, 6}, {0.5f, 300, 6, 150}, {2, 300, 6, 300},        {1, 300, 6, 300},    {-1, 300, 6, -1},
      {0, 300, 6, -1},    {NAN, 300, 6, -1},   {INFINITY, 300, 6, 300}, {0.5f, 300, 0, 150},
  };
  const ImU32 fillColour = 0xFF00FF00;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.fraction << " " << r.height);
    gui_.begin();
    const int from = gui_.list()->VtxBuffer.Size;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    qmui::ProgressBar(r.fraction, ImVec2(r.width, r.height), fillColour);
    const ImVec2 item = ImGui::GetItemRectSize();
    const Box track = bounds(gui_.list(), qmui::palette::kBase, from);
    const Box fill = bounds(gui_.list(), fillColour, from);
    gui_.end();
    const float height = r.height > 0 ? r.height : 6;
    EXPECT_NEAR(track.width(), r.width, 1e-3);
    EXPECT_NEAR(track.height(), height, 1e-3);
    EXPECT_EQ(item.x, r.width);
    EXPECT_EQ(item.y, height);
    if (r.fill < 0) {
      EXPECT_EQ(fill.vertices, 0);
    } else {
      EXPECT_NEAR(fill.x0, p.x, 1e-3);
      EXPECT_NEAR(fill.width(), r.fill, 1e-3);
    }
  }
  // A negative width takes the rest of the line.
  gui_.begin();
  const float avail = ImGui::GetContentRegionAvail().x;
  const int from = gui_.list()->VtxBuffer.Size;
  qmui::ProgressBar(1, ImVec2(-1, 0), fillColour);
  EXPECT_NEAR(bounds(gui_.list(), fillColour, from).width(), avail, 1e-3);
  gui_.end();
}

TEST_F(WidgetsTest, GhostButtonHasNoGroundUntilHovered) {
  ImVec2 centre;
  auto frame = [&](qmui::ButtonKind kind, int* from) {
    gui_.begin();
    *from = gui_.list()->VtxBuffer.Size;
    qmui::Button("Ghost", kind, ImVec2(120, 40));
    centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                    (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
  };
  int from = 0;
  frame(qmui::ButtonKind::Ghost, &from);
  for (ImU32 c : testui::colours(gui_.list(), from)) EXPECT_EQ(c, qmui::palette::kText) << std::hex << c;
  gui_.end();
  mouse(centre);
  frame(qmui::ButtonKind::Ghost, &from);
  gui_.end();
  frame(qmui::ButtonKind::Ghost, &from);
  const Box hovered = bounds(gui_.list(), qmui::palette::kHover, from);
  gui_.end();
  EXPECT_NEAR(hovered.width(), 120, 1e-3);
  EXPECT_NEAR(hovered.height(), 40, 1e-3);

  struct Row {
    qmui::ButtonKind kind;
    ImU32 hover;
  };
  const Row rows[] = {{qmui::ButtonKind::Secondary, 0xFF332923},
                      {qmui::ButtonKind::Primary, 0xFFBE4154},
                      {qmui::ButtonKind::Danger, 0xFF211FA6}};
  for (const Row& r : rows) {
    frame(r.kind, &from);
    EXPECT_GT(bounds(gui_.list(), r.hover, from).vertices, 0) << std::hex << r.hover;
    gui_.end();
  }
}

TEST_F(WidgetsTest, SectionTitlesSpaceEveryHeadingButTheFirst) {
  gui_.begin();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  qmui::SectionTitle("First");
  const float firstBottom = ImGui::GetItemRectMax().y;
  const Box firstBar = bounds(gui_.list(), qmui::palette::kAccent);
  const int from = gui_.list()->VtxBuffer.Size;
  qmui::SectionTitle("Second");
  const Box secondBar = bounds(gui_.list(), qmui::palette::kAccent, from);
  gui_.end();
  const float line = 16;  // the heading's size
  EXPECT_NEAR(firstBar.x0, start.x, 1e-3);
  EXPECT_NEAR(firstBar.y0, start.y, 1e-3);
  EXPECT_NEAR(firstBar.width(), 4, 1e-3);
  EXPECT_NEAR(firstBar.height(), line, 1e-3);
  // The 8-pixel gap is an item of its own, so item spacing comes twice.
  EXPECT_NEAR(secondBar.y0, firstBottom + spacing + 8 + spacing, 1e-3);
}

TEST_F(WidgetsTest, PanelGrowsWithItsContent) {
  float height = 0;
  for (int i = 0; i < 3; ++i) {
    gui_.begin();
    if (qmui::BeginPanel("card", ImVec2(300, 0))) {
      ImGui::Dummy(ImVec2(100, 50));
      height = ImGui::GetWindowSize().y;
    }
    qmui::EndPanel();
    gui_.end();
  }
  EXPECT_NEAR(height, 50 + 2 * 16, 1e-3);
  Box ground;
  const ImDrawData* data = ImGui::GetDrawData();
  for (const ImDrawList* list : data->CmdLists) {
    const Box b = bounds(list, qmui::Packed(qmui::palette::kPanel, 0.9f));
    if (b.vertices) ground = b;
  }
  EXPECT_NEAR(ground.width(), 300, 1e-3);
  EXPECT_NEAR(ground.height(), 82, 1e-3);
}

TEST_F(WidgetsTest, TextWidgetsTakeNullAndVeryLongTexts) {
  const std::string longText(200000, 'w');
  gui_.begin();
  qmui::Title(nullptr);
  qmui::Caption(nullptr);
  qmui::SectionTitle(nullptr);
  qmui::Title("");
  qmui::Caption(longText.c_str());
  qmui::Caption("%s %d %n");  // never taken as a format
  qmui::Button(nullptr);
  gui_.end();
  SUCCEED();
}

}  // namespace
