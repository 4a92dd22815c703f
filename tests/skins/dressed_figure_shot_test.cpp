// The stand-in heroine drawn by the real 3D renderer on Mesa, three times side by side: as she
// is, wearing a model fitted from a plain mesh of her shape (orange), and with the guest's blue
// shirt on a dark texture; and her own striped look worn at once beside the same look read by a
// worker while the loading page shows.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/dressing/Dressing.h"
#include "platform/skins/AutoRig.h"
#include "platform/skins/HeroineModel.h"
#include "scene3d/Cast.h"
#include "scene3d/SkinnedMesh.h"
#include "support/files/Files.h"
#include "support/heroine/HeroineFixtures.h"
#include "support/png/PngReference.h"
#include "support/render3d/GoldenFrame.h"
#include "support/wait/WaitUntil.h"

namespace {

using DressedShot = Golden<GLES20Golden>;
namespace autorig = port::platform::autorig;
namespace gltf = port::platform::gltf;

// The template's body as a plain orange mesh with no skeleton: fitted by its shape alone.
gltf::Model fittedOrange() {
  const gltf::Model t = heroinefixture::templateModel();
  gltf::Scene scene;
  gltf::Node node;
  node.world = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  node.mesh = 0;
  scene.nodes.push_back(node);
  gltf::Primitive p;
  p.positions = t.positions;
  p.uvs = t.uvs;
  p.indices.assign(t.indices.begin(), t.indices.end());
  p.material = 0;
  p.vertexKey = "0";
  scene.meshes.push_back({"body", {p}});
  gltf::Material m;
  m.color = {1, 0.5f, 0, 1};
  scene.materials.push_back(m);
  gltf::Model out;
  autorig::Report report;
  std::string error;
  EXPECT_TRUE(autorig::fit(scene, t, &out, &report, &error)) << error;
  return out;
}

TEST_F(DressedShot, PlainWornAndBlueShirted) {
  ReferenceCountedPointer<Camera> camera;
  auto world = makeWorld(camera);
  camera->setTranslation(0, 0.9f, 4.2f);

  auto plain = heroinefixture::heroineFigure();
  plain->setTranslation(-1.3f, 0, 0);
  auto worn = heroinefixture::heroineFigure();
  std::string error;
  ASSERT_TRUE(port::platform::heroine::wearModel(worn, fittedOrange(), nullptr, &error)) << error;
  port::platform::heroine::hideOthers(worn, m3g::m3g_cast<m3g::Node>(worn->find(102)));
  auto shirted = heroinefixture::heroineFigure();
  shirted->setTranslation(1.3f, 0, 0);
  {
    // A dark grey texture, so that the whole torso turns blue.
    constexpr int W = 64;
    ReferenceCountedPointer<Image2D> image(new Image2D());
    image->set(kFormatRGBA, W, W);
    midp::array<signed char> data(W * W * 4);
    for (int i = 0; i < data.length; ++i) data[i] = static_cast<signed char>(i % 4 == 3 ? 255 : 50);
    image->commit(data);
    m3g::SkinnedMesh* mesh = port::platform::heroine::findSkinned(shirted);
    for (int s = 0; s < mesh->getSubmeshCount(); ++s)
      m3g::m3g_cast<Appearance>(mesh->getAppearance(s))->getTexture(0)->setImage(image);
    port::platform::skins::recolorShirt(shirted, port::platform::skins::lookOf(""));
  }
  for (auto* figure : {plain.operator->(), worn.operator->(), shirted.operator->()}) world->addChild(figure);
  drawWorld(world);
  const std::vector<unsigned char> q = readQuarter("dressed_figures");
  const int w = kW / kScale, h = kH / kScale;
  if (const char* dir = std::getenv("CORVANTA_SHOT_DIR")) {
    std::vector<std::vector<unsigned char>> rows(h);
    for (int y = 0; y < h; ++y) rows[y].assign(q.begin() + y * w * 3, q.begin() + (y + 1) * w * 3);
    testsupport::PngSpec spec;
    spec.width = w, spec.height = h, spec.colourType = PNG_COLOR_TYPE_RGB;
    std::string png;
    ASSERT_TRUE(testsupport::libpngWrite(spec, rows, &png));
    std::ofstream(std::string(dir) + "/dressed_figures.png", std::ios::binary) << png;
  }
  int orange = 0, blue = 0, background = 0;
  for (int i = 0; i < w * h; ++i) {
    const unsigned char* p = &q[static_cast<size_t>(i) * 3];
    if (p[0] > 180 && p[1] > 90 && p[1] < 160 && p[2] < 60) ++orange;
    if (p[2] > 60 && p[2] > p[0] + 30 && p[1] > p[0]) ++blue;
    if (p[0] == 0x20 && p[1] == 0x30 && p[2] == 0x48) ++background;
  }
  EXPECT_GT(orange, w * h / 200) << "the worn model";
  EXPECT_GT(blue, w * h / 400) << "the blue shirt";
  EXPECT_GT(background, w * h / 2) << "the rest is background";
}

// The first level start wears the same figure whether the own look was read at once or beside
// the game thread.
TEST_F(DressedShot, OwnLookReadBesideTheGameWearsTheSameFigure) {
  namespace skins = port::platform::skins;
  // Orange and green bands across the template's one picture.
  constexpr int side = 1024;
  std::vector<std::vector<unsigned char>> rows(side, std::vector<unsigned char>(side * 3));
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const bool band = (y / 64) % 2 == 0;
      rows[y][x * 3] = band ? 240 : 40;
      rows[y][x * 3 + 1] = band ? 120 : 200;
      rows[y][x * 3 + 2] = band ? 20 : 40;
    }
  testsupport::PngSpec spec;
  spec.width = spec.height = side;
  spec.colourType = PNG_COLOR_TYPE_RGB;
  std::string picture;
  ASSERT_TRUE(testsupport::libpngWrite(spec, rows, &picture));
  gltf::Model model = heroinefixture::templateModel();
  model.parts = {{0, uint32_t(model.indices.size()), gltf::Bytes(picture), "image/png", false, false}};
  const std::string file = gltf::glbBytes(model);
  testsupport::TempDir dir;
  skins::Look look;
  look.modelPath = dir / "model.glb";
  ASSERT_TRUE(testsupport::writeFile(look.modelPath, file));

  auto shot = [this](m3g::Node* figure) {
    ReferenceCountedPointer<Camera> camera;
    auto world = makeWorld(camera);
    camera->setTranslation(0, 0.9f, 4.2f);
    world->addChild(figure);
    drawWorld(world);
    return readQuarter("own_look");
  };
  auto atOnce = heroinefixture::heroineFigure();
  skins::dress(atOnce, look, *skins::preparedOwnLook(look));
  const std::vector<unsigned char> before = shot(atOnce);

  // The same bytes as a file not read before.
  const std::string next = dir / "next.glb";
  ASSERT_TRUE(testsupport::writeFile(next, file));
  ASSERT_EQ(std::rename(next.c_str(), look.modelPath.c_str()), 0);
  auto beside = heroinefixture::heroineFigure();
  skins::startDressingOwnFigure(beside, look);
  ASSERT_TRUE(testsupport::waitUntil([] { return skins::finishDressingOwnFigure(); }));
  const std::vector<unsigned char> after = shot(beside);

  const int w = kW / kScale, h = kH / kScale;
  if (const char* out = std::getenv("CORVANTA_SHOT_DIR")) {
    std::vector<std::vector<unsigned char>> pair(h);
    for (int y = 0; y < h; ++y) {
      pair[y].assign(before.begin() + y * w * 3, before.begin() + (y + 1) * w * 3);
      pair[y].insert(pair[y].end(), after.begin() + y * w * 3, after.begin() + (y + 1) * w * 3);
    }
    testsupport::PngSpec both;
    both.width = w * 2, both.height = h, both.colourType = PNG_COLOR_TYPE_RGB;
    std::string png;
    ASSERT_TRUE(testsupport::libpngWrite(both, pair, &png));
    std::ofstream(std::string(out) + "/own_look.png", std::ios::binary) << png;
  }
  int orange = 0, green = 0;
  for (int i = 0; i < w * h; ++i) {
    const unsigned char* p = &after[static_cast<size_t>(i) * 3];
    if (p[0] > 150 && p[1] > 60 && p[1] < 150 && p[2] < 60) ++orange;
    if (p[1] > 120 && p[1] > p[0] + 60 && p[2] < 80) ++green;
  }
  EXPECT_GT(orange, w * h / 400) << "the look's orange bands";
  EXPECT_GT(green, w * h / 400) << "the look's green bands";
  EXPECT_EQ(after, before);
}

}  // namespace
