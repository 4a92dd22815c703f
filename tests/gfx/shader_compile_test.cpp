// The one shader compile and program link every layer uses, on Mesa: a good source gives a shader
// or a program, a bad one gives 0 with the driver's log on one line under the caller's words and no
// object left behind, through the exported entry points and through a table of the caller's own.
#include "gfx/shader/Shader.h"

#include <gtest/gtest.h>

#include <string>

#include "support/capture/StderrCapture.h"
#include "support/glwindow/GLContext.h"

namespace {

const char* const kGood = "attribute vec3 a_pos;\nvoid main() { gl_Position = vec4(a_pos, 1.0); }\n";
const char* const kBad = "void main() { gl_Position = no_such_thing; }\n";

port::gfx::ShaderCalls driverCalls() {
  return {testgl::driverFn<PFNGLCREATESHADERPROC>("glCreateShader"),
          testgl::driverFn<PFNGLSHADERSOURCEPROC>("glShaderSource"),
          testgl::driverFn<PFNGLCOMPILESHADERPROC>("glCompileShader"),
          testgl::driverFn<PFNGLGETSHADERIVPROC>("glGetShaderiv"),
          testgl::driverFn<PFNGLGETSHADERINFOLOGPROC>("glGetShaderInfoLog"),
          testgl::driverFn<PFNGLDELETESHADERPROC>("glDeleteShader")};
}

TEST(ShaderCompile, GoodAndBadSourcesThroughEitherTable) {
  testgl::Context ctx;
  ASSERT_TRUE(ctx.open(3, 0)) << ctx.error;
  const auto isShader = testgl::driverFn<PFNGLISSHADERPROC>("glIsShader");
  const port::gfx::ShaderCalls tables[] = {port::gfx::exportedShaderCalls(), driverCalls()};
  for (const port::gfx::ShaderCalls& calls : tables) {
    const GLuint good = port::gfx::compileShader(GL_VERTEX_SHADER, kGood, "проба", calls);
    EXPECT_NE(good, 0u);
    EXPECT_TRUE(isShader(good));
    std::string log;
    EXPECT_TRUE(port::gfx::compileShaderObject(good, &log, calls)) << log;

    testsupport::StderrCapture capture;
    const GLuint bad = port::gfx::compileShader(GL_VERTEX_SHADER, kBad, "проба", calls);
    const std::string said = capture.stop();
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(said.rfind("ostrel: проба: ", 0), 0u) << said;
    EXPECT_NE(said.find("no_such_thing"), std::string::npos) << "the driver's log " << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line " << said;
    calls.deleteShader(good);
  }
  // A source set by the caller, compiled as an object: the status and the log.
  const port::gfx::ShaderCalls& calls = port::gfx::exportedShaderCalls();
  const GLuint shader = calls.createShader(GL_FRAGMENT_SHADER);
  calls.shaderSource(shader, 1, &kBad, nullptr);
  std::string log = "stale";
  EXPECT_FALSE(port::gfx::compileShaderObject(shader, &log, calls));
  EXPECT_NE(log.find("no_such_thing"), std::string::npos) << log;
  EXPECT_TRUE(isShader(shader)) << "an object the caller made is the caller's to delete";
  calls.deleteShader(shader);
}

port::gfx::ProgramCalls driverProgramCalls() {
  return {testgl::driverFn<PFNGLCREATEPROGRAMPROC>("glCreateProgram"),
          testgl::driverFn<PFNGLATTACHSHADERPROC>("glAttachShader"),
          testgl::driverFn<PFNGLBINDATTRIBLOCATIONPROC>("glBindAttribLocation"),
          testgl::driverFn<PFNGLLINKPROGRAMPROC>("glLinkProgram"),
          testgl::driverFn<PFNGLGETPROGRAMIVPROC>("glGetProgramiv"),
          testgl::driverFn<PFNGLGETPROGRAMINFOLOGPROC>("glGetProgramInfoLog"),
          testgl::driverFn<PFNGLDELETEPROGRAMPROC>("glDeleteProgram")};
}

TEST(ShaderCompile, ProgramsLinkWithTheirAttributesOrLeaveNothing) {
  testgl::Context ctx;
  ASSERT_TRUE(ctx.open(3, 0)) << ctx.error;
  const auto isProgram = testgl::driverFn<PFNGLISPROGRAMPROC>("glIsProgram");
  const auto isShader = testgl::driverFn<PFNGLISSHADERPROC>("glIsShader");
  const auto attribLocation = testgl::driverFn<PFNGLGETATTRIBLOCATIONPROC>("glGetAttribLocation");
  const auto deleteProgram = testgl::driverFn<PFNGLDELETEPROGRAMPROC>("glDeleteProgram");
  const char* const vertex =
      "attribute vec3 a_pos;\nattribute vec2 a_uv;\nvarying vec2 v_uv;\n"
      "void main() { v_uv = a_uv; gl_Position = vec4(a_pos, 1.0); }\n";
  const char* const fragment = "precision mediump float;\nvarying vec2 v_uv;\nvoid main() { gl_FragColor = vec4(v_uv, 0.0, 1.0); }\n";
  // The fragment shader reads a varying the vertex shader never writes: each compiles, the link fails.
  const char* const unmatched =
      "precision mediump float;\nvarying vec3 v_missing;\nvoid main() { gl_FragColor = vec4(v_missing, 1.0); }\n";
  struct Tables {
    port::gfx::ShaderCalls shaders;
    port::gfx::ProgramCalls programs;
  };
  const Tables tables[] = {{port::gfx::exportedShaderCalls(), port::gfx::exportedProgramCalls()},
                           {driverCalls(), driverProgramCalls()}};
  for (Tables const& t : tables) {
    const GLuint program = port::gfx::linkProgram(vertex, fragment, {{5, "a_pos"}, {2, "a_uv"}}, "проба", t.shaders, t.programs);
    ASSERT_NE(program, 0u);
    EXPECT_TRUE(isProgram(program));
    EXPECT_EQ(attribLocation(program, "a_pos"), 5);
    EXPECT_EQ(attribLocation(program, "a_uv"), 2);
    deleteProgram(program);

    struct Bad {
      const char* vertex;
      const char* fragment;
      const char* logged;  // what the driver's log names
    };
    for (Bad const& bad : {Bad{kBad, fragment, "no_such_thing"}, Bad{vertex, unmatched, ""}}) {
      testsupport::StderrCapture capture;
      const GLuint none = port::gfx::linkProgram(bad.vertex, bad.fragment, {}, "проба", t.shaders, t.programs);
      const std::string said = capture.stop();
      EXPECT_EQ(none, 0u);
      EXPECT_EQ(said.rfind("ostrel: проба: ", 0), 0u) << said;
      EXPECT_NE(said.find(bad.logged), std::string::npos) << said;
      EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line " << said;
    }
  }
  // Nothing of the failed programs or of their shaders is left: the names after the last one made
  // are free.
  for (GLuint name = 1; name < 64; ++name) {
    if (isProgram(name)) ADD_FAILURE() << "program " << name << " left";
    if (isShader(name)) ADD_FAILURE() << "shader " << name << " left";
  }
}

}  // namespace
