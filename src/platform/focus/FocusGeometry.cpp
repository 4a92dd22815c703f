// The focus geometry: which targets count, their order, rows, moves and the drawn frame.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/focus/MenuFocus.h"

namespace port::platform::focus {

namespace {
constexpr int kOffScreen = -199;
double cx(Target const& t) { return t.x + t.w / 2.0; }
double cy(Target const& t) { return t.y + t.h / 2.0; }

struct Sides {
  int l, t, r, b;
};

// Rules 1 to 3: drawing rectangle (or navigation one) moved by the offset, major buttons and game
// buttons trimmed of their shadow, sliders widened by their height so the knob fits at the ends.
Sides base(Target const& t, bool (*major)(Target const&)) {
  FocusRect r = t.frameW != 0 ? FocusRect{t.frameX, t.frameY, t.frameW, t.frameH} : FocusRect{t.x, t.y, t.w, t.h};
  Sides s{r.x + t.offsetX, r.y + t.offsetY, r.x + t.offsetX + r.w, r.y + t.offsetY + r.h};
  if (t.kind == TARGET_GAME_BUTTON || (t.kind == TARGET_BUTTON && major && major(t))) s.r -= 4, s.b -= 7;
  if (t.kind == TARGET_SLIDER || t.kind == TARGET_SOUND_SLIDER) s.l -= r.h / 2, s.r += r.h / 2;
  return s;
}
}  // namespace

bool add(std::vector<Target>& targets, Target const& t) {
  if (t.x + t.w <= 0 || t.x < kOffScreen || t.y < kOffScreen || t.w <= 0 || t.h <= 0 || t.y + t.h <= 0) return false;
  if (t.element == nullptr) return false;
  for (Target const& o : targets)
    if (o.element == t.element) return false;
  targets.push_back(t);
  return true;
}

void order(std::vector<Target>& targets) {
  std::stable_sort(targets.begin(), targets.end(),
                   [](Target const& a, Target const& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
}

bool sameRow(Target const& a, Target const& b) {
  return std::fabs(cy(a) - cy(b)) <= std::max(a.h, b.h) / 2.0 + 4.0;
}

bool aloneInRow(std::vector<Target> const& targets, size_t i) {
  for (size_t j = 0; j < targets.size(); ++j) {
    if (j == i) continue;
    if (std::fabs(cy(targets[i]) - cy(targets[j])) <= std::max(targets[i].h, targets[j].h) / 2.0 + 4.0) return false;
  }
  return true;
}

int move(std::vector<Target> const& targets, size_t current, int command, bool fromLevelRow) {
  if (current >= targets.size()) return -1;
  Target const& c = targets[current];
  if (command == FOCUS_LEFT || command == FOCUS_RIGHT) {
    const double sign = command == FOCUS_RIGHT ? 1.0 : -1.0;
    int best = -1;
    double bestD = 0;
    for (size_t j = 0; j < targets.size(); ++j) {
      if (j == current || !sameRow(c, targets[j])) continue;
      const double d = (cx(targets[j]) - cx(c)) * sign;
      if (d > 4.0 && (best < 0 || d < bestD)) best = static_cast<int>(j), bestD = d;
    }
    (void)fromLevelRow;  // the level-row arrows are picked by the caller, which knows the classes
    return best;
  }
  if (command == FOCUS_UP || command == FOCUS_DOWN) {
    const double sign = command == FOCUS_DOWN ? 1.0 : -1.0;
    double nearest = 1e9;
    for (size_t j = 0; j < targets.size(); ++j) {
      if (j == current || sameRow(c, targets[j])) continue;
      const double d = (cy(targets[j]) - cy(c)) * sign;
      if (d > 4.0 && d < nearest) nearest = d;
    }
    int best = -1;
    double bestX = 0;
    for (size_t j = 0; j < targets.size(); ++j) {
      if (j == current || sameRow(c, targets[j])) continue;
      const double d = (cy(targets[j]) - cy(c)) * sign;
      if (d <= 4.0 || d > nearest + 16.0) continue;
      const double dx = std::fabs(cx(targets[j]) - cx(c));
      if (best < 0 || dx < bestX) best = static_cast<int>(j), bestX = dx;
    }
    return best;
  }
  return -1;
}

FocusRect frame(std::vector<Target> const& targets, size_t i, bool (*major)(Target const&)) {
  const Sides f0 = base(targets[i], major);
  Sides f{f0.l - 10, f0.t - 10, f0.r + 10, f0.b + 10};
  constexpr int kMax = (1 << 30) - 1;
  for (size_t j = 0; j < targets.size(); ++j) {
    if (j == i) continue;
    const Sides n = base(targets[j], major);
    const bool overlapsFrame = n.l < f.r && n.r > f.l && n.t < f.b && n.b > f.t;
    const bool overlapsSelf = n.l < f0.r && n.r > f0.l && n.t < f0.b && n.b > f0.t;
    if (!overlapsFrame || overlapsSelf) continue;
    int side = -1, best = 0;
    auto weigh = [&](int which, bool applies, int p) {
      if (!applies || p < 1 || p > kMax) return;
      if (side < 0 || p < best) side = which, best = p;
    };
    weigh(0, n.b <= f0.t, n.b + 3 - f.t);
    weigh(1, n.t >= f0.b, f.b - (n.t - 3));
    weigh(2, n.r <= f0.l, n.r + 3 - f.l);
    weigh(3, n.l >= f0.r, f.r - (n.l - 3));
    switch (side) {
      case 0: f.t = std::min(n.b + 3, f0.t - 5); break;
      case 1: f.b = std::max(n.t - 3, f0.b + 5); break;
      case 2: f.l = std::min(n.r + 3, f0.l - 5); break;
      case 3: f.r = std::max(n.l - 3, f0.r + 5); break;
      default: break;
    }
  }
  return {f.l, f.t, f.r - f.l, f.b - f.t};
}

int armLength(FocusRect f) {
  const int m = std::min(f.w, f.h);
  if (m >= 66) return 22;
  return m / 3 >= 9 ? m / 3 : 8;
}

std::array<FocusRect, 8> cornerBars(FocusRect f) {
  const int a = armLength(f);
  const int X = f.x, Y = f.y, W = f.w, H = f.h;
  return {FocusRect{X, Y, a, 3},         FocusRect{X, Y, 3, a},
          FocusRect{X + W - a, Y, a, 3}, FocusRect{X + W - 3, Y, 3, a},
          FocusRect{X, Y + H - 3, a, 3}, FocusRect{X, Y + H - a, 3, a},
          FocusRect{X + W - a, Y + H - 3, a, 3}, FocusRect{X + W - 3, Y + H - a, 3, a}};
}

}  // namespace port::platform::focus
