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
    case GL_BLEND:
      return &blendEnabled;
    case GL_FOG:
      return &fogEnabled;
    case GL_DEPTH_TEST:
      return &depthTestEnabled;
    case GL_CULL_FACE:
      return &cullFaceEnabled;
    case GL_ALPHA_TEST:
      return &alphaTestEnabled;
    case GL_POLYGON_OFFSET_FILL:
      return &polygonOffsetFillEnabled;
    default:
      return nullptr;
  }
}

bool* CacheGLES11::clientState(int array) {
  switch (array) {
    case GL_VERTEX_ARRAY:
      return &vertexArray;
    case GL_NORMAL_ARRAY:
      return &normalArray;
    case GL_COLOR_ARRAY:
      return &colorArray;
    default:
      return nullptr;
  }
}

void CacheGLES11::glClientActiveTexture(int unit) {
  if (updateField(clientActiveTexture, unit)) ::glClientActiveTexture(unit);
}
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
void CacheGLES11::glBindFramebuffer(int target, int fb) {
  if (updateField(framebuffer, fb)) ::glBindFramebufferOES(target, fb);
}
void CacheGLES11::glBindRenderbuffer(int target, int renderbuffer) {
  ::glBindRenderbufferOES(target, renderbuffer);
}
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
void CacheGLES11::glGenFramebuffers(int n, unsigned* framebuffers) {
  ::glGenFramebuffersOES(n, framebuffers);
}
void CacheGLES11::glGenRenderbuffers(int n, unsigned* renderbuffers) {
  ::glGenRenderbuffersOES(n, renderbuffers);
}
void CacheGLES11::glGetRenderbufferParameteriv(int target, int pname, int* params) {
  ::glGetRenderbufferParameterivOES(target, pname, params);
}
void CacheGLES11::glRenderbufferStorage(int target, int internalFormat, int width, int height) {
  ::glRenderbufferStorageOES(target, internalFormat, width, height);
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
