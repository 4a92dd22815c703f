#include "ui/Notifications.h"

#include <imgui.h>

#include <cmath>
#include <deque>
#include <mutex>
#include <vector>

#include "ui/Icon.h"
#include "ui/Widgets.h"

namespace qmui {

namespace {

constexpr double kFade = 0.16;
constexpr float kSlide = 0.28f;
constexpr size_t kShownAtOnce = 3;

std::mutex s_mutex;
std::deque<Entry> s_queue;
unsigned long long s_mark = 0;

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

ImFont* face(ImFont* font) { return font ? font : ImGui::GetFont(); }

float wrappedHeight(ImFont* font, float size, float width, const std::string& text) {
  if (text.empty()) return 0;
  return font->CalcTextSizeA(size, FLT_MAX, width, text.c_str(), text.c_str() + text.size()).y;
}

}  // namespace

void Notify(const Notification& note) {
  Entry entry{note, -1};
  // A NaN time would never expire and hold every later toast back.
  if (std::isnan(entry.note.seconds)) entry.note.seconds = 5.0f;
  std::lock_guard<std::mutex> lock(s_mutex);
  s_queue.push_back(std::move(entry));
}

void SetNotificationMark(unsigned long long texture) { s_mark = texture; }

bool NotificationsActive() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return !s_queue.empty();
}

void DrawNotifications(double now) {
  // Kept between frames so that steady frames reuse the strings' storage.
  thread_local std::vector<Entry> shown;
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    while (!s_queue.empty() && s_queue.front().shown >= 0 &&
           now - s_queue.front().shown > double(s_queue.front().note.seconds) + kFade)
      s_queue.pop_front();
    count = s_queue.size() < kShownAtOnce ? s_queue.size() : kShownAtOnce;
    if (shown.size() < count) shown.resize(count);
    for (size_t i = 0; i < count; ++i) {
      Entry& e = s_queue[i];
      if (e.shown < 0) e.shown = now;
      shown[i].note.title.assign(e.note.title);
      shown[i].note.text.assign(e.note.text);
      shown[i].note.icon = e.note.icon;
      shown[i].note.seconds = e.note.seconds;
      shown[i].shown = e.shown;
    }
  }
  if (count == 0) return;

  const float s = Scale();
  const Fonts& fonts = GetFonts();
  ImFont* bold = face(fonts.bold);
  ImFont* regular = face(fonts.regular);
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImDrawList* list = ImGui::GetForegroundDrawList();
  const float m = 16 * s, tile = 40 * s, rounding = 8 * s;
  const float titleSize = 15 * s, bodySize = 13 * s;
  const float width = std::fmin(360 * s, viewport->Size.x - 2 * m);
  const float column = m + tile + 12 * s;
  const float wrap = std::fmax(1.0f, width - column - 2 * m - 8 * s);
  const ImTextureID mark = ImTextureID(s_mark);

  float y = viewport->Pos.y + m;
  for (size_t i = 0; i < count; ++i) {
    const Entry& e = shown[i];
    const float seconds = e.note.seconds;
    const float t = float(now - e.shown);
    const float slide = std::pow(1 - clamp01(t / kSlide), 4.0f);
    const float fade = t <= seconds ? 1.0f : 1 - clamp01((t - seconds) / float(kFade));
    const float a = std::fmin(1 - slide, fade);
    const float th = wrappedHeight(bold, titleSize, wrap, e.note.title);
    const float bh = wrappedHeight(regular, bodySize, wrap, e.note.text);
    const float h = std::fmax(th + 4 * s + bh, tile) + 2 * m;
    const float x = viewport->Pos.x + viewport->Size.x - width - m + slide * width / 4;
    const bool hasIcon = e.note.icon && !e.note.icon->strokes.empty();
    const ImU32 white = Packed(palette::kText, a);
    const ImU32 markTint = IM_COL32(255, 255, 255, int(255 * a));

    list->AddRectFilled(ImVec2(x, y + 2 * s), ImVec2(x + width, y + h + 4 * s),
                        IM_COL32(0, 0, 0, int(90 * a)), rounding);
    list->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + h), Packed(palette::kBase, a), rounding);
    list->AddRect(ImVec2(x, y), ImVec2(x + width, y + h), Packed(palette::kRaised, a), rounding, 0, 1);
    const ImVec2 tileMin(x + m, y + m);
    list->AddRectFilled(tileMin, ImVec2(tileMin.x + tile, tileMin.y + tile),
                        Packed(hasIcon ? palette::kAccent : palette::kRaised, a), 12 * s);
    if (hasIcon) {
      DrawIcon(list, *e.note.icon, ImVec2(tileMin.x + 8 * s, tileMin.y + 8 * s), 24 * s, white);
    } else if (s_mark) {
      const ImVec2 p(tileMin.x + 7.6f * s, tileMin.y + 7.6f * s);
      list->AddImage(mark, p, ImVec2(p.x + 24.8f * s, p.y + 24.8f * s), ImVec2(0, 0), ImVec2(1, 1), markTint);
    }
    if (!e.note.title.empty())
      list->AddText(bold, titleSize, ImVec2(x + column, y + m), white, e.note.title.c_str(),
                    e.note.title.c_str() + e.note.title.size(), wrap);
    if (!e.note.text.empty())
      list->AddText(regular, bodySize, ImVec2(x + column, y + m + th + 4 * s), Packed(palette::kToastBody, a),
                    e.note.text.c_str(), e.note.text.c_str() + e.note.text.size(), wrap);
    if (hasIcon && s_mark) {
      const ImVec2 p(x + width - 2 * m, y + m);
      list->AddImage(mark, p, ImVec2(p.x + 16 * s, p.y + 16 * s), ImVec2(0, 0), ImVec2(1, 1), markTint);
    }
    const float r = 1 - clamp01(t / std::fmax(seconds, 0.1f));
    list->AddLine(ImVec2(x + m, y + h - 5 * s), ImVec2(x + m + (width - 2 * m) * r, y + h - 5 * s),
                  Packed(palette::kAccent, a), 2 * s);
    y += h + 12 * s;
  }
}

}  // namespace qmui
