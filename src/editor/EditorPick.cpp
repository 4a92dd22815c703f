// Picking on the map view: what lies under the pointer and in which order, the edges of the
// selected box, the group's upkeep and what presses and clicks do to the selection.
#include <algorithm>
#include <cmath>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/MapUnits.h"

namespace port::editor {

namespace {

size_t indexIn(std::vector<Sel> const& list, Sel const& s) {
  return static_cast<size_t>(std::find(list.begin(), list.end(), s) - list.begin());
}

// A box kind's corners x1, y1, x2, y2 in map units.
bool boxCorners(Map& map, Sel const& s, float* c) {
  if (!boxKind(s.kind) || !selValid(map, s)) return false;
  const int32_t* p = posOf(map, s);
  c[0] = units(p[0]);
  c[1] = units(p[1]);
  c[2] = s.kind == Kind::finish ? c[0] + units(p[2]) : units(p[2]);
  c[3] = s.kind == Kind::finish ? c[1] + units(p[3]) : units(p[3]);
  return true;
}

}  // namespace

ImVec2 MapView::toScreen(float x, float y) const {
  const ImVec2 c(canvasPos.x + canvasSize.x / 2, canvasPos.y + canvasSize.y / 2);
  return ImVec2((x - center.x) * zoom + c.x, c.y - (y - center.y) * zoom);
}

ImVec2 MapView::toMap(ImVec2 p) const {
  const ImVec2 c(canvasPos.x + canvasSize.x / 2, canvasPos.y + canvasSize.y / 2);
  return ImVec2(center.x + (p.x - c.x) / zoom, center.y - (p.y - c.y) / zoom);
}

bool Editor::inSelection(Sel const& s) const {
  if (s.kind == Kind::none) return false;
  return s == sel || std::find(group.begin(), group.end(), s) != group.end();
}

void Editor::nodeBox(Node const& node, float* box) const {
  auto it = pieces.boxes.find(node.piece);
  if (it == pieces.boxes.end()) return;
  std::copy(it->second.begin(), it->second.end(), box);
  if (node.flipped) {
    box[0] = -it->second[3];
    box[3] = -it->second[0];
  }
}

std::vector<Sel> Editor::picks(ImVec2 p) const {
  const Map& m = doc.map;
  const ImVec2 at = view.toMap(p);
  const float tol = 8 * uiScale;
  auto under = [&](int32_t x, int32_t y) {
    const ImVec2 q = view.toScreen(units(x), units(y));
    return std::abs(q.x - p.x) <= tol && std::abs(q.y - p.y) <= tol;
  };
  auto inside = [&](float x0, float y0, float x1, float y1) { return x0 <= at.x && at.x <= x1 && y0 <= at.y && at.y <= y1; };
  std::vector<Sel> out;
  auto add = [&](Sel s) { addPick(out, s); };
  if (showObjects) {
    for (size_t i = 0; i < m.starts.size(); ++i)
      if (under(m.starts[i].x, m.starts[i].y)) add(Sel{Kind::start, static_cast<int32_t>(i)});
    for (size_t i = 0; i < m.objects.size(); ++i)
      if (under(m.objects[i].x, m.objects[i].y)) add(Sel{Kind::object, static_cast<int32_t>(i)});
    const std::vector<Sound>* lists[] = {&m.ambientSounds, &m.oneShotSounds, &m.musicCues};
    for (int l = 0; l < 3; ++l)
      for (size_t i = 0; i < lists[l]->size(); ++i)
        if (under((*lists[l])[i].x, (*lists[l])[i].y)) add(Sel{Kind::sound, static_cast<int32_t>(i), l});
    for (size_t i = 0; i < m.zipLines.size(); ++i) {
      if (under(m.zipLines[i][0], m.zipLines[i][1])) add(Sel{Kind::zipStart, static_cast<int32_t>(i)});
      if (under(m.zipLines[i][2], m.zipLines[i][3])) add(Sel{Kind::zipEnd, static_cast<int32_t>(i)});
    }
    for (size_t i = 0; i < m.finishes.size(); ++i) {
      const auto& f = m.finishes[i];
      if (inside(units(f[0]), units(f[1]), units(f[0]) + units(f[2]), units(f[1]) + units(f[3])))
        add(Sel{Kind::finish, static_cast<int32_t>(i)});
    }
    for (size_t i = 0; i < m.checkpoints.size(); ++i) {
      const Checkpoint& c = m.checkpoints[i];
      if (inside(units(c.minX), units(c.minY), units(c.maxX), units(c.maxY)))
        add(Sel{Kind::checkpoint, static_cast<int32_t>(i)});
    }
  }
  auto eachNode = [&](auto&& f) {
    for (size_t l = 0; l < m.layers.size(); ++l)
      for (size_t c = 0; c < m.layers[l].columns.size(); ++c)
        for (size_t s = 0; s < m.layers[l].columns[c].sections.size(); ++s) {
          const auto& nodes = m.layers[l].columns[c].sections[s].nodes;
          for (size_t n = 0; n < nodes.size(); ++n)
            f(nodes[n], Sel{Kind::piece, static_cast<int32_t>(n), 0, static_cast<int32_t>(l), static_cast<int32_t>(c),
                            static_cast<int32_t>(s)});
        }
  };
  if (showGraphics)
    eachNode([&](Node const& n, Sel s) {
      if (under(n.x, n.y)) add(s);
    });
  if (showShapes)
    for (size_t i = m.shapes.size(); i-- > 0;) {
      const Shape& s = m.shapes[i];
      if (inside(units(s.minX), units(s.minY), units(s.maxX), units(s.maxY)))
        add(Sel{Kind::shape, static_cast<int32_t>(i)});
    }
  if (showGraphics) {
    struct Boxed {
      float area;
      Sel sel;
    };
    std::vector<Boxed> boxed;
    eachNode([&](Node const& n, Sel s) {
      if (pieces.boxes.count(n.piece) == 0) return;
      float b[6] = {};
      nodeBox(n, b);
      const float x = units(n.x), y = units(n.y);
      if (inside(x + b[0], y + b[1], x + b[3], y + b[4])) boxed.push_back({(b[3] - b[0]) * (b[4] - b[1]), s});
    });
    std::stable_sort(boxed.begin(), boxed.end(), [](Boxed const& a, Boxed const& b) { return a.area < b.area; });
    for (Boxed const& b : boxed)
      if (std::find(out.begin(), out.end(), b.sel) == out.end()) out.push_back(b.sel);
  }
  return out;
}

int Editor::edgesAt(ImVec2 p) const {
  if (!group.empty()) return 0;
  float c[4];
  if (!boxCorners(const_cast<Map&>(doc.map), sel, c)) return 0;
  const ImVec2 a = view.toScreen(c[0], c[1]), b = view.toScreen(c[2], c[3]);
  const float left = a.x, right = b.x, top = b.y, bottom = a.y;
  const float t = 6 * uiScale;
  if (p.x < left - t || p.x > right + t || p.y < top - t || p.y > bottom + t) return 0;
  const float mx = std::min((right - left) / 4, t), my = std::min((bottom - top) / 4, t);
  int bits = 0;
  if (p.x <= left + mx) bits |= 1;
  else if (p.x >= right - mx) bits |= 2;
  if (p.y <= top + my) bits |= 8;
  else if (p.y >= bottom - my) bits |= 4;
  const bool xOk = (p.x >= left && p.x <= right) || (bits & 3) != 0;
  const bool yOk = (p.y >= top && p.y <= bottom) || (bits & 12) != 0;
  return xOk && yOk ? bits : 0;
}

void Editor::selectionBookkeeping() {
  if (sel == lastSel && selValid(doc.map, sel)) {
    group.erase(std::remove_if(group.begin(), group.end(),
                               [&](Sel const& g) { return !selValid(doc.map, g) || g == sel; }),
                group.end());
  } else {
    group.clear();
  }
  lastSel = sel;
}

void Editor::ctrlPress(ImVec2 mouse, ImVec2 pointer) {
  const std::vector<Sel> list = picks(mouse);
  gesture.dragUndo = false;
  gesture.dragLast = pointer;
  groupGrab = Sel{};
  if (list.empty()) {
    gesture.dragArmed = false;
    return;
  }
  const Sel top = list.front();
  if (top == sel) {
    sel = Sel{};
    if (!group.empty()) {
      sel = group.back();
      group.pop_back();
    }
  } else if (auto it = std::find(group.begin(), group.end(), top); it != group.end()) {
    group.erase(it);
  } else {
    if (selValid(doc.map, sel)) group.push_back(sel);
    sel = top;
  }
  lastSel = sel;
  gesture.dragArmed = inSelection(top);
}

void Editor::selectPress(ImVec2 mouse, ImVec2 pointer) {
  const std::vector<Sel> list = picks(mouse);
  groupGrab = Sel{};
  cycleNext = Sel{};
  const auto member = std::find_if(list.begin(), list.end(), [&](Sel const& s) { return inSelection(s); });
  const size_t i = indexIn(list, sel);
  if (!group.empty() && member != list.end()) {
    groupGrab = *member;
  } else if (selValid(doc.map, sel) && i < list.size()) {
    if (list.size() > 1) cycleNext = list[(i + 1) % list.size()];
  } else {
    sel = list.empty() ? Sel{} : list.front();
    group.clear();
    clickSel = sel;
    lastSel = sel;
    pickCount = static_cast<int>(list.size());
    pickIndex = 0;
  }
  gesture.dragArmed = sel.kind != Kind::none;
  gesture.dragUndo = false;
  gesture.dragLast = pointer;
}

void Editor::releaseClick(ImVec2 mouse) {
  if (selValid(doc.map, groupGrab)) {
    sel = groupGrab;
    group.clear();
    lastSel = sel;
  }
  if (selValid(doc.map, cycleNext)) {
    const std::vector<Sel> list = picks(mouse);
    clickSel = lastSel = sel = cycleNext;
    pickCount = static_cast<int>(list.size());
    pickIndex = static_cast<int>(indexIn(list, sel));
  }
}

}  // namespace port::editor
