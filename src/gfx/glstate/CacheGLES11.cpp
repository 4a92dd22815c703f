#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"

namespace midp {

GLES* GLES::InstanceCachedGLES11() { return new CacheGLES11(); }

CacheGLES11::CacheGLES11() {
  ::glGetIntegerv(GL_VIEWPORT, viewport);
  ::glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
  ::glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE, &clientActiveTexture);
  normalArray = ::glIsEnabled(GL_NORMAL_ARRAY) == 1;
  colorArray = ::glIsEnabled(GL_COLOR_ARRAY) == 1;
  vertexArray = ::glIsEnabled(GL_VERTEX_ARRAY) == 1;
  ::glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
  ::glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &framebuffer);
  blendEnabled = ::glIsEnabled(GL_BLEND) != 0;
  fogEnabled = ::glIsEnabled(GL_FOG) != 0;
  ::glGetIntegerv(GL_ALPHA_TEST_FUNC, &alphaFunc);
  ::glGetFloatv(GL_ALPHA_TEST_REF, &alphaRef);
}

bool* CacheGLES11::capability(int cap) {
  switch (cap) {
    case GL_BLEND: return &blendEnabled;
    case GL_FOG: return &fogEnabled;
    case GL_DEPTH_TEST: return &depthTestEnabled;
    case GL_CULL_FACE: return &cullFaceEnabled;
    case GL_ALPHA_TEST: return &alphaTestEnabled;
    case GL_POLYGON_OFFSET_FILL: return &polygonOffsetFillEnabled;
    default: return nullptr;
  }
}

bool* CacheGLES11::clientState(int array) {
  switch (array) {
    case GL_VERTEX_ARRAY: return &vertexArray;
    case GL_NORMAL_ARRAY: return &normalArray;
    case GL_COLOR_ARRAY: return &colorArray;
    default: return nullptr;
  }
}

void CacheGLES11::glPixelStorei(int pname, int param) { ::glPixelStorei(pname, param); }
void CacheGLES11::glActiveTexture(int unit) {
  if (updateField(activeTexture, unit)) ::glActiveTexture(unit);
}
void CacheGLES11::glBindTexture(int target, int texture) { ::glBindTexture(target, texture); }
void CacheGLES11::glClientActiveTexture(int unit) {
  if (updateField(clientActiveTexture, unit)) ::glClientActiveTexture(unit);
}
void CacheGLES11::glGenTextures(int n, unsigned* textures) { ::glGenTextures(n, textures); }
void CacheGLES11::glDeleteTextures(int n, const unsigned* textures) { ::glDeleteTextures(n, textures); }
void CacheGLES11::glDisable(int cap) {
  bool* flag = capability(cap);
  if (flag == nullptr || updateField(*flag, false)) ::glDisable(cap);
}
void CacheGLES11::glEnable(int cap) {
  bool* flag = capability(cap);
  if (flag == nullptr || updateField(*flag, true)) ::glEnable(cap);
}
void CacheGLES11::glDisableClientState(int array) {
  bool* flag = clientState(array);
  if (flag == nullptr || updateField(*flag, false)) ::glDisableClientState(array);
}
void CacheGLES11::glEnableClientState(int array) {
  bool* flag = clientState(array);
  if (flag == nullptr || updateField(*flag, true)) ::glEnableClientState(array);
}
void CacheGLES11::glGetIntegerv(int pname, int* params) {
  if (pname == GL_FRAMEBUFFER_BINDING_OES) {
    *params = framebuffer;
    return;
  }
  ::glGetIntegerv(pname, params);
}
int CacheGLES11::glGetError() { return static_cast<int>(::glGetError()); }
void CacheGLES11::glTexSubImage2D(int target, int level, int x, int y, int width, int height, int format, int type,
                                  const void* pixels) {
  ::glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
}
void CacheGLES11::glTexImage2D(int target, int level, int internalFormat, int width, int height, int border,
                               int format, int type, const void* pixels) {
  ::glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}
void CacheGLES11::glCompressedTexSubImage2D(int target, int level, int x, int y, int width, int height, int format,
                                            int size, const void* data) {
  ::glCompressedTexSubImage2D(target, level, x, y, width, height, format, size, data);
}
void CacheGLES11::glCompressedTexImage2D(int target, int level, int internalFormat, int width, int height,
                                         int border, int size, const void* data) {
  ::glCompressedTexImage2D(target, level, internalFormat, width, height, border, size, data);
}
void CacheGLES11::glViewport(int x, int y, int width, int height) {
  if (updateField(viewport[0], x) | updateField(viewport[1], y) | updateField(viewport[2], width) |
      updateField(viewport[3], height))
    ::glViewport(x, y, width, height);
}
void CacheGLES11::glGenBuffers(int n, int* buffers) { ::glGenBuffers(n, reinterpret_cast<GLuint*>(buffers)); }
void CacheGLES11::glDeleteBuffers(int n, int* buffers) {
  ::glDeleteBuffers(n, reinterpret_cast<const GLuint*>(buffers));
}
void CacheGLES11::glBindBuffer(int target, int buffer) { ::glBindBuffer(target, buffer); }
void CacheGLES11::glBufferData(int target, int size, void* data, int usage) {
  ::glBufferData(target, size, data, usage);
}
void CacheGLES11::glBufferSubData(int target, int offset, int size, void* data) {
  ::glBufferSubData(target, offset, size, data);
}
void CacheGLES11::glBindFramebuffer(int target, int fb) {
  if (updateField(framebuffer, fb)) ::glBindFramebufferOES(target, fb);
}
void CacheGLES11::glBindRenderbuffer(int target, int renderbuffer) { ::glBindRenderbufferOES(target, renderbuffer); }
int CacheGLES11::glCheckFramebufferStatus(int target) {
  return static_cast<int>(::glCheckFramebufferStatusOES(target));
}
void CacheGLES11::glDeleteFramebuffers(int n, const unsigned* framebuffers) {
  ::glDeleteFramebuffersOES(n, framebuffers);
}
void CacheGLES11::glDeleteRenderbuffers(int n, const unsigned* renderbuffers) {
  ::glDeleteRenderbuffersOES(n, renderbuffers);
}
void CacheGLES11::glFramebufferRenderbuffer(int target, int attachment, int rbTarget, int renderbuffer) {
  ::glFramebufferRenderbufferOES(target, attachment, rbTarget, renderbuffer);
}
void CacheGLES11::glFramebufferTexture2D(int target, int attachment, int texTarget, int texture, int level) {
  ::glFramebufferTexture2DOES(target, attachment, texTarget, texture, level);
}
void CacheGLES11::glGenFramebuffers(int n, unsigned* framebuffers) { ::glGenFramebuffersOES(n, framebuffers); }
void CacheGLES11::glGenRenderbuffers(int n, unsigned* renderbuffers) { ::glGenRenderbuffersOES(n, renderbuffers); }
void CacheGLES11::glGetRenderbufferParameteriv(int target, int pname, int* params) {
  ::glGetRenderbufferParameterivOES(target, pname, params);
}
void CacheGLES11::glRenderbufferStorage(int target, int internalFormat, int width, int height) {
  ::glRenderbufferStorageOES(target, internalFormat, width, height);
}
void CacheGLES11::glBlendFunc(int src, int dst) {
  if (updateField(blendSrc, src) | updateField(blendDst, dst)) ::glBlendFunc(src, dst);
}
void CacheGLES11::glDepthMask(int flag) {
  if (updateField(depthMask, flag)) ::glDepthMask(static_cast<GLboolean>(flag));
}
void CacheGLES11::glColorMask(int r, int g, int b, int a) {
  if (updateField(colorMask[0], r) | updateField(colorMask[1], g) | updateField(colorMask[2], b) |
      updateField(colorMask[3], a))
    ::glColorMask(static_cast<GLboolean>(r), static_cast<GLboolean>(g), static_cast<GLboolean>(b),
                  static_cast<GLboolean>(a));
}
void CacheGLES11::glCullFace(int mode) {
  if (updateField(cullFaceMode, mode)) ::glCullFace(mode);
}
void CacheGLES11::glFrontFace(int mode) {
  if (updateField(frontFace, mode)) ::glFrontFace(mode);
}
void CacheGLES11::glPolygonOffset(float factor, float units) {
  if (updateField(polygonOffset[0], factor) | updateField(polygonOffset[1], units)) ::glPolygonOffset(factor, units);
}
void CacheGLES11::glMatrixMode(int mode) {
  if (updateField(matrixMode, mode)) ::glMatrixMode(mode);
}
void CacheGLES11::glAlphaFunc(int func, float ref) {
  if (updateField(alphaFunc, func) | updateField(alphaRef, ref)) ::glAlphaFunc(func, ref);
}
void CacheGLES11::glShadeModel(int mode) {
  if (updateField(shadeModel, mode)) ::glShadeModel(mode);
}

}  // namespace midp
