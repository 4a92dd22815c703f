#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/imgui/HeadlessGui.h"
#include "ui/Icon.h"

namespace {

using qmui::Icon;
using qmui::ParseIcon;

struct Want {
  std::vector<ImVec2> points;
  int dots;
  bool closed;
};

struct Case {
  const char* name;
  std::string markup;
  std::vector<Want> strokes;
};

std::string path(const char* d) { return std::string("<path d=\"") + d + "\"/>"; }

TEST(ParseIcon, PathDataTable) {
  const std::vector<Case> cases = {
      {"close mark",
       path("M9 9l6 6") + path("M15 9l-6 6"),
       {{{{9, 9}, {15, 15}}, 4, false}, {{{15, 9}, {9, 15}}, 4, false}}},
      {"dot", path("M12 8h.01"), {{{{12, 8}, {12.01f, 8}}, 4, false}}},
      {"repeated lineto", path("M0 0 L10 0 10 10"), {{{{0, 0}, {10, 0}, {10, 10}}, 6, false}}},
      {"moveto repeats as lineto", path("M0 0 10 0"), {{{{0, 0}, {10, 0}}, 4, false}}},
      {"relative moveto repeats as relative lineto",
       path("m1 1 2 0 0 2"),
       {{{{1, 1}, {3, 1}, {3, 3}}, 6, false}}},
      {"relative from the pen", path("m1 1 l2 0"), {{{{1, 1}, {3, 1}}, 4, false}}},
      {"relative repeats from the moved pen", path("M0 0 l1 0 1 0"), {{{{0, 0}, {1, 0}, {2, 0}}, 6, false}}},
      {"horizontal and vertical",
       path("M1 1 H5 V4 h-2 v-1"),
       {{{{1, 1}, {5, 1}, {5, 4}, {3, 4}, {3, 3}}, 10, false}}},
      {"unknown letter drops the stroke", path("M0 0 L10 0 X 5"), {}},
      {"unknown letter keeps finished strokes",
       path("M0 0 L1 0 M2 2 L3 3 X"),
       {{{{0, 0}, {1, 0}}, 4, false}}},
      {"close then bare numbers", path("M0 0 L10 0 Z 5 5"), {{{{0, 0}, {10, 0}, {0, 0}}, 2, true}}},
      {"close, then a new subpath",
       path("M0 0 L1 0 Z M5 5 L6 5"),
       {{{{0, 0}, {1, 0}, {0, 0}}, 2, true}, {{{5, 5}, {6, 5}}, 4, false}}},
      {"numbers before any command", path("5 5 M0 0 L1 1"), {}},
      {"missing argument", path("M0 0 L1"), {}},
      {"second decimal point starts a number", path("M0 0 L0.5.5"), {{{{0, 0}, {0.5f, 0.5f}}, 4, false}}},
      {"sign starts a number", path("M1-2L3-4"), {{{{1, -2}, {3, -4}}, 4, false}}},
      {"exponents", path("M1e1 0L2E+1 0 .5e-1,3"), {{{{10, 0}, {20, 0}, {0.05f, 3}}, 6, false}}},
      {"e without digits is a letter", path("M0 0 L1e 0"), {}},
      {"number out of range", path("M0 0 L1e99 0"), {}},
      {"arc with rx 0 is a line", path("M0 0 A0 5 0 0 1 10 0"), {{{{0, 0}, {10, 0}}, 2, false}}},
      {"arc to the pen adds nothing", path("M5 5 A3 3 0 0 1 5 5"), {}},
      {"arc flag that is no flag", path("M0 0 A1 1 0 2 0 1 1"), {}},
      {"no path", "<svg viewBox=\"0 0 24 24\"></svg>", {}},
      {"unclosed path data", "<path d=\"M0 0 L1 1", {}},
      {"empty path data", path(""), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Icon icon = ParseIcon(c.markup);
    ASSERT_EQ(icon.strokes.size(), c.strokes.size());
    for (size_t i = 0; i < c.strokes.size(); ++i) {
      const Icon::Stroke& got = icon.strokes[i];
      const Want& want = c.strokes[i];
      ASSERT_EQ(got.points.size(), want.points.size()) << "stroke " << i;
      for (size_t k = 0; k < want.points.size(); ++k) {
        EXPECT_NEAR(got.points[k].x, want.points[k].x, 1e-5) << "stroke " << i << " point " << k;
        EXPECT_NEAR(got.points[k].y, want.points[k].y, 1e-5) << "stroke " << i << " point " << k;
      }
      EXPECT_EQ(int(got.dots.size()), want.dots) << "stroke " << i;
      EXPECT_EQ(got.closed, want.closed) << "stroke " << i;
    }
  }
}

TEST(ParseIcon, CloseMarkDotsSitAtCornersAndEnds) {
  const Icon icon = ParseIcon(path("M9 9l6 6"));
  ASSERT_EQ(icon.strokes.size(), 1u);
  const auto& dots = icon.strokes[0].dots;
  ASSERT_EQ(dots.size(), 4u);
  int atStart = 0, atEnd = 0;
  for (const ImVec2& d : dots) {
    atStart += d.x == 9 && d.y == 9;
    atEnd += d.x == 15 && d.y == 15;
  }
  EXPECT_EQ(atStart, 2);
  EXPECT_EQ(atEnd, 2);
}

TEST(ParseIcon, CircleOfTwoArcsClosesOnItsStart) {
  const Icon icon = ParseIcon(path("M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20Z"));
  ASSERT_EQ(icon.strokes.size(), 1u);
  const Icon::Stroke& s = icon.strokes[0];
  EXPECT_TRUE(s.closed);
  EXPECT_TRUE(s.dots.empty());
  ASSERT_GE(s.points.size(), 2u + 2 * 11);
  EXPECT_LE(s.points.size(), 2u + 2 * 12);
  EXPECT_EQ(s.points.front().x, 12);
  EXPECT_EQ(s.points.front().y, 2);
  EXPECT_EQ(s.points.back().x, 12);
  EXPECT_EQ(s.points.back().y, 2);
  // The bottom of the circle is reached exactly, each half in steps of about 15 degrees.
  bool bottom = false;
  for (size_t i = 0; i < s.points.size(); ++i) {
    const ImVec2 p = s.points[i];
    EXPECT_NEAR(std::hypot(p.x - 12, p.y - 12), 10, 1e-3) << i;
    bottom = bottom || (p.x == 12 && p.y == 22);
    if (i > 0) {
      const ImVec2 q = s.points[i - 1];
      const double step = std::hypot(p.x - q.x, p.y - q.y);
      EXPECT_LE(step, 2 * 10 * std::sin(16.5 / 2 * M_PI / 180)) << i;
    }
  }
  EXPECT_TRUE(bottom);
}

TEST(ParseIcon, ArcFlagsNeedNoSeparator) {
  // rx 1, ry 1, rotation 0, both flags 0, end (1, 2) relative: the radii grow to reach it.
  const Icon icon = ParseIcon(path("M0 0 a1 1 0 00 1 2"));
  ASSERT_EQ(icon.strokes.size(), 1u);
  const auto& pts = icon.strokes[0].points;
  ASSERT_GE(pts.size(), 5u);
  EXPECT_EQ(pts.back().x, 1);
  EXPECT_EQ(pts.back().y, 2);
  // Radii scaled up make a half ellipse around the chord's middle.
  for (const ImVec2& p : pts) EXPECT_NEAR(std::hypot(p.x - 0.5, p.y - 1), std::sqrt(5.0) / 2, 1e-3);
}

TEST(ParseIcon, CurvesAndTheirReflections) {
  // The second curve's first control point mirrors (10, 10) through (10, 0).
  const Icon cubic = ParseIcon(path("M0 0 C0 10 10 10 10 0 S20 -10 20 0"));
  ASSERT_EQ(cubic.strokes.size(), 1u);
  const auto& c = cubic.strokes[0].points;
  ASSERT_EQ(c.size(), 21u);
  EXPECT_NEAR(c[5].x, 5, 1e-4);
  EXPECT_NEAR(c[5].y, 7.5, 1e-4);
  EXPECT_NEAR(c[15].x, 15, 1e-4);
  EXPECT_NEAR(c[15].y, -7.5, 1e-4);
  EXPECT_EQ(c[20].x, 20);
  EXPECT_EQ(cubic.strokes[0].dots.size(), 2u);  // curves add no corners, only the end caps

  const Icon quad = ParseIcon(path("M0 0 Q5 10 10 0 T20 0"));
  const auto& q = quad.strokes.at(0).points;
  ASSERT_EQ(q.size(), 21u);
  EXPECT_NEAR(q[15].x, 15, 1e-4);
  EXPECT_NEAR(q[15].y, -5, 1e-4);

  // S after a line has no control point to mirror: it starts at the pen.
  const Icon plain = ParseIcon(path("M0 0 L10 0 S20 10 20 0"));
  const auto& p = plain.strokes.at(0).points;
  ASSERT_EQ(p.size(), 12u);
  // With the first control point at the pen the curve leaves it flat, below the straight chord.
  EXPECT_GT(p[2].y, 0);
}

class DrawIconTest : public testing::Test {
 protected:
  void SetUp() override {
    testui::HeadlessGui::plainShapes();
    gui_.begin();
  }
  void TearDown() override { gui_.end(); }
  testui::HeadlessGui gui_;
};

TEST_F(DrawIconTest, LineWidthFollowsTheSizeButNeverThinnerThanOnePixel) {
  Icon line;
  line.strokes.push_back({{{0, 12}, {24, 12}}, {}, false});
  struct Row {
    float size, width;
  };
  const ImU32 colours[] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
  const Row rows[] = {{12, 1.0f}, {48, 3.6f}, {24, 1.8f}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].size);
    qmui::DrawIcon(gui_.list(), line, ImVec2(100, 100), rows[i].size, colours[i]);
    const testui::Box b = testui::bounds(gui_.list(), colours[i]);
    EXPECT_NEAR(b.height(), rows[i].width, 1e-3);
    EXPECT_NEAR(b.width(), rows[i].size, 1e-3);
    EXPECT_NEAR((b.y0 + b.y1) / 2, 100 + rows[i].size / 2, 1e-3);
  }
}

TEST_F(DrawIconTest, DotIsDrawnAsARoundCapOfHalfTheStroke) {
  const Icon dot = ParseIcon(path("M12 8h.01"));
  qmui::DrawIcon(gui_.list(), dot, ImVec2(0, 0), 48, 0xFFFFFFFF);
  const testui::Box b = testui::bounds(gui_.list(), 0xFFFFFFFF);
  EXPECT_NEAR(b.height(), 3.6, 1e-3);
  EXPECT_NEAR(b.width(), 3.6 + 0.02, 1e-3);
  EXPECT_NEAR(b.x0, 24 - 1.8, 1e-3);
  EXPECT_NEAR(b.y0, 16 - 1.8, 1e-3);
}

TEST_F(DrawIconTest, NothingToDrawLeavesTheListAlone) {
  ImDrawList* list = gui_.list();
  const int before = list->VtxBuffer.Size;
  const Icon line = ParseIcon(path("M0 0 L24 24"));
  qmui::DrawIcon(list, Icon{}, ImVec2(0, 0), 24, 0xFFFFFFFF);
  qmui::DrawIcon(list, line, ImVec2(0, 0), 0, 0xFFFFFFFF);
  qmui::DrawIcon(list, line, ImVec2(0, 0), -5, 0xFFFFFFFF);
  qmui::DrawIcon(list, line, ImVec2(0, 0), NAN, 0xFFFFFFFF);
  qmui::DrawIcon(list, line, ImVec2(NAN, 0), 24, 0xFFFFFFFF);
  qmui::DrawIcon(nullptr, line, ImVec2(0, 0), 24, 0xFFFFFFFF);
  EXPECT_EQ(list->VtxBuffer.Size, before);
}

TEST(ParseIcon, HostileMarkupNeverCrashes) {
  // Long and broken inputs: the parser must end, and whatever it keeps must be finite.
  std::string longPath = "M0 0";
  for (int i = 0; i < 20000; ++i)
    longPath += " L" + std::to_string(i % 24) + " " + std::to_string((i * 7) % 24);
  const std::vector<std::string> inputs = {
      path(longPath.c_str()),
      path("M0 0 A1e30 1e30 45 1 1 1e-30 1e-30"),
      path("M0 0 A1e-30 1e-30 720 1 0 20 20"),
      path("M-1e38 -1e38 A1 1 0 1 1 1e38 1e38"),
      path("M0 0 A1 2 33 1 1 0 1e-7"),
      std::string(" d=\"") + std::string(5000, '-'),
      path(std::string(10000, '.').c_str()),
      " d=\" d=\" d=\"",
  };
  for (const std::string& in : inputs) {
    const Icon icon = ParseIcon(in);
    for (const auto& s : icon.strokes)
      for (const ImVec2& p : s.points) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  }
  EXPECT_EQ(ParseIcon(inputs[0]).strokes.at(0).points.size(), 20001u);
}

}  // namespace
