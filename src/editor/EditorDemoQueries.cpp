// What the scripted demos read of the editor: the selection, boxes, dishes and counts as text,
// screen points of elements, and the few view and tool settings they make.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/MapUnits.h"

namespace port::editor {

namespace {

std::string cut(std::string text, size_t bytes) {
  if (text.size() > bytes) text.resize(bytes);
  return text;
}

// left, bottom, right, top of a shape, finish or checkpoint; false for other selections.
bool selBox(Map const& m, Sel const& sel, float* b) {
  if (!selValid(m, sel)) return false;
  const size_t i = static_cast<size_t>(sel.index);
  if (sel.kind == Kind::shape) {
    const Shape& s = m.shapes[i];
    b[0] = units(s.minX), b[1] = units(s.minY), b[2] = units(s.maxX), b[3] = units(s.maxY);
  } else if (sel.kind == Kind::finish) {
    const auto& f = m.finishes[i];
    b[0] = units(f[0]), b[1] = units(f[1]), b[2] = units(f[0]) + units(f[2]), b[3] = units(f[1]) + units(f[3]);
  } else if (sel.kind == Kind::checkpoint) {
    const Checkpoint& c = m.checkpoints[i];
    b[0] = units(c.minX), b[1] = units(c.minY), b[2] = units(c.maxX), b[3] = units(c.maxY);
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string Editor::demoSelected() const {
  if (sel.kind != Kind::object || !selValid(doc.map, sel)) return "ничего не выбрано";
  static const char* const en[] = {"pigeons", "chopper", "swing bar", "bag", "police", "rival", "plane light", "rival 2", "riot police"};
  static const char* const ru[] = {"голуби",  "вертолёт", "турник", "сумка", "полиция", "соперник", "свет самолёта", "соперник 2", "полиция со щитом"};
  const Object& o = doc.map.objects[static_cast<size_t>(sel.index)];
  const char* name = o.type >= 0 && o.type <= 8 ? (s_ru ? ru[o.type] : en[o.type]) : "?";
  char text[256];
  std::snprintf(text, sizeof text, "выбрано: %s в %.2f %.2f", name, units(o.x), units(o.y));
  return cut(text, 95);
}

std::string Editor::demoBoxText() const {
  float b[4];
  if (!selBox(doc.map, sel, b)) return "нет рамки";
  char text[128];
  std::snprintf(text, sizeof text, "%.2f %.2f – %.2f %.2f", b[0], b[1], b[2], b[3]);
  return text;
}

ImVec2 Editor::demoBoxPoint(float fx, float fy) const {
  float b[4];
  if (!selBox(doc.map, sel, b)) return toScreen(0, 0);
  return toScreen(b[0] + fx * (b[2] - b[0]), b[1] + fy * (b[3] - b[1]));
}

void Editor::demoFit(const char* text) {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  char tail = 0;
  if (text == nullptr || std::sscanf(text, "%f,%f,%f,%f%c", &x0, &y0, &x1, &y1, &tail) != 4 || !(x0 < x1) || !(y0 < y1) ||
      canvasSize.x <= 0 || canvasSize.y <= 0) {
    homeView();
    return;
  }
  zoom = std::min(canvasSize.x / (x1 - x0), canvasSize.y / (y1 - y0));
  viewCenter = ImVec2((x0 + x1) / 2, (y0 + y1) / 2);
}

std::string Editor::demoDish(int n) const {
  const Map& m = doc.map;
  if (n < 0 || static_cast<size_t>(n) >= m.checkpoints.size()) return "нет чекпоинта";
  const Checkpoint& c = m.checkpoints[static_cast<size_t>(n)];
  const Node* dish = refNode(m, c.dish);
  if (dish == nullptr) return "нет тарелки";
  char text[320];
  std::snprintf(text, sizeof text,
                "чекпоинт %d (%.2f %.2f): тарелка %d (%.2f %.2f), ссылка %d %d %d %d, ссылок %d, подсветка %d тип %d; "
                "кусков %d",
                n, units(c.minX), units(c.minY), dish->piece, units(dish->x), units(dish->y), c.dish.layer, c.dish.column,
                c.dish.section, c.dish.node, refCount(m, c.dish), dish->hasHighlight, dish->highlightType, nodeCount());
  return cut(text, 159);
}

std::string Editor::demoSelName() const {
  if (!selValid(doc.map, sel)) return "ничего";
  const int32_t* p = posOf(const_cast<Map&>(doc.map), sel);
  char text[96];
  std::snprintf(text, sizeof text, " (%.2f %.2f), %d из %d", p != nullptr ? units(p[0]) : 0.0f,
                p != nullptr ? units(p[1]) : 0.0f, pickIndex + 1, pickCount);
  return selTitle() + text;
}

std::string Editor::demoCounts() const {
  return std::to_string(doc.map.shapes.size()) + " форм, " + std::to_string(nodeCount()) + " кусков";
}

ImVec2 Editor::demoGroupPoint(Kind kind) const {
  for (Sel const& s : selection()) {
    if (s.kind != kind) continue;
    if (kind == Kind::shape) {
      const Shape& sh = doc.map.shapes[static_cast<size_t>(s.index)];
      return toScreen((units(sh.minX) + units(sh.maxX)) / 2, (units(sh.minY) + units(sh.maxY)) / 2);
    }
    const int32_t* p = posOf(const_cast<Map&>(doc.map), s);
    if (p != nullptr) return toScreen(units(p[0]), units(p[1]));
  }
  return ImVec2(-1, -1);
}

bool Editor::demoSelectBlock() {
  const Map& m = doc.map;
  int best = -1;
  float width = 0;
  for (size_t i = 0; i < m.shapes.size(); ++i) {
    const Shape& s = m.shapes[i];
    if (s.type != 0 || s.strip != 0) continue;
    const float w = units(s.maxX) - units(s.minX);
    if (best < 0 || w > width) {
      best = static_cast<int>(i);
      width = w;
    }
  }
  const char* l29 = std::getenv("OSTREL_EDITOR_DEMO_L29");
  if (l29 != nullptr && std::string(l29).rfind("shape:", 0) == 0) {
    char* end = nullptr;
    const long n = std::strtol(l29 + 6, &end, 10);
    best = end != l29 + 6 && *end == 0 && n >= 0 && static_cast<size_t>(n) < m.shapes.size() ? static_cast<int>(n) : -1;
    width = 8;
  }
  if (const char* l61 = std::getenv("OSTREL_EDITOR_DEMO_L61")) {
    infoRequest = std::string("##info-") + l61;
    infoRequestFrame = ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() + 3 : 3;
  }
  if (best < 0 || canvasSize.x <= 0) return false;
  const Shape& s = m.shapes[static_cast<size_t>(best)];
  sel = Sel{Kind::shape, best};
  zoom = canvasSize.x * 0.5f / width;
  viewCenter.x = (units(s.minX) + units(s.maxX)) / 2;
  viewCenter.y = units(s.maxY) - canvasSize.y * 0.2f / zoom;
  std::fprintf(stderr, "ostrel: редактор: демо L29 — коробка %d шириной %.1f; %s\n", best, width, coverText(s).c_str());
  return true;
}

int Editor::demoPieceTool() {
  tool = 10;
  areaDrag = false;
  pieceId = -1;
  int most = 0;
  for (auto const& [id, use] : paletteUse)
    if (pieceId < 0 || use.first > most) {
      pieceId = id;
      most = use.first;
    }
  return pieceId;
}

void Editor::demoMusic() {
  tool = 0;
  areaDrag = false;
  addCue(std::round(viewCenter.x) - 6, std::round(viewCenter.y) + 2);
  const int sound = doc.map.musicCues.empty() ? 0 : doc.map.musicCues.back().sound;
  std::fprintf(stderr, "ostrel: редактор: демо L23 — метка музыки: «%s»\n", soundName(sound).c_str());
}

}  // namespace port::editor
