// The piece-preview run: its picture helpers (matting, shrinking, side cover), the id list, and the
// real program drawing a synthetic copy's palette pieces into pictures and tables, then exiting.
#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/png/Png.h"
#include "platform/levelpreview/LevelPreview.h"
#include "platform/skins/PreviewMatte.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/levels/MapBytes.h"
#include "editor/Level.h"
#include "support/pieces/PieceFile.h"
#include "support/program/Program.h"

namespace {

using port::gfx::Image;

std::string png(int w, int h, const std::vector<unsigned char>& rgba) {
  std::string out;
  EXPECT_TRUE(port::gfx::encodePNG(w, h, rgba.data(), &out));
  return out;
}

Image read(const std::string& file) {
  Image image;
  const std::string bytes = gamecopy::readFile(file);
  if (!bytes.empty()) {
    EXPECT_TRUE(port::gfx::decodePNG(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), image, false));
  }
  return image;
}

// A w × h picture of one colour with a block of another at (bx, by), bw × bh.
std::vector<unsigned char> picture(int w, int h, std::vector<unsigned char> back, int bx, int by, int bw, int bh,
                                   std::vector<unsigned char> block) {
  std::vector<unsigned char> p;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool in = x >= bx && x < bx + bw && y >= by && y < by + bh;
      const auto& c = in ? block : back;
      p.insert(p.end(), c.begin(), c.end());
    }
  return p;
}

TEST(PieceIds, CommaSeparatedWithEmptyTokensAsZero) {
  using V = std::vector<int>;
  struct Case {
    const char* text;
    V ids;
  } cases[] = {{"", {}}, {"5", {5}}, {"5,,7", {5, 0, 7}}, {"5,", {5, 0}}, {"-3,x,12", {-3, 0, 12}}};
  for (const Case& c : cases) EXPECT_EQ(port::platform::pieceIds(c.text), c.ids) << c.text;
}

TEST(PreviewPictures, MattingCropsToWhatIsVisibleWithAMargin) {
  gamecopy::TempDir tmp;
  const std::string black = tmp / "b.png", white = tmp / "w.png", out = tmp / "o.png";
  // A half-transparent grey block (on black: 64, on white: 64 + 127) in a 40 × 30 frame.
  gamecopy::writeFile(black, png(40, 30, picture(40, 30, {0, 0, 0, 255}, 10, 8, 5, 4, {64, 64, 64, 255})));
  gamecopy::writeFile(white, png(40, 30, picture(40, 30, {255, 255, 255, 255}, 10, 8, 5, 4, {191, 191, 191, 255})));
  ASSERT_TRUE(port::platform::skins::combinePreview(black, white, out));
  const Image m = read(out);
  EXPECT_EQ(m.width, 5 + 12);
  EXPECT_EQ(m.height, 4 + 12);
  const unsigned char* c = &m.pixels[(6 * static_cast<size_t>(m.width) + 6) * 4];
  EXPECT_EQ(c[3], 128) << "a = 1 − 381/765";
  EXPECT_EQ(c[0], 127) << "un-premultiplied from the black shot";
  EXPECT_EQ(m.pixels[3], 0) << "the margin is clear";
  // Nothing visible, sizes that differ, a missing shot: nothing written.
  gamecopy::writeFile(tmp / "w2.png", png(40, 30, picture(40, 30, {255, 255, 255, 255}, 0, 0, 0, 0, {})));
  gamecopy::writeFile(tmp / "b2.png", png(40, 30, picture(40, 30, {0, 0, 0, 255}, 0, 0, 0, 0, {})));
  EXPECT_FALSE(port::platform::skins::combinePreview(tmp / "b2.png", tmp / "w2.png", tmp / "none.png"));
  gamecopy::writeFile(tmp / "small.png", png(4, 4, picture(4, 4, {0, 0, 0, 255}, 0, 0, 0, 0, {})));
  EXPECT_FALSE(port::platform::skins::combinePreview(tmp / "small.png", white, tmp / "none.png"));
  EXPECT_FALSE(port::platform::skins::combinePreview(tmp / "missing.png", white, tmp / "none.png"));
  EXPECT_FALSE(std::filesystem::exists(tmp / "none.png"));
}

TEST(PreviewPictures, ShrinkAndCover) {
  gamecopy::TempDir tmp;
  const std::string tall = tmp / "tall.png";
  gamecopy::writeFile(tall, png(600, 1024, picture(600, 1024, {10, 20, 30, 255}, 0, 0, 0, 0, {})));
  port::platform::shrink(tall);
  Image t = read(tall);
  EXPECT_EQ(t.width, 300);
  EXPECT_EQ(t.height, 512);
  const std::string small = tmp / "small.png";
  const std::string smallBytes = png(300, 200, picture(300, 200, {1, 2, 3, 255}, 0, 0, 0, 0, {}));
  gamecopy::writeFile(small, smallBytes);
  port::platform::shrink(small);
  EXPECT_EQ(gamecopy::readFile(small), smallBytes) << "512 or less: untouched";
  // 1024 × 2 → 512 × 1: each pixel averages a 2 × 2 box, colour weighted by alpha.
  std::vector<unsigned char> strip;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 1024; ++x) {
      const bool opaque = y == 0 && x % 2 == 0;
      strip.insert(strip.end(), {static_cast<unsigned char>(opaque ? 200 : 0), 0, static_cast<unsigned char>(opaque ? 0 : 255),
                                 static_cast<unsigned char>(opaque ? 255 : 0)});
    }
  const std::string box = tmp / "box.png";
  gamecopy::writeFile(box, png(1024, 2, strip));
  port::platform::shrink(box);
  Image b = read(box);
  ASSERT_EQ(b.width, 512);
  ASSERT_EQ(b.height, 1);
  EXPECT_EQ(b.pixels[0], 200);
  EXPECT_EQ(b.pixels[2], 0) << "the transparent blue pixels count for nothing";
  EXPECT_EQ(b.pixels[3], 64) << "a quarter of the box opaque";

  const std::string side = tmp / "side.png";
  gamecopy::writeFile(side, png(10, 10, picture(10, 10, {255, 0, 255, 255}, 0, 0, 5, 2, {30, 30, 30, 255})));
  EXPECT_FLOAT_EQ(port::platform::sideCover(side), 0.1f);
  gamecopy::writeFile(side, png(10, 10, picture(10, 10, {255, 0, 255, 255}, 0, 0, 0, 0, {})));
  EXPECT_FLOAT_EQ(port::platform::sideCover(side), 0.0f) << "only the background";
  EXPECT_FLOAT_EQ(port::platform::sideCover(tmp / "missing.png"), -1.0f);
  gamecopy::writeFile(side, "not a png");
  EXPECT_FLOAT_EQ(port::platform::sideCover(side), -1.0f);
}

// The real program on a synthetic copy whose palette (resource 310) holds box pieces 5 and 7.
class PreviewProgram : public testing::Test {
 protected:
  void SetUp() override {
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    using testsupport::pieces::BoxPiece;
    const std::string pieces =
        testsupport::pieces::pieceFile({BoxPiece{5, {0, 0, -1}, {2, 3, 0.5f}}, BoxPiece{7, {-1, 0, -1}, {1, 1, 1}}});
    copy.addFile("res/" + gamecopy::resourceName(310), pieces);
    copy.addFile("res/maptables.bin", gamecopy::mapTables({{310}, {0}, {}, {}, {}, {}}));
    copy_ = copy.writeApp(tmp_.path());
    gamecopy::makeDirs(tmp_ / "out");
    // Other windows on a shared X server take the focus at will: that may not pause the run.
    gamecopy::writeFile(tmp_ / "data/settings.json", "{\"pause_on_focus_loss\": \"off\"}\n");
  }

  struct Run {
    int status = -1;
    std::string err;
  };

  // A player level on the copy's first chapter, as the editor's area shot starts it.
  void addLevel() {
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    std::vector<gamecopy::LevelSpec> levels(1);
    levels[0].map = 10;
    levels[0].unique = "l0";
    copy.addFile("res/levels.bin", gamecopy::levelTable(levels));
    copy.addFile("res/maptables.bin", gamecopy::mapTables({{310}, {0}, {}, {}, {}, {}}));
    copy_ = copy.writeApp(tmp_.path());
    // Two blocks and a ramp under the area, shown as supports.
    port::editor::Map m = levelsupport::minimalMap(false);
    m.maxX = port::editor::toFix(200);
    const float blocks[3][5] = {{0, 0, 6, 2, 0}, {8, 0, 12, 4, 0}, {13, 0, 18, 3, 1}};
    for (const float* b : blocks) {
      port::editor::Shape shape;
      shape.minX = port::editor::toFix(b[0]), shape.minY = port::editor::toFix(b[1]);
      shape.maxX = port::editor::toFix(b[2]), shape.maxY = port::editor::toFix(b[3]);
      shape.type = static_cast<uint8_t>(b[4]);
      m.shapes.push_back(shape);
    }
    ASSERT_TRUE(port::editor::rebuildStrips(&m));
    const std::vector<uint8_t> map = port::editor::writeMap(m);
    gamecopy::writeFile(tmp_ / "data/levels/area/level.json",
                        "{\"name\": \"Roof\", \"author\": \"Ann\", \"palette\": \"resource_10\", \"origin\": \"empty\"}");
    gamecopy::writeFile(tmp_ / "data/levels/area/level.bin", std::string(map.begin(), map.end()));
    args_ = {"--level", "area", "--test"};
  }

  Run run(const std::vector<std::pair<const char*, std::string>>& env) {
    std::vector<std::string> args = {"--no-launcher", copy_};
    args.insert(args.end(), args_.begin(), args_.end());
    testsupport::ProgramOptions o = testsupport::windowlessRun(CORVANTA_EXE, tmp_.path(), args);
    o.unset = {"OSTREL_SKIN_PREVIEWS"};
    for (const auto& [name, value] : env) o.env.emplace_back(name, value);
    const testsupport::ProgramEnd end = testsupport::runToEnd(o, std::chrono::minutes(3));
    return {end.status, end.log};
  }

  gamecopy::TempDir tmp_;
  std::string copy_;
  std::vector<std::string> args_;
};

TEST_F(PreviewProgram, DrawsEachPieceIntoPicturesAndTablesThenEnds) {
  const std::string out = tmp_ / "out";
  const Run r = run({{"OSTREL_PIECE_PREVIEWS", out},
                     {"OSTREL_PIECE_PALETTE", "0,0"},
                     {"OSTREL_PIECE_IDS", "5,,7"},
                     {"OSTREL_PIECE_STAMP", "stamp-1"}});
  ASSERT_EQ(r.status, 0) << r.err;
  if (std::getenv("CORVANTA_PRINT_RUN")) std::fprintf(stderr, "%s", r.err.c_str());
  EXPECT_NE(r.err.find("ostrel: превью кусков: 3 -> " + out + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(gamecopy::readFile(out + "/done"), "3\n");
  EXPECT_EQ(gamecopy::readFile(out + "/stamp"), "stamp-1");
  EXPECT_EQ(gamecopy::readFile(out + "/progress"), "2 3\n");
  EXPECT_EQ(gamecopy::readFile(out + "/bounds.txt"), "5 0 0 -1 2 3 0.5\n7 -1 0 -1 1 1 1\n");
  // Piece 0 is not in the palette: no line anywhere, no picture.
  EXPECT_FALSE(std::filesystem::exists(out + "/0.png"));
  const std::string surface = gamecopy::readFile(out + "/surface.txt");
  EXPECT_EQ(surface, "5 0.5 3 0 2 1 1 1 1 0 0 2 3\n7 1 1 -1 1 1 1 1 1 -1 0 1 1\n");
  const std::string sides = gamecopy::readFile(out + "/sides.txt");
  EXPECT_EQ(std::count(sides.begin(), sides.end(), '\n'), 2) << sides;
  EXPECT_EQ(sides.find("-1"), std::string::npos) << "every side shot was read: " << sides;
  for (const char* name : {"/5.png", "/5.front.png", "/5.view.png", "/7.png", "/7.front.png", "/7.view.png"}) {
    const Image p = read(out + name);
    EXPECT_GT(p.width, 0) << name;
    EXPECT_LE(std::max(p.width, p.height), 512) << name;
  }
  // The flat front view of the red front face is mostly opaque red.
  const Image front = read(out + "/5.front.png");
  size_t red = 0;
  for (size_t i = 0; i < front.pixels.size(); i += 4)
    if (front.pixels[i] > 150 && front.pixels[i + 1] < 90 && front.pixels[i + 3] > 200) ++red;
  EXPECT_GT(red, front.pixels.size() / 4 / 2) << "red pixels of the front";
  const std::string views = gamecopy::readFile(out + "/views.txt");
  EXPECT_EQ(views.substr(0, 2), "5 ");
  for (const char* temp : {"/.black.png", "/.white.png", "/.side.png", "/progress.part"})
    EXPECT_FALSE(std::filesystem::exists(out + temp)) << temp;
  if (const char* keep = std::getenv("CORVANTA_SHOT_DIR"))
    for (const char* name : {"5.png", "5.front.png", "5.view.png", "7.png"})
      gamecopy::writeFile(std::string(keep) + "/piece_preview_" + name, gamecopy::readFile(out + "/" + name));
}

TEST_F(PreviewProgram, BadPaletteAndUnwritableFolderEndWithOne) {
  const Run noPalette = run({{"OSTREL_PIECE_PREVIEWS", tmp_ / "out"}, {"OSTREL_PIECE_IDS", "5"}});
  EXPECT_EQ(noPalette.status, 1);
  EXPECT_NE(noPalette.err.find("ostrel: превью кусков — нет OSTREL_PIECE_PALETTE\n"), std::string::npos);
  const Run outside = run({{"OSTREL_PIECE_PREVIEWS", tmp_ / "out"}, {"OSTREL_PIECE_PALETTE", "0,99"}});
  EXPECT_EQ(outside.status, 1) << "a chapter past the game's table";
  const Run unwritable = run({{"OSTREL_PIECE_PREVIEWS", tmp_ / "no/such/folder"},
                              {"OSTREL_PIECE_PALETTE", "0,0"},
                              {"OSTREL_PIECE_IDS", ""}});
  EXPECT_EQ(unwritable.status, 1) << unwritable.err;
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "no/such/folder/done"));
}

TEST_F(PreviewProgram, AMapAreaSeenFromInFrontOfThePlayingLevel) {
  addLevel();
  const std::string file = tmp_ / "area.png";
  const Run r = run({{"OSTREL_MAP_PREVIEW", file}, {"OSTREL_MAP_REGION", "0,0,20,10"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("ostrel: превью карты (0.0, 0.0)–(20.0, 10.0) -> " + file + "\n"), std::string::npos) << r.err;
  // The whole frame, as the presenter wrote it.
  const Image picture = read(file);
  EXPECT_GT(picture.width, 0);
  EXPECT_GT(picture.height, 0);
  if (const char* keep = std::getenv("CORVANTA_SHOT_DIR"))
    gamecopy::writeFile(std::string(keep) + "/map_preview.png", gamecopy::readFile(file));
  const Run noRegion = run({{"OSTREL_MAP_PREVIEW", file}});
  EXPECT_EQ(noRegion.status, 1);
  EXPECT_NE(noRegion.err.find("ostrel: превью карты — нет OSTREL_MAP_REGION\n"), std::string::npos) << noRegion.err;
}

// The area shot's file planted with a link to an outside file, a FIFO or /dev/zero: the shot
// replaces it, the outside file is kept, and the run ends.
TEST_F(PreviewProgram, TheAreaShotReplacesWhatIsPlantedAtItsName) {
  addLevel();
  const std::string file = tmp_ / "area.png", victim = tmp_ / "victim";
  gamecopy::writeFile(victim, "kept");
  for (int plant = 0; plant < 3; ++plant) {
    SCOPED_TRACE(plant);
    std::filesystem::remove(file);
    const int planted = plant == 0   ? ::symlink(victim.c_str(), file.c_str())
                        : plant == 1 ? ::mkfifo(file.c_str(), 0644)
                                     : ::symlink("/dev/zero", file.c_str());
    ASSERT_EQ(planted, 0);
    const Run r = run({{"OSTREL_MAP_PREVIEW", file}, {"OSTREL_MAP_REGION", "0,0,20,10"}});
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_GT(read(file).width, 0);
    EXPECT_EQ(gamecopy::readFile(victim), "kept");
  }
}

// Another program holds the level's folder lock for good: the game started on it gives up at the
// wait's end saying the level is busy, and a SIGTERM meanwhile still ends it.
TEST_F(PreviewProgram, ALevelHeldElsewhereNeitherFreezesTheGameNorKeepsItFromSigterm) {
  addLevel();
  const std::string folder = tmp_ / "data/levels/area";
  const int holder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  const Run busy = run({});
  EXPECT_EQ(busy.status, 1) << busy.err;
  EXPECT_NE(busy.err.find("ostrel: уровень area: уровень занят другой программой\n"), std::string::npos)
      << busy.err;

  testsupport::ProgramChild child;
  std::vector<std::string> args = {"--no-launcher", copy_, "--level", "area", "--test"};
  ASSERT_GT(child.start(testsupport::windowlessRun(CORVANTA_EXE, tmp_.path(), args)), 0);
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  const int status = child.wait(std::chrono::seconds(60));
  EXPECT_NE(status, -1) << "still running after SIGTERM";
  EXPECT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ::close(holder);
}

}  // namespace
