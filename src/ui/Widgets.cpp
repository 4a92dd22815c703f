#include "ui/Widgets.h"

#include <imgui_internal.h>

#include <cmath>

#include "ui/FontCheck.h"

namespace qmui {

namespace {

Fonts s_fonts;
float s_scale = 1.0f;

bool fileOpens(const std::string& path, int index = 0) { return fontFileUsable(path, index); }

// One face: the file itself, with every fallback merged in for the glyphs it lacks. When the
// file is missing the first fallback that loads becomes the face.
ImFont* addFace(const std::string& path, const std::vector<FontFile>& fallbacks, bool* ownFile = nullptr) {
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ImFont* face = nullptr;
  if (fileOpens(path)) {
    ImFontConfig config;
    config.Flags |= ImFontFlags_NoLoadError;
    face = atlas->AddFontFromFileTTF(path.c_str(), 15.0f, &config);
  }
  if (ownFile) *ownFile = face != nullptr;
  for (const FontFile& fallback : fallbacks) {
    if (!fileOpens(fallback.path, fallback.index)) continue;
    ImFontConfig config;
    config.Flags |= ImFontFlags_NoLoadError;
    config.MergeMode = face != nullptr;
    config.DstFont = face;
    config.FontNo = fallback.index;
    ImFont* font = atlas->AddFontFromFileTTF(fallback.path.c_str(), 15.0f, &config);
    if (!face) face = font;
  }
  return face;
}

const char* orEmpty(const char* text) { return text ? text : ""; }

// ImGui refuses an item whose id is the window's own, which an empty label gives.
const char* itemLabel(const char* label) { return label && *label ? label : "##unlabelled"; }

// Base colour with red, green and blue scaled: the pressed and hovered shade of a button.
ImVec4 darker(unsigned int packed) {
  ImVec4 c = Color(packed, ImGui::GetStyle().Alpha);
  return ImVec4(c.x * 0.8f, c.y * 0.8f, c.z * 0.8f, c.w);
}

}  // namespace

ImVec4 Color(unsigned int packed, float alpha) {
  ImVec4 c = ImGui::ColorConvertU32ToFloat4(packed);
  // A NaN factor would reach ImGui's float-to-byte conversion undefined.
  c.w *= std::isnan(alpha) ? 0.0f : alpha;
  return c;
}

unsigned int Packed(unsigned int packed, float alpha) {
  return ImGui::ColorConvertFloat4ToU32(Color(packed, alpha));
}

const Fonts& LoadFonts(const FontFiles& files) {
  s_fonts = Fonts{};
  // A regular file that opens but is no font does not count as found: the user is told.
  bool ownFile = false;
  s_fonts.regular = addFace(files.regular, files.fallbacks, &ownFile);
  s_fonts.hasRegularFile = s_fonts.regular && ownFile;
  if (!s_fonts.regular) s_fonts.regular = ImGui::GetIO().Fonts->AddFontDefault();
  s_fonts.medium = addFace(files.medium, files.fallbacks);
  if (!s_fonts.medium) s_fonts.medium = s_fonts.regular;
  s_fonts.bold = addFace(files.bold, files.fallbacks);
  if (!s_fonts.bold) s_fonts.bold = s_fonts.medium;
  ImGui::GetIO().FontDefault = s_fonts.regular;
  return s_fonts;
}

const Fonts& GetFonts() { return s_fonts; }

float Scale() { return s_scale; }

void ApplyStyle(float scale) {
  // A scale that is no number or not above zero would collapse every length.
  if (!(scale > 0.0f) || !std::isfinite(scale)) scale = 1.0f;
  s_scale = scale;
  ImGuiStyle& style = ImGui::GetStyle();
  style = ImGuiStyle();
  ImGui::StyleColorsDark(&style);

  style.WindowPadding = ImVec2(24, 20);
  style.WindowRounding = 0;
  style.WindowBorderSize = 0;
  style.ChildRounding = 20;
  style.ChildBorderSize = 0;
  style.PopupRounding = 12;
  style.PopupBorderSize = 1;
  style.FramePadding = ImVec2(16, 8);
  style.FrameRounding = 16;
  style.FrameBorderSize = 0;
  style.ButtonTextAlign = ImVec2(0.5f, 0.5f);
  style.SeparatorTextBorderSize = 1;
  style.SeparatorTextPadding = ImVec2(16, 4);
  style.ItemSpacing = ImVec2(12, 12);
  style.ItemInnerSpacing = ImVec2(8, 8);
  style.CellPadding = ImVec2(8, 4);
  style.IndentSpacing = 20;
  style.ScrollbarSize = 12;
  style.ScrollbarRounding = 16;
  style.GrabMinSize = 12;
  style.GrabRounding = 16;
  style.TabRounding = 12;
  style.TabBorderSize = 0;
  style.TabBarBorderSize = 0;
  style.TabBarOverlineSize = 0;

  style.ScaleAllSizes(scale);
  style.FontScaleDpi = scale;

  using namespace palette;
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = c[ImGuiCol_InputTextCursor] = Color(kText);
  c[ImGuiCol_TextDisabled] = c[ImGuiCol_ScrollbarGrabActive] = Color(kMuted);
  c[ImGuiCol_ScrollbarGrabHovered] = Color(kMuted, 0.6f);
  for (ImGuiCol i : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_FrameBg, ImGuiCol_TitleBg,
                     ImGuiCol_TitleBgActive, ImGuiCol_TitleBgCollapsed})
    c[i] = Color(kBase);
  c[ImGuiCol_NavWindowingDimBg] = c[ImGuiCol_ModalWindowDimBg] = Color(kBase, 0.6f);
  for (ImGuiCol i : {ImGuiCol_ChildBg, ImGuiCol_MenuBarBg, ImGuiCol_TabSelected, ImGuiCol_TabDimmedSelected})
    c[i] = Color(kPanel);
  c[ImGuiCol_Border] = Color(kBorder);
  for (ImGuiCol i : {ImGuiCol_BorderShadow, ImGuiCol_ScrollbarBg, ImGuiCol_ResizeGrip, ImGuiCol_TableRowBg})
    c[i] = ImVec4(0, 0, 0, 0);
  for (ImGuiCol i :
       {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ScrollbarGrab, ImGuiCol_ButtonActive,
        ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive, ImGuiCol_TabHovered})
    c[i] = Color(kHover);
  for (ImGuiCol i : {ImGuiCol_Button, ImGuiCol_Header, ImGuiCol_Separator, ImGuiCol_Tab, ImGuiCol_TabDimmed,
                     ImGuiCol_TableHeaderBg, ImGuiCol_TableBorderStrong, ImGuiCol_TableBorderLight})
    c[i] = Color(kRaised);
  const ImVec4 raised = Color(kRaised);
  c[ImGuiCol_ButtonHovered] = ImVec4(raised.x * 0.8f, raised.y * 0.8f, raised.z * 0.8f, raised.w);
  for (ImGuiCol i :
       {ImGuiCol_CheckMark, ImGuiCol_SliderGrab, ImGuiCol_SliderGrabActive, ImGuiCol_SeparatorHovered,
        ImGuiCol_SeparatorActive, ImGuiCol_ResizeGripActive, ImGuiCol_TabSelectedOverline,
        ImGuiCol_TabDimmedSelectedOverline, ImGuiCol_PlotLinesHovered, ImGuiCol_PlotHistogram,
        ImGuiCol_PlotHistogramHovered, ImGuiCol_TextLink, ImGuiCol_DragDropTarget, ImGuiCol_NavCursor,
        ImGuiCol_NavWindowingHighlight})
    c[i] = Color(kAccent);
  c[ImGuiCol_ResizeGripHovered] = Color(kAccent, 0.6f);
  c[ImGuiCol_TextSelectedBg] = Color(kAccent, 0.35f);
  c[ImGuiCol_PlotLines] = Color(kLight);
  c[ImGuiCol_TableRowBgAlt] = ImVec4(1, 1, 1, 0.03f);
}

void Title(const char* text) {
  ImGui::PushFont(s_fonts.bold, 20.0f);
  ImGui::TextUnformatted(orEmpty(text));
  ImGui::PopFont();
}

void Caption(const char* text) {
  ImGui::PushFont(s_fonts.regular, 13.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, Color(palette::kMuted));
  ImGui::TextWrapped("%s", orEmpty(text));
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void SectionTitle(const char* text) {
  const float s = s_scale;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->DC.CursorPos.y > window->ContentRegionRect.Min.y + 1.0f) ImGui::Dummy(ImVec2(0, 8 * s));
  ImGui::PushFont(s_fonts.medium, 16.0f);
  const float h = ImGui::GetTextLineHeight();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 4 * s, p.y + h), palette::kAccent, 8 * s);
  ImGui::SetCursorScreenPos(ImVec2(p.x + 4 * s + 8 * s, p.y));
  ImGui::TextUnformatted(orEmpty(text));
  ImGui::PopFont();
}

bool Button(const char* label, ButtonKind kind, ImVec2 size) {
  ImVec4 base, hover;
  switch (kind) {
    case ButtonKind::Primary:
      base = Color(palette::kAccent);
      hover = darker(palette::kAccent);
      break;
    case ButtonKind::Danger:
      base = Color(palette::kDanger);
      hover = darker(palette::kDanger);
      break;
    case ButtonKind::Ghost:
      base = ImVec4(0, 0, 0, 0);
      hover = Color(palette::kHover);
      break;
    case ButtonKind::Secondary:
    default:
      base = Color(palette::kRaised);
      hover = darker(palette::kRaised);
      break;
  }
  ImGui::PushStyleColor(ImGuiCol_Button, base);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hover);
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, hover);
  ImGui::PushStyleColor(ImGuiCol_Text, Color(palette::kText));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 12 * s_scale);
  ImGui::PushFont(s_fonts.medium, 0.0f);
  const bool pressed = ImGui::Button(itemLabel(label), size);
  ImGui::PopFont();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  return pressed;
}

bool Toggle(const char* label, bool* value) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems || !value) return false;
  label = itemLabel(label);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float s = s_scale;
  const ImGuiID id = window->GetID(label);
  const ImVec2 labelSize = ImGui::CalcTextSize(label, nullptr, true);
  const float h = ImGui::GetFrameHeight();
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect track(pos, ImVec2(pos.x + 2 * h, pos.y + h));
  ImRect item = track;
  if (labelSize.x > 0) item.Max.x += style.ItemInnerSpacing.x + labelSize.x;
  ImGui::ItemSize(item, style.FramePadding.y);
  if (!ImGui::ItemAdd(item, id)) return false;

  bool hovered = false, held = false;
  const bool pressed = ImGui::ButtonBehavior(item, id, &hovered, &held);
  if (pressed) {
    *value = !*value;
    ImGui::MarkItemEdited(id);
  }

  // The knob's progress survives between frames in the window's storage, so a flip in the
  // middle of a move turns back from where the knob stands.
  float* state = window->StateStorage.GetFloatRef(id, *value ? 1.0f : 0.0f);
  const float target = *value ? 1.0f : 0.0f;
  const float step = ImGui::GetIO().DeltaTime / 0.28f;
  if (*state < target)
    *state = ImMin(*state + step, target);
  else if (*state > target)
    *state = ImMax(*state - step, target);
  const float a = ImClamp(*value ? *state : 1.0f - *state, 0.0f, 1.0f);
  const float p = 1.0f - std::pow(1.0f - a, 4.0f);
  const float knob = *value ? p : 1.0f - p;

  ImDrawList* list = window->DrawList;
  const unsigned int stateColour = *value ? palette::kSuccess : palette::kDanger;
  list->AddRectFilled(track.Min, track.Max, hovered ? palette::kHover : palette::kBase, h / 2);
  list->AddRect(track.Min, track.Max, Packed(stateColour, 0.85f), h / 2, 0, 2 * s);
  const float d = 4 * s;
  const float w = (2 * h - 2 * d) / 2;
  const float left = track.Min.x + d + knob * w;
  list->AddRectFilled(ImVec2(left, track.Min.y + d), ImVec2(left + w, track.Max.y - d), stateColour,
                      h / 2 - d);

  ImGui::RenderNavCursor(track, id);
  if (labelSize.x > 0)
    ImGui::RenderText(ImVec2(track.Max.x + style.ItemInnerSpacing.x, track.Min.y + style.FramePadding.y),
                      label);
  return pressed;
}

bool Segmented(const char* id, const char* const* labels, int count, int* selected, bool shoulderKeys) {
  if (!labels || count <= 0 || !selected) return false;
  const float s = s_scale;
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushID(orEmpty(id));

  bool changed = false;
  bool moved = false;
  if (shoulderKeys && count >= 2 && !ImGui::IsAnyItemActive() &&
      !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
    int step = 0;
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false)) step = -1;
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false)) step = 1;
    if (step != 0) {
      // An out-of-range selection still lands on a segment.
      *selected = ((*selected + step) % count + count) % count;
      changed = moved = true;
    }
  }

  const float d = 4 * s;
  const float h = ImGui::GetFrameHeight();
  float total = (count >= 2 ? count - 1 : 0) * d + 2 * d;
  for (int i = 0; i < count; ++i)
    total += ImGui::CalcTextSize(orEmpty(labels[i])).x + 2 * style.FramePadding.x;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(o, ImVec2(o.x + total, o.y + h + 2 * d), palette::kRaised, 16 * s);

  ImGui::PushFont(s_fonts.medium, 0.0f);
  float x = o.x + d;
  for (int i = 0; i < count; ++i) {
    const char* label = orEmpty(labels[i]);
    const ImVec2 labelSize = ImGui::CalcTextSize(label);
    const float w = labelSize.x + 2 * style.FramePadding.x;
    ImGui::PushID(i);
    ImGui::SetCursorScreenPos(ImVec2(x, o.y + d));
    const bool sel = i == *selected;
    if (ImGui::InvisibleButton("##item", ImVec2(w, h), ImGuiButtonFlags_EnableNav) && !sel) {
      *selected = i;
      changed = true;
    }
    const bool hovered = ImGui::IsItemHovered();
    if (sel && moved) ImGui::SetKeyboardFocusHere(-1);
    const ImVec2 a(x, o.y + d), b(x + w, o.y + d + h);
    if (sel || hovered) list->AddRectFilled(a, b, sel ? palette::kPanel : palette::kHover, 12 * s);
    list->AddText(ImVec2(x + (w - labelSize.x) / 2, o.y + d + (h - labelSize.y) / 2),
                  sel ? palette::kAccent : palette::kText, label, ImGui::FindRenderedTextEnd(label));
    ImGui::PopID();
    x += w + d;
  }
  ImGui::PopFont();
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(total, h + 2 * d));
  ImGui::PopID();
  return changed;
}

void ProgressBar(float fraction, ImVec2 size, unsigned int colour) {
  const float s = s_scale;
  const float width = size.x < 0 ? ImGui::GetContentRegionAvail().x : size.x;
  const float height = size.y > 0 ? size.y : 6 * s;
  const float r = 4 * s;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(p, ImVec2(p.x + width, p.y + height), palette::kBase, r);
  // NaN compares false everywhere: it draws the empty track like a fraction of zero.
  const float f = fraction > 0.0f ? ImMin(fraction, 1.0f) : 0.0f;
  if (f > 0.0f) list->AddRectFilled(p, ImVec2(p.x + ImMax(f * width, height), p.y + height), colour, r);
  ImGui::Dummy(ImVec2(width, height));
}

bool BeginPanel(const char* id, ImVec2 size) {
  const float s = s_scale;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, Color(palette::kPanel, 0.9f));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 20 * s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20 * s, 16 * s));
  ImGuiChildFlags flags = ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened;
  if (size.y == 0) flags |= ImGuiChildFlags_AutoResizeY;
  const bool visible = ImGui::BeginChild(orEmpty(id), size, flags);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  return visible;
}

void EndPanel() { ImGui::EndChild(); }

}  // namespace qmui
