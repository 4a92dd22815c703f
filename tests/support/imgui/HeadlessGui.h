#pragma once
// A Dear ImGui context with no window and no renderer, for reading back what
// widgets put into the draw lists. Anti-aliasing is off, so every shape's
// vertices carry exactly the colour it was drawn in.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <vector>

namespace testui {

class HeadlessGui {
 public:
  explicit HeadlessGui(ImVec2 display = ImVec2(1280, 720)) {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    io.DeltaTime = 1.0f / 60.0f;
    // Glyphs are baked on use; nothing uploads them, which the draw lists do not need.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
  }
  ~HeadlessGui() { ImGui::DestroyContext(context_); }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  // Call after the style is applied: it resets the anti-aliasing flags.
  static void plainShapes() {
    ImGui::GetStyle().AntiAliasedFill = false;
    ImGui::GetStyle().AntiAliasedLines = false;
    ImGui::GetStyle().AntiAliasedLinesUseTex = false;
  }

  // A frame with one undecorated window covering the display; widgets go between begin and end.
  void begin(float dt = 1.0f / 60.0f) {
    ImGui::GetIO().DeltaTime = dt;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    list_ = ImGui::GetWindowDrawList();
  }
  void end() {
    ImGui::End();
    ImGui::Render();
  }
  ImDrawList* list() const { return list_; }

 private:
  ImGuiContext* context_ = nullptr;
  ImDrawList* list_ = nullptr;
};

struct Box {
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  int vertices = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
};

// The bounds of every vertex drawn in exactly this colour, from vertex index `from` on.
inline Box bounds(const ImDrawList* list, ImU32 colour, int from = 0) {
  Box b;
  for (int i = from; i < list->VtxBuffer.Size; ++i) {
    const ImDrawVert& v = list->VtxBuffer[i];
    if (v.col != colour) continue;
    b.x0 = ImMin(b.x0, v.pos.x);
    b.y0 = ImMin(b.y0, v.pos.y);
    b.x1 = ImMax(b.x1, v.pos.x);
    b.y1 = ImMax(b.y1, v.pos.y);
    ++b.vertices;
  }
  return b;
}

// The colours used in a draw list, in order of first use.
inline std::vector<ImU32> colours(const ImDrawList* list, int from = 0) {
  std::vector<ImU32> out;
  for (int i = from; i < list->VtxBuffer.Size; ++i) {
    const ImU32 c = list->VtxBuffer[i].col;
    bool seen = false;
    for (ImU32 o : out) seen = seen || o == c;
    if (!seen) out.push_back(c);
  }
  return out;
}

}  // namespace testui

namespace testui {

// Separate shapes of one colour, top first: triangles of that colour that touch are one shape.
// Only red, green and blue are compared when anyAlpha is set (alpha above zero).
inline std::vector<Box> rows(const ImDrawList* list, ImU32 colour, bool anyAlpha = false, int from = 0) {
  auto match = [&](ImU32 c) {
    return anyAlpha ? ((c & 0x00FFFFFF) == (colour & 0x00FFFFFF) && (c >> 24) != 0) : c == colour;
  };
  std::vector<Box> boxes;
  for (const ImDrawCmd& cmd : list->CmdBuffer) {
    for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
      Box b;
      bool all = true;
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned idx = list->IdxBuffer[cmd.IdxOffset + i + k] + cmd.VtxOffset;
        const ImDrawVert& v = list->VtxBuffer[idx];
        if (int(idx) < from || !match(v.col)) all = false;
        b.x0 = ImMin(b.x0, v.pos.x), b.y0 = ImMin(b.y0, v.pos.y);
        b.x1 = ImMax(b.x1, v.pos.x), b.y1 = ImMax(b.y1, v.pos.y);
      }
      b.vertices = 3;
      if (all) boxes.push_back(b);
    }
  }
  auto touch = [](const Box& a, const Box& b) {
    return a.x0 <= b.x1 + 0.5f && b.x0 <= a.x1 + 0.5f && a.y0 <= b.y1 + 0.5f && b.y0 <= a.y1 + 0.5f;
  };
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < boxes.size() && !merged; ++i)
      for (size_t j = i + 1; j < boxes.size() && !merged; ++j)
        if (touch(boxes[i], boxes[j])) {
          Box& a = boxes[i];
          const Box& b = boxes[j];
          a.x0 = ImMin(a.x0, b.x0), a.y0 = ImMin(a.y0, b.y0), a.x1 = ImMax(a.x1, b.x1),
          a.y1 = ImMax(a.y1, b.y1);
          a.vertices += b.vertices;
          boxes.erase(boxes.begin() + long(j));
          merged = true;
        }
  }
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.y0 < b.y0; });
  return boxes;
}

// The alpha of the first vertex of exactly this red, green and blue (-1 when none).
inline int alphaOf(const ImDrawList* list, ImU32 rgb, int from = 0) {
  for (int i = from; i < list->VtxBuffer.Size; ++i) {
    const ImU32 c = list->VtxBuffer[i].col;
    if ((c & 0x00FFFFFF) == (rgb & 0x00FFFFFF) && (c >> 24) != 0) return int(c >> 24);
  }
  return -1;
}

}  // namespace testui
