// The stand-in heroine drawn by the real 3D renderer on Mesa, three times side by side: as she
// is, wearing a model fitted from a plain mesh of her shape (orange), and with the guest's blue
// shirt on a dark texture.
#include <gtest/gtest.h>

#include "platform/dressing/Dressing.h"
#include "platform/skins/AutoRig.h"
#include "platform/skins/HeroineModel.h"
#include "scene3d/Cast.h"
#include "scene3d/SkinnedMesh.h"
#include "support/heroine/HeroineFixtures.h"
#include "support/png/PngReference.h"
#include "support/render3d/GoldenFrame.h"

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

}  // namespace
