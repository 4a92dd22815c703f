// The validator's checks on the one walk of the map layout: counts only, the first problem kept.
#include "platform/levels/MapCheck.h"

#include "game/MapLayout.h"
#include "game/MapTables.h"

namespace port::platform {

namespace {

using maplayout::MapList;

struct SectionCounts {
  int nodes = 0;
  int highlighted = 0;
};
using Tree = std::vector<std::vector<std::vector<SectionCounts>>>;  // layer > column > section

// What a count is called in a message, and the least the game can play.
struct CountRule {
  const char* name;
  int min;
};

CountRule countRule(MapList list, bool bags) {
  switch (list) {
    case MapList::cells: return {"полос форм", 1};
    case MapList::layers: return {"слоёв графики", 0};
    case MapList::columns: return {"колонок", 0};
    case MapList::sections: return {"секций", 0};
    case MapList::nodes: return {"узлов в секции", 1};
    case MapList::paths: return {"путей", 0};
    case MapList::points: return {"точек пути", 0};
    case MapList::fallZones: return {"зон падения", 0};
    case MapList::damageZones: return {"зон урона", 0};
    case MapList::starts: return {"стартов", 1};
    case MapList::finishes: return {"финишей", bags ? 0 : 1};
    case MapList::zipLines: return {"тросов", 0};
    case MapList::popups: return {"подсказок", 0};
    case MapList::cutsceneTriggers: return {"триггеров заставок", 0};
    case MapList::cameraAnims: return {"анимаций камеры", 0};
    case MapList::cameraSteps: return {"шагов анимации", 0};
    default: return {"", 0};  // unsigned counts, no minimum
  }
}

// The checks, on the walk's fields; the first problem is kept and ends the walk. A problem found
// after the walk broke off comes later in the file than the break, so it is not the first.
class Checker : public maplayout::MapVisitor {
 public:
  Checker(maplayout::MapCursor const& in, bool bags) : in_(in), bags_(bags) {}

  bool stopped() const { return !error_.empty(); }
  std::string result() {
    if (error_.empty() && in_.broken()) error_ = "файл обрывается на байте " + std::to_string(in_.brokenAt());
    if (error_.empty() && in_.remaining() > 0)
      error_ = "после анимаций камеры ещё " + std::to_string(in_.remaining()) + " байт";
    return error_;
  }

  void count(MapList list, int value, int) {
    const CountRule rule = countRule(list, bags_);
    if (value < rule.min) fail(std::string(rule.name) + ": " + std::to_string(value));
    const auto size = static_cast<size_t>(value > 0 ? value : 0);
    if (list == MapList::layers) tree_.reserve(size);
    if (list == MapList::columns) tree_.emplace_back().reserve(size);
    if (list == MapList::sections) tree_.back().back().reserve(size);
    if (list == MapList::points) pathPoints_.push_back(value);
  }
  void paletteIndex(int32_t v) { index(v, 0, "палитра"); }
  void modelSetIndex(int32_t v) { index(v, 1, "набор моделей"); }
  void strip(int, int16_t first, int16_t end) { strips_.emplace_back(first, end); }
  void stripsEnd(int shapeCount) {
    for (auto const& [first, end] : strips_)
      if (first < 0 || end < first || end > shapeCount) fail("полоса форм вне списка форм");
  }
  void shapeType(uint8_t type) {
    if (type > 2) fail("тип формы " + std::to_string(static_cast<int8_t>(type)));
  }
  void shape(int, maplayout::MapShape const& s) {
    index(s.material & 0xFF, 2, "материал");
    if (s.material < 0) fail("материал " + std::to_string(s.material));
  }
  void column(int32_t const (&)[6]) { tree_.back().emplace_back(); }
  void section(int32_t const (&)[6], uint8_t slots) {
    const int value = static_cast<int8_t>(slots);
    if (value < 0) fail("мест под подсветки: " + std::to_string(value));
    slots_ = value;
  }
  void sectionEnd(int nodes, int highlighted) {
    if (highlighted > slots_) fail("подсветок больше, чем мест под них");
    tree_.back().back().push_back(SectionCounts{nodes, highlighted});
  }
  void objectPath(int32_t type, int32_t path) {
    const bool usable =
        path >= 0 && path < static_cast<int>(pathPoints_.size()) && pathPoints_[static_cast<size_t>(path)] >= 1;
    if (type == 1 || type == 4 || type == 5 || type == 7 || type == 8) {
      const bool mayGoWithout = (type == 1 || type == 4 || type == 8) && path == -1;
      if (!usable && !mayGoWithout) fail("объект на пути без пути");
    } else if (type != 0 && type != 6) {
      index(type, 3, "тип объекта");
    }
  }
  void object(int, maplayout::MapObject const& o) {
    if (o.hasRef == 1) checkRef(o.ref, false);
    if (o.type == 3) bag_ = true;
  }
  void start(int32_t, int32_t, int32_t, int8_t facing) {
    if (facing != -1 && facing != 1) fail("направление старта " + std::to_string(facing));
  }
  void finishesEnd() {
    if (bags_ && !bag_) fail("сумок: 0 — сбору сумок нужна хотя бы одна");
  }
  void checkpoint(int32_t const (&)[4], maplayout::MapNodeRef const& dish) { checkRef(dish, true); }
  void soundId(int32_t id) { index(id, 0, "звук"); }
  void areaId(MapList list, int32_t id) {
    if (list == MapList::popups)
      index(id, 4, "подсказка");
    else
      index(id, 5, "заставка");
  }

 private:
  void fail(std::string const& text) {
    if (error_.empty() && !in_.broken()) error_ = text + " (байт " + std::to_string(in_.position()) + ")";
  }
  void index(int value, int table, const char* name) {
    if (value < 0 || value >= ostrel_map_table_size(table))
      fail(std::string(name) + " " + std::to_string(value) + " вне таблицы");
  }
  void checkRef(maplayout::MapNodeRef const& r, bool checkpoint) {
    const int layer = r.layer, column = r.column, section = r.section, node = r.node;
    const bool inside = layer >= 0 && column >= 0 && section >= 0 && node >= 0 &&
                        layer < static_cast<int>(tree_.size()) &&
                        column < static_cast<int>(tree_[static_cast<size_t>(layer)].size()) &&
                        section < static_cast<int>(tree_[static_cast<size_t>(layer)][static_cast<size_t>(column)].size());
    if (!inside) {
      fail("ссылка на узел чанка вне графики");
      return;
    }
    SectionCounts const& counts =
        tree_[static_cast<size_t>(layer)][static_cast<size_t>(column)][static_cast<size_t>(section)];
    if (node >= counts.nodes) {
      fail("ссылка на узел чанка вне графики");
    } else if (checkpoint && node >= counts.highlighted) {
      fail("чекпоинт ссылается на узел без подсветки");
    }
  }

  maplayout::MapCursor const& in_;
  const bool bags_;
  std::string error_;
  std::vector<std::pair<int, int>> strips_;
  Tree tree_;
  int slots_ = 0;
  std::vector<int> pathPoints_;
  bool bag_ = false;
};

}  // namespace

std::string checkPlayerMap(std::vector<uint8_t> const& map, bool bags) {
  if (map.size() > kMaxMapBytes) return "карта больше " + std::to_string(4) + " МБ";
  maplayout::MapCursor in(map.data(), map.size());
  Checker checker(in, bags);
  maplayout::walkMap(in, checker);
  return checker.result();
}

}  // namespace port::platform
