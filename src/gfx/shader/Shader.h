#pragma once
// Compiling a GL ES shader, for every layer that draws with shaders of its own: the compile, its
// status and its log. The calls go through a table, so that the shell can use the entry points of
// its window's context and everyone else the exported ones.
#include <string>

#include "gfx/gl/gles.h"

namespace port::gfx {

struct ShaderCalls {
  PFNGLCREATESHADERPROC createShader;
  PFNGLSHADERSOURCEPROC shaderSource;
  PFNGLCOMPILESHADERPROC compileShader;
  PFNGLGETSHADERIVPROC getShaderiv;
  PFNGLGETSHADERINFOLOGPROC getShaderInfoLog;
  PFNGLDELETESHADERPROC deleteShader;
};

// The exported GL entry points.
const ShaderCalls& exportedShaderCalls();

// Compiles a shader object whose source is set; its info log into log (empty when the driver gave
// none: the status alone decides).
bool compileShaderObject(GLuint shader, std::string* log, const ShaderCalls& calls = exportedShaderCalls());

// A shader of kind from source; 0 when it does not compile, the object deleted and the line
// "ostrel: <what>: <log>" on standard error.
GLuint compileShader(GLenum kind, const char* source, const char* what,
                     const ShaderCalls& calls = exportedShaderCalls());

}  // namespace port::gfx
