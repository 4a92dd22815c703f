#include <gtest/gtest.h>

#include <string>

#include "support/imgui/HeadlessGui.h"
#include "ui/Cards.h"
#include "ui/Icon.h"
#include "ui/Widgets.h"

namespace {

using testui::Box;

class CardsTest : public testing::Test {
 protected:
  void SetUp() override {
    qmui::ApplyStyle(1);
    testui::HeadlessGui::plainShapes();
    gui_.begin();
    from_ = gui_.list()->VtxBuffer.Size;  // past the window's own ground
    origin_ = ImGui::GetCursorScreenPos();
  }
  void TearDown() override { gui_.end(); }
  // Shapes of a colour to the right of the icon tile: the text column.
  std::vector<Box> inColumn(ImU32 colour) {
    std::vector<Box> out;
    for (const Box& b : testui::rows(gui_.list(), colour, false, from_))
      if (b.x0 >= origin_.x + 72 - 1e-3) out.push_back(b);
    return out;
  }
  testui::HeadlessGui gui_;
  int from_ = 0;
  ImVec2 origin_;
};

TEST_F(CardsTest, ProgressBarOnlyForLockedCountersAndNeverThinnerThanTall) {
  struct Row {
    bool unlocked;
    int progress, total;
    float fill;  // -1: no bar at all, 0: the track only
  };
  const float tw = 200;  // the text column of a 284-pixel card
  const Row rows[] = {
      {true, 3, 10, -1},      {false, 0, 10, 0},   {false, 1, 1000, 6}, {false, 12, 10, tw},
      {false, 5, 10, tw / 2}, {false, -1, 10, -1}, {false, 3, 0, -1},   {false, 3, -4, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.unlocked << " " << r.progress << "/" << r.total);
    from_ = gui_.list()->VtxBuffer.Size;
    origin_ = ImGui::GetCursorScreenPos();
    qmui::AchievementView v;
    v.title = "Runner";
    v.description = "Finish ten levels";
    v.unlocked = r.unlocked;
    v.progress = r.progress;
    v.total = r.total;
    qmui::AchievementCard(v, 72 + tw + 12);
    const std::vector<Box> track = inColumn(qmui::palette::kBase);
    const std::vector<Box> fill = inColumn(qmui::palette::kAccent);
    if (r.fill < 0) {
      EXPECT_TRUE(track.empty());
      EXPECT_TRUE(fill.empty());
      continue;
    }
    ASSERT_EQ(track.size(), 1u);
    EXPECT_NEAR(track[0].width(), tw, 1e-3);
    EXPECT_NEAR(track[0].height(), 6, 1e-3);
    if (r.fill == 0) {
      EXPECT_TRUE(fill.empty());
    } else {
      ASSERT_EQ(fill.size(), 1u);
      EXPECT_NEAR(fill[0].width(), r.fill, 1e-3);
      EXPECT_NEAR(fill[0].x0, origin_.x + 72, 1e-3);
    }
  }
}

TEST_F(CardsTest, HeightsFollowTheTexts) {
  qmui::AchievementView titleOnly;
  titleOnly.title = "Only a title";
  qmui::AchievementCard(titleOnly, 300);
  EXPECT_NEAR(ImGui::GetItemRectSize().y, 2 * 12 + 48, 1e-3);
  EXPECT_NEAR(ImGui::GetItemRectSize().x, 300, 1e-3);

  qmui::AchievementView none;
  qmui::AchievementCard(none, 300);
  EXPECT_NEAR(ImGui::GetItemRectSize().y, 2 * 12 + 48, 1e-3);

  from_ = gui_.list()->VtxBuffer.Size;
  origin_ = ImGui::GetCursorScreenPos();
  qmui::AchievementView longer;
  longer.title = "Long";
  longer.description = std::string(600, 'w');
  longer.status = "Unlocked 31 December";
  longer.unlocked = true;
  qmui::AchievementCard(longer, 300);
  const float h = ImGui::GetItemRectSize().y;
  EXPECT_GT(h, 300);
  // Every glyph of the description stays right of the icon tile and inside the card.
  const Box description = testui::bounds(gui_.list(), qmui::palette::kMuted, from_);
  ASSERT_GT(description.vertices, 0);
  EXPECT_GE(description.x0, origin_.x + 72 - 1e-3);
  EXPECT_LE(description.x1, origin_.x + 300 - 12 + 1e-3);
  // The status line sits under it in the unlocked colour, 12 above the bottom edge.
  const Box status = testui::bounds(gui_.list(), qmui::palette::kSuccess, from_);
  ASSERT_GT(status.vertices, 0);
  EXPECT_GT(status.y0, description.y1);
  EXPECT_LE(status.y1, origin_.y + h - 12 + 1e-3);
}

TEST_F(CardsTest, IconTileLookByState) {
  const qmui::Icon star = qmui::ParseIcon("<path d=\"M12 3l3 6l6 1l-4 4l1 6l-6 -3l-6 3l1 -6l-4 -4l6 -1Z\"/>");
  for (bool unlocked : {true, false}) {
    SCOPED_TRACE(unlocked);
    from_ = gui_.list()->VtxBuffer.Size;
    origin_ = ImGui::GetCursorScreenPos();
    qmui::AchievementView v;
    v.icon = &star;
    v.unlocked = unlocked;
    qmui::AchievementCard(v, 300);
    const Box tile =
        testui::bounds(gui_.list(), unlocked ? qmui::palette::kAccent : qmui::palette::kBase, from_);
    EXPECT_NEAR(tile.x0, origin_.x + 12, 1e-3);
    EXPECT_NEAR(tile.width(), 48, 1e-3);
    const Box icon =
        testui::bounds(gui_.list(), unlocked ? qmui::palette::kText : qmui::palette::kMuted, from_);
    ASSERT_GT(icon.vertices, 0);
    // 0.58 of the tile, centred: the star spans most of its 24-unit box.
    EXPECT_GT(icon.x0, tile.x0);
    EXPECT_LT(icon.x1, tile.x1);
    EXPECT_NEAR((icon.y0 + icon.y1) / 2, (tile.y0 + tile.y1) / 2, 2);
  }
  qmui::AchievementView nullIcon;
  nullIcon.title = "No icon";
  qmui::AchievementCard(nullIcon, 0);  // available width
  EXPECT_NEAR(ImGui::GetItemRectSize().x, ImGui::GetContentRegionAvail().x, 1e-3);
}

TEST_F(CardsTest, DeviceCodeBoxAndHint) {
  const ImFont* font = ImGui::GetFont();
  const ImVec2 text = const_cast<ImFont*>(font)->CalcTextSizeA(28, FLT_MAX, 0, "WXYZ-1234");
  qmui::DeviceCode("WXYZ-1234", nullptr);
  const ImVec2 boxSize = ImGui::GetItemRectSize();
  const float afterBox = ImGui::GetCursorScreenPos().y;
  EXPECT_NEAR(boxSize.x, text.x + 40, 1e-3);
  EXPECT_NEAR(boxSize.y, text.y + 24, 1e-3);
  const Box ground = testui::bounds(gui_.list(), qmui::palette::kBase, from_);
  EXPECT_NEAR(ground.width(), boxSize.x, 1e-3);
  // ImGui strokes outlines on pixel centres, 2 wide: half a pixel further out on each side.
  const Box frame = testui::bounds(gui_.list(), qmui::palette::kAccent, from_);
  EXPECT_NEAR(frame.width(), boxSize.x + 1, 0.05);
  EXPECT_EQ(testui::bounds(gui_.list(), qmui::palette::kMuted, from_).vertices, 0);  // no hint

  from_ = gui_.list()->VtxBuffer.Size;
  qmui::DeviceCode("CODE", "Type it on the other device");
  const Box hint = testui::bounds(gui_.list(), qmui::palette::kMuted, from_);
  ASSERT_GT(hint.vertices, 0);
  EXPECT_GT(hint.y0, afterBox + boxSize.y);
  qmui::DeviceCode(nullptr, "");
  qmui::DeviceCode("", nullptr);
}

}  // namespace
