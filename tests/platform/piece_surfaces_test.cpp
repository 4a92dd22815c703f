// The surfaces read from a level piece, the tiling of those surfaces over player-level shapes, and
// mirrored pieces, on hand-built scene graphs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/Collision.h"
#include "platform/levels/LevelSupports.h"
#include "platform/pieces/PieceMirror.h"
#include "platform/pieces/PieceSurface.h"
#include "runtime/core/Array.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Appearance.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Group.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Mesh.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"
#include "support/pieces/PieceMeshes.h"

using namespace port::platform;
using midp::ReferenceCountedPointer;
using namespace testsupport::pieces;

namespace {

size_t count(const std::vector<PieceGroup>& groups) {
  size_t n = 0;
  for (const PieceGroup& g : groups) n += g.triangles.size() / 3;
  return n;
}

// A wall piece two units wide: front at z 0.5 (and a recessed strip at z −0.5), a top at y 3,
// two sides and a back.
m3g::Node* wallPiece() {
  auto* g = new m3g::Group();
  g->addChild(meshOf(join({front(0, 0, 2, 3, 0.5f), top(0, -1, 2, 0.5f, 3), side(0, 0, -1, 3, 0.5f, false),
                           side(2, 0, -1, 3, 0.5f, true)})));
  g->addChild(meshOf(front(0, 0, 2, 1, -0.5f)));
  return g;
}

TEST(PieceSurface, PlanesListsAndFrontRectOfAWall) {
  ReferenceCountedPointer<m3g::Node> piece(wallPiece());
  piece->setTranslation(10, 0, 0);
  PieceSurface s;
  ASSERT_TRUE(readPieceSurface(piece, &s));
  EXPECT_TRUE(s.hasFront && s.hasTop && s.hasLeft && s.hasRight);
  EXPECT_FLOAT_EQ(s.frontZ, 0.5f) << "the front depth with the most area";
  EXPECT_FLOAT_EQ(s.topY, 3);
  EXPECT_FLOAT_EQ(s.leftX, 10) << "in the piece's parent coordinates";
  EXPECT_FLOAT_EQ(s.rightX, 12);
  EXPECT_EQ((std::vector<float>{s.min[0], s.min[1], s.min[2], s.max[0], s.max[1], s.max[2]}),
            (std::vector<float>{10, 0, -1, 12, 3, 0.5f}));
  // Every face near the front counts as front unless it faces steeply back: the front, the top,
  // both sides and the recessed strip one unit behind (inside the 1.5-unit reach).
  EXPECT_EQ(count(s.fronts), 10u);
  EXPECT_EQ(s.fronts.size(), 2u) << "one group per source mesh appearance";
  EXPECT_EQ(count(s.tops), 2u);
  EXPECT_EQ(count(s.lefts), 2u);
  EXPECT_EQ(count(s.rights), 2u);
  EXPECT_EQ((std::vector<float>{s.frontRect[0], s.frontRect[1], s.frontRect[2], s.frontRect[3]}),
            (std::vector<float>{10, 0, 12, 3}));
  // Vertex contents: normal, default colour (no colour array), texture set 0 with scale and bias.
  const PieceVertex& v = s.fronts[0].triangles[1];
  EXPECT_FLOAT_EQ(v.normal[2], 1);
  EXPECT_FLOAT_EQ(v.color[0], 1.0f);
  EXPECT_NEAR(v.color[1], 64 / 255.0f, 1e-6);
  EXPECT_NEAR(v.color[3], 128 / 255.0f, 1e-6);
  EXPECT_FLOAT_EQ(v.uv[0], 2 * 2 + 0.5f) << "x 2 of the mesh, scale 2, bias 0.5";
  EXPECT_EQ(v.uv[2], 0) << "no set 1";
  EXPECT_TRUE(s.fronts[0].normals);
  EXPECT_EQ(s.fronts[0].texCoordSets, 1);
}

TEST(PieceSurface, EdgeCasesOfPlanesAndGroups) {
  PieceSurface s;
  EXPECT_FALSE(readPieceSurface(nullptr, &s));
  {
    // Equal front areas at z 1 and z 2: the lower wins. No top: topY falls back to the bounds.
    ReferenceCountedPointer<m3g::Node> piece(meshOf(join({front(0, 0, 1, 1, 1), front(3, 0, 4, 1, 2)})));
    ASSERT_TRUE(readPieceSurface(piece, &s));
    EXPECT_FLOAT_EQ(s.frontZ, 1);
    EXPECT_FALSE(s.hasTop);
    EXPECT_FLOAT_EQ(s.topY, 1);
    EXPECT_TRUE(s.tops.empty());
  }
  {
    // Side walls only: no front, the front rect is the bounds' extent.
    ReferenceCountedPointer<m3g::Node> piece(
        meshOf(join({side(0, 0, 0, 2, 1, false), side(3, 0, 0, 2, 1, true)})));
    ASSERT_TRUE(readPieceSurface(piece, &s));
    EXPECT_FALSE(s.hasFront);
    EXPECT_TRUE(s.fronts.empty());
    EXPECT_FLOAT_EQ(s.frontZ, 1) << "bounds' max z";
    EXPECT_EQ((std::vector<float>{s.frontRect[0], s.frontRect[1], s.frontRect[2], s.frontRect[3]}),
              (std::vector<float>{0, 0, 3, 2}));
  }
  {
    // Half-way bucket: mean z 0.075 / 0.05 = 1.5 → bucket 2 (even), plane 0.1.
    ReferenceCountedPointer<m3g::Node> piece(meshOf(front(0, 0, 1, 1, 0.075f)));
    ASSERT_TRUE(readPieceSurface(piece, &s));
    EXPECT_NEAR(s.frontZ, 0.1f, 1e-6);
    ReferenceCountedPointer<m3g::Node> other(meshOf(front(0, 0, 1, 1, 0.125f)));  // 2.5 → 2
    ASSERT_TRUE(readPieceSurface(other, &s));
    EXPECT_NEAR(s.frontZ, 0.1f, 1e-6);
  }
  {
    // One appearance, with and without normals: two groups. Colours of two components: default.
    ReferenceCountedPointer<m3g::Appearance> shared(new m3g::Appearance());
    auto* g = new m3g::Group();
    ReferenceCountedPointer<m3g::Node> hold(g);
    MeshSpec withNormals;
    withNormals.appearance = shared;
    withNormals.colorComponents = 2;
    MeshSpec without = withNormals;
    without.normals = false;
    without.texSets = 2;
    g->addChild(meshOf(front(0, 0, 1, 1, 0), withNormals));
    g->addChild(meshOf(front(1, 0, 2, 1, 0), without));
    MeshSpec lines;
    lines.lines = true;
    g->addChild(meshOf(front(0, 0, 5, 5, 0), lines));  // lines: not read at all
    ASSERT_TRUE(readPieceSurface(g, &s));
    ASSERT_EQ(s.fronts.size(), 2u);
    EXPECT_TRUE(s.fronts[0].normals);
    EXPECT_FALSE(s.fronts[1].normals);
    EXPECT_EQ(s.fronts[1].texCoordSets, 2);
    EXPECT_EQ(s.fronts[1].triangles[0].normal[2], 0) << "no normals: zero";
    EXPECT_FLOAT_EQ(s.fronts[0].triangles[0].color[0], 1.0f) << "two colour components: the default colour";
    EXPECT_FLOAT_EQ(s.max[0], 2) << "the lines are not part of the bounds";
    // Strips: the engine keeps them as triangle lists, so they are read like any triangles.
    ReferenceCountedPointer<m3g::Mesh> strip(meshOf(front(0, 0, 1, 1, 0)));
    midp::array<int> lengths(1);
    lengths[0] = 4;
    strip->setIndexBuffer(0, new m3g::TriangleStripArray(0, lengths));
    ASSERT_TRUE(readPieceSurface(strip, &s));
    EXPECT_TRUE(s.hasFront);
    EXPECT_FALSE(s.fronts.empty());
  }
  {
    // Lines only: nothing to read.
    MeshSpec lines;
    lines.lines = true;
    ReferenceCountedPointer<m3g::Node> piece(meshOf(front(0, 0, 1, 1, 0), lines));
    EXPECT_FALSE(readPieceSurface(piece, &s));
    EXPECT_TRUE(s.fronts.empty());
  }
}

// A unit piece: front 1 wide at z 0, 1 high (top plane y 1), depth 1, every surface present.
PieceSurface unitSurface() {
  ReferenceCountedPointer<m3g::Node> piece(meshOf(join({front(0, 0, 1, 1, 0), top(0, -1, 1, 0, 1),
                                                         side(0, 0, -1, 1, 0, false), side(1, 0, -1, 1, 0, true)})));
  PieceSurface s;
  EXPECT_TRUE(readPieceSurface(piece, &s));
  return s;
}

float maxX(const SurfaceCollector& out) {
  float m = -1e30f;
  for (const auto& [k, g] : out.groups)
    for (const PieceVertex& v : g.vertices) m = std::max(m, v.pos[0]);
  return m;
}

TEST(CoverShape, TilesClipsAndTheFacesLeftPlain) {
  const PieceSurface s = unitSurface();
  struct Case {
    const char* what;
    int type;
    float box[6];
    int mask;
    size_t triangles;
  };
  const std::vector<Case> cases = {
      // 1.1 wide: two columns of the front, the second clipped; top the same; one side tile each.
      // The front list holds every face near the front (its top and sides too): 8 triangles whole
      // in column 0, 3 + 3 + 2 in the clipped column 1; the top 2 + 3; one tile per side.
      {"block 1.1 wide", CollShape::BOX, {0, 0, -1, 1.1f, 1, 0}, kFaceBack | kFaceBottom, 16 + 5 + 2 + 2},
      {"block 0.5 wide", CollShape::BOX, {0, 0, -1, 0.5f, 1, 0}, kFaceBack | kFaceBottom, 8 + 3 + 2 + 2},
      {"ramp rising to -x", CollShape::RAMP_NEG_X, {0, 0, -1, 2, 1, 0}, kFaceBack | kFaceBottom, 0},
      {"ramp rising to +x", CollShape::RAMP_POS_X, {0, 0, -1, 2, 1, 0}, kFaceBack | kFaceBottom, 0},
      // 2001 columns: front and top stay plain; the sides (1 × 1 tiles) are covered.
      {"block over the tile cap", CollShape::BOX, {0, 0, -1, 2001, 1, 0}, kFaceBack | kFaceBottom | kFaceFront | kFaceTop,
       4},
  };
  for (const Case& c : cases) {
    SurfaceCollector out;
    const float* b = c.box;
    EXPECT_EQ(coverShape(s, c.type, b[0], b[1], b[2], b[3], b[4], b[5], &out), c.mask) << c.what;
    if (c.triangles) {
      EXPECT_EQ(out.triangleCount, c.triangles) << c.what;
    }
    EXPECT_LE(maxX(out), b[3] + 1e-5f) << c.what << ": clipped at the shape's right side";
  }
  {
    // Type 1: front tiles stay under the slope y ≤ 1 − x/2.
    SurfaceCollector out;
    coverShape(s, CollShape::RAMP_NEG_X, 0, 0, -1, 2, 1, 0, &out);
    for (const auto& [k, g] : out.groups)
      for (const PieceVertex& v : g.vertices)
        if (v.normal[2] > 0.9f) {
          EXPECT_LE(v.pos[1], 1 - v.pos[0] / 2 + 1e-4f) << "front under the slope";
        }
    // With side lists only: the high side (left, x0) is tiled, the low side has no face at all.
    PieceSurface sides = s;
    sides.fronts.clear();
    sides.tops.clear();
    SurfaceCollector sideOut;
    EXPECT_EQ(coverShape(sides, CollShape::RAMP_NEG_X, 0, 0, -1, 2, 1, 0, &sideOut),
              kFaceFront | kFaceBack | kFaceBottom | kFaceSlope);
    ASSERT_EQ(sideOut.triangleCount, 2u);
    for (const auto& [k, g] : sideOut.groups)
      for (const PieceVertex& v : g.vertices) EXPECT_FLOAT_EQ(v.pos[0], 0);
    // The top follows the slope: every up-facing vertex lies on y = 1 − x/2, leaning with it.
    bool sawTop = false;
    for (const auto& [k, g] : out.groups)
      for (const PieceVertex& v : g.vertices)
        if (v.normal[1] > 0.5f) {
          sawTop = true;
          EXPECT_NEAR(v.pos[1], 1 - v.pos[0] / 2, 1e-4f);
          EXPECT_NEAR(v.normal[0], 0.5f / std::sqrt(1.25f), 1e-4f);
        }
    EXPECT_TRUE(sawTop);
  }
  {
    // A piece standing 2 units above its top plane: the first row keeps it up to 2.5 above the
    // block's top; a second row is cut at its own top.
    ReferenceCountedPointer<m3g::Node> tall(meshOf(join({front(0, 0, 1, 3, 0), top(0, -1, 1, 0, 1)})));
    PieceSurface t;
    ASSERT_TRUE(readPieceSurface(tall, &t));
    ASSERT_FLOAT_EQ(t.topY, 1);
    SurfaceCollector out;
    coverShape(t, CollShape::BOX, 0, 0, -1, 1, 2, 0, &out);
    float highest = -1;
    for (const auto& [k, g] : out.groups)
      for (const PieceVertex& v : g.vertices)
        if (v.normal[2] > 0.9f) highest = std::max(highest, v.pos[1]);
    EXPECT_FLOAT_EQ(highest, 4) << "row 0: the piece's 2 units above the top kept";
  }
  {
    // An empty surface (a piece missing from the palette) covers nothing.
    SurfaceCollector out;
    EXPECT_EQ(coverShape(PieceSurface(), CollShape::BOX, 0, 0, 0, 1, 1, 1, &out), 63);
    EXPECT_EQ(out.triangleCount, 0u);
  }
}

TEST(SurfaceCollector, MeshesSplitAtTheIndexLimitAndQuantise) {
  ReferenceCountedPointer<m3g::Appearance> appearance(new m3g::Appearance());
  SurfaceCollector out;
  SurfaceCollector::Group& g = out.groups[{appearance, 4 + 1}];
  g.appearance = appearance;
  g.normals = true;
  g.texCoordSets = 1;
  for (int i = 0; i < 69999; ++i) {
    PieceVertex v{{static_cast<float>(i % 7), static_cast<float>(i % 5), 0}, {0, 0, 1}, {1, 0.5f, 0, 1},
                  {static_cast<float>(i % 3), 0.25f, 0, 0}};
    g.vertices.push_back(v);
  }
  std::vector<ReferenceCountedPointer<m3g::Mesh>> meshes;
  for (m3g::Mesh* m : out.meshes()) meshes.emplace_back(m);
  ASSERT_EQ(meshes.size(), 2u);
  EXPECT_EQ(meshes[0]->getVertexBuffer()->getVertexCount(), 65535);
  EXPECT_EQ(meshes[1]->getVertexBuffer()->getVertexCount(), 4464);
  EXPECT_EQ(meshes[1]->getIndexBuffer(0)->getPrimitiveCount(), 4464 / 3);
  EXPECT_EQ(meshes[0]->getAppearance(0), static_cast<m3g::AppearanceBase*>(appearance));
  m3g::VertexBuffer* vb = meshes[0]->getVertexBuffer();
  float sb[4];
  m3g::VertexArray* p = vb->getPositions(sb);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->getComponentType(), m3g::kComponentShort);
  EXPECT_FLOAT_EQ(sb[0], 6.0f / 65000);
  ASSERT_NE(vb->getNormals(), nullptr);
  signed char n[3];
  vb->getNormals()->get(0, 1, n);
  EXPECT_EQ(n[2], 127);
  signed char c[4];
  vb->getColors()->get(0, 1, c);
  EXPECT_EQ(static_cast<uint8_t>(c[1]), 128) << "0.5 × 255 rounded";
  float tsb[4];
  ASSERT_NE(vb->getTexCoords(0, tsb), nullptr);
  EXPECT_FLOAT_EQ(tsb[0], 2.0f / 65000);
  EXPECT_FLOAT_EQ(tsb[1], 1.0f);
  EXPECT_FLOAT_EQ(tsb[2], 0.25f);
  EXPECT_EQ(vb->getTexCoords(1, nullptr), nullptr);
}

TEST(MirrorPiece, ScaleOnceWindingPerAppearanceSharedOnesUntouched) {
  ostrel_mirror_piece(nullptr);
  ReferenceCountedPointer<m3g::Appearance> shared(new m3g::Appearance());
  auto* none = new m3g::PolygonMode();
  none->setCulling(m3g::PolygonMode::kCullNone);
  none->setShading(m3g::PolygonMode::kShadeFlat);
  none->setTwoSidedLightingEnable(true);
  shared->setPolygonMode(none);
  MeshSpec spec;
  spec.appearance = shared;
  auto* root = new m3g::Group();
  ReferenceCountedPointer<m3g::Node> hold(root);
  root->setScale(2, 3, 4);
  auto* inner = new m3g::Group();
  inner->setScale(5, 1, 1);
  root->addChild(inner);
  auto* deep = meshOf(front(0, 0, 1, 1, 0), spec);
  inner->addChild(deep);
  auto* plain = meshOf(front(0, 0, 1, 1, 0));  // an appearance without a polygon mode
  root->addChild(plain);
  auto* bare = meshOf(front(0, 0, 1, 1, 0));
  bare->setAppearance(0, nullptr);
  root->addChild(bare);
  ReferenceCountedPointer<m3g::Mesh> other(meshOf(front(0, 0, 1, 1, 0), spec));  // not mirrored

  ostrel_mirror_piece(root);
  float s[3];
  root->getScale(s);
  EXPECT_EQ((std::vector<float>{s[0], s[1], s[2]}), (std::vector<float>{-2, 3, 4}));
  inner->getScale(s);
  EXPECT_EQ(s[0], 5) << "only the top node's scale";
  m3g::AppearanceBase* flipped = deep->getAppearance(0);
  ASSERT_NE(flipped, nullptr);
  EXPECT_NE(flipped, static_cast<m3g::AppearanceBase*>(shared)) << "a copy";
  ASSERT_NE(flipped->getPolygonMode(), nullptr);
  EXPECT_EQ(flipped->getPolygonMode()->getWinding(), m3g::PolygonMode::kWindingCW);
  EXPECT_EQ(flipped->getPolygonMode()->getCulling(), m3g::PolygonMode::kCullNone) << "culling kept, still flipped";
  EXPECT_EQ(flipped->getPolygonMode()->getShading(), m3g::PolygonMode::kShadeFlat);
  EXPECT_TRUE(flipped->getPolygonMode()->isTwoSidedLightingEnabled());
  EXPECT_EQ(shared->getPolygonMode()->getWinding(), m3g::PolygonMode::kWindingCCW) << "the shared one untouched";
  EXPECT_EQ(other->getAppearance(0), static_cast<m3g::AppearanceBase*>(shared));
  ASSERT_NE(plain->getAppearance(0)->getPolygonMode(), nullptr);
  EXPECT_EQ(plain->getAppearance(0)->getPolygonMode()->getWinding(), m3g::PolygonMode::kWindingCW);
  EXPECT_EQ(plain->getAppearance(0)->getPolygonMode()->getCulling(), m3g::PolygonMode::kCullBack);
  EXPECT_EQ(bare->getAppearance(0), nullptr);
  // Mirrored twice: back to counter-clockwise.
  ostrel_mirror_piece(deep);
  EXPECT_EQ(deep->getAppearance(0)->getPolygonMode()->getWinding(), m3g::PolygonMode::kWindingCCW);
}

}  // namespace
