// Covering a block with a row of pieces, with end pieces where the piece's own ends are open, and
// the inspector's line about the pieces over a block.
#include <cmath>
#include <cstdio>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/MapUnits.h"

namespace port::editor {

namespace {

// Copies of one piece along a block at most.
constexpr int kCoverLimit = 400;

}  // namespace

int Editor::capFor(int piece, int side) const {
  auto sides = pieces.sides.find(piece);
  auto box = pieces.boxes.find(piece);
  if (sides == pieces.sides.end() || box == pieces.boxes.end() || side < 0 || side > 1) return -1;
  if (sides->second[side] >= 0.8f) return -1;
  const auto& b = box->second;
  const float height = b[4] - b[1];
  int best = -1;
  float bestScore = 0;
  for (int candidate : pieces.caps) {
    if (candidate == piece) continue;
    auto cs = pieces.sides.find(candidate);
    auto cb = pieces.boxes.find(candidate);
    if (cs == pieces.sides.end() || cb == pieces.boxes.end()) continue;
    const auto& c = cb->second;
    if (cs->second[side] < 0.8f || cs->second[2] < 0.7f || c[3] - c[0] < 2 || c[4] - c[1] < 4) continue;
    if (c[2] > b[2] + 1.5f || c[5] < b[5] - 1) continue;
    const float rise = std::fabs((c[4] - c[1]) - height);
    const float score = rise + (rise < 0.2f && std::fabs(c[2] - b[2]) < 0.2f ? 0.0f : 1000.0f);
    if (best < 0 || score < bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}

void Editor::coverShape(int piece) {
  if (sel.kind != Kind::shape || !selValid(doc.map, sel) || paletteUse.count(piece) == 0) return;
  auto box = pieces.boxes.find(piece);
  if (box == pieces.boxes.end()) {
    doc.status = tr("the piece has no size yet — previews are being made", "у куска ещё нет размера — превью готовятся");
    return;
  }
  const auto b = box->second;
  const float width = b[3] - b[0];
  if (!(width >= 0.25f)) {
    doc.status = tr("the piece is too narrow", "кусок слишком узкий");
    return;
  }
  const int left = capFor(piece, 0), right = capFor(piece, 1);
  auto widthOf = [&](int p) { return p < 0 ? 0.0f : pieces.boxes.at(p)[3] - pieces.boxes.at(p)[0]; };
  const Shape block = doc.map.shapes[static_cast<size_t>(sel.index)];
  const float span = units(block.maxX) - units(block.minX) - widthOf(left) - widthOf(right);
  const double wanted = std::ceil(static_cast<double>(span) / width - 0.01);
  if (wanted > kCoverLimit) {
    doc.status = tr("the block is too long for this piece (over 400 copies)",
                    "коробка слишком длинная для этого куска (больше 400 копий)");
    return;
  }
  const int copies = std::max(static_cast<int>(wanted), 1);
  pushUndo(&doc);
  float cursor = units(block.minX);
  const float top = units(block.maxY);
  int placed = 0;
  auto lay = [&](int p) {
    const auto& pb = pieces.boxes.at(p);
    if (placeNode(p, cursor - pb[0], top - pb[4]).kind != Kind::none && p == piece) ++placed;
    cursor += pb[3] - pb[0];
  };
  if (left >= 0) lay(left);
  for (int i = 0; i < copies; ++i) lay(piece);
  if (right >= 0) lay(right);
  pieceId = piece;

  char text[160];
  std::snprintf(text, sizeof text, tr("covered: %d × piece %d", "покрыто: %d × кусок %d"), placed, piece);
  std::string status = text;
  auto add = [&](const std::string& part) {
    if (status.size() + part.size() <= 159) status += part;
  };
  if (left >= 0) {
    std::snprintf(text, sizeof text, tr(", left end %d", ", торец слева %d"), left);
    add(text);
  }
  if (right >= 0) {
    std::snprintf(text, sizeof text, tr(", right end %d", ", торец справа %d"), right);
    add(text);
  }
  auto sides = pieces.sides.find(piece);
  if (sides == pieces.sides.end() || sides->second[2] < 0.7f)
    add(tr("; the piece has no roof — see-through from above", "; крыши у куска нет — сверху видно насквозь"));
  doc.status = status;
}

std::string Editor::coverText(Shape const& shape) const {
  std::vector<int> over;
  const float sx0 = units(shape.minX), sx1 = units(shape.maxX), sy0 = units(shape.minY), sy1 = units(shape.maxY);
  for (const Layer& layer : doc.map.layers)
    for (const Column& column : layer.columns)
      for (const Section& section : column.sections)
        for (const Node& node : section.nodes) {
          if (pieces.boxes.count(node.piece) == 0) continue;
          float box[6];
          nodeBox(node, box);
          const float x = units(node.x), y = units(node.y);
          const float overlapX = std::min(sx1, x + box[3]) - std::max(sx0, x + box[0]);
          const float overlapY = std::min(sy1, y + box[4]) - std::max(sy0, y + box[1]);
          if (overlapX > 0.01f && overlapY > 0.01f && std::find(over.begin(), over.end(), node.piece) == over.end())
            over.push_back(node.piece);
        }
  if (over.empty()) return tr("No palette piece is over it.", "Куски палитры на неё не заходят.");
  std::string text = tr("Covered by pieces: ", "Закрыта кусками: ");
  for (size_t i = 0; i < over.size() && i < 4; ++i) text += (i > 0 ? ", " : "") + std::to_string(over[i]);
  if (over.size() > 4) text += tr(" and ", " и ещё ") + std::to_string(over.size() - 4) + tr(" more", "");
  return text + ".";
}

}  // namespace port::editor
