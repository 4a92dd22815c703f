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
