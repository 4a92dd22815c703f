// The Heroine tab and its bar: a card per look in two grids (the game's models and the custom
// skins with the New skin card and its menu), the refresh, folder and help buttons, the cloud
// pill and badges, and under the panel the bar of the chosen look with its actions.
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "online/Cloud.h"
#include "apple/files/Files.h"
#include "platform/dialogs/FileDialog.h"
#include "platform/launcher/HeroineTab.h"
#include "platform/process/OpenURL.h"
#include "ui/Icon.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"
#include "runtime/core/Clock.h"

namespace port::platform::heroine {

namespace {

constexpr unsigned kAccent = 0xffee5169;
constexpr unsigned kGrey = 0xffbcb2b0;
constexpr unsigned kRed = 0xff2927d0;
constexpr unsigned kAmber = 0xff51c4ff;
constexpr unsigned kGreen = 0xff92c200;
constexpr unsigned kDark = 0xff241d19;
constexpr unsigned kBadge = 0xee241d19;
constexpr unsigned kPillText = 0xffd9d9d9;
constexpr unsigned kRound = 0xff40332c;
constexpr unsigned kRoundHover = 0xff514137;
constexpr unsigned kDashed = 0xffb9b3af;
constexpr unsigned kWhite = 0xffffffff;
constexpr unsigned kBarBack = 0xff312721;

// Dear ImGui draws its navigation frame 3 + thickness / 2 outside the item, with a thickness of 2
// (RenderNavCursor); a rounded button widens its frame rounding by this for the frame to follow it.
constexpr float kNavDistance = static_cast<float>(static_cast<int>(3.0f + static_cast<int>(2.0f * 0.5f)));

qmui::Icon iconOf(std::initializer_list<const char*> paths) {
  std::string markup;
  for (const char* d : paths) markup += std::string("<path d=\"") + d + "\"/>";
  return qmui::ParseIcon(markup);
}

struct Icons {
  qmui::Icon refresh, folder, plus, image, upload, box, download;
};

const Icons& icons() {
  static const Icons kIcons{
      iconOf({"M3 12a9 9 0 0 1 9-9 9.75 9.75 0 0 1 6.74 2.74L21 8", "M21 3v5h-5",
              "M21 12a9 9 0 0 1-9 9 9.75 9.75 0 0 1-6.74-2.74L3 16", "M8 16H3v5"}),
      iconOf({"M20 20a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.9a2 2 0 0 1-1.69-.9L9.6 3.9A2 2 0 0 0 7.93 3H4a2 2 0 0 0-2 2v13a2 2 0 0 "
              "0 2 2Z"}),
      iconOf({"M5 12h14", "M12 5v14"}),
      iconOf({"M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2Z", "M9 7a2 2 0 1 0 0 4a2 2 0 1 0 0-4Z",
              "m21 15-3.086-3.086a2 2 0 0 0-2.828 0L6 21"}),
      iconOf({"M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4", "m17 8-5-5-5 5", "M12 3v12"}),
      iconOf({"M21 8a2 2 0 0 0-1-1.73l-7-4a2 2 0 0 0-2 0l-7 4A2 2 0 0 0 3 8v8a2 2 0 0 0 1 1.73l7 4a2 2 0 0 0 2 0l7-4A2 2 0 0 0 "
              "21 16Z",
              "m3.3 7 8.7 5 8.7-5", "M12 22V12"}),
      iconOf({"M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4", "m7 10 5 5 5-5", "M12 15V3"}),
  };
  return kIcons;
}

const qmui::Icon& placeIcon(int32_t place) {
  static const qmui::Icon saved = iconOf({"M17.5 19H9a7 7 0 1 1 6.71-9h1.79a4.5 4.5 0 1 1 0 9Z"});
  static const qmui::Icon waiting =
      iconOf({"M12 13v8", "M4 14.899A7 7 0 1 1 15.71 8h1.79a4.5 4.5 0 0 1 2.5 8.242", "m8 17 4-4 4 4"});
  static const qmui::Icon here = iconOf({"m2 2 20 20", "M5.782 5.782A7 7 0 0 0 9 19h8.5a4.5 4.5 0 0 0 1.307-.193",
                                         "M21.532 16.5A4.5 4.5 0 0 0 17.5 10h-1.79A7.008 7.008 0 0 0 10 5.07"});
  return place == 4 ? saved : place == 1 ? here : waiting;
}

unsigned placeColour(int32_t place) { return place == 4 ? kGreen : place == 1 ? kGrey : kAmber; }

ImU32 col(unsigned packed, float alpha = 1.0f) { return ImGui::GetColorU32(qmui::Color(packed, alpha)); }

ImTextureRef textureRef(SDL_Texture* t) { return ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<intptr_t>(t))); }

// An invisible button of at least one pixel a side (Dear ImGui refuses empty ones) whose
// navigation frame is rounded like the widget.
bool roundedButton(const char* id, ImVec2 size, float rounding, ImGuiButtonFlags flags = 0) {
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, rounding + kNavDistance);
  const bool pressed =
      ImGui::InvisibleButton(id, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)), flags | ImGuiButtonFlags_EnableNav);
  ImGui::PopStyleVar();
  return pressed;
}

const char* labelOf(const skins::Choice& c) { return s_russian ? c.nameRu.c_str() : c.nameEn.c_str(); }

float textWidth(float size, const std::string& text) {
  return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0, text.c_str()).x;
}

CardLabel labelFor(const skins::Choice& c, float size, float width, int maxLines) {
  return cardLabel(labelOf(c), size, width, maxLines, textWidth);
}

bool card(const skins::Choice& c, ImVec2 pos, ImVec2 size, float imageHeight, float labelSize, int maxLines, bool selected,
          float s) {
  const float r = 8 * s, W = size.x, H = size.y, I = imageHeight;
  ImGui::SetCursorScreenPos(pos);
  ImGui::PushID(c.key.c_str());
  const bool pressed = roundedButton("##card", size, r);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 end(pos.x + W, pos.y + H);
  list->AddRectFilled(pos, end,
                      ImGui::GetColorU32(selected ? ImGuiCol_HeaderActive : hovered ? ImGuiCol_HeaderHovered : ImGuiCol_FrameBg), r);
  if (selected) list->AddRect(pos, end, col(kAccent), r, 0, 2 * s);
  auto texture = s_textures.find(c.key);
  auto sz = s_sizes.find(c.key);
  if (texture != s_textures.end() && sz != s_sizes.end() && sz->second.x > 0 && sz->second.y > 0) {
    const float w = sz->second.x, h = sz->second.y;
    const float k = std::min((W - 2 * r) / w, (I - 2 * r) / h);
    if (k > 0) {
      const ImVec2 a(pos.x + (W - w * k) / 2, pos.y + r + (I - 2 * r - h * k));
      list->AddImage(textureRef(texture->second), a, ImVec2(a.x + w * k, a.y + h * k), ImVec2(0, 0), ImVec2(1, 1), kWhite);
    }
  }
  // Each line centred under the picture; the card is as high as its grid's longest label.
  ImFont* font = ImGui::GetFont();
  const CardLabel label = labelFor(c, labelSize, std::max(W - r, 1.0f), maxLines);
  const ImVec4 clip(pos.x + r / 2, pos.y + I, pos.x + W - r / 2, pos.y + H);
  const float line = font->CalcTextSizeA(label.size, FLT_MAX, 0, "Ag").y;
  float y = pos.y + I + r / 2;
  for (const std::string& text : label.lines) {
    const float x = pos.x + (W - textWidth(label.size, text)) / 2;
    list->AddText(font, label.size, ImVec2(x, y), ImGui::GetColorU32(ImGuiCol_Text), text.c_str(), nullptr, 0, &clip);
    y += line;
  }
  if (c.custom) {
    auto place = s_places.find(c.key);
    if (place != s_places.end() && place->second != 0) {
      const float radius = 0.8f * 16 * s;
      const ImVec2 centre(pos.x + W - r - radius, pos.y + r + radius);
      list->AddCircleFilled(centre, radius, kBadge);
      qmui::DrawIcon(list, placeIcon(place->second), ImVec2(centre.x - 8 * s, centre.y - 8 * s), 16 * s,
                     placeColour(place->second));
      if (hovered) ImGui::SetTooltip("%s", placeText(place->second, s_russian));
    }
  }
  ImGui::PopID();
  return pressed;
}

ImVec2 sectionRow(const char* title, float height, float s) {
  const ImVec2 R = ImGui::GetCursorScreenPos();
  ImGui::PushFont(qmui::GetFonts().medium, 16.0f);
  const float line = ImGui::GetTextLineHeight();
  const float y = R.y + (height - line) / 2;
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(R.x, y), ImVec2(R.x + 4 * s, y + line), col(kAccent), 8 * s);
  list->AddText(ImVec2(R.x + 12 * s, y), ImGui::GetColorU32(ImGuiCol_Text), title);
  ImGui::PopFont();
  return R;
}

bool iconButton(const char* id, const qmui::Icon& icon, const char* tooltip, float size) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool pressed = roundedButton(id, ImVec2(size, size), size / 2);
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddCircleFilled(ImVec2(p.x + size / 2, p.y + size / 2), size / 2, col(hovered ? kRoundHover : kRound));
  qmui::DrawIcon(list, icon, ImVec2(p.x + size / 4, p.y + size / 4), size / 2, kWhite);
  if (hovered) ImGui::SetTooltip("%s", tooltip);
  return pressed;
}

bool menuItem(const char* id, const qmui::Icon& icon, const char* label, const char* help, float width, float s, bool enabled) {
  ImGui::PushID(id);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float Q = std::max(ImGui::GetFrameHeight(), 28.0f);
  const float w = std::max(std::min(ImGui::GetContentRegionAvail().x, width) - Q - style.ItemSpacing.x, 1.0f);
  const float wrap = std::max(w - 36 * s - 8 * s, 1.0f);
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const float labelHeight = font->CalcTextSizeA(size, FLT_MAX, wrap, label).y;
  const float rowHeight = std::max(labelHeight + 16 * s, Q);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool chosen = ImGui::Selectable(id, false, enabled ? 0 : ImGuiSelectableFlags_Disabled, ImVec2(w, rowHeight));
  ImDrawList* list = ImGui::GetWindowDrawList();
  qmui::DrawIcon(list, icon, ImVec2(at.x + 8 * s, at.y + 8 * s), 20 * s, kAccent);
  list->AddText(font, size, ImVec2(at.x + 36 * s, at.y + 8 * s), col(qmui::palette::kText), label, nullptr, wrap);
  ImGui::SameLine();
  launcherHelp(help, false);
  ImGui::PopID();
  return chosen;
}

void wrapped(unsigned colour, const std::string& text) {
  if (text.empty()) return;
  ImGui::PushTextWrapPos(0.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, qmui::Color(colour));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
}

void helpBody() {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::PushFont(qmui::GetFonts().bold, 16.0f);
  ImGui::TextUnformatted(tr("Скины героини", "Heroine skins"));
  ImGui::PopFont();
  ImGui::TextUnformatted(tr("Модель героини в забеге. Соперники, полиция и призрак — как раньше.",
                            "The heroine's model in runs. Rivals, police and the ghost stay as they are."));
  ImGui::TextUnformatted(tr(
      "Свой скин — модель игры со своей текстурой (texture.png: «Из текстуры модели» или «Импорт текстуры…») или своя "
      "модель glTF или VRM («Импорт модели…»): со своим скелетом (Mixamo, VRM, Unreal, Blender…) или без него она "
      "привязывается к скелету Весса сама; точнее всего — привязать в Blender к «Шаблону для Blender». Всё это — в меню "
      "«Новый скин».",
      "A custom skin is a game model with your texture (texture.png: From the model's texture or Import texture…) or your "
      "own glTF or VRM model (Import model…): with its own skeleton (Mixamo, VRM, Unreal, Blender…) or without one it is "
      "bound to Vessa's skeleton automatically; the most precise way is to bind it in Blender to the Template for Blender. "
      "All of these are in the New skin menu."));
  if (online::cloud::skinsActive()) {
    ImGui::Text("%s %d %s", tr("В облаке Quillmere — до", "The Quillmere cloud keeps up to"), 10,
                tr("своих скинов, остальные только на этом компьютере.", "custom skins, the rest stay on this computer only."));
    const float line = ImGui::GetTextLineHeight();
    for (int32_t place : {4, 2, 1}) {
      const ImVec2 p = ImGui::GetCursorScreenPos();
      qmui::DrawIcon(ImGui::GetWindowDrawList(), placeIcon(place), p, line, placeColour(place));
      ImGui::Dummy(ImVec2(line, line));
      ImGui::SameLine();
      ImGui::TextUnformatted(placeText(place, s_russian));
    }
  } else {
    ImGui::Text("%s %d %s", tr("Войдите в аккаунт Quillmere (вкладка «Аккаунт») — до", "Sign in to Quillmere (Account tab) and up to"),
                10, tr("своих скинов будут и в облаке.", "custom skins are kept in the cloud too."));
  }
  ImGui::PopTextWrapPos();
}

bool newSkinCard(ImVec2 O, float W, float H, float s) {
  const float r = 8 * s;
  ImGui::SetCursorScreenPos(O);
  const bool pressed = roundedButton("##new-skin", ImVec2(W, H), r);
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (hovered) list->AddRectFilled(O, ImVec2(O.x + W, O.y + H), ImGui::GetColorU32(ImGuiCol_HeaderHovered), r);
  const ImU32 border = hovered ? col(kAccent) : col(kDashed, 0.45f);
  const float thick = 1.5f * s, dash = 6 * s, step = 1.8f * dash;
  auto dashes = [&](ImVec2 from, ImVec2 dir, float length) {
    for (float at = 0; at < length; at += step) {
      const float to = std::min(at + dash, length);
      list->AddLine(ImVec2(from.x + dir.x * at, from.y + dir.y * at), ImVec2(from.x + dir.x * to, from.y + dir.y * to), border,
                    thick);
    }
  };
  dashes(ImVec2(O.x + r, O.y), ImVec2(1, 0), W - 2 * r);
  dashes(ImVec2(O.x + W - r, O.y + H), ImVec2(-1, 0), W - 2 * r);
  dashes(ImVec2(O.x, O.y + H - r), ImVec2(0, -1), H - 2 * r);
  dashes(ImVec2(O.x + W, O.y + r), ImVec2(0, 1), H - 2 * r);
  const float pi = IM_PI;
  const ImVec2 corners[4] = {{O.x + r, O.y + r}, {O.x + W - r, O.y + r}, {O.x + W - r, O.y + H - r}, {O.x + r, O.y + H - r}};
  for (int i = 0; i < 4; ++i) {
    list->PathArcTo(corners[i], r, pi + i * pi / 2, pi + (i + 1) * pi / 2, 6);
    list->PathStroke(border, 0, thick);
  }
  const float t = ImGui::GetTextLineHeight(), g = 10 * s;
  const float Y = O.y + (H - (40 * s + g + t)) / 2;
  const ImVec2 centre(O.x + W / 2, Y + 20 * s);
  list->AddCircleFilled(centre, 20 * s, col(kRound));
  qmui::DrawIcon(list, icons().plus, ImVec2(centre.x - 10 * s, centre.y - 10 * s), 20 * s, kAccent);
  const char* text = tr("Новый скин", "New skin");
  const float tw = ImGui::CalcTextSize(text).x;
  list->AddText(ImVec2(O.x + (W - tw) / 2, Y + 40 * s + g), ImGui::GetColorU32(ImGuiCol_Text), text);
  return pressed;
}

// The height of the longest label as the cards draw them (at most maxLines lines), at least one line.
float labelHeight(const std::vector<const skins::Choice*>& choices, float size, float wrap, int maxLines) {
  ImFont* font = ImGui::GetFont();
  const float line = font->CalcTextSizeA(size, FLT_MAX, 0, "Ag").y;
  size_t lines = 1;
  for (const skins::Choice* c : choices) lines = std::max(lines, labelFor(*c, size, std::max(wrap, 1.0f), maxLines).lines.size());
  return line * float(lines);
}

std::string s_deleteId;  // the skin the delete question was opened for

}  // namespace

const char* placeText(int32_t place, bool russian) {
  switch (place) {
    case 1:
      return russian ? "только здесь, не в облаке" : "here only, not in the cloud";
    case 2:
      return russian ? "уйдёт в облако при сверке" : "goes to the cloud on sync";
    case 3:
      return russian ? "в облаке, здесь новее — уйдёт при сверке" : "in the cloud, newer here — goes up on sync";
    case 4:
      return russian ? "в облаке" : "in the cloud";
    default:
      return "";
  }
}

CardLabel cardLabel(const std::string& name, float size, float width, int maxLines,
                    const std::function<float(float, const std::string&)>& measure) {
  static const std::string kMore = "…";
  std::vector<std::string> words;
  for (size_t at = 0; at < name.size();) {
    const size_t end = std::min(name.find(' ', at), name.size());
    if (end > at) words.push_back(name.substr(at, end - at));
    at = end + 1;
  }
  CardLabel out;
  out.size = size;
  // A text as wide as the card fits, whatever the rounding of its measure.
  const auto fits = [&](const std::string& text) { return measure(out.size, text) <= width * 1.0001f; };
  float widest = 0;
  for (const std::string& w : words) widest = std::max(widest, measure(size, w));
  if (widest > width && widest > 0) out.size = std::max(size * 0.75f, size * width / widest);
  // A text shortened until it fits with "…" after it: by whole words while more than one is left,
  // then at a character boundary.
  auto cut = [&](std::string text) {
    while (!text.empty() && !fits(text + kMore)) {
      const size_t space = text.rfind(' ');
      if (space != std::string::npos && space > 0) {
        text.resize(space);
        continue;
      }
      size_t end = text.size() - 1;
      while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
      text.resize(end);
    }
    return text + kMore;
  };
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string joined = line.empty() ? words[i] : line + " " + words[i];
    if (line.empty() || fits(joined)) {
      line = joined;
      continue;
    }
    out.lines.push_back(line);
    line = words[i];
    if (int(out.lines.size()) == maxLines) break;
  }
  if (int(out.lines.size()) == maxLines) {
    // The name goes on past the last line.
    out.lines.back() = cut(out.lines.back());
  } else if (!line.empty()) {
    out.lines.push_back(line);
  }
  for (std::string& l : out.lines)
    if (!fits(l)) l = cut(l);
  return out;
}

int gameColumns(float available, float s, int n) {
  const float g = 10 * s;
  int c = static_cast<int>((available + g) / (72 * s + g));
  if (c < 2) c = 1;
  if (n > 0) {
    const int rows = (n + c - 1) / c;
    c = (n + rows - 1) / rows;
  }
  return c;
}

int customColumns(float available, float s) {
  const float g = 10 * s;
  const int c = static_cast<int>((available + g) / (136 * s + g));
  return c < 2 ? 1 : c;
}

namespace {

// The cloud place of every custom skin, read again every two seconds or when the cloud changes.
void refreshPlaces(bool active) {
  const uint32_t now = port::clock::ticksMs();
  if (!s_placesDirty || active != s_placesActive || now - s_placesAt >= 2000) {
    s_placesDirty = true;
    s_placesActive = active;
    s_placesAt = now;
    s_places.clear();
    for (const skins::Choice& c : s_choices)
      if (c.custom) s_places[c.key] = online::cloud::skinPlace(c.key);
    // Counting lists the skins folder: the bar, drawn every frame, takes this count.
    s_forCloud = active ? online::cloud::skinsForCloud() : 0;
  }
}

// The title row with the refresh, folder and help buttons; returns its corner.
ImVec2 headerRow(float s, bool busy, const std::string& opening) {
  const float g = 10 * s;
  const ImVec2 R = sectionRow(tr("Модели игры", "Game models"), 34 * s, s);
  const float A0 = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(R.x + A0 - 3 * 34 * s - 2 * g, R.y));
  ImGui::BeginDisabled(busy);
  if (iconButton("##refresh", icons().refresh, tr("Обновить превью", "Refresh previews"), 34 * s)) {
    skins::rescan();
    port::files::removeFile(cacheDir() + "/stamp");
    s_error.clear();
    s_reload = false;
  }
  ImGui::EndDisabled();
  ImGui::SameLine(0, g);
  if (iconButton("##folder", icons().folder, tr("Папка скинов", "Skins folder"), 34 * s)) {
    makeDirs(skins::folder());
    openURL(("file://" + skins::folder()).c_str());
  }
  ImGui::SameLine(0, g);
  launcherHelpContent("##heroine-info", helpBody, false, opening == "info");
  return R;
}

// A model being imported: how far its fitting has come, and the button that stops it.
void importStatus(float s) {
  if (!importRunning()) return;
  const float g = 10 * s;
  wrapped(kGrey, tr("Импорт модели: привязываю к скелету Весса…", "Importing the model: fitting it to Vessa's skeleton…"));
  const float width = std::max(ImGui::GetContentRegionAvail().x - 140 * s - g, 60 * s);
  ImGui::ProgressBar(importProgress(), ImVec2(width, 0));
  ImGui::SameLine(0, g);
  if (qmui::Button(tr("Отменить", "Cancel"), qmui::ButtonKind::Secondary, ImVec2(140 * s, 0))) cancelImport();
}

// The cards of a grid of c columns in the width A: each card's width, its picture's height (at
// most imageMax, else ratio × the width) and its whole height with a label of lines lines.
struct Cards {
  float width, image, height;
};
Cards cardsOf(const std::vector<const skins::Choice*>& choices, float A, int c, float label, int lines, float imageMax,
              float ratio, float s) {
  const float g = 10 * s;
  const float h = ImGui::GetFont()->CalcTextSizeA(label, FLT_MAX, 0, "Ag").y;
  const float W = std::max((A - (c - 1) * g) / c, 1.0f);
  const float T = labelHeight(choices, label, W - 8 * s, lines);
  const float I = std::min(imageMax, ratio * W);
  return {W, I, std::max(h, T) + I + g};
}

void gameGrid(float s, const std::string& K, const std::vector<const skins::Choice*>& games) {
  const float g = 10 * s;
  const int n = static_cast<int>(games.size());
  const float A = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  const int c = gameColumns(A, s, n);
  const float L = ImGui::GetFontSize() * 13 / 15;
  const auto [W, I, H] = cardsOf(games, A, c, L, 3, 100 * s, 1.3f, s);
  const ImVec2 O = ImGui::GetCursorScreenPos();
  for (int i = 0; i < n; ++i) {
    const ImVec2 pos(O.x + (i % c) * (W + g), O.y + (i / c) * (H + g));
    if (card(*games[i], pos, ImVec2(W, H), I, L, 3, games[i]->key == K, s)) skins::select(games[i]->key);
  }
  ImGui::SetCursorScreenPos(O);
  const int rows = (n + c - 1) / c;
  ImGui::Dummy(ImVec2(A, std::max(rows * (H + g) - g, 0.0f)));
  ImGui::Dummy(ImVec2(0, 4 * s));
}

// The custom skins' title, with the count in the cloud when it is on, and the notes under it.
void customHeader(float s, bool active) {
  const float g = 10 * s;
  const float t = ImGui::GetTextLineHeight();
  const ImVec2 R2 = sectionRow(tr("Свои скины", "Custom skins"), t + 8 * s, s);
  if (active) {
    int inCloud = 0, waiting = 0, hereOnly = 0;
    for (const auto& [key, place] : s_places) {
      inCloud += place == 3 || place == 4;
      waiting += place == 2;
      hereOnly += place == 1;
    }
    const std::string P = std::to_string(inCloud + waiting) + " / " + "10" + " " + tr("в облаке", "in the cloud");
    // The title is drawn, not laid out: the pill goes after it on the row.
    ImGui::PushFont(qmui::GetFonts().medium, 16.0f);
    const float titleWidth = ImGui::CalcTextSize(tr("Свои скины", "Custom skins")).x;
    ImGui::PopFont();
    const ImVec2 Q(R2.x + 12 * s + titleWidth + 12 * s, R2.y);
    ImGui::SetCursorScreenPos(Q);
    const ImVec2 size(10 * s + 14 * s + 6 * s + ImGui::CalcTextSize(P.c_str()).x + 10 * s, t + 8 * s);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(Q, ImVec2(Q.x + size.x, Q.y + size.y), col(kDark, 0.7f), size.y / 2);
    qmui::DrawIcon(list, placeIcon(4), ImVec2(Q.x + 10 * s, Q.y + (t + 8 * s - 14 * s) / 2), 14 * s, kGreen);
    list->AddText(ImVec2(Q.x + 30 * s, Q.y + 4 * s), col(kPillText), P.c_str());
    ImGui::Dummy(size);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s %d, %s %d, %s %d", tr("в облаке", "in the cloud"), inCloud, tr("ждут отправки", "waiting to upload"),
                        waiting, tr("только здесь", "here only"), hereOnly);
  }
  ImGui::SetCursorScreenPos(ImVec2(R2.x, R2.y + t + 8 * s + g));
  if (active) wrapped(kAmber, online::cloud::skinsNotice());
  wrapped(kAmber, s_note);
  wrapped(kAmber, s_cloudNote);
}

// The new-skin card with its menu, then the custom skins; returns the menu entry chosen (0: none).
int customGrid(float s, const std::string& K, const std::vector<const skins::Choice*>& customs, bool busy,
               const std::string& opening) {
  const float g = 10 * s;
  int choice = 0;
  const int m = static_cast<int>(customs.size());
  const float A = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  const int c = customColumns(A, s);
  const float F = ImGui::GetFontSize();
  const auto [W, I, H] = cardsOf(customs, A, c, F, 2, 200 * s, 1.2f, s);
  const ImVec2 O = ImGui::GetCursorScreenPos();
  ImGui::BeginDisabled(busy);
  const bool press = newSkinCard(O, W, H, s);
  ImGui::EndDisabled();
  if (press || opening == "new") ImGui::OpenPopup("##new-skin-menu");
  ImGui::SetNextWindowPos(ImVec2(O.x + 0.5f * W, O.y + 0.35f * H), ImGuiCond_Appearing, ImVec2(0, 0));
  // The popup fits its content, which fits the popup: its rows' width starts it off.
  ImGui::SetNextWindowSizeConstraints(ImVec2(340 * s + 2 * ImGui::GetStyle().WindowPadding.x, 0), ImVec2(FLT_MAX, FLT_MAX));
  if (ImGui::BeginPopup("##new-skin-menu")) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2 * s));
    const bool dialogFree = !dialog::busy();
    if (menuItem("##from-texture", icons().image, tr("Из текстуры модели", "From the model's texture"),
                 tr("Текстура выбранной модели — в папку нового скина: правьте её в редакторе картинок",
                    "The chosen model's texture goes into a new skin's folder: edit it in an image editor"),
                 340 * s, s, true))
      choice = 1;
    if (menuItem("##import-texture", icons().upload, tr("Импорт текстуры…", "Import texture…"),
                 tr("PNG 512×512 на выбранную модель (на выбранный свой скин — вместо его текстуры)",
                    "A 512×512 PNG on the chosen model (on a chosen custom skin — instead of its texture)"),
                 340 * s, s, dialogFree))
      choice = 2;
    if (menuItem("##import-model", icons().box, tr("Импорт модели…", "Import model…"),
                 tr("glTF или VRM — привяжется к скелету Весса", "glTF or VRM — bound to Vessa's skeleton"), 340 * s, s,
                 dialogFree))
      choice = 3;
    ImGui::Separator();
    if (menuItem("##template", icons().download, tr("Шаблон для Blender", "Template for Blender"),
                 tr("Скелет Весса: привяжите к нему свою модель для точной привязки",
                    "Vessa's skeleton: bind your model to it for the most precise fit"),
                 340 * s, s, true))
      choice = 4;
    ImGui::PopStyleVar();
    if (choice != 0) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  for (int k = 0; k < m; ++k) {
    const int j = k + 1;
    const ImVec2 pos(O.x + (j % c) * (W + g), O.y + (j / c) * (H + g));
    if (card(*customs[k], pos, ImVec2(W, H), I, F, 2, customs[k]->key == K, s)) skins::select(customs[k]->key);
  }
  ImGui::SetCursorScreenPos(O);
  const int rows = (m + 1 + c - 1) / c;
  ImGui::Dummy(ImVec2(A, std::max(rows * (H + g) - g, 0.0f)));
  return choice;
}

void runChoice(int choice) {
  switch (choice) {
    case 1:
      createSkin();
      break;
    case 2:
      dialog::pick(2, "", tr("Текстура героини (PNG)", "Heroine texture (PNG)"));
      break;
    case 3:
      dialog::pick(3, "", tr("Своя модель героини (glTF 2.0, VRM)", "Custom heroine model (glTF 2.0, VRM)"));
      break;
    case 4:
      exportTemplate();
      break;
    default:
      break;
  }
}

}  // namespace

void tab(float s, bool russian) {
  static bool first = true;
  static std::string opening;
  s_russian = russian;
  if (first) {
    first = false;
    const char* open = std::getenv("OSTREL_HEROINE_OPEN");
    opening = open != nullptr ? open : "";
  }
  if (!s_tabShown) {
    s_tabShown = true;
    s_reload = false;
  }
  const float g = 10 * s;
  const bool active = online::cloud::skinsActive();
  refreshPlaces(active);
  const bool running = s_child != 0;
  const bool noGame = s_game.empty();
  // An import in progress keeps the skins as they are until it ends.
  const bool busy = noGame || running || importRunning();

  const ImVec2 R = headerRow(s, noGame || running, opening);
  // Status lines.
  ImGui::SetCursorScreenPos(ImVec2(R.x, R.y + 34 * s + g));
  if (noGame)
    wrapped(kGrey, tr("Сначала укажите копию игры на вкладке «Игра».", "Choose the game copy on the Game tab first."));
  else if (running)
    wrapped(kGrey, tr("Готовлю превью…", "Rendering previews…"));
  importStatus(s);
  wrapped(kRed, s_error);

  const std::string K = skins::selected();
  std::vector<const skins::Choice*> games, customs;
  for (const skins::Choice& c : s_choices) (c.custom ? customs : games).push_back(&c);
  gameGrid(s, K, games);
  customHeader(s, active);
  const int choice = customGrid(s, K, customs, busy, opening);
  opening.clear();
  runChoice(choice);
}

float barHeight(float scale) { return 60 * scale; }

BarContent barContent(const skins::Choice* C, const std::string& K, int32_t place, bool cloudActive, int32_t forCloud,
                      bool childRunning, bool haveGame, bool russian) {
  auto t = [russian](const char* ru, const char* en) { return russian ? ru : en; };
  BarContent out;
  if (C != nullptr) out.title = russian ? C->nameRu : C->nameEn;
  if (C != nullptr && C->custom) {
    out.subtitle = t("Свой скин", "Custom skin");
    if (place != 0) out.subtitle += std::string(" · ") + placeText(place, russian);
    if (cloudActive) {
      if (place == 1)
        out.buttons.push_back({t("В облако", "Send to cloud"), 1, !childRunning && forCloud < 10, qmui::ButtonKind::Secondary});
      else
        out.buttons.push_back({t("Убрать из облака", "Remove from cloud"), 2, !childRunning, qmui::ButtonKind::Secondary});
    }
    out.buttons.push_back({t("Удалить", "Delete"), 3, !childRunning, qmui::ButtonKind::Ghost});
  } else {
    out.subtitle = K.empty() ? t("Модель, как задумано в уровне", "The model the level was made with") : t("Модель игры", "Game model");
    if (C != nullptr && !K.empty())
      out.buttons.push_back(
          {t("Свой скин на её основе", "Custom skin based on it"), 4, !childRunning && haveGame, qmui::ButtonKind::Secondary});
  }
  return out;
}

void bar(float s) {
  const std::string K = skins::selected();
  const skins::Choice* C = nullptr;
  for (const skins::Choice& c : s_choices)
    if (c.key == K) C = &c;
  const ImVec2 P = ImGui::GetCursorScreenPos();
  const float A = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(P, ImVec2(P.x + A, P.y + 60 * s), col(kBarBack, 0.9f), 20 * s);
  const ImVec2 box(P.x + 10 * s, P.y + 10 * s);
  list->AddRectFilled(box, ImVec2(P.x + 50 * s, P.y + 50 * s), col(kRound), 6 * s);
  auto texture = s_textures.find(K);
  auto sz = s_sizes.find(K);
  if (texture != s_textures.end() && sz != s_sizes.end() && sz->second.x > 0 && sz->second.y > 0) {
    const float w = sz->second.x, h = sz->second.y, k = std::min(36 * s / w, 36 * s / h);
    const ImVec2 a(box.x + (40 * s - w * k) / 2, box.y + 40 * s - 2 * s - h * k);
    list->AddImage(textureRef(texture->second), a, ImVec2(a.x + w * k, a.y + h * k), ImVec2(0, 0), ImVec2(1, 1), kWhite);
  }
  auto place = s_places.find(K);
  const bool active = online::cloud::skinsActive();
  const bool running = s_child != 0;
  const BarContent content = barContent(C, K, place != s_places.end() ? place->second : 0, active,
                                        C != nullptr && C->custom && active ? s_forCloud : 0, running,
                                        !s_game.empty(), s_russian);
  const ImGuiStyle& style = ImGui::GetStyle();
  float B = 0;
  for (const BarButton& b : content.buttons) B += 2 * style.FramePadding.x + ImGui::CalcTextSize(b.label).x + style.ItemSpacing.x;

  const float X = P.x + 60 * s;
  const float l = ImGui::GetTextLineHeight(), m = ImGui::GetFontSize() * 13 / 15;
  const float Y = P.y + (60 * s - l - 1.25f * m) / 2;
  const ImVec4 clip(X, P.y, std::max(P.x + A - 10 * s - B, X), P.y + 60 * s);
  ImFont* medium = qmui::GetFonts().medium != nullptr ? qmui::GetFonts().medium : ImGui::GetFont();
  if (clip.z > clip.x) {
    list->AddText(medium, ImGui::GetFontSize(), ImVec2(X, Y), ImGui::GetColorU32(ImGuiCol_Text), content.title.c_str(), nullptr, 0,
                  &clip);
    list->AddText(ImGui::GetFont(), m, ImVec2(X, Y + l), col(kGrey), content.subtitle.c_str(), nullptr, 0, &clip);
  }

  ImGui::SetCursorScreenPos(ImVec2(P.x + A - 10 * s - B + style.ItemSpacing.x, P.y + (60 * s - ImGui::GetFrameHeight()) / 2));
  for (size_t i = 0; i < content.buttons.size(); ++i) {
    const BarButton& b = content.buttons[i];
    if (i > 0) ImGui::SameLine();
    ImGui::BeginDisabled(!b.enabled);
    ImGui::PushID(b.action);
    const bool pressed = qmui::Button(b.label, b.kind, ImVec2(0, 0));
    ImGui::PopID();
    ImGui::EndDisabled();
    if (b.action == 1 && !b.enabled && !running && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s %d %s", tr("В облаке уже", "The cloud already holds"), 10,
                        tr("скинов: сначала уберите из облака другой.", "skins: remove another one from the cloud first."));
    if (!pressed) continue;
    switch (b.action) {
      case 1:
        if (online::cloud::sendSkin(K, s_russian)) {
          s_cloudNote.clear();
          s_placesDirty = false;
        }
        break;
      case 2:
        online::cloud::keepSkinHere(K, s_russian);
        s_cloudNote.clear();
        s_placesDirty = false;
        break;
      case 3:
        s_deleteId = K;
        ImGui::OpenPopup("##delete-skin");
        break;
      case 4:
        createSkin();
        break;
      default:
        break;
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(P.x, P.y + 60 * s));
  ImGui::Dummy(ImVec2(A, 0));

  if (ImGui::BeginPopup("##delete-skin", 0)) {
    const std::string K2 = s_deleteId;
    std::string N;
    for (const skins::Choice& c : s_choices)
      if (c.key == K2) N = s_russian ? c.nameRu : c.nameEn;
    ImGui::Text("%s «%s»?", tr("Удалить скин", "Delete skin"), N.c_str());
    auto p = s_places.find(K2);
    if (p != s_places.end() && (p->second == 3 || p->second == 4))
      ImGui::TextDisabled("%s", tr("Он удалится и из облака, и с других компьютеров при их сверке. Оставить на других — «Убрать из облака».",
                                   "It is deleted from the cloud and from other computers when they sync. To keep it there — Remove "
                                   "from cloud."));
    if (ImGui::Button(tr("Удалить", "Delete"))) {
      deleteSkin(K2);
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Отмена", "Cancel"))) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

}  // namespace port::platform::heroine
