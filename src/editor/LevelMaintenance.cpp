// Bringing an edited map back into the shape the game needs (strip table, boxes), the list limits
// of the format, and the check of the codec against every chapter map of the game copy.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "apple/files/Files.h"
#include "editor/Editor.h"
#include "editor/EditorDoc.h"
#include "editor/Level.h"
#include "editor/MapUnits.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/MapCheck.h"

namespace port::editor {

namespace {

constexpr int kStrips = 4;
constexpr long kMaxShapes = 32767;
constexpr long kMaxCells = 32767;

// Whole map units to fixed point, when they fit.
bool fixedOf(float wholeUnits, int32_t* out) {
  const double v = static_cast<double>(wholeUnits) * 65536.0;
  if (!(v >= INT32_MIN && v <= INT32_MAX)) return false;
  *out = toFix(wholeUnits);
  return true;
}

// The overlap test of the strip table: touching a cell at one end is not overlapping it.
bool overlaps(Shape const& s, float x0, float x1) { return units(s.minX) < x1 && units(s.maxX) > x0; }

std::string tooMany(const char* english, const char* russian, size_t n, long limit) {
  return tr("too many ", "слишком много ") + std::string(tr(english, russian)) + ": " + std::to_string(n) +
         tr(" (at most ", " (можно ") + std::to_string(limit) + ")";
}

}  // namespace

namespace {

// The x range and cell count a rebuild gives the map, or why it cannot.
struct StripRange {
  int32_t minX = 0, maxX = 0, cellWidth = 0;
  int cellCount = 1;
  std::string problem;
};

std::string unitsText(int32_t fixed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(fixed) / 65536.0);
  return text;
}

StripRange stripRange(Map const& map) {
  StripRange r;
  if (static_cast<long>(map.shapes.size()) > kMaxShapes) {
    r.problem = tooMany("shapes", "форм", map.shapes.size(), kMaxShapes);
    return r;
  }
  r.minX = map.minX;
  r.maxX = map.maxX;
  if (!map.shapes.empty()) {
    int32_t lo = r.minX, hi = r.maxX;
    for (Shape const& s : map.shapes) {
      lo = std::min(lo, s.minX);
      hi = std::max(hi, s.maxX);
    }
    // A range that must grow gets at least one whole map unit beyond the outermost shape.
    const bool loFits = lo >= r.minX || fixedOf(std::floor(units(lo)) - 1.0f, &r.minX);
    const bool hiFits = hi <= r.maxX || fixedOf(std::ceil(units(hi)) + 1.0f, &r.maxX);
    if (!loFits || !hiFits) {
      r.problem = tr("shape past the map's edge: x ", "форма за краем карты: x ") +
                  unitsText(loFits ? hi : lo) + tr(" (from ", " (можно от ") + unitsText(kShapeMinX) +
                  tr(" to ", " до ") + unitsText(kShapeMaxX) + ")";
      return r;
    }
  }
  r.cellWidth = map.cellWidth > 0 ? map.cellWidth : toFix(64.0f);
  const float cells = std::ceil((units(r.maxX) - units(r.minX)) / units(r.cellWidth));
  if (!(cells <= static_cast<float>(kMaxCells))) {
    r.problem = tooMany("strip cells", "ячеек полос", static_cast<size_t>(cells), kMaxCells);
    return r;
  }
  r.cellCount = cells >= 1.0f ? static_cast<int>(cells) : 1;
  return r;
}

}  // namespace

std::string stripTableProblem(Map const& map) { return stripRange(map).problem; }

bool rebuildStrips(Map* map) {
  const StripRange range = stripRange(*map);
  if (!range.problem.empty()) return false;
  std::vector<Shape> shapes = map->shapes;
  for (Shape& s : shapes) s.strip = std::clamp(s.strip, 0, kStrips - 1);
  std::stable_sort(shapes.begin(), shapes.end(), [](Shape const& a, Shape const& b) {
    return a.strip != b.strip ? a.strip < b.strip : a.minX < b.minX;
  });
  const int32_t minX = range.minX, maxX = range.maxX, cellWidth = range.cellWidth;
  const float w = units(cellWidth);
  const int cellCount = range.cellCount;

  std::vector<StripEntry> strips(static_cast<size_t>(kStrips * cellCount), StripEntry{0, 0});
  size_t runStart = 0;
  for (int s = 0; s < kStrips; ++s) {
    size_t runEnd = runStart;
    while (runEnd < shapes.size() && shapes[runEnd].strip == s) ++runEnd;
    size_t t = runStart;
    for (int c = 0; c < cellCount; ++c) {
      const float x0 = units(minX) + static_cast<float>(c) * w;
      const float x1 = x0 + w;
      size_t first = t, end = t;
      bool any = false;
      for (size_t i = runStart; i < runEnd; ++i) {
        if (!overlaps(shapes[i], x0, x1)) continue;
        if (!any) first = i;
        end = i + 1;
        any = true;
      }
      t = std::max(t, end);
      strips[static_cast<size_t>(s * cellCount + c)] = {static_cast<int16_t>(first), static_cast<int16_t>(t)};
    }
    runStart = runEnd;
  }
  strips.back().second = static_cast<int16_t>(shapes.size());

  map->shapes = std::move(shapes);
  map->minX = minX;
  map->maxX = maxX;
  map->cellWidth = cellWidth;
  map->cellCount = static_cast<int16_t>(cellCount);
  map->strips = std::move(strips);
  return true;
}

void growBounds(Map* map) {
  const int64_t margin = toFix(8.0f);
  auto lower = [](int32_t& v, int64_t to) { v = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(v, to), INT32_MIN)); };
  auto raise = [](int32_t& v, int64_t to) { v = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(v, to), INT32_MAX)); };
  for (Layer& layer : map->layers) {
    for (Column& column : layer.columns) {
      for (Section& section : column.sections) {
        for (Node const& n : section.nodes) {
          lower(section.box[0], int64_t{n.x} - margin);
          raise(section.box[3], int64_t{n.x} + margin);
          lower(section.box[1], int64_t{n.y} - margin);
          raise(section.box[4], int64_t{n.y} + margin);
        }
        for (int k = 0; k < 3; ++k) {
          column.box[k] = std::min(column.box[k], section.box[k]);
          column.box[k + 3] = std::max(column.box[k + 3], section.box[k + 3]);
        }
      }
    }
  }
}

int stripHoles(Map const& map) {
  const int cells = map.cellCount;
  if (cells < 1 || map.cellWidth <= 0 || map.strips.size() != static_cast<size_t>(kStrips * cells)) return 1;
  const float w = units(map.cellWidth);
  int holes = 0;
  for (int s = 0; s < kStrips; ++s) {
    for (int c = 0; c < cells; ++c) {
      const StripEntry& e = map.strips[static_cast<size_t>(s * cells + c)];
      if (c > 0) {
        const StripEntry& prev = map.strips[static_cast<size_t>(s * cells + c - 1)];
        if (e.first < prev.first || e.second < prev.second) ++holes;
      }
      const float x0 = units(map.minX) + static_cast<float>(c) * w;
      const float x1 = x0 + w;
      for (size_t i = 0; i < map.shapes.size(); ++i) {
        const Shape& shape = map.shapes[i];
        if (shape.strip != s || !overlaps(shape, x0, x1)) continue;
        const long at = static_cast<long>(i);
        if (at < e.first || at >= e.second) ++holes;
      }
    }
  }
  return holes;
}

std::string formatLimitProblem(Map const& map) {
  struct Limit {
    const char* english;
    const char* what;
    size_t n;
    long limit;
  };
  std::vector<Limit> limits = {
      {"shapes", "форм", map.shapes.size(), kMaxShapes},
      {"graphics layers", "слоёв графики", map.layers.size(), 127},
  };
  for (Layer const& layer : map.layers) {
    limits.push_back({"columns", "колонок", layer.columns.size(), 127});
    for (Column const& column : layer.columns) {
      limits.push_back({"sections", "секций", column.sections.size(), 127});
      for (Section const& section : column.sections)
        limits.push_back({"nodes in a section", "узлов в секции", section.nodes.size(), 127});
    }
  }
  limits.push_back({"paths", "путей", map.paths.size(), 32767});
  for (auto const& path : map.paths) limits.push_back({"path points", "точек пути", path.size(), 32767});
  limits.insert(limits.end(),
                {{"fall zones", "зон падения", map.fallZones.size(), 32767},
                 {"damage zones", "зон урона", map.damageZones.size(), 32767},
                 {"objects", "объектов", map.objects.size(), 65535},
                 {"starts", "стартов", map.starts.size(), 255},
                 {"finishes", "финишей", map.finishes.size(), 255},
                 {"checkpoints", "чекпоинтов", map.checkpoints.size(), 255},
                 {"ambient sounds", "фоновых звуков", map.ambientSounds.size(), 65535},
                 {"one-shot sounds", "разовых звуков", map.oneShotSounds.size(), 65535},
                 {"music cues", "музыкальных меток", map.musicCues.size(), 65535},
                 {"zip lines", "тросов", map.zipLines.size(), 127},
                 {"popups", "подсказок", map.popups.size(), 32767},
                 {"cutscene triggers", "триггеров заставок", map.cutsceneTriggers.size(), 32767},
                 {"camera animations", "анимаций камеры", map.cameraAnims.size(), 32767}});
  for (CameraAnim const& anim : map.cameraAnims)
    limits.push_back({"animation steps", "шагов анимации", anim.steps.size(), 32767});
  for (Limit const& l : limits)
    if (static_cast<long long>(l.n) > l.limit) return tooMany(l.english, l.what, l.n, l.limit);
  if (map.cellCount < 1 || map.strips.size() != static_cast<size_t>(kStrips) * static_cast<size_t>(map.cellCount) ||
      map.strips.back().second != static_cast<long>(map.shapes.size()))
    return tr("the strip table does not match the shapes", "таблица полос не сходится с формами");
  return "";
}

int selfCheck() {
  // The report is Russian throughout, the codec's reasons included.
  const bool wasRussian = s_ru;
  s_ru = true;
  const std::string dir = port::files::bundle() + "/res";
  int maps = 0, errors = 0;
  for (std::string const& name : port::files::list(dir)) {
    const bool known = name.compare(0, 8, "chapter_") == 0 || name.compare(0, 12, "multiplayer_") == 0 ||
                       name.compare(0, 8, "tutorial") == 0;
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".bin") != 0 || !known) continue;
    ++maps;
    std::vector<uint8_t> bytes;
    // Only regular files, and no larger than a map can be: a FIFO or a link to a device would not end.
    bool tooLarge = false;
    if (!port::platform::readRegularFile(dir + "/" + name, port::platform::kMaxMapBytes, &bytes, &tooLarge)) {
      std::printf(
          "%s: не прочитана: %s\n", name.c_str(),
          tooLarge ? "больше 4 МБ — карта не бывает такой большой" : "не обычный файл или не читается");
      ++errors;
      continue;
    }
    Map map;
    std::string error;
    if (!readMap(bytes, &map, &error)) {
      std::printf("%s: не прочитана: %s\n", name.c_str(), error.c_str());
      ++errors;
      continue;
    }
    const bool same = writeMap(map) == bytes;
    Map copy = map;
    // A table that cannot be rebuilt keeps the map's own, which the hole count then judges.
    rebuildStrips(&copy);
    const int holes = stripHoles(copy);
    const std::string problem =
        copy.finishes.empty() ? std::string() : port::platform::checkPlayerMap(writeMap(copy), false);
    std::printf("%s: %s, полосы заново: %s, проверка: %s\n", name.c_str(), same ? "байт в байт" : "НЕ СОВПАЛО",
                holes ? "ДЫРЫ" : "покрывают формы", problem.empty() ? "годна" : problem.c_str());
    if (!same || holes || !problem.empty()) ++errors;
  }
  std::printf("карт %d, с ошибками %d\n", maps, errors);
  std::fflush(stdout);
  s_ru = wasRussian;
  return errors || maps == 0 ? 1 : 0;
}

}  // namespace port::editor
