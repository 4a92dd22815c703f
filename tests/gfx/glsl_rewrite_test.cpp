// Rewriting GLSL ES 1.00 to 3.00: the character pass itself on a table of sources, and what the
// glShaderSource entry point hands the driver with the rewrite on and off.
#include "gfx/glsl/Glsl3.h"

#include "support/child/RunSelf.h"
#include "gl_fake_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using port::gfx::toGlsl3;

const std::string kV = "#version 300 es\n";
const std::string kF = "#version 300 es\nout highp vec4 ostrel_FragColor;\n";

struct Case {
  const char* what;
  bool fragment;
  std::string in;
  std::string out;
};

const Case kCases[] = {
    {"fragment shader of four lines", true,
     "precision mediump float;\nvarying vec2 v_uv;\nuniform sampler2D s_tex;\nvoid main() { gl_FragColor = "
     "texture2D(s_tex, v_uv); }",
     kF + "precision mediump float;\nin vec2 v_uv;\nuniform sampler2D s_tex;\nvoid main() { ostrel_FragColor "
          "= texture(s_tex, v_uv); }"},
    {"vertex: attribute in, varying out", false, "attribute vec4 a_pos;\nvarying vec4 v_col;\n",
     kV + "in vec4 a_pos;\nout vec4 v_col;\n"},
    {"fragment: attribute stays, varying in", true, "attribute vec4 a;\nvarying vec4 v;\n",
     kF + "attribute vec4 a;\nin vec4 v;\n"},
    {"whole identifiers only", true, "varyingX myvarying texture2DX gl_FragColorA _texture2D varying2",
     kF + "varyingX myvarying texture2DX gl_FragColorA _texture2D varying2"},
    {"texture family", false,
     "texture2D textureCube texture2DLod textureCubeLod texture2DLodEXT texture2DProj texture2DProjLod",
     kV + "texture texture textureLod textureLod textureLod textureProj textureProjLod"},
    {"gl_FragColor only in fragment shaders", false, "gl_FragColor = vec4(1.0);",
     kV + "gl_FragColor = vec4(1.0);"},
    {"precision qualifiers pass", true, "precision highp float;\nuniform lowp vec4 c;\nmediump float f;",
     kF + "precision highp float;\nuniform lowp vec4 c;\nmediump float f;"},
    {"derivatives extension dropped, its newline kept", true,
     "#extension GL_OES_standard_derivatives : enable\nprecision mediump float;\n",
     kF + "\nprecision mediump float;\n"},
    {"other extensions kept", true, "#extension GL_EXT_shader_texture_lod : enable\nvoid main(){}",
     kF + "#extension GL_EXT_shader_texture_lod : enable\nvoid main(){}"},
    {"version line dropped, also after blanks", false, "#version 100\n  #version 100\nvoid main(){}",
     kV + "\n  \nvoid main(){}"},
    {"#versionX counts as a version line", false, "#version100\nx", kV + "\nx"},
    {"identifiers in directives stay", false, "#define T(s, c) texture2D(s, c)\nvarying vec2 v;",
     kV + "#define T(s, c) texture2D(s, c)\nout vec2 v;"},
    {"directive at the end without newline", false, "varying float a;\n#define X varying",
     kV + "out float a;\n#define X varying"},
    {"# not at line start is no directive", false, "float a; # varying", kV + "float a; # out"},
    {"comments are copied, the line start survives them", false,
     "/* varying */ // texture2D\n/* c */#define V varying\n\t #define W attribute\nattribute x;",
     kV + "/* varying */ // texture2D\n/* c */#define V varying\n\t #define W attribute\nin x;"},
    {"unterminated block comment runs to the end", false, "varying a; /* varying", kV + "out a; /* varying"},
    {"line comment at the end", false, "varying a; // varying", kV + "out a; // varying"},
    {"gl_FragData[0] becomes the output", true, "gl_FragData[0] = c;", kF + "ostrel_FragColor = c;"},
    {"other gl_FragData forms stay", true, "gl_FragData[1] = c; gl_FragData [0] = c; gl_FragData[00] = c;",
     kF + "gl_FragData[1] = c; gl_FragData [0] = c; gl_FragData[00] = c;"},
    {"gl_FragData without a bracket", true, "gl_FragData", kF + "gl_FragData"},
    {"gl_FragData[0] in a vertex shader stays", false, "gl_FragData[0]", kV + "gl_FragData[0]"},
    {"empty source", true, "", kF},
    {"operators clear the line start", false, "a;#define X varying\n", kV + "a;#define X out\n"},
};

TEST(GlslRewrite, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(toGlsl3(c.in, c.fragment), c.out);
  }
}

TEST(GlslRewrite, LineCountGrowsOnlyByTheHeader) {
  const std::string src =
      "#extension GL_OES_standard_derivatives : enable\nprecision mediump float;\nvarying vec3 v;\n"
      "void main() {\n\tgl_FragColor = vec4(dFdx(v), 1.0);\n}\n";
  auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  EXPECT_EQ(lines(toGlsl3(src, true)), lines(src) + 2);
  EXPECT_EQ(lines(toGlsl3(src, false)), lines(src) + 1);
}

// What the fake driver's glShaderSource received.
struct Received {
  GLuint shader = 0;
  GLsizei count = 0;
  const GLchar* const* strings = nullptr;
  const GLint* lengths = nullptr;
  std::string text;  // the strings joined as GL reads them
  int calls = 0;
};
Received g_received;
GLint g_typeOf[16] = {};

void fakeShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
  Received r;
  r.shader = shader, r.count = count, r.strings = strings, r.lengths = lengths,
  r.calls = g_received.calls + 1;
  for (GLsizei i = 0; i < count; ++i) {
    if (strings[i] == nullptr) continue;
    r.text += lengths && lengths[i] >= 0 ? std::string(strings[i], lengths[i]) : std::string(strings[i]);
  }
  g_received = r;
}

void fakeGetShaderiv(GLuint shader, GLenum pname, GLint* value) {
  // Shaders beyond the table are unknown to this driver: the query leaves the value alone.
  if (pname == GL_SHADER_TYPE && shader < 16 && g_typeOf[shader] != 0) *value = g_typeOf[shader];
}

void installFakes() {
  fakegl::addFunction("glShaderSource", &fakeShaderSource);
  fakegl::addFunction("glGetShaderiv", &fakeGetShaderiv);
  fakegl::install();
  g_typeOf[1] = GL_VERTEX_SHADER;
  g_typeOf[2] = GL_FRAGMENT_SHADER;
}

// The flag from the environment, each value in its own process.
TEST(GlslFlagChild, MatchesExpectation) {
  SKIP_UNLESS_CHILD();
  EXPECT_EQ(port::gfx::glsl3Wanted(), std::getenv("EXPECT_GLSL3")[0] == '1');
  // Read once: a later change of the environment changes nothing.
  setenv("OSTREL_GLSL3", port::gfx::glsl3Wanted() ? "0" : "1", 1);
  EXPECT_EQ(port::gfx::glsl3Wanted(), std::getenv("EXPECT_GLSL3")[0] == '1');
}

TEST(GlslFlag, FirstCharacterOneMeansOn) {
  const std::pair<std::optional<std::string>, bool> values[] = {
      {std::nullopt, false}, {"", false},   {"0", false},  {"1", true},
      {"10", true},          {"01", false}, {"yes", false}};
  for (const auto& [value, on] : values) {
    SCOPED_TRACE(value.value_or("(unset)"));
    EXPECT_EQ(
        testsupport::runSelf("GlslFlagChild.*", {{"OSTREL_GLSL3", value}, {"EXPECT_GLSL3", on ? "1" : "0"}}),
        0);
  }
}

TEST(GlslSourceOffChild, ForwardsUntouched) {
  SKIP_UNLESS_CHILD();
  installFakes();
  const GLchar* strings[] = {"varying vec2 v;\n", nullptr, "void main(){}"};
  const GLint lengths[] = {-1, 5, 4};
  glShaderSource(2, 3, strings, lengths);
  EXPECT_EQ(g_received.shader, 2u);
  EXPECT_EQ(g_received.count, 3);
  EXPECT_EQ(g_received.strings, strings);
  EXPECT_EQ(g_received.lengths, lengths);
  glShaderSource(2, 0, nullptr, nullptr);
  EXPECT_EQ(g_received.count, 0);
  EXPECT_EQ(g_received.strings, nullptr);
  // Nothing but the driver's shader source was needed.
  EXPECT_EQ(fakegl::driver().lookups, (std::map<std::string, int>{{"glShaderSource", 1}}));
}

TEST(GlslSourceOnChild, JoinsAndRewrites) {
  SKIP_UNLESS_CHILD();
  installFakes();
  struct Source {
    const char* what;
    GLuint shader;
    GLsizei count;
    std::vector<const GLchar*> strings;
    std::vector<GLint> lengths;  // empty: no lengths array
    std::string text;            // what the driver must get, as one zero-terminated string
  };
  const Source sources[] = {
      {"vertex, no lengths",
       1,
       2,
       {"attribute vec4 a;\n", "varying vec4 v;"},
       {},
       "#version 300 es\nin vec4 a;\nout vec4 v;"},
      {"fragment by the driver's answer", 2, 1, {"varying vec4 v;"}, {}, kF + "in vec4 v;"},
      {"length -1 takes the whole string, others a prefix",
       1,
       3,
       {"varying a;", "attribute b;XYZ", "c"},
       {-1, 12, -5},
       kV + "out a;in b;c"},
      {"length 0 takes nothing", 1, 2, {"varying", "x"}, {0, -1}, kV + "x"},
      {"null strings are skipped", 1, 3, {nullptr, "varying a;", nullptr}, {}, kV + "out a;"},
      {"count 0 gives an empty source", 1, 0, {"varying a;"}, {}, kV},
      {"negative count gives an empty source", 2, -3, {"varying a;"}, {}, kF},
      {"failed type query means vertex rules",
       9,
       1,
       {"varying a; gl_FragColor"},
       {},
       kV + "out a; gl_FragColor"},
  };
  for (const Source& s : sources) {
    SCOPED_TRACE(s.what);
    glShaderSource(s.shader, s.count, s.strings.data(), s.lengths.empty() ? nullptr : s.lengths.data());
    EXPECT_EQ(g_received.shader, s.shader);
    EXPECT_EQ(g_received.count, 1);
    EXPECT_EQ(g_received.lengths, nullptr);
    EXPECT_EQ(g_received.text, s.text);
  }
  // "#version" anywhere, a comment included: the arguments go through as they came.
  const GLchar* versioned[] = {"// built for #version 100 drivers\n", "varying vec4 v;"};
  const GLint lengths[] = {-1, -1};
  glShaderSource(2, 2, versioned, lengths);
  EXPECT_EQ(g_received.strings, versioned);
  EXPECT_EQ(g_received.lengths, lengths);
  EXPECT_EQ(g_received.count, 2);
  // The version split over two strings still counts once joined.
  const GLchar* split[] = {"#ver", "sion 100\nvarying vec4 v;"};
  glShaderSource(2, 2, split, nullptr);
  EXPECT_EQ(g_received.strings, split);
  EXPECT_EQ(fakegl::driver().lookups["glShaderSource"], 1);
  EXPECT_EQ(fakegl::driver().lookups["glGetShaderiv"], 1);
}

TEST(GlslSource, WithRewriteOffAndOn) {
  for (const char* off : {"", "0"})
    EXPECT_EQ(testsupport::runSelf("GlslSourceOffChild.*", {{"OSTREL_GLSL3", off}}), 0) << off;
  EXPECT_EQ(testsupport::runSelf("GlslSourceOffChild.*", {{"OSTREL_GLSL3", std::nullopt}}), 0);
  EXPECT_EQ(testsupport::runSelf("GlslSourceOnChild.*", {{"OSTREL_GLSL3", "1"}}), 0);
}

}  // namespace
