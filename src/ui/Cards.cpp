#include "ui/Cards.h"

#include <imgui.h>

#include <algorithm>

#include "ui/Icon.h"
#include "ui/Widgets.h"

namespace qmui {

namespace {

ImFont* face(ImFont* font) { return font ? font : ImGui::GetFont(); }

float wrappedHeight(ImFont* font, float size, float width, const std::string& text) {
  if (text.empty()) return 0;
  return font->CalcTextSizeA(size, FLT_MAX, width, text.c_str(), text.c_str() + text.size()).y;
}

void text(ImDrawList* list, ImFont* font, float size, ImVec2 pos, unsigned int colour, const std::string& s,
          float wrap) {
  if (!s.empty()) list->AddText(font, size, pos, colour, s.c_str(), s.c_str() + s.size(), wrap);
}

}  // namespace

void AchievementCard(const AchievementView& view, float width) {
  const float s = Scale();
  const Fonts& fonts = GetFonts();
  ImFont* bold = face(fonts.bold);
  ImFont* regular = face(fonts.regular);
  const float w = width > 0 ? width : ImGui::GetContentRegionAvail().x;
  const float p = 12 * s, t = 48 * s;
  const float c = p + t + p;
  const float tw = std::max(1.0f, w - c - p);
  const bool bar = !view.unlocked && view.progress >= 0 && view.total > 0;

  const float th = wrappedHeight(bold, 15 * s, tw, view.title);
  const float dh = wrappedHeight(regular, 13 * s, tw, view.description);
  const float sh = wrappedHeight(regular, 13 * s, tw, view.status);
  float content = th + 4 * s + dh;
  if (bar) content += 8 * s + 6 * s;
  if (!view.status.empty()) content += sh + 8 * s;
  const float h = 2 * p + std::max(content, t);

  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(o, ImVec2(o.x + w, o.y + h), palette::kRaised, 12 * s);
  const ImVec2 tile(o.x + p, o.y + p);
  list->AddRectFilled(tile, ImVec2(tile.x + t, tile.y + t), view.unlocked ? palette::kAccent : palette::kBase,
                      12 * s);
  if (view.icon && !view.icon->strokes.empty()) {
    const float size = 0.58f * t;
    DrawIcon(list, *view.icon, ImVec2(tile.x + (t - size) / 2, tile.y + (t - size) / 2), size,
             view.unlocked ? palette::kText : palette::kMuted);
  }
  text(list, bold, 15 * s, ImVec2(o.x + c, o.y + p), view.unlocked ? palette::kText : palette::kLight,
       view.title, tw);
  float y = o.y + p + th + 4 * s;
  text(list, regular, 13 * s, ImVec2(o.x + c, y), palette::kMuted, view.description, tw);
  y += dh;
  if (bar) {
    y += 8 * s;
    const float f = std::clamp(float(view.progress) / float(view.total), 0.0f, 1.0f);
    list->AddRectFilled(ImVec2(o.x + c, y), ImVec2(o.x + c + tw, y + 6 * s), palette::kBase, 4 * s);
    if (f > 0)
      list->AddRectFilled(ImVec2(o.x + c, y), ImVec2(o.x + c + std::max(f * tw, 6 * s), y + 6 * s),
                          palette::kAccent, 4 * s);
    y += 6 * s;
  }
  text(list, regular, 13 * s, ImVec2(o.x + c, y + 8 * s), view.unlocked ? palette::kSuccess : palette::kMuted,
       view.status, tw);
  ImGui::Dummy(ImVec2(w, h));
}

void DeviceCode(const char* code, const char* hint) {
  const float s = Scale();
  const Fonts& fonts = GetFonts();
  ImFont* bold = face(fonts.bold);
  const char* shown = code ? code : "";
  const float size = 28 * s;
  const ImVec2 textSize = bold->CalcTextSizeA(size, FLT_MAX, 0, shown);
  const ImVec2 pad(20 * s, 12 * s);
  const ImVec2 box(textSize.x + 2 * pad.x, textSize.y + 2 * pad.y);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(o, ImVec2(o.x + box.x, o.y + box.y), palette::kBase, 16 * s);
  list->AddRect(o, ImVec2(o.x + box.x, o.y + box.y), palette::kAccent, 16 * s, 0, 2 * s);
  list->AddText(bold, size, ImVec2(o.x + pad.x, o.y + pad.y), palette::kText, shown);
  ImGui::Dummy(box);
  if (hint && *hint) {
    ImGui::PushFont(fonts.regular, 13.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, Color(palette::kMuted));
    ImGui::TextUnformatted(hint);
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
}

}  // namespace qmui
