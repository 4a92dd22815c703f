#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "support/imgui/HeadlessGui.h"
#include "ui/Icon.h"
#include "ui/Notifications.h"
#include "ui/Widgets.h"

namespace {

using testui::Box;

// The clock is the test's: every draw names its own time.
class ToastTest : public testing::Test {
 protected:
  explicit ToastTest(ImVec2 display = ImVec2(1280, 720)) : gui_(display) {}
  void SetUp() override {
    qmui::ApplyStyle(1);
    testui::HeadlessGui::plainShapes();
    drain();
  }
  void TearDown() override {
    qmui::SetNotificationMark(0);
    drain();
  }
  // Draws one frame at time now and returns the cards (their grounds at any opacity), top first.
  std::vector<Box> draw(double now) {
    gui_.begin();
    qmui::DrawNotifications(now);
    list_ = ImGui::GetForegroundDrawList();
    cards_ = testui::rows(list_, qmui::palette::kBase, true);
    lines_ = testui::rows(list_, qmui::palette::kAccent, true);
    gui_.end();
    return cards_;
  }
  void drain() {
    for (int i = 0; i < 1000 && qmui::NotificationsActive(); ++i) draw(clock_ += 100);
    ASSERT_FALSE(qmui::NotificationsActive());
  }
  static qmui::Notification note(float seconds, std::string title = "", std::string text = "") {
    qmui::Notification n;
    n.title = std::move(title);
    n.text = std::move(text);
    n.seconds = seconds;
    return n;
  }
  testui::HeadlessGui gui_;
  ImDrawList* list_ = nullptr;
  std::vector<Box> cards_, lines_;
  double clock_ = 1000;
};

constexpr float kM = 16, kW = 360, kEmptyHeight = 40 + 2 * kM;
constexpr float kRight = 1280;

TEST_F(ToastTest, AtMostThreeAtOnceAndTheFourthStartsItsOwnTime) {
  const double t0 = clock_;
  qmui::Notify(note(1));
  for (int i = 0; i < 3; ++i) qmui::Notify(note(5));
  EXPECT_TRUE(qmui::NotificationsActive());
  EXPECT_TRUE(draw(t0).empty());  // shown from now, still fully transparent
  auto cards = draw(t0 + 0.5);
  ASSERT_EQ(cards.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(cards[i].y0, kM + i * (kEmptyHeight + 12), 1e-3) << i;
    EXPECT_NEAR(cards[i].x0, kRight - kW - kM, 1e-3) << i;
    EXPECT_NEAR(cards[i].width(), kW, 1e-3) << i;
  }
  // The first has run out (1 s + 0.16 s of fade); the fourth takes its place at the bottom.
  draw(t0 + 1.2);
  cards = draw(t0 + 1.2 + 0.14);
  ASSERT_EQ(cards.size(), 3u);
  // Half of its slide-in: (1 - 0.5)^4 of a quarter width still to go, opacity 1 - 0.0625.
  EXPECT_NEAR(cards[2].x0, kRight - kW - kM + 0.0625f * kW / 4, 1e-2);
  EXPECT_NEAR(cards[0].x0, kRight - kW - kM, 1e-3);
  EXPECT_NEAR(cards[2].y0, kM + 2 * (kEmptyHeight + 12), 1e-3);
}

TEST_F(ToastTest, SlideInFadeOutAndTimeLine) {
  const double t0 = clock_;
  qmui::Notify(note(2, "Saved"));
  draw(t0);
  struct Row {
    double t;
    float x;     // card's left edge
    int alpha;   // card ground's alpha, -1: nothing drawn
    float line;  // time line length
  };
  const float full = kW - 2 * kM;
  const Row rows[] = {
      {0.14, kRight - kW - kM + 0.0625f * kW / 4, 239, full * 0.93f},
      {0.28, kRight - kW - kM, 255, full * 0.86f},
      {1.0, kRight - kW - kM, 255, full * 0.5f},
      {2.08, kRight - kW - kM, 128, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.t);
    draw(t0 + r.t);
    ASSERT_EQ(cards_.size(), 1u);
    EXPECT_NEAR(cards_[0].x0, r.x, 1e-2);
    EXPECT_EQ(testui::alphaOf(list_, qmui::palette::kBase), r.alpha);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NEAR(lines_[0].width(), r.line, 1e-2);
    if (r.line > 0) {
      // ImGui puts lines on pixel centres, half a pixel further on.
      EXPECT_NEAR(lines_[0].x0, cards_[0].x0 + kM + 0.5f, 1e-2);
      EXPECT_NEAR(lines_[0].height(), 2, 1e-3);
      EXPECT_NEAR(lines_[0].y0 + 1, cards_[0].y1 - 5 + 0.5f, 1e-3);
    }
  }
  EXPECT_TRUE(qmui::NotificationsActive());
  draw(t0 + 2.17);
  EXPECT_FALSE(qmui::NotificationsActive());
}

TEST_F(ToastTest, ZeroSecondsStillSlidesAndFades) {
  const double t0 = clock_;
  qmui::Notify(note(0));
  draw(t0);
  draw(t0 + 0.05);
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_NEAR(lines_[0].width(), (kW - 2 * kM) * 0.5f, 1e-2);  // measured over 0.1 s
  EXPECT_GT(testui::alphaOf(list_, qmui::palette::kBase), 0);
  draw(t0 + 0.15);
  EXPECT_EQ(cards_.size(), 1u);
  EXPECT_TRUE(lines_.empty() || lines_[0].width() < 1e-3);
  draw(t0 + 0.17);
  EXPECT_FALSE(qmui::NotificationsActive());
}

TEST_F(ToastTest, CardHeightFollowsItsTexts) {
  const double t0 = clock_;
  qmui::Notify(note(5));
  qmui::Notify(note(5, "Achievement", std::string(600, 'x') + " end"));
  draw(t0);
  draw(t0 + 1);
  ASSERT_EQ(cards_.size(), 2u);
  EXPECT_NEAR(cards_[0].height(), kEmptyHeight, 1e-3);
  EXPECT_GT(cards_[1].height(), kEmptyHeight + 40);  // a long body wraps over many lines
  EXPECT_NEAR(cards_[1].y0, cards_[0].y1 + 12, 1e-3);
}

TEST_F(ToastTest, ExpiredLaterToastKeepsItsPlaceUntilTheFrontGoes) {
  const double t0 = clock_;
  qmui::Notify(note(5));
  qmui::Notify(note(0.5f));
  qmui::Notify(note(5));
  qmui::Notify(note(5));
  draw(t0);
  draw(t0 + 1);
  // The short one is faded out (nothing drawn) but still takes the second slot; the fourth waits.
  ASSERT_EQ(cards_.size(), 2u);
  EXPECT_NEAR(cards_[0].y0, kM, 1e-3);
  EXPECT_NEAR(cards_[1].y0, kM + 2 * (kEmptyHeight + 12), 1e-3);
}

TEST_F(ToastTest, IconTileAndBrandMark) {
  const qmui::Icon tick = qmui::ParseIcon("<path d=\"M5 12l5 5l10 -10\"/>");
  const qmui::Icon empty;
  qmui::SetNotificationMark(42);
  const double t0 = clock_;
  qmui::Notify({"", "", &tick, 5});
  qmui::Notify({"", "", &empty, 5});
  draw(t0);
  draw(t0 + 1);
  ASSERT_EQ(cards_.size(), 2u);
  const std::vector<Box> accentTiles = testui::rows(list_, qmui::palette::kAccent);
  // Only the toast with strokes gets the accent tile (its time line is accent too).
  ASSERT_GE(accentTiles.size(), 1u);
  EXPECT_NEAR(accentTiles[0].y0, cards_[0].y0 + kM, 1e-3);
  EXPECT_NEAR(accentTiles[0].height(), 40, 1e-3);
  EXPECT_NEAR(accentTiles[0].x0, cards_[0].x0 + kM, 1e-3);
  // Images carry the mark's texture: the icon toast has it in the corner, the other in its tile.
  std::vector<Box> marks;
  for (const ImDrawCmd& cmd : list_->CmdBuffer) {
    if (cmd.TexRef._TexData || cmd.TexRef._TexID != ImTextureID(42)) continue;
    Box b;
    for (unsigned i = 0; i < cmd.ElemCount; ++i) {
      const ImVec2 p = list_->VtxBuffer[list_->IdxBuffer[cmd.IdxOffset + i] + cmd.VtxOffset].pos;
      b.x0 = ImMin(b.x0, p.x), b.y0 = ImMin(b.y0, p.y), b.x1 = ImMax(b.x1, p.x), b.y1 = ImMax(b.y1, p.y);
    }
    marks.push_back(b);
  }
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_NEAR(marks[0].x0, cards_[0].x0 + kW - 2 * kM, 1e-3);
  EXPECT_NEAR(marks[0].width(), 16, 1e-3);
  EXPECT_NEAR(marks[1].x0, cards_[1].x0 + kM + 7.6f, 1e-3);
  EXPECT_NEAR(marks[1].width(), 24.8f, 1e-3);
}

class NarrowToastTest : public ToastTest {
 protected:
  NarrowToastTest() : ToastTest(ImVec2(100, 300)) {}
};

TEST_F(NarrowToastTest, CardFitsTheViewportAndTextStillWraps) {
  const double t0 = clock_;
  qmui::Notify(note(5, "A title that cannot fit", "and a body"));
  draw(t0);
  draw(t0 + 1);
  ASSERT_EQ(cards_.size(), 1u);
  EXPECT_NEAR(cards_[0].width(), 100 - 2 * kM, 1e-3);
  EXPECT_NEAR(cards_[0].x0, kM, 1e-3);
}

TEST_F(ToastTest, PushesFromManyThreadsAllArrive) {
  constexpr int kThreads = 8, kEach = 50;
  std::atomic<int> started{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &started] {
      started.fetch_add(1);
      for (int i = 0; i < kEach; ++i) {
        qmui::Notification n;
        n.title = "thread " + std::to_string(t);
        n.text = std::to_string(i);
        n.seconds = 0;
        qmui::Notify(n);
      }
    });
  }
  // The drawing thread keeps going while the others push; its clock stands still, so nothing expires.
  int drawn = 0;
  while (started.load() < kThreads || drawn < 20) {
    draw(clock_);
    qmui::NotificationsActive();
    ++drawn;
  }
  for (std::thread& t : threads) t.join();
  // Each draw a full second later removes the three shown and shows the next three: nothing was lost.
  int steps = 0;
  while (qmui::NotificationsActive() && steps < 10000) {
    draw(clock_ += 1);
    ++steps;
  }
  EXPECT_EQ(steps, (kThreads * kEach + 2) / 3);
}

TEST_F(ToastTest, NanTimeDoesNotHoldTheQueue) {
  const double t0 = clock_;
  qmui::Notify(note(NAN));
  draw(t0);
  draw(t0 + 5.2);
  EXPECT_FALSE(qmui::NotificationsActive());
}

}  // namespace
