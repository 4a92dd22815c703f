// Vertex attribute interception against a recording driver: at each draw the driver gets exactly the
// arrays the caller enabled and the current program reads, with the fewest enable and disable calls.
#include "gfx/attrib/AttribArrays.h"

#include "gl_fake_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace {

struct Attr {
  const char* name;
  GLint size;
  GLenum type;
  GLint location;
};

struct Program {
  bool linked;
  std::vector<Attr> attrs;
};

// Programs the fake driver knows, by name.
const std::map<GLuint, Program> kPrograms = {
    {10, {true, {{"a_pos", 1, GL_FLOAT_VEC4, 0}, {"a_uv", 1, GL_FLOAT_VEC2, 5}}}},
    {11, {true, {{"a_bones", 1, GL_FLOAT_MAT4, 4}}}},
    {12, {true, {{"a_rows", 3, GL_FLOAT_VEC4, 1}}}},
    {13, {false, {{"a_pos", 1, GL_FLOAT_VEC4, 0}}}},
    {14, {true, {}}},
    {15, {true, {{"a_pos", 1, GL_FLOAT_VEC4, 0}, {"a_far", 1, GL_FLOAT_MAT4, 30}}}},
    {16, {true, {{"gl_VertexID", 1, GL_INT, -1}, {"a_n", 1, GL_FLOAT_VEC3, 2}}}},
    {17, {true, {{"a_m3", 2, GL_FLOAT_MAT3, 0}, {"a_m2", 1, GL_FLOAT_MAT2, 8}}}},
};

std::vector<std::string> g_trace;
std::uint32_t g_driverOn = 0;  // arrays enabled in the fake driver, 0 to 31

void trace(const std::string& s) { g_trace.push_back(s); }

void fEnable(GLuint i) {
  trace("+" + std::to_string(i));
  if (i < 32) g_driverOn |= 1u << i;
}
void fDisable(GLuint i) {
  trace("-" + std::to_string(i));
  if (i < 32) g_driverOn &= ~(1u << i);
}
void fUse(GLuint p) { trace("u" + std::to_string(p)); }
void fLink(GLuint p) { trace("l" + std::to_string(p)); }
void fDelete(GLuint p) { trace("x" + std::to_string(p)); }
void fDrawArrays(GLenum, GLint, GLsizei) { trace("D"); }
void fDrawElements(GLenum, GLsizei, GLenum, const void*) { trace("E"); }

void fGetProgramiv(GLuint p, GLenum pname, GLint* v) {
  auto it = kPrograms.find(p);
  if (it == kPrograms.end()) return;  // unknown program: the query fails and leaves *v
  if (pname == GL_LINK_STATUS) {
    trace("q" + std::to_string(p));
    *v = it->second.linked;
  } else if (pname == GL_ACTIVE_ATTRIBUTES) {
    *v = static_cast<GLint>(it->second.attrs.size());
  }
}

void fGetActiveAttrib(GLuint p, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size, GLenum* type,
                      GLchar* name) {
  const Attr& a = kPrograms.at(p).attrs.at(index);
  EXPECT_EQ(bufSize, 128);
  std::snprintf(name, static_cast<std::size_t>(bufSize), "%s", a.name);
  if (length) *length = static_cast<GLsizei>(std::strlen(name));
  *size = a.size;
  *type = a.type;
}

GLint fGetAttribLocation(GLuint p, const GLchar* name) {
  for (const Attr& a : kPrograms.at(p).attrs)
    if (std::strcmp(a.name, name) == 0) return a.location;
  return -1;
}

void run(const std::string& ops) {
  std::istringstream in(ops);
  std::string op;
  while (in >> op) {
    const GLuint n = op.size() > 1 ? static_cast<GLuint>(std::stoul(op.substr(1))) : 0;
    switch (op[0]) {
      case 'e':
        glEnableVertexAttribArray(n);
        break;
      case 'd':
        glDisableVertexAttribArray(n);
        break;
      case 'u':
        glUseProgram(n);
        break;
      case 'l':
        glLinkProgram(n);
        break;
      case 'x':
        glDeleteProgram(n);
        break;
      case 'D':
        glDrawArrays(GL_TRIANGLES, 0, 3);
        break;
      case 'E':
        glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
        break;
      case 'R':
        port::gfx::releaseGameArrays();
        break;
      default:
        FAIL() << "bad op " << op;
    }
  }
}

std::string joined() {
  std::string s;
  for (const auto& t : g_trace) s += (s.empty() ? "" : " ") + t;
  return s;
}

class AttribMasks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fakegl::addFunction("glEnableVertexAttribArray", &fEnable);
    fakegl::addFunction("glDisableVertexAttribArray", &fDisable);
    fakegl::addFunction("glUseProgram", &fUse);
    fakegl::addFunction("glLinkProgram", &fLink);
    fakegl::addFunction("glDeleteProgram", &fDelete);
    fakegl::addFunction("glDrawArrays", &fDrawArrays);
    fakegl::addFunction("glDrawElements", &fDrawElements);
    fakegl::addFunction("glGetProgramiv", &fGetProgramiv);
    fakegl::addFunction("glGetActiveAttrib", &fGetActiveAttrib);
    fakegl::addFunction("glGetAttribLocation", &fGetAttribLocation);
    fakegl::install();
  }

  // Back to nothing wanted, nothing on, nothing cached.
  static void reset() {
    for (GLuint i = 0; i < 32; ++i) glDisableVertexAttribArray(i);
    for (const auto& [p, prog] : kPrograms) glDeleteProgram(p);
    glUseProgram(0);
    g_trace.clear();
  }
};

struct Scenario {
  const char* what;
  const char* ops;
  const char* driver;  // the calls the driver sees: +i enable, -i disable, q<p> link-status query
};

const Scenario kScenarios[] = {
    {"no program: every wanted array at the draw", "e0 e3 D", "+0 +3 D"},
    {"only what the program reads", "e0 e3 e5 u10 D", "u10 q10 +0 +5 D"},
    {"an unread array stays off until a program reads it", "e0 e3 u10 D u12 D",
     "u10 q10 +0 D u12 q12 -0 +3 D"},
    {"mat4 at 4 covers 4 to 7", "e3 e4 e7 e8 u11 D", "u11 q11 +4 +7 D"},
    {"array of three vec4 at 1 covers 1 to 3", "e0 e1 e3 e4 u12 D", "u12 q12 +1 +3 D"},
    {"two mat3 at 0 cover 0 to 5, mat2 at 8 covers 8 and 9", "e0 e5 e6 e8 e9 e10 u17 D",
     "u17 q17 +0 +5 +8 +9 D"},
    {"not linked: every wanted array, asked again at each draw", "e1 e2 u13 D D", "u13 q13 +1 +2 D q13 D"},
    {"linked without attributes: every array off", "e0 e1 D u14 D E", "+0 +1 D u14 q14 -0 -1 D E"},
    {"a location past 31 means every location", "e0 e31 u15 D", "u15 q15 +0 +31 D"},
    {"a negative location is skipped", "e0 e2 u16 D", "u16 q16 +2 D"},
    {"unknown program: the failed query counts as not linked", "e4 u99 D D", "u99 +4 D D"},
    {"read mask kept: no second query", "e0 u10 D D E u0 u10 D", "u10 q10 +0 D D E u0 u10 D"},
    {"disabling a wanted array that is not on: no call", "e3 u10 D d3 D", "u10 q10 D D"},
    {"disabling an array that is on: one call", "e0 u10 D d0 D", "u10 q10 +0 D -0 D"},
    {"relinking forgets the mask", "e0 u10 D l10 D", "u10 q10 +0 D l10 q10 D"},
    {"deleting forgets the mask", "e0 u10 D x10 D", "u10 q10 +0 D x10 q10 D"},
    {"indices from 32 go straight to the driver", "e32 d40 e0 D d32", "+32 -40 +0 D -32"},
    {"release, then the game's draw enables again what it reads", "e0 e3 e5 u10 D R D",
     "u10 q10 +0 +5 D -0 -5 +0 +5 D"},
    {"release with nothing on", "e0 R", ""},
    {"enabling twice is one wish", "e2 e2 D d2 D", "+2 D -2 D"},
};

TEST_F(AttribMasks, Scenarios) {
  for (const Scenario& s : kScenarios) {
    SCOPED_TRACE(s.what);
    reset();
    run(s.ops);
    EXPECT_EQ(joined(), s.driver) << s.ops;
    // What this layer believes is on is what the driver has on, and only wanted arrays are on.
    EXPECT_EQ(port::gfx::enabledArrays(), g_driverOn);
    EXPECT_EQ(port::gfx::enabledArrays() & ~port::gfx::wantedArrays(), 0u);
  }
}

TEST_F(AttribMasks, DriverFunctionsBoundOnce) {
  reset();
  run("e0 e3 u10 D u12 D R l10 D E");
  for (const char* n : {"glEnableVertexAttribArray", "glDisableVertexAttribArray", "glUseProgram",
                        "glLinkProgram", "glDeleteProgram", "glDrawArrays", "glDrawElements",
                        "glGetProgramiv", "glGetActiveAttrib", "glGetAttribLocation"})
    EXPECT_EQ(fakegl::driver().lookups[n], 1) << n;
}

}  // namespace
