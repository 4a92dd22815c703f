#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"

namespace midp {

struct GLES20Calls {
  static constexpr bool kFixedFunction = false;
  static void bindFramebuffer(GLenum t, GLuint f) { ::glBindFramebuffer(t, f); }
  static void bindRenderbuffer(GLenum t, GLuint r) { ::glBindRenderbuffer(t, r); }
  static GLenum checkFramebufferStatus(GLenum t) { return ::glCheckFramebufferStatus(t); }
  static void deleteFramebuffers(GLsizei n, const GLuint* f) { ::glDeleteFramebuffers(n, f); }
  static void deleteRenderbuffers(GLsizei n, const GLuint* r) { ::glDeleteRenderbuffers(n, r); }
  static void framebufferRenderbuffer(GLenum t, GLenum a, GLenum rt, GLuint r) {
    ::glFramebufferRenderbuffer(t, a, rt, r);
  }
  static void framebufferTexture2D(GLenum t, GLenum a, GLenum tt, GLuint tex, GLint l) {
    ::glFramebufferTexture2D(t, a, tt, tex, l);
  }
  static void genFramebuffers(GLsizei n, GLuint* f) { ::glGenFramebuffers(n, f); }
  static void genRenderbuffers(GLsizei n, GLuint* r) { ::glGenRenderbuffers(n, r); }
  static void getRenderbufferParameteriv(GLenum t, GLenum p, GLint* v) {
    ::glGetRenderbufferParameteriv(t, p, v);
  }
  static void renderbufferStorage(GLenum t, GLenum f, GLsizei w, GLsizei h) {
    ::glRenderbufferStorage(t, f, w, h);
  }
};

struct GLES11Calls {
  static constexpr bool kFixedFunction = true;
  static void bindFramebuffer(GLenum t, GLuint f) { ::glBindFramebufferOES(t, f); }
  static void bindRenderbuffer(GLenum t, GLuint r) { ::glBindRenderbufferOES(t, r); }
  static GLenum checkFramebufferStatus(GLenum t) { return ::glCheckFramebufferStatusOES(t); }
  static void deleteFramebuffers(GLsizei n, const GLuint* f) { ::glDeleteFramebuffersOES(n, f); }
  static void deleteRenderbuffers(GLsizei n, const GLuint* r) { ::glDeleteRenderbuffersOES(n, r); }
  static void framebufferRenderbuffer(GLenum t, GLenum a, GLenum rt, GLuint r) {
    ::glFramebufferRenderbufferOES(t, a, rt, r);
  }
  static void framebufferTexture2D(GLenum t, GLenum a, GLenum tt, GLuint tex, GLint l) {
    ::glFramebufferTexture2DOES(t, a, tt, tex, l);
  }
  static void genFramebuffers(GLsizei n, GLuint* f) { ::glGenFramebuffersOES(n, f); }
  static void genRenderbuffers(GLsizei n, GLuint* r) { ::glGenRenderbuffersOES(n, r); }
  static void getRenderbufferParameteriv(GLenum t, GLenum p, GLint* v) {
    ::glGetRenderbufferParameterivOES(t, p, v);
  }
  static void renderbufferStorage(GLenum t, GLenum f, GLsizei w, GLsizei h) {
    ::glRenderbufferStorageOES(t, f, w, h);
  }
};

template <class Base, class Calls>
bool* CacheCommon<Base, Calls>::capability(int cap) {
  switch (cap) {
    case GL_BLEND:
      return &blendEnabled;
    case GL_DEPTH_TEST:
      return &depthTestEnabled;
    case GL_CULL_FACE:
      return &cullFaceEnabled;
    case GL_POLYGON_OFFSET_FILL:
      return &polygonOffsetFillEnabled;
    case GL_FOG:
      return Calls::kFixedFunction ? &fogEnabled : nullptr;
    case GL_ALPHA_TEST:
      return Calls::kFixedFunction ? &alphaTestEnabled : nullptr;
    default:
      return nullptr;
  }
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glDisable(int cap) {
  bool* flag = capability(cap);
  if (flag == nullptr || updateField(*flag, false)) ::glDisable(cap);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glEnable(int cap) {
  bool* flag = capability(cap);
  if (flag == nullptr || updateField(*flag, true)) ::glEnable(cap);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glBindFramebuffer(int target, int fb) {
  if (updateField(framebuffer, fb)) Calls::bindFramebuffer(target, fb);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glBindRenderbuffer(int target, int renderbuffer) {
  Calls::bindRenderbuffer(target, renderbuffer);
}

template <class Base, class Calls>
int CacheCommon<Base, Calls>::glCheckFramebufferStatus(int target) {
  return static_cast<int>(Calls::checkFramebufferStatus(target));
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glDeleteFramebuffers(int n, const unsigned* framebuffers) {
  Calls::deleteFramebuffers(n, framebuffers);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glDeleteRenderbuffers(int n, const unsigned* renderbuffers) {
  Calls::deleteRenderbuffers(n, renderbuffers);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glFramebufferRenderbuffer(int target, int attachment, int rbTarget,
                                                         int renderbuffer) {
  Calls::framebufferRenderbuffer(target, attachment, rbTarget, renderbuffer);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glFramebufferTexture2D(int target, int attachment, int texTarget, int texture,
                                                      int level) {
  Calls::framebufferTexture2D(target, attachment, texTarget, texture, level);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glGenFramebuffers(int n, unsigned* framebuffers) {
  Calls::genFramebuffers(n, framebuffers);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glGenRenderbuffers(int n, unsigned* renderbuffers) {
  Calls::genRenderbuffers(n, renderbuffers);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glGetRenderbufferParameteriv(int target, int pname, int* params) {
  Calls::getRenderbufferParameteriv(target, pname, params);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glRenderbufferStorage(int target, int internalFormat, int width, int height) {
  Calls::renderbufferStorage(target, internalFormat, width, height);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glPixelStorei(int pname, int param) {
  ::glPixelStorei(pname, param);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glActiveTexture(int unit) {
  if (updateField(activeTexture, unit)) ::glActiveTexture(unit);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glBindTexture(int target, int texture) {
  ::glBindTexture(target, texture);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glGenTextures(int n, unsigned* textures) {
  ::glGenTextures(n, textures);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glDeleteTextures(int n, const unsigned* textures) {
  ::glDeleteTextures(n, textures);
}

template <class Base, class Calls>
int CacheCommon<Base, Calls>::glGetError() {
  return static_cast<int>(::glGetError());
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glTexSubImage2D(int target, int level, int x, int y, int width, int height,
                                               int format, int type, const void* pixels) {
  ::glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glTexImage2D(int target, int level, int internalFormat, int width, int height,
                                            int border, int format, int type, const void* pixels) {
  ::glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glCompressedTexSubImage2D(int target, int level, int x, int y, int width,
                                                         int height, int format, int size, const void* data) {
  ::glCompressedTexSubImage2D(target, level, x, y, width, height, format, size, data);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glCompressedTexImage2D(int target, int level, int internalFormat, int width,
                                                      int height, int border, int size, const void* data) {
  ::glCompressedTexImage2D(target, level, internalFormat, width, height, border, size, data);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glViewport(int x, int y, int width, int height) {
  // Bitwise or: every field takes its new value.
  if (updateField(viewport[0], x) | updateField(viewport[1], y) | updateField(viewport[2], width) |
      updateField(viewport[3], height))
    ::glViewport(x, y, width, height);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glGenBuffers(int n, int* buffers) {
  ::glGenBuffers(n, reinterpret_cast<GLuint*>(buffers));
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glDeleteBuffers(int n, int* buffers) {
  ::glDeleteBuffers(n, reinterpret_cast<const GLuint*>(buffers));
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glBindBuffer(int target, int buffer) {
  ::glBindBuffer(target, buffer);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glBufferData(int target, int size, void* data, int usage) {
  ::glBufferData(target, size, data, usage);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glBufferSubData(int target, int offset, int size, void* data) {
  ::glBufferSubData(target, offset, size, data);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glBlendFunc(int src, int dst) {
  if (updateField(blendSrc, src) | updateField(blendDst, dst)) ::glBlendFunc(src, dst);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glDepthMask(int flag) {
  if (updateField(depthMask, flag)) ::glDepthMask(static_cast<GLboolean>(flag));
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glColorMask(int r, int g, int b, int a) {
  if (updateField(colorMask[0], r) | updateField(colorMask[1], g) | updateField(colorMask[2], b) |
      updateField(colorMask[3], a))
    ::glColorMask(static_cast<GLboolean>(r), static_cast<GLboolean>(g), static_cast<GLboolean>(b),
                  static_cast<GLboolean>(a));
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glCullFace(int mode) {
  if (updateField(cullFaceMode, mode)) ::glCullFace(mode);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glFrontFace(int mode) {
  if (updateField(frontFace, mode)) ::glFrontFace(mode);
}

template <class Base, class Calls>
void CacheCommon<Base, Calls>::glPolygonOffset(float factor, float units) {
  if (updateField(polygonOffset[0], factor) | updateField(polygonOffset[1], units))
    ::glPolygonOffset(factor, units);
}

template class CacheCommon<GLES20, GLES20Calls>;
template class CacheCommon<GLES11, GLES11Calls>;

}  // namespace midp
