#include "ui/LauncherLook.h"

#include <SDL.h>
#include <fontconfig/fontconfig.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/png/Png.h"
#include "platform/branding/Branding.h"
#include "ui/Widgets.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

bool s_arrowGlyph = false;
ImGuiID s_scrollWindow = 0;
BrandTexture s_appIcon;

// Only the outline formats the GUI's rasteriser reads.
bool outlineFontFile(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = path.substr(dot);
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc";
}

// The best match for a pattern, or null.
FcPattern* match(const char* pattern) {
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (!p) return nullptr;
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  FcResult result = FcResultNoMatch;
  FcPattern* m = FcFontMatch(nullptr, p, &result);
  FcPatternDestroy(p);
  return m;
}

std::string fontFile() {
  if (!FcInit()) return {};
  FcPattern* m = match("sans-serif:lang=ru");
  if (!m) return {};
  std::string path;
  FcChar8* file = nullptr;
  if (FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file) path = reinterpret_cast<char*>(file);
  FcPatternDestroy(m);
  return outlineFontFile(path) ? path : std::string();
}

bool arrowFace(qmui::FontFile* out) {
  if (!FcInit()) return false;
  FcPattern* m = match("sans-serif:charset=2192:fontformat=TrueType");
  if (!m) return false;
  bool found = false;
  FcCharSet* charset = nullptr;
  FcChar8* file = nullptr;
  if (FcPatternGetCharSet(m, FC_CHARSET, 0, &charset) == FcResultMatch && FcCharSetHasChar(charset, 0x2192) &&
      FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch && file &&
      outlineFontFile(reinterpret_cast<char*>(file))) {
    int index = 0;
    if (FcPatternGetInteger(m, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    out->path = reinterpret_cast<char*>(file);
    out->index = index;
    found = true;
  }
  FcPatternDestroy(m);
  return found;
}

const char* orEmpty(const char* text) { return text ? text : ""; }

struct HelpKeys {
  ImGuiID width, height;
};

// The help text drawn in white, wrapped at the content's right end; its measured height and
// wrap width are kept so the next opening knows its size before drawing.
void helpBody(const std::function<void()>& content, ImGuiStorage* storage, HelpKeys keys, float wrap) {
  ImGui::PushStyleColor(ImGuiCol_Text, qmui::Color(0xFFFFFFFF, 1));
  ImGui::PushTextWrapPos(0.0f);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  if (content) content();
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  const float height = ImGui::GetCurrentWindow()->DC.CursorMaxPos.y - top.y;
  storage->SetFloat(keys.height, std::max(height, 0.0f));
  storage->SetFloat(keys.width, wrap);
}

}  // namespace

std::string launcherFont() { return fontFile(); }

bool launcherRussian() {
  for (const char* name : {"OSTREL_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != 0) return std::strncmp(v, "ru", 2) == 0;
  }
  return false;
}

bool launcherArrowGlyph() { return s_arrowGlyph; }

bool launcherFonts() {
  const std::string& dir = brandingDir();
  qmui::FontFiles files;
  files.regular = dir + "fonts/ApercuPro-Regular.ttf";
  files.medium = dir + "fonts/ApercuPro-Medium.ttf";
  files.bold = dir + "fonts/ApercuPro-Bold.ttf";
  const std::string sys = fontFile();
  if (!sys.empty()) files.fallbacks.push_back({sys, 0});
  qmui::FontFile arrow;
  if (arrowFace(&arrow)) {
    s_arrowGlyph = true;
    if (!(arrow.path == sys && arrow.index == 0)) files.fallbacks.push_back(arrow);
  } else {
    s_arrowGlyph = false;
  }
  const qmui::Fonts& fonts = qmui::LoadFonts(files);
  if (fonts.hasRegularFile) return true;
  port::log::print("ostrel: лаунчер: шрифта Quillmere нет в %sfonts — системный шрифт\n", dir.c_str());
  if (sys.empty()) {
    s_arrowGlyph = false;
    return false;
  }
  return true;
}

void launcherStyle() { qmui::ApplyStyle(1); }

const qmui::Icon& launcherInfoIcon() {
  static const qmui::Icon icon = [] {
    qmui::Icon i = qmui::ParseIcon(
        "<path d=\"M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20Z\"/><path d=\"M12 16v-4\"/><path d=\"M12 "
        "8h.01\"/>");
    // The polyline closes itself; a repeated first point would draw a zero-length join.
    for (qmui::Icon::Stroke& s : i.strokes) {
      if (!s.closed) continue;
      while (s.points.size() > 2 && s.points.back().x == s.points.front().x &&
             s.points.back().y == s.points.front().y)
        s.points.pop_back();
    }
    return i;
  }();
  return icon;
}

const qmui::Icon& launcherHelpCloseIcon() {
  static const qmui::Icon icon = [] {
    qmui::Icon i = qmui::ParseIcon("<path d=\"M9 9l6 6\"/><path d=\"M15 9l-6 6\"/>");
    const qmui::Icon& info = launcherInfoIcon();
    if (!info.strokes.empty()) i.strokes.insert(i.strokes.begin(), info.strokes.front());
    return i;
  }();
  return icon;
}

void launcherHelp(const char* text, bool sameLine) {
  const char* body = orEmpty(text);
  launcherHelpContent(
      body, [body] { ImGui::TextWrapped("%s", body); }, sameLine, false);
}

void launcherHelpContent(const char* id, const std::function<void()>& content, bool sameLine, bool open) {
  ImGuiContext& g = *GImGui;
  const ImGuiStyle& style = g.Style;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const float h = std::max(ImGui::GetFrameHeight(), 28.0f);
  const ImRect previous = g.LastItemData.Rect;
  if (sameLine && previous.Max.x + style.ItemSpacing.x + h <= window->WorkRect.Max.x) {
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(
        ImVec2(ImGui::GetCursorScreenPos().x, (previous.Min.y + previous.Max.y - h) / 2));
  }
  // Help stays usable on settings that are switched off.
  const bool reenable = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
  if (reenable) ImGui::BeginDisabledOverrideReenable();

  ImGui::PushID(orEmpty(id));
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##info", ImVec2(h, h), ImGuiButtonFlags_EnableNav);
  const bool hovered = ImGui::IsItemHovered();
  const bool lit = hovered || ImGui::IsItemFocused();
  const ImVec2 c(p.x + h / 2, p.y + h / 2);
  ImDrawList* list = window->DrawList;
  if (lit) list->AddCircleFilled(c, 0.46f * h, ImGui::GetColorU32(ImGuiCol_FrameBgHovered));
  qmui::DrawIcon(list, launcherInfoIcon(), ImVec2(c.x - 0.3f * h, c.y - 0.3f * h), 0.6f * h,
                 ImGui::GetColorU32(lit ? ImGuiCol_Text : ImGuiCol_TextDisabled));
  if (clicked || open) ImGui::OpenPopup("##help");
  const bool popup = ImGui::IsPopupOpen("##help");
  const bool tip = hovered && g.IO.MouseSource == ImGuiMouseSource_Mouse;

  if (popup || tip) {
    ImGuiStorage* storage = &window->StateStorage;
    const HelpKeys keys = popup ? HelpKeys{ImGui::GetID("##popup-width"), ImGui::GetID("##popup-height")}
                                : HelpKeys{ImGui::GetID("##hover-width"), ImGui::GetID("##hover-height")};
    const float wd = g.IO.DisplaySize.x, hd = g.IO.DisplaySize.y;
    const float s = qmui::Scale();
    const float gap = 6 * s;
    const float w = std::max(std::min(wd - 16, 420 * s), 1.0f);
    const float closeRoom = popup ? h : 0;
    const float tw = std::max(w - 2 * style.WindowPadding.x - (popup ? style.ItemSpacing.x + h : 0), 1.0f);
    const bool stored = storage->GetFloat(keys.height, -1) >= 0;
    const float storedH = storage->GetFloat(keys.height, h);
    const float storedW = storage->GetFloat(keys.width, tw);
    // The last measured height, stretched when the wrap width changed since.
    const float e = std::max(storedW / tw * storedH, closeRoom) + 2 * style.WindowPadding.y;
    const float mh = closeRoom + 2 * style.WindowPadding.y;
    const float below = p.y + h + gap;
    const float roomBelow = std::max(hd - 8 - below, 0.0f);
    const float roomAbove = std::max(p.y - gap - 8, 0.0f);
    const bool above = roomBelow < roomAbove && roomBelow < e;
    const float maxH = std::min(std::max(above ? roomAbove : roomBelow, mh), hd - 16);
    const float bh = std::min(maxH, e);
    float x = c.x - w / 2;
    float y = above ? p.y - gap - bh : below;
    x = std::max(std::min(x, wd - w - 8), 8.0f);
    y = std::max(std::min(y, hd - 8 - bh), 8.0f);
    ImGui::SetNextWindowPos(ImVec2(x, y));
    ImGui::SetNextWindowSize(ImVec2(w, stored ? bh : 0));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, mh), ImVec2(w, maxH));

    if (popup) {
      if (ImGui::BeginPopup("##help", ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                          ImGuiWindowFlags_NoScrollWithMouse)) {
        const ImVec2 wp = ImGui::GetWindowPos(), ws = ImGui::GetWindowSize();
        const ImVec2 q(wp.x + ws.x - gap - h, wp.y + gap);
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, h),
                                            ImVec2(tw, std::max(maxH - 2 * style.WindowPadding.y, h)));
        ImGui::BeginChild("##help-body", ImVec2(tw, 0),
                          ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_AlwaysAutoResize,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
        helpBody(content, storage, keys, tw);
        if (g.IO.MouseSource == ImGuiMouseSource_TouchScreen && ImGui::IsMouseDown(0) &&
            ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
          const ImVec2 d = ImGui::GetMouseDragDelta(0, 0.0f);
          if (d.y * d.y > 64 && d.y * d.y > d.x * d.x) {
            ImGui::ClearActiveID();
            ImGui::SetScrollY(ImGui::GetScrollY() - g.IO.MouseDelta.y);
          }
        }
        ImGui::EndChild();
        ImGui::SetCursorScreenPos(q);
        ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, h / 2);
        if (ImGui::InvisibleButton("##close", ImVec2(h, h), ImGuiButtonFlags_EnableNav))
          ImGui::CloseCurrentPopup();
        ImGui::PopStyleVar();
        const ImVec2 cc(q.x + h / 2, q.y + h / 2);
        ImDrawList* popupList = ImGui::GetWindowDrawList();
        if (ImGui::IsItemHovered() || ImGui::IsItemFocused())
          popupList->AddCircleFilled(cc, 0.46f * h, qmui::Packed(qmui::palette::kDanger, 0.18f));
        qmui::DrawIcon(popupList, launcherHelpCloseIcon(), ImVec2(cc.x - 0.3f * h, cc.y - 0.3f * h), 0.6f * h,
                       qmui::palette::kDanger);
        ImGui::EndPopup();
      }
    } else if (ImGui::BeginTooltip()) {
      helpBody(content, storage, keys, tw);
      ImGui::EndTooltip();
    }
  }
  ImGui::PopID();
  if (reenable) ImGui::EndDisabledOverrideReenable();
}

void touchScroll(float scale) {
  ImGuiContext& g = *GImGui;
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
      g.IO.MouseSource != ImGuiMouseSource_TouchScreen || !ImGui::IsMouseDown(0)) {
    s_scrollWindow = 0;
    return;
  }
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // The scrollbars keep working by touch.
  if (window->ScrollbarY && ImGui::GetWindowScrollbarRect(window, ImGuiAxis_Y).Contains(g.IO.MousePos))
    return;
  if (window->ScrollbarX && ImGui::GetWindowScrollbarRect(window, ImGuiAxis_X).Contains(g.IO.MousePos))
    return;
  if (s_scrollWindow == 0) {
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
      return;
    const ImVec2 d = ImGui::GetMouseDragDelta(0, 0.0f);
    if (std::fabs(d.y) >= 12 * scale && std::fabs(d.y) >= std::fabs(d.x)) {
      // The widget under the finger does not get the press once the panel has it.
      s_scrollWindow = window->ID;
      ImGui::ClearActiveID();
    }
  }
  if (s_scrollWindow == window->ID) ImGui::SetScrollY(window->Scroll.y - g.IO.MouseDelta.y);
}

void panelTouchScroll(float scale) { touchScroll(scale); }

void spinner(ImVec2 centre, float radius, float scale, unsigned int milliseconds) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float t = milliseconds / 1000.0f * 1.5f;
  for (int i = 0; i < 10; ++i) {
    const float a = i / 10.0f * 6.2832f;
    const float v = t - i / 10.0f + 10;
    const float phase = v - std::floor(v);
    const float alpha = (1 - phase) * 0.75f + 0.25f;
    list->AddCircleFilled(ImVec2(centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius),
                          2.5f * scale, qmui::Packed(qmui::palette::kAccent, alpha));
  }
}

BrandTexture loadBrandTexture(SDL_Renderer* renderer, const std::string& name) {
  port::gfx::Image image;
  if (!loadBrandingImage(name, &image) || !renderer) return {};
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                           image.width, image.height);
  if (!texture) return {};
  if (SDL_UpdateTexture(texture, nullptr, image.pixels.data(), image.width * 4) != 0) {
    SDL_DestroyTexture(texture);
    return {};
  }
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
  SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
  return {texture, image.width, image.height};
}

BrandTexture& appIconTexture() { return s_appIcon; }

void appIconImage(float size) {
  if (!s_appIcon.texture) return;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 q(p.x + size, p.y + size);
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddImageRounded(ImTextureID(reinterpret_cast<intptr_t>(s_appIcon.texture)), p, q, ImVec2(0, 0),
                        ImVec2(1, 1), IM_COL32_WHITE, 0.22f * size);
  list->AddRect(p, q, qmui::palette::kHover, 0.22f * size, 0, 1);
  ImGui::Dummy(ImVec2(size, size));
}

}  // namespace port::platform
