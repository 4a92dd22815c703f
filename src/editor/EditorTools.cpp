// The tools on the map view: what a placing tool adds, a resize by the selected box's edges and
// the drag of the selection in quarter steps.
#include <algorithm>
#include <cmath>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"

namespace port::editor {

namespace {

float quarter(float v) { return std::round(v * 4) / 4; }

}  // namespace

void Editor::placeTool(float x, float y) {
  switch (tool) {
    case 3: addShape(0, 0, x, y); break;
    case 4: addShape(1, 0, x, y); break;
    case 5: addShape(2, 0, x, y); break;
    case 6: addObject(3, x, y); break;
    case 7: addCheckpoint(x, y); break;
    case 8: {
      // The count is a signed byte in the map.
      if (doc.map.zipLines.size() >= 127) {
        doc.status = tr("the map holds no more of these (at most 127)", "больше таких в карте не поместится (не больше 127)");
        break;
      }
      pushUndo(&doc);
      doc.map.zipLines.push_back({toFix(x), toFix(y + 4), toFix(x + 16), toFix(y), toFix(1)});
      sel = Sel{Kind::zipStart, static_cast<int32_t>(doc.map.zipLines.size() - 1)};
      lastSel = sel;
      break;
    }
    case 9: addCue(x, y); break;
    case 10:
      if (paletteUse.count(pieceId) == 0) {
        doc.status = tr("pick a piece in the palette on the left", "выберите кусок в палитре слева");
        break;
      }
      placePiece(x, y);
      break;
    case 11: addObject(2, x, y); break;
    default: break;
  }
}

void Editor::resizeStep(bool leftDown, ImVec2 snapped) {
  if (gesture.resizeEdges == 0) return;
  if (!leftDown || !selValid(doc.map, sel) || !boxKind(sel.kind)) {
    gesture.resizeEdges = 0;
    return;
  }
  int32_t* p = posOf(doc.map, sel);
  const bool finish = sel.kind == Kind::finish;
  // Corners in fixed point: x1, y1, x2, y2.
  const int64_t fx[4] = {p[0], p[1], finish ? int64_t{p[0]} + p[2] : p[2], finish ? int64_t{p[1]} + p[3] : p[3]};
  float c[4];
  for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(static_cast<double>(fx[i]) / 65536.0);
  float n[4] = {c[0], c[1], c[2], c[3]};
  if (gesture.resizeEdges & 1) n[0] = std::min(snapped.x, c[2] - 0.25f);
  if (gesture.resizeEdges & 2) n[2] = std::max(snapped.x, c[0] + 0.25f);
  if (gesture.resizeEdges & 4) n[1] = std::min(snapped.y, c[3] - 0.25f);
  if (gesture.resizeEdges & 8) n[3] = std::max(snapped.y, c[1] + 0.25f);
  int64_t out[4];
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    // An unchanged corner keeps its exact value.
    out[i] = n[i] == c[i] ? fx[i] : toFix(n[i]);
    changed = changed || out[i] != fx[i];
  }
  if (!changed) return;
  if (!gesture.dragUndo) {
    pushUndo(&doc);
    gesture.dragUndo = true;
    p = posOf(doc.map, sel);
  }
  if (sel.kind == Kind::shape) {
    // A block's or ramp's edges stay inside the range the map can hold.
    if (out[0] != fx[0]) out[0] = std::clamp<int64_t>(out[0], kShapeMinX, std::max<int64_t>(kShapeMinX, out[2] - toFix(0.25f)));
    if (out[2] != fx[2]) out[2] = std::clamp<int64_t>(out[2], std::min<int64_t>(kShapeMaxX, out[0] + toFix(0.25f)), kShapeMaxX);
  }
  auto fix = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  p[0] = fix(out[0]);
  p[1] = fix(out[1]);
  p[2] = fix(finish ? out[2] - out[0] : out[2]);
  p[3] = fix(finish ? out[3] - out[1] : out[3]);
}

void Editor::dragStep(bool leftDown, ImVec2 pointer, ImVec2 mouse) {
  if (!gesture.dragArmed) return;
  if (!leftDown) {
    if (!gesture.dragUndo) releaseClick(mouse);
    groupGrab = Sel{};
    cycleNext = Sel{};
    gesture.dragArmed = false;
    return;
  }
  ImVec2 d(quarter(pointer.x - gesture.dragLast.x), quarter(pointer.y - gesture.dragLast.y));
  if ((d.x == 0 && d.y == 0) || !selValid(doc.map, sel)) return;
  // Blocks and ramps stop at the edge of the range the map can hold; the whole group stops with them.
  d.x = shapeMoveLimit(doc.map, selection(), d.x);
  if (d.x == 0 && d.y == 0) return;
  if (!gesture.dragUndo) {
    pushUndo(&doc);
    gesture.dragUndo = true;
  }
  for (Sel const& s : selection()) {
    bool carry = true;
    if (s.kind == Kind::checkpoint) {
      const Ref dish = doc.map.checkpoints[static_cast<size_t>(s.index)].dish;
      // A dish that is itself selected moves as a piece: it must not move twice.
      carry = !inSelection(Sel{Kind::piece, dish.node, 0, dish.layer, dish.column, dish.section});
    }
    moveSel(doc.map, s, d.x, d.y, carry);
  }
  gesture.dragLast = ImVec2(gesture.dragLast.x + d.x, gesture.dragLast.y + d.y);
}

}  // namespace port::editor
