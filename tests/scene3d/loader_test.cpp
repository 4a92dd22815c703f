// The .m3g loader: every object type against a file written here, plain and gzip-wrapped, the
// byte rules of the format, and damaged files that must give what was read so far.
#include "scene3d/Loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/m3g/EveryTypeFile.h"
#include "support/m3g/M3GWriter.h"
#include "runtime/core/ReferenceCounted.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/stream/ByteArrayStream.h"
#include "runtime/stream/DataStream.h"
#include "scene3d/AnimationController.h"
#include "scene3d/AnimationTrack.h"
#include "scene3d/Appearance.h"
#include "scene3d/Camera.h"
#include "scene3d/Cast.h"
#include "scene3d/CompositingMode.h"
#include "scene3d/Group.h"
#include "scene3d/Image2D.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/KeyframeSequence.h"
#include "scene3d/LoaderStreams.h"
#include "scene3d/Mesh.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/Texture2D.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"

namespace {

using m3gtest::ByteVector;
using m3gtest::Fields;
using m3gtest::M3GWriter;

// The roots of one load, released at the end of the test.
class Roots {
 public:
  explicit Roots(midp::array<m3g::Object3D*> roots) : m_roots(roots) {}
  ~Roots() {
    for (int i = 0; i < m_roots.length; ++i) midp::DECREF(m_roots[i]);
  }
  Roots(Roots const&) = delete;
  Roots& operator=(Roots const&) = delete;

  int size() const { return m_roots.length; }
  m3g::Object3D* operator[](int i) const { return m_roots[i]; }
  // Class and user ID of each root, in order.
  std::vector<std::pair<int, int>> signature() const {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < m_roots.length; ++i)
      out.emplace_back(m_roots[i]->getM3GUniqueClassID(), m_roots[i]->getUserID());
    return out;
  }

 private:
  midp::array<m3g::Object3D*> m_roots;
};

midp::array<m3g::Object3D*> loadBytes(ByteVector const& bytes) {
  midp::array<signed char> data(static_cast<int>(bytes.size()));
  if (!bytes.empty()) std::memcpy(&data[0], bytes.data(), bytes.size());
  return m3g::Loader::load(new midp::ByteArrayInputStream(data));
}

struct Fixture {
  ByteVector file;
  ByteVector fileWrongChecksum;
};

Fixture makeFixture() { return {m3gtest::everyTypeFile(false), m3gtest::everyTypeFile(true)}; }

// User IDs of the expected roots: the camera only an alignment names, the world, the skinned
// mesh, the orphans.
std::vector<std::pair<int, int>> const kFixtureRoots = {
    {m3g::kCameraID, 18},           {m3g::kWorldID, 21},      {m3g::kSkinnedMeshID, 25},
    {m3g::kKeyframeSequenceID, 26}, {m3g::kAppearanceID, 27}, {m3g::kImage2DID, 29},
    {m3g::kKeyframeSequenceID, 30},
};

TEST(LoaderTest, FixtureGivesTheRootsInFileOrderWithEveryField) {
  Roots roots(loadBytes(makeFixture().file));
  ASSERT_EQ(roots.signature(), kFixtureRoots);

  auto* cam1 = static_cast<m3g::Camera*>(roots[0]);
  EXPECT_EQ(cam1->getProjection(nullptr), m3g::Camera::kPerspective);
  auto* world = static_cast<m3g::World*>(roots[1]);
  ASSERT_EQ(world->getChildCount(), 2);
  auto* cam2 = world->getActiveCamera();
  ASSERT_TRUE(cam2);
  EXPECT_EQ(cam2->getUserID(), 19);
  EXPECT_EQ(world->getChild(1), cam2);
  EXPECT_EQ(cam2->getProjection(nullptr), m3g::Camera::kParallel);
  EXPECT_EQ(cam2->getScope(), -1);
  EXPECT_NEAR(cam2->getAlphaFactor(), 128.0f / 255.0f, 1.0f / 65536.0f);
  EXPECT_EQ(world->getBackground(), nullptr);

  auto* group = m3g::m3g_cast<m3g::Group>(world->getChild(0));
  ASSERT_TRUE(group);
  auto* mesh = m3g::m3g_cast<m3g::Mesh>(group->getChild(0));
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->getUserID(), 17);
  EXPECT_EQ(mesh->getScope(), 16);  // big-endian
  EXPECT_EQ(mesh->getAlphaFactorx(), 65536);
  EXPECT_FALSE(mesh->isRenderingEnabled());
  ASSERT_EQ(mesh->getAnimationTrackCount(), 1);
  m3g::AnimationTrack* track = mesh->getAnimationTrack(0);
  EXPECT_EQ(track->getTargetProperty(), 275);
  m3g::AnimationController* controller = track->getController();
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->getActiveIntervalStart(), 10);
  EXPECT_EQ(controller->getActiveIntervalEnd(), 20);
  EXPECT_FLOAT_EQ(controller->getSpeed(), 2.0f);
  EXPECT_FLOAT_EQ(controller->getWeight(), 0.5f);
  EXPECT_FLOAT_EQ(controller->getPosition(50), 100.0f);
  m3g::KeyframeSequence* ks = track->getKeyframeSequence();
  ASSERT_TRUE(ks);
  EXPECT_EQ(ks->getKeyframeCount(), 2);
  EXPECT_EQ(ks->getComponentCount(), 3);
  EXPECT_EQ(ks->getDuration(), 1000);
  EXPECT_EQ(ks->getRepeatMode(), m3g::KeyframeSequence::kLoop);
  EXPECT_EQ(ks->getKeyframeTime(1), 500);
  EXPECT_EQ(ks->getKeyframeValue(1)[2], 6.0f);

  m3g::VertexBuffer* vb = mesh->getVertexBuffer();
  ASSERT_TRUE(vb);
  EXPECT_EQ(static_cast<uint32_t>(vb->getDefaultColor()), 0x40102030u);
  float sb[4];
  m3g::VertexArray* positions = vb->getPositions(sb);
  ASSERT_TRUE(positions);
  EXPECT_EQ(sb[0], 0.5f);
  EXPECT_EQ(sb[1], 1.0f);
  EXPECT_EQ(sb[3], 3.0f);
  short p[12];
  positions->get(0, 4, p);
  EXPECT_EQ(p[9], -100);
  EXPECT_EQ(p[11], 7);
  EXPECT_EQ(vb->getNormals(), nullptr);
  ASSERT_TRUE(vb->getColors());
  signed char c[16];
  vb->getColors()->get(0, 4, c);
  EXPECT_EQ(static_cast<unsigned char>(c[15]), 240);
  float tsb[4];
  m3g::VertexArray* uv = vb->getTexCoords(0, tsb);
  ASSERT_TRUE(uv);
  EXPECT_EQ(tsb[0], 2.0f);
  EXPECT_EQ(tsb[2], 0.25f);

  m3g::IndexBuffer* ib = mesh->getIndexBuffer(0);
  ASSERT_TRUE(ib);
  EXPECT_EQ(ib->getM3GUniqueClassID(), m3g::kTriangleStripArrayID);
  EXPECT_EQ(ib->getPrimitiveCount(), 2);
  auto* app = m3g::m3g_cast<m3g::Appearance>(mesh->getAppearance(0));
  ASSERT_TRUE(app);
  EXPECT_EQ(app->getLayer(), -1);
  m3g::CompositingMode* cm = app->getCompositingMode();
  ASSERT_TRUE(cm);
  EXPECT_FALSE(cm->isDepthTestEnabled());
  EXPECT_TRUE(cm->isDepthWriteEnabled());
  EXPECT_FALSE(cm->isColorWriteEnabled());
  EXPECT_EQ(cm->getBlending(), 64);
  EXPECT_EQ(cm->getAlphaThresholdx(), 65536);  // 255 gives 1.0
  EXPECT_EQ(cm->getDepthOffsetFactor(), 1.5f);
  EXPECT_EQ(cm->getDepthOffsetUnits(), -2.0f);
  m3g::PolygonMode* pm = app->getPolygonMode();
  ASSERT_TRUE(pm);
  EXPECT_EQ(pm->getCulling(), 161);
  EXPECT_EQ(pm->getShading(), 164);
  EXPECT_EQ(pm->getWinding(), 169);
  EXPECT_TRUE(pm->isTwoSidedLightingEnabled());
  EXPECT_FALSE(pm->isLocalCameraLightingEnabled());
  EXPECT_TRUE(pm->isPerspectiveCorrectionEnabled());
  EXPECT_EQ(app->getFog(), nullptr);
  EXPECT_EQ(app->getMaterial(), nullptr);
  m3g::Texture2D* tex = app->getTexture(0);
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->getBlending(), m3g::kFuncReplace);
  EXPECT_EQ(tex->getWrappingS(), m3g::kWrapClamp);
  EXPECT_EQ(tex->getWrappingT(), m3g::kWrapRepeat);
  EXPECT_EQ(tex->getLevelFilter(), m3g::kFilterLinear);
  EXPECT_EQ(tex->getImageFilter(), m3g::kFilterNearest);
  float t[3];
  tex->getTranslation(t);
  EXPECT_EQ(t[2], 3.0f);
  m3g::Image2D* image = tex->getImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->getWidth(), 2);
  EXPECT_FALSE(image->isMutable());
  EXPECT_EQ(image->getMipMapData(0)[11], 120);

  auto* ks16 = static_cast<m3g::KeyframeSequence*>(roots[3]);
  ASSERT_EQ(ks16->getKeyframeCount(), 2);
  // 0 gives the bias, 65535 bias + scale.
  EXPECT_EQ(ks16->getKeyframeValue(0)[0], 1.0f);
  EXPECT_EQ(ks16->getKeyframeValue(0)[1], 3.0f);
  EXPECT_EQ(ks16->getKeyframeValue(1)[0], 3.0f);
  EXPECT_EQ(ks16->getKeyframeValue(1)[1], -1.0f);
  EXPECT_EQ(ks16->getKeyframeTime(1), 50);
  EXPECT_EQ(static_cast<m3g::Appearance*>(roots[4])->getLayer(), 3);
  auto* palette = static_cast<m3g::Image2D*>(roots[5]);
  EXPECT_EQ(palette->getMipMapData(0)[0], 5);
  EXPECT_EQ(palette->getMipMapData(0)[7], 4);
  // Six 16-bit components each get their own bias and scale.
  auto* ks6 = static_cast<m3g::KeyframeSequence*>(roots[6]);
  ASSERT_EQ(ks6->getComponentCount(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ks6->getKeyframeValue(0)[i], 10.0f + static_cast<float>(i)) << i;
}

TEST(LoaderTest, SkinnedMeshGetsTheSkeletonAsLegacyBoneZero) {
  Roots roots(loadBytes(makeFixture().file));
  ASSERT_EQ(roots.size(), 7);
  auto* skin = m3g::m3g_cast<m3g::SkinnedMesh>(roots[2]);
  ASSERT_TRUE(skin);
  EXPECT_TRUE(skin->isLegacy());
  m3g::Group* skeleton = skin->getSkeleton();
  ASSERT_TRUE(skeleton);
  EXPECT_EQ(skeleton->getUserID(), 23);
  EXPECT_EQ(skin->getUserID(), 25);
  EXPECT_EQ(skeleton->getParent(), skin);
  ASSERT_EQ(skin->getBoneCount(), 2);
  EXPECT_EQ(skin->getBoneArray()[0], skeleton);
  midp::array<int>* legacy = skin->getWeights(skeleton);
  ASSERT_TRUE(legacy);
  ASSERT_EQ(legacy->length, 4);
  for (int v = 0; v < 4; ++v) EXPECT_EQ((*legacy)[v], 0);
  m3g::Node* bone = skin->getBoneArray()[1];
  EXPECT_EQ(bone->getUserID(), 22);
  midp::array<int>* weights = skin->getWeights(bone);
  ASSERT_TRUE(weights);
  EXPECT_EQ((*weights)[0], 0);
  EXPECT_EQ((*weights)[1], 100);
  EXPECT_EQ((*weights)[2], 100);
  EXPECT_EQ((*weights)[3], 0);
  // Positions were prepared for skinning: floats with no scale or bias.
  float sb[4];
  m3g::VertexArray* positions = skin->getVertexBuffer()->getPositions(sb);
  ASSERT_TRUE(positions);
  EXPECT_EQ(positions->getComponentType(), m3g::kComponentFloat);
}

TEST(LoaderTest, GzipWrappedFilesGiveTheSameRoots) {
  Fixture f = makeFixture();
  struct Case {
    char const* what;
    m3gtest::GzipOptions options;
  };
  std::vector<Case> cases = {
      {"plain member", {}},
      {"name", {"model.m3g", "", {}, false}},
      {"name, comment, extra", {"model.m3g", "made by a test", {1, 2, 3, 4, 5}, false}},
      {"all fields and header CRC", {"n", "c", {0}, true}},
  };
  for (Case const& c : cases) {
    Roots roots(loadBytes(m3gtest::gzipWrap(f.file, c.options)));
    EXPECT_EQ(roots.signature(), kFixtureRoots) << c.what;
  }
  // The checksum of a section is not compared.
  Roots wrong(loadBytes(f.fileWrongChecksum));
  EXPECT_EQ(wrong.signature(), kFixtureRoots);
  Roots wrongGzip(loadBytes(m3gtest::gzipWrap(f.fileWrongChecksum)));
  EXPECT_EQ(wrongGzip.signature(), kFixtureRoots);
}

TEST(LoaderTest, InputThatIsNoModelGivesAnEmptyArray) {
  EXPECT_EQ(m3g::Loader::load(nullptr).length, 0);
  ByteVector png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1};
  M3GWriter headerOnly;
  headerOnly.header();
  ByteVector const id = M3GWriter::identifier();
  struct Case {
    char const* what;
    ByteVector bytes;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"PNG", png},
      {"gzip of a PNG", m3gtest::gzipWrap(png)},
      {"gzip of nothing", m3gtest::gzipWrap({})},
      {"gzip header alone", {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3}},
      {"identifier alone", M3GWriter::identifier()},
      {"header object alone", headerOnly.file()},
      {"identifier with one byte missing", ByteVector(id.begin(), id.end() - 1)},
  };
  for (Case const& c : cases) {
    Roots roots(loadBytes(c.bytes));
    EXPECT_EQ(roots.size(), 0) << c.what;
  }
}

// A file of one group with the given child list, after two groups.
ByteVector groupFile(Fields const& lastGroup, int type = M3GWriter::kGroup) {
  M3GWriter w;
  w.header();
  w.add(M3GWriter::kGroup, Fields().node(2).i32(0));
  w.add(M3GWriter::kAppearance, Fields().object3D(3).u8(0).i32(0).i32(0).i32(0).i32(0).i32(0));
  w.add(type, lastGroup);
  w.add(M3GWriter::kGroup, Fields().node(5).i32(0));
  return w.file();
}

TEST(LoaderTest, BadObjectsAreDroppedAndTheRestStillLoads) {
  struct Case {
    char const* what;
    Fields object;
    int type;
  };
  Fields hugeMesh;
  hugeMesh.node(4).i32(0).i32(0x3FFFFFFF);
  Fields hugeImage;
  hugeImage.object3D(4).u8(m3g::kFormatRGBA).boolean(false).i32(65536).i32(65536).i32(0).i32(0);
  // A side of 0 still allocates a row or column per level: the other side alone must fit.
  Fields flatMutableImage;
  flatMutableImage.object3D(4).u8(m3g::kFormatRGB).boolean(true).i32(0x29000000).i32(0);
  Fields flatImage;
  flatImage.object3D(4).u8(m3g::kFormatRGB).boolean(false).i32(0).i32(0x29000000).i32(0).i32(0);
  Fields hugeKeys;
  hugeKeys.object3D(4).u8(176).u8(192).u8(0).i32(0).i32(0).i32(0).i32(1000).i32(1000000);
  Fields hugeComponents;  // no keyframes, but a component count the data cannot hold
  hugeComponents.object3D(4).u8(176).u8(192).u8(0).i32(0).i32(0).i32(0).i32(0x30000000).i32(0);
  Fields hugeProduct;  // counts whose byte total overflows 64 bits
  hugeProduct.object3D(4).u8(176).u8(192).u8(0).i32(0).i32(0).i32(0).i32(0x7FFFFFFF).i32(0x7FFFFFFF);
  Fields hugeStrips;
  hugeStrips.object3D(4).u8(0).i32(0).i32(2).i32(0x7FFFFFF0).i32(0x7FFFFFF0);
  Fields hugeVertices;
  hugeVertices.object3D(4).u8(m3g::kComponentFloat).u8(255).u8(1).u16(65535);
  std::vector<Case> cases = {
      {"child index past the list", Fields().node(4).i32(1).i32(4), M3GWriter::kGroup},
      {"negative child index", Fields().node(4).i32(1).i32(-3), M3GWriter::kGroup},
      {"child of the wrong class", Fields().node(4).i32(1).i32(3), M3GWriter::kGroup},
      {"child count beyond the data", Fields().node(4).i32(1000000).i32(2), M3GWriter::kGroup},
      {"data cut inside the object", Fields().node(4).i32(2).i32(2), M3GWriter::kGroup},
      {"submesh count beyond the data", hugeMesh, M3GWriter::kMesh},
      {"image larger than its pixels", hugeImage, M3GWriter::kImage2D},
      {"mutable image of no height and a huge width", flatMutableImage, M3GWriter::kImage2D},
      {"image of no width and a huge height", flatImage, M3GWriter::kImage2D},
      {"keyframes beyond the data", hugeKeys, M3GWriter::kKeyframeSequence},
      {"components beyond the data", hugeComponents, M3GWriter::kKeyframeSequence},
      {"keyframe bytes beyond 64 bits", hugeProduct, M3GWriter::kKeyframeSequence},
      {"strips longer than 16-bit vertices", hugeStrips, M3GWriter::kTriangleStripArray},
      {"delta-encoded vertices beyond the data", hugeVertices, M3GWriter::kVertexArray},
  };
  for (Case const& c : cases) {
    Roots roots(loadBytes(groupFile(c.object, c.type)));
    // The bad object is left out; what it named stays a root.
    std::vector<std::pair<int, int>> expected = {
        {m3g::kGroupID, 2}, {m3g::kAppearanceID, 3}, {m3g::kGroupID, 5}};
    EXPECT_EQ(roots.signature(), expected) << c.what;
  }
  // The same file with a good child list takes the child out of the roots.
  Roots good(loadBytes(groupFile(Fields().node(4).i32(1).i32(2))));
  std::vector<std::pair<int, int>> expected = {
      {m3g::kAppearanceID, 3}, {m3g::kGroupID, 4}, {m3g::kGroupID, 5}};
  EXPECT_EQ(good.signature(), expected);
}

TEST(LoaderTest, DamagedFramingGivesWhatWasReadBefore) {
  Fixture f = makeFixture();
  // Roots in file order carry rising user IDs (each object's is its index).
  auto inOrder = [](Roots const& roots) {
    for (int i = 1; i < roots.size(); ++i)
      if (roots[i]->getUserID() <= roots[i - 1]->getUserID()) return false;
    return true;
  };
  // Every prefix of the file loads without a fault to objects of the file, in order.
  for (size_t n = 0; n < f.file.size(); ++n) {
    Roots roots(loadBytes(ByteVector(f.file.begin(), f.file.begin() + static_cast<long>(n))));
    EXPECT_TRUE(inOrder(roots)) << n;
  }
  // Cut right after the first section, or inside the second's first object: the first section's
  // roots.
  size_t firstEnd = 12 + (f.file[13] | (f.file[14] << 8) | (f.file[15] << 16));
  for (size_t n : {firstEnd, firstEnd + 9 + 20}) {
    Roots roots(loadBytes(ByteVector(f.file.begin(), f.file.begin() + static_cast<long>(n))));
    std::vector<std::pair<int, int>> expected = {{m3g::kCameraID, 18}, {m3g::kWorldID, 21}};
    EXPECT_EQ(roots.signature(), expected) << n;
  }
  ByteVector gz = m3gtest::gzipWrap(f.file);
  for (size_t n = 0; n < gz.size(); n += 7) {
    Roots roots(loadBytes(ByteVector(gz.begin(), gz.begin() + static_cast<long>(n))));
    EXPECT_TRUE(inOrder(roots)) << n;
  }
  // Corrupt deflate data ends the stream where inflate stops.
  for (size_t at = 12; at < gz.size(); at += 11) {
    ByteVector bad = gz;
    bad[at] ^= 0xFF;
    Roots roots(loadBytes(bad));
    EXPECT_TRUE(inOrder(roots)) << at;
  }
  ByteVector garbage = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
  for (int i = 0; i < 64; ++i) garbage.push_back(0xFF);
  Roots none(loadBytes(garbage));
  EXPECT_EQ(none.size(), 0);

  // Section framing: a zero length stops the load after the first section; an empty section
  // (13 bytes) is just empty.
  M3GWriter w;
  w.add(M3GWriter::kGroup, Fields().node(1).i32(0));
  ByteVector one = w.file();
  struct Case {
    char const* what;
    ByteVector tail;
    int roots;
  };
  Fields emptySection;
  emptySection.u8(0).i32(13).i32(0).i32(1);
  Fields zeroSection;
  zeroSection.u8(0).i32(0).i32(0).i32(0);
  Fields shortObject;  // an object longer than its section
  shortObject.u8(0).i32(13 + 5).i32(0).u8(9).i32(100).i32(0);
  std::vector<Case> cases = {
      {"empty section, then the group again", emptySection.b, 2},
      {"zero-length section", zeroSection.b, 1},
      {"object longer than its section", shortObject.b, 1},
  };
  for (Case const& c : cases) {
    ByteVector file = one;
    file.insert(file.end(), c.tail.begin(), c.tail.end());
    if (c.roots == 2) file.insert(file.end(), one.begin() + 12, one.end());
    Roots roots(loadBytes(file));
    EXPECT_EQ(roots.size(), c.roots) << c.what;
  }
}

// Lengths are only claims: an object that claims far more than the file holds may not make its
// counts cost time or memory beyond the bytes that are there.
TEST(LoaderTest, LengthsBeyondTheFileCostNoMoreThanTheFile) {
  struct Case {
    char const* what;
    int type;
    Fields object;
  };
  Fields parameters;
  parameters.i32(0).i32(0).i32(0x07000000);
  Fields image;
  image.object3D()
      .u8(m3g::kFormatRGB)
      .boolean(false)
      .i32(60000)
      .i32(60000)
      .i32(0)
      .i32(0x30000000)
      .raw({1, 2, 3});
  Fields hugeSides;  // sides whose product in bytes passes 64 bits
  hugeSides.object3D()
      .u8(m3g::kFormatRGBA)
      .boolean(false)
      .i32(0x7FFFFFFF)
      .i32(0x7FFFFFFF)
      .i32(0)
      .i32(4)
      .raw({1, 2, 3, 4});
  Fields indices;
  indices.object3D().u8(128).i32(0x0F000000).i32(1);
  Fields keys;
  keys.object3D().u8(176).u8(192).u8(0).i32(0).i32(0).i32(0).i32(4).i32(0x03000000).i32(0);
  Fields timesOnly;  // keyframes without components: only their times are data
  timesOnly.object3D().u8(176).u8(192).u8(0).i32(0).i32(0).i32(0).i32(0).i32(0x0F000000).i32(5);
  Fields mesh;
  mesh.node().i32(0).i32(0x07F00000);
  std::vector<Case> cases = {
      {"user parameters", M3GWriter::kAppearance, parameters},
      {"image size", M3GWriter::kImage2D, image},
      {"image sides", M3GWriter::kImage2D, hugeSides},
      {"index count", M3GWriter::kTriangleStripArray, indices},
      {"keyframe count", M3GWriter::kKeyframeSequence, keys},
      {"keyframes of no components", M3GWriter::kKeyframeSequence, timesOnly},
      {"submesh count", M3GWriter::kMesh, mesh},
  };
  for (Case const& c : cases) {
    Fields file;
    file.raw(M3GWriter::identifier()).u8(0).i32(0x7FFFFFF0).i32(0);
    Fields group;
    group.node(7).i32(0);
    file.u8(M3GWriter::kGroup).i32(static_cast<int32_t>(group.b.size())).raw(group.b);
    file.u8(c.type).i32(0x40000000).raw(c.object.b);
    Roots roots(loadBytes(file.b));
    ASSERT_EQ(roots.size(), 1) << c.what;
    EXPECT_EQ(roots[0]->getUserID(), 7) << c.what;
  }
}

TEST(LoaderTest, SixteenBitFieldsUseTheWholeUnsignedRange) {
  M3GWriter w;
  Fields va;
  va.object3D(1).u8(m3g::kComponentByte).u8(1).u8(0).u16(65535);
  for (int i = 0; i < 65535; ++i) va.u8(i & 0x7F);
  w.add(M3GWriter::kVertexArray, va);
  w.add(M3GWriter::kTriangleStripArray, Fields().object3D(2).u8(2).u16(65535).i32(1).i32(3));
  w.add(M3GWriter::kTriangleStripArray,
        Fields().object3D(3).u8(130).i32(3).u16(65535).u16(0).u16(40000).i32(1).i32(3));
  w.add(M3GWriter::kTriangleStripArray,
        Fields().object3D(4).u8(129).i32(3).u8(255).u8(1).u8(2).i32(1).i32(3));
  Roots roots(loadBytes(w.file()));
  ASSERT_EQ(roots.size(), 4);
  EXPECT_EQ(static_cast<m3g::VertexArray*>(roots[0])->getVertexCount(), 65535);
  for (int i = 1; i < 4; ++i) {
    auto* strips = static_cast<m3g::IndexBuffer*>(roots[i]);
    midp::array<int> indices(3);
    strips->getIndices(indices);
    int const expected[3][3] = {{65535, 65536 & 0xFFFF, 1}, {65535, 0, 40000}, {255, 1, 2}};
    if (i == 1) {
      // 65535 + 1 and + 2 are kept in 16 bits.
      EXPECT_EQ(indices[0], 65535);
      EXPECT_EQ(indices[1], 0);
      EXPECT_EQ(indices[2], 1);
    } else {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(indices[k], expected[i - 1][k]) << i << " " << k;
    }
  }
}

// Pixels reach the image's levels the same whichever way the loader reads them: straight into the
// first level (RGB or RGBA data of exactly the image's size), or gathered first (a palette, short
// data, more than a megabyte); plain and gzip-wrapped alike. Pixels cut off by the end of the file
// drop their image and keep what came before.
TEST(LoaderTest, ImagePixelsReachTheLevelsPlainAndGzipped) {
  struct Case {
    char const* what;
    int format;
    int width, height;
    int paletteLength;
    int pixelLength;
  };
  std::vector<Case> const cases = {
      {"RGB of the image's size", m3g::kFormatRGB, 128, 64, 0, 128 * 64 * 3},
      {"RGBA of odd sides", m3g::kFormatRGBA, 33, 17, 0, 33 * 17 * 4},
      {"RGB of one pixel", m3g::kFormatRGB, 1, 1, 0, 3},
      {"RGB past a megabyte", m3g::kFormatRGB, 640, 600, 0, 640 * 600 * 3},
      {"RGB shorter than the image", m3g::kFormatRGB, 16, 16, 0, 100},
      {"RGB with a palette", m3g::kFormatRGB, 16, 8, 256 * 3, 16 * 8},
      {"RGBA with a palette", m3g::kFormatRGBA, 8, 8, 256 * 4, 8 * 8},
      {"RGB longer than the image", m3g::kFormatRGB, 16, 16, 0, 16 * 16 * 3 + 50},
      {"RGB565 given as RGB bytes", m3g::kFormatRGB565, 32, 16, 0, 32 * 16 * 3},
      {"RGBA of half a megabyte", m3g::kFormatRGBA, 256, 512, 0, 256 * 512 * 4},
      {"RGBA past half a megabyte", m3g::kFormatRGBA, 512, 257, 0, 512 * 257 * 4},
  };
  for (Case const& c : cases) {
    std::vector<signed char> palette(static_cast<size_t>(c.paletteLength));
    std::vector<signed char> pixels(static_cast<size_t>(c.pixelLength));
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<signed char>(i * 13 + 5);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<signed char>((i * 31 + i / 7) & 0xFF);
    Fields image;
    image.object3D(7).u8(c.format).boolean(false).i32(c.width).i32(c.height).i32(c.paletteLength);
    for (signed char b : palette) image.u8(static_cast<uint8_t>(b));
    image.i32(c.pixelLength);
    for (signed char b : pixels) image.u8(static_cast<uint8_t>(b));
    M3GWriter w;
    w.header();
    w.add(M3GWriter::kImage2D, image);

    midp::ReferenceCountedPointer<m3g::Image2D> want(new m3g::Image2D());
    want->set(c.format, c.width, c.height);
    midp::array<signed char> wantPixels(c.pixelLength);
    std::memcpy(wantPixels.data(), pixels.data(), pixels.size());
    if (c.paletteLength > 0) {
      midp::array<signed char> wantPalette(c.paletteLength);
      std::memcpy(wantPalette.data(), palette.data(), palette.size());
      want->commit(wantPalette, wantPixels);
    } else {
      want->commit(wantPixels);
    }
    for (bool gzip : {false, true}) {
      std::string what = std::string(c.what) + (gzip ? ", gzip" : ", plain");
      Roots roots(loadBytes(gzip ? m3gtest::gzipWrap(w.file()) : w.file()));
      ASSERT_EQ(roots.size(), 1) << what;
      auto* got = m3g::m3g_cast<m3g::Image2D>(roots[0]);
      ASSERT_NE(got, nullptr) << what;
      EXPECT_EQ(got->getUserID(), 7) << what;
      EXPECT_FALSE(got->isMutable()) << what;
      ASSERT_EQ(got->getNumMipMapLevels(), want->getNumMipMapLevels()) << what;
      for (int l = 0; l < want->getNumMipMapLevels(); ++l) {
        int size = want->getMipMapDataSize(l);
        ASSERT_EQ(got->getMipMapDataSize(l), size) << what << " level " << l;
        EXPECT_EQ(std::memcmp(got->getMipMapData(l), want->getMipMapData(l), static_cast<size_t>(size)), 0)
            << what << " level " << l;
      }
    }
  }

  M3GWriter w;
  w.header();
  w.add(M3GWriter::kGroup, Fields().node(1).i32(0));
  Fields image;
  image.object3D(2).u8(m3g::kFormatRGB).boolean(false).i32(64).i32(64).i32(0).i32(64 * 64 * 3);
  for (int i = 0; i < 64 * 64 * 3; ++i) image.u8(static_cast<uint8_t>(i));
  w.add(M3GWriter::kImage2D, image);
  ByteVector cut = w.file();
  cut.resize(cut.size() - 1000);
  for (bool gzip : {false, true}) {
    Roots roots(loadBytes(gzip ? m3gtest::gzipWrap(cut) : cut));
    ASSERT_EQ(roots.size(), 1) << gzip;
    EXPECT_EQ(roots[0]->getM3GUniqueClassID(), m3g::kGroupID) << gzip;
  }
}

// The gzip stream gives every inflated byte in order whether it is read a byte at a time, in
// pieces smaller than its buffer, in pieces that inflate in place, or skipped.
TEST(LoaderTest, GzipStreamGivesEveryByteWhateverTheReadSizes) {
  ByteVector content(300000);
  for (size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<unsigned char>((i / 3) % 7 == 0 ? (i * 2654435761u) >> 24 : i % 11);
  ByteVector gz = m3gtest::gzipWrap(content);
  midp::array<signed char> bytes(static_cast<int>(gz.size()));
  std::memcpy(bytes.data(), gz.data(), gz.size());
  auto* raw = new midp::DataInputStream(new midp::ByteArrayInputStream(bytes));
  midp::ReferenceCountedHardReference holdRaw(raw);
  m3g::GZipStreamBasic stream;
  midp::ReferenceCountedSoftReference holdStream(&stream);
  ASSERT_TRUE(stream.gzopen(raw));
  int const steps[] = {1, 7, 2047, 2048, -3000, 16383, 1, 16384, 50000, -1, 3, 20000};
  size_t at = 0;
  std::vector<signed char> piece;
  for (int k = 0; at < content.size(); ++k) {
    int step = steps[k % (sizeof steps / sizeof steps[0])];
    SCOPED_TRACE(testing::Message() << "at " << at << ", step " << step);
    if (step < 0) {
      long want = std::min<long>(-step, static_cast<long>(content.size() - at));
      ASSERT_EQ(stream.skip(-step), want);
      at += static_cast<size_t>(want);
    } else if (step == 1) {
      ASSERT_EQ(stream.read(), content[at]);
      ++at;
    } else {
      piece.assign(static_cast<size_t>(step), 0);
      int want = static_cast<int>(std::min<size_t>(static_cast<size_t>(step), content.size() - at));
      ASSERT_EQ(stream.read(piece.data(), step), want);
      ASSERT_EQ(std::memcmp(piece.data(), content.data() + at, static_cast<size_t>(want)), 0);
      at += static_cast<size_t>(want);
    }
  }
  EXPECT_EQ(stream.available(), 0);
  EXPECT_EQ(stream.read(), -1);
  EXPECT_EQ(stream.read(piece.data(), 10), -1);
  stream.gzclose();
}

}  // namespace
