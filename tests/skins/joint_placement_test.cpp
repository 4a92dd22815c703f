// Joint placement: the surface sampling, the crotch scan, joints found from procedural T- and
// A-pose humanoids, the turns and stretched turns onto the heroine, and the four-influence cut.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/skins/AutoRig.h"
#include "platform/skins/Gltf.h"
#include "support/heroine/HeroineFixtures.h"

namespace autorig = port::platform::autorig;
namespace gltf = port::platform::gltf;
using autorig::V3;

namespace {

std::vector<V3> toV3(const std::vector<std::array<float, 3>>& points) {
  std::vector<V3> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back({p[0], p[1], p[2]});
  return out;
}

float dist(V3 a, V3 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

// The template as the rigging code knows it, from the stand-in template model.
autorig::Vessa vessa() {
  const gltf::Model m = heroinefixture::templateModel();
  autorig::Vessa v;
  for (int r = 0; r < 25; ++r) {
    v.bone[size_t(r)] = r;
    const auto& j = heroinefixture::joints()[size_t(r)];
    v.joint[size_t(r)] = {j[0], j[1], j[2]};
  }
  v.footMinZ = 1e9f, v.footMaxZ = -1e9f;
  for (size_t i = 0; i + 2 < m.positions.size(); i += 3) {
    const V3 p{m.positions[i], m.positions[i + 1], m.positions[i + 2]};
    v.verts.push_back(p);
    v.height = std::max(v.height, p.y);
    if (p.y < 0.03f && p.x > 0) v.footMinZ = std::min(v.footMinZ, p.z), v.footMaxZ = std::max(v.footMaxZ, p.z);
    if (p.x > v.joint[16].x) v.reach = std::max(v.reach, p.x - v.joint[16].x);
  }
  v.idx = m.indices;
  v.crotch = autorig::crotchHeight(autorig::surface(v.verts, v.idx, 0.02f), std::fabs(v.joint[14].x), v.height);
  return v;
}

const autorig::Vessa& theVessa() {
  static const autorig::Vessa v = vessa();
  return v;
}

void expectMatrix(const autorig::M3& m, std::array<float, 9> want, float tolerance = 1e-6f) {
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], want[i], tolerance) << i;
}

}  // namespace

TEST(JointSurface, SpreadsPointsOverTriangles) {
  struct Case {
    float edge;     // the longest edge
    size_t added;
  } cases[] = {{0.11f, 18}, {0.039f, 0}, {0.041f, 3}, {0.02f, 0}, {0.9f, 40 * 41 / 2 + 40 + 1 - 3}};
  for (const Case& c : cases) {
    const std::vector<V3> corners{{0, 0, 0}, {c.edge, 0, 0}, {c.edge * 0.5f, c.edge * 0.25f, 0}};
    const std::vector<V3> out = autorig::surface(corners, {0, 1, 2}, 0.02f);
    EXPECT_EQ(out.size(), 3 + c.added) << c.edge;
    for (const V3& p : out) EXPECT_TRUE(p.x >= -1e-6f && p.y >= -1e-6f && p.x <= c.edge + 1e-6f);
  }
  // Three midpoints for n = 2.
  const std::vector<V3> two = autorig::surface({{0, 0, 0}, {0.05f, 0, 0}, {0.025f, 0.01f, 0}}, {0, 1, 2}, 0.02f);
  ASSERT_EQ(two.size(), 6u);
  EXPECT_NEAR(two[3].x + two[4].x + two[5].x, 0.075f, 1e-6f);
  EXPECT_NEAR(two[3].y + two[4].y + two[5].y, 0.01f, 1e-6f);
  // Indices outside the points, a trailing piece of a triangle, a spacing that is no number.
  const std::vector<V3> corners{{0, 0, 0}, {0.11f, 0, 0}, {0.055f, 0.02f, 0}};
  EXPECT_EQ(autorig::surface(corners, {0, 1, 7, 0, 1}, 0.02f).size(), 3u);
  EXPECT_EQ(autorig::surface(corners, {0, 1, 2}, NAN).size(), 3u);
  EXPECT_EQ(autorig::surface(corners, {0, 1, 2}, -0.02f).size(), 3u);
  EXPECT_EQ(autorig::surface(corners, {0, 1, 2}, 0.0f).size(), 3u + 858);
  // The cap: tested before each triangle.
  std::vector<uint32_t> many;
  for (int t = 0; t < 2000; ++t) many.insert(many.end(), {0, 1, 2});
  const size_t capped = autorig::surface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, many, 0.02f).size();
  EXPECT_GE(capped, 600000u);
  EXPECT_LT(capped, 600000u + 861);
}

namespace {

// Slices of points at the scan's heights: legs apart (a wide gap across the centre) or joined.
std::vector<V3> slices(const std::vector<std::pair<int, bool>>& rows) {
  std::vector<V3> out;
  for (const auto& [step, apart] : rows) {
    const float y = 0.04f + 0.01f * float(step);
    if (apart)
      for (float x : {-0.2f, -0.15f, -0.1f, 0.1f, 0.15f, 0.2f}) out.push_back({x, y, 0});
    else
      for (int i = -20; i <= 20; ++i) out.push_back({0.01f * float(i), y, 0});
  }
  return out;
}

std::vector<std::pair<int, bool>> run(int from, int to, bool apart) {
  std::vector<std::pair<int, bool>> out;
  for (int s = from; s <= to; ++s) out.emplace_back(s, apart);
  return out;
}

template <class... R>
std::vector<std::pair<int, bool>> join(R... parts) {
  std::vector<std::pair<int, bool>> out;
  (out.insert(out.end(), parts.begin(), parts.end()), ...);
  return out;
}

}  // namespace

TEST(JointCrotch, ScansUpToWhereTheLegsJoin) {
  struct Case {
    const char* what;
    std::vector<V3> points;
    float height;
    float want;
  } cases[] = {
      {"apart then joined", slices(join(run(0, 40, true), run(41, 80, false))), 2.0f, 0.44f},
      {"one joined slice does not end it", slices(join(run(0, 20, true), run(21, 21, false), run(22, 30, true), run(31, 80, false))), 2.0f, 0.34f},
      {"two joined in a row end it", slices(join(run(0, 20, true), run(21, 22, false), run(23, 30, true), run(31, 80, false))), 2.0f, 0.24f},
      {"sparse slices neither end nor count", slices(join(run(0, 20, true), run(31, 40, true), run(41, 80, false))), 2.0f, 0.44f},
      {"joined below, apart above", slices(join(run(0, 10, false), run(11, 30, true), run(31, 80, false))), 2.0f, 0.34f},
      {"never apart", slices(run(0, 80, false)), 2.0f, -1.0f},
      {"the top bounds the scan", slices(run(0, 80, true)), 0.79f, 0.59f},
      {"too short", slices(run(0, 80, true)), 0.0533f, -1.0f},
      {"no points", {}, 2.0f, -1.0f},
      {"a height that is no number", slices(run(0, 10, true)), NAN, -1.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(autorig::crotchHeight(c.points, 0.5f, c.height), c.want, 1e-4f) << c.what;
  // Outside the half width the points do not count.
  EXPECT_EQ(autorig::crotchHeight(slices(run(0, 40, true)), 0.12f, 2.0f), -1.0f);
  // A huge height over a few points ends at once rather than walking every slice.
  std::vector<V3> far = slices(run(0, 10, true));
  far.push_back({0, 1e30f, 0});
  EXPECT_NEAR(autorig::crotchHeight(far, 0.5f, 1e30f), 0.14f, 1e-4f);
}

// Joints found from humanoids of several builds and poses lie close to where the generator put
// them.
TEST(JointShape, FindsTheJointsOfTAndAPoses) {
  struct Case {
    const char* what;
    heroinefixture::CloudSpec spec;
  } cases[] = {
      {"T pose", {1.0f, 1.0f, 0.0f, 0.01f}},
      {"A pose", {1.0f, 1.0f, 35.0f, 0.01f}},
      {"tall and narrow T pose", {1.15f, 0.9f, 0.0f, 0.01f}},
      {"short and wide A pose", {0.9f, 1.2f, 25.0f, 0.01f}},
  };
  const autorig::Vessa& v = theVessa();
  ASSERT_GT(v.crotch, 0.7f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const heroinefixture::Cloud cloud = heroinefixture::humanoidCloud(c.spec);
    V3 joints[25];
    std::string error;
    ASSERT_TRUE(autorig::shapeJoints(toV3(cloud.points), v, joints, &error)) << error;
    // The body's main joints within 5 cm across the body; in depth within the body's half depth
    // (the centre line takes the median depth of a band of the surface, which lies on its front
    // or back).
    EXPECT_EQ(dist(joints[0], {0, 0, 0}), 0.0f);
    for (int r : {1, 2, 3, 4, 6, 7, 8, 9, 14, 15, 16, 18, 19, 20, 21, 22, 23}) {
      const auto& g = cloud.joints[size_t(r)];
      EXPECT_LT(dist({joints[r].x, joints[r].y, 0}, {g[0], g[1], 0}), 0.05f)
          << "role " << r << " at " << joints[r].x << " " << joints[r].y << " " << joints[r].z << ", made at " << g[0]
          << " " << g[1] << " " << g[2];
      EXPECT_LT(std::fabs(joints[r].z - g[2]), 0.12f) << "role " << r;
    }
    // Toes ahead of the ankles, on the ground; the centre line at x 0.
    for (int toe : {5, 24}) {
      EXPECT_GT(joints[toe].z, joints[toe - 1].z + 0.05f);
      EXPECT_LT(joints[toe].y, 0.06f);
    }
    for (int r : {1, 6, 7, 8, 9}) EXPECT_EQ(joints[r].x, 0.0f);
    EXPECT_EQ(joints[12].z, joints[9].z);
  }
}

TEST(JointShape, FailsWithoutArmsOrShoulders) {
  const autorig::Vessa& v = theVessa();
  auto column = [](float top, float halfWidth) {
    std::vector<V3> out;
    for (float y = 0; y <= top; y += 0.01f)
      for (float x = -halfWidth; x <= halfWidth + 1e-6f; x += 0.01f) out.push_back({x, y, 0});
    return out;
  };
  const std::string arm = "cannot find an arm: the model must stand in a T or A pose with the arms away from the body";
  const std::string shoulders = "cannot tell where the shoulders are: a T or A pose is needed";
  std::vector<V3> leftOnly = column(1.7f, 0.1f);
  for (float x = 0.1f; x < 0.9f; x += 0.01f) leftOnly.push_back({x, 1.4f, 0});
  for (V3& p : leftOnly) p.x = std::fabs(p.x) + 0.001f;  // nothing on the right side
  std::vector<V3> shortArms = column(1.7f, 0.15f);
  for (float x = 0.15f; x < 0.3f; x += 0.01f) shortArms.push_back({x, 1.4f, 0}), shortArms.push_back({-x, 1.4f, 0});
  std::vector<V3> armsOnTop = column(1.0f, 0.1f);
  for (float x = 0.05f; x < 0.8f; x += 0.005f) armsOnTop.push_back({x, 1.1f, 0}), armsOnTop.push_back({-x, 1.1f, 0});
  std::vector<V3> huge = {{1e30f, 1e30f, 0}, {-1e30f, 1e30f, 0}, {NAN, NAN, NAN}};
  struct Case {
    const char* what;
    const std::vector<V3>* points;
    const std::string* message;
  } cases[] = {
      {"a column", nullptr, &arm},
      {"one side only", &leftOnly, &arm},
      {"arms too short", &shortArms, &arm},
      {"shoulders at the very top", &armsOnTop, &shoulders},
      {"points far away", &huge, &arm},
  };
  const std::vector<V3> plain = column(1.7f, 0.1f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    V3 joints[25];
    joints[3] = {7, 7, 7};
    std::string error;
    EXPECT_FALSE(autorig::shapeJoints(c.points ? *c.points : plain, v, joints, &error));
    EXPECT_EQ(error, *c.message);
    EXPECT_EQ(joints[3].x, 7.0f);  // untouched
  }
  V3 joints[25];
  std::string error;
  // A thread of points a hundred units long: the march gives up after its slice limit (82 units
  // in) rather than walking the whole thread.
  std::vector<V3> thread = column(1.7f, 0.15f);
  for (float x = 0.15f; x < 100; x += 0.02f) thread.push_back({x, 1.4f, 0}), thread.push_back({-x, 1.4f, 0});
  ASSERT_TRUE(autorig::shapeJoints(thread, v, joints, &error)) << error;
  EXPECT_GT(joints[16].x, 50.0f);
  EXPECT_LT(joints[16].x, 100.0f);
  EXPECT_FALSE(autorig::shapeJoints({}, v, joints, &error));
  EXPECT_EQ(error, arm);
  gltf::setRussian(true);
  EXPECT_FALSE(autorig::shapeJoints(armsOnTop, v, joints, &error));
  EXPECT_EQ(error, "не понял, где плечи: нужна T- или A-поза");
  EXPECT_FALSE(autorig::shapeJoints(plain, v, joints, &error));
  EXPECT_EQ(error, "не нашёл руку: модель должна стоять в T- или A-позе, руки — в стороны от тела");
  gltf::setRussian(false);
}

// A model without a gap between its legs takes the heroine's crotch-to-shoulder proportion.
TEST(JointShape, NoLegGapFallsBackToTheHeroinesProportion) {
  heroinefixture::Cloud cloud = heroinefixture::humanoidCloud({});
  std::vector<V3> points = toV3(cloud.points);
  for (float y = 0.0f; y < 0.9f; y += 0.005f)
    for (float x = -0.14f; x <= 0.14f; x += 0.005f) points.push_back({x, y, 0.12f});  // a long skirt
  V3 joints[25];
  std::string error;
  const autorig::Vessa& v = theVessa();
  ASSERT_TRUE(autorig::shapeJoints(points, v, joints, &error)) << error;
  const float Sy = (joints[14].y + joints[18].y) / 2;
  const float C = v.crotch / v.joint[14].y * Sy;
  // The pelvis sits where Vessa's would over that crotch height.
  EXPECT_NEAR(joints[1].y, (v.joint[1].y - v.crotch) * (Sy - C) / (v.joint[14].y - v.crotch) + C, 1e-4f);
}

TEST(JointRotation, TurnsAndHalfTurns) {
  expectMatrix(autorig::rotation({0, 2, 0}, {0, 5, 0}), {1, 0, 0, 0, 1, 0, 0, 0, 1});
  expectMatrix(autorig::rotation({1, 0, 0}, {-1, 0, 0}), {-1, 0, 0, 0, -1, 0, 0, 0, 1});
  expectMatrix(autorig::rotation({0, 1, 0}, {0, -3, 0}), {-1, 0, 0, 0, -1, 0, 0, 0, 1});
  expectMatrix(autorig::rotation({0, 0, 0}, {1, 0, 0}), {-1, 0, 0, 0, -1, 0, 0, 0, -1});
  expectMatrix(autorig::rotation({1, 0, 0}, {0, 1, 0}), {0, -1, 0, 1, 0, 0, 0, 0, 1});
  // Any pair: an orthonormal turn taking one direction onto the other.
  const V3 pairs[][2] = {{{1, 2, 3}, {-3, 0.5f, 2}}, {{0.1f, -1, 0}, {0, 0, 1}}, {{5, 5, 5}, {-1, -1, -0.99f}}};
  for (const auto& p : pairs) {
    const autorig::M3 r = autorig::rotation(p[0], p[1]);
    const float la = dist(p[0], {}), lb = dist(p[1], {});
    const V3 turned = apply(r, {p[0].x / la, p[0].y / la, p[0].z / la});
    EXPECT_NEAR(turned.x, p[1].x / lb, 1e-5f);
    EXPECT_NEAR(turned.y, p[1].y / lb, 1e-5f);
    EXPECT_NEAR(turned.z, p[1].z / lb, 1e-5f);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) {
        float d = 0;
        for (int k = 0; k < 3; ++k) d += r.m[size_t(a * 3 + k)] * r.m[size_t(b * 3 + k)];
        EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-5f);
      }
  }
}

// The stretch along a bone is held to 0.5 … 2 for limbs and 0.75 … 1.33 for the torso; back
// undoes fwd; end bones only turn.
TEST(JointBones, StretchClamps) {
  const autorig::Vessa& v = theVessa();
  V3 model[25];
  for (int r = 0; r < 25; ++r) model[r] = v.joint[size_t(r)];
  // A forearm three times hers, a torso half her height, a shin turned forward.
  const V3 fore = v.joint[15], hand = v.joint[16];
  model[16] = {fore.x + 3 * (hand.x - fore.x), fore.y + 3 * (hand.y - fore.y), fore.z};
  for (int r : {1, 9}) model[r].y = v.joint[1].y + 0.5f * (v.joint[size_t(r)].y - v.joint[1].y);
  model[4] = {model[3].x, model[3].y - 0.2f, model[3].z + 0.3f};
  autorig::Bone bones[25];
  autorig::boneTransforms(v, model, bones);

  auto along = [](const autorig::Bone& b, V3 d) { return dist(apply(b.fwd, d), {}) / dist(d, {}); };
  const V3 dFore{model[16].x - model[15].x, model[16].y - model[15].y, model[16].z - model[15].z};
  EXPECT_NEAR(along(bones[15], dFore), 0.5f, 1e-5f);
  const V3 dTorso{0, model[9].y - model[1].y, 0};
  EXPECT_NEAR(along(bones[7], dTorso), 1.33f, 1e-5f);
  for (int r : {0, 1, 6, 7, 8, 9, 10, 11, 12, 13, 17}) {
    EXPECT_EQ(bones[r].from.y, model[1].y);
    EXPECT_EQ(bones[r].to.y, v.joint[1].y);
  }
  // The shin turns onto hers: the model's knee-to-ankle direction goes onto hers.
  const V3 dShin{model[4].x - model[3].x, model[4].y - model[3].y, model[4].z - model[3].z};
  const V3 turned = apply(bones[3].fwd, dShin);
  const V3 hers{v.joint[4].x - v.joint[3].x, v.joint[4].y - v.joint[3].y, v.joint[4].z - v.joint[3].z};
  const float lt = dist(turned, {}), lh = dist(hers, {});
  EXPECT_NEAR(turned.x / lt, hers.x / lh, 1e-5f);
  EXPECT_NEAR(turned.y / lt, hers.y / lh, 1e-5f);
  EXPECT_NEAR(turned.z / lt, hers.z / lh, 1e-5f);
  for (int r = 0; r < 25; ++r) {
    for (V3 p : {V3{1, 0, 0}, V3{0.3f, -2, 0.5f}}) {
      const V3 back = apply(bones[r].back, apply(bones[r].fwd, p));
      EXPECT_NEAR(dist(back, p), 0.0f, 1e-4f) << r;
    }
  }
  // End bones: the foot's pure turn for the toe, the forearm's for the hand, no stretch.
  EXPECT_NEAR(along(bones[16], dFore), 1.0f, 1e-5f);
  EXPECT_NEAR(along(bones[5], {0, 0, 1}), 1.0f, 1e-5f);
  EXPECT_EQ(bones[5].from.z, model[5].z);
  EXPECT_EQ(bones[5].to.z, v.joint[5].z);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(bones[5].fwd.m[size_t(i)], autorig::rotation(
      {model[5].x - model[4].x, model[5].y - model[4].y, model[5].z - model[4].z},
      {v.joint[5].x - v.joint[4].x, v.joint[5].y - v.joint[4].y, v.joint[5].z - v.joint[4].z}).m[size_t(i)]);
}

TEST(JointTransfer, TopFour) {
  using Pairs = std::vector<std::pair<int, float>>;
  const auto top = autorig::Transfer::top4({{1, 0.1f}, {2, 0.4f}, {3, 0.05f}, {7, 0.2f}, {9, 0.15f}, {12, 0.1f}});
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(top[0].first, 2);
  EXPECT_EQ(top[1].first, 7);
  EXPECT_EQ(top[2].first, 9);
  EXPECT_EQ(top[3].first, 12);  // a tie with role 1: the higher role first
  EXPECT_NEAR(top[0].second, 0.4f / 0.85f, 1e-6f);
  EXPECT_NEAR(top[3].second, 0.1f / 0.85f, 1e-6f);
  EXPECT_EQ(autorig::Transfer::top4({{5, 0.0005f}}), (Pairs{{1, 1.0f}}));
  EXPECT_EQ(autorig::Transfer::top4({}), (Pairs{{1, 1.0f}}));
  EXPECT_EQ(autorig::Transfer::top4({{4, 2.0f}, {5, 0.001f}}), (Pairs{{4, 1.0f}}));
}
