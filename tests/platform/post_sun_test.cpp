// The sun found on synthetic sky domes, and the side copies of a dome that is a slice of a ring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/post/Sun.h"
#include "runtime/core/Array.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Appearance.h"
#include "scene3d/Camera.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"

namespace pp = port::platform;
template <class T>
using Ref = midp::ReferenceCountedPointer<T>;

namespace {

// An RGBA image of w × h, black, with a white square of side s centred on pixel (cx, cy).
std::vector<uint8_t> skyImage(int w, int h, int cx, int cy, int s) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[3] = 255;
      if (x >= cx - s / 2 && x < cx + s / 2 && y >= cy - s / 2 && y < cy + s / 2) p[0] = p[1] = p[2] = 255;
    }
  return px;
}

Ref<m3g::VertexArray> floats(const std::vector<float>& v, int components) {
  Ref<m3g::VertexArray> a = new m3g::VertexArray(static_cast<int>(v.size()) / components, components,
                                                 m3g::kComponentFloat);
  a->set(0, static_cast<int>(v.size()) / components, v.data());
  return a;
}

Ref<m3g::IndexBuffer> triangles(const std::vector<int>& idx) {
  midp::array<int> a(static_cast<int>(idx.size()));
  for (size_t i = 0; i < idx.size(); ++i) a[static_cast<int>(i)] = idx[i];
  return new m3g::IndexBuffer(m3g::kPrimitiveTriangles, static_cast<int>(idx.size()) / 3, a);
}

// A flat sky panel at z = −10 from (−10, 0) to (10, 10), texture (0, 0) at its top left.
Ref<m3g::Mesh> panel(const std::vector<uint8_t>* image, int w, int h) {
  Ref<m3g::VertexBuffer> vb = new m3g::VertexBuffer();
  const float zero[3] = {0, 0, 0};
  vb->setPositions(floats({-10, 10, -10, 10, 10, -10, -10, 0, -10, 10, 0, -10}, 3), 1.0f, zero);
  vb->setTexCoords(0, floats({0, 0, 1, 0, 0, 1, 1, 1}, 2), 1.0f, zero);
  Ref<m3g::Appearance> app = new m3g::Appearance();
  if (image) {
    Ref<m3g::Image2D> img = new m3g::Image2D();
    img->set(m3g::kFormatRGBA, w, h);
    std::memcpy(img->getMipMapData(0), image->data(), image->size());
    Ref<m3g::Texture2D> tex = new m3g::Texture2D(img);
    app->setTexture(0, tex);
  }
  return new m3g::Mesh(vb, triangles({0, 1, 2, 1, 3, 2}), app);
}

void expectDir(const float* got, float x, float y, float z, float tol = 0.01f) {
  const float len = std::sqrt(x * x + y * y + z * z);
  EXPECT_NEAR(got[0], x / len, tol);
  EXPECT_NEAR(got[1], y / len, tol);
  EXPECT_NEAR(got[2], z / len, tol);
}

}  // namespace

TEST(SunSpot, MeanOfTheBrightestBlurredCells) {
  // A flat plateau gives its centre; a blob gives its middle; a dark image nothing.
  const struct {
    int w, h, cx, cy, s;
    float u, v;
  } cases[] = {{128, 128, 64, 32, 16, 0.5f, 0.25f}, {64, 64, 48, 16, 4, 0.746f, 0.246f}, {256, 64, 32, 48, 8, 0.125f, 0.75f}};
  for (auto c : cases) {
    const std::vector<uint8_t> px = skyImage(c.w, c.h, c.cx, c.cy, c.s);
    float u = 0, v = 0;
    ASSERT_TRUE(pp::sun::brightSpot(px.data(), c.w, c.h, &u, &v));
    EXPECT_NEAR(u, c.u, 0.01f) << c.w << "x" << c.h;
    EXPECT_NEAR(v, c.v, 0.01f) << c.w << "x" << c.h;
  }
  std::vector<uint8_t> dark = skyImage(32, 32, 0, 0, 0);
  float u, v;
  EXPECT_FALSE(pp::sun::brightSpot(dark.data(), 32, 32, &u, &v));
  // Fully transparent white counts as dark too.
  std::vector<uint8_t> clear(32 * 32 * 4, 255);
  for (size_t i = 3; i < clear.size(); i += 4) clear[i] = 0;
  EXPECT_FALSE(pp::sun::brightSpot(clear.data(), 32, 32, &u, &v));
}

TEST(SunSearch, CarriesTheSpotBackOntoTheDome) {
  const std::vector<uint8_t> img = skyImage(64, 64, 48, 16, 4);
  Ref<m3g::Mesh> dome = panel(&img, 64, 64);
  float dir[3];
  testing::internal::CaptureStderr();
  ASSERT_TRUE(pp::sun::findSun(dome, dir));
  const std::string log = testing::internal::GetCapturedStderr();
  // u 0.746 across, v 0.246 down: on the panel x = −10 + 20u, y = 10 − 10v.
  expectDir(dir, -10 + 20 * 0.746f, 10 - 10 * 0.246f, -10);
  EXPECT_EQ(log.rfind("ostrel: солнце: пятно (0.746, 0.246) на текстуре купола, направление (", 0), 0u) << log;

  // A texture transform that doubles the coordinates: the spot lies at half the panel's span.
  m3g::Appearance* app = static_cast<m3g::Appearance*>(dome->getAppearance(0));
  app->getTexture(0)->setScale(2, 2, 1);
  ASSERT_TRUE(pp::sun::findSun(dome, dir));
  expectDir(dir, -10 + 20 * 0.373f, 10 - 10 * 0.123f, -10);

  // A spot the triangles do not map (beyond their texture range after the transform).
  app->getTexture(0)->setScale(0.5f, 0.5f, 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pp::sun::findSun(dome, dir));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ostrel: солнце: на куполе не найдено (сеток 1)\n");
}

TEST(SunSearch, SkipsMeshesWithoutTextureOrTrianglesAndDarkOnes) {
  const std::vector<uint8_t> dark = skyImage(16, 16, 0, 0, 0), bright = skyImage(32, 32, 8, 24, 4);
  Ref<m3g::Group> dome = new m3g::Group();
  dome->addChild(panel(nullptr, 0, 0));
  dome->addChild(panel(&dark, 16, 16));
  Ref<m3g::Mesh> noTriangles = panel(&bright, 32, 32);
  Ref<m3g::Mesh> empty = new m3g::Mesh(noTriangles->getVertexBuffer(), triangles({}), noTriangles->getAppearance(0));
  dome->addChild(empty);
  float dir[3];
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pp::sun::findSun(dome, dir));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ostrel: солнце: на куполе не найдено (сеток 3)\n");
  // The first mesh that gives the sun wins, in depth-first order.
  dome->addChild(panel(&bright, 32, 32));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(pp::sun::findSun(dome, dir));
  testing::internal::GetCapturedStderr();
  expectDir(dir, -10 + 20 * 0.25f, 10 - 10 * 0.75f, -10, 0.02f);
}

TEST(SunSearch, WorldAndCameraDirections) {
  const std::vector<uint8_t> img = skyImage(64, 64, 32, 0, 8);  // the top middle of the panel
  Ref<m3g::World> world = new m3g::World();
  Ref<m3g::Group> turn = new m3g::Group();
  turn->setOrientation(90, 0, 1, 0);  // −z turns to −x
  turn->setTranslation(100, 5, 3);    // directions ignore it
  world->addChild(turn);
  Ref<m3g::Mesh> dome = panel(&img, 64, 64);
  turn->addChild(dome);
  float dir[3];
  testing::internal::CaptureStderr();
  ASSERT_TRUE(pp::sunInWorldOf(dome, dir));
  testing::internal::GetCapturedStderr();
  expectDir(dir, -10, 10, 0, 0.03f);
  // Without an active camera there is no camera direction.
  EXPECT_FALSE(pp::sunInCameraOf(dome, dir));
  Ref<m3g::Camera> cam = new m3g::Camera();
  cam->setOrientation(90, 0, 1, 0);  // the camera looks down −x too
  world->addChild(cam);
  world->setActiveCamera(cam);
  ASSERT_TRUE(pp::sunInCameraOf(dome, dir));
  expectDir(dir, 0, 10, -10, 0.03f);
  // A dome outside any world has no camera.
  Ref<m3g::Mesh> loose = panel(&img, 64, 64);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pp::sunInCameraOf(loose, dir));
  EXPECT_TRUE(pp::sunInWorldOf(loose, dir));
  testing::internal::GetCapturedStderr();
}

namespace {

// A band of sky from azimuth −theta to theta, from the horizon up to 40°, radius 50, in a group.
Ref<m3g::Mesh> ringSlice(float theta, int winding = m3g::PolygonMode::kWindingCCW) {
  std::vector<float> pos;
  std::vector<int> idx;
  const int steps = 8;
  for (int i = 0; i <= steps; ++i) {
    const float a = -theta + 2 * theta * i / steps;
    for (float e : {0.0f, 0.7f}) {
      pos.push_back(50 * std::cos(e) * std::sin(a));
      pos.push_back(50 * std::sin(e));
      pos.push_back(-50 * std::cos(e) * std::cos(a));
    }
    if (i < steps) {
      const int b = 2 * i;
      idx.insert(idx.end(), {b, b + 2, b + 1, b + 1, b + 2, b + 3});
    }
  }
  Ref<m3g::VertexBuffer> vb = new m3g::VertexBuffer();
  const float zero[3] = {0, 0, 0};
  vb->setPositions(floats(pos, 3), 1.0f, zero);
  Ref<m3g::Appearance> app = new m3g::Appearance();
  Ref<m3g::PolygonMode> mode = new m3g::PolygonMode();
  mode->setWinding(winding);
  app->setPolygonMode(mode);
  app->setLayer(-63);
  return new m3g::Mesh(vb, triangles(idx), app);
}

}  // namespace

TEST(SkyCopies, RingTestAcceptsSlicesFromPoint6To1Point6) {
  const struct {
    float theta;
    bool ring;
  } cases[] = {{0.6f, true}, {1.0f, true}, {1.6f, true}, {0.59f, false}, {1.61f, false}, {3.14159f, false}};
  for (auto c : cases) {
    Ref<m3g::Mesh> slice = ringSlice(c.theta);
    std::vector<float> xyz;
    pp::sun::readArray(slice->getVertexBuffer()->getPositions(nullptr), &xyz);
    const float rim = pp::rimAzimuth(xyz);
    EXPECT_NEAR(rim, c.theta, 1e-3) << c.theta;
    EXPECT_EQ(rim >= 0.6f && rim <= 1.6f, c.ring) << c.theta << " rim " << rim;
  }
}

TEST(SkyCopies, MirroredCopiesFollowTheDomeUntilAnotherComes) {
  Ref<m3g::World> world = new m3g::World();
  Ref<m3g::Mesh> dome = ringSlice(1.0f, m3g::PolygonMode::kWindingCW);
  world->addChild(dome);
  testing::internal::CaptureStderr();
  pp::skyFollow(dome);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ostrel: небо: по бокам купола — отражённые копии, кромка на ±57.3° (C45)\n");
  ASSERT_EQ(world->getChildCount(), 3);
  m3g::Mesh* left = static_cast<m3g::Mesh*>(world->getChild(1));
  m3g::Mesh* right = static_cast<m3g::Mesh*>(world->getChild(2));
  EXPECT_EQ(left->getVertexBuffer(), dome->getVertexBuffer());
  EXPECT_EQ(left->getIndexBuffer(0), dome->getIndexBuffer(0));
  EXPECT_EQ(left->getAppearance(0), right->getAppearance(0));
  EXPECT_EQ(left->getAppearance(0)->getLayer(), -63);
  EXPECT_EQ(left->getAppearance(0)->getPolygonMode()->getWinding(), m3g::PolygonMode::kWindingCCW);
  EXPECT_EQ(dome->getAppearance(0)->getPolygonMode()->getWinding(), m3g::PolygonMode::kWindingCW);

  // Slot 0 mirrors across the rim at +θ: the point at azimuth +θ stays, the far edge at −θ lands
  // at +3θ. The copy follows the dome's own move.
  dome->setTranslation(0, 0, -7);
  pp::skyFollow(dome);
  m3g::Transform t;
  left->getCompositeTransform(t);
  float p[4] = {50 * std::sin(-1.0f), 0, -50 * std::cos(-1.0f), 1};
  t.transform(p, 4);
  EXPECT_NEAR(p[0], 50 * std::sin(3.0f), 1e-3);
  EXPECT_NEAR(p[2], -50 * std::cos(3.0f) - 7, 1e-3);
  EXPECT_EQ(world->getChildCount(), 3);

  dome->setRenderingEnable(false);
  pp::skyFollow(dome);
  EXPECT_FALSE(left->isRenderingEnabled());
  EXPECT_FALSE(right->isRenderingEnabled());

  // A whole hemisphere gets no copies, and the old copies leave their parent first.
  Ref<m3g::Mesh> full = ringSlice(3.14159f);
  world->addChild(full);
  testing::internal::CaptureStderr();
  pp::skyFollow(full);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ostrel: небо: купол не кусок кольца из одной сетки — копий по бокам нет (C45)\n");
  EXPECT_EQ(world->getChildCount(), 2);
  // A group is never a ring piece.
  Ref<m3g::Group> group = new m3g::Group();
  world->addChild(group);
  testing::internal::CaptureStderr();
  pp::skyFollow(group);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("копий по бокам нет"), std::string::npos);
  pp::skyFollow(nullptr);
}

TEST(SunSearch, EachNewDomeIsSearchedAndTheLastIsKeptAlive) {
  const std::vector<uint8_t> bright = skyImage(32, 32, 8, 8, 4), dark = skyImage(32, 32, 0, 0, 0);
  float dir[3];
  testing::internal::CaptureStderr();
  {
    Ref<m3g::Mesh> first = panel(&bright, 32, 32);
    EXPECT_TRUE(pp::sunInWorldOf(first, dir));
  }
  // The first dome is gone from the map, but the cache still holds it, so a new dome can never
  // take its place in memory and inherit its sun.
  Ref<m3g::Mesh> second = panel(&dark, 32, 32);
  EXPECT_FALSE(pp::sunInWorldOf(second, dir));
  EXPECT_FALSE(pp::sunInWorldOf(second, dir));
  const std::string log = testing::internal::GetCapturedStderr();
  // One search per dome: one spot line, one not-found line.
  EXPECT_EQ(log.find("на куполе не найдено"), log.rfind("на куполе не найдено"));
  EXPECT_NE(log.find("пятно"), std::string::npos);
}
