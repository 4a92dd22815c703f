#pragma once
// The runtime's GL object: one virtual operation per GL call that matters for state. The caching
// flavours remember the last value of each cached piece of state and skip a call that would set it
// again; everything else passes straight to the GL entry points.
#include <cstdint>
#include <mutex>
#include <vector>

namespace midp {

class GLES {
 public:
  virtual ~GLES() = default;
  virtual void glPixelStorei(int pname, int param) = 0;
  virtual void glActiveTexture(int unit) = 0;
  virtual void glBindTexture(int target, int texture) = 0;
  virtual void glClientActiveTexture(int unit) = 0;
  virtual void glGenTextures(int n, unsigned* textures) = 0;
  virtual void glDeleteTextures(int n, const unsigned* textures) = 0;
  virtual void glDisable(int cap) = 0;
  virtual void glDisableClientState(int array) = 0;
  virtual void glEnable(int cap) = 0;
  virtual void glEnableClientState(int array) = 0;
  virtual void glGetIntegerv(int pname, int* params) = 0;
  virtual int glGetError() = 0;
  virtual void glTexSubImage2D(int target, int level, int x, int y, int width, int height, int format,
                               int type, const void* pixels) = 0;
  virtual void glTexImage2D(int target, int level, int internalFormat, int width, int height, int border,
                            int format, int type, const void* pixels) = 0;
  virtual void glCompressedTexSubImage2D(int target, int level, int x, int y, int width, int height,
                                         int format, int size, const void* data) = 0;
  virtual void glCompressedTexImage2D(int target, int level, int internalFormat, int width, int height,
                                      int border, int size, const void* data) = 0;
  virtual void glViewport(int x, int y, int width, int height) = 0;
  virtual void glGenBuffers(int n, int* buffers) = 0;
  virtual void glDeleteBuffers(int n, int* buffers) = 0;
  virtual void glBindBuffer(int target, int buffer) = 0;
  virtual void glBufferData(int target, int size, void* data, int usage) = 0;
  virtual void glBufferSubData(int target, int offset, int size, void* data) = 0;
  virtual void glBindFramebuffer(int target, int framebuffer) = 0;
  virtual void glBindRenderbuffer(int target, int renderbuffer) = 0;
  virtual int glCheckFramebufferStatus(int target) = 0;
  virtual void glDeleteFramebuffers(int n, const unsigned* framebuffers) = 0;
  virtual void glDeleteRenderbuffers(int n, const unsigned* renderbuffers) = 0;
  virtual void glFramebufferRenderbuffer(int target, int attachment, int rbTarget, int renderbuffer) = 0;
  virtual void glFramebufferTexture2D(int target, int attachment, int texTarget, int texture, int level) = 0;
  virtual void glGenFramebuffers(int n, unsigned* framebuffers) = 0;
  virtual void glGenRenderbuffers(int n, unsigned* renderbuffers) = 0;
  virtual void glGetRenderbufferParameteriv(int target, int pname, int* params) = 0;
  virtual void glRenderbufferStorage(int target, int internalFormat, int width, int height) = 0;
  virtual void glBlendFunc(int src, int dst) = 0;
  virtual void glDepthMask(int flag) = 0;
  virtual void glColorMask(int r, int g, int b, int a) = 0;
  virtual void glCullFace(int mode) = 0;
  virtual void glFrontFace(int mode) = 0;
  virtual void glPolygonOffset(float factor, float units) = 0;
  // The major version: 2 or 1.
  virtual int getGLESVersion() = 0;

  // A new caching GL ES 2.0 object (the GL context must be current); the caller owns it.
  static GLES* InstanceCachedGLES20();
  // The same for GL ES 1.1.
  static GLES* InstanceCachedGLES11();
};

class GLES20 : public GLES {
 public:
  virtual void glEnableVertexAttribArray(unsigned index) = 0;
  virtual void glDisableVertexAttribArray(unsigned index) = 0;
  virtual void glUniform1i(int location, int v) = 0;
  virtual void glUniform1f(int location, float v) = 0;
  virtual void glUniform2f(int location, float v0, float v1) = 0;
  virtual void glUniform3f(int location, float v0, float v1, float v2) = 0;
  virtual void glUniform4f(int location, float v0, float v1, float v2, float v3) = 0;
  virtual void glUniform1fv(int location, int count, const float* v) = 0;
  virtual void glUniform2fv(int location, int count, const float* v) = 0;
  virtual void glUniform3fv(int location, int count, const float* v) = 0;
  virtual void glUniform4fv(int location, int count, const float* v) = 0;
  virtual void glUniformMatrix4fv(int location, int count, int transpose, const float* v) = 0;
  virtual void glUseProgram(int program) = 0;
};

class GLES11 : public GLES {
 public:
  virtual void glMatrixMode(int mode) = 0;
  virtual void glAlphaFunc(int func, float ref) = 0;
  virtual void glShadeModel(int mode) = 0;
};

// The change test of the caches: stores a new value and answers whether it differed. A NaN never
// equals anything, so it always counts as a change.
inline bool updateField(int& field, int value) {
  if (field == value) return false;
  field = value;
  return true;
}
inline bool updateField(bool& field, bool value) {
  if (field == value) return false;
  field = value;
  return true;
}
inline bool updateField(float& field, float value) {
  if (field == value) return false;  // false for any NaN
  field = value;
  return true;
}

// The framebuffer entry points of each version: core in 2.0, the OES extension in 1.1. Defined
// beside the shared cache code, the one place that calls them.
struct GLES20Calls;
struct GLES11Calls;

// The state both caches keep and the calls they treat alike: the same change test for the
// shared state, straight to GL for the rest. Calls names the version's framebuffer entry points
// and whether the fixed-function capabilities (fog, alpha test) are cached.
template <class Base, class Calls>
class CacheCommon : public Base {
 public:
  void glPixelStorei(int pname, int param) override;
  void glActiveTexture(int unit) override;
  void glBindTexture(int target, int texture) override;
  void glGenTextures(int n, unsigned* textures) override;
  void glDeleteTextures(int n, const unsigned* textures) override;
  void glDisable(int cap) override;
  void glEnable(int cap) override;
  int glGetError() override;
  void glTexSubImage2D(int target, int level, int x, int y, int width, int height, int format, int type,
                       const void* pixels) override;
  void glTexImage2D(int target, int level, int internalFormat, int width, int height, int border, int format,
                    int type, const void* pixels) override;
  void glCompressedTexSubImage2D(int target, int level, int x, int y, int width, int height, int format,
                                 int size, const void* data) override;
  void glCompressedTexImage2D(int target, int level, int internalFormat, int width, int height, int border,
                              int size, const void* data) override;
  void glViewport(int x, int y, int width, int height) override;
  void glGenBuffers(int n, int* buffers) override;
  void glDeleteBuffers(int n, int* buffers) override;
  void glBindBuffer(int target, int buffer) override;
  void glBufferData(int target, int size, void* data, int usage) override;
  void glBufferSubData(int target, int offset, int size, void* data) override;
  void glBindFramebuffer(int target, int framebuffer) override;
  void glBindRenderbuffer(int target, int renderbuffer) override;
  int glCheckFramebufferStatus(int target) override;
  void glDeleteFramebuffers(int n, const unsigned* framebuffers) override;
  void glDeleteRenderbuffers(int n, const unsigned* renderbuffers) override;
  void glFramebufferRenderbuffer(int target, int attachment, int rbTarget, int renderbuffer) override;
  void glFramebufferTexture2D(int target, int attachment, int texTarget, int texture, int level) override;
  void glGenFramebuffers(int n, unsigned* framebuffers) override;
  void glGenRenderbuffers(int n, unsigned* renderbuffers) override;
  void glGetRenderbufferParameteriv(int target, int pname, int* params) override;
  void glRenderbufferStorage(int target, int internalFormat, int width, int height) override;
  void glBlendFunc(int src, int dst) override;
  void glDepthMask(int flag) override;
  void glColorMask(int r, int g, int b, int a) override;
  void glCullFace(int mode) override;
  void glFrontFace(int mode) override;
  void glPolygonOffset(float factor, float units) override;

 protected:
  // The cached flag of an enable/disable capability; null for one that always reaches GL.
  bool* capability(int cap);

  int activeTexture = 0;
  int viewport[4] = {};
  int blendSrc = 1;
  int blendDst = 0;
  int depthMask = 1;
  int colorMask[4] = {1, 1, 1, 1};
  int cullFaceMode = 0;
  int frontFace = 0;
  float polygonOffset[2] = {0.0f, 0.0f};
  int framebuffer = 0;
  bool blendEnabled = false;
  bool depthTestEnabled = false;
  bool cullFaceEnabled = false;
  bool polygonOffsetFillEnabled = false;
  bool fogEnabled = false;        // fixed function only
  bool alphaTestEnabled = false;  // fixed function only
};

extern template class CacheCommon<GLES20, GLES20Calls>;
extern template class CacheCommon<GLES11, GLES11Calls>;

class CacheGLES20 : public CacheCommon<GLES20, GLES20Calls> {
 public:
  // Attribute numbers with a cached flag; higher numbers always reach GL.
  static constexpr unsigned kCachedAttribs = 16;

  CacheGLES20();

  void glClientActiveTexture(int unit) override;
  void glDisableClientState(int array) override;
  void glEnableClientState(int array) override;
  void glGetIntegerv(int pname, int* params) override;
  int getGLESVersion() override { return 2; }

  void glEnableVertexAttribArray(unsigned index) override;
  void glDisableVertexAttribArray(unsigned index) override;
  void glUniform1i(int location, int v) override;
  void glUniform1f(int location, float v) override;
  void glUniform2f(int location, float v0, float v1) override;
  void glUniform3f(int location, float v0, float v1, float v2) override;
  void glUniform4f(int location, float v0, float v1, float v2, float v3) override;
  void glUniform1fv(int location, int count, const float* v) override;
  void glUniform2fv(int location, int count, const float* v) override;
  void glUniform3fv(int location, int count, const float* v) override;
  void glUniform4fv(int location, int count, const float* v) override;
  void glUniformMatrix4fv(int location, int count, int transpose, const float* v) override;
  void glUseProgram(int program) override;

 private:
  bool attribEnabled[kCachedAttribs] = {};
  int program = -1;
};

class CacheGLES11 : public CacheCommon<GLES11, GLES11Calls> {
 public:
  CacheGLES11();

  void glClientActiveTexture(int unit) override;
  void glDisableClientState(int array) override;
  void glEnableClientState(int array) override;
  void glGetIntegerv(int pname, int* params) override;
  int getGLESVersion() override { return 1; }

  void glMatrixMode(int mode) override;
  void glAlphaFunc(int func, float ref) override;
  void glShadeModel(int mode) override;

 private:
  bool* clientState(int array);

  int clientActiveTexture = 0;
  bool normalArray = false, colorArray = false, vertexArray = false;
  int matrixMode = 0;
  int alphaFunc = 0;
  float alphaRef = 0.0f;
  int shadeModel = 7425;
};

// The process-wide GL object and the deferred deletion of GL names. Names may be queued from any
// thread; they are deleted by flushDeletedTextures on the thread that holds the GL context.
class OpenGLESManager {
 public:
  static void setGLES(GLES* gl);
  static GLES* getGLES();
  // Queues a texture name (0 too: it takes an entry and is skipped at the flush).
  static void removeTexture(int name);
  // Queues a non-zero buffer name; 0 is ignored.
  static void removeBuffer(int name);
  // Deletes every queued name, newest first, one GL call each; textures, then buffers.
  static void flushDeletedTextures();
  // Names waiting for the next flush.
  static int queuedTextures();
  static int queuedBuffers();
};

}  // namespace midp
