#pragma once
// A GL object and driver stand-ins that write every state, uniform and draw call of the renderer
// and the 2D back end as one line of text ("glBlendFunc(1,771)"), on a real Mesa context that
// compiles the programs. One world per test program: the shader support keeps its GL for the process.
#include "support/glwindow/GLContext.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/display/Display.h"
#include "runtime/display/HostView.h"
#include "support/recordgl/RecordingGL.h"

namespace drawrec {

inline std::vector<std::string> g_calls;
inline bool g_recording = true;

inline std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", v);
  return b;
}
template <class... A>
void log(const char* name, A... args) {
  if (!g_recording) return;
  std::string s = std::string(name) + "(";
  bool first = true;
  ((s += (first ? "" : ","), s += num(static_cast<double>(args)), first = false), ...);
  g_calls.push_back(s + ")");
}

// Pointers given to the last attribute and draw calls, for reading vertices back.
inline const void* g_attribPointer[16] = {};
inline int g_attribType[16] = {};
inline int g_attribSize[16] = {};
inline const void* g_lastIndices = nullptr;
// Client-memory vertices of attribute 0 at the last glDrawArrays: floats, or shorts in groups of 4.
inline std::vector<float> g_vertices;
inline std::vector<short> g_shortVertices;

inline void GL_APIENTRY fakeDrawArrays(GLenum m, GLint f, GLsizei c) {
  log("glDrawArrays", m, f, c);
  g_vertices.clear();
  g_shortVertices.clear();
  // Only the 2D layer's packed pairs are read back.
  if (g_attribSize[0] != 2 || !g_attribPointer[0]) return;
  if (g_attribType[0] == GL_FLOAT) {
    auto const* v = static_cast<const float*>(g_attribPointer[0]);
    g_vertices.assign(v + 2 * f, v + 2 * (f + c));
  } else if (g_attribType[0] == GL_SHORT) {
    auto const* v = static_cast<const short*>(g_attribPointer[0]);
    g_shortVertices.assign(v + 4 * f, v + 4 * (f + c));
  }
}
inline void GL_APIENTRY fakeDrawElements(GLenum m, GLsizei c, GLenum t, const void* p) {
  g_lastIndices = p;
  log("glDrawElements", m, c, t);
}
inline void GL_APIENTRY fakeVertexAttribPointer(GLuint i, GLint size, GLenum type, GLboolean norm,
                                                GLsizei stride, const void* p) {
  if (i < 16) g_attribPointer[i] = p, g_attribType[i] = static_cast<int>(type), g_attribSize[i] = size;
  log("glVertexAttribPointer", i, size, type, norm, stride);
}
inline void GL_APIENTRY fakeClear(GLbitfield m) { log("glClear", m); }
inline void GL_APIENTRY fakeClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
  log("glClearColor", r, g, b, a);
}
inline void GL_APIENTRY fakeScissor(GLint x, GLint y, GLsizei w, GLsizei h) { log("glScissor", x, y, w, h); }
inline void GL_APIENTRY fakeTexParameteri(GLenum t, GLenum p, GLint v) { log("glTexParameteri", t, p, v); }

inline port::gfx::GlFunction lookup(const char* name) {
  const std::string n = name;
  auto f = [](auto fn) { return reinterpret_cast<port::gfx::GlFunction>(fn); };
  if (n == "glDrawArrays") return f(&fakeDrawArrays);
  if (n == "glDrawElements") return f(&fakeDrawElements);
  if (n == "glVertexAttribPointer") return f(&fakeVertexAttribPointer);
  if (n == "glClear") return f(&fakeClear);
  if (n == "glClearColor") return f(&fakeClearColor);
  if (n == "glScissor") return f(&fakeScissor);
  if (n == "glTexParameteri") return f(&fakeTexParameteri);
  return reinterpret_cast<port::gfx::GlFunction>(SDL_GL_GetProcAddress(name));
}

// Matrices are logged by name and location only; the values are kept for reading back.
class StateGL : public testgl::RecordingGLES20 {
 public:
  float lastMatrix[16] = {};
  int lastMatrixLocation = -2;
  float lastVector[4] = {};
  void glViewport(int x, int y, int w, int h) override { log("glViewport", x, y, w, h); }
  void glEnable(int c) override { log("glEnable", c); }
  void glDisable(int c) override { log("glDisable", c); }
  void glBlendFunc(int s, int d) override { log("glBlendFunc", s, d); }
  void glDepthMask(int f) override { log("glDepthMask", f); }
  void glColorMask(int r, int g, int b, int a) override { log("glColorMask", r, g, b, a); }
  void glCullFace(int m) override { log("glCullFace", m); }
  void glFrontFace(int m) override { log("glFrontFace", m); }
  void glPolygonOffset(float f, float u) override { log("glPolygonOffset", f, u); }
  void glActiveTexture(int u) override { log("glActiveTexture", u); }
  void glBindTexture(int t, int n) override { log("glBindTexture", t, n); }
  void glBindBuffer(int t, int b) override { log("glBindBuffer", t, b); }
  void glEnableVertexAttribArray(unsigned i) override { log("glEnableVertexAttribArray", i); }
  void glDisableVertexAttribArray(unsigned i) override { log("glDisableVertexAttribArray", i); }
  void glUseProgram(int p) override { log("glUseProgram", p != 0 ? 1 : 0); }
  void glUniform1i(int l, int v) override { log("glUniform1i", l >= 0, v); }
  void glUniform1f(int l, float v) override { log("glUniform1f", l >= 0, v); }
  void glUniform2f(int l, float a, float b) override { log("glUniform2f", l >= 0, a, b); }
  void glUniform3f(int l, float a, float b, float c) override { log("glUniform3f", l >= 0, a, b, c); }
  void glUniform4f(int l, float a, float b, float c, float d) override {
    log("glUniform4f", l >= 0, a, b, c, d);
    lastVector[0] = a, lastVector[1] = b, lastVector[2] = c, lastVector[3] = d;
  }
  void glUniform4fv(int l, int n, const float* v) override {
    log("glUniform4fv", l >= 0, n);
    std::copy(v, v + 4, lastVector);
  }
  void glUniformMatrix4fv(int l, int n, int t, const float* v) override {
    log("glUniformMatrix4fv", l >= 0, n, t);
    std::copy(v, v + 16, lastMatrix);
    lastMatrixLocation = l;
  }
};

class RecordingHostView : public midp::HostView {
 public:
  int getGLESMajorVersion() override { return 2; }
  int getGLESMinorVersion() override { return 0; }
  midp::GLES* getGL() override { return &gl; }
  void draw() override {}
  StateGL gl;
};

struct World {
  testgl::Context ctx;
  RecordingHostView view;
  midp::DisplayIPhone* display = nullptr;
};

inline World& world() {
  static World* w = [] {
    port::gfx::setGlLookup(&lookup);
    auto* w = new World;
    if (w->ctx.open(3, 0)) {
      w->display = new midp::DisplayIPhone(768, 1024, &w->view);
      midp::INCREF(w->display);  // for the process: the shader support keeps its GL
      midp::OpenGLESManager::setGLES(&w->view.gl);
    }
    return w;
  }();
  return *w;
}

inline std::vector<std::string> take() {
  std::vector<std::string> out;
  out.swap(g_calls);
  return out;
}

// The recorded lines that start with one of the prefixes, in order.
inline std::vector<std::string> only(std::vector<std::string> const& calls,
                                     std::vector<std::string> const& prefixes) {
  std::vector<std::string> out;
  for (auto const& c : calls)
    for (auto const& p : prefixes)
      if (c.rfind(p, 0) == 0) {
        out.push_back(c);
        break;
      }
  return out;
}

}  // namespace drawrec
