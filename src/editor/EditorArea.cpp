// The area tools: fill the dragged rectangle with copies of the selected block or piece, remove
// the blocks and pieces in it, select what lies wholly in it, and the game's own shot of it.
#include <SDL.h>
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstdio>

#include "apple/files/Files.h"
#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/MapUnits.h"
#include "platform/process/Process.h"
#include "runtime/core/Clock.h"

namespace port::editor {

namespace {

// Tiles one fill places at most.
constexpr long kFillLimit = 400;

struct Rect {
  float x0, y0, x1, y1;
  bool has(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

Rect areaRect(const std::array<float, 4>& a) {
  return Rect{std::min(a[0], a[2]), std::min(a[1], a[3]), std::max(a[0], a[2]), std::max(a[1], a[3])};
}

}  // namespace

void Editor::fillArea() {
  if ((sel.kind != Kind::shape && sel.kind != Kind::piece) || !selValid(doc.map, sel)) return;
  const Rect r = areaRect(area);
  float tileW = 4, tileH = 4, offX = 0, offY = 0;
  Shape shape;
  Node node;
  if (sel.kind == Kind::shape) {
    shape = doc.map.shapes[static_cast<size_t>(sel.index)];
    tileW = units(shape.maxX) - units(shape.minX);
    tileH = units(shape.maxY) - units(shape.minY);
  } else {
    const Node& n = doc.map.layers[static_cast<size_t>(sel.layer)]
                        .columns[static_cast<size_t>(sel.column)]
                        .sections[static_cast<size_t>(sel.section)]
                        .nodes[static_cast<size_t>(sel.index)];
    node.piece = n.piece;
    node.flipped = n.flipped;
    node.z = n.z;
    node.shared = 0;
    auto box = pieces.boxes.find(n.piece);
    if (box != pieces.boxes.end()) {
      const auto& b = box->second;
      tileW = b[3] - b[0];
      tileH = b[4] - b[1];
      offX = n.flipped ? -b[3] : b[0];
      offY = b[1];
    }
  }
  if (!(tileW >= 0.25f) || !(tileH >= 0.25f)) {
    doc.status = tr("the tile has no size", "у тайла нет размера");
    return;
  }
  const double cols = std::max(1.0, std::floor((r.x1 - r.x0) / tileW + 0.01));
  const double rows = std::max(1.0, std::floor((r.y1 - r.y0) / tileH + 0.01));
  if (cols * rows > kFillLimit) {
    doc.status = tr("more than 400 tiles — take a smaller area", "больше 400 тайлов — возьмите область меньше");
    return;
  }
  pushUndo(&doc);
  const int columns = static_cast<int>(cols), rowCount = static_cast<int>(rows);
  for (int row = 0; row < rowCount; ++row)
    for (int c = 0; c < columns; ++c) {
      const float x = r.x0 + static_cast<float>(c) * tileW, y = r.y0 + static_cast<float>(row) * tileH;
      if (sel.kind == Kind::shape) {
        Shape copy = shape;
        copy.minX = toFix(x);
        copy.minY = toFix(y);
        copy.maxX = toFix(x + tileW);
        copy.maxY = toFix(y + tileH);
        if (shapeInRange(copy)) doc.map.shapes.push_back(copy);
      } else {
        Sel at;
        if (!sectionAt(doc.map, x - offX, &at)) continue;
        Section& section = doc.map.layers[static_cast<size_t>(at.layer)]
                               .columns[static_cast<size_t>(at.column)]
                               .sections[static_cast<size_t>(at.section)];
        if (!sectionTakesNode(section)) continue;
        Node copy = node;
        copy.x = toFix(x - offX);
        copy.y = toFix(y - offY);
        section.nodes.push_back(copy);
      }
    }
  doc.status = std::string(tr("placed: ", "поставлено: ")) + std::to_string(columns * rowCount);
}

void Editor::clearArea() {
  const Rect r = areaRect(area);
  pushUndo(&doc);
  Map& m = doc.map;
  const size_t before = m.shapes.size();
  m.shapes.erase(std::remove_if(m.shapes.begin(), m.shapes.end(),
                                [&](const Shape& s) {
                                  return r.has(units(s.minX), units(s.minY)) && r.has(units(s.maxX), units(s.maxY));
                                }),
                 m.shapes.end());
  int removed = static_cast<int>(before - m.shapes.size()), kept = 0;
  for (size_t l = 0; l < m.layers.size(); ++l)
    for (size_t c = 0; c < m.layers[l].columns.size(); ++c)
      for (size_t s = 0; s < m.layers[l].columns[c].sections.size(); ++s)
        for (int n = static_cast<int>(m.layers[l].columns[c].sections[s].nodes.size()) - 1; n >= 0; --n) {
          const Section& section = m.layers[l].columns[c].sections[s];
          const Node& node = section.nodes[static_cast<size_t>(n)];
          if (!r.has(units(node.x), units(node.y))) continue;
          const Ref ref{static_cast<int16_t>(l), static_cast<int16_t>(c), static_cast<int16_t>(s), static_cast<int16_t>(n)};
          // A dish, a node something still points at, or the last one its section has stays.
          if (node.hasHighlight == 1 || section.nodes.size() == 1 || refCount(m, ref) > 0) {
            ++kept;
            continue;
          }
          eraseNode(m, static_cast<int>(l), static_cast<int>(c), static_cast<int>(s), n);
          ++removed;
        }
  if (removed == 0) dropUndo(&doc);
  sel = Sel{};
  doc.status = std::string(tr("removed: ", "удалено: ")) + std::to_string(removed);
  if (kept > 0)
    doc.status += std::string(tr(", kept (highlight or last in section): ", ", осталось с подсветкой или последних в секции: ")) +
                  std::to_string(kept);
}

void Editor::selectInArea() {
  const Rect r = areaRect(area);
  const Map& m = doc.map;
  std::vector<Sel> found;
  if (showShapes)
    for (size_t i = 0; i < m.shapes.size(); ++i) {
      const Shape& s = m.shapes[i];
      if (r.has(units(s.minX), units(s.minY)) && r.has(units(s.maxX), units(s.maxY)))
        found.push_back(Sel{Kind::shape, static_cast<int32_t>(i)});
    }
  if (showGraphics)
    for (size_t l = 0; l < m.layers.size(); ++l)
      for (size_t c = 0; c < m.layers[l].columns.size(); ++c)
        for (size_t s = 0; s < m.layers[l].columns[c].sections.size(); ++s) {
          const auto& nodes = m.layers[l].columns[c].sections[s].nodes;
          for (size_t n = 0; n < nodes.size(); ++n) {
            const Node& node = nodes[n];
            const float x = units(node.x), y = units(node.y);
            bool inside = false;
            if (pieces.boxes.count(node.piece) != 0) {
              float box[6];
              nodeBox(node, box);
              inside = r.has(x + box[0], y + box[1]) && r.has(x + box[3], y + box[4]);
            } else {
              inside = r.has(x, y);
            }
            if (inside)
              found.push_back(Sel{Kind::piece, static_cast<int32_t>(n), 0, static_cast<int32_t>(l),
                                  static_cast<int32_t>(c), static_cast<int32_t>(s)});
          }
        }
  if (showObjects) {
    for (size_t i = 0; i < m.starts.size(); ++i)
      if (r.has(units(m.starts[i].x), units(m.starts[i].y))) found.push_back(Sel{Kind::start, static_cast<int32_t>(i)});
    for (size_t i = 0; i < m.objects.size(); ++i)
      if (r.has(units(m.objects[i].x), units(m.objects[i].y)))
        found.push_back(Sel{Kind::object, static_cast<int32_t>(i)});
    const std::vector<Sound>* lists[] = {&m.ambientSounds, &m.oneShotSounds, &m.musicCues};
    for (int list = 0; list < 3; ++list)
      for (size_t i = 0; i < lists[list]->size(); ++i)
        if (r.has(units((*lists[list])[i].x), units((*lists[list])[i].y)))
          found.push_back(Sel{Kind::sound, static_cast<int32_t>(i), list});
    for (size_t i = 0; i < m.zipLines.size(); ++i) {
      const auto& z = m.zipLines[i];
      if (r.has(units(z[0]), units(z[1])) && r.has(units(z[2]), units(z[3]))) {
        found.push_back(Sel{Kind::zipStart, static_cast<int32_t>(i)});
        found.push_back(Sel{Kind::zipEnd, static_cast<int32_t>(i)});
      }
    }
    for (size_t i = 0; i < m.finishes.size(); ++i) {
      const auto& f = m.finishes[i];
      if (r.has(units(f[0]), units(f[1])) && r.has(units(f[0]) + units(f[2]), units(f[1]) + units(f[3])))
        found.push_back(Sel{Kind::finish, static_cast<int32_t>(i)});
    }
    for (size_t i = 0; i < m.checkpoints.size(); ++i) {
      const Checkpoint& k = m.checkpoints[i];
      if (r.has(units(k.minX), units(k.minY)) && r.has(units(k.maxX), units(k.maxY)))
        found.push_back(Sel{Kind::checkpoint, static_cast<int32_t>(i)});
    }
  }
  areaShown = false;
  if (found.empty()) {
    doc.status = tr("nothing is wholly inside the area", "в области ничего нет целиком");
    return;
  }
  sel = found.front();
  group.assign(found.begin() + 1, found.end());
  lastSel = sel;
}

void Editor::previewArea() {
  if (areaPid != 0) return;
  // The shot follows the save (spawnArea), at once or once a held level's save is taken.
  startSave(AfterSave::area);
}

void Editor::spawnArea() {
  if (areaPid != 0) return;
  const Rect r = areaRect(area);
  char region[160];
  std::snprintf(region, sizeof region, "%.2f,%.2f,%.2f,%.2f", r.x0, r.y0, r.x1, r.y1);
  const std::string cache = cacheDir();
  if (!port::files::makeFolders(cache, 0755)) return;
  port::files::removeFile(cache + "/map.png");
  std::string program = previewProgram;
  if (program.empty()) {
    program = platform::process::selfPath();
    if (program.empty()) program = argv0 != nullptr ? argv0 : "";
  }
  areaPid = static_cast<int>(platform::process::spawn(
      {program, "--game", files::gameSource(), "--level", doc.id},
      {"OSTREL_MAP_PREVIEW=" + cache + "/map.png", std::string("OSTREL_MAP_REGION=") + region, "SDL_VIDEODRIVER=offscreen",
       "ALSOFT_DRIVERS=null", "OSTREL_WINDOW_SIZE=1024x768", "OSTREL_SCRIPT", "OSTREL_SHOT", "OSTREL_SHOT_AT",
       "OSTREL_SHOT_DIR", "OSTREL_RECORD", "OSTREL_REPLAY"}));
  if (areaPid == 0) doc.status = tr("the game did not start", "игра не запустилась");
  areaStarted = port::clock::ticksMs();
}

void Editor::stopArea() {
  if (areaPid == 0) return;
  ::kill(areaPid, SIGKILL);
  platform::process::wait(areaPid);
  areaPid = 0;
}

void Editor::pollArea(uint32_t now) {
  if (areaPid == 0) return;
  if (platform::process::poll(areaPid) == -1) {
    if (now - areaStarted < kAreaShotLimitMs) return;
    stopArea();
  }
  areaPid = 0;
  if (shotTexture != nullptr) SDL_DestroyTexture(shotTexture);
  shotTexture = renderer != nullptr ? loadTexture(cacheDir() + "/map.png", &shotSize) : nullptr;
  areaShotShown = shotTexture != nullptr;
  if (shotTexture == nullptr)
    doc.status = tr("no area shot (did the game load the level?)", "кадр области не вышел (игра не загрузила уровень?)");
}

void Editor::shotWindow() {
  if (!areaShotShown || shotTexture == nullptr || shotSize.x <= 0) return;
  ImGui::SetNextWindowPos(ImVec2(360, 30), ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(660, 540), ImGuiCond_FirstUseEver);
  if (ImGui::Begin(tr("As in the game", "Как в игре"), &areaShotShown)) {
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::Image(ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<intptr_t>(shotTexture))), ImVec2(w, w * shotSize.y / shotSize.x),
                 ImVec2(0, 0), ImVec2(1, 1));
  }
  ImGui::End();
}

}  // namespace port::editor
