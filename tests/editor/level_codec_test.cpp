// The map binary's reader and writer: hand-written bytes for every edge of the format, and random
// maps that must survive a write and a read unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>

#include "editor/EditorDoc.h"
#include "editor/Level.h"
#include "support/levels/MapBytes.h"

using namespace port::editor;
using levelsupport::Bytes;

namespace {

// The codec's reasons as the Russian interface words them; the English ones are the editor's tests'.
const bool kRussian = (s_ru = true);

// Header with cell count 1, then four strip entries.
Bytes withStrips(std::vector<std::pair<int, int>> const& entries, int cellCount = 1) {
  Bytes b = levelsupport::header(1, 0x5A, 2, 0, 64 << 16, 64 << 16, cellCount);
  for (auto [first, end] : entries) b.be16(first).be16(end);
  return b;
}

// Everything after the graphics tree, all empty but one start and one finish.
Bytes& tail(Bytes& b, int starts = 1) {
  b.be16(0).be16(0).be16(0);  // paths, fall zones, damage zones
  b.be16(0);                  // objects
  b.u8(starts);
  for (int i = 0; i < starts; ++i) b.be32(0).be32(0).be32(0).u8(1);
  b.u8(1).zeros(16);            // one finish
  b.u8(0);                      // checkpoints
  b.be16(0).be16(0).be16(0);    // sounds
  b.u8(0);                      // zip lines
  b.be16(0).be16(0).be16(0);    // popups, cutscenes, camera animations
  return b;
}

Bytes noShapes() { return withStrips({{0, 0}, {0, 0}, {0, 0}, {0, 0}}); }

// One layer, one column, one section holding the node bytes given.
Bytes withNode(std::vector<uint8_t> const& node) {
  Bytes b = noShapes();
  b.u8(1).u8(1).zeros(24).u8(1).zeros(24).u8(1).u8(1).add(node);
  return tail(b);
}

Bytes nodeBytes(uint32_t word, int hasHighlight) {
  Bytes n;
  n.be32(word).be32(7 << 16).be32(8 << 16).be32(9 << 16).u8(1).u8(hasHighlight);
  if (hasHighlight == 1) n.u8(3).be32(1).be32(2).be32(3).be32(4);
  return n;
}

struct CodecCase {
  const char* name;
  std::function<std::vector<uint8_t>()> bytes;
  const char* error;  // null: reads
  std::function<void(Map const&)> check;
};

}  // namespace

TEST(MapCodec, EdgesOfTheFormat) {
  const CodecCase cases[] = {
      {"22 bytes, one short of the header", [] { return std::vector<uint8_t>(22, 0); }, "файл обрывается", {}},
      {"cell count 0 with bytes after it",
       [] {
         Bytes b = levelsupport::header(1, 0, 2, 0, 0, 0, 0);
         return tail(b.u8(0)).v;
       },
       "файл обрывается",
       {}},
      {"cell count -1 with bytes after it",
       [] {
         Bytes b = levelsupport::header(1, 0, 2, 0, 0, 0, -1);
         b.zeros(16).u8(0);
         return tail(b).v;
       },
       "файл обрывается",
       {}},
      {"a good map and one byte more",
       [] {
         Bytes b = noShapes();
         tail(b.u8(0));
         return b.u8(0).v;
       },
       "лишние байты в конце",
       {}},
      {"layer count 0x80", [] {
         Bytes b = noShapes();
         b.u8(0x80);
         return tail(b).v;
       },
       "файл обрывается", {}},
      {"column count 0x80",
       [] {
         Bytes b = noShapes();
         b.u8(1).u8(0x80);
         return tail(b).v;
       },
       "файл обрывается",
       {}},
      {"zip line count 0x80 after a full map",
       [] {
         std::vector<uint8_t> v = writeMap(levelsupport::minimalMap(false));
         v[v.size() - 7] = 0x80;
         return v;
       },
       "файл обрывается",
       {}},
      {"negative path count",
       [] {
         Bytes b = noShapes();
         b.u8(0).be16(0xFFFF);
         return b.zeros(40).v;
       },
       "файл обрывается",
       {}},
      {"starts count 0xFF is 255 starts",
       [] {
         Bytes b = noShapes();
         return tail(b.u8(0), 255).v;
       },
       nullptr,
       [](Map const& m) {
         ASSERT_EQ(m.starts.size(), 255u);
         EXPECT_EQ(m.starts[254].facing, 1);
       }},
      {"hasHighlight 2: an 18-byte node", [] { return withNode(nodeBytes(5, 2).v).v; }, nullptr,
       [](Map const& m) {
         Node const& n = m.layers[0].columns[0].sections[0].nodes[0];
         EXPECT_EQ(n.hasHighlight, 2);
         EXPECT_EQ(n.highlightType, 0);
         EXPECT_EQ(n.x, 7 << 16);
       }},
      {"hasHighlight 1: a 35-byte node", [] { return withNode(nodeBytes(5, 1).v).v; }, nullptr,
       [](Map const& m) {
         Node const& n = m.layers[0].columns[0].sections[0].nodes[0];
         EXPECT_EQ(n.highlightType, 3);
         EXPECT_EQ(n.highlightBox, (std::array<int32_t, 4>{1, 2, 3, 4}));
       }},
      {"hasHighlight 1 read as an 18-byte node breaks off",
       [] {
         std::vector<uint8_t> node = nodeBytes(5, 2).v;
         node.back() = 1;
         return withNode(node).v;
       },
       "файл обрывается",
       {}},
      {"node word 0x40000005", [] { return withNode(nodeBytes(0x40000005u, 0).v).v; }, nullptr,
       [](Map const& m) {
         Node const& n = m.layers[0].columns[0].sections[0].nodes[0];
         EXPECT_EQ(n.piece, 5);
         EXPECT_TRUE(n.flipped);
       }},
      {"node word 0xC0000005", [] { return withNode(nodeBytes(0xC0000005u, 0).v).v; }, nullptr,
       [](Map const& m) {
         Node const& n = m.layers[0].columns[0].sections[0].nodes[0];
         EXPECT_EQ(static_cast<uint32_t>(n.piece), 0x80000005u);
         EXPECT_TRUE(n.flipped);
       }},
      {"last strip end 0: no shapes, layers right after the table",
       [] {
         Bytes b = withStrips({{0, 3}, {0, 0}, {0, 0}, {0, 0}});
         return tail(b.u8(0)).v;
       },
       nullptr, [](Map const& m) { EXPECT_TRUE(m.shapes.empty()); }},
      {"last strip end negative: no shapes",
       [] {
         Bytes b = withStrips({{0, 0}, {0, 0}, {0, 0}, {0, -4}});
         return tail(b.u8(0)).v;
       },
       nullptr, [](Map const& m) { EXPECT_TRUE(m.shapes.empty()); }},
      {"strips restored from the table",
       [] {
         Bytes b = withStrips({{0, 2}, {2, 2}, {2, 3}, {3, 3}});
         for (int i = 0; i < 3; ++i) b.be32(i << 16).be32(0).be32((i + 1) << 16).be32(1 << 16).u8(0).be32(0x105);
         return tail(b.u8(0)).v;
       },
       nullptr,
       [](Map const& m) {
         ASSERT_EQ(m.shapes.size(), 3u);
         EXPECT_EQ(m.shapes[0].strip, 0);
         EXPECT_EQ(m.shapes[1].strip, 0);
         EXPECT_EQ(m.shapes[2].strip, 2);
         EXPECT_EQ(m.shapes[2].material, 0x105);
       }},
      {"a shape covered by strips 1 and 3 takes 1, one covered by none keeps 0",
       [] {
         Bytes b = withStrips({{0, 0}, {0, 2}, {0, 0}, {1, 3}});
         for (int i = 0; i < 3; ++i) b.zeros(16).u8(0).be32(0);
         return tail(b.u8(0)).v;
       },
       nullptr,
       [](Map const& m) {
         EXPECT_EQ(m.shapes[0].strip, 1);
         EXPECT_EQ(m.shapes[1].strip, 1);
         EXPECT_EQ(m.shapes[2].strip, 3);
       }},
      {"truncated inside the shapes", [] { return withStrips({{0, 0}, {0, 0}, {0, 0}, {0, 2}}).zeros(30).v; },
       "файл обрывается", {}},
  };
  for (CodecCase const& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.bytes();
    Map map;
    std::string error = "untouched";
    const bool ok = readMap(bytes, &map, &error);
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
      continue;
    }
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(error, "untouched");
    if (c.check) c.check(map);
    EXPECT_EQ(writeMap(map), bytes) << "what reads writes back byte for byte";
  }
}

TEST(MapCodec, WriterFormsTheNodeWordAndNarrowsCounts) {
  Map m = levelsupport::minimalMap(false);
  Section section;
  Node n;
  n.piece = 5;
  n.flipped = true;
  section.nodes.push_back(n);
  m.layers.push_back(Layer{{Column{{}, {section}}}});
  const std::vector<uint8_t> bytes = writeMap(m);
  // Header 23, strips 16, the layer, column and section counts 3, two boxes 48, slots and nodes 2.
  const size_t word = 23 + 16 + 3 + 48 + 2;
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + word, bytes.begin() + word + 4),
            (std::vector<uint8_t>{0x40, 0, 0, 5}));

  // A default map writes without strips and reads back as broken.
  Map empty;
  std::string error;
  EXPECT_FALSE(readMap(writeMap(empty), &empty, &error));
  EXPECT_EQ(error, "файл обрывается");

  // 256 finishes are written as a count of 0, which the limits check names before a save.
  Map many = levelsupport::minimalMap(false);
  many.finishes.resize(256);
  EXPECT_EQ(formatLimitProblem(many), "слишком много финишей: 256 (можно 255)");
  EXPECT_EQ(formatLimitProblem(levelsupport::minimalMap(false)), "");
}

TEST(MapCodec, RandomMapsRoundTrip) {
  std::mt19937 rng(20261231);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    const Map m = levelsupport::randomMap(rng, 1 + i % 4);
    ASSERT_EQ(formatLimitProblem(m), "");
    const std::vector<uint8_t> bytes = writeMap(m);
    Map back;
    std::string error;
    ASSERT_TRUE(readMap(bytes, &back, &error)) << error;
    EXPECT_TRUE(back == m);
    EXPECT_EQ(writeMap(back), bytes);
    // Every shorter prefix breaks off; never a crash or a read past the end.
    const size_t cut = rng() % bytes.size();
    EXPECT_FALSE(readMap(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(cut)), &back, &error));
    EXPECT_EQ(error, "файл обрывается");
  }
}

TEST(MapModel, EqualityComparesFloatBitsAndCopiesAreDeep) {
  Map a = levelsupport::minimalMap(false);
  const float nan1 = std::nanf("1"), nan2 = std::nanf("2");
  a.paths.push_back({PathPoint{nan1, 0, 0, 0, 0}});
  Map b = a;
  EXPECT_TRUE(a == b);
  b.paths[0][0].x = nan2;
  EXPECT_FALSE(a == b);
  b.paths[0][0].x = -0.0f;
  a.paths[0][0].x = 0.0f;
  EXPECT_FALSE(a == b) << "0 and -0 have different bits";

  Map source = levelsupport::minimalMap(false);
  source.layers.push_back(Layer{{Column{{}, {Section{{}, 0, {Node{}}}}}}});
  Map copy = source;
  copy.layers[0].columns[0].sections[0].nodes[0].x = 99;
  EXPECT_EQ(source.layers[0].columns[0].sections[0].nodes[0].x, 0);

  Map moved = std::move(source);
  EXPECT_TRUE(source.layers.empty());
  EXPECT_TRUE(source.starts.empty());
  EXPECT_EQ(source.cellCount, 1);
  EXPECT_EQ(source.paletteIndex, 3);
  EXPECT_EQ(moved.layers.size(), 1u);
}

TEST(MapModel, ToFixRoundsHalfAwayFromZero) {
  const std::pair<float, int32_t> cases[] = {
      {1.0f, 65536}, {-0.5f, -32768}, {0.00001f, 1}, {0.000007f, 0}, {-0.00001f, -1}, {100.0f, 100 << 16}};
  for (auto [v, fixed] : cases) EXPECT_EQ(toFix(v), fixed) << v;
}
