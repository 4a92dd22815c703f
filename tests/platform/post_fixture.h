#pragma once
// A window and game framebuffer on Mesa with helpers to draw one post-processing program over
// small synthetic textures and read the result back.
#include <functional>
#include <vector>

#include "platform/present/Present.h"
#include "platform/window/GLTable.h"
#include "present_fixture.h"

#ifndef GL_DEPTH_COMPONENT24
#define GL_DEPTH_COMPONENT24 0x81A6
#endif

namespace post_test {

using port::platform::gl;

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;  // GL rows, bottom first
  const uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

inline GLuint colorTexture(int w, int h, const std::vector<uint8_t>& rgba, GLint filter = GL_NEAREST) {
  GLuint t = 0;
  gl.glGenTextures(1, &t);
  gl.glBindTexture(GL_TEXTURE_2D, t);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.empty() ? nullptr : rgba.data());
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  return t;
}

inline GLuint uniformTexture(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = a;
  }
  return colorTexture(w, h, px);
}

// A 24-bit depth texture from window depths 0..1, GL rows bottom first.
inline GLuint depthTexture(int w, int h, const std::vector<double>& depth) {
  std::vector<uint32_t> v(depth.size());
  for (size_t i = 0; i < depth.size(); ++i) v[i] = static_cast<uint32_t>(depth[i] * 4294967295.0);
  GLuint t = 0;
  gl.glGenTextures(1, &t);
  gl.glBindTexture(GL_TEXTURE_2D, t);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, v.data());
  return t;
}

inline void bind(int unit, GLuint tex) {
  gl.glActiveTexture(GL_TEXTURE0 + unit);
  gl.glBindTexture(GL_TEXTURE_2D, tex);
  gl.glActiveTexture(GL_TEXTURE0);
}

// Draws prog over a w × h target after setup (uniforms, textures) and reads it back.
inline Pixels draw(GLuint prog, int w, int h, const std::function<void()>& setup) {
  static const float pos[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  static const float uv[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  const GLuint target = colorTexture(w, h, {});
  GLuint fbo = 0;
  gl.glGenFramebuffers(1, &fbo);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  gl.glViewport(0, 0, w, h);
  gl.glDisable(GL_BLEND);
  gl.glUseProgram(prog);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glEnableVertexAttribArray(port::platform::s_attrPos);
  gl.glEnableVertexAttribArray(port::platform::s_attrUV);
  gl.glVertexAttribPointer(port::platform::s_attrPos, 2, GL_FLOAT, GL_FALSE, 0, pos);
  gl.glVertexAttribPointer(port::platform::s_attrUV, 2, GL_FLOAT, GL_FALSE, 0, uv);
  setup();
  gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  Pixels out;
  out.w = w;
  out.h = h;
  out.rgba.resize(static_cast<size_t>(w) * h * 4);
  gl.glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
  gl.glDisableVertexAttribArray(port::platform::s_attrPos);
  gl.glDisableVertexAttribArray(port::platform::s_attrUV);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return out;
}

inline void setInt(GLuint p, const char* n, int v) { gl.glUniform1i(gl.glGetUniformLocation(p, n), v); }
inline void set1(GLuint p, const char* n, float v) { gl.glUniform1f(gl.glGetUniformLocation(p, n), v); }
inline void set2(GLuint p, const char* n, float a, float b) { gl.glUniform2f(gl.glGetUniformLocation(p, n), a, b); }
inline void set4(GLuint p, const char* n, float a, float b, float c, float d) {
  gl.glUniform4f(gl.glGetUniformLocation(p, n), a, b, c, d);
}

}  // namespace post_test
