#include "gfx/shader/Shader.h"
#include "platform/log/Print.h"

#include <cstdio>

namespace port::gfx {

const ShaderCalls& exportedShaderCalls() {
  static const ShaderCalls calls{&glCreateShader, &glShaderSource, &glCompileShader, &glGetShaderiv,
                                 &glGetShaderInfoLog, &glDeleteShader};
  return calls;
}

bool compileShaderObject(GLuint shader, std::string* log, const ShaderCalls& c) {
  c.compileShader(shader);
  GLint ok = 0;
  c.getShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (log != nullptr) {
    log->clear();
    GLint length = 0;
    c.getShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length > 1) {
      log->assign(static_cast<size_t>(length), '\0');
      GLsizei written = 0;
      c.getShaderInfoLog(shader, length, &written, log->data());
      log->resize(static_cast<size_t>(written > 0 ? written : 0));
    }
  }
  return ok != 0;
}

GLuint compileShader(GLenum kind, const char* source, const char* what, const ShaderCalls& c) {
  const GLuint shader = c.createShader(kind);
  if (shader == 0) {
    port::log::print("ostrel: %s: glCreateShader не удался\n", what);
    return 0;
  }
  c.shaderSource(shader, 1, &source, nullptr);
  std::string log;
  if (compileShaderObject(shader, &log, c)) return shader;
  while (!log.empty() && (log.back() == '\n' || log.back() == '\0')) log.pop_back();
  port::log::print("ostrel: %s: %s\n", what, log.c_str());
  c.deleteShader(shader);
  return 0;
}

const ProgramCalls& exportedProgramCalls() {
  static const ProgramCalls calls{&glCreateProgram, &glAttachShader,      &glBindAttribLocation, &glLinkProgram,
                                  &glGetProgramiv,  &glGetProgramInfoLog, &glDeleteProgram};
  return calls;
}

GLuint linkProgram(const char* vertexSource, const char* fragmentSource, std::initializer_list<AttribBinding> attributes,
                   const char* what, const ShaderCalls& s, const ProgramCalls& p) {
  const GLuint vs = compileShader(GL_VERTEX_SHADER, vertexSource, what, s);
  const GLuint fs = compileShader(GL_FRAGMENT_SHADER, fragmentSource, what, s);
  const GLuint program = vs != 0 && fs != 0 ? p.createProgram() : 0;
  if (program != 0) {
    p.attachShader(program, vs);
    p.attachShader(program, fs);
    for (AttribBinding const& a : attributes) p.bindAttribLocation(program, a.index, a.name);
    p.linkProgram(program);
  }
  // Attached shaders live on with the program; unattached ones go now.
  if (vs != 0) s.deleteShader(vs);
  if (fs != 0) s.deleteShader(fs);
  if (program == 0) {
    if (vs != 0 && fs != 0) port::log::print("ostrel: %s: glCreateProgram не удался\n", what);
    return 0;
  }
  GLint ok = 0;
  p.getProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) return program;
  std::string log;
  GLint length = 0;
  p.getProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  if (length > 1) {
    log.assign(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    p.getProgramInfoLog(program, length, &written, log.data());
    log.resize(static_cast<size_t>(written > 0 ? written : 0));
  }
  while (!log.empty() && (log.back() == '\n' || log.back() == '\0')) log.pop_back();
  port::log::print("ostrel: %s: %s\n", what, log.c_str());
  p.deleteProgram(program);
  return 0;
}

}  // namespace port::gfx
