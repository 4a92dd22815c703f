// The skin-preview run: the real program on a synthetic copy, with no visible window as the
// launcher starts it, goes through every skin after the menu has settled, writes a matted picture
// of each, the stamp and "done" and exits. The copy's figure is a stand-in: a textured box with
// the body and effect nodes of a heroine figure, for every model number the skins name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/png/Png.h"
#include "scene3d/Image2D.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/m3g/M3GWriter.h"
#include "support/program/Program.h"

namespace {

using m3gtest::Fields;
using m3gtest::M3GWriter;

constexpr int kFigureResource = 400;

// A box 0.3 × 1.75 × 0.2 (soles at 0) textured with four colours in each of the bodies 102, 103
// and 104, beside the effect nodes 105, 106 and 110, all under one root group.
std::string boxFigure() {
  M3GWriter w;
  w.header();
  const int image = w.add(M3GWriter::kImage2D, Fields()
                                                   .object3D(0)
                                                   .u8(m3g::kFormatRGBA)
                                                   .boolean(false)
                                                   .i32(2)
                                                   .i32(2)
                                                   .i32(0)
                                                   .i32(16)
                                                   .raw({220, 40, 40, 255, 40, 200, 40, 255, 40, 40, 220, 255, 230, 200, 30, 255}));
  Fields tex;
  tex.transformable(0).i32(image).u8(0).u8(0).u8(0).u8(m3g::kFuncReplace).u8(m3g::kWrapClamp).u8(m3g::kWrapClamp);
  tex.u8(m3g::kFilterBaseLevel).u8(m3g::kFilterNearest);
  const int texture = w.add(M3GWriter::kTexture2D, tex);
  const int appearance = w.add(M3GWriter::kAppearance, Fields().object3D(0).u8(0).i32(0).i32(0).i32(0).i32(0).i32(1).i32(texture));
  // Six faces of four corners each, in centimetres.
  const int x0 = -15, x1 = 15, y0 = 0, y1 = 175, z0 = -10, z1 = 10;
  const int corners[6][4][3] = {{{x0, y0, z1}, {x1, y0, z1}, {x0, y1, z1}, {x1, y1, z1}},
                                {{x1, y0, z0}, {x0, y0, z0}, {x1, y1, z0}, {x0, y1, z0}},
                                {{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z1}, {x1, y1, z0}},
                                {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z0}, {x0, y1, z1}},
                                {{x0, y1, z1}, {x1, y1, z1}, {x0, y1, z0}, {x1, y1, z0}},
                                {{x0, y0, z0}, {x1, y0, z0}, {x0, y0, z1}, {x1, y0, z1}}};
  Fields pos;
  pos.object3D(0).u8(m3g::kComponentShort).u8(3).u8(0).u16(24);
  for (const auto& face : corners)
    for (const auto& c : face)
      for (int a = 0; a < 3; ++a) pos.u16(c[a] & 0xFFFF);
  const int positions = w.add(M3GWriter::kVertexArray, pos);
  Fields uv;
  uv.object3D(0).u8(m3g::kComponentFloat).u8(2).u8(0).u16(24);
  for (int f = 0; f < 6; ++f)
    for (float v : {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f}) uv.f32(v);
  const int uvs = w.add(M3GWriter::kVertexArray, uv);
  Fields vb;
  vb.object3D(0).u8(255).u8(255).u8(255).u8(255).i32(positions).vec3(0, 0, 0).f32(0.01f).i32(0).i32(0);
  vb.i32(1).i32(uvs).vec3(0, 0, 0).f32(1.0f);
  const int buffer = w.add(M3GWriter::kVertexBuffer, vb);
  Fields strips;
  strips.object3D(0).u8(128).i32(24);
  for (int i = 0; i < 24; ++i) strips.i32(i);
  strips.i32(6);
  for (int f = 0; f < 6; ++f) strips.i32(4);
  const int indices = w.add(M3GWriter::kTriangleStripArray, strips);
  std::vector<int> children;
  for (int id : {102, 103, 104}) {
    const int mesh = w.add(M3GWriter::kMesh, Fields().node(id * 10).i32(buffer).i32(1).i32(indices).i32(appearance));
    children.push_back(w.add(M3GWriter::kGroup, Fields().node(id).i32(1).i32(mesh)));
  }
  for (int id : {105, 106, 110}) children.push_back(w.add(M3GWriter::kGroup, Fields().node(id).i32(0)));
  Fields root;
  root.node(1).i32(static_cast<int32_t>(children.size()));
  for (int c : children) root.i32(c);
  w.add(M3GWriter::kGroup, root);
  const m3gtest::ByteVector bytes = w.file();
  return std::string(bytes.begin(), bytes.end());
}

// Every asset model number up to 16 is the box, without a texture record.
std::string assetTable() {
  gamecopy::DataWriter d;
  d.u16(17);
  for (int i = 0; i < 17; ++i) d.u16(kFigureResource).u16(0xFFFF);
  return d.bytes;
}

class SkinPreviewProgram : public testing::Test {
 protected:
  void SetUp() override {
    gamecopy::GameCopy copy;
    gamecopy::addGameData(copy);
    if (withFigure()) {
      copy.addFile("res/assets.bin", assetTable());
      copy.addFile("res/" + gamecopy::resourceName(kFigureResource), boxFigure());
    }
    copy_ = copy.writeApp(tmp_.path());
    gamecopy::makeDirs(tmp_ / "out");
    gamecopy::makeDirs(tmp_ / "data/skins/mine");
    gamecopy::writeFile(tmp_ / "data/skins/mine/name", "Mine");
    // Its own texture: opaque magenta.
    std::vector<unsigned char> magenta;
    for (int i = 0; i < 16; ++i) magenta.insert(magenta.end(), {255, 0, 255, 255});
    std::string png;
    port::gfx::encodePNG(4, 4, magenta.data(), &png);
    gamecopy::writeFile(tmp_ / "data/skins/mine/texture.png", png);
  }
  virtual bool withFigure() const { return false; }

  struct Run {
    int status = -1;
    std::string err;
  };

  Run run(const std::vector<std::pair<const char*, std::string>>& env) {
    testsupport::ProgramOptions o = testsupport::windowlessRun(CORVANTA_EXE, tmp_.path(), {"--no-launcher", copy_});
    // Its own window size unless a case gives one.
    o.unset = {"OSTREL_PIECE_PREVIEWS", "OSTREL_WINDOW_SIZE"};
    for (const auto& [name, value] : env) o.env.emplace_back(name, value);
    const testsupport::ProgramEnd end = testsupport::runToEnd(o, std::chrono::minutes(3));
    return {end.status, end.log};
  }

  gamecopy::TempDir tmp_;
  std::string copy_;
};

TEST_F(SkinPreviewProgram, WithoutModelsEverySkinIsReportedThenStampAndDone) {
  const std::string out = tmp_ / "out";
  const Run r = run({{"OSTREL_SKIN_PREVIEWS", out},
                     {"OSTREL_WINDOW_SIZE", "1024x768"},
                     {"SDL_VIDEODRIVER", "offscreen"},
                     {"OSTREL_SKIN_EXPORT", "game:runner|" + (tmp_ / "runner.png")},
                     {"OSTREL_SKIN_TEMPLATE", tmp_ / "vessa-template.glb"}});
  ASSERT_EQ(r.status, 0) << r.err;
  if (std::getenv("CORVANTA_PRINT_RUN")) std::fprintf(stderr, "%s", r.err.c_str());
  EXPECT_NE(r.err.find("ostrel: превью героини: 11 -> " + out + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(gamecopy::readFile(out + "/done"), "11\n");
  const std::string stamp = gamecopy::readFile(out + "/stamp");
  EXPECT_NE(stamp.find("\ngame:runner\n"), std::string::npos) << stamp;
  EXPECT_NE(stamp.find("\nmine"), std::string::npos) << stamp;
  // Without the game's models every skin's shots are empty: no picture, one line each.
  for (const char* key : {"", "game:vessa-day", "game:boss", "mine"})
    EXPECT_NE(r.err.find(std::string("ostrel: превью «") + key + "» не вышло\n"), std::string::npos) << key;
  EXPECT_NE(r.err.find("ostrel: текстура «game:runner» — нет текстуры\n"), std::string::npos) << r.err;
  if (const char* keep = std::getenv("CORVANTA_SHOT_DIR"))
    for (const auto& e : std::filesystem::directory_iterator(out))
      gamecopy::writeFile(std::string(keep) + "/skin_preview_" + e.path().filename().string(), gamecopy::readFile(e.path()));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "runner.png"));
  EXPECT_FALSE(std::filesystem::exists(tmp_ / "vessa-template.glb"));
  for (const char* temp : {"/.black.png", "/.white.png"}) EXPECT_FALSE(std::filesystem::exists(out + temp)) << temp;
}

class SkinPreviewOfFigures : public SkinPreviewProgram {
 protected:
  bool withFigure() const override { return true; }
};

port::gfx::Image readPng(const std::string& path) {
  port::gfx::Image image;
  const std::string bytes = gamecopy::readFile(path);
  if (!bytes.empty())
    port::gfx::decodePNG(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), image, false);
  return image;
}

TEST_F(SkinPreviewOfFigures, EachSkinIsPhotographedOnItsOwn) {
  const std::string out = tmp_ / "out";
  const Run r = run({{"OSTREL_SKIN_PREVIEWS", out},
                     {"OSTREL_WINDOW_SIZE", "1024x768"},
                     {"SDL_VIDEODRIVER", "offscreen"},
                     {"OSTREL_SKIN_EXPORT", "game:vessa-dusk|" + (tmp_ / "dusk.png")}});
  ASSERT_EQ(r.status, 0) << r.err;
  if (std::getenv("CORVANTA_PRINT_RUN")) std::fprintf(stderr, "%s", r.err.c_str());
  EXPECT_EQ(gamecopy::readFile(out + "/done"), "11\n");
  EXPECT_EQ(r.err.find("не вышло"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("ostrel: текстура «game:vessa-dusk» 2x2 -> " + (tmp_ / "dusk.png") + "\n"), std::string::npos)
      << r.err;
  EXPECT_EQ(readPng(tmp_ / "dusk.png").width, 2);
  size_t pictures = 0;
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    if (name.size() < 4 || name.substr(name.size() - 4) != ".png") continue;
    ++pictures;
    const port::gfx::Image p = readPng(e.path());
    ASSERT_GT(p.width, 12) << name;
    // Cropped to the box with its margin: the corners are clear, the middle is opaque.
    EXPECT_EQ(p.pixels[3], 0) << name;
    const unsigned char* mid = &p.pixels[(size_t(p.height / 2) * size_t(p.width) + size_t(p.width / 2)) * 4];
    EXPECT_EQ(mid[3], 255) << name;
    if (const char* keep = std::getenv("CORVANTA_SHOT_DIR"))
      gamecopy::writeFile(std::string(keep) + "/skin_preview_" + name, gamecopy::readFile(e.path()));
  }
  EXPECT_EQ(pictures, 11u);
  // The custom skin wears its own magenta texture.
  bool found = false;
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    if (name.find("mine") == std::string::npos) continue;
    found = true;
    const port::gfx::Image p = readPng(e.path());
    const unsigned char* mid = &p.pixels[(size_t(p.height / 2) * size_t(p.width) + size_t(p.width / 2)) * 4];
    EXPECT_GT(mid[0], 150);
    EXPECT_LT(mid[1], 60);
    EXPECT_GT(mid[2], 150);
  }
  EXPECT_TRUE(found);
}

}  // namespace
