#pragma once
// The tests' GL state objects, for GL ES 2.0 and 1.1: they record the buffer calls the 3D engine's
// geometry makes, with the uploaded bytes, and answer a chosen version; every other call does
// nothing until a test overrides it to record what it is looking for.
#include <cstring>
#include <string>
#include <vector>

#include "gfx/glstate/GLES.h"

namespace testgl {

template <class Base>
class RecordingGL : public Base {
 public:
  struct Call {
    std::string name;
    int target = 0;
    int value = 0;  // buffer name, size or usage as the call has it
    int usage = 0;
    std::vector<unsigned char> data;
  };

  explicit RecordingGL(int version) : version_(version) {}

  std::vector<Call> calls;
  int nextName = 1;

  void glGenBuffers(int n, int* buffers) override {
    for (int i = 0; i < n; ++i) {
      buffers[i] = nextName++;
      calls.push_back({"glGenBuffers", 0, buffers[i], 0, {}});
    }
  }
  void glDeleteBuffers(int n, int* buffers) override {
    for (int i = 0; i < n; ++i) calls.push_back({"glDeleteBuffers", 0, buffers[i], 0, {}});
  }
  void glBindBuffer(int target, int buffer) override {
    calls.push_back({"glBindBuffer", target, buffer, 0, {}});
  }
  void glBufferData(int target, int size, void* data, int usage) override {
    Call c{"glBufferData", target, size, usage, {}};
    if (data && size > 0)
      c.data.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    calls.push_back(c);
  }
  int getGLESVersion() override {
    ++versionAsked;
    return version_;
  }
  int versionAsked = 0;

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto const& c : calls) out.push_back(c.name);
    return out;
  }

  void glPixelStorei(int, int) override {}
  void glActiveTexture(int) override {}
  void glBindTexture(int, int) override {}
  void glClientActiveTexture(int) override {}
  void glGenTextures(int, unsigned*) override {}
  void glDeleteTextures(int, const unsigned*) override {}
  void glDisable(int) override {}
  void glDisableClientState(int) override {}
  void glEnable(int) override {}
  void glEnableClientState(int) override {}
  void glGetIntegerv(int, int*) override {}
  int glGetError() override { return 0; }
  void glTexSubImage2D(int, int, int, int, int, int, int, int, const void*) override {}
  void glTexImage2D(int, int, int, int, int, int, int, int, const void*) override {}
  void glCompressedTexSubImage2D(int, int, int, int, int, int, int, int, const void*) override {}
  void glCompressedTexImage2D(int, int, int, int, int, int, int, const void*) override {}
  void glViewport(int, int, int, int) override {}
  void glBufferSubData(int, int, int, void*) override {}
  void glBindFramebuffer(int, int) override {}
  void glBindRenderbuffer(int, int) override {}
  int glCheckFramebufferStatus(int) override { return 0; }
  void glDeleteFramebuffers(int, const unsigned*) override {}
  void glDeleteRenderbuffers(int, const unsigned*) override {}
  void glFramebufferRenderbuffer(int, int, int, int) override {}
  void glFramebufferTexture2D(int, int, int, int, int) override {}
  void glGenFramebuffers(int, unsigned*) override {}
  void glGenRenderbuffers(int, unsigned*) override {}
  void glGetRenderbufferParameteriv(int, int, int*) override {}
  void glRenderbufferStorage(int, int, int, int) override {}
  void glBlendFunc(int, int) override {}
  void glDepthMask(int) override {}
  void glColorMask(int, int, int, int) override {}
  void glCullFace(int) override {}
  void glFrontFace(int) override {}
  void glPolygonOffset(float, float) override {}

 private:
  int version_;
};

class RecordingGLES20 : public RecordingGL<midp::GLES20> {
 public:
  explicit RecordingGLES20(int version = 2) : RecordingGL(version) {}
  void glEnableVertexAttribArray(unsigned) override {}
  void glDisableVertexAttribArray(unsigned) override {}
  void glUniform1i(int, int) override {}
  void glUniform1f(int, float) override {}
  void glUniform2f(int, float, float) override {}
  void glUniform3f(int, float, float, float) override {}
  void glUniform4f(int, float, float, float, float) override {}
  void glUniform1fv(int, int, const float*) override {}
  void glUniform2fv(int, int, const float*) override {}
  void glUniform3fv(int, int, const float*) override {}
  void glUniform4fv(int, int, const float*) override {}
  void glUniformMatrix4fv(int, int, int, const float*) override {}
  void glUseProgram(int) override {}
};

class RecordingGLES11 : public RecordingGL<midp::GLES11> {
 public:
  explicit RecordingGLES11(int version = 1) : RecordingGL(version) {}
  void glMatrixMode(int) override {}
  void glAlphaFunc(int, float) override {}
  void glShadeModel(int) override {}
};

// Installs a GL object as the process's for one scope.
class ScopedGLES {
 public:
  explicit ScopedGLES(midp::GLES* gl) : previous_(midp::OpenGLESManager::getGLES()) {
    midp::OpenGLESManager::setGLES(gl);
  }
  ~ScopedGLES() { midp::OpenGLESManager::setGLES(previous_); }
  ScopedGLES(ScopedGLES const&) = delete;
  ScopedGLES& operator=(ScopedGLES const&) = delete;

 private:
  midp::GLES* previous_;
};

}  // namespace testgl
