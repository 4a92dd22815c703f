// The shaders the program hands the driver, compiled, linked and drawn on Mesa through an OpenGL ES 3
// context: as GLSL ES 1.00 unchanged, and rewritten to 3.00 with OSTREL_GLSL3=1. Each child process
// runs one of the two modes.
#include "gfx/glsl/Glsl3.h"
#include "scene3d/EnhancementHooks.h"

#include "support/child/RunSelf.h"
#include "support/glwindow/GLContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The runner-shadow pieces that generated shaders receive: the engine's own.
const char* const kShadowVertexHeader = m3g::kShadowVertexHeader;
const char* const kShadowVertexFooter = m3g::kShadowVertexFooter;
const char* const kShadowPixelHeader = m3g::kShadowPixelHeader;
const char* const kShadowPixelAfter = m3g::kShadowPixelAfter;

const std::string kPlainVertex =
    "attribute vec3 vs_Position;\nattribute vec2 vs_TexCoord0;\nvarying vec2 v_TexCoord0;\n"
    "void main()\n{\n\tv_TexCoord0 = vs_TexCoord0;\n\tgl_Position = vec4(vs_Position, 1.0);\n}\n";

struct Stock {
  const char* name;
  std::string vertex;
  std::string fragment;
};

const Stock kStock[] = {
    {"textured 2D image", kPlainVertex,
     "precision mediump float;\nuniform sampler2D g_Texture0;\nuniform lowp vec4 g_Colour;\nvarying vec2 "
     "v_TexCoord0;\n"
     "void main()\n{\n\tgl_FragColor = texture2D(g_Texture0, v_TexCoord0) * g_Colour;\n}\n"},
    {"lit mesh with colour array and environment map",
     "attribute vec3 vs_Position;\nattribute vec3 vs_Normal;\nattribute vec4 vs_Colour;\nattribute vec2 "
     "vs_TexCoord0;\n"
     "uniform highp mat4 g_Model;\nvarying lowp vec4 v_Colour;\nvarying mediump vec3 v_Normal;\nvarying vec2 "
     "v_TexCoord0;\n"
     "void main()\n{\n\tv_Colour = vs_Colour;\n\tv_Normal = normalize(mat3(g_Model) * vs_Normal);\n"
     "\tv_TexCoord0 = vs_TexCoord0;\n\tgl_Position = g_Model * vec4(vs_Position, 1.0);\n}\n",
     "precision mediump float;\nuniform samplerCube g_Environment;\nuniform sampler2D g_Texture0;\n"
     "uniform lowp vec4 g_Colour;\nvarying lowp vec4 v_Colour;\nvarying mediump vec3 v_Normal;\nvarying vec2 "
     "v_TexCoord0;\n"
     "void main()\n{\n\tvec4 env = textureCube(g_Environment, v_Normal);\n"
     "\tvec4 t = texture2DProj(g_Texture0, vec3(v_TexCoord0, 1.0));\n"
     "\tgl_FragColor = env * t * v_Colour * g_Colour;\n}\n"},
    {"runner shadow receiver",
     std::string(kShadowVertexHeader) + kPlainVertex.substr(0, kPlainVertex.size() - 2) +
         kShadowVertexFooter + "}\n",
     std::string("#extension GL_OES_standard_derivatives : enable\nprecision mediump float;\n") +
         kShadowPixelHeader +
         "uniform sampler2D g_Texture0;\nuniform lowp vec4 g_Colour;\nvarying vec2 v_TexCoord0;\n"
         "void main()\n{\n\tvec4 colour = texture2D(g_Texture0, v_TexCoord0) * g_Colour;\n" +
         kShadowPixelAfter + "\tgl_FragData[0] = colour;\n}\n"},
};

GLuint compile(GLenum type, const std::string& source, std::string* log) {
  const GLuint s = glCreateShader(type);
  const GLchar* text = source.c_str();
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  char buf[4096] = {};
  glGetShaderInfoLog(s, sizeof buf, nullptr, buf);
  *log += buf;
  return ok ? s : 0;
}

std::string driverSource(GLuint shader) {
  std::string out(16384, '\0');
  GLsizei n = 0;
  glGetShaderSource(shader, static_cast<GLsizei>(out.size()), &n, out.data());
  out.resize(static_cast<std::size_t>(n));
  return out;
}

GLuint whiteTexture(GLenum target) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(target, t);
  const unsigned char white[4] = {255, 255, 255, 255};
  if (target == GL_TEXTURE_CUBE_MAP) {
    for (int f = 0; f < 6; ++f)
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  } else {
    glTexImage2D(target, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  }
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  return t;
}

TEST(GlslCompileChild, StockShadersCompileLinkAndDraw) {
  SKIP_UNLESS_CHILD();
  testgl::Context ctx;
  ASSERT_TRUE(ctx.open(3, 0)) << ctx.error;
  const bool rewrite = port::gfx::glsl3Wanted();
  EXPECT_EQ(rewrite, std::getenv("OSTREL_GLSL3") != nullptr);

  glActiveTexture(GL_TEXTURE0);
  whiteTexture(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE1);
  whiteTexture(GL_TEXTURE_CUBE_MAP);
  glActiveTexture(GL_TEXTURE3);
  whiteTexture(GL_TEXTURE_2D);
  glActiveTexture(GL_TEXTURE0);

  const float quad[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
  const float uv[] = {0, 0, 1, 0, 0, 1, 1, 1};
  const float normal[] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const float colour[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const float identity[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float zero[16] = {};

  for (const Stock& s : kStock) {
    SCOPED_TRACE(s.name);
    std::string log;
    const GLuint vs = compile(GL_VERTEX_SHADER, s.vertex, &log);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, s.fragment, &log);
    ASSERT_NE(vs, 0u) << log;
    ASSERT_NE(fs, 0u) << log;
    const std::string vsText = driverSource(vs), fsText = driverSource(fs);
    if (rewrite) {
      EXPECT_EQ(vsText, port::gfx::toGlsl3(s.vertex, false));
      EXPECT_EQ(fsText.rfind("#version 300 es\nout highp vec4 ostrel_FragColor;\n", 0), 0u) << fsText;
      EXPECT_EQ(fsText.find("GL_OES_standard_derivatives"), std::string::npos);
    } else {
      EXPECT_EQ(vsText, s.vertex);
      EXPECT_EQ(fsText, s.fragment);
    }
    const GLuint p = glCreateProgram();
    glAttachShader(p, vs);
    glAttachShader(p, fs);
    glBindAttribLocation(p, 0, "vs_Position");
    glBindAttribLocation(p, 1, "vs_Normal");
    glBindAttribLocation(p, 2, "vs_Colour");
    glBindAttribLocation(p, 5, "vs_TexCoord0");
    glLinkProgram(p);
    GLint linked = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &linked);
    char plog[4096] = {};
    glGetProgramInfoLog(p, sizeof plog, nullptr, plog);
    ASSERT_TRUE(linked) << plog;

    glUseProgram(p);
    glUniform4f(glGetUniformLocation(p, "g_Colour"), 1.0f, 0.5f, 0.25f, 1.0f);
    glUniform1i(glGetUniformLocation(p, "g_Texture0"), 0);
    glUniform1i(glGetUniformLocation(p, "g_Environment"), 1);
    glUniform1i(glGetUniformLocation(p, "g_ShadowMap"), 3);
    glUniformMatrix4fv(glGetUniformLocation(p, "g_Model"), 1, GL_FALSE, identity);
    glUniformMatrix4fv(glGetUniformLocation(p, "g_ShadowMatrix"), 1, GL_FALSE, zero);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, quad);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 0, normal);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 0, colour);
    glVertexAttribPointer(5, 2, GL_FLOAT, GL_FALSE, 0, uv);
    for (GLuint a : {0u, 1u, 2u, 5u}) glEnableVertexAttribArray(a);
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    unsigned char px[4] = {};
    testgl::driverFn<PFNGLREADPIXELSPROC>("glReadPixels")(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_NEAR(px[0], 255, 2);
    EXPECT_NEAR(px[1], 128, 2);
    EXPECT_NEAR(px[2], 64, 2);
    EXPECT_NEAR(px[3], 255, 2);
    glUseProgram(0);
    glDeleteProgram(p);
    glDeleteShader(vs);
    glDeleteShader(fs);
  }
}

TEST(GlslCompile, AsGlslEs100) {
  EXPECT_EQ(testsupport::runSelf("GlslCompileChild.*", {{"OSTREL_GLSL3", std::nullopt}}), 0);
}

TEST(GlslCompile, RewrittenToGlslEs300) {
  EXPECT_EQ(testsupport::runSelf("GlslCompileChild.*", {{"OSTREL_GLSL3", "1"}}), 0);
}

}  // namespace
