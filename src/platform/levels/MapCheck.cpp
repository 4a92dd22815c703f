// The map walk of the validator: its own big-endian cursor over the bytes, counts only, the first
// problem kept.
#include "platform/levels/MapCheck.h"

#include "game/MapTables.h"

namespace port::platform {

namespace {

class Reader {
 public:
  explicit Reader(std::vector<uint8_t> const& bytes) : bytes_(bytes) {}

  uint32_t bytes(int n) {
    if (bytes_.size() - position_ < static_cast<size_t>(n)) {
      breaksOff(position_);
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | bytes_[position_ + static_cast<size_t>(i)];
    position_ += static_cast<size_t>(n);
    return v;
  }
  int8_t int8() { return static_cast<int8_t>(bytes(1)); }
  int16_t int16() { return static_cast<int16_t>(bytes(2)); }
  int32_t int32() { return static_cast<int32_t>(bytes(4)); }

  void skip(long n) {
    if (n < 0 || bytes_.size() - position_ < static_cast<unsigned long>(n)) {
      breaksOff(position_);
      return;
    }
    position_ += static_cast<size_t>(n);
  }

  void fail(std::string const& text) {
    if (error_.empty()) error_ = text + " (байт " + std::to_string(position_) + ")";
  }
  void index(int value, int table, const char* name) {
    if (value < 0 || value >= ostrel_map_table_size(table))
      fail(std::string(name) + " " + std::to_string(value) + " вне таблицы");
  }
  // A count below min fails; a bad count never drives a loop.
  int count(int value, const char* name, int min) {
    if (value < min) fail(std::string(name) + ": " + std::to_string(value));
    return value > 0 ? value : 0;
  }

  bool failed() const { return !error_.empty(); }
  std::string const& error() const { return error_; }
  size_t position() const { return position_; }
  size_t remaining() const { return bytes_.size() - position_; }
  void setError(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }

 private:
  void breaksOff(size_t at) {
    setError("файл обрывается на байте " + std::to_string(at));
    position_ = bytes_.size();
  }

  std::vector<uint8_t> const& bytes_;
  size_t position_ = 0;
  std::string error_;
};

struct SectionCounts {
  int nodes = 0;
  int highlighted = 0;
};
using Tree = std::vector<std::vector<std::vector<SectionCounts>>>;  // layer > column > section

void readRef(Reader& r, Tree const& tree, bool checkpoint) {
  const int layer = r.int16(), column = r.int16(), section = r.int16(), node = r.int16();
  const bool inside = layer >= 0 && column >= 0 && section >= 0 && node >= 0 &&
                      layer < static_cast<int>(tree.size()) &&
                      column < static_cast<int>(tree[static_cast<size_t>(layer)].size()) &&
                      section < static_cast<int>(tree[static_cast<size_t>(layer)][static_cast<size_t>(column)].size());
  if (!inside) {
    r.fail("ссылка на узел чанка вне графики");
    return;
  }
  SectionCounts const& counts = tree[static_cast<size_t>(layer)][static_cast<size_t>(column)][static_cast<size_t>(section)];
  if (node >= counts.nodes) {
    r.fail("ссылка на узел чанка вне графики");
  } else if (checkpoint && node >= counts.highlighted) {
    r.fail("чекпоинт ссылается на узел без подсветки");
  }
}

}  // namespace

std::string checkPlayerMap(std::vector<uint8_t> const& map, bool bags) {
  if (map.size() > kMaxMapBytes) return "карта больше " + std::to_string(4) + " МБ";
  Reader r(map);

  r.index(r.int32(), 0, "палитра");
  r.bytes(1);
  r.index(r.int32(), 1, "набор моделей");
  r.skip(12);

  const int cellCount = r.int16();
  r.count(cellCount, "полос форм", 1);
  std::vector<std::pair<int, int>> strips;
  if (cellCount >= 1 && !r.failed()) {
    strips.reserve(4 * static_cast<size_t>(cellCount));
    for (int i = 0; i < 4 * cellCount && !r.failed(); ++i) {
      const int first = r.int16();
      const int end = r.int16();
      strips.emplace_back(first, end);
    }
  }
  int shapeCount = 0;
  if (!strips.empty()) {
    shapeCount = strips.back().second;
    for (auto const& [first, end] : strips)
      if (first < 0 || end < first || end > shapeCount) r.fail("полоса форм вне списка форм");
  }
  if (shapeCount > 0 && !r.failed()) {
    for (int i = 0; i < shapeCount && !r.failed(); ++i) {
      r.skip(16);
      const int type = r.int8();
      if (type != 0 && type != 1 && type != 2) r.fail("тип формы " + std::to_string(type));
      const int32_t material = r.int32();
      r.index(material & 0xFF, 2, "материал");
      if (material < 0) r.fail("материал " + std::to_string(material));
    }
  }

  // The tree's loops run through their counts whatever failed before: each count is bounded by
  // the bytes, and a read past the end yields 0.
  Tree tree(static_cast<size_t>(r.count(r.int8(), "слоёв графики", 0)));
  for (auto& columns : tree) {
    columns.resize(static_cast<size_t>(r.count(r.int8(), "колонок", 0)));
    for (auto& sections : columns) {
      r.skip(24);
      sections.resize(static_cast<size_t>(r.count(r.int8(), "секций", 0)));
      for (SectionCounts& counts : sections) {
        r.skip(24);
        const int slots = r.count(r.int8(), "мест под подсветки", 0);
        const int nodes = r.count(r.int8(), "узлов в секции", 1);
        int highlighted = 0;
        if (nodes > 0 && !r.failed()) {
          for (int n = 0; n < nodes && !r.failed(); ++n) {
            r.skip(17);
            if (r.bytes(1) == 1) {
              ++highlighted;
              r.skip(17);
            }
          }
        }
        if (highlighted > slots) r.fail("подсветок больше, чем мест под них");
        counts = {nodes, highlighted};
      }
    }
  }

  std::vector<int> pathPoints(static_cast<size_t>(r.count(r.int16(), "путей", 0)));
  for (int& points : pathPoints) {
    points = r.count(r.int16(), "точек пути", 0);
    r.skip(long{points} * 20);
  }
  r.skip(long{r.count(r.int16(), "зон падения", 0)} * 24);
  r.skip(long{r.count(r.int16(), "зон урона", 0)} * 24);

  bool bag = false;
  const int objects = static_cast<int>(r.bytes(2));
  for (int i = 0; i < objects && !r.failed(); ++i) {
    const int32_t type = r.int32();
    r.skip(12);
    const int32_t path = r.int32();
    const bool usable =
        path >= 0 && path < static_cast<int>(pathPoints.size()) && pathPoints[static_cast<size_t>(path)] >= 1;
    if (type == 1 || type == 4 || type == 5 || type == 7 || type == 8) {
      const bool mayGoWithout = (type == 1 || type == 4 || type == 8) && path == -1;
      if (!usable && !mayGoWithout) r.fail("объект на пути без пути");
    } else if (type != 0 && type != 6) {
      r.index(type, 3, "тип объекта");
    }
    if (r.bytes(1) == 1) readRef(r, tree, false);
    if (type == 3) bag = true;
  }

  const int starts = r.count(static_cast<int>(r.bytes(1)), "стартов", 1);
  for (int i = 0; i < starts; ++i) {
    r.skip(12);
    const uint32_t facing = r.bytes(1);
    if (facing != 0xFF && facing != 1) r.fail("направление старта " + std::to_string(static_cast<int8_t>(facing)));
  }
  r.skip(long{r.count(static_cast<int>(r.bytes(1)), "финишей", bags ? 0 : 1)} * 16);
  if (bags && !bag && !r.failed()) r.fail("сумок: 0 — сбору сумок нужна хотя бы одна");

  const int checkpoints = static_cast<int>(r.bytes(1));
  for (int i = 0; i < checkpoints && !r.failed(); ++i) {
    r.skip(16);
    readRef(r, tree, true);
  }
  for (int list = 0; list < 3; ++list) {
    const int sounds = static_cast<int>(r.bytes(2));
    for (int i = 0; i < sounds && !r.failed(); ++i) {
      r.index(r.int32(), 0, "звук");
      r.skip(12);
    }
  }
  r.skip(long{r.count(r.int8(), "тросов", 0)} * 20);
  const int popups = r.count(r.int16(), "подсказок", 0);
  for (int i = 0; i < popups && !r.failed(); ++i) {
    r.index(r.int32(), 4, "подсказка");
    r.skip(16);
  }
  const int cutscenes = r.count(r.int16(), "триггеров заставок", 0);
  for (int i = 0; i < cutscenes && !r.failed(); ++i) {
    r.index(r.int32(), 5, "заставка");
    r.skip(16);
  }
  const int anims = r.count(r.int16(), "анимаций камеры", 0);
  for (int i = 0; i < anims && !r.failed(); ++i) {
    r.bytes(1);
    r.skip(long{r.count(r.int16(), "шагов анимации", 0)} * 32);
  }
  if (!r.failed() && r.remaining() > 0)
    r.setError("после анимаций камеры ещё " + std::to_string(r.remaining()) + " байт");
  return r.error();
}

}  // namespace port::platform
