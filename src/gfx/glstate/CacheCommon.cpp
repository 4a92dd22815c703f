#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"

namespace midp {

template <class Base>
void CacheCommon<Base>::glPixelStorei(int pname, int param) {
  ::glPixelStorei(pname, param);
}

template <class Base>
void CacheCommon<Base>::glActiveTexture(int unit) {
  if (updateField(activeTexture, unit)) ::glActiveTexture(unit);
}

template <class Base>
void CacheCommon<Base>::glBindTexture(int target, int texture) {
  ::glBindTexture(target, texture);
}

template <class Base>
void CacheCommon<Base>::glGenTextures(int n, unsigned* textures) {
  ::glGenTextures(n, textures);
}

template <class Base>
void CacheCommon<Base>::glDeleteTextures(int n, const unsigned* textures) {
  ::glDeleteTextures(n, textures);
}

template <class Base>
int CacheCommon<Base>::glGetError() {
  return static_cast<int>(::glGetError());
}

template <class Base>
void CacheCommon<Base>::glTexSubImage2D(int target, int level, int x, int y, int width, int height,
                                        int format, int type, const void* pixels) {
  ::glTexSubImage2D(target, level, x, y, width, height, format, type, pixels);
}

template <class Base>
void CacheCommon<Base>::glTexImage2D(int target, int level, int internalFormat, int width, int height,
                                     int border, int format, int type, const void* pixels) {
  ::glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
}

template <class Base>
void CacheCommon<Base>::glCompressedTexSubImage2D(int target, int level, int x, int y, int width, int height,
                                                  int format, int size, const void* data) {
  ::glCompressedTexSubImage2D(target, level, x, y, width, height, format, size, data);
}

template <class Base>
void CacheCommon<Base>::glCompressedTexImage2D(int target, int level, int internalFormat, int width,
                                               int height, int border, int size, const void* data) {
  ::glCompressedTexImage2D(target, level, internalFormat, width, height, border, size, data);
}

template <class Base>
void CacheCommon<Base>::glViewport(int x, int y, int width, int height) {
  // Bitwise or: every field takes its new value.
  if (updateField(viewport[0], x) | updateField(viewport[1], y) | updateField(viewport[2], width) |
      updateField(viewport[3], height))
    ::glViewport(x, y, width, height);
}

template <class Base>
void CacheCommon<Base>::glGenBuffers(int n, int* buffers) {
  ::glGenBuffers(n, reinterpret_cast<GLuint*>(buffers));
}

template <class Base>
void CacheCommon<Base>::glDeleteBuffers(int n, int* buffers) {
  ::glDeleteBuffers(n, reinterpret_cast<const GLuint*>(buffers));
}

template <class Base>
void CacheCommon<Base>::glBindBuffer(int target, int buffer) {
  ::glBindBuffer(target, buffer);
}

template <class Base>
void CacheCommon<Base>::glBufferData(int target, int size, void* data, int usage) {
  ::glBufferData(target, size, data, usage);
}

template <class Base>
void CacheCommon<Base>::glBufferSubData(int target, int offset, int size, void* data) {
  ::glBufferSubData(target, offset, size, data);
}

template <class Base>
void CacheCommon<Base>::glBlendFunc(int src, int dst) {
  if (updateField(blendSrc, src) | updateField(blendDst, dst)) ::glBlendFunc(src, dst);
}

template <class Base>
void CacheCommon<Base>::glDepthMask(int flag) {
  if (updateField(depthMask, flag)) ::glDepthMask(static_cast<GLboolean>(flag));
}

template <class Base>
void CacheCommon<Base>::glColorMask(int r, int g, int b, int a) {
  if (updateField(colorMask[0], r) | updateField(colorMask[1], g) | updateField(colorMask[2], b) |
      updateField(colorMask[3], a))
    ::glColorMask(static_cast<GLboolean>(r), static_cast<GLboolean>(g), static_cast<GLboolean>(b),
                  static_cast<GLboolean>(a));
}

template <class Base>
void CacheCommon<Base>::glCullFace(int mode) {
  if (updateField(cullFaceMode, mode)) ::glCullFace(mode);
}

template <class Base>
void CacheCommon<Base>::glFrontFace(int mode) {
  if (updateField(frontFace, mode)) ::glFrontFace(mode);
}

template <class Base>
void CacheCommon<Base>::glPolygonOffset(float factor, float units) {
  if (updateField(polygonOffset[0], factor) | updateField(polygonOffset[1], units))
    ::glPolygonOffset(factor, units);
}

template class CacheCommon<GLES20>;
template class CacheCommon<GLES11>;

}  // namespace midp
