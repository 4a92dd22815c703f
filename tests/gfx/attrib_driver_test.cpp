// Vertex attribute interception on Mesa: an array the caller enabled but the program does not read
// stays disabled in the driver, and is enabled by the first draw whose program reads it.
#include "gfx/attrib/AttribArrays.h"

#include "support/glwindow/GLContext.h"

#include <gtest/gtest.h>

namespace {

GLuint program(const char* vertex, const char* fragment) {
  auto shader = [](GLenum type, const char* src) {
    const GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    EXPECT_TRUE(ok);
    return s;
  };
  const GLuint p = glCreateProgram();
  glAttachShader(p, shader(GL_VERTEX_SHADER, vertex));
  glAttachShader(p, shader(GL_FRAGMENT_SHADER, fragment));
  glBindAttribLocation(p, 0, "a_pos");
  glBindAttribLocation(p, 3, "a_col");
  glLinkProgram(p);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  EXPECT_TRUE(ok);
  return p;
}

bool driverEnabled(GLuint index) {
  static const auto get = testgl::driverFn<PFNGLGETVERTEXATTRIBIVPROC>("glGetVertexAttribiv");
  GLint on = -1;
  get(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
  return on == GL_TRUE;
}

TEST(AttribDriver, UnreadArrayStaysDisabled) {
  testgl::Context ctx;
  ASSERT_TRUE(ctx.open(3, 0)) << ctx.error;
  const char* fs = "precision mediump float;\nvarying vec4 v;\nvoid main() { gl_FragColor = v; }\n";
  const GLuint posOnly = program(
      "attribute vec4 a_pos;\nvarying vec4 v;\n"
      "void main() { v = vec4(0.0, 1.0, 0.0, 1.0); gl_Position = a_pos; }\n",
      fs);
  const GLuint withColour = program(
      "attribute vec4 a_pos;\nattribute vec4 a_col;\nvarying vec4 v;\n"
      "void main() { v = a_col; gl_Position = a_pos; }\n",
      fs);
  const float pos[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
  const float col[] = {1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1};
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, pos);
  glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 0, col);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(3);
  // Enabling is only a wish until the draw.
  EXPECT_FALSE(driverEnabled(0));
  EXPECT_FALSE(driverEnabled(3));

  glViewport(0, 0, 64, 64);
  glUseProgram(posOnly);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  EXPECT_TRUE(driverEnabled(0));
  EXPECT_FALSE(driverEnabled(3));
  unsigned char px[4] = {};
  const auto readPixels = testgl::driverFn<PFNGLREADPIXELSPROC>("glReadPixels");
  readPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[1], 255);

  glUseProgram(withColour);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  EXPECT_TRUE(driverEnabled(0));
  EXPECT_TRUE(driverEnabled(3));
  readPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);

  // The desktop's own drawing gets a clean slate; the game's next draw restores what it needs.
  port::gfx::releaseGameArrays();
  EXPECT_FALSE(driverEnabled(0));
  EXPECT_FALSE(driverEnabled(3));
  const GLushort idx[] = {0, 1, 2, 3};
  glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, idx);
  EXPECT_TRUE(driverEnabled(0));
  EXPECT_TRUE(driverEnabled(3));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  // An index past the tracked ones is the driver's business at once: Mesa rejects it.
  GLint maxAttribs = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttribs);
  ASSERT_LE(maxAttribs, 40);
  glEnableVertexAttribArray(40);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  glDisableVertexAttribArray(40);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

}  // namespace
