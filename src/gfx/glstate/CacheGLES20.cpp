#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"

namespace midp {

GLES* GLES::InstanceCachedGLES20() { return new CacheGLES20(); }

CacheGLES20::CacheGLES20() {
  ::glGetIntegerv(GL_VIEWPORT, viewport);
  ::glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
}

void CacheGLES20::glClientActiveTexture(int) {}

void CacheGLES20::glDisableClientState(int) {}
void CacheGLES20::glEnableClientState(int) {}
void CacheGLES20::glGetIntegerv(int pname, int* params) { ::glGetIntegerv(pname, params); }

void CacheGLES20::glEnableVertexAttribArray(unsigned index) {
  if (index >= kCachedAttribs || updateField(attribEnabled[index], true)) ::glEnableVertexAttribArray(index);
}

void CacheGLES20::glDisableVertexAttribArray(unsigned index) {
  if (index >= kCachedAttribs || updateField(attribEnabled[index], false))
    ::glDisableVertexAttribArray(index);
}

void CacheGLES20::glUniform1i(int location, int v) { ::glUniform1i(location, v); }
void CacheGLES20::glUniform1f(int location, float v) { ::glUniform1f(location, v); }
void CacheGLES20::glUniform2f(int location, float v0, float v1) { ::glUniform2f(location, v0, v1); }
void CacheGLES20::glUniform3f(int location, float v0, float v1, float v2) {
  ::glUniform3f(location, v0, v1, v2);
}
void CacheGLES20::glUniform4f(int location, float v0, float v1, float v2, float v3) {
  ::glUniform4f(location, v0, v1, v2, v3);
}
void CacheGLES20::glUniform1fv(int location, int count, const float* v) {
  ::glUniform1fv(location, count, v);
}
void CacheGLES20::glUniform2fv(int location, int count, const float* v) {
  ::glUniform2fv(location, count, v);
}
void CacheGLES20::glUniform3fv(int location, int count, const float* v) {
  ::glUniform3fv(location, count, v);
}
void CacheGLES20::glUniform4fv(int location, int count, const float* v) {
  ::glUniform4fv(location, count, v);
}
void CacheGLES20::glUniformMatrix4fv(int location, int count, int transpose, const float* v) {
  ::glUniformMatrix4fv(location, count, static_cast<GLboolean>(transpose), v);
}

void CacheGLES20::glUseProgram(int p) {
  if (updateField(program, p)) ::glUseProgram(p);
}

}  // namespace midp
