// Committed vertex data on Mesa: the interleaved block and the expanded strips reach real buffer
// objects byte for byte, draw a quad with the layout the renderers use, and their names are deleted
// through the deferred deletion.
#include "support/glwindow/GLContext.h"
#include "support/files/Files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/glstate/GLES.h"
#include "gfx/png/Png.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/VertexBuffer.h"

namespace {

using namespace m3g;
using midp::ReferenceCountedPointer;

#define DRIVER(name) testgl::driverFn<decltype(&::name)>(#name)

midp::array<int> ints(std::vector<int> const& v) {
  midp::array<int> a(static_cast<int>(v.size()));
  for (size_t i = 0; i < v.size(); ++i) a[static_cast<int>(i)] = v[i];
  return a;
}

std::vector<unsigned char> bufferContents(GLenum target, GLuint name, int size) {
  DRIVER(glBindBuffer)(target, name);
  auto map = testgl::driverFn<void* (*)(GLenum, GLintptr, GLsizeiptr, GLbitfield)>("glMapBufferRange");
  auto unmap = testgl::driverFn<GLboolean (*)(GLenum)>("glUnmapBuffer");
  std::vector<unsigned char> out(static_cast<size_t>(size));
  void* p = map(target, 0, size, 0x0001 /* GL_MAP_READ_BIT */);
  if (p) std::memcpy(out.data(), p, out.size());
  unmap(target);
  DRIVER(glBindBuffer)(target, 0);
  return out;
}

GLuint compile(GLenum type, char const* source) {
  GLuint s = DRIVER(glCreateShader)(type);
  DRIVER(glShaderSource)(s, 1, &source, nullptr);
  DRIVER(glCompileShader)(s);
  GLint ok = 0;
  DRIVER(glGetShaderiv)(s, GL_COMPILE_STATUS, &ok);
  EXPECT_TRUE(ok);
  return s;
}

class VertexDataGL : public ::testing::Test {
 protected:
  static inline testgl::Context* s_ctx = nullptr;
  static inline midp::GLES* s_gl = nullptr;
  static void SetUpTestSuite() {
    s_ctx = new testgl::Context;  // kept to the end of the process with the driver
    if (s_ctx->open(3, 0)) s_gl = midp::GLES::InstanceCachedGLES20();
  }
  void SetUp() override {
    ASSERT_TRUE(*s_ctx) << s_ctx->error;
    midp::OpenGLESManager::setGLES(s_gl);
  }
  void TearDown() override {
    midp::OpenGLESManager::flushDeletedTextures();
    EXPECT_EQ(DRIVER(glGetError)(), static_cast<GLenum>(GL_NO_ERROR));
  }
};

TEST_F(VertexDataGL, CommittedBuffersDrawAndAreDeletedLater) {
  // 11 vertices of 24 bytes: float positions, byte normals, byte colours, short coordinates.
  constexpr int kVertices = 11;
  ReferenceCountedPointer<VertexBuffer> vb(new VertexBuffer());
  ReferenceCountedPointer<VertexArray> pos(new VertexArray(kVertices, 3, kComponentFloat));
  ReferenceCountedPointer<VertexArray> nrm(new VertexArray(kVertices, 3, kComponentByte));
  ReferenceCountedPointer<VertexArray> col(new VertexArray(kVertices, 4, kComponentByte));
  ReferenceCountedPointer<VertexArray> tex(new VertexArray(kVertices, 2, kComponentShort));
  std::vector<float> p(3 * kVertices, 0.0f);
  float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
  for (int v = 0; v < 4; ++v) {
    p[3 * v] = corners[v][0];
    p[3 * v + 1] = corners[v][1];
  }
  std::vector<signed char> c(4 * kVertices, 0), n(3 * kVertices, 1);
  unsigned char colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  std::memcpy(c.data(), colours, sizeof colours);
  std::vector<short> t(2 * kVertices, 7);
  pos->set(0, kVertices, p.data());
  nrm->set(0, kVertices, n.data());
  col->set(0, kVertices, c.data());
  tex->set(0, kVertices, t.data());
  vb->setPositions(pos, 1.0f, static_cast<float const*>(nullptr));
  vb->setNormals(nrm);
  vb->setColors(col);
  vb->setTexCoords(0, tex, 1.0f, static_cast<float const*>(nullptr));
  vb->commit();
  GLuint vbo = static_cast<GLuint>(vb->getBufferObject());
  ASSERT_NE(vbo, 0u);
  EXPECT_TRUE(DRIVER(glIsBuffer)(vbo));
  std::vector<unsigned char> uploaded = bufferContents(GL_ARRAY_BUFFER, vbo, 264);
  EXPECT_EQ(0, std::memcmp(uploaded.data(), vb->getBlock(), 264));

  // The same quad 17 times as strips: 102 indices in an element buffer.
  std::vector<int> quads, lengths;
  for (int i = 0; i < 17; ++i) {
    quads.insert(quads.end(), {0, 1, 2, 3});
    lengths.push_back(4);
  }
  ReferenceCountedPointer<TriangleStripArray> strips(new TriangleStripArray());
  strips->setIndices(ints(quads));
  GLuint ebo = static_cast<GLuint>(strips->getBufferObject());
  ASSERT_NE(ebo, 0u);
  strips->setStripLengths(ints(lengths));
  ASSERT_EQ(strips->getIndexCount(), 102);
  EXPECT_EQ(static_cast<GLuint>(strips->getBufferObject()), ebo);
  std::vector<unsigned char> indexBytes = bufferContents(GL_ELEMENT_ARRAY_BUFFER, ebo, 204);
  std::vector<uint16_t> drawn(102);
  std::memcpy(drawn.data(), indexBytes.data(), 204);
  EXPECT_EQ(drawn[0], 0);
  EXPECT_EQ(drawn[3], 2);
  EXPECT_EQ(drawn[4], 1);
  EXPECT_EQ(drawn[5], 3);
  EXPECT_EQ(drawn[101], 3);

  // Draw with the layout the renderers use: one stride, the arrays' offsets.
  GLuint fb = 0, rb = 0;
  DRIVER(glGenFramebuffers)(1, &fb);
  DRIVER(glBindFramebuffer)(GL_FRAMEBUFFER, fb);
  DRIVER(glGenRenderbuffers)(1, &rb);
  DRIVER(glBindRenderbuffer)(GL_RENDERBUFFER, rb);
  DRIVER(glRenderbufferStorage)(GL_RENDERBUFFER, GL_RGBA8_OES, 32, 32);
  DRIVER(glFramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  ASSERT_EQ(DRIVER(glCheckFramebufferStatus)(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
  DRIVER(glViewport)(0, 0, 32, 32);
  DRIVER(glClearColor)(0, 0, 0, 0);
  DRIVER(glClear)(GL_COLOR_BUFFER_BIT);
  GLuint program = DRIVER(glCreateProgram)();
  DRIVER(glAttachShader)
  (program, compile(GL_VERTEX_SHADER,
                    "attribute vec3 p; attribute vec4 c; varying vec4 v;"
                    "void main() { v = c; gl_Position = vec4(p, 1.0); }"));
  DRIVER(glAttachShader)
  (program, compile(GL_FRAGMENT_SHADER,
                    "precision mediump float; varying vec4 v;"
                    "void main() { gl_FragColor = v; }"));
  DRIVER(glBindAttribLocation)(program, 0, "p");
  DRIVER(glBindAttribLocation)(program, 2, "c");
  DRIVER(glLinkProgram)(program);
  DRIVER(glUseProgram)(program);
  int stride = vb->getPositions(nullptr)->getDataStride();
  intptr_t colourOffset = vb->getColors()->getDataOffset();
  DRIVER(glBindBuffer)(GL_ARRAY_BUFFER, vbo);
  DRIVER(glEnableVertexAttribArray)(0);
  DRIVER(glEnableVertexAttribArray)(2);
  DRIVER(glVertexAttribPointer)(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  DRIVER(glVertexAttribPointer)
  (2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, reinterpret_cast<void*>(colourOffset));
  DRIVER(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, ebo);
  DRIVER(glDrawElements)(GL_TRIANGLES, strips->getIndexCount(), GL_UNSIGNED_SHORT, nullptr);
  std::vector<unsigned char> px(32 * 32 * 4);
  DRIVER(glReadPixels)(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  DRIVER(glDisableVertexAttribArray)(0);
  DRIVER(glDisableVertexAttribArray)(2);
  DRIVER(glBindBuffer)(GL_ARRAY_BUFFER, 0);
  DRIVER(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
  DRIVER(glUseProgram)(0);
  DRIVER(glBindFramebuffer)(GL_FRAMEBUFFER, 0);
  DRIVER(glDeleteFramebuffers)(1, &fb);
  DRIVER(glDeleteRenderbuffers)(1, &rb);
  DRIVER(glDeleteProgram)(program);
  // A picture to look at, beside the test program.
  port::gfx::writePNG(testsupport::shotPath("vertex_data_quad.png"), 32, 32, px.data(), {true, false});

  // Every pixel is covered; the corners carry their vertices' colours (rows bottom first).
  auto pixel = [&](int x, int y) { return px.data() + 4 * (32 * y + x); };
  for (int i = 0; i < 32 * 32; ++i) ASSERT_EQ(px[4 * i + 3], 255) << i;
  EXPECT_GT(pixel(0, 0)[0], 230);
  EXPECT_LT(pixel(0, 0)[1], 25);
  EXPECT_GT(pixel(31, 0)[1], 230);
  EXPECT_LT(pixel(31, 0)[0], 25);
  EXPECT_GT(pixel(0, 31)[2], 230);
  EXPECT_GT(pixel(31, 31)[0], 230);
  EXPECT_GT(pixel(31, 31)[1], 230);
  EXPECT_GT(pixel(31, 31)[2], 230);

  // A short list drops the element buffer; the deferred deletion frees both names.
  strips->setIndices(ints({0, 1, 2}));
  EXPECT_EQ(strips->getBufferObject(), 0);
  vb = nullptr;
  midp::OpenGLESManager::flushDeletedTextures();
  EXPECT_FALSE(DRIVER(glIsBuffer)(ebo));
  EXPECT_FALSE(DRIVER(glIsBuffer)(vbo));
}

}  // namespace
