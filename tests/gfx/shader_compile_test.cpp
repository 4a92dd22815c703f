// The one shader compile every layer uses, on Mesa: a good source gives a shader, a bad one gives 0
// with the driver's log on one line under the caller's words and no object left behind, through
// the exported entry points and through a table of the caller's own.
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

}  // namespace
