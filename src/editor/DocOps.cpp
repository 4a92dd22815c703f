// Undo snapshots, selections, node references and dishes, and removing elements of the map.
#include "editor/DocOps.h"
#include "editor/MapUnits.h"

#include <algorithm>
#include <climits>
#include <tuple>

namespace port::editor {

namespace {

int32_t clampFix(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

std::vector<Sound>& soundList(Map& map, int list) {
  return list == 0 ? map.ambientSounds : list == 1 ? map.oneShotSounds : map.musicCues;
}
std::vector<Sound> const& soundList(Map const& map, int list) {
  return list == 0 ? map.ambientSounds : list == 1 ? map.oneShotSounds : map.musicCues;
}

template <typename T>
bool inRange(std::vector<T> const& v, int32_t i) {
  return i >= 0 && static_cast<size_t>(i) < v.size();
}

Section* sectionOf(Map& map, int layer, int column, int section) {
  if (!inRange(map.layers, layer)) return nullptr;
  Layer& l = map.layers[static_cast<size_t>(layer)];
  if (!inRange(l.columns, column)) return nullptr;
  Column& c = l.columns[static_cast<size_t>(column)];
  if (!inRange(c.sections, section)) return nullptr;
  return &c.sections[static_cast<size_t>(section)];
}

bool sameSection(Ref const& r, int layer, int column, int section) {
  return r.layer == layer && r.column == column && r.section == section;
}

// Moves every reference into one section by delta when its node index is above `above`.
void shiftRefs(Map& map, int layer, int column, int section, int above, int delta) {
  for (Object& o : map.objects)
    if (o.hasRef == 1 && sameSection(o.ref, layer, column, section) && o.ref.node > above)
      o.ref.node = static_cast<int16_t>(o.ref.node + delta);
  for (Checkpoint& c : map.checkpoints)
    if (sameSection(c.dish, layer, column, section) && c.dish.node > above)
      c.dish.node = static_cast<int16_t>(c.dish.node + delta);
}

const char* pieceStays() {
  return tr("this piece stays: it is a checkpoint's dish or the last piece in its section",
            "этот кусок не удаляется: это тарелка чекпоинта или последний кусок в секции");
}

const char* lastStartFinish() { return tr("the last start and finish stay", "последний старт и финиш не удаляются"); }

}  // namespace

bool operator==(Sel const& a, Sel const& b) {
  if (a.kind != b.kind || a.index != b.index || a.list != b.list) return false;
  return a.kind != Kind::piece || (a.layer == b.layer && a.column == b.column && a.section == b.section);
}

bool selValid(Map const& map, Sel const& s) {
  switch (s.kind) {
    case Kind::shape: return inRange(map.shapes, s.index);
    case Kind::piece: {
      if (!inRange(map.layers, s.layer)) return false;
      Layer const& l = map.layers[static_cast<size_t>(s.layer)];
      if (!inRange(l.columns, s.column)) return false;
      Column const& c = l.columns[static_cast<size_t>(s.column)];
      if (!inRange(c.sections, s.section)) return false;
      return inRange(c.sections[static_cast<size_t>(s.section)].nodes, s.index);
    }
    case Kind::object: return inRange(map.objects, s.index);
    case Kind::start: return inRange(map.starts, s.index);
    case Kind::finish: return inRange(map.finishes, s.index);
    case Kind::checkpoint: return inRange(map.checkpoints, s.index);
    case Kind::sound: return inRange(soundList(map, s.list), s.index);
    case Kind::zipStart:
    case Kind::zipEnd: return inRange(map.zipLines, s.index);
    default: return false;
  }
}

int32_t* posOf(Map& map, Sel const& s) {
  const size_t i = static_cast<size_t>(s.index);
  switch (s.kind) {
    case Kind::shape: return &map.shapes[i].minX;
    case Kind::piece: {
      Section* section = sectionOf(map, s.layer, s.column, s.section);
      return section == nullptr ? nullptr : &section->nodes[i].x;
    }
    case Kind::object: return &map.objects[i].x;
    case Kind::start: return &map.starts[i].x;
    case Kind::finish: return map.finishes[i].data();
    case Kind::checkpoint: return &map.checkpoints[i].minX;
    case Kind::sound: return &soundList(map, s.list)[i].x;
    case Kind::zipStart: return &map.zipLines[i][0];
    case Kind::zipEnd: return &map.zipLines[i][2];
    default: return nullptr;
  }
}

void addPick(std::vector<Sel>& picks, Sel const& hit) {
  if (hit.kind == Kind::piece && std::find(picks.begin(), picks.end(), hit) != picks.end()) return;
  picks.push_back(hit);
}

void pushUndo(Doc* doc) {
  doc->undo.push_back(doc->map);
  if (doc->undo.size() > kUndoLimit) doc->undo.erase(doc->undo.begin());
}

void dropUndo(Doc* doc) {
  if (!doc->undo.empty()) doc->undo.pop_back();
}

bool popUndo(Doc* doc) {
  if (doc->undo.empty()) return false;
  doc->map = std::move(doc->undo.back());
  doc->undo.pop_back();
  return true;
}

bool sectionAt(Map const& map, float x, Sel* out) {
  bool found = false;
  float best = 0;
  for (size_t l = 0; l < map.layers.size(); ++l) {
    const Layer& layer = map.layers[l];
    for (size_t c = 0; c < layer.columns.size(); ++c) {
      const Column& column = layer.columns[c];
      for (size_t s = 0; s < column.sections.size(); ++s) {
        const auto& box = column.sections[s].box;
        const float x0 = units(box[0]), x1 = units(box[3]);
        const float d = x < x0 ? x0 - x : x > x1 ? x - x1 : 0.0f;
        if (found && !(d < best)) continue;
        found = true;
        best = d;
        out->layer = static_cast<int32_t>(l);
        out->column = static_cast<int32_t>(c);
        out->section = static_cast<int32_t>(s);
      }
    }
  }
  return found;
}

bool sectionTakesNode(Section const& section) { return section.nodes.size() < kSectionNodes; }

bool sectionTakesDish(Section const& section) {
  return section.nodes.size() < kSectionNodes && section.highlightSlots < kSectionNodes;
}

Node* refNode(Map& map, Ref const& r) {
  Section* section = sectionOf(map, r.layer, r.column, r.section);
  if (section == nullptr || !inRange(section->nodes, r.node)) return nullptr;
  return &section->nodes[static_cast<size_t>(r.node)];
}

Node const* refNode(Map const& map, Ref const& r) { return refNode(const_cast<Map&>(map), r); }

int refCount(Map const& map, Ref const& r) {
  int n = 0;
  for (Checkpoint const& c : map.checkpoints)
    if (c.dish == r) ++n;
  for (Object const& o : map.objects)
    if (o.hasRef == 1 && o.ref == r) ++n;
  return n;
}

void eraseNode(Map& map, int layer, int column, int section, int node) {
  Section* s = sectionOf(map, layer, column, section);
  if (s == nullptr || !inRange(s->nodes, node)) return;
  shiftRefs(map, layer, column, section, node, -1);
  s->nodes.erase(s->nodes.begin() + node);
}

bool giveDish(Map& map, int checkpoint, Node const& dish, float x, float y, int32_t z) {
  if (map.layers.empty() || !inRange(map.checkpoints, checkpoint)) return false;
  Sel at;
  if (!sectionAt(map, x, &at)) return false;
  Section* section = sectionOf(map, at.layer, at.column, at.section);
  if (!sectionTakesDish(*section)) return false;

  Node n = dish;
  n.flipped = false;
  n.shared = 0;
  n.hasHighlight = 1;
  if (n.highlightType == 0) n.highlightType = 2;
  n.x = toFix(x);
  n.y = toFix(y);
  n.z = z;
  const int64_t dx = int64_t{n.x} - dish.x, dy = int64_t{n.y} - dish.y;
  n.highlightBox = {clampFix(dish.highlightBox[0] + dx), clampFix(dish.highlightBox[1] + dy),
                    clampFix(dish.highlightBox[2] + dx), clampFix(dish.highlightBox[3] + dy)};

  shiftRefs(map, at.layer, at.column, at.section, -1, +1);
  section->nodes.insert(section->nodes.begin(), n);
  ++section->highlightSlots;
  map.checkpoints[static_cast<size_t>(checkpoint)].dish =
      Ref{static_cast<int16_t>(at.layer), static_cast<int16_t>(at.column), static_cast<int16_t>(at.section), 0};
  return true;
}

bool eraseSel(Map& map, Sel const& s, char const** why, bool withDish) {
  if (!selValid(map, s)) return false;
  const size_t i = static_cast<size_t>(s.index);
  switch (s.kind) {
    case Kind::shape: map.shapes.erase(map.shapes.begin() + s.index); return true;
    case Kind::piece: {
      Section& section = *sectionOf(map, s.layer, s.column, s.section);
      const Ref self{static_cast<int16_t>(s.layer), static_cast<int16_t>(s.column), static_cast<int16_t>(s.section),
                     static_cast<int16_t>(s.index)};
      // A node anything references stays, dish or not: removing it would leave the reference on
      // the next node, or past the end.
      if (section.nodes.size() < 2 || refCount(map, self) > 0) {
        if (why != nullptr) *why = pieceStays();
        return false;
      }
      if (section.nodes[i].hasHighlight == 1 && section.highlightSlots > 0) --section.highlightSlots;
      eraseNode(map, s.layer, s.column, s.section, s.index);
      return true;
    }
    case Kind::object: map.objects.erase(map.objects.begin() + s.index); return true;
    case Kind::start:
      if (map.starts.size() < 2) {
        if (why != nullptr) *why = lastStartFinish();
        return false;
      }
      map.starts.erase(map.starts.begin() + s.index);
      return true;
    case Kind::finish:
      if (map.finishes.size() < 2) {
        if (why != nullptr) *why = lastStartFinish();
        return false;
      }
      map.finishes.erase(map.finishes.begin() + s.index);
      return true;
    case Kind::checkpoint: {
      const Ref dish = map.checkpoints[i].dish;
      map.checkpoints.erase(map.checkpoints.begin() + s.index);
      Node const* node = refNode(map, dish);
      if (withDish && node != nullptr && node->hasHighlight == 1 && refCount(map, dish) == 0) {
        char const* ignored = nullptr;
        eraseSel(map, Sel{Kind::piece, dish.node, 0, dish.layer, dish.column, dish.section}, &ignored, false);
      }
      return true;
    }
    case Kind::sound: {
      std::vector<Sound>& list = soundList(map, s.list);
      list.erase(list.begin() + s.index);
      return true;
    }
    case Kind::zipStart:
    case Kind::zipEnd: map.zipLines.erase(map.zipLines.begin() + s.index); return true;
    default: return false;
  }
}

void deleteSel(Doc* doc, Sel* sel) {
  if (!selValid(doc->map, *sel)) return;
  pushUndo(doc);
  char const* why = nullptr;
  if (eraseSel(doc->map, *sel, &why, true)) {
    *sel = Sel{};
    return;
  }
  dropUndo(doc);
  if (why != nullptr) doc->status = why;
}

void deleteGroup(Doc* doc, std::vector<Sel> items) {
  for (Sel& s : items) {
    if (s.kind == Kind::zipEnd) s.kind = Kind::zipStart;
    // Only pieces use the section fields and every list past 1 is the music cues: fields that do
    // not address anything must not change the order.
    if (s.kind != Kind::piece) s.layer = s.column = s.section = 0;
    if (s.kind != Kind::sound) s.list = 0;
    else if (s.list != 0 && s.list != 1) s.list = 2;
  }
  auto key = [](Sel const& s) { return std::make_tuple(s.kind, s.list, s.layer, s.column, s.section, s.index); };
  std::stable_sort(items.begin(), items.end(), [&](Sel const& a, Sel const& b) { return key(a) > key(b); });
  items.erase(std::unique(items.begin(), items.end()), items.end());

  pushUndo(doc);
  int removed = 0, refused = 0;
  char const* lastWhy = nullptr;
  for (Sel const& s : items) {
    char const* why = nullptr;
    if (eraseSel(doc->map, s, &why, false)) {
      ++removed;
    } else {
      ++refused;
      lastWhy = why;
    }
  }
  if (removed == 0) dropUndo(doc);
  if (refused > 0) doc->status = lastWhy != nullptr ? lastWhy : tr("not everything was deleted", "не всё удалилось");
}

namespace {

int64_t shapeMoveLimitFix(Map const& map, std::vector<Sel> const& items, int64_t d) {
  for (Sel const& s : items) {
    if (s.kind != Kind::shape || !selValid(map, s)) continue;
    Shape const& shape = map.shapes[static_cast<size_t>(s.index)];
    const int64_t least = std::min<int64_t>(0, int64_t{kShapeMinX} - shape.minX);
    const int64_t most = std::max<int64_t>(0, int64_t{kShapeMaxX} - shape.maxX);
    d = std::clamp(d, least, most);
  }
  return d;
}

}  // namespace

float shapeMoveLimit(Map const& map, std::vector<Sel> const& items, float dx) {
  const int64_t d = shapeMoveLimitFix(map, items, toFix(dx));
  return d == toFix(dx) ? dx : static_cast<float>(static_cast<double>(d) / 65536.0);
}

void moveSel(Map& map, Sel const& s, float dx, float dy, bool carry) {
  if (!selValid(map, s)) return;
  int32_t* q = posOf(map, s);
  if (q == nullptr) return;
  const int32_t dxf = static_cast<int32_t>(s.kind == Kind::shape ? shapeMoveLimitFix(map, {s}, toFix(dx)) : toFix(dx));
  const int32_t dyf = toFix(dy);
  auto add = [](int32_t& v, int32_t d) { v = clampFix(int64_t{v} + d); };
  add(q[0], dxf);
  add(q[1], dyf);
  if (s.kind == Kind::shape || s.kind == Kind::checkpoint) {
    add(q[2], dxf);
    add(q[3], dyf);
  }
  if (s.kind != Kind::checkpoint || !carry) return;
  const Ref dish = map.checkpoints[static_cast<size_t>(s.index)].dish;
  Node* node = refNode(map, dish);
  if (node == nullptr || refCount(map, dish) != 1) return;
  add(node->x, dxf);
  add(node->y, dyf);
  add(node->highlightBox[0], dxf);
  add(node->highlightBox[1], dyf);
  add(node->highlightBox[2], dxf);
  add(node->highlightBox[3], dyf);
}

}  // namespace port::editor
