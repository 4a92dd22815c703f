#pragma once
// Compiling a GL ES shader and linking a program of two, for every layer that draws with shaders
// of its own: the compile or link, its status and its log. The calls go through tables, so that the
// shell can use the entry points of its window's context and everyone else the exported ones.
#include <initializer_list>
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

struct ProgramCalls {
  PFNGLCREATEPROGRAMPROC createProgram;
  PFNGLATTACHSHADERPROC attachShader;
  PFNGLBINDATTRIBLOCATIONPROC bindAttribLocation;
  PFNGLLINKPROGRAMPROC linkProgram;
  PFNGLGETPROGRAMIVPROC getProgramiv;
  PFNGLGETPROGRAMINFOLOGPROC getProgramInfoLog;
  PFNGLDELETEPROGRAMPROC deleteProgram;
};

const ProgramCalls& exportedProgramCalls();

struct AttribBinding {
  GLuint index;
  const char* name;
};

// A program of a vertex and a fragment shader from source, the attributes bound before the link;
// 0 when a shader does not compile or the program does not link (the line "ostrel: <what>: <log>"
// on standard error, nothing left behind). The shaders are released once they are part of it.
GLuint linkProgram(const char* vertexSource, const char* fragmentSource, std::initializer_list<AttribBinding> attributes,
                   const char* what, const ShaderCalls& shaders = exportedShaderCalls(),
                   const ProgramCalls& programs = exportedProgramCalls());

}  // namespace port::gfx
