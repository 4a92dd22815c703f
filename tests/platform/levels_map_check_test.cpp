// The validator of player maps: each message with its byte position, the smallest maps it takes,
// and its agreement with the map reader.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "editor/Level.h"
#include "game/MapTables.h"
#include "platform/levels/MapCheck.h"
#include "support/levels/MapBytes.h"

using namespace port::editor;
using port::platform::checkPlayerMap;

namespace {

// The minimal race map with one layer, column and section of `nodes` nodes, the first
// `highlighted` of them highlighted, and `slots` highlight slots.
Map withSection(int nodes, int highlighted, int slots) {
  Map m = levelsupport::minimalMap(false);
  Section section;
  section.highlightSlots = static_cast<uint8_t>(slots);
  for (int i = 0; i < nodes; ++i) {
    Node n;
    n.hasHighlight = i < highlighted ? 1 : 0;
    section.nodes.push_back(n);
  }
  m.layers.push_back(Layer{{Column{{}, {section}}}});
  return m;
}

Map withShape(int type, int32_t material) {
  Map m = levelsupport::minimalMap(false);
  Shape s;
  s.type = static_cast<uint8_t>(type);
  s.material = material;
  m.shapes.push_back(s);
  m.strips = {{0, 1}, {1, 1}, {1, 1}, {1, 1}};
  return m;
}

Map withObject(int type, int path, int pathPoints) {
  Map m = levelsupport::minimalMap(false);
  if (pathPoints >= 0) m.paths.push_back(std::vector<PathPoint>(static_cast<size_t>(pathPoints)));
  Object o;
  o.type = type;
  o.path = path;
  m.objects.push_back(o);
  return m;
}

Map withCheckpoint(int node) {
  Map m = withSection(3, 2, 2);
  m.checkpoints.push_back(Checkpoint{0, 0, 1, 1, Ref{0, 0, 0, static_cast<int16_t>(node)}});
  return m;
}

std::vector<uint8_t> bytesOf(Map const& m) { return writeMap(m); }

struct CheckCase {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;
  bool bags;
  const char* message;  // "" passes
};

Map with(std::function<void(Map&)> change, bool bags = false) {
  Map m = levelsupport::minimalMap(bags);
  change(m);
  return m;
}

}  // namespace

TEST(MapTables, SizesOfTheGameTables) {
  const int expected[] = {48, 12, 8, 16, 40, 14};
  for (int t = 0; t < 6; ++t) EXPECT_EQ(ostrel_map_table_size(t), expected[t]);
  EXPECT_EQ(ostrel_map_table_size(-1), 0);
  EXPECT_EQ(ostrel_map_table_size(6), 0);
}

TEST(MapCheck, MessagesAndPositions) {
  const CheckCase cases[] = {
      {"empty buffer", [] { return std::vector<uint8_t>(); }, false, "файл обрывается на байте 0"},
      {"palette 48", [] { return bytesOf(with([](Map& m) { m.paletteIndex = 48; })); }, false,
       "палитра 48 вне таблицы (байт 4)"},
      {"palette 47", [] { return bytesOf(with([](Map& m) { m.paletteIndex = 47; })); }, false, ""},
      {"palette -1", [] { return bytesOf(with([](Map& m) { m.paletteIndex = -1; })); }, false,
       "палитра -1 вне таблицы (байт 4)"},
      {"model set 12", [] { return bytesOf(with([](Map& m) { m.modelSetIndex = 12; })); }, false,
       "набор моделей 12 вне таблицы (байт 9)"},
      {"ends after nine good bytes",
       [] {
         auto v = bytesOf(levelsupport::minimalMap(false));
         v.resize(9);
         return v;
       },
       false, "файл обрывается на байте 9"},
      {"cell count 0", [] { return levelsupport::header(1, 0, 2, 0, 0, 0, 0).zeros(70).v; }, false,
       "полос форм: 0 (байт 23)"},
      {"strip end past the shape count",
       [] { return bytesOf(with([](Map& m) { m.strips = {{0, 1}, {0, 0}, {0, 0}, {0, 0}}; })); }, false,
       "полоса форм вне списка форм (байт 39)"},
      {"material 0x105", [] { return bytesOf(withShape(0, 0x105)); }, false, ""},
      {"material 0x108", [] { return bytesOf(withShape(2, 0x108)); }, false, "материал 8 вне таблицы (байт 60)"},
      {"material -1: the low byte first", [] { return bytesOf(withShape(1, -1)); }, false,
       "материал 255 вне таблицы (байт 60)"},
      {"material 0x80000001", [] { return bytesOf(withShape(0, static_cast<int32_t>(0x80000001u))); }, false,
       "материал -2147483647 (байт 60)"},
      {"shape type 3", [] { return bytesOf(withShape(3, 0)); }, false, "тип формы 3 (байт 56)"},
      {"shape type 0xFF", [] { return bytesOf(withShape(0xFF, 0)); }, false, "тип формы -1 (байт 56)"},
      {"section without nodes", [] { return bytesOf(withSection(0, 0, 0)); }, false, "узлов в секции: 0 (байт 92)"},
      {"two highlights, one slot", [] { return bytesOf(withSection(2, 2, 1)); }, false,
       "подсветок больше, чем мест под них (байт 162)"},
      {"layer count 0x80",
       [] {
         auto v = bytesOf(levelsupport::minimalMap(false));
         v[39] = 0x80;
         return v;
       },
       false, "слоёв графики: -128 (байт 40)"},
      {"path count -1",
       [] {
         auto v = bytesOf(levelsupport::minimalMap(false));
         v[40] = v[41] = 0xFF;
         return v;
       },
       false, "путей: -1 (байт 42)"},
      {"rival with path -1", [] { return bytesOf(withObject(5, -1, -1)); }, false, "объект на пути без пути (байт 68)"},
      {"rival 2 on a path without points", [] { return bytesOf(withObject(7, 0, 0)); }, false,
       "объект на пути без пути (байт 70)"},
      {"rival on path 0 with a point", [] { return bytesOf(withObject(5, 0, 1)); }, false, ""},
      {"police with path -1", [] { return bytesOf(withObject(4, -1, -1)); }, false, ""},
      {"police with path 0 and no path", [] { return bytesOf(withObject(4, 0, -1)); }, false,
       "объект на пути без пути (байт 68)"},
      {"police on path 0 with a point", [] { return bytesOf(withObject(4, 0, 1)); }, false, ""},
      {"object type 16", [] { return bytesOf(withObject(16, -1, -1)); }, false, "тип объекта 16 вне таблицы (байт 68)"},
      {"object type -3", [] { return bytesOf(withObject(-3, -1, -1)); }, false, "тип объекта -3 вне таблицы (байт 68)"},
      {"object with a reference outside the tree",
       [] {
         Map m = withObject(0, -1, -1);
         m.objects[0].hasRef = 1;
         return bytesOf(m);
       },
       false, "ссылка на узел чанка вне графики (байт 77)"},
      {"start facing 0", [] { return bytesOf(with([](Map& m) { m.starts[0].facing = 0; })); }, false,
       "направление старта 0 (байт 62)"},
      {"start facing 0xFF", [] { return bytesOf(with([](Map& m) { m.starts[0].facing = -1; })); }, false, ""},
      {"no start", [] { return bytesOf(with([](Map& m) { m.starts.clear(); })); }, false, "стартов: 0 (байт 49)"},
      {"race without a finish", [] { return bytesOf(with([](Map& m) { m.finishes.clear(); })); }, false,
       "финишей: 0 (байт 63)"},
      {"bags without a finish or a bag", [] { return bytesOf(with([](Map& m) { m.finishes.clear(); })); }, true,
       "сумок: 0 — сбору сумок нужна хотя бы одна (байт 63)"},
      {"checkpoint on the unhighlighted node 2 of 3", [] { return bytesOf(withCheckpoint(2)); }, false,
       "чекпоинт ссылается на узел без подсветки (байт 244)"},
      {"checkpoint on the highlighted node 1", [] { return bytesOf(withCheckpoint(1)); }, false, ""},
      {"checkpoint on node 3 of 3", [] { return bytesOf(withCheckpoint(3)); }, false,
       "ссылка на узел чанка вне графики (байт 244)"},
      {"sound 48",
       [] { return bytesOf(with([](Map& m) { m.musicCues.push_back(Sound{48, 0, 0, 0}); })); }, false,
       "звук 48 вне таблицы (байт 90)"},
      {"popup 40", [] { return bytesOf(with([](Map& m) { m.popups.push_back(Area{40, 0, 0, 0, 0}); })); }, false,
       "подсказка 40 вне таблицы (байт 93)"},
      {"cutscene 14",
       [] { return bytesOf(with([](Map& m) { m.cutsceneTriggers.push_back(Area{14, 0, 0, 0, 0}); })); }, false,
       "заставка 14 вне таблицы (байт 95)"},
      {"camera animation steps cut short",
       [] {
         Map m = levelsupport::minimalMap(false);
         m.cameraAnims.push_back(CameraAnim{1, std::vector<CameraStep>(2)});
         auto v = bytesOf(m);
         v.resize(v.size() - 1);
         return v;
       },
       false, "файл обрывается на байте 96"},
      {"three trailing bytes",
       [] {
         auto v = bytesOf(levelsupport::minimalMap(false));
         v.insert(v.end(), 3, 0);
         return v;
       },
       false, "после анимаций камеры ещё 3 байт"},
      {"first error wins: palette before cell count",
       [] { return levelsupport::header(48, 0, 99, 0, 0, 0, 0).zeros(70).v; }, false, "палитра 48 вне таблицы (байт 4)"},
      {"first error wins: a bad start before a missing finish",
       [] {
         return bytesOf(with([](Map& m) {
           m.starts[0].facing = 2;
           m.finishes.clear();
           m.popups.push_back(Area{99, 0, 0, 0, 0});
         }));
       },
       false, "направление старта 2 (байт 62)"},
      {"over 4 MiB", [] { return std::vector<uint8_t>(4194305, 0); }, false, "карта больше 4 МБ"},
  };
  for (CheckCase const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkPlayerMap(c.bytes(), c.bags), c.message);
  }
}

TEST(MapCheck, SmallestPlayableMaps) {
  const std::vector<uint8_t> race = writeMap(levelsupport::minimalMap(false));
  const std::vector<uint8_t> bags = writeMap(levelsupport::minimalMap(true));
  EXPECT_EQ(race.size(), 93u);
  EXPECT_EQ(bags.size(), 98u);
  EXPECT_EQ(checkPlayerMap(race, false), "");
  EXPECT_EQ(checkPlayerMap(race, true), "сумок: 0 — сбору сумок нужна хотя бы одна (байт 79)");
  EXPECT_EQ(checkPlayerMap(bags, true), "");
  EXPECT_EQ(checkPlayerMap(bags, false), "финишей: 0 (байт 84)");
  // Any shorter prefix of either breaks off where it ends.
  for (size_t n = 0; n < race.size(); ++n) {
    const std::string m = checkPlayerMap(std::vector<uint8_t>(race.begin(), race.begin() + static_cast<long>(n)), false);
    EXPECT_EQ(m.rfind("файл обрывается на байте ", 0), 0u) << n << ": " << m;
  }
}

TEST(MapCheck, WhatItAcceptsTheReaderReads) {
  std::mt19937 rng(53);
  int accepted = 0;
  for (int i = 0; i < 400; ++i) {
    std::vector<uint8_t> bytes = writeMap(levelsupport::randomMap(rng));
    ASSERT_EQ(checkPlayerMap(bytes, false), "") << i;
    // A few random byte changes; whatever still passes must read.
    for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    if (!checkPlayerMap(bytes, rng() % 2).empty()) continue;
    ++accepted;
    Map m;
    std::string error;
    EXPECT_TRUE(readMap(bytes, &m, &error)) << i << ": " << error;
  }
  EXPECT_GT(accepted, 40);
}
