// Rebuilding the strip table, growing the boxes, and the self-check over a synthetic game copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>

#include "apple/files/Files.h"
#include "editor/Editor.h"
#include "editor/Level.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/PlayerFolder.h"
#include "platform/levels/MapCheck.h"
#include "support/levels/MapBytes.h"

using namespace port::editor;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

Shape shapeAt(float minX, float maxX, int strip = 0) {
  Shape s;
  s.minX = toFix(minX);
  s.maxX = toFix(maxX);
  s.strip = strip;
  return s;
}

Map range(float minX, float maxX, float cellWidth) {
  Map m;
  m.minX = toFix(minX);
  m.maxX = toFix(maxX);
  m.cellWidth = toFix(cellWidth);
  return m;
}

// The properties every rebuilt table has.
void expectSound(Map const& m) {
  ASSERT_GE(m.cellCount, 1);
  ASSERT_EQ(m.strips.size(), 4u * static_cast<size_t>(m.cellCount));
  EXPECT_EQ(m.strips.back().second, static_cast<int>(m.shapes.size()));
  EXPECT_EQ(stripHoles(m), 0);
  for (int s = 0; s < 4; ++s) {
    for (int c = 1; c < m.cellCount; ++c) {
      const StripEntry& prev = m.strips[static_cast<size_t>(s * m.cellCount + c - 1)];
      const StripEntry& e = m.strips[static_cast<size_t>(s * m.cellCount + c)];
      EXPECT_LE(prev.second, e.second) << "strip " << s << " cell " << c;
      EXPECT_LE(e.first, e.second);
    }
  }
  for (size_t i = 1; i < m.shapes.size(); ++i) {
    const Shape& a = m.shapes[i - 1];
    const Shape& b = m.shapes[i];
    EXPECT_TRUE(a.strip < b.strip || (a.strip == b.strip && a.minX <= b.minX)) << i;
  }
}

struct StripCase {
  const char* name;
  Map map;
  std::function<void(Map const&)> check;
};

}  // namespace

TEST(RebuildStrips, Cases) {
  StripCase cases[] = {
      {"no shapes: range kept, every entry (0, 0)", range(-3, 200, 64),
       [](Map const& m) {
         EXPECT_EQ(m.minX, toFix(-3));
         EXPECT_EQ(m.maxX, toFix(200));
         EXPECT_EQ(m.cellCount, 4);
         for (auto const& e : m.strips) EXPECT_EQ(e, StripEntry(0, 0));
       }},
      {"cell width 0 becomes 64 units; 0 to 100 gives two cells", range(0, 100, 0),
       [](Map const& m) {
         EXPECT_EQ(m.cellWidth, toFix(64));
         EXPECT_EQ(m.cellCount, 2);
       }},
      {"an empty range gives one cell", range(40, 40, 8), [](Map const& m) { EXPECT_EQ(m.cellCount, 1); }},
      {"a reversed range gives one cell", range(40, 10, 8), [](Map const& m) { EXPECT_EQ(m.cellCount, 1); }},
      {"strip 7 is clamped to 3 and sorted last",
       [] {
         Map m = range(0, 64, 64);
         m.shapes = {shapeAt(5, 6, 7), shapeAt(1, 2, 2), shapeAt(3, 4, -2)};
         return m;
       }(),
       [](Map const& m) {
         EXPECT_EQ(m.shapes[0].strip, 0);
         EXPECT_EQ(m.shapes[1].strip, 2);
         EXPECT_EQ(m.shapes[2].strip, 3);
         EXPECT_EQ(m.shapes[2].minX, toFix(5));
         EXPECT_EQ(m.strips[3], StripEntry(2, 3));
       }},
      {"a shape from 10 to 20 lies in cell 1 only",
       [] {
         Map m = range(0, 30, 10);
         m.shapes = {shapeAt(10, 20)};
         return m;
       }(),
       [](Map const& m) {
         ASSERT_EQ(m.cellCount, 3);
         EXPECT_EQ(m.strips[0], StripEntry(0, 0));
         EXPECT_EQ(m.strips[1], StripEntry(0, 1));
         EXPECT_EQ(m.strips[2], StripEntry(1, 1));
       }},
      {"a shape at -3.5 moves the range start to -5",
       [] {
         Map m = range(0, 64, 64);
         m.shapes = {shapeAt(-3.5f, 2)};
         return m;
       }(),
       [](Map const& m) {
         EXPECT_EQ(m.minX, toFix(-5));
         EXPECT_EQ(m.maxX, toFix(64));
       }},
      {"a shape past the end moves it one whole unit beyond",
       [] {
         Map m = range(0, 64, 64);
         m.shapes = {shapeAt(60, 70.25f)};
         return m;
       }(),
       [](Map const& m) {
         EXPECT_EQ(m.maxX, toFix(72));
         EXPECT_EQ(m.cellCount, 2);
       }},
      {"stable among equal keys",
       [] {
         Map m = range(0, 64, 64);
         for (int i = 0; i < 5; ++i) {
           m.shapes.push_back(shapeAt(1, 2, 1));
           m.shapes.back().material = i;
         }
         return m;
       }(),
       [](Map const& m) {
         for (int i = 0; i < 5; ++i) EXPECT_EQ(m.shapes[static_cast<size_t>(i)].material, i);
       }},
  };
  for (StripCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(rebuildStrips(&c.map));
    expectSound(c.map);
    c.check(c.map);
  }
}

TEST(RebuildStrips, RandomShapesLeaveNoHoles) {
  std::mt19937 rng(1303);
  for (int i = 0; i < 200; ++i) {
    Map m = range(static_cast<float>(rng() % 100) - 50, static_cast<float>(rng() % 400), static_cast<float>(rng() % 40));
    const int n = static_cast<int>(rng() % 60);
    for (int k = 0; k < n; ++k) {
      const float x = static_cast<float>(rng() % 5000) / 10.0f - 100;
      m.shapes.push_back(shapeAt(x, x + static_cast<float>(1 + rng() % 900) / 10.0f, static_cast<int>(rng() % 6) - 1));
    }
    std::vector<int32_t> before;
    for (auto const& s : m.shapes) before.push_back(s.minX);
    SCOPED_TRACE(i);
    ASSERT_TRUE(rebuildStrips(&m));
    expectSound(m);
    std::vector<int32_t> after;
    for (auto const& s : m.shapes) after.push_back(s.minX);
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after) << "the same shapes, reordered";
    // And the rebuilt map reads back with the strips it was given.
    Map back;
    std::string error;
    m.starts.push_back(Start{});
    ASSERT_TRUE(readMap(writeMap(m), &back, &error)) << error;
    EXPECT_TRUE(back == m);
  }
}

TEST(RebuildStrips, RefusesWhatNoTableHolds) {
  struct Case {
    const char* name;
    Map map;
  } cases[] = {
      {"32768 shapes",
       [] {
         Map m = range(0, 64, 64);
         m.shapes.assign(32768, shapeAt(1, 2));
         return m;
       }()},
      {"65536 cells", range(0, 1, 1.0f / 65536)},
      {"a range that would grow past the fixed-point end",
       [] {
         Map m = range(0, 64, 64);
         Shape s;
         s.minX = INT32_MIN;
         s.maxX = 0;
         m.shapes = {s};
         return m;
       }()},
      {"and past the other end",
       [] {
         Map m = range(0, 64, 64);
         Shape s;
         s.maxX = INT32_MAX;
         m.shapes = {s};
         return m;
       }()},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Map before = c.map;
    EXPECT_FALSE(rebuildStrips(&c.map));
    EXPECT_TRUE(c.map == before) << "left untouched";
  }
  // 32767 shapes still fit.
  Map m = range(0, 64, 64);
  m.shapes.assign(32767, shapeAt(1, 2));
  ASSERT_TRUE(rebuildStrips(&m));
  EXPECT_EQ(m.strips.back().second, 32767);
}

TEST(GrowBounds, BoxesTakeInTheirPiecesAndOnlyGrow) {
  Map m;
  Section section;
  section.box = {0, 0, toFix(5), toFix(50), toFix(50), toFix(6)};
  Node n;
  n.x = toFix(100);
  n.y = toFix(-20);
  n.z = toFix(900);
  section.nodes.push_back(n);
  Section bare;
  bare.box = {toFix(-300), 0, 0, 0, 0, toFix(77)};
  Node edge;
  edge.x = INT32_MAX - 5;
  edge.y = INT32_MIN + 5;
  Section far;
  far.nodes.push_back(edge);
  m.layers.push_back(Layer{{Column{{}, {section, bare, far}}}});
  growBounds(&m);
  Column const& c = m.layers[0].columns[0];
  EXPECT_EQ(c.sections[0].box, (std::array<int32_t, 6>{0, toFix(-28), toFix(5), toFix(108), toFix(50), toFix(6)}))
      << "x up to 108, y down to -28; z untouched";
  EXPECT_EQ(c.sections[1].box, bare.box) << "no nodes: the section keeps its box";
  EXPECT_EQ(c.sections[2].box[3], INT32_MAX) << "clamped at the end of the range";
  EXPECT_EQ(c.sections[2].box[1], INT32_MIN);
  EXPECT_EQ(c.box, (std::array<int32_t, 6>{toFix(-300), INT32_MIN, 0, INT32_MAX, toFix(50), toFix(77)}));
}

namespace {

std::string bytes(Map const& m) {
  const std::vector<uint8_t> v = writeMap(m);
  return std::string(v.begin(), v.end());
}

// A chapter with shapes on every strip, a piece and a checkpoint on it.
Map goodChapter() {
  std::mt19937 rng(4);
  Map m = levelsupport::randomMap(rng, 3);
  return m;
}

struct CheckRun {
  int status;
  std::string out;
};

CheckRun selfCheckOn(gamecopy::GameCopy const& copy, testsupport::TempDir const& dir) {
  std::string err;
  EXPECT_TRUE(port::files::openGame(copy.writeApp(dir.path()), &err)) << err;
  testing::internal::CaptureStdout();
  const int status = selfCheck();
  return {status, testing::internal::GetCapturedStdout()};
}

}  // namespace

TEST(SelfCheck, ReportsEveryChapterMapOfTheCopy) {
  gamecopy::GameCopy copy;
  copy.addFile("res/chapter_01.bin", bytes(goodChapter()));
  Map facing = levelsupport::minimalMap(false);
  facing.starts[0].facing = 0;
  copy.addFile("res/chapter_02.bin", bytes(facing));
  std::string cut = bytes(goodChapter());
  cut.resize(cut.size() - 2);
  copy.addFile("res/chapter_03.bin", cut);
  copy.addFile("res/chapter_04.bin", bytes(goodChapter()) + "x");
  // A table too fine to rebuild keeps its own, and a cell of it lies below the one before.
  Map fine = levelsupport::minimalMap(false);
  fine.maxX = toFix(1);
  fine.cellWidth = 1;
  fine.cellCount = 2;
  fine.shapes = {shapeAt(0, 1)};
  fine.strips = {{0, 1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}};
  copy.addFile("res/chapter_05.bin", bytes(fine));
  Map arena = goodChapter();
  arena.finishes.clear();
  arena.paletteIndex = 99;  // not checked: an arena has no finish
  copy.addFile("res/multiplayer_01.bin", bytes(arena));
  copy.addFile("res/tutorial.bin", bytes(levelsupport::minimalMap(false)));
  copy.addFile("res/chapter_06.txt", "not a map");
  copy.addFile("res/menu.bin", "not a map either");
  copy.addFile("res/.bin", "");
  testsupport::TempDir dir;
  const CheckRun r = selfCheckOn(copy, dir);
  EXPECT_EQ(r.out,
            "chapter_01.bin: байт в байт, полосы заново: покрывают формы, проверка: годна\n"
            "chapter_02.bin: байт в байт, полосы заново: покрывают формы, проверка: направление старта 0 (байт 62)\n"
            "chapter_03.bin: не прочитана: файл обрывается\n"
            "chapter_04.bin: не прочитана: лишние байты в конце\n"
            "chapter_05.bin: байт в байт, полосы заново: ДЫРЫ, проверка: годна\n"
            "multiplayer_01.bin: байт в байт, полосы заново: покрывают формы, проверка: годна\n"
            "tutorial.bin: байт в байт, полосы заново: покрывают формы, проверка: годна\n"
            "карт 7, с ошибками 4\n");
  EXPECT_EQ(r.status, 1);
}

// A FIFO named like a chapter, a link to an endless device and a file larger than any map are
// reported unread at once instead of blocking or filling memory.
TEST(SelfCheck, OnlyRegularFilesOfAMapsSizeAreRead) {
  gamecopy::GameCopy copy;
  copy.addFile("res/chapter_01.bin", bytes(goodChapter()));
  copy.addFile("res/chapter_04.bin", std::string(port::platform::kMaxMapBytes + 1, '\0'));
  testsupport::TempDir dir;
  const std::string app = copy.writeApp(dir.path());
  ASSERT_EQ(::mkfifo((app + "/res/chapter_02.bin").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (app + "/res/chapter_03.bin").c_str()), 0);
  std::string err;
  ASSERT_TRUE(port::files::openGame(app, &err)) << err;
  testing::internal::CaptureStdout();
  const int status = selfCheck();
  const std::string out = testing::internal::GetCapturedStdout();
  for (const char* line : {"chapter_01.bin: байт в байт, полосы заново: покрывают формы, проверка: годна\n",
                           "chapter_02.bin: не прочитана: не обычный файл или не читается\n",
                           "chapter_03.bin: не прочитана: не обычный файл или не читается\n",
                           "chapter_04.bin: не прочитана: больше 4 МБ — карта не бывает такой большой\n",
                           "карт 4, с ошибками 3\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  EXPECT_EQ(status, 1);
}

TEST(SelfCheck, GoodCopyPassesAndAnEmptyOneFails) {
  {
    gamecopy::GameCopy copy;
    copy.addFile("res/chapter_01.bin", bytes(goodChapter()));
    copy.addFile("res/multiplayer_07.bin", bytes(levelsupport::minimalMap(true)));
    testsupport::TempDir dir;
    const CheckRun r = selfCheckOn(copy, dir);
    EXPECT_EQ(r.out,
              "chapter_01.bin: байт в байт, полосы заново: покрывают формы, проверка: годна\n"
              "multiplayer_07.bin: байт в байт, полосы заново: покрывают формы, проверка: годна\n"
              "карт 2, с ошибками 0\n");
    EXPECT_EQ(r.status, 0);
  }
  {
    gamecopy::GameCopy copy;
    copy.addFile("res/readme.txt", "x");
    testsupport::TempDir dir;
    const CheckRun r = selfCheckOn(copy, dir);
    EXPECT_EQ(r.out, "карт 0, с ошибками 0\n");
    EXPECT_EQ(r.status, 1);
  }
}
