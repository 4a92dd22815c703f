#include "gfx/attrib/AttribArrays.h"

#include "gfx/gl/gles.h"

#include <map>

namespace port::gfx {
namespace {

constexpr std::uint32_t kAll = 0xFFFFFFFFu;
constexpr GLuint kTracked = 32;

std::uint32_t s_wanted = 0;
std::uint32_t s_on = 0;
GLuint s_program = 0;
std::map<GLuint, std::uint32_t> s_inputs;

struct ArrayFns {
  PFNGLENABLEVERTEXATTRIBARRAYPROC enable;
  PFNGLDISABLEVERTEXATTRIBARRAYPROC disable;
};

const ArrayFns& arrayFns() {
  static const ArrayFns fns{glProcAs<PFNGLENABLEVERTEXATTRIBARRAYPROC>("glEnableVertexAttribArray"),
                            glProcAs<PFNGLDISABLEVERTEXATTRIBARRAYPROC>("glDisableVertexAttribArray")};
  return fns;
}

void setArray(GLuint index, bool on) {
  const ArrayFns& fns = arrayFns();
  if (on)
    fns.enable(index);
  else
    fns.disable(index);
}

struct QueryFns {
  PFNGLGETPROGRAMIVPROC getProgram;
  PFNGLGETACTIVEATTRIBPROC active;
  PFNGLGETATTRIBLOCATIONPROC location;
};

const QueryFns& queryFns() {
  static const QueryFns fns{glProcAs<PFNGLGETPROGRAMIVPROC>("glGetProgramiv"),
                            glProcAs<PFNGLGETACTIVEATTRIBPROC>("glGetActiveAttrib"),
                            glProcAs<PFNGLGETATTRIBLOCATIONPROC>("glGetAttribLocation")};
  return fns;
}

int locationsOf(GLenum type) {
  switch (type) {
    case GL_FLOAT_MAT2:
      return 2;
    case GL_FLOAT_MAT3:
      return 3;
    case GL_FLOAT_MAT4:
      return 4;
    default:
      return 1;
  }
}

// The locations the program reads; all ones when that cannot be known (no program, not linked, a
// location beyond the tracked ones).
std::uint32_t inputsOf(GLuint program) {
  if (program == 0) return kAll;
  if (auto it = s_inputs.find(program); it != s_inputs.end()) return it->second;
  const QueryFns& q = queryFns();
  GLint linked = 0;
  q.getProgram(program, GL_LINK_STATUS, &linked);
  if (linked == 0) return kAll;
  GLint count = 0;
  q.getProgram(program, GL_ACTIVE_ATTRIBUTES, &count);
  std::uint32_t mask = 0;
  for (GLint a = 0; a < count; ++a) {
    GLchar name[128] = {};
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    q.active(program, static_cast<GLuint>(a), sizeof name, &length, &size, &type, name);
    const GLint loc = q.location(program, name);
    if (loc < 0) continue;
    const long covered = static_cast<long>(locationsOf(type)) * (size < 2 ? 1 : size);
    for (long k = 0; k < covered; ++k) {
      const long l = loc + k;
      if (l >= static_cast<long>(kTracked)) {
        mask = kAll;
        break;
      }
      mask |= 1u << l;
    }
  }
  s_inputs[program] = mask;
  return mask;
}

void beforeDraw() {
  const std::uint32_t target = inputsOf(s_program) & s_wanted;
  std::uint32_t change = target ^ s_on;
  for (GLuint i = 0; change != 0; ++i, change >>= 1) {
    if (change & 1u) setArray(i, (target >> i) & 1u);
  }
  s_on = target;
}

}  // namespace

void releaseGameArrays() {
  std::uint32_t on = s_on;
  for (GLuint i = 0; on != 0; ++i, on >>= 1) {
    if (on & 1u) setArray(i, false);
  }
  s_on = 0;
}

std::uint32_t wantedArrays() { return s_wanted; }
std::uint32_t enabledArrays() { return s_on; }

}  // namespace port::gfx

using namespace port::gfx;

extern "C" void GL_APIENTRY glEnableVertexAttribArray(GLuint index) {
  if (index >= kTracked) {
    setArray(index, true);
    return;
  }
  s_wanted |= 1u << index;
}

extern "C" void GL_APIENTRY glDisableVertexAttribArray(GLuint index) {
  if (index >= kTracked) {
    setArray(index, false);
    return;
  }
  const std::uint32_t bit = 1u << index;
  s_wanted &= ~bit;
  if (s_on & bit) {
    setArray(index, false);
    s_on &= ~bit;
  }
}

extern "C" void GL_APIENTRY glUseProgram(GLuint program) {
  static const auto real = glProcAs<PFNGLUSEPROGRAMPROC>("glUseProgram");
  s_program = program;
  real(program);
}

extern "C" void GL_APIENTRY glLinkProgram(GLuint program) {
  static const auto real = glProcAs<PFNGLLINKPROGRAMPROC>("glLinkProgram");
  s_inputs.erase(program);
  real(program);
}

extern "C" void GL_APIENTRY glDeleteProgram(GLuint program) {
  static const auto real = glProcAs<PFNGLDELETEPROGRAMPROC>("glDeleteProgram");
  s_inputs.erase(program);
  real(program);
}

extern "C" void GL_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
  static const auto real = glProcAs<PFNGLDRAWARRAYSPROC>("glDrawArrays");
  beforeDraw();
  real(mode, first, count);
}

extern "C" void GL_APIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  static const auto real = glProcAs<PFNGLDRAWELEMENTSPROC>("glDrawElements");
  beforeDraw();
  real(mode, count, type, indices);
}
