#include "gfx/shader/Shader.h"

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
    std::fprintf(stderr, "ostrel: %s: glCreateShader не удался\n", what);
    return 0;
  }
  c.shaderSource(shader, 1, &source, nullptr);
  std::string log;
  if (compileShaderObject(shader, &log, c)) return shader;
  while (!log.empty() && (log.back() == '\n' || log.back() == '\0')) log.pop_back();
  std::fprintf(stderr, "ostrel: %s: %s\n", what, log.c_str());
  c.deleteShader(shader);
  return 0;
}

}  // namespace port::gfx
