#pragma once
// Composite widgets drawn straight onto the window's draw list that then
// reserve their space with an empty item, so they lay out like one item.

#include <string>

namespace qmui {

struct Icon;

struct AchievementView {
  std::string title;
  std::string description;
  std::string status;          // line under the description; may be empty
  const Icon* icon = nullptr;  // not owned
  bool unlocked = false;
  int progress = -1;  // negative: no counter
  int total = 0;      // 0 or less: no counter
};

// width <= 0: the available content width.
void AchievementCard(const AchievementView& view, float width = 0);
// The sign-in code in a framed box, and the hint under it when given.
void DeviceCode(const char* code, const char* hint = nullptr);

}  // namespace qmui
