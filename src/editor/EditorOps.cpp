// The editor's operations on its document: the selection's views (list, screen box, title,
// summary), placing elements, checkpoints with their dishes, deleting, saving and undo.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/MapUnits.h"

namespace port::editor {

namespace {

int32_t clampFix(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The list's count field narrows to its width when written: past the limit the map would no
// longer read back.
bool listHasRoom(Doc& doc, size_t size, size_t limit) {
  if (size < limit) return true;
  char text[160];
  std::snprintf(text, sizeof text, tr("the map holds no more of these (at most %zu)", "больше таких в карте не поместится (не больше %zu)"),
                limit);
  doc.status = text;
  return false;
}

const char* noDishRoom() { return tr("no room for the dish in the section", "в секции нет места для тарелки"); }

}  // namespace

std::vector<Sel> Editor::selection() const {
  std::vector<Sel> out;
  if (selValid(doc.map, sel)) out.push_back(sel);
  for (Sel const& s : group)
    if (selValid(doc.map, s)) out.push_back(s);
  return out;
}

bool Editor::boundsOf(Sel const& s, ImVec2* min, ImVec2* max) const {
  if (!selValid(doc.map, s)) return false;
  Map& m = const_cast<Map&>(doc.map);
  const int32_t* p = posOf(m, s);
  float x0 = units(p[0]), y0 = units(p[1]), x1 = x0, y1 = y0;
  if (s.kind == Kind::shape || s.kind == Kind::checkpoint) {
    x1 = units(p[2]);
    y1 = units(p[3]);
  } else if (s.kind == Kind::finish) {
    x1 = x0 + units(p[2]);
    y1 = y0 + units(p[3]);
  } else if (s.kind == Kind::piece) {
    const Node& n = m.layers[static_cast<size_t>(s.layer)]
                        .columns[static_cast<size_t>(s.column)]
                        .sections[static_cast<size_t>(s.section)]
                        .nodes[static_cast<size_t>(s.index)];
    auto box = pieces.boxes.find(n.piece);
    if (box != pieces.boxes.end()) {
      const auto& b = box->second;
      const float lo = n.flipped ? -b[3] : b[0], hi = n.flipped ? -b[0] : b[3];
      x1 = x0 + hi;
      x0 = x0 + lo;
      y1 = y0 + b[4];
      y0 = y0 + b[1];
    }
  }
  auto screen = [&](float x, float y) {
    return ImVec2((x - view.center.x) * view.zoom + view.canvasPos.x + view.canvasSize.x / 2,
                  -(y - view.center.y) * view.zoom + view.canvasPos.y + view.canvasSize.y / 2);
  };
  const ImVec2 a = screen(x0, y0), b = screen(x1, y1);
  const float grow = 8 * uiScale;
  *min = ImVec2(std::min(a.x, b.x) - grow, std::min(a.y, b.y) - grow);
  *max = ImVec2(std::max(a.x, b.x) + grow, std::max(a.y, b.y) + grow);
  return true;
}

std::string Editor::selTitle() const {
  if (!selValid(doc.map, sel)) return {};
  const size_t i = static_cast<size_t>(sel.index);
  switch (sel.kind) {
    case Kind::shape: {
      static const char* const en[] = {"Block", "Ramp to −x", "Ramp to +x"};
      static const char* const ru[] = {"Коробка", "Рампа к −x", "Рампа к +x"};
      const int t = std::clamp<int>(doc.map.shapes[i].type, 0, 2);
      return tr(en[t], ru[t]);
    }
    case Kind::piece: {
      const Node& n = doc.map.layers[static_cast<size_t>(sel.layer)]
                          .columns[static_cast<size_t>(sel.column)]
                          .sections[static_cast<size_t>(sel.section)]
                          .nodes[i];
      std::string t = std::string(tr("Piece ", "Кусок ")) + std::to_string(n.piece);
      if (n.hasHighlight == 1) t += tr(" · highlight", " · подсветка");
      return t;
    }
    case Kind::object: {
      const int type = doc.map.objects[i].type;
      if (type == 2) return tr("Swing bar", "Турник");
      if (type == 3) return tr("Bag", "Сумка");
      static const char* const en[] = {"pigeons", "chopper", "", "", "police", "rival", "plane light", "rival 2", "riot police"};
      static const char* const ru[] = {"голуби",  "вертолёт", "", "", "полиция", "соперник", "свет самолёта", "соперник 2",
                                       "полиция со щитом"};
      const char* name = type < 0 || type > 8 ? "?" : tr(en[type], ru[type]);
      return std::string(tr("Object: ", "Объект: ")) + name;
    }
    case Kind::start: return tr("Start", "Старт");
    case Kind::finish: return tr("Finish", "Финиш");
    case Kind::checkpoint: return tr("Checkpoint", "Чекпоинт");
    case Kind::sound: {
      static const char* const en[] = {"Ambient sound", "One-shot sound", "Music cue"};
      static const char* const ru[] = {"Фоновый звук", "Разовый звук", "Музыкальная метка"};
      const int l = std::clamp(sel.list, 0, 2);
      return tr(en[l], ru[l]);
    }
    case Kind::zipStart: return tr("Zip line · start", "Трос · начало");
    case Kind::zipEnd: return tr("Zip line · end", "Трос · конец");
    default: return {};
  }
}

std::string Editor::groupSummary() const {
  int shapes = 0, pieces = 0, others = 0;
  for (Sel const& s : selection()) {
    if (s.kind == Kind::shape) ++shapes;
    else if (s.kind == Kind::piece) ++pieces;
    else ++others;
  }
  std::string out;
  auto part = [&](const char* en, const char* ru, int n) {
    if (n == 0) return;
    if (!out.empty()) out += " · ";
    out += std::string(tr(en, ru)) + ": " + std::to_string(n);
  };
  part("blocks and ramps", "коробки и рампы", shapes);
  part("pieces", "куски", pieces);
  part("objects", "объекты", others);
  return out;
}

int Editor::nodeCount() const {
  int n = 0;
  for (Layer const& layer : doc.map.layers)
    for (Column const& column : layer.columns)
      for (Section const& section : column.sections) n += static_cast<int>(section.nodes.size());
  return n;
}

int Editor::addShape(int type, int, float x, float y) {
  Map& m = doc.map;
  if (!listHasRoom(doc, m.shapes.size(), 32767)) return -1;
  pushUndo(&doc);
  Shape s;
  s.minX = std::clamp(toFix(x), kShapeMinX, kShapeMaxX - toFix(4));
  s.minY = toFix(y);
  s.maxX = s.minX + toFix(4);
  s.maxY = clampFix(int64_t{s.minY} + toFix(type == 0 ? 1.0f : 2.0f));
  s.type = static_cast<uint8_t>(type);
  m.shapes.push_back(s);
  sel = Sel{Kind::shape, static_cast<int32_t>(m.shapes.size() - 1)};
  lastSel = sel;
  return sel.index;
}

int Editor::addObject(int type, float x, float y) {
  Map& m = doc.map;
  if (!listHasRoom(doc, m.objects.size(), 65535)) return -1;
  pushUndo(&doc);
  Object o;
  o.type = type;
  o.x = toFix(x);
  o.y = toFix(y);
  o.path = -1;
  m.objects.push_back(o);
  sel = Sel{Kind::object, static_cast<int32_t>(m.objects.size() - 1)};
  lastSel = sel;
  return sel.index;
}

int Editor::addCue(float x, float y) {
  Map& m = doc.map;
  if (!listHasRoom(doc, m.musicCues.size(), 65535)) return -1;
  pushUndo(&doc);
  Sound cue;
  cue.sound = m.musicCues.empty() ? 6 : m.musicCues.front().sound;
  cue.x = toFix(x);
  cue.y = toFix(y);
  m.musicCues.push_back(cue);
  sel = Sel{Kind::sound, static_cast<int32_t>(m.musicCues.size() - 1), 2};
  lastSel = sel;
  return sel.index;
}

Sel Editor::sectionFor(float x, float y) {
  Sel out;
  if (sectionAt(doc.map, x, &out)) return out;
  Section section;
  section.box = {toFix(x - 8), toFix(y - 8), toFix(-20), toFix(x + 8), toFix(y + 8), toFix(4)};
  Column column;
  column.box = section.box;
  column.sections.push_back(std::move(section));
  Layer layer;
  layer.columns.push_back(std::move(column));
  doc.map.layers.push_back(std::move(layer));
  out.layer = static_cast<int32_t>(doc.map.layers.size() - 1);
  return out;
}

int Editor::roomAt(float x) const {
  Sel at;
  if (!sectionAt(doc.map, x, &at))
    return doc.map.layers.size() < 127 ? static_cast<int>(kSectionNodes) : 0;
  const Section& s = doc.map.layers[static_cast<size_t>(at.layer)]
                         .columns[static_cast<size_t>(at.column)]
                         .sections[static_cast<size_t>(at.section)];
  return s.nodes.size() < kSectionNodes ? static_cast<int>(kSectionNodes - s.nodes.size()) : 0;
}

Sel Editor::placeNode(int piece, float x, float y) {
  if (roomAt(x) == 0) return Sel{};
  const Sel at = sectionFor(x, y);
  Node n;
  n.piece = piece;
  n.x = toFix(x);
  n.y = toFix(y);
  auto box = pieces.boxes.find(piece);
  n.z = box == pieces.boxes.end() ? 0 : toFix(1 - box->second[5]);
  n.shared = 0;
  std::vector<Node>& nodes = doc.map.layers[static_cast<size_t>(at.layer)]
                                 .columns[static_cast<size_t>(at.column)]
                                 .sections[static_cast<size_t>(at.section)]
                                 .nodes;
  nodes.push_back(n);
  return Sel{Kind::piece, static_cast<int32_t>(nodes.size() - 1), 0, at.layer, at.column, at.section};
}

bool Editor::placePiece(float x, float y) {
  // Checked before the snapshot, so a refusal leaves the undo list as it was.
  if (roomAt(x) == 0) {
    doc.status = tr("the section is full: 127 pieces at most", "секция заполнена: не больше 127 кусков");
    return false;
  }
  pushUndo(&doc);
  sel = placeNode(pieceId, x, y);
  lastSel = sel;
  return true;
}

void Editor::addCheckpoint(float x, float y) {
  Map& m = doc.map;
  const bool own = !m.checkpoints.empty();
  const Map& source = own ? m : paletteMap;
  Node const* sourceDish = source.checkpoints.empty() ? nullptr : refNode(source, source.checkpoints.front().dish);
  if (sourceDish == nullptr) {
    doc.status = tr("nothing to make a checkpoint from: neither the level nor its base chapter has one",
                    "чекпоинт не из чего поставить: их нет ни в уровне, ни в главе-основе");
    return;
  }
  if (!listHasRoom(doc, m.checkpoints.size(), 255)) return;
  const Checkpoint first = source.checkpoints.front();
  const Node dish = *sourceDish;

  if (!own) {
    pushUndo(&doc);
    Checkpoint c;
    c.minX = toFix(x);
    c.minY = toFix(y);
    c.maxX = clampFix(int64_t{c.minX} + first.maxX - first.minX);
    c.maxY = clampFix(int64_t{c.minY} + first.maxY - first.minY);
    m.checkpoints.push_back(c);
    sectionFor(x + 1, y + 0.5f);
    if (giveDish(m, 0, dish, x + 1, y + 0.5f, dish.z)) {
      sel = Sel{Kind::checkpoint, 0};
      lastSel = sel;
      return;
    }
    popUndo(&doc);
    if (!selValid(m, sel)) sel = Sel{};
    doc.status = noDishRoom();
    return;
  }

  pushUndo(&doc);
  Checkpoint c;
  c.minX = toFix(x);
  c.minY = toFix(y);
  c.maxX = clampFix(int64_t{c.minX} + toFix(units(first.maxX) - units(first.minX)));
  c.maxY = clampFix(int64_t{c.minY} + toFix(units(first.maxY) - units(first.minY)));
  c.dish = first.dish;
  m.checkpoints.push_back(c);
  const int index = static_cast<int>(m.checkpoints.size() - 1);
  if (!giveDish(m, index, dish, x + 1, y + 0.5f, dish.z))
    doc.status = tr("the dish is shared with the first checkpoint: the section is full",
                    "тарелка — общая с первым чекпоинтом: в секции нет места");
  sel = Sel{Kind::checkpoint, index};
  lastSel = sel;
}

void Editor::ownDish(int n) {
  Map& m = doc.map;
  if (n < 0 || static_cast<size_t>(n) >= m.checkpoints.size()) return;
  Node const* current = refNode(m, m.checkpoints[static_cast<size_t>(n)].dish);
  if (current == nullptr) return;
  const Node dish = *current;
  const Checkpoint cp = m.checkpoints[static_cast<size_t>(n)];
  const int64_t margin = toFix(3);

  // The first plain node of the dish's piece by the checkpoint. One that something references
  // is passed over: taking it away would move that reference onto another node.
  bool found = false;
  int fl = 0, fc = 0, fs = 0, fi = 0;
  for (size_t l = 0; l < m.layers.size() && !found; ++l)
    for (size_t c = 0; c < m.layers[l].columns.size() && !found; ++c)
      for (size_t s = 0; s < m.layers[l].columns[c].sections.size() && !found; ++s) {
        const auto& nodes = m.layers[l].columns[c].sections[s].nodes;
        for (size_t i = 0; i < nodes.size(); ++i) {
          const Node& node = nodes[i];
          if (node.piece != dish.piece || node.hasHighlight == 1) continue;
          if (node.x < cp.minX - margin || node.x > cp.maxX + margin || node.y < cp.minY - margin || node.y > cp.maxY)
            continue;
          const Ref self{static_cast<int16_t>(l), static_cast<int16_t>(c), static_cast<int16_t>(s), static_cast<int16_t>(i)};
          if (refCount(m, self) > 0) continue;
          found = true;
          fl = static_cast<int>(l);
          fc = static_cast<int>(c);
          fs = static_cast<int>(s);
          fi = static_cast<int>(i);
          break;
        }
      }

  pushUndo(&doc);
  if (found) {
    Section& section = m.layers[static_cast<size_t>(fl)].columns[static_cast<size_t>(fc)].sections[static_cast<size_t>(fs)];
    if (section.nodes.size() == 1) {
      Node& node = section.nodes[0];
      node.hasHighlight = 1;
      node.highlightType = dish.highlightType == 0 ? 2 : dish.highlightType;
      const int64_t dx = int64_t{node.x} - dish.x, dy = int64_t{node.y} - dish.y;
      node.highlightBox = {clampFix(dish.highlightBox[0] + dx), clampFix(dish.highlightBox[1] + dy),
                           clampFix(dish.highlightBox[2] + dx), clampFix(dish.highlightBox[3] + dy)};
      if (section.highlightSlots < 2) section.highlightSlots = 1;
      m.checkpoints[static_cast<size_t>(n)].dish =
          Ref{static_cast<int16_t>(fl), static_cast<int16_t>(fc), static_cast<int16_t>(fs), 0};
      return;
    }
    const Node& node = section.nodes[static_cast<size_t>(fi)];
    const float x = units(node.x), y = units(node.y);
    const int32_t z = node.z;
    eraseNode(m, fl, fc, fs, fi);
    if (giveDish(m, n, dish, x, y, z)) return;
  } else if (giveDish(m, n, dish, units(cp.minX) + 1, units(cp.minY) + 0.5f, dish.z)) {
    return;
  }
  popUndo(&doc);
  if (!selValid(m, sel)) sel = Sel{};
  doc.status = noDishRoom();
}

void Editor::deleteSelected() {
  if (group.empty()) {
    deleteSel(&doc, &sel);
    return;
  }
  deleteGroup(&doc, selection());
  sel = Sel{};
  group.clear();
  lastSel = Sel{};
}

void Editor::doSave() { startSave(AfterSave::nothing); }

void Editor::afterSave(bool regroup) {
  // The save re-sorts the shapes: their indices now name other shapes.
  if (sel.kind == Kind::shape) sel = Sel{};
  group.erase(std::remove_if(group.begin(), group.end(), [](Sel const& s) { return s.kind == Kind::shape; }),
              group.end());
  if (!regroup) return;
  if (sel.kind == Kind::none && !group.empty()) {
    sel = group.back();
    group.pop_back();
  }
  lastSel = sel;
}

bool Editor::undo() {
  if (!popUndo(&doc)) return false;
  if (!selValid(doc.map, sel)) sel = Sel{};
  return true;
}

}  // namespace port::editor
