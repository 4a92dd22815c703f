// The GL ES entry points that only pass their call on. Each binds its driver function by its own
// name at its first call (under the thread-safe initialisation of a function-local static) and afterwards
// costs one test and one indirect call. Names are looked up exactly as spelled: an OES name keeps
// its suffix and a fixed-point call is not turned into its floating-point twin.
#include "gfx/gl/gles.h"

#include <atomic>

// The fast path is one load, one test and one indirect jump; the binding lives out of line so that
// the common call needs no stack frame.
#define CORVANTA_GL_FORWARD(ret, name, params, args)                           \
  namespace {                                                                  \
  std::atomic<decltype(&::name)> real_##name{nullptr};                         \
  [[gnu::cold, gnu::noinline]] ret first_##name params {                       \
    static const auto bound = ::port::gfx::glProcAs<decltype(&::name)>(#name); \
    real_##name.store(bound, std::memory_order_release);                       \
    return bound args;                                                         \
  }                                                                            \
  }                                                                            \
  extern "C" ret GL_APIENTRY name params {                                     \
    const auto real = real_##name.load(std::memory_order_acquire);             \
    if (__builtin_expect(real == nullptr, 0)) return first_##name args;        \
    return real args;                                                          \
  }

#define F CORVANTA_GL_FORWARD

// GL ES 2.0
F(void, glActiveTexture, (GLenum texture), (texture))
F(void, glAttachShader, (GLuint program, GLuint shader), (program, shader))
F(void, glBindAttribLocation, (GLuint program, GLuint index, const GLchar* name), (program, index, name))
F(void, glBindBuffer, (GLenum target, GLuint buffer), (target, buffer))
F(void, glBindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer))
F(void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer), (target, renderbuffer))
F(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))
F(void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor))
F(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage),
  (target, size, data, usage))
F(void, glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data),
  (target, offset, size, data))
F(GLenum, glCheckFramebufferStatus, (GLenum target), (target))
F(void, glClear, (GLbitfield mask), (mask))
F(void, glClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha))
F(void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha),
  (red, green, blue, alpha))
F(void, glCompileShader, (GLuint shader), (shader))
F(GLuint, glCreateProgram, (void), ())
F(GLuint, glCreateShader, (GLenum type), (type))
F(void, glCullFace, (GLenum mode), (mode))
F(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers), (n, buffers))
F(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers), (n, framebuffers))
F(void, glDeleteRenderbuffers, (GLsizei n, const GLuint* renderbuffers), (n, renderbuffers))
F(void, glDeleteShader, (GLuint shader), (shader))
F(void, glDeleteTextures, (GLsizei n, const GLuint* textures), (n, textures))
F(void, glDepthMask, (GLboolean flag), (flag))
F(void, glDisable, (GLenum cap), (cap))
F(void, glEnable, (GLenum cap), (cap))
F(void, glFramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum rbtarget, GLuint renderbuffer),
  (target, attachment, rbtarget, renderbuffer))
F(void, glFramebufferTexture2D,
  (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),
  (target, attachment, textarget, texture, level))
F(void, glFrontFace, (GLenum mode), (mode))
F(void, glGenBuffers, (GLsizei n, GLuint* buffers), (n, buffers))
F(void, glGenFramebuffers, (GLsizei n, GLuint* framebuffers), (n, framebuffers))
F(void, glGenRenderbuffers, (GLsizei n, GLuint* renderbuffers), (n, renderbuffers))
F(void, glGenTextures, (GLsizei n, GLuint* textures), (n, textures))
F(GLenum, glGetError, (void), ())
F(void, glGetFloatv, (GLenum pname, GLfloat* data), (pname, data))
F(void, glGetIntegerv, (GLenum pname, GLint* data), (pname, data))
F(void, glGetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog),
  (program, bufSize, length, infoLog))
F(void, glGetProgramiv, (GLuint program, GLenum pname, GLint* params), (program, pname, params))
F(void, glGetRenderbufferParameteriv, (GLenum target, GLenum pname, GLint* params), (target, pname, params))
F(void, glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog),
  (shader, bufSize, length, infoLog))
F(void, glGetShaderSource, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* source),
  (shader, bufSize, length, source))
F(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint* params), (shader, pname, params))
F(GLint, glGetUniformLocation, (GLuint program, const GLchar* name), (program, name))
F(GLboolean, glIsEnabled, (GLenum cap), (cap))
F(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))
F(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units))
F(void, glRenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height),
  (target, internalformat, width, height))
F(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))
F(void, glTexImage2D,
  (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border,
   GLenum format, GLenum type, const void* pixels),
  (target, level, internalformat, width, height, border, format, type, pixels))
F(void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param))
F(void, glTexSubImage2D,
  (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,
   GLenum type, const void* pixels),
  (target, level, xoffset, yoffset, width, height, format, type, pixels))
F(void, glUniform1f, (GLint location, GLfloat v0), (location, v0))
F(void, glUniform1fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))
F(void, glUniform1i, (GLint location, GLint v0), (location, v0))
F(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1), (location, v0, v1))
F(void, glUniform2fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))
F(void, glUniform3f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2), (location, v0, v1, v2))
F(void, glUniform3fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))
F(void, glUniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3),
  (location, v0, v1, v2, v3))
F(void, glUniform4fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value))
F(void, glUniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value),
  (location, count, transpose, value))
F(void, glValidateProgram, (GLuint program), (program))
F(void, glVertexAttribPointer,
  (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer),
  (index, size, type, normalized, stride, pointer))
F(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))

// GL ES 1.1 fixed function and fixed point
F(void, glAlphaFunc, (GLenum func, GLfloat ref), (func, ref))
F(void, glClearColorx, (GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha), (red, green, blue, alpha))
F(void, glClientActiveTexture, (GLenum texture), (texture))
F(void, glColor4f, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha))
F(void, glColor4ub, (GLubyte red, GLubyte green, GLubyte blue, GLubyte alpha), (red, green, blue, alpha))
F(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer),
  (size, type, stride, pointer))
F(void, glDisableClientState, (GLenum array), (array))
F(void, glEnableClientState, (GLenum array), (array))
F(void, glFogf, (GLenum pname, GLfloat param), (pname, param))
F(void, glFogfv, (GLenum pname, const GLfloat* params), (pname, params))
F(void, glFogx, (GLenum pname, GLfixed param), (pname, param))
F(void, glLoadIdentity, (void), ())
F(void, glLoadMatrixf, (const GLfloat* m), (m))
F(void, glMatrixMode, (GLenum mode), (mode))
F(void, glMultMatrixf, (const GLfloat* m), (m))
F(void, glNormalPointer, (GLenum type, GLsizei stride, const void* pointer), (type, stride, pointer))
F(void, glOrthof, (GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f), (l, r, b, t, n, f))
F(void, glPopMatrix, (void), ())
F(void, glPushMatrix, (void), ())
F(void, glRotatef, (GLfloat angle, GLfloat x, GLfloat y, GLfloat z), (angle, x, y, z))
F(void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
F(void, glShadeModel, (GLenum mode), (mode))
F(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer),
  (size, type, stride, pointer))
F(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param))
F(void, glTexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param))
F(void, glTexEnvx, (GLenum target, GLenum pname, GLfixed param), (target, pname, param))
F(void, glTexParameterx, (GLenum target, GLenum pname, GLfixed param), (target, pname, param))
F(void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z))
F(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const void* pointer),
  (size, type, stride, pointer))

// OES extensions
F(void, glBindFramebufferOES, (GLenum target, GLuint framebuffer), (target, framebuffer))
F(void, glBindRenderbufferOES, (GLenum target, GLuint renderbuffer), (target, renderbuffer))
F(GLenum, glCheckFramebufferStatusOES, (GLenum target), (target))
F(void, glCurrentPaletteMatrixOES, (GLuint matrixpaletteindex), (matrixpaletteindex))
F(void, glDeleteFramebuffersOES, (GLsizei n, const GLuint* framebuffers), (n, framebuffers))
F(void, glDeleteRenderbuffersOES, (GLsizei n, const GLuint* renderbuffers), (n, renderbuffers))
F(void, glFramebufferRenderbufferOES,
  (GLenum target, GLenum attachment, GLenum rbtarget, GLuint renderbuffer),
  (target, attachment, rbtarget, renderbuffer))
F(void, glFramebufferTexture2DOES,
  (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level),
  (target, attachment, textarget, texture, level))
F(void, glGenFramebuffersOES, (GLsizei n, GLuint* framebuffers), (n, framebuffers))
F(void, glGenRenderbuffersOES, (GLsizei n, GLuint* renderbuffers), (n, renderbuffers))
F(void, glGetRenderbufferParameterivOES, (GLenum target, GLenum pname, GLint* params),
  (target, pname, params))
F(void, glMatrixIndexPointerOES, (GLint size, GLenum type, GLsizei stride, const void* pointer),
  (size, type, stride, pointer))
F(void, glRenderbufferStorageOES, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height),
  (target, internalformat, width, height))
F(void, glWeightPointerOES, (GLint size, GLenum type, GLsizei stride, const void* pointer),
  (size, type, stride, pointer))

#undef F
