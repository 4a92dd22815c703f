// The .m3g loader on files other tools write and on hostile ones: compressed sections, encodings
// it does not decode, indices past the vertices, counts the data does not back, deep nesting, and
// the one log line a damaged load leaves.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/ReferenceCounted.h"
#include "runtime/stream/ByteArrayStream.h"
#include "scene3d/Cast.h"
#include "scene3d/Group.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/KeyframeSequence.h"
#include "scene3d/Loader.h"
#include "scene3d/Mesh.h"
#include "scene3d/VertexArray.h"
#include "support/m3g/M3GWriter.h"

namespace {

using m3gtest::ByteVector;
using m3gtest::Fields;
using m3gtest::M3GWriter;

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
  std::vector<std::pair<int, int>> signature() const {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < m_roots.length; ++i)
      out.emplace_back(m_roots[i]->getM3GUniqueClassID(), m_roots[i]->getUserID());
    return out;
  }

 private:
  midp::array<m3g::Object3D*> m_roots;
};

midp::array<m3g::Object3D*> loadBytes(ByteVector const& bytes, char const* name = "test.m3g") {
  midp::array<signed char> data(static_cast<int>(bytes.size()));
  if (!bytes.empty()) std::memcpy(&data[0], bytes.data(), bytes.size());
  return m3g::Loader::load(new midp::ByteArrayInputStream(data), name);
}

// The lines a load writes to standard error.
std::vector<std::string> logOf(ByteVector const& bytes, std::vector<std::pair<int, int>>* signature = nullptr) {
  testing::internal::CaptureStderr();
  {
    Roots roots(loadBytes(bytes));
    if (signature) *signature = roots.signature();
  }
  std::string text = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// A section written by hand: compression scheme, lengths, the (possibly deflated) objects and a
// checksum.
ByteVector section(int scheme, ByteVector const& objects) {
  ByteVector body = objects;
  if (scheme == 1) {
    uLongf size = compressBound(static_cast<uLong>(objects.size()));
    body.resize(size);
    compress(body.data(), &size, objects.data(), static_cast<uLong>(objects.size()));
    body.resize(size);
  }
  Fields s;
  s.u8(scheme).i32(static_cast<int32_t>(body.size() + 13)).i32(static_cast<int32_t>(objects.size()));
  s.raw(body).i32(0);
  return s.b;
}

// The objects of one writer section without the identifier and framing of a file.
ByteVector objectsOf(M3GWriter const& w) {
  ByteVector file = w.file();
  return ByteVector(file.begin() + 12 + 9, file.end() - 4);
}

TEST(LoaderHostileTest, CompressedSectionIsSkippedByItsLengthAndTheNextOneLoads) {
  M3GWriter first;
  first.header();
  first.add(M3GWriter::kGroup, Fields().node(1).i32(0));
  // Indices run on across the skipped section: its two objects are 1 and 2, null for the rest.
  M3GWriter second;
  second.add(M3GWriter::kGroup, Fields().node(7).i32(0));                      // 3
  second.add(M3GWriter::kGroup, Fields().node(8).i32(1).i32(3));               // 4, child 3
  second.add(M3GWriter::kGroup, Fields().node(9).i32(1).i32(2));               // a null child
  second.add(M3GWriter::kGroup, Fields().node(10).i32(0));

  ByteVector file = M3GWriter::identifier();
  for (ByteVector const& s : {section(1, objectsOf(first)), section(0, objectsOf(second))})
    file.insert(file.end(), s.begin(), s.end());
  std::vector<std::pair<int, int>> roots;
  std::vector<std::string> lines = logOf(file, &roots);
  std::vector<std::pair<int, int>> expected = {{m3g::kGroupID, 8}, {m3g::kGroupID, 9}, {m3g::kGroupID, 10}};
  EXPECT_EQ(roots, expected);
  {
    Roots loaded(loadBytes(file, nullptr));
    auto* g = m3g::m3g_cast<m3g::Group>(loaded[0]);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->getChildCount(), 1);
    EXPECT_EQ(g->getChild(0)->getUserID(), 7);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("test.m3g"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("сжатая секция"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("объектов 2"), std::string::npos) << lines[0];

  // Also through the gzip wrapper, where skipping inflates.
  lines = logOf(m3gtest::gzipWrap(file), &roots);
  EXPECT_EQ(roots, expected);
  EXPECT_EQ(lines.size(), 1u);

  // A compressed section cut short ends the load with its line and the stop's line.
  ByteVector cut(file.begin(), file.begin() + 30);
  lines = logOf(cut, &roots);
  EXPECT_TRUE(roots.empty());
  EXPECT_EQ(lines.size(), 2u);
}

TEST(LoaderHostileTest, VertexDataInEncodingsNotDecodedIsZero) {
  M3GWriter w;
  Fields delta;
  delta.object3D(1).u8(m3g::kComponentFloat).u8(3).u8(1).u16(40);
  for (int i = 0; i < 40 * 3; ++i) delta.f32(1.5f + static_cast<float>(i));
  w.add(M3GWriter::kVertexArray, delta);
  Fields bytes;
  bytes.object3D(2).u8(m3g::kComponentShort).u8(2).u8(7).u16(16);
  for (int i = 0; i < 16 * 2; ++i) bytes.u16(0x1234);
  w.add(M3GWriter::kVertexArray, bytes);
  Roots roots(loadBytes(w.file()));
  ASSERT_EQ(roots.size(), 2);
  auto* floats = m3g::m3g_cast<m3g::VertexArray>(roots[0]);
  ASSERT_NE(floats, nullptr);
  ASSERT_EQ(floats->getVertexCount(), 40);
  std::vector<float> f(40 * 3, -1.0f);
  floats->get(0, 40, f.data());
  for (float v : f) ASSERT_EQ(v, 0.0f);
  auto* shorts = m3g::m3g_cast<m3g::VertexArray>(roots[1]);
  ASSERT_NE(shorts, nullptr);
  std::vector<short> s(16 * 2, -1);
  shorts->get(0, 16, s.data());
  for (short v : s) ASSERT_EQ(v, 0);

  // An encoding not decoded still needs its data: without it the array is dropped.
  Fields file;
  file.raw(M3GWriter::identifier()).u8(0).i32(0x7FFFFFF0).i32(0);
  Fields claim;
  claim.object3D(3).u8(m3g::kComponentFloat).u8(4).u8(1).u16(60000).raw({1, 2, 3, 4});
  file.u8(M3GWriter::kVertexArray).i32(0x40000000).raw(claim.b);
  Roots none(loadBytes(file.b));
  EXPECT_EQ(none.size(), 0);
}

TEST(LoaderHostileTest, SubmeshNamingAVertexPastTheBufferIsRefused) {
  M3GWriter w;
  Fields positions;
  positions.object3D(1).u8(m3g::kComponentFloat).u8(3).u8(0).u16(4);
  for (int i = 0; i < 12; ++i) positions.f32(static_cast<float>(i));
  int pos = w.add(M3GWriter::kVertexArray, positions);
  Fields normals;  // shorter than the positions: it bounds the indices
  normals.object3D(2).u8(m3g::kComponentByte).u8(3).u8(0).u16(3);
  for (int i = 0; i < 9; ++i) normals.u8(1);
  int nor = w.add(M3GWriter::kVertexArray, normals);
  Fields vb;
  vb.object3D(3).u8(255).u8(255).u8(255).u8(255).i32(pos).vec3(0, 0, 0).f32(1).i32(nor).i32(0).i32(0);
  int buffer = w.add(M3GWriter::kVertexBuffer, vb);
  auto strip = [&w](int id, std::vector<int> const& indices) {
    Fields f;
    f.object3D(id).u8(130).i32(static_cast<int32_t>(indices.size()));
    for (int i : indices) f.u16(i);
    f.i32(1).i32(static_cast<int32_t>(indices.size()));
    return w.add(M3GWriter::kTriangleStripArray, f);
  };
  int far = strip(4, {0, 1, 65535});
  int good = strip(5, {0, 1, 2});
  int edge = strip(6, {0, 1, 3});  // 3 is a position but not a normal
  int app = w.add(M3GWriter::kAppearance, Fields().object3D(7).u8(0).i32(0).i32(0).i32(0).i32(0).i32(0));
  Fields mesh;
  mesh.node(8).i32(buffer).i32(3).i32(far).i32(app).i32(good).i32(app).i32(edge).i32(app);
  w.add(M3GWriter::kMesh, mesh);

  std::vector<std::string> lines;
  testing::internal::CaptureStderr();
  {
    Roots roots(loadBytes(w.file()));
    lines.push_back(testing::internal::GetCapturedStderr());
    m3g::Mesh* m = nullptr;
    for (int i = 0; i < roots.size(); ++i)
      if (roots[i]->getUserID() == 8) m = m3g::m3g_cast<m3g::Mesh>(roots[i]);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->getSubmeshCount(), 3);
    EXPECT_EQ(m->getIndexBuffer(0), nullptr);
    ASSERT_NE(m->getIndexBuffer(1), nullptr);
    EXPECT_EQ(m->getIndexBuffer(1)->getUserID(), 5);
    EXPECT_EQ(m->getIndexBuffer(2), nullptr);
    EXPECT_NE(m->getAppearance(1), nullptr);
  }
  EXPECT_NE(lines[0].find("объект 8"), std::string::npos) << lines[0];
  EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), '\n'), 1) << lines[0];
}

TEST(LoaderHostileTest, DamagedLoadSaysOnceWhichObjectAndWhy) {
  struct Case {
    char const* what;
    ByteVector file;
    char const* expect;  // text the one line must hold; null for a clean load
  };
  M3GWriter clean;
  clean.header();
  clean.add(M3GWriter::kGroup, Fields().node(1).i32(0));
  M3GWriter badChild = clean;
  badChild.add(M3GWriter::kGroup, Fields().node(2).i32(1).i32(40));
  badChild.add(M3GWriter::kGroup, Fields().node(3).i32(1).i32(41));
  ByteVector cut = clean.file();
  cut.resize(cut.size() - 10);
  std::vector<Case> cases = {
      {"clean file", clean.file(), nullptr},
      {"two bad children", badChild.file(), "объект 3: ссылка за пределами списка объектов"},
      {"cut inside an object", cut, "объект 2"},
      {"no model at all", {'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "не файл .m3g"},
  };
  for (Case const& c : cases) {
    std::vector<std::string> lines = logOf(c.file);
    if (!c.expect) {
      EXPECT_TRUE(lines.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_NE(lines[0].find("test.m3g"), std::string::npos) << c.what << ": " << lines[0];
    EXPECT_NE(lines[0].find(c.expect), std::string::npos) << c.what << ": " << lines[0];
  }
}

// Keyframes in an encoding that is not decoded still size the sequence: the file must hold them.
TEST(LoaderHostileTest, KeyframesNotDecodedAreSizedOnlyFromBytesPresent) {
  auto sequenceFile = [](int keyframes, int components, int dataBytes, int32_t claimedLength) {
    Fields seq;
    seq.object3D(4).u8(176).u8(192).u8(1).i32(100).i32(0).i32(0).i32(components).i32(keyframes);
    for (int i = 0; i < dataBytes; ++i) seq.u8(i & 0xFF);
    Fields group;
    group.node(7).i32(0);
    Fields file;
    file.raw(M3GWriter::identifier()).u8(0).i32(0x7FFFFFF0).i32(0);
    file.u8(M3GWriter::kGroup).i32(static_cast<int32_t>(group.b.size())).raw(group.b);
    file.u8(M3GWriter::kKeyframeSequence).i32(claimedLength >= 0 ? claimedLength : static_cast<int32_t>(seq.b.size()));
    file.raw(seq.b);
    return file.b;
  };
  // A few bytes that claim 1000 keyframes of 1000 components: dropped.
  Roots bomb(loadBytes(sequenceFile(1000, 1000, 16, 0x40000000)));
  std::vector<std::pair<int, int>> groupOnly = {{m3g::kGroupID, 7}};
  EXPECT_EQ(bomb.signature(), groupOnly);
  // The same counts with their bytes there: sized, nothing decoded.
  int const keyframes = 20, components = 3;
  Roots real(loadBytes(sequenceFile(keyframes, components, 8 * components + keyframes * (4 + components), -1)));
  ASSERT_EQ(real.size(), 2);
  auto* sequence = m3g::m3g_cast<m3g::KeyframeSequence>(real[1]);
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(sequence->getKeyframeCount(), keyframes);
  EXPECT_EQ(sequence->getComponentCount(), components);
}

// A chain of groups far deeper than any model: the load keeps every 256 levels, and what it keeps
// animates, is searched and is released without running out of stack.
TEST(LoaderHostileTest, DeepNestingIsCutAtTheLimitAndTheRestLoads) {
  M3GWriter w;
  int const n = 30000;
  int previous = 0;
  for (int i = 1; i <= n; ++i) {
    Fields g;
    g.node(i);
    if (previous) {
      g.i32(1).i32(previous);
    } else {
      g.i32(0);
    }
    previous = w.add(M3GWriter::kGroup, g);
  }
  std::vector<std::string> lines;
  testing::internal::CaptureStderr();
  {
    Roots roots(loadBytes(w.file()));
    lines.push_back(testing::internal::GetCapturedStderr());
    ASSERT_GT(roots.size(), 1);
    for (int r = 0; r < roots.size(); ++r) {
      roots[r]->animate(0);
      EXPECT_EQ(roots[r]->find(roots[r]->getUserID()), roots[r]);
      EXPECT_EQ(roots[r]->find(-5), nullptr);
      int depth = 0;
      for (m3g::Object3D* o = roots[r]; o; ++depth) {
        auto* g = m3g::m3g_cast<m3g::Group>(o);
        o = g && g->getChildCount() > 0 ? g->getChild(0) : nullptr;
      }
      EXPECT_LE(depth, m3g::kMaxNesting);
    }
    EXPECT_EQ(roots[roots.size() - 1]->getUserID(), n);
  }
  EXPECT_NE(lines[0].find("вложенность"), std::string::npos) << lines[0];
}

}  // namespace
