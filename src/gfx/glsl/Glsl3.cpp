#include "gfx/glsl/Glsl3.h"

#include "gfx/gl/gles.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace port::gfx {
namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) { return isLetter(c) || (c >= '0' && c <= '9'); }

// The replacement of a whole identifier, or null to copy it.
const char* replacementOf(std::string_view id, bool fragment) {
  if (id == "varying") return fragment ? "in" : "out";
  if (id == "attribute") return fragment ? nullptr : "in";
  if (id == "texture2D" || id == "textureCube") return "texture";
  if (id == "texture2DLod" || id == "textureCubeLod" || id == "texture2DLodEXT") return "textureLod";
  if (id == "texture2DProj") return "textureProj";
  if (id == "texture2DProjLod") return "textureProjLod";
  if (fragment && id == "gl_FragColor") return kFragOut;
  return nullptr;
}

}  // namespace

bool glsl3Wanted() {
  static const bool on = [] {
    const char* v = std::getenv("OSTREL_GLSL3");
    return v != nullptr && v[0] == '1';
  }();
  return on;
}

std::string toGlsl3(const std::string& source, bool fragment) {
  std::string out = "#version 300 es\n";
  if (fragment) {
    out += "out highp vec4 ";
    out += kFragOut;
    out += ";\n";
  }
  out.reserve(out.size() + source.size() + 64);
  const std::size_t n = source.size();
  std::size_t i = 0;
  bool lineStart = true;
  while (i < n) {
    const char c = source[i];
    if (lineStart && c == '#') {
      const std::size_t nl = source.find('\n', i);
      const std::size_t end = nl == std::string::npos ? n : nl;
      const std::string_view line(source.data() + i, end - i);
      const bool drop = line.find("GL_OES_standard_derivatives") != std::string_view::npos ||
                        line.substr(0, 8) == "#version";
      if (!drop) out.append(line);
      if (nl == std::string::npos) break;
      out += '\n';
      i = nl + 1;
      continue;
    }
    if (c == '/' && i + 1 < n && source[i + 1] == '*') {
      const std::size_t close = source.find("*/", i + 2);
      const std::size_t end = close == std::string::npos ? n : close + 2;
      out.append(source, i, end - i);
      i = end;
      continue;
    }
    if (c == '/' && i + 1 < n && source[i + 1] == '/') {
      const std::size_t nl = source.find('\n', i);
      const std::size_t end = nl == std::string::npos ? n : nl;
      out.append(source, i, end - i);
      i = end;
      continue;
    }
    if (isLetter(c)) {
      std::size_t j = i + 1;
      while (j < n && isIdentChar(source[j])) ++j;
      const std::string_view id(source.data() + i, j - i);
      lineStart = false;
      if (fragment && id == "gl_FragData") {
        const std::size_t close = source.find(']', j);
        if (close != std::string::npos && std::string_view(source.data() + j, close + 1 - j) == "[0]") {
          out += kFragOut;
          i = close + 1;
          continue;
        }
      }
      if (const char* r = replacementOf(id, fragment))
        out += r;
      else
        out.append(id);
      i = j;
      continue;
    }
    out += c;
    if (c == '\n')
      lineStart = true;
    else if (c != ' ' && c != '\t')
      lineStart = false;
    ++i;
  }
  return out;
}

}  // namespace port::gfx

extern "C" void GL_APIENTRY glShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings,
                                           const GLint* lengths) {
  using namespace port::gfx;
  static const auto real = glProcAs<PFNGLSHADERSOURCEPROC>("glShaderSource");
  if (!glsl3Wanted()) {
    real(shader, count, strings, lengths);
    return;
  }
  std::string text;
  for (GLsizei k = 0; k < count && strings != nullptr; ++k) {
    const GLchar* s = strings[k];
    if (s == nullptr) continue;
    if (lengths != nullptr && lengths[k] >= 0)
      text.append(s, static_cast<std::size_t>(lengths[k]));
    else
      text.append(s);
  }
  if (text.find("#version") != std::string::npos) {
    real(shader, count, strings, lengths);
    return;
  }
  static const auto getShaderiv = glProcAs<PFNGLGETSHADERIVPROC>("glGetShaderiv");
  GLint type = 0;
  getShaderiv(shader, GL_SHADER_TYPE, &type);
  const std::string rewritten = toGlsl3(text, type == GL_FRAGMENT_SHADER);
  const GLchar* one = rewritten.c_str();
  real(shader, 1, &one, nullptr);
}
