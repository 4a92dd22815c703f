// The map view: the level drawn from the side with its grid, pieces, sections, shapes and
// markers; panning and zooming by wheel, drag and two fingers; and the tools' presses, drags,
// long press, ghosts and labels over it.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/MapUnits.h"
#include "ui/Widgets.h"

namespace port::editor {

namespace {

constexpr float kMinZoom = 0.2f, kMaxZoom = 200.0f;

float quarter(float v) { return std::round(v * 4) / 4; }

bool placingTool(int tool) { return tool >= 3 && tool <= 11; }

const char* toolName(int tool) {
  static const char* const en[] = {"Select and drag", "Hand — pan the view", "Area",      "Block",
                                   "Ramp to −x",      "Ramp to +x",          "Bag",       "Checkpoint",
                                   "Zip line",        "Music cue",           "Palette piece", "Swing bar"};
  static const char* const ru[] = {"Выбрать и тащить", "Рука — двигать вид", "Область",   "Коробка",
                                   "Рампа к −x",       "Рампа к +x",         "Сумка",     "Чекпоинт",
                                   "Трос",             "Музыкальная метка",  "Кусок палитры", "Турник"};
  if (tool < 0 || tool > 11) return "";
  return tr(en[tool], ru[tool]);
}

const char* objectName(int type) {
  static const char* const en[] = {"pigeons", "chopper", "swing bar", "bag", "police", "rival", "plane light", "rival 2",
                                   "riot police"};
  static const char* const ru[] = {"голуби",  "вертолёт", "турник",        "сумка", "полиция", "соперник",
                                   "свет самолёта", "соперник 2", "полиция со щитом"};
  if (type < 0 || type > 8) return "?";
  return tr(en[type], ru[type]);
}

// A strip's colour (red in the low byte) with an alpha byte.
ImU32 layerColor(int strip, unsigned alpha) { return (alpha << 24) | (shapeFill(strip) & 0xffffffu); }

// The template of the checkpoint tool: the level's first checkpoint, else the base chapter's,
// when its dish is a node of that map.
Checkpoint const* checkpointTemplate(Map const& level, Map const& base) {
  Map const& from = level.checkpoints.empty() ? base : level;
  if (from.checkpoints.empty() || refNode(from, from.checkpoints.front().dish) == nullptr) return nullptr;
  return &from.checkpoints.front();
}

}  // namespace

bool Editor::panMode() const {
  return tool == 1 || (ImGui::IsKeyDown(ImGuiKey_Space) && !ImGui::GetIO().WantTextInput);
}

void Editor::zoomBy(float factor, ImVec2 anchor) {
  const ImVec2 before = view.toMap(anchor);
  view.zoom = std::clamp(view.zoom * factor, kMinZoom, kMaxZoom);
  const ImVec2 c(view.canvasPos.x + view.canvasSize.x / 2, view.canvasPos.y + view.canvasSize.y / 2);
  view.center = ImVec2(before.x - (anchor.x - c.x) / view.zoom, before.y + (anchor.y - c.y) / view.zoom);
}

bool Editor::pinch() {
  if (gesture.touches.empty()) {
    gesture.pinchActive = gesture.pinchUsed = false;
    return false;
  }
  if (gesture.touches.size() == 1) {
    gesture.pinchActive = false;
    return gesture.pinchUsed;
  }
  auto it = gesture.touches.begin();
  const ImVec2 a = it->second, b = (++it)->second;
  const ImVec2 m((a.x + b.x) / 2, (a.y + b.y) / 2);
  const float d = std::max(std::hypot(a.x - b.x, a.y - b.y), 1.0f);
  if (!gesture.pinchActive) {
    const bool inside = m.x >= view.canvasPos.x && m.y >= view.canvasPos.y &&
                        m.x < view.canvasPos.x + view.canvasSize.x &&
                        m.y < view.canvasPos.y + view.canvasSize.y;
    if (!inside) return gesture.pinchUsed;
    // A drag or resize that already changed the map is taken back: two fingers are no edit.
    if ((gesture.dragArmed || gesture.resizeEdges != 0) && gesture.dragUndo && popUndo(&doc) &&
        !selValid(doc.map, sel))
      sel = Sel{};
    gesture.dragArmed = false;
    gesture.dragUndo = false;
    gesture.resizeEdges = 0;
    if (areaDrag) {
      areaDrag = false;
      areaShown = false;
    }
    gesture.pinchActive = gesture.pinchUsed = true;
    gesture.pinchAnchor = view.toMap(m);
    gesture.pinchZoom = view.zoom;
    gesture.pinchDistance = d;
  }
  view.zoom = std::clamp(d * gesture.pinchZoom / gesture.pinchDistance, kMinZoom, kMaxZoom);
  const ImVec2 c(view.canvasPos.x + view.canvasSize.x / 2, view.canvasPos.y + view.canvasSize.y / 2);
  view.center = ImVec2(gesture.pinchAnchor.x - (m.x - c.x) / view.zoom,
                       gesture.pinchAnchor.y + (m.y - c.y) / view.zoom);
  return true;
}

void Editor::drawGrid(ImDrawList* dl) const {
  const ImVec2 lo = view.toMap(ImVec2(view.canvasPos.x, view.canvasPos.y + view.canvasSize.y));
  const ImVec2 hi = view.toMap(ImVec2(view.canvasPos.x + view.canvasSize.x, view.canvasPos.y));
  if (8 * view.zoom > 6) {
    for (float x = std::floor(lo.x / 8) * 8; x <= hi.x; x += 8)
      dl->AddLine(view.toScreen(x, lo.y), view.toScreen(x, hi.y), 0x0effffff);
    for (float y = std::floor(lo.y / 8) * 8; y <= hi.y; y += 8)
      dl->AddLine(view.toScreen(lo.x, y), view.toScreen(hi.x, y), 0x0effffff);
  }
  for (int32_t x : {doc.map.minX, doc.map.maxX})
    dl->AddLine(view.toScreen(units(x), lo.y), view.toScreen(units(x), hi.y), 0x783c3cc8);
}

void Editor::drawGraphics(ImDrawList* dl) const {
  const float s = uiScale;
  const Map& m = doc.map;
  // What lies wholly outside the view is clipped anyway: it is not even built.
  const float margin = 48 * s;
  const ImVec2 lo(view.canvasPos.x - margin, view.canvasPos.y - margin);
  const ImVec2 hi(view.canvasPos.x + view.canvasSize.x + margin, view.canvasPos.y + view.canvasSize.y + margin);
  auto off = [&](ImVec2 a, ImVec2 b) { return b.x < lo.x || a.x > hi.x || b.y < lo.y || a.y > hi.y; };
  for (size_t l = 0; l < m.layers.size(); ++l)
    for (size_t c = 0; c < m.layers[l].columns.size(); ++c)
      for (size_t k = 0; k < m.layers[l].columns[c].sections.size(); ++k) {
        const Section& section = m.layers[l].columns[c].sections[k];
        const ImVec2 s0 = view.toScreen(units(section.box[0]), units(section.box[4]));
        const ImVec2 s1 = view.toScreen(units(section.box[3]), units(section.box[1]));
        if (!off(s0, s1)) dl->AddRect(s0, s1, 0x28c8825a);
        for (size_t n = 0; n < section.nodes.size(); ++n) {
          const Node& node = section.nodes[n];
          const bool selected = inSelection(Sel{Kind::piece, static_cast<int32_t>(n), 0, static_cast<int32_t>(l),
                                                static_cast<int32_t>(c), static_cast<int32_t>(k)});
          const float x = units(node.x), y = units(node.y);
          const ImVec2 h = view.toScreen(x, y);
          if (pieces.boxes.count(node.piece) != 0) {
            float b[6] = {};
            nodeBox(node, b);
            const ImVec2 p0 = view.toScreen(x + b[0], y + b[4]), p1 = view.toScreen(x + b[3], y + b[1]);
            if (!off(p0, p1)) {
              dl->AddRectFilled(p0, p1, selected ? 0x3ce6965a : 0x0ee6965a);
              dl->AddRect(p0, p1, selected ? 0xe6ffffff : 0x46e6965a, 0, 0, selected ? 2.0f : 1.0f);
            }
          }
          if (off(h, h)) continue;
          const float r = 3 * s;
          dl->AddRectFilled(ImVec2(h.x - r, h.y - r), ImVec2(h.x + r, h.y + r),
                            selected ? 0xffffffff : node.hasHighlight == 1 ? 0xc8323ce6 : 0xc8e6965a);
          if (view.zoom > 6 * s) {
            const std::string label = std::to_string(node.piece);
            dl->AddText(ImVec2(h.x + r + 1, h.y - r - 1), 0xa0e6a078, label.c_str());
          }
        }
      }
}

// Draws the shape's cover of piece pictures into dl; whether it has one (dl null: only asked).
bool drawCover(Editor& e, ImDrawList* dl, Shape const& shape);

std::vector<std::string> wrapText(const char* text, float size, float width, int maxLines) {
  std::vector<std::string> lines;
  ImFont* font = ImGui::GetFont();
  const char* end = text + std::strlen(text);
  while (text < end && static_cast<int>(lines.size()) < maxLines) {
    const char* cut = font->CalcWordWrapPosition(size, text, end, width);
    if (cut == text) cut = text + 1;
    std::string line(text, cut);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text = cut;
    while (text < end && *text == ' ') ++text;
    if (text < end && static_cast<int>(lines.size()) + 1 == maxLines) {
      // The last line that fits says there is more.
      while (!line.empty() && font->CalcTextSizeA(size, FLT_MAX, 0, (line + "…").c_str()).x > width) {
        // One whole character off the end.
        while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xc0) == 0x80) line.pop_back();
        if (!line.empty()) line.pop_back();
      }
      line += "…";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

namespace {

// What the copy needs; the generation tells the frame's fingerprint that the picture changed.
struct LayerCopy {
  SDL_Renderer* renderer;
  SDL_Texture* texture;
  SDL_FRect to;
  uint64_t generation;
};

// Draws the painted shapes inside the draw command's clip rectangle, scaled as the GUI's backend
// scales it.
void copyLayer(ImDrawList const*, ImDrawCmd const* cmd) {
  LayerCopy const& c = *static_cast<LayerCopy const*>(cmd->UserCallbackData);
  float sx = 1, sy = 1;
  SDL_RenderGetScale(c.renderer, &sx, &sy);
  ImDrawData const* data = ImGui::GetDrawData();
  const ImVec2 scale = data != nullptr && sx == 1.0f && sy == 1.0f ? data->FramebufferScale : ImVec2(1, 1);
  const ImVec2 origin = data != nullptr ? data->DisplayPos : ImVec2(0, 0);
  const SDL_Rect clip{static_cast<int>((cmd->ClipRect.x - origin.x) * scale.x), static_cast<int>((cmd->ClipRect.y - origin.y) * scale.y),
                      static_cast<int>((cmd->ClipRect.z - cmd->ClipRect.x) * scale.x),
                      static_cast<int>((cmd->ClipRect.w - cmd->ClipRect.y) * scale.y)};
  SDL_RenderSetClipRect(c.renderer, &clip);
  const SDL_FRect to{(c.to.x - origin.x) * scale.x, (c.to.y - origin.y) * scale.y, c.to.w * scale.x, c.to.h * scale.y};
  SDL_RenderCopyF(c.renderer, c.texture, nullptr, &to);
}

}  // namespace

void Editor::drawShapes(ImDrawList* dl) {
  const Map& m = doc.map;
  // The selected shapes, found once a frame rather than by a search of the group per shape.
  std::vector<char> chosen(m.shapes.size(), 0);
  for (Sel const& s : selection())
    if (s.kind == Kind::shape) chosen[static_cast<size_t>(s.index)] = 1;
  std::vector<size_t> inView;
  for (size_t i = 0; i < m.shapes.size(); ++i) {
    const Shape& sh = m.shapes[i];
    const ImVec2 a = view.toScreen(units(sh.minX), units(sh.minY)), b = view.toScreen(units(sh.maxX), units(sh.maxY));
    if (b.x < view.canvasPos.x || a.x > view.canvasPos.x + view.canvasSize.x || a.y < view.canvasPos.y ||
        b.y > view.canvasPos.y + view.canvasSize.y)
      continue;
    inView.push_back(i);
  }
  auto drawOne = [&](size_t i) {
    const Shape& sh = m.shapes[i];
    const bool selected = chosen[i] != 0;
    ImU32 fill = layerColor(sh.strip, selected ? 0xaa : 0x46);
    const ImU32 line = layerColor(sh.strip, 0xe6);
    if (showGraphics && drawCover(*this, dl, sh)) fill = selected ? layerColor(sh.strip, 0x3c) : 0;
    const ImVec2 a = view.toScreen(units(sh.minX), units(sh.minY)), b = view.toScreen(units(sh.maxX), units(sh.minY));
    const ImVec2 tl = view.toScreen(units(sh.minX), units(sh.maxY)), tr = view.toScreen(units(sh.maxX), units(sh.maxY));
    if (sh.type == 1) {
      dl->AddTriangleFilled(a, b, tl, fill);
      dl->AddTriangle(a, b, tl, line);
    } else if (sh.type == 2) {
      dl->AddTriangleFilled(a, b, tr, fill);
      dl->AddTriangle(a, b, tr, line);
    } else {
      dl->AddRectFilled(tl, b, fill);
      dl->AddRect(tl, b, line);
    }
  };
  const int width = static_cast<int>(std::ceil(view.canvasSize.x)),
            height = static_cast<int>(std::ceil(view.canvasSize.y));
  if (renderer == nullptr || inView.size() < paintedFrom || width <= 0 || height <= 0) {
    for (size_t i : inView) drawOne(i);
  } else {
    // Many at once: one picture of the plain ones, the selected drawn over it as usual. The
    // picture reaches a margin beyond the view and is anchored to a map point, so a pan within the
    // margin moves it instead of painting it again.
    const float margin = kLayerMargin * uiScale;
    const int layerWidth = width + 2 * static_cast<int>(margin),
              layerHeight = height + 2 * static_cast<int>(margin);
    ImVec2 anchor = view.toScreen(layerAnchor.x, layerAnchor.y);
    const bool covers =
        layerZoom == view.zoom && layerSize.x == static_cast<float>(layerWidth) &&
        layerSize.y == static_cast<float>(layerHeight) && anchor.x <= view.canvasPos.x &&
        anchor.y <= view.canvasPos.y &&
        anchor.x + static_cast<float>(layerWidth) >= view.canvasPos.x + static_cast<float>(width) &&
        anchor.y + static_cast<float>(layerHeight) >= view.canvasPos.y + static_cast<float>(height);
    if (!covers) {
      layerAnchor = view.toMap(ImVec2(view.canvasPos.x - margin, view.canvasPos.y - margin));
      layerZoom = view.zoom;
      layerSize = ImVec2(static_cast<float>(layerWidth), static_cast<float>(layerHeight));
      anchor = view.toScreen(layerAnchor.x, layerAnchor.y);
    }
    const ImVec2 inViewFrom = view.canvasPos,
                 inViewTo(view.canvasPos.x + view.canvasSize.x, view.canvasPos.y + view.canvasSize.y);
    std::vector<ScreenShape> painted;
    painted.reserve(inView.size());
    for (size_t i = 0; i < m.shapes.size(); ++i) {
      if (chosen[i] != 0) continue;
      const Shape& sh = m.shapes[i];
      // Picture pixels from the map alone, so that the same shapes give the same picture however
      // the view has panned.
      ScreenShape p;
      p.left = (units(sh.minX) - layerAnchor.x) * layerZoom;
      p.right = (units(sh.maxX) - layerAnchor.x) * layerZoom;
      p.top = (layerAnchor.y - units(sh.maxY)) * layerZoom;
      p.bottom = (layerAnchor.y - units(sh.minY)) * layerZoom;
      if (p.right < 0 || p.left > static_cast<float>(layerWidth) || p.bottom < 0 ||
          p.top > static_cast<float>(layerHeight))
        continue;
      const bool shown = p.right + anchor.x >= inViewFrom.x && p.left + anchor.x <= inViewTo.x &&
                         p.bottom + anchor.y >= inViewFrom.y && p.top + anchor.y <= inViewTo.y;
      // A cover is drawn only for a shape in view; beyond it, it is only asked whether it has one.
      p.type = sh.type;
      p.strip = static_cast<uint8_t>(std::clamp(sh.strip, 0, 3));
      p.filled = !(showGraphics && drawCover(*this, shown ? dl : nullptr, sh));
      painted.push_back(p);
    }
    if (SDL_Texture* picture = shapeLayer.paint(renderer, painted, layerWidth, layerHeight)) {
      // Copied by the renderer itself: a plain blit, far cheaper than a textured quad through
      // the GUI's triangles on a software renderer; the view clips it.
      const LayerCopy copy{
          renderer, picture,
          SDL_FRect{anchor.x, anchor.y, static_cast<float>(layerWidth), static_cast<float>(layerHeight)},
          shapeLayer.generation()};
      dl->PushClipRect(inViewFrom, inViewTo, true);
      dl->AddCallback(copyLayer, const_cast<LayerCopy*>(&copy), sizeof copy);
      dl->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
      dl->PopClipRect();
      for (size_t i : inView)
        if (chosen[i] != 0) drawOne(i);
    } else {
      for (size_t i : inView) drawOne(i);
    }
  }
  if (!showGraphics) return;
  for (const Layer& layer : m.layers)
    for (const Column& column : layer.columns)
      for (const Section& section : column.sections)
        for (const Node& node : section.nodes) {
          if (pieces.boxes.count(node.piece) == 0) continue;
          float b[6] = {};
          nodeBox(node, b);
          const float x = units(node.x), y = units(node.y);
          const ImVec2 p0 = view.toScreen(x + b[0], y + b[4]), p1 = view.toScreen(x + b[3], y + b[1]);
          if (p1.x < view.canvasPos.x || p0.x > view.canvasPos.x + view.canvasSize.x || p1.y < view.canvasPos.y ||
              p0.y > view.canvasPos.y + view.canvasSize.y)
            continue;
          if (p1.x - p0.x > 6 && p1.y - p0.y > 6)
            dl->AddRect(ImVec2(p0.x + 2, p0.y + 2), ImVec2(p1.x - 2, p1.y - 2), 0x96e6965a);
        }
}

void Editor::drawMarkers(ImDrawList* dl) const {
  const float s = uiScale, r = 6 * s;
  const Map& m = doc.map;
  auto ring = [&](ImVec2 p, bool selected) {
    if (selected) dl->AddCircle(p, r + 3, 0xffffffff, 0, 2);
  };
  auto label = [&](ImVec2 p, ImU32 colour, const char* text) {
    if (text[0] != '\0') dl->AddText(ImVec2(p.x + r + 2, p.y - r), colour, text);
  };
  for (size_t i = 0; i < m.checkpoints.size(); ++i) {
    const Checkpoint& c = m.checkpoints[i];
    const ImVec2 tl = view.toScreen(units(c.minX), units(c.maxY)), br = view.toScreen(units(c.maxX), units(c.minY));
    dl->AddRect(tl, br, inSelection(Sel{Kind::checkpoint, static_cast<int32_t>(i)}) ? 0xffffffff : 0xdcffaa50, 0, 0, 2);
    dl->AddText(tl, 0xdcffaa50, tr("checkpoint", "чекпоинт"));
  }
  for (size_t i = 0; i < m.finishes.size(); ++i) {
    const auto& f = m.finishes[i];
    const ImVec2 tl = view.toScreen(units(f[0]), units(f[1]) + units(f[3])),
                 br = view.toScreen(units(f[0]) + units(f[2]), units(f[1]));
    dl->AddRectFilled(tl, br, 0x3cf0f0f0);
    dl->AddRect(tl, br, inSelection(Sel{Kind::finish, static_cast<int32_t>(i)}) ? 0xffffffff : 0xc8f0f0f0, 0, 0, 2);
    dl->AddText(tl, 0xe6f0f0f0, tr("finish", "финиш"));
  }
  for (size_t i = 0; i < m.zipLines.size(); ++i) {
    const auto& z = m.zipLines[i];
    const ImVec2 a = view.toScreen(units(z[0]), units(z[1])), b = view.toScreen(units(z[2]), units(z[3]));
    dl->AddLine(a, b, 0xdc78e6e6, 2);
    dl->AddCircleFilled(a, r, 0xff78e6e6);
    dl->AddCircleFilled(b, r, 0xff78e6e6);
    ring(a, inSelection(Sel{Kind::zipStart, static_cast<int32_t>(i)}));
    ring(b, inSelection(Sel{Kind::zipEnd, static_cast<int32_t>(i)}));
    label(a, 0xff78e6e6, tr("zip", "трос"));
  }
  for (size_t i = 0; i < m.objects.size(); ++i) {
    const Object& o = m.objects[i];
    const float x = units(o.x), y = units(o.y);
    const ImVec2 p = view.toScreen(x, y);
    if (o.type == 2) {
      dl->AddLine(view.toScreen(x - 0.75f, y), view.toScreen(x + 0.75f, y), 0xe6c8dc78, 3 * s);
      dl->AddLine(p, view.toScreen(x, y - 1.6f), 0x6ec8dc78, 1.5f * s);
    }
    const ImU32 colour = o.type == 3 ? 0xff28c8fa : o.type == 2 ? 0xffc8dc78 : 0xffbeb4b4;
    dl->AddCircleFilled(p, r, colour);
    ring(p, inSelection(Sel{Kind::object, static_cast<int32_t>(i)}));
    label(p, colour, objectName(o.type));
  }
  const std::vector<Sound>* lists[] = {&m.ambientSounds, &m.oneShotSounds, &m.musicCues};
  for (int l = 0; l < 3; ++l)
    for (size_t i = 0; i < lists[l]->size(); ++i) {
      const Sound& snd = (*lists[l])[i];
      const ImVec2 p = view.toScreen(units(snd.x), units(snd.y));
      dl->AddCircleFilled(p, r, 0xffe678c8);
      ring(p, inSelection(Sel{Kind::sound, static_cast<int32_t>(i), l}));
      if (l == 2) label(p, 0xffe678c8, soundName(snd.sound).c_str());
    }
  for (size_t i = 0; i < m.starts.size(); ++i) {
    const Start& st = m.starts[i];
    const ImVec2 p = view.toScreen(units(st.x), units(st.y));
    dl->AddCircleFilled(p, r, 0xff6edc50);
    dl->AddLine(p, ImVec2(p.x + static_cast<float>(st.facing) * 3 * r, p.y), 0xff6edc50, 2);
    ring(p, inSelection(Sel{Kind::start, static_cast<int32_t>(i)}));
    label(p, 0xff6edc50, tr("start", "старт"));
  }
}

void Editor::drawGhost(ImDrawList* dl, ImVec2 snapped, ImVec2 mouse) const {
  const float s = uiScale, r = 6 * s, x = snapped.x, y = snapped.y;
  const ImU32 fill = qmui::Packed(0xffee5169, 0.18f), line = qmui::Packed(0xffee5169, 1.0f);
  auto box = [&](float x0, float y0, float x1, float y1) {
    dl->AddRectFilled(view.toScreen(x0, y1), view.toScreen(x1, y0), fill);
    dl->AddRect(view.toScreen(x0, y1), view.toScreen(x1, y0), line);
  };
  const ImVec2 p = view.toScreen(x, y);
  switch (tool) {
    case 3: box(x, y, x + 4, y + 1); break;
    case 4:
    case 5: {
      const ImVec2 a = p, b = view.toScreen(x + 4, y),
                   c = tool == 4 ? view.toScreen(x, y + 2) : view.toScreen(x + 4, y + 2);
      dl->AddTriangleFilled(a, b, c, fill);
      dl->AddTriangle(a, b, c, line, 1.5f * s);
      break;
    }
    case 6:
    case 9:
      dl->AddCircleFilled(p, r, fill);
      dl->AddCircle(p, r, line);
      break;
    case 7:
      if (Checkpoint const* t = checkpointTemplate(doc.map, paletteMap))
        box(x, y, x + units(t->maxX) - units(t->minX), y + units(t->maxY) - units(t->minY));
      break;
    case 8:
      dl->AddLine(view.toScreen(x, y + 4), view.toScreen(x + 16, y), line, 2 * s);
      dl->AddCircleFilled(view.toScreen(x, y + 4), r, fill);
      break;
    case 10:
      if (auto it = pieces.boxes.find(pieceId); it != pieces.boxes.end())
        box(x + it->second[0], y + it->second[1], x + it->second[3], y + it->second[4]);
      else
        box(x - 0.5f, y - 0.5f, x + 0.5f, y + 0.5f);
      break;
    case 11:
      dl->AddLine(view.toScreen(x - 0.75f, y), view.toScreen(x + 0.75f, y), line, 3 * s);
      dl->AddLine(p, view.toScreen(x, y - 1.6f), fill, 1.5f * s);
      break;
    default: return;
  }
  const std::string text = std::string(toolName(tool)) + tr(" · click to place, Esc — select", " · щелчок — поставить, Esc — выбор");
  const ImVec2 at(mouse.x + 16 * s, mouse.y + 18 * s);
  const ImVec2 size = ImGui::CalcTextSize(text.c_str());
  dl->AddRectFilled(ImVec2(at.x - 6 * s, at.y - 3 * s), ImVec2(at.x + size.x + 6 * s, at.y + size.y + 3 * s),
                    qmui::Packed(0xff241d19, 0.92f), 8 * s);
  dl->AddText(at, 0xffffa6b4, text.c_str());
}

void Editor::drawResizeHandles(ImDrawList* dl) const {
  if (!group.empty() || !boxKind(sel.kind) || !selValid(doc.map, sel)) return;
  const int32_t* p = posOf(const_cast<Map&>(doc.map), sel);
  const float x1 = units(p[0]), y1 = units(p[1]);
  const float x2 = sel.kind == Kind::finish ? x1 + units(p[2]) : units(p[2]),
              y2 = sel.kind == Kind::finish ? y1 + units(p[3]) : units(p[3]);
  const ImVec2 a = view.toScreen(x1, y1), b = view.toScreen(x2, y2);
  const float left = a.x, right = b.x, top = b.y, bottom = a.y, mx = (left + right) / 2, my = (top + bottom) / 2;
  const ImVec2 points[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom},
                           {left, my},  {mx, top},    {right, my},     {mx, bottom}};
  const float h = 3.5f * uiScale;
  for (ImVec2 q : points) {
    dl->AddRectFilled(ImVec2(q.x - h, q.y - h), ImVec2(q.x + h, q.y + h), 0xffffffff);
    dl->AddRect(ImVec2(q.x - h, q.y - h), ImVec2(q.x + h, q.y + h), 0xff1c1614);
  }
}

const char* Editor::helpLine() const {
  const bool pan = panMode();
  if (gesture.touchSeen) {
    if (pan)
      return tr("Hand: one finger — pan · two fingers — pan and zoom · arrow on the rail — select",
                "Рука: палец — двигать вид · два пальца — вид и масштаб · стрелка на рейке — выбор");
    if (placingTool(tool)) {
      static std::string text;
      text = std::string(toolName(tool)) +
             tr(": tap the field — place · arrow on the rail — select", ": коснитесь поля — поставить · стрелка на рейке — выбор");
      return text.c_str();
    }
    if (tool == 2)
      return tr("Area: drag a frame with a finger — above it: As in the game, fill and remove tiles · two fingers — view",
                "Область: тяните пальцем рамку — над ней «Как в игре», заполнить и удалить тайлы · два пальца — вид");
    return tr("One finger — select and drag · tap again — the one behind · hold — add here · two fingers — pan and zoom · "
              "the frame on the rail (third) — select an area",
              "Палец — выбрать и тащить · ещё касание — то, что за ним · подержать — добавить сюда · два пальца — вид и "
              "масштаб · рамка на рейке (третья) — выделить область");
  }
  if (pan)
    return tr("Drag — pan · Ctrl + wheel, + and − — zoom · 0 — fit · V — select",
              "Тяните — двигать вид · Ctrl + колесо, + и − — масштаб · 0 — вписать · V — выбор");
  if (placingTool(tool))
    return tr("Click — place · Esc — select · RMB click — Add here menu",
              "Щелчок — поставить · Esc — выбор · щелчок ПКМ — меню «Добавить сюда»");
  if (tool == 2) return tr("Drag — area · Esc — select", "Тяните — область · Esc — выбор");
  return tr("LMB — select and drag · click again — the one behind · Ctrl+click — add to the selection · edge or corner — "
            "resize · Shift — area · wheel, two fingers, Space + drag — pan · Ctrl + wheel — zoom · RMB click — add here · "
            "Del — delete",
            "ЛКМ — выбрать и тащить · ещё щелчок — то, что за ним · Ctrl+щелчок — добавить к выбранным · за край или угол — "
            "растянуть · Shift — область · колесо, два пальца, пробел + тянуть — двигать вид · Ctrl + колесо — масштаб · "
            "щелчок ПКМ — добавить сюда · Del — удалить");
}

void Editor::canvas() {
  ImGuiIO& io = ImGui::GetIO();
  selectionBookkeeping();

  ImDrawList* dl = ImGui::GetWindowDrawList();
  view.canvasPos = ImGui::GetCursorScreenPos();
  view.canvasSize = ImGui::GetContentRegionAvail();
  view.canvasSize.x = std::max(view.canvasSize.x, 1.0f);
  view.canvasSize.y = std::max(view.canvasSize.y, 1.0f);
  ImGui::InvisibleButton("##canvas", view.canvasSize,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  CanvasPointer at;
  at.hovered = ImGui::IsItemHovered();
  at.active = ImGui::IsItemActive();
  at.end = ImVec2(view.canvasPos.x + view.canvasSize.x, view.canvasPos.y + view.canvasSize.y);
  drawCanvasMap(dl, at.end);

  at.mouse = io.MousePos;
  at.pointer = view.toMap(at.mouse);
  at.snapped = ImVec2(quarter(at.pointer.x), quarter(at.pointer.y));
  at.pan = panMode();
  canvasNavigation(at);
  if (pinch()) return;
  canvasTools(at);
  const bool menuOpen = ImGui::IsPopupOpen("##addhere");
  canvasPieceTip(at, menuOpen);

  dl->PushClipRect(view.canvasPos, at.end, true);
  if (at.hovered && placingTool(tool) && !at.pan && !menuOpen) drawGhost(dl, at.snapped, at.mouse);
  drawResizeHandles(dl);
  drawCanvasFooter(dl, at);
  dl->PopClipRect();
}

void Editor::drawCanvasMap(ImDrawList* dl, ImVec2 end) {
  dl->PushClipRect(view.canvasPos, end, true);
  dl->AddRectFilled(view.canvasPos, end, 0xff241e1c);
  drawGrid(dl);
  if (showGraphics) {
    drawPieceViews(dl);
    drawGraphics(dl);
  }
  if (showShapes) drawShapes(dl);
  if (showObjects) drawMarkers(dl);
  if (areaShown) {
    const ImVec2 a = view.toScreen(std::min(area[0], area[2]), std::max(area[1], area[3]));
    const ImVec2 b = view.toScreen(std::max(area[0], area[2]), std::min(area[1], area[3]));
    dl->AddRectFilled(a, b, 0x1e3cd2fa);
    dl->AddRect(a, b, 0xdc3cd2fa, 0, 0, 2);
  }
  dl->PopClipRect();
}

// Navigation: the wheel zooms (with Ctrl) or pans, the right or middle button or the pan mode drag.
void Editor::canvasNavigation(CanvasPointer const& at) {
  ImGuiIO& io = ImGui::GetIO();
  if (at.hovered && io.MouseWheel != 0 && io.KeyCtrl) {
    zoomBy(std::pow(1.2f, io.MouseWheel), at.mouse);
  } else if (at.hovered && (io.MouseWheel != 0 || io.MouseWheelH != 0)) {
    const float step = 48 * uiScale / view.zoom;
    if (io.KeyShift && io.MouseWheelH == 0) {
      view.center.x -= io.MouseWheel * step;
    } else {
      view.center.x -= io.MouseWheelH * step;
      view.center.y += io.MouseWheel * step;
    }
  }
  if (at.active && (ImGui::IsMouseDragging(ImGuiMouseButton_Right, 0) ||
                    ImGui::IsMouseDragging(ImGuiMouseButton_Middle, 0) ||
                    (at.pan && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0)))) {
    view.center.x -= io.MouseDelta.x / view.zoom;
    view.center.y += io.MouseDelta.y / view.zoom;
  }
  if (at.hovered && at.pan)
    ImGui::SetMouseCursor(at.active ? ImGuiMouseCursor_ResizeAll : ImGuiMouseCursor_Hand);
}

// Tools and selection: a press places, starts an area, adds to the selection, resizes or selects;
// a right click or a held touch opens the Add here menu.
void Editor::canvasTools(CanvasPointer const& at) {
  ImGuiIO& io = ImGui::GetIO();
  const bool hovered = at.hovered, pan = at.pan;
  const ImVec2 mouse = at.mouse, snapped = at.snapped;
  const bool leftDown = ImGui::IsMouseDown(ImGuiMouseButton_Left);
  if (!pan && hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    if (placingTool(tool) && !io.KeyShift) {
      placeTool(snapped.x, snapped.y);
    } else if (io.KeyShift || tool == 2) {
      areaDrag = areaShown = true;
      area = {snapped.x, snapped.y, snapped.x, snapped.y};
    } else if (io.KeyCtrl) {
      ctrlPress(mouse, at.pointer);
    } else if (const int e = edgesAt(mouse); e != 0) {
      gesture.resizeEdges = e;
      gesture.dragUndo = false;
    } else {
      selectPress(mouse, at.pointer);
    }
  }
  resizeStep(leftDown, snapped);
  if (areaDrag) {
    area[2] = snapped.x;
    area[3] = snapped.y;
    if (!leftDown) {
      areaDrag = false;
      if (area[0] == area[2] && area[1] == area[3]) areaShown = false;
    }
  }
  dragStep(leftDown, at.pointer, mouse);

  if (hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
      io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Right] <= io.MouseDragThreshold * io.MouseDragThreshold) {
    menuAt = snapped;
    ImGui::OpenPopup("##addhere");
  }
  if (!leftDown) gesture.holdFired = false;
  if (gesture.touchSeen && hovered && !pan && !placingTool(tool) && tool != 2 &&
      gesture.touches.size() == 1 && !gesture.holdFired && leftDown &&
      io.MouseDownDuration[ImGuiMouseButton_Left] >= 0.5f) {
    const ImVec2 from = io.MouseClickedPos[ImGuiMouseButton_Left];
    if (std::hypot(mouse.x - from.x, mouse.y - from.y) <= 12 * uiScale) {
      gesture.holdFired = true;
      gesture.dragArmed = false;
      gesture.resizeEdges = 0;
      menuAt = snapped;
      ImGui::OpenPopup("##addhere");
    }
  }
  if (hovered && !pan && !placingTool(tool) && !gesture.dragArmed) {
    const int e = gesture.resizeEdges != 0 ? gesture.resizeEdges : edgesAt(mouse);
    if (e == 1 || e == 2) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    else if (e == 4 || e == 8) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    else if (e == 9 || e == 6) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
    else if (e == 10 || e == 5) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW);
  }
}

// The piece under the pointer, named with its picture.
void Editor::canvasPieceTip(CanvasPointer const& at, bool menuOpen) {
  if (!at.hovered || at.pan || placingTool(tool) || gesture.dragArmed || areaDrag || !showGraphics ||
      menuOpen)
    return;
  const std::vector<Sel> list = picks(at.mouse);
  if (list.empty() || list.front().kind != Kind::piece || list.front() == sel) return;
  const Sel& top = list.front();
  const Node& n = doc.map.layers[static_cast<size_t>(top.layer)]
                      .columns[static_cast<size_t>(top.column)]
                      .sections[static_cast<size_t>(top.section)]
                      .nodes[static_cast<size_t>(top.index)];
  ImGui::BeginTooltip();
  ImGui::Text("%s %d", tr("Piece", "Кусок"), n.piece);
  pieceImage(n.piece, 240 * uiScale, 160 * uiScale);
  ImGui::EndTooltip();
}

// The pointer's place and the help share the bottom edge with the view bar in its middle: each
// keeps to its own side of it, the help wrapped into the lines that fit under the top view.
void Editor::drawCanvasFooter(ImDrawList* dl, CanvasPointer const& at) const {
  const float s = uiScale;
  const ImVec2 end = at.end;
  const float barLeft = view.canvasPos.x + view.canvasSize.x / 2 - panels.viewBarSize.x / 2 - 16 * s;
  const float barRight = view.canvasPos.x + view.canvasSize.x / 2 + panels.viewBarSize.x / 2 + 16 * s;
  const float bandHeight = std::max(panels.viewBarSize.y + 12 * s, 56 * s) - 8 * s;
  const ImU32 textColour = qmui::Packed(0xffbcb2b0, 1.0f);
  if (at.hovered) {
    char text[64];
    std::snprintf(text, sizeof text, "x %.2f · y %.2f", at.snapped.x, at.snapped.y);
    ImVec2 size = ImGui::CalcTextSize(text);
    if (end.x - 16 * s - size.x < barRight) {
      std::snprintf(text, sizeof text, "x %.2f\ny %.2f", at.snapped.x, at.snapped.y);
      size = ImGui::CalcTextSize(text);
    }
    if (end.x - 16 * s - size.x >= barRight)
      dl->AddText(ImVec2(end.x - 16 * s - size.x, end.y - 16 * s - size.y), textColour, text);
  }
  const float helpWidth = barLeft - (view.canvasPos.x + 16 * s);
  if (helpWidth >= 120 * s) {
    const float size = 13 * s;
    const std::vector<std::string> lines = wrapText(helpLine(), size, helpWidth, static_cast<int>(bandHeight / size));
    float y = end.y - 16 * s - size * static_cast<float>(lines.size());
    for (std::string const& line : lines) {
      dl->AddText(nullptr, size, ImVec2(view.canvasPos.x + 16 * s, y), textColour, line.c_str());
      y += size;
    }
  }
}

}  // namespace port::editor
