// The icons of the shipped achievement catalogue draw as the notifications draw them.
#include <gtest/gtest.h>

#include "online/Achievements.h"
#include "ui/Icon.h"

TEST(AchievementIcons, EveryShippedIconParsesIntoWholeStrokesInsideItsBox) {
  const auto& entries = port::achievements::catalog();
  ASSERT_FALSE(entries.empty());
  for (const auto& e : entries) {
    const qmui::Icon icon = qmui::ParseIcon(e.icon);
    EXPECT_FALSE(icon.strokes.empty()) << e.key;
    for (const auto& s : icon.strokes) {
      EXPECT_GE(s.points.size(), 2u) << e.key;
      for (const ImVec2& p : s.points) EXPECT_TRUE(p.x >= 0 && p.x <= 24 && p.y >= 0 && p.y <= 24) << e.key;
    }
  }
}
