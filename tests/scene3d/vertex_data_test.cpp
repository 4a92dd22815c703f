#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/VertexBuffer.h"
#include "support/recordgl/RecordingGL.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;
using testgl::RecordingGLES20;
using testgl::ScopedGLES;

constexpr int kArrayBuffer = 0x8892;
constexpr int kElementArrayBuffer = 0x8893;
constexpr int kStaticDraw = 0x88E4;

midp::array<int> ints(std::vector<int> const& v) {
  midp::array<int> a(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) a[static_cast<int>(i)] = v[i];
  return a;
}

std::vector<int> indicesOf(IndexBuffer const& b) {
  midp::array<int> out(b.getIndexCount());
  b.getIndices(out);
  std::vector<int> v;
  for (int i = 0; i < out.length; ++i) v.push_back(out[i]);
  return v;
}

// Empties the process-wide deletion queue into a throw-away GL object.
void drainDeletions() {
  RecordingGLES20 sink;
  ScopedGLES scope(&sink);
  midp::OpenGLESManager::flushDeletedTextures();
}

TEST(VertexArray, FloatReadsConvertEveryTypeAndCopyExactlyTheComponentCount) {
  struct Case {
    int type;
    int components;
    std::vector<int> raw;  // as stored, one int per component
    std::vector<float> expected;
  };
  std::vector<Case> cases = {
      {kComponentByte, 2, {-128, 127, 5, -1}, {-128.0f, 127.0f, 5.0f, -1.0f}},
      {kComponentShort, 3, {-32768, 0, 300}, {-32768.0f, 0.0f, 300.0f}},
      {kComponentFixed, 2, {65536, -32768}, {1.0f, -0.5f}},
      {kComponentFloat, 1, {0}, {0.0f}},
      {kComponentHalf, 4, {0x3C00, static_cast<int16_t>(0xC000), 0, 0x3800}, {1.0f, -2.0f, 0.0f, 0.5f}},
      // One component per vertex (point sizes): exactly one value each, nothing past the end.
      {kComponentByte, 1, {7, 9, 11}, {7.0f, 9.0f, 11.0f}},
      {kComponentShort, 1, {-3, 4}, {-3.0f, 4.0f}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " components " << c.components);
    int n = static_cast<int>(c.raw.size()) / c.components;
    ReferenceCountedPointer<VertexArray> a(new VertexArray(n, c.components, c.type));
    if (componentSize(c.type) == 1) {
      std::vector<signed char> v(c.raw.begin(), c.raw.end());
      a->set(0, n, v.data());
    } else if (componentSize(c.type) == 2) {
      std::vector<short> v(c.raw.begin(), c.raw.end());
      a->set(0, n, v.data());
    } else if (c.type == kComponentFixed) {
      a->set(0, n, c.raw.data());
    } else {
      std::vector<float> v(c.raw.size(), 0.0f);
      a->set(0, n, v.data());
    }
    // One guard value past the packed output shows any overrun.
    std::vector<float> out(c.expected.size() + 1, 42.0f);
    a->get(0, n, out.data());
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
    EXPECT_EQ(out.back(), 42.0f);
  }
}

TEST(VertexArray, RawFormsRoundTripRangesAndRefuseOtherWidths) {
  ReferenceCountedPointer<VertexArray> a(new VertexArray(4, 2, kComponentShort));
  EXPECT_EQ(a->getDataStride(), 4);
  EXPECT_EQ(a->getComponentStride(), 2);
  EXPECT_EQ(a->getVertexDataSize(), 4);
  short all[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  a->set(0, 4, all);
  short two[4] = {-1, -2, -3, -4};
  a->set(1, 2, two);
  midp::array<short> back(8);
  a->get(0, 4, back);
  std::vector<short> got(&back[0], &back[0] + 8);
  EXPECT_EQ(got, (std::vector<short>{1, 2, -1, -2, -3, -4, 7, 8}));

  // A range past the last vertex is cut at it; a runtime array shorter than the count is read only
  // as far as it goes.
  midp::array<short> shortValues(3);
  shortValues[0] = 50;
  shortValues[1] = 51;
  shortValues[2] = 52;
  a->set(3, 10, shortValues);
  a->get(0, 4, back);
  EXPECT_EQ(back[6], 50);
  EXPECT_EQ(back[7], 51);
  // An int form on 16-bit storage would write twice as far: it does nothing.
  int wide[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  a->set(0, 4, wide);
  a->get(0, 4, back);
  EXPECT_EQ(back[0], 1);
}

TEST(VertexArray, SharedStorageUsesOffsetAndStrideAndIsNeverFreed) {
  std::vector<unsigned char> block(3 * 12, 0);
  {
    ReferenceCountedPointer<VertexArray> a(new VertexArray(3, 2, kComponentShort, block.data(), 8, 12));
    EXPECT_TRUE(a->isShared());
    EXPECT_EQ(a->getComponentStride(), 6);
    EXPECT_EQ(a->getData(), block.data() + 8);
    short v[6] = {1, 2, 3, 4, 5, 6};
    a->set(0, 3, v);
    // setFormat on shared storage keeps pointer, offset and stride.
    a->setFormat(3, 2, kComponentShort);
    EXPECT_EQ(a->getData(), block.data() + 8);
  }
  short at[2];
  std::memcpy(at, block.data() + 12 + 8, 4);
  EXPECT_EQ(at[0], 3);
  EXPECT_EQ(at[1], 4);
  EXPECT_EQ(componentSize(7), 0);
  EXPECT_EQ(VertexArray::allocate(4, 3, 9), nullptr);
  VertexArray::deallocate(nullptr, kComponentFloat);
}

// Float positions (3), byte normals (3), byte colours (4), short texture coordinates (2).
struct Interleave : ::testing::Test {
  ReferenceCountedPointer<VertexBuffer> build(int n) {
    ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
    positions = new VertexArray(n, 3, kComponentFloat);
    normals = new VertexArray(n, 3, kComponentByte);
    colors = new VertexArray(n, 4, kComponentByte);
    tex = new VertexArray(n, 2, kComponentShort);
    std::vector<float> p;
    std::vector<signed char> nr, col;
    std::vector<short> t;
    for (int v = 0; v < n; ++v) {
      for (int c = 0; c < 3; ++c) p.push_back(static_cast<float>(10 * v + c) + 0.5f);
      for (int c = 0; c < 3; ++c) nr.push_back(static_cast<signed char>(v - c));
      for (int c = 0; c < 4; ++c) col.push_back(static_cast<signed char>(100 + v + c));
      for (int c = 0; c < 2; ++c) t.push_back(static_cast<short>(-1000 * v - c));
    }
    positions->set(0, n, p.data());
    normals->set(0, n, nr.data());
    colors->set(0, n, col.data());
    tex->set(0, n, t.data());
    float bias[3] = {1.0f, 2.0f, 3.0f};
    vb->setPositions(positions, 0.5f, bias);
    vb->setNormals(normals);
    vb->setColors(colors);
    float texBias[2] = {0.25f, 0.75f};
    vb->setTexCoords(0, tex, 2.0f, texBias);
    return vb;
  }
  void TearDown() override { drainDeletions(); }

  ReferenceCountedPointer<VertexArray> positions, normals, colors, tex;
};

TEST_F(Interleave, OffsetsStrideAndBlockContents) {
  RecordingGLES20 gl;
  ScopedGLES scope(&gl);
  ReferenceCountedPointer<VertexBuffer> vb = build(3);
  vb->commit();
  EXPECT_FALSE(vb->verifyMutable());
  float sb[4];
  VertexArray* p = vb->getPositions(sb);
  ASSERT_NE(p, positions.operator->());
  EXPECT_TRUE(p->isShared());
  EXPECT_EQ(sb[0], 0.5f);
  EXPECT_EQ(sb[3], 3.0f);
  EXPECT_EQ(p->getDataOffset(), 0);
  EXPECT_EQ(vb->getNormals()->getDataOffset(), 12);
  EXPECT_EQ(vb->getColors()->getDataOffset(), 16);
  EXPECT_EQ(vb->getTexCoords(0, sb)->getDataOffset(), 20);
  EXPECT_EQ(sb[0], 2.0f);
  EXPECT_EQ(sb[1], 0.25f);
  EXPECT_EQ(sb[2], 0.75f);
  for (VertexArray* a : {p, vb->getNormals(), vb->getColors(), vb->getTexCoords(0, nullptr)}) {
    EXPECT_EQ(a->getDataStride(), 24);
    EXPECT_EQ(static_cast<unsigned char const*>(a->getData()) - a->getDataOffset(), vb->getBlock());
  }
  // Every vertex reads back the source's values bit for bit, at the interleaved place.
  unsigned char const* block = vb->getBlock();
  for (int v = 0; v < 3; ++v) {
    float f[3];
    std::memcpy(f, block + 24 * v, 12);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(f[c], static_cast<float>(10 * v + c) + 0.5f);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<signed char>(block[24 * v + 12 + c]), v - c);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(block[24 * v + 16 + c], 100 + v + c);
    short t[2];
    std::memcpy(t, block + 24 * v + 20, 4);
    EXPECT_EQ(t[0], -1000 * v);
    EXPECT_EQ(t[1], -1000 * v - 1);
  }
  // 3 x 24 = 72 bytes: drawn from memory.
  EXPECT_EQ(vb->getBufferObject(), 0);
  EXPECT_TRUE(gl.calls.empty());
}

TEST_F(Interleave, BufferObjectOnlyAbove256BytesOnGLES2) {
  struct Case {
    int version;
    int vertices;
    bool object;
  };
  for (Case c : {Case{2, 10, false}, Case{2, 11, true}, Case{1, 11, false}}) {
    SCOPED_TRACE(testing::Message() << "GL ES " << c.version << ", " << c.vertices << " vertices");
    RecordingGLES20 gl(c.version);
    ScopedGLES scope(&gl);
    ReferenceCountedPointer<VertexBuffer> vb = build(c.vertices);
    vb->commit();
    if (!c.object) {
      EXPECT_EQ(vb->getBufferObject(), 0);
      EXPECT_TRUE(gl.calls.empty());
      continue;
    }
    ASSERT_EQ(gl.names(),
              (std::vector<std::string>{"glGenBuffers", "glBindBuffer", "glBufferData", "glBindBuffer"}));
    int name = gl.calls[0].value;
    EXPECT_EQ(vb->getBufferObject(), name);
    EXPECT_EQ(gl.calls[1].target, kArrayBuffer);
    EXPECT_EQ(gl.calls[1].value, name);
    EXPECT_EQ(gl.calls[2].target, kArrayBuffer);
    EXPECT_EQ(gl.calls[2].value, 264);
    EXPECT_EQ(gl.calls[2].usage, kStaticDraw);
    EXPECT_EQ(0, std::memcmp(gl.calls[2].data.data(), vb->getBlock(), 264));
    EXPECT_EQ(gl.calls[3].value, 0);
    // The name goes to the deferred deletion with the buffer.
    int queued = midp::OpenGLESManager::queuedBuffers();
    vb = nullptr;
    EXPECT_EQ(midp::OpenGLESManager::queuedBuffers(), queued + 1);
  }
}

TEST_F(Interleave, CommitFreezesArraysButNotDefaultColourOrPointSizes) {
  RecordingGLES20 gl;
  ScopedGLES scope(&gl);
  ReferenceCountedPointer<VertexBuffer> vb = build(2);
  vb->commit();
  unsigned char const* block = vb->getBlock();
  VertexArray* committedNormals = vb->getNormals();
  vb->commit();
  EXPECT_EQ(vb->getBlock(), block);
  ReferenceCountedPointer<VertexArray> other(new VertexArray(2, 3, kComponentByte));
  vb->setNormals(other);
  vb->setColors(other);
  vb->setPositions(other, 1.0f, static_cast<float const*>(nullptr));
  vb->setTexCoords(1, other, 1.0f, static_cast<float const*>(nullptr));
  EXPECT_EQ(vb->getNormals(), committedNormals);
  EXPECT_EQ(vb->getTexCoords(1, nullptr), nullptr);
  ReferenceCountedPointer<VertexArray> sizes(new VertexArray(2, 1, kComponentShort));
  vb->setPointSizes(sizes);
  vb->setDefaultColor(0x11223344);
  EXPECT_EQ(vb->getPointSizes(), sizes.operator->());
  EXPECT_EQ(vb->getDefaultColor(), 0x11223344);

  // A duplicate of the committed buffer is mutable, shares its arrays and has no block of its own.
  ReferenceCountedPointer<midp::Object> copyHolder(vb->duplicate());
  auto* copy = static_cast<VertexBuffer*>(static_cast<midp::Object*>(copyHolder));
  EXPECT_TRUE(copy->verifyMutable());
  EXPECT_EQ(copy->getNormals(), committedNormals);
  EXPECT_EQ(copy->getPointSizes(), sizes.operator->());
  EXPECT_EQ(copy->getDefaultColor(), 0x11223344);
  EXPECT_EQ(copy->getBlock(), nullptr);
  EXPECT_EQ(copy->getBufferObject(), 0);
}

TEST(VertexBuffer, VertexCountTexUnitsAndBadInput) {
  ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
  EXPECT_EQ(vb->getDefaultColor(), -1);
  ReferenceCountedPointer<VertexArray> five(new VertexArray(5, 2, kComponentFloat));
  ReferenceCountedPointer<VertexArray> seven(new VertexArray(7, 3, kComponentFloat));
  float bias[3] = {0.5f, 0.25f, 9.0f};
  vb->setTexCoords(1, five, 3.0f, bias);
  EXPECT_EQ(vb->getVertexCount(), 5);
  float sb[4] = {-1, -1, -1, -1};
  EXPECT_EQ(vb->getTexCoords(1, sb), five.operator->());
  EXPECT_EQ(sb[0], 3.0f);
  EXPECT_EQ(sb[1], 0.5f);
  EXPECT_EQ(sb[2], 0.25f);
  EXPECT_EQ(sb[3], 0.0f);
  // Units outside 0 and 1 are ignored and read as null; point sizes never decide the count.
  vb->setTexCoords(2, seven, 1.0f, bias);
  EXPECT_EQ(vb->getTexCoords(2, sb), nullptr);
  EXPECT_EQ(vb->getTexCoords(-1, sb), nullptr);
  vb->setPointSizes(seven);
  EXPECT_EQ(vb->getVertexCount(), 5);
  vb->setNormals(seven);
  EXPECT_EQ(vb->getVertexCount(), 7);
  vb->setTexCoords(1, nullptr, 1.0f, bias);
  EXPECT_EQ(vb->getTexCoords(1, sb), nullptr);
  // The runtime-array forms: no storage means no bias.
  midp::array<float> none;
  vb->setPositions(five, 2.0f, none);
  midp::array<float> got(4);
  EXPECT_EQ(vb->getPositions(got), five.operator->());
  EXPECT_EQ(got[0], 2.0f);
  EXPECT_EQ(got[1], 0.0f);
  EXPECT_EQ(vb->getVertexCount(), 5);

  // Without positions nothing is committed.
  ReferenceCountedPointer<VertexBuffer> empty(new VertexBuffer());
  empty->setNormals(seven);
  empty->commit();
  EXPECT_TRUE(empty->verifyMutable());
  EXPECT_EQ(empty->getBlock(), nullptr);
}

TEST(VertexBuffer, ArraysLongerThanThePositionsAreCutToTheBlock) {
  ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
  ReferenceCountedPointer<VertexArray> positions(new VertexArray(2, 3, kComponentFloat));
  ReferenceCountedPointer<VertexArray> normals(new VertexArray(50, 3, kComponentFloat));
  std::vector<float> values(150, 1.0f);
  positions->set(0, 2, values.data());
  normals->set(0, 50, values.data());
  vb->setPositions(positions, 1.0f, static_cast<float const*>(nullptr));
  vb->setNormals(normals);
  vb->commit();
  EXPECT_EQ(vb->getNormals()->getVertexCount(), 2);
}

struct IndexBuffers : ::testing::Test {
  void TearDown() override { drainDeletions(); }
};

TEST_F(IndexBuffers, ElementBufferOnlyAbove64IndicesAndDroppedWhenTheListShrinks) {
  RecordingGLES20 gl;
  ScopedGLES scope(&gl);
  std::vector<int> list64(64), list65(65);
  for (int i = 0; i < 65; ++i) {
    if (i < 64) list64[i] = i;
    list65[i] = i;
  }
  list65[3] = 70000;

  ReferenceCountedPointer<IndexBuffer> small(new IndexBuffer(kPrimitiveTriangles, 21, ints(list64)));
  EXPECT_EQ(small->getBufferObject(), 0);
  EXPECT_TRUE(gl.calls.empty());
  EXPECT_FALSE(small->isImplicit());

  ReferenceCountedPointer<IndexBuffer> big(new IndexBuffer(kPrimitiveTriangles, 21, ints(list65)));
  ASSERT_EQ(gl.names(),
            (std::vector<std::string>{"glGenBuffers", "glBindBuffer", "glBufferData", "glBindBuffer"}));
  int name = gl.calls[0].value;
  EXPECT_EQ(big->getBufferObject(), name);
  EXPECT_EQ(gl.calls[1].target, kElementArrayBuffer);
  EXPECT_EQ(gl.calls[2].value, 130);
  EXPECT_EQ(gl.calls[2].usage, kStaticDraw);
  uint16_t uploaded[65];
  std::memcpy(uploaded, gl.calls[2].data.data(), 130);
  EXPECT_EQ(uploaded[3], 4464);  // the low 16 bits of 70000
  EXPECT_EQ(indicesOf(*big)[3], 4464);
  EXPECT_EQ(uploaded[64], 64);

  // A longer list again reuses the name.
  gl.calls.clear();
  big->setIndices(ints(list65));
  EXPECT_EQ(gl.calls[0].name, "glBindBuffer");
  EXPECT_EQ(big->getBufferObject(), name);

  // A short list must not leave the old element buffer to be drawn: its name is queued and cleared.
  gl.calls.clear();
  int queued = midp::OpenGLESManager::queuedBuffers();
  big->setIndices(ints({0, 1, 2}));
  EXPECT_EQ(big->getBufferObject(), 0);
  EXPECT_EQ(midp::OpenGLESManager::queuedBuffers(), queued + 1);
  EXPECT_EQ(big->getIndexCount(), 3);
  EXPECT_EQ(big->getPrimitiveCount(), 21);  // setIndices leaves the count alone
  midp::OpenGLESManager::flushDeletedTextures();
  ASSERT_FALSE(gl.calls.empty());
  EXPECT_EQ(gl.calls.back().name, "glDeleteBuffers");
  EXPECT_EQ(gl.calls.back().value, name);
}

TEST_F(IndexBuffers, StripsExpandToTrianglesKeepingTheWinding) {
  struct Case {
    char const* name;
    std::vector<int> lengths;
    int first;  // -1: explicit over `indices`
    std::vector<int> indices;
    std::vector<int> triangles;
  };
  std::vector<Case> cases = {
      {"one strip from 10", {4}, 10, {}, {10, 11, 12, 12, 11, 13}},
      {"two strips from 0", {3, 4}, 0, {}, {0, 1, 2, 3, 4, 5, 5, 4, 6}},
      {"explicit strip", {4}, -1, {5, 6, 7, 8}, {5, 6, 7, 7, 6, 8}},
      {"explicit, two strips", {3, 3}, -1, {9, 8, 7, 1, 2, 3}, {9, 8, 7, 1, 2, 3}},
      {"short strips add nothing", {2, 1, 0, 3}, 0, {}, {3, 4, 5}},
      {"degenerate triangles stay", {4}, -1, {1, 1, 2, 3}, {1, 1, 2, 2, 1, 3}},
      // Lengths reaching past the index list stop where the indices end.
      {"strips longer than the list", {3, 5}, -1, {0, 1, 2, 3, 4}, {0, 1, 2}},
      {"no indices, no first index", {3}, -1, {}, {0, 1, 2}},
      {"a negative length adds nothing", {3, -4, 3}, 0, {}, {0, 1, 2, 3, 4, 5}},
      {"a strip cut by the list's end ends the strips",
       {4, 4, 3},
       -1,
       {0, 1, 2, 3, 4, 5, 6},
       {0, 1, 2, 2, 1, 3, 4, 5, 6}},
      {"a short strip past the end", {3, 2, 3}, -1, {0, 1, 2, 3}, {0, 1, 2}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    ReferenceCountedPointer<TriangleStripArray> strip(new TriangleStripArray());
    EXPECT_EQ(strip->getPrimitiveType(), kPrimitiveTriangles);
    if (c.first >= 0) {
      strip->setFirstIndex(c.first);
      EXPECT_TRUE(strip->isImplicit());
    } else if (!c.indices.empty()) {
      strip->setIndices(ints(c.indices));
    }
    strip->setStripLengths(ints(c.lengths));
    EXPECT_EQ(indicesOf(*strip), c.triangles);
    EXPECT_EQ(strip->getPrimitiveCount(), static_cast<int>(c.triangles.size()) / 3);
    EXPECT_FALSE(strip->isImplicit());
    EXPECT_FALSE(strip->isStripped());
    EXPECT_EQ(strip->getFirstIndex(), -1);
  }
  ReferenceCountedPointer<TriangleStripArray> built(new TriangleStripArray(10, ints({4})));
  EXPECT_EQ(indicesOf(*built), (std::vector<int>{10, 11, 12, 12, 11, 13}));
  EXPECT_EQ(built->getPrimitiveCount(), 2);
}

TEST_F(IndexBuffers, CommitDuplicateAndDefaults) {
  ReferenceCountedPointer<IndexBuffer> plain(new IndexBuffer());
  EXPECT_EQ(plain->getPrimitiveType(), 0);
  EXPECT_EQ(plain->getPrimitiveCount(), -1);
  EXPECT_EQ(plain->getFirstIndex(), -1);
  EXPECT_EQ(plain->getM3GUniqueClassID(), 27);
  EXPECT_EQ(plain->commitDuplicate(), plain.operator->());
  ReferenceCountedPointer<IndexBuffer> implicitLines(new IndexBuffer(kPrimitiveLines, 4, 6));
  EXPECT_TRUE(implicitLines->isImplicit());
  EXPECT_EQ(implicitLines->getIndexCount(), 0);

  ReferenceCountedPointer<TriangleStripArray> strip(new TriangleStripArray(0, ints({5})));
  EXPECT_EQ(strip->getM3GUniqueClassID(), 11);
  ReferenceCountedPointer<IndexBuffer> copy(strip->commitDuplicate());
  ASSERT_NE(copy.operator->(), strip.operator->());
  EXPECT_EQ(copy->getM3GUniqueClassID(), 27);
  EXPECT_EQ(copy->getPrimitiveType(), kPrimitiveTriangles);
  EXPECT_EQ(copy->getPrimitiveCount(), 3);
  EXPECT_EQ(indicesOf(*copy), indicesOf(*strip));
}

}  // namespace
