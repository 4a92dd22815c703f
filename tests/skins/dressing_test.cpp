// Dressing the stand-in heroine: the figure the runner loads, every look on the figure, a
// player's model worn in place of her mesh (pose, size and name checks, masks and culling), and
// the guest's blue shirt on the texels of her torso.
#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/M3GAssets.h"
#include "gfx/png/Png.h"
#include "platform/dressing/Dressing.h"
#include "platform/settings/Settings.h"
#include "platform/skins/Gltf.h"
#include "platform/skins/HeroineModel.h"
#include "platform/skins/SkinStore.h"
#include "platform/textures/TexturePack.h"
#include "scene3d/Appearance.h"
#include "scene3d/Cast.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "support/capture/StderrCapture.h"
#include "support/files/Files.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/heroine/HeroineFixtures.h"

namespace skins = port::platform::skins;
namespace heroine = port::platform::heroine;
namespace gltf = port::platform::gltf;
namespace settings = port::platform::settings;
namespace fs = std::filesystem;

testing::Environment* const kPlayerFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

namespace {

class Dressing : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    std::error_code ec;
    fs::remove_all(skins::folder(), ec);
    fs::create_directories(skins::folder(), ec);
    settings::erase("skin");
    skins::rescan();
  }
  static std::string skin(const std::string& id) {
    const std::string dir = skins::folder() + "/" + id;
    fs::create_directories(dir);
    skins::rescan();
    return dir;
  }
};

m3g::Node* node(m3g::Node* root, int id) { return m3g::m3g_cast<m3g::Node>(root->find(id)); }

std::string png(int w, int h, const std::vector<unsigned char>& rgba) {
  std::string out;
  port::gfx::encodePNG(w, h, rgba.data(), &out);
  return out;
}

TEST_F(Dressing, TheFigureTheRunnerLoads) {
  struct Case {
    const char* key;
    int asked, figure;
  } cases[] = {{"", 7, 7}, {"game:vessa-night", 7, 9}, {"game:runner", 7, 7}, {"game:runner", 12, 12}, {"game:ghost", 7, 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    skins::select(c.key);
    EXPECT_EQ(ostrel_player_model(c.asked), c.figure);
  }
}

TEST_F(Dressing, EveryLookKeepsItsBodyAndDropsTheOthers) {
  std::vector<std::string> keys = {""};
  for (const skins::GameModel& m : skins::kGameModels) keys.emplace_back(m.key);
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    auto figure = heroinefixture::heroineFigure();
    const skins::Look look = skins::lookOf(key);
    m3g::SkinnedMesh* own = heroine::findSkinned(node(figure, 102));
    testsupport::StderrCapture log;
    skins::dress(figure, look);
    const std::string text = log.text();
    for (int id : {102, 103, 104}) EXPECT_EQ(node(figure, id) != nullptr, id == look.body) << id;
    EXPECT_EQ(text.find("нет узлов эффектов"), std::string::npos) << text;
    if (look.body == 102) {
      EXPECT_EQ(heroine::findSkinned(figure), own);
    }
  }

  // A body the figure lacks: the heroine's is dressed instead.
  auto figure = heroinefixture::heroineFigure();
  skins::Look runner = skins::lookOf("game:runner");
  M3GAssets::orphanNode(node(figure, 103));
  skins::dress(figure, runner);
  EXPECT_NE(node(figure, 102), nullptr);
  EXPECT_EQ(node(figure, 104), nullptr);

  // A figure without an effect node is dressed, with one line.
  figure = heroinefixture::heroineFigure();
  M3GAssets::orphanNode(node(figure, 106));
  testsupport::StderrCapture log;
  skins::Look night = skins::lookOf("game:vessa-night");
  skins::dress(figure, night);
  EXPECT_NE(log.text().find("ostrel: героиня — в модели 9 нет узлов эффектов 105, 106, 110\n"), std::string::npos);
  EXPECT_NE(node(figure, 102), nullptr);
}

TEST_F(Dressing, OwnTexturesAndModels) {
  // A texture that is not a PNG, a PNG whose header claims 9000 × 9000, and a good 4 × 2 PNG.
  testsupport::writeFile(skin("junk") + "/texture.png", "not a png");
  std::string huge = png(3, 3, std::vector<unsigned char>(36, 200));
  huge[16] = 0, huge[17] = 0, huge[18] = char(0x23), huge[19] = char(0x28);
  huge[20] = 0, huge[21] = 0, huge[22] = char(0x23), huge[23] = char(0x28);
  testsupport::writeFile(skin("huge") + "/texture.png", huge);
  testsupport::writeFile(skin("good") + "/texture.png", png(4, 2, std::vector<unsigned char>(32, 90)));
  // A model: the template itself, and a file that is no glTF.
  std::string error;
  ASSERT_TRUE(gltf::write(skin("model") + "/model.glb", heroinefixture::templateModel(), &error)) << error;
  testsupport::writeFile(skin("broken") + "/model.glb", "glTF nonsense");

  for (const char* key : {"junk", "huge"}) {
    SCOPED_TRACE(key);
    auto figure = heroinefixture::heroineFigure();
    m3g::Image2D* before = skins::firstTextureImage(node(figure, 102));
    testsupport::StderrCapture log;
    skins::dress(figure, skins::lookOf(key));
    EXPECT_NE(log.text().find("ostrel: не прочитать текстуру скина " + skins::folder() + "/" + key + "/texture.png\n"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(skins::firstTextureImage(node(figure, 102)), before);
  }
  {
    auto figure = heroinefixture::heroineFigure();
    testsupport::StderrCapture log;
    skins::dress(figure, skins::lookOf("good"));
    EXPECT_NE(log.text().find("/good/texture.png (4x2), заменено 2\n"), std::string::npos) << log.text();
    EXPECT_EQ(skins::firstTextureImage(node(figure, 102))->getWidth(), 4);
  }
  {
    auto figure = heroinefixture::heroineFigure();
    m3g::SkinnedMesh* own = heroine::findSkinned(figure);
    testsupport::StderrCapture log;
    skins::dress(figure, skins::lookOf("broken"));
    EXPECT_NE(log.text().find("ostrel: своя модель " + skins::folder() + "/broken/model.glb — "), std::string::npos);
    EXPECT_EQ(heroine::findSkinned(figure), own);
  }
  {
    auto figure = heroinefixture::heroineFigure();
    m3g::SkinnedMesh* own = heroine::findSkinned(figure);
    m3g::Group* skeleton = own->getSkeleton();
    const int vertices = own->getVertexBuffer()->getVertexCount();
    testsupport::StderrCapture log;
    skins::dress(figure, skins::lookOf("model"));
    const std::string text = log.text();
    m3g::SkinnedMesh* worn = heroine::findSkinned(figure);
    ASSERT_NE(worn, nullptr);
    EXPECT_NE(worn, own);
    EXPECT_EQ(worn->getSkeleton(), skeleton);
    EXPECT_EQ(worn->getVertexBuffer()->getVertexCount(), vertices);
    EXPECT_EQ(worn->getSubmeshCount(), 1);
    EXPECT_NE(text.find("/model/model.glb — " + std::to_string(vertices) + " вершин"), std::string::npos) << text;
    EXPECT_NE(text.find("частей 1\n"), std::string::npos) << text;
    // The worn part shows its own picture (the template's 2 × 2).
    EXPECT_EQ(skins::firstTextureImage(node(figure, 102))->getWidth(), 2);
  }
}

// The figure's rest pose as model inverse binds, so that the template fits it exactly.
gltf::Model wearable() { return heroinefixture::templateModel(); }

TEST(WearModel, ChecksBeforeAnythingChanges) {
  struct Case {
    const char* name;
    std::function<void(gltf::Model&)> change;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"as it is", [](gltf::Model&) {}, ""},
      {"spine 0.01 away", [](gltf::Model& m) { m.inverseBind[16 * 6 + 12] += 0.01f; }, ""},
      {"spine 0.03 away", [](gltf::Model& m) { m.inverseBind[16 * 6 + 12] += 0.03f; },
       "bone \"spine\" is moved or rotated: restore the template pose"},
      {"a capitalised bone", [](gltf::Model& m) { m.bones[7].name = "Chest"; },
       "bone \"Chest\" is not in the template (vessa-template.glb): the skeleton must be Vessa's"},
      {"a subset of the bones",
       [](gltf::Model& m) {
         // Only the first ten bones, the rest of the weights on the pelvis.
         m.bones.resize(10);
         m.inverseBind.resize(160);
         for (size_t i = 0; i < m.joints.size(); ++i)
           if (m.joints[i] >= 10) m.joints[i] = 1;
       },
       ""},
      {"uvs short", [](gltf::Model& m) { m.uvs.pop_back(); },
       "the model has different counts of vertices, UVs and weights"},
      {"an index past the end", [](gltf::Model& m) { m.indices[5] = uint32_t(m.positions.size() / 3); },
       "an index is past the last vertex"},
      {"65535 vertices",
       [](gltf::Model& m) {
         const size_t add = 65535 - m.positions.size() / 3;
         for (size_t i = 0; i < add; ++i) {
           m.positions.insert(m.positions.end(), {0, 1, 0});
           m.uvs.insert(m.uvs.end(), {0, 0});
           m.joints.insert(m.joints.end(), {1, 0, 0, 0});
           m.weights.insert(m.weights.end(), {1, 0, 0, 0});
         }
       },
       ""},
      {"65536 vertices",
       [](gltf::Model& m) {
         const size_t add = 65536 - m.positions.size() / 3;
         for (size_t i = 0; i < add; ++i) {
           m.positions.insert(m.positions.end(), {0, 1, 0});
           m.uvs.insert(m.uvs.end(), {0, 0});
           m.joints.insert(m.joints.end(), {1, 0, 0, 0});
           m.weights.insert(m.weights.end(), {1, 0, 0, 0});
         }
       },
       "more than 65535 vertices"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gltf::Model model = wearable();
    c.change(model);
    auto figure = heroinefixture::heroineFigure();
    m3g::SkinnedMesh* own = heroine::findSkinned(figure);
    std::string error;
    const bool ok = heroine::wearModel(figure, model, nullptr, &error);
    EXPECT_EQ(ok, c.error.empty()) << error;
    if (!ok) {
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(heroine::findSkinned(figure), own);
    } else {
      m3g::SkinnedMesh* worn = heroine::findSkinned(figure);
      EXPECT_NE(worn, own);
      ASSERT_EQ(worn->getVertexBuffer()->getVertexCount(), int(model.positions.size() / 3));
      // The stored 16-bit positions, scaled back, are the model's to within a step of 1.75 / 65000.
      float sb[4];
      m3g::VertexArray* positions = worn->getVertexBuffer()->getPositions(sb);
      std::vector<float> got(model.positions.size());
      positions->get(0, positions->getVertexCount(), got.data());
      float worst = 0;
      for (size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::fabs(got[i] * sb[0] + sb[1 + i % 3] - model.positions[i]));
      EXPECT_LT(worst, 1e-4f);
    }
  }
  // A figure without a skinned mesh, or with a skeleton of 26 bones.
  auto bare = heroinefixture::heroineFigure();
  M3GAssets::orphanNode(node(bare, 1020));
  std::string error;
  EXPECT_FALSE(heroine::wearModel(bare, wearable(), nullptr, &error));
  EXPECT_EQ(error, "the figure has no skinned mesh");
  heroinefixture::FigureOptions more;
  more.skeletonNodes = 26;
  EXPECT_FALSE(heroine::wearModel(heroinefixture::heroineFigure(more), wearable(), nullptr, &error));
  EXPECT_EQ(error, "the figure's skeleton is not Vessa's");
}

TEST(WearModel, PartsGetMasksCullingAndTheirPictures) {
  gltf::Model model = wearable();
  const uint32_t third = uint32_t(model.indices.size() / 9 * 3);
  gltf::Part a = model.parts[0], b = a, c = a;
  a.count = third;
  a.alphaMask = true;
  b.first = third;
  b.count = third;
  b.doubleSided = true;
  b.image = "undecodable";
  c.first = 2 * third;
  c.count = uint32_t(model.indices.size()) - 2 * third;
  model.parts = {a, b, c};
  auto figure = heroinefixture::heroineFigure();
  m3g::SkinnedMesh* own = heroine::findSkinned(figure);
  auto* base = m3g::m3g_cast<m3g::Appearance>(own->getAppearance(0));
  m3g::CompositingMode* baseMode = base->getCompositingMode();
  m3g::PolygonMode* basePolygons = base->getPolygonMode();
  testsupport::StderrCapture log;
  std::string error;
  ASSERT_TRUE(heroine::wearModel(figure, model, nullptr, &error)) << error;
  EXPECT_NE(log.text().find("ostrel: своя модель — картинку части 1 не прочитать\n"), std::string::npos) << log.text();
  m3g::SkinnedMesh* worn = heroine::findSkinned(figure);
  ASSERT_EQ(worn->getSubmeshCount(), 3);
  auto* first = m3g::m3g_cast<m3g::Appearance>(worn->getAppearance(0));
  auto* second = m3g::m3g_cast<m3g::Appearance>(worn->getAppearance(1));
  ASSERT_NE(first->getCompositingMode(), nullptr);
  EXPECT_FLOAT_EQ(first->getCompositingMode()->getAlphaThreshold(), 0.5f);
  EXPECT_EQ(first->getCompositingMode()->getBlending(), baseMode ? baseMode->getBlending() : 68);
  EXPECT_EQ(first->getTexture(0)->getImage()->getWidth(), 2);  // its own picture
  ASSERT_NE(second->getPolygonMode(), nullptr);
  EXPECT_EQ(second->getPolygonMode()->getCulling(), m3g::PolygonMode::kCullNone);
  EXPECT_EQ(second->getTexture(0)->getImage(), base->getTexture(0)->getImage());  // the figure's own
  EXPECT_EQ(worn->getIndexBuffer(2)->getPrimitiveCount() * 3, int(c.count));
  // The figure's own appearance is as it was.
  EXPECT_NE(first, base);
  EXPECT_NE(second, base);
  EXPECT_EQ(base->getCompositingMode(), baseMode);
  EXPECT_EQ(base->getPolygonMode(), basePolygons);

  // A picture given for every part replaces theirs.
  auto again = heroinefixture::heroineFigure();
  midp::ReferenceCountedPointer<m3g::Image2D> picture(new m3g::Image2D());
  picture->set(m3g::kFormatRGBA, 16, 16);
  picture->commit(midp::array<signed char>(16 * 16 * 4));
  ASSERT_TRUE(heroine::wearModel(again, model, picture, &error)) << error;
  for (int s = 0; s < 3; ++s)
    EXPECT_EQ(m3g::m3g_cast<m3g::Appearance>(heroine::findSkinned(again)->getAppearance(s))->getTexture(0)->getImage(),
              picture);
}

TEST(WearModel, HideOthersLeavesTheRunnersSubtreesAndTheWornBody) {
  auto figure = heroinefixture::heroineFigure();
  testsupport::StderrCapture log;
  heroine::hideOthers(figure, nullptr);
  // The heroine's mesh (in 102) draws one empty triangle; the runner's and the boss's are whole.
  m3g::SkinnedMesh* mesh = heroine::findSkinned(figure);
  for (int s = 0; s < mesh->getSubmeshCount(); ++s) EXPECT_EQ(mesh->getIndexBuffer(s)->getPrimitiveCount(), 1);
  EXPECT_NE(log.text().find("сетка Весса (" + std::to_string(mesh->getVertexBuffer()->getVertexCount()) + " вершин) не рисуется"),
            std::string::npos);
  auto* runner = m3g::m3g_cast<m3g::Mesh>(m3g::m3g_cast<m3g::Group>(node(figure, 103))->getChild(0));
  EXPECT_EQ(runner->getIndexBuffer(0), nullptr);  // it never had one and got none
  auto other = heroinefixture::heroineFigure();
  heroine::hideOthers(other, node(other, 102));
  EXPECT_GT(heroine::findSkinned(other)->getIndexBuffer(0)->getPrimitiveCount(), 1);
}

TEST(Shirt, TorsoTexelsTurnBlue) {
  constexpr int W = 64, H = 64;
  auto figure = heroinefixture::heroineFigure();
  m3g::Node* body = node(figure, 102);
  std::vector<unsigned char> mask;
  ASSERT_TRUE(heroine::torsoMask(body, W, H, &mask));
  ASSERT_EQ(mask.size(), size_t(W * H));
  std::vector<size_t> torso;
  for (size_t j = 0; j < mask.size(); ++j)
    if (mask[j]) torso.push_back(j);
  ASSERT_GE(torso.size(), 4u);
  ASSERT_LT(torso.size(), mask.size() / 2);
  size_t outside = 0;
  while (mask[outside]) ++outside;

  // A texture with the table's colours on four torso texels, black everywhere else.
  const std::vector<std::pair<std::array<unsigned char, 3>, std::array<unsigned char, 3>>> table = {
      {{0, 0, 0}, {14, 38, 75}}, {{89, 89, 89}, {49, 136, 255}}, {{90, 90, 90}, {90, 90, 90}}, {{100, 100, 100}, {100, 100, 100}}};
  std::vector<unsigned char> px(size_t(W * H * 4), 0);
  for (size_t j = 0; j < px.size(); j += 4) px[j + 3] = 255;
  for (size_t k = 0; k < table.size(); ++k)
    std::copy(table[k].first.begin(), table[k].first.end(), px.begin() + long(torso[k] * 4));
  midp::ReferenceCountedPointer<m3g::Image2D> image(new m3g::Image2D());
  image->set(m3g::kFormatRGBA, W, H);
  midp::array<signed char> data(int(px.size()));
  for (size_t i = 0; i < px.size(); ++i) data[int(i)] = static_cast<signed char>(px[i]);
  image->commit(data);
  m3g::SkinnedMesh* mesh = heroine::findSkinned(body);
  for (int s = 0; s < mesh->getSubmeshCount(); ++s)
    m3g::m3g_cast<m3g::Appearance>(mesh->getAppearance(s))->getTexture(0)->setImage(image);

  testsupport::StderrCapture log;
  skins::recolorShirt(figure, skins::lookOf(""));
  m3g::Image2D* blue = skins::firstTextureImage(body);
  ASSERT_NE(blue, image.operator->());
  std::vector<unsigned char> out;
  const char* reason = nullptr;
  ASSERT_TRUE(port::gfx::imageRGBA(blue, &out, &reason)) << reason;
  for (size_t k = 0; k < table.size(); ++k) {
    SCOPED_TRACE(k);
    const unsigned char* p = &out[torso[k] * 4];
    EXPECT_EQ((std::array<unsigned char, 3>{p[0], p[1], p[2]}), table[k].second);
    EXPECT_EQ(p[3], 255);
  }
  EXPECT_EQ(out[outside * 4 + 2], 0) << "texels off the torso stay";
  EXPECT_NE(log.text().find("ostrel: героиня — майка гостя синяя (" + std::to_string(torso.size() - 2) + " точек)\n"),
            std::string::npos)
      << log.text();

  // No skinned mesh: no mask.
  auto bare = heroinefixture::heroineFigure();
  M3GAssets::orphanNode(node(bare, 1020));
  std::vector<unsigned char> untouched{7};
  EXPECT_FALSE(heroine::torsoMask(node(bare, 102), W, H, &untouched));
  EXPECT_EQ(untouched, std::vector<unsigned char>{7});
}

}  // namespace
