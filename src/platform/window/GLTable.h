#pragma once
// The shell's own GL entry points (presentation, overlay, game framebuffer), fetched by name from
// the window's context. Game code uses the exported GL functions instead.
#include "gfx/gl/gles.h"
#include "gfx/shader/Shader.h"

namespace port::platform {

// clang-format off
#define CORVANTA_SHELL_GL_ENTRIES(X) \
  X(glActiveTexture)                 \
  X(glAttachShader)                  \
  X(glBindAttribLocation)            \
  X(glBindBuffer)                    \
  X(glBindFramebuffer)               \
  X(glBindRenderbuffer)              \
  X(glBindTexture)                   \
  X(glCheckFramebufferStatus)        \
  X(glClear)                         \
  X(glClearColor)                    \
  X(glColorMask)                     \
  X(glCompileShader)                 \
  X(glCreateProgram)                 \
  X(glCreateShader)                  \
  X(glDeleteProgram)                 \
  X(glDeleteShader)                  \
  X(glDisable)                       \
  X(glDisableVertexAttribArray)      \
  X(glDrawArrays)                    \
  X(glEnable)                        \
  X(glEnableVertexAttribArray)       \
  X(glFramebufferRenderbuffer)       \
  X(glFramebufferTexture2D)          \
  X(glGenFramebuffers)               \
  X(glGenRenderbuffers)              \
  X(glGenTextures)                   \
  X(glGetBooleanv)                   \
  X(glGetFloatv)                     \
  X(glGetIntegerv)                   \
  X(glGetProgramInfoLog)             \
  X(glGetProgramiv)                  \
  X(glGetShaderInfoLog)              \
  X(glGetShaderiv)                   \
  X(glGetString)                     \
  X(glGetUniformLocation)            \
  X(glGetVertexAttribiv)             \
  X(glIsEnabled)                     \
  X(glLinkProgram)                   \
  X(glReadPixels)                    \
  X(glRenderbufferStorage)           \
  X(glShaderSource)                  \
  X(glTexImage2D)                    \
  X(glTexParameteri)                 \
  X(glUniform1i)                     \
  X(glUniform1f)                     \
  X(glUniform2f)                     \
  X(glUniform4f)                     \
  X(glDeleteTextures)                \
  X(glUseProgram)                    \
  X(glVertexAttribPointer)           \
  X(glViewport)                      \
  X(glDepthMask)                     \
  X(glBlendFuncSeparate)             \
  X(glBlendEquation)                 \
  X(glScissor)                       \
  X(glDrawElements)                  \
  X(glTexSubImage2D)                 \
  X(glPixelStorei)                   \
  X(glBlendEquationSeparate)
// clang-format on

struct GLTable {
#define CORVANTA_GL_MEMBER(name) decltype(&::name) name = nullptr;
  CORVANTA_SHELL_GL_ENTRIES(CORVANTA_GL_MEMBER)
#undef CORVANTA_GL_MEMBER
};

// Number of entries in the table.
inline constexpr int kGLTableSize = 59;

extern GLTable gl;

// The table's shader and program calls, for port::gfx::compileShader and linkProgram.
inline port::gfx::ShaderCalls shellShaderCalls() {
  return {gl.glCreateShader, gl.glShaderSource, gl.glCompileShader, gl.glGetShaderiv, gl.glGetShaderInfoLog,
          gl.glDeleteShader};
}
inline port::gfx::ProgramCalls shellProgramCalls() {
  return {gl.glCreateProgram, gl.glAttachShader, gl.glBindAttribLocation, gl.glLinkProgram, gl.glGetProgramiv,
          gl.glGetProgramInfoLog, gl.glDeleteProgram};
}

// ES 3 functions for multisampling; either may stay null (ES 2 context or driver without them).
using RenderbufferStorageMultisampleFn = void (*)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);
using BlitFramebufferFn = void (*)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield,
                                   GLenum);
extern RenderbufferStorageMultisampleFn glRenderbufferStorageMultisample_;
extern BlitFramebufferFn glBlitFramebuffer_;

// Fetches every table entry with lookup (SDL's lookup of the current context when null). A missing
// entry is logged and fails the load; all entries are tried.
using GLLookup = void* (*)(const char* name);
bool loadGL(GLLookup lookup = nullptr);

// Major version from a "OpenGL ES %d..." version string; 0 when it does not parse.
int glesMajorFromVersion(const char* version);

}  // namespace port::platform
