// What the scripted demos read of the editor: the selection, boxes, dishes and counts as text,
// screen points of elements, and the few view and tool settings they make.
#include "editor/demo/Demos.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/MapUnits.h"
#include "platform/log/Print.h"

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

std::string demoSelected(Editor const& e) {
  if (e.sel.kind != Kind::object || !selValid(e.doc.map, e.sel)) return "ничего не выбрано";
  static const char* const en[] = {"pigeons", "chopper", "swing bar", "bag", "police", "rival", "plane light", "rival 2", "riot police"};
  static const char* const ru[] = {"голуби",  "вертолёт", "турник", "сумка", "полиция", "соперник", "свет самолёта", "соперник 2", "полиция со щитом"};
  const Object& o = e.doc.map.objects[static_cast<size_t>(e.sel.index)];
  const char* name = o.type >= 0 && o.type <= 8 ? (s_ru ? ru[o.type] : en[o.type]) : "?";
  char text[256];
  std::snprintf(text, sizeof text, "выбрано: %s в %.2f %.2f", name, units(o.x), units(o.y));
  return cut(text, 95);
}

std::string demoBoxText(Editor const& e) {
  float b[4];
  if (!selBox(e.doc.map, e.sel, b)) return "нет рамки";
  char text[128];
  std::snprintf(text, sizeof text, "%.2f %.2f – %.2f %.2f", b[0], b[1], b[2], b[3]);
  return text;
}

ImVec2 demoBoxPoint(Editor const& e, float fx, float fy) {
  float b[4];
  if (!selBox(e.doc.map, e.sel, b)) return e.view.toScreen(0, 0);
  return e.view.toScreen(b[0] + fx * (b[2] - b[0]), b[1] + fy * (b[3] - b[1]));
}

void demoFit(Editor& e, const char* text) {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  char tail = 0;
  if (text == nullptr || std::sscanf(text, "%f,%f,%f,%f%c", &x0, &y0, &x1, &y1, &tail) != 4 || !(x0 < x1) || !(y0 < y1) ||
      e.view.canvasSize.x <= 0 || e.view.canvasSize.y <= 0) {
    e.homeView();
    return;
  }
  e.view.zoom = std::min(e.view.canvasSize.x / (x1 - x0), e.view.canvasSize.y / (y1 - y0));
  e.view.center = ImVec2((x0 + x1) / 2, (y0 + y1) / 2);
}

std::string demoDish(Editor const& e, int n) {
  const Map& m = e.doc.map;
  if (n < 0 || static_cast<size_t>(n) >= m.checkpoints.size()) return "нет чекпоинта";
  const Checkpoint& c = m.checkpoints[static_cast<size_t>(n)];
  const Node* dish = refNode(m, c.dish);
  if (dish == nullptr) return "нет тарелки";
  char text[320];
  std::snprintf(
      text, sizeof text,
      "чекпоинт %d (%.2f %.2f): тарелка %d (%.2f %.2f), ссылка %d %d %d %d, ссылок %d, подсветка %d тип %d; "
      "кусков %d",
      n, units(c.minX), units(c.minY), dish->piece, units(dish->x), units(dish->y), c.dish.layer,
      c.dish.column, c.dish.section, c.dish.node, refCount(m, c.dish), dish->hasHighlight,
      dish->highlightType, e.nodeCount());
  return cut(text, 159);
}

std::string demoSelName(Editor const& e) {
  if (!selValid(e.doc.map, e.sel)) return "ничего";
  const int32_t* p = posOf(const_cast<Map&>(e.doc.map), e.sel);
  char text[96];
  std::snprintf(text, sizeof text, " (%.2f %.2f), %d из %d", p != nullptr ? units(p[0]) : 0.0f,
                p != nullptr ? units(p[1]) : 0.0f, e.pickIndex + 1, e.pickCount);
  return e.selTitle() + text;
}

std::string demoCounts(Editor const& e) {
  return std::to_string(e.doc.map.shapes.size()) + " форм, " + std::to_string(e.nodeCount()) + " кусков";
}

ImVec2 demoGroupPoint(Editor const& e, Kind kind) {
  for (Sel const& s : e.selection()) {
    if (s.kind != kind) continue;
    if (kind == Kind::shape) {
      const Shape& sh = e.doc.map.shapes[static_cast<size_t>(s.index)];
      return e.view.toScreen((units(sh.minX) + units(sh.maxX)) / 2, (units(sh.minY) + units(sh.maxY)) / 2);
    }
    const int32_t* p = posOf(const_cast<Map&>(e.doc.map), s);
    if (p != nullptr) return e.view.toScreen(units(p[0]), units(p[1]));
  }
  return ImVec2(-1, -1);
}

bool demoSelectBlock(Editor& e) {
  const Map& m = e.doc.map;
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
    e.panels.infoRequest = std::string("##info-") + l61;
    e.panels.infoRequestFrame = ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() + 3 : 3;
  }
  if (best < 0 || e.view.canvasSize.x <= 0) return false;
  const Shape& s = m.shapes[static_cast<size_t>(best)];
  e.sel = Sel{Kind::shape, best};
  e.view.zoom = e.view.canvasSize.x * 0.5f / width;
  e.view.center.x = (units(s.minX) + units(s.maxX)) / 2;
  e.view.center.y = units(s.maxY) - e.view.canvasSize.y * 0.2f / e.view.zoom;
  port::log::print("ostrel: редактор: демо L29 — коробка %d шириной %.1f; %s\n", best, width,
                   e.coverText(s).c_str());
  return true;
}

int demoPieceTool(Editor& e) {
  e.tool = 10;
  e.areaDrag = false;
  e.pieceId = -1;
  int most = 0;
  for (auto const& [id, use] : e.paletteUse)
    if (e.pieceId < 0 || use.first > most) {
      e.pieceId = id;
      most = use.first;
    }
  return e.pieceId;
}

void demoMusic(Editor& e) {
  e.tool = 0;
  e.areaDrag = false;
  e.addCue(std::round(e.view.center.x) - 6, std::round(e.view.center.y) + 2);
  const int sound = e.doc.map.musicCues.empty() ? 0 : e.doc.map.musicCues.back().sound;
  port::log::print("ostrel: редактор: демо L23 — метка музыки: «%s»\n", soundName(sound).c_str());
}

}  // namespace port::editor
