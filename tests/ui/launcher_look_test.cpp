#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "support/imgui/HeadlessGui.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"

namespace {

using testui::Box;

ImGuiWindow* openPopup() {
  ImGuiContext& g = *GImGui;
  return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
}

class HelpTest : public testing::Test {
 protected:
  explicit HelpTest(ImVec2 display = ImVec2(1280, 720)) : gui_(display) {}
  void SetUp() override {
    port::platform::launcherStyle();
    testui::HeadlessGui::plainShapes();
  }
  void mouse(ImVec2 p) { ImGui::GetIO().AddMousePosEvent(p.x, p.y); }
  void button(bool down) { ImGui::GetIO().AddMouseButtonEvent(0, down); }
  // One frame with a help button whose cursor is placed at `at` (or left where it is).
  void frame(const char* text, ImVec2 at = ImVec2(-1, -1)) {
    gui_.begin();
    if (at.x >= 0) ImGui::SetCursorScreenPos(at);
    ImGui::TextUnformatted("Setting");
    port::platform::launcherHelp(text, true);
    buttonMin_ = ImGui::GetItemRectMin();
    gui_.end();
  }
  void click(const char* text, ImVec2 at) {
    frame(text, at);
    const ImVec2 c(buttonMin_.x + 14, buttonMin_.y + 14);
    mouse(c);
    frame(text, at);
    button(true);
    frame(text, at);
    button(false);
    frame(text, at);
  }
  // The button's side: the frame height, at least 28.
  static float helpSize() {
    return std::max(ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y, 28.0f);
  }
  testui::HeadlessGui gui_;
  ImVec2 buttonMin_;
};

TEST_F(HelpTest, PopupWidthFollowsTheDisplay) {
  click("Short help.", ImVec2(600, 100));
  for (int i = 0; i < 3; ++i) frame("Short help.", ImVec2(600, 100));
  ImGuiWindow* popup = openPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_NEAR(popup->Size.x, 420, 1e-3);
  // Centred on the button, below it with a 6-pixel gap.
  const float h = helpSize();
  EXPECT_NEAR(popup->Pos.x, std::trunc(buttonMin_.x + h / 2 - 210), 1e-3);
  EXPECT_NEAR(popup->Pos.y, buttonMin_.y + h + 6, 1e-3);
}

class NarrowHelpTest : public HelpTest {
 protected:
  NarrowHelpTest() : HelpTest(ImVec2(300, 600)) {}
};

TEST_F(NarrowHelpTest, PopupIsTheDisplayLessSixteenAndStaysInside) {
  click("Short help.", ImVec2(250, 100));
  for (int i = 0; i < 3; ++i) frame("Short help.", ImVec2(250, 100));
  ImGuiWindow* popup = openPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_NEAR(popup->Size.x, 284, 1e-3);
  EXPECT_NEAR(popup->Pos.x, 8, 1e-3);
}

TEST_F(HelpTest, NearTheBottomThePopupOpensAboveAndKeepsItsMeasuredHeight) {
  const std::string text(900, 'w');  // many wrapped lines
  const char* t = text.c_str();
  const ImVec2 at(600, 660);
  click(t, at);
  frame(t, at);
  ASSERT_NE(openPopup(), nullptr);
  for (int i = 0; i < 3; ++i) frame(t, at);
  ImGuiWindow* popup = openPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_GT(popup->Size.y, 80);
  EXPECT_NEAR(popup->Pos.y + popup->Size.y, buttonMin_.y - 6, 1e-3);
  const float settled = popup->Size.y;

  // Closed and opened again: it opens at the stored height in its first frame.
  ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
  frame(t, at);
  ASSERT_EQ(openPopup(), nullptr);
  button(true);
  frame(t, at);
  button(false);
  frame(t, at);
  popup = openPopup();
  ASSERT_NE(popup, nullptr);
  EXPECT_NEAR(popup->Size.y, settled, 1e-3);
}

TEST_F(HelpTest, ReopenedOnANarrowerDisplayTheStoredHeightGrowsByTheWrapRatio) {
  const std::string text(300, 'w');
  const char* t = text.c_str();
  const ImVec2 at(60, 100);
  click(t, at);
  for (int i = 0; i < 3; ++i) frame(t, at);
  ASSERT_NE(openPopup(), nullptr);
  const float pad = ImGui::GetStyle().WindowPadding.y;
  const float wideHeight = openPopup()->Size.y - 2 * pad;  // the body's measured height
  const float h = helpSize();
  const float wrapWide = 420 - 2 * ImGui::GetStyle().WindowPadding.x - (12 + h);

  ImGui::GetCurrentContext()->OpenPopupStack.resize(0);
  ImGui::GetIO().DisplaySize = ImVec2(300, 720);
  frame(t, at);
  button(true);
  frame(t, at);
  button(false);
  frame(t, at);
  ImGuiWindow* popup = openPopup();
  ASSERT_NE(popup, nullptr);
  // Opened at the estimate, before this width's own measurement.
  const float wrapNarrow = 284 - 2 * ImGui::GetStyle().WindowPadding.x - (12 + h);
  EXPECT_NEAR(popup->Size.x, 284, 1e-3);
  EXPECT_NEAR(popup->Size.y, std::trunc(wideHeight * wrapWide / wrapNarrow + 2 * pad), 1.0);
}

TEST_F(HelpTest, HelpAfterAWideItemGoesToTheNextLine) {
  struct Row {
    float itemWidth;
    bool sameLine;
  };
  const float work = 1280 - 2 * 24;
  gui_.begin();
  const float h = std::max(ImGui::GetFrameHeight(), 28.0f);
  gui_.end();
  const Row rows[] = {{100, true}, {work - 12 - h + 1, false}, {work - 12 - h, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.itemWidth);
    gui_.begin();
    ImGui::Button("wide", ImVec2(r.itemWidth, 40));
    const ImVec2 itemMin = ImGui::GetItemRectMin(), itemMax = ImGui::GetItemRectMax();
    port::platform::launcherHelp("help", true);
    const ImVec2 helpMin = ImGui::GetItemRectMin();
    gui_.end();
    if (r.sameLine) {
      EXPECT_NEAR(helpMin.x, itemMax.x + 12, 1e-3);
      EXPECT_NEAR(helpMin.y, (itemMin.y + itemMax.y - h) / 2, 1e-3);  // centred on the item
    } else {
      EXPECT_NEAR(helpMin.x, itemMin.x, 1e-3);
      EXPECT_GT(helpMin.y, itemMax.y);
    }
  }
}

TEST_F(HelpTest, TooltipOnlyForARealMouse) {
  for (ImGuiMouseSource source : {ImGuiMouseSource_Mouse, ImGuiMouseSource_TouchScreen}) {
    SCOPED_TRACE(int(source));
    frame("tip", ImVec2(100, 100));
    ImGui::GetIO().AddMouseSourceEvent(source);
    mouse(ImVec2(buttonMin_.x + 14, buttonMin_.y + 14));
    for (int i = 0; i < 3; ++i) frame("tip", ImVec2(100, 100));
    bool tooltip = false;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      tooltip = tooltip || ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active);
    EXPECT_EQ(tooltip, source == ImGuiMouseSource_Mouse);
    EXPECT_EQ(openPopup(), nullptr);
    mouse(ImVec2(1000, 600));
    frame("tip", ImVec2(100, 100));
  }
}

TEST_F(HelpTest, HelpStaysUsableInsideADisabledBlock) {
  gui_.begin();
  ImGui::BeginDisabled();
  ImGui::TextUnformatted("Off");
  port::platform::launcherHelp("help", false);
  const bool enabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) == 0;
  ImGui::EndDisabled();
  gui_.end();
  EXPECT_TRUE(enabled);
}

TEST(LauncherIcons, BuiltOnceAndTheCircleDoesNotRepeatItsStart) {
  testui::HeadlessGui gui;
  const qmui::Icon& info = port::platform::launcherInfoIcon();
  EXPECT_EQ(&info, &port::platform::launcherInfoIcon());
  ASSERT_EQ(info.strokes.size(), 3u);
  const auto& circle = info.strokes[0];
  EXPECT_TRUE(circle.closed);
  EXPECT_FALSE(circle.points.back().x == circle.points.front().x &&
               circle.points.back().y == circle.points.front().y);
  const qmui::Icon& close = port::platform::launcherHelpCloseIcon();
  ASSERT_EQ(close.strokes.size(), 3u);
  EXPECT_EQ(close.strokes[0].points.size(), circle.points.size());
  EXPECT_FALSE(close.strokes[1].closed);
}

TEST(Spinner, BrightestDotGoesClockwiseAndTheOthersFadeToAQuarter) {
  testui::HeadlessGui gui;
  qmui::ApplyStyle(1);
  testui::HeadlessGui::plainShapes();
  const ImVec2 c(400, 300);
  auto brightest = [&](unsigned ms, int* alphaMin, int* alphaMax) {
    gui.begin();
    const int from = gui.list()->VtxBuffer.Size;
    port::platform::spinner(c, 20, 1, ms);
    // Each dot is a fan around its centre; its colour says its alpha.
    float bestAlpha = -1;
    ImVec2 best;
    *alphaMin = 255;
    for (const Box& b : testui::rows(gui.list(), qmui::palette::kAccent, true, from)) {
      int a = -1;
      for (int i = from; i < gui.list()->VtxBuffer.Size; ++i) {
        const ImDrawVert& v = gui.list()->VtxBuffer[i];
        if (v.pos.x >= b.x0 && v.pos.x <= b.x1 && v.pos.y >= b.y0 && v.pos.y <= b.y1) a = int(v.col >> 24);
      }
      EXPECT_NEAR(b.width(), 5, 0.5);
      if (a > bestAlpha) bestAlpha = float(a), best = ImVec2((b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2);
      *alphaMin = std::min(*alphaMin, a);
    }
    gui.end();
    *alphaMax = int(bestAlpha);
    return std::atan2(best.y - c.y, best.x - c.x);
  };
  int lowest = 0, highest = 0;
  const float a0 = brightest(0, &lowest, &highest);
  EXPECT_NEAR(a0, 0, 0.05);
  EXPECT_EQ(highest, 255);
  EXPECT_EQ(lowest, int(0.325f * 255 + 0.5f));  // the dot just ahead of the brightest
  // 100 ms later (0.15 of a turn) the brightest is one dot on, downwards on screen: clockwise.
  const float a1 = brightest(100, &lowest, &highest);
  EXPECT_NEAR(a1, 0.62832, 0.05);
  EXPECT_EQ(highest, int(0.9625f * 255 + 0.5f));
  EXPECT_GE(lowest, int(0.25f * 255));
}

class TouchScrollTest : public testing::Test {
 protected:
  void SetUp() override {
    qmui::ApplyStyle(1);
    ImGui::GetIO().AddMouseSourceEvent(ImGuiMouseSource_TouchScreen);
  }
  float frame() {
    gui_.begin();
    float scroll = 0;
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    if (qmui::BeginPanel("list", ImVec2(400, 300))) {
      port::platform::panelTouchScroll(1);
      for (int i = 0; i < 60; ++i) ImGui::Button(("row " + std::to_string(i)).c_str(), ImVec2(300, 30));
      scroll = ImGui::GetScrollY();
    }
    qmui::EndPanel();
    gui_.end();
    return scroll;
  }
  void to(float x, float y) { ImGui::GetIO().AddMousePosEvent(x, y); }
  void finger(bool down) { ImGui::GetIO().AddMouseButtonEvent(0, down); }
  testui::HeadlessGui gui_;
};

TEST_F(TouchScrollTest, ElevenPixelsDoNotScrollTwelveGrabAndThenFollow) {
  to(200, 300);
  frame();
  finger(true);
  frame();
  to(200, 289);  // 11 up
  EXPECT_EQ(frame(), 0);
  to(200, 288);  // 12 up: the panel takes the finger and follows it from here
  frame();
  to(260, 248);  // sideways and 40 further up
  frame();
  const float scrolled = frame();
  EXPECT_NEAR(scrolled, 40 + 1, 1e-3);
  EXPECT_EQ(ImGui::GetCurrentContext()->ActiveId, 0u);  // the row under the finger lost the press
  finger(false);
  frame();
  to(200, 100);
  EXPECT_NEAR(frame(), scrolled, 1e-3);  // lifted: no more scrolling
}

}  // namespace
