#pragma once
// Every entry of the shell's GL table wrapped with a counter, to show what a piece of drawing calls
// (or that it calls nothing). Install, run the code, read the counts, uninstall.
#include "platform/window/GLTable.h"

namespace testgl::calls {

inline int total = 0;
inline int draws = 0;

#define CORVANTA_CALLS_ORIG(name) inline decltype(port::platform::GLTable::name) orig_##name = nullptr;
CORVANTA_SHELL_GL_ENTRIES(CORVANTA_CALLS_ORIG)
#undef CORVANTA_CALLS_ORIG

inline void install() {
  using port::platform::gl;
  total = draws = 0;
#define CORVANTA_CALLS_WRAP(name) \
  orig_##name = gl.name;          \
  gl.name = [](auto... a) {       \
    ++total;                      \
    return orig_##name(a...);     \
  };
  CORVANTA_SHELL_GL_ENTRIES(CORVANTA_CALLS_WRAP)
#undef CORVANTA_CALLS_WRAP
  gl.glDrawElements = [](GLenum mode, GLsizei count, GLenum type, const void* indices) {
    ++total;
    ++draws;
    orig_glDrawElements(mode, count, type, indices);
  };
  gl.glDrawArrays = [](GLenum mode, GLint first, GLsizei count) {
    ++total;
    ++draws;
    orig_glDrawArrays(mode, first, count);
  };
}

inline void uninstall() {
  using port::platform::gl;
#define CORVANTA_CALLS_BACK(name) gl.name = orig_##name;
  CORVANTA_SHELL_GL_ENTRIES(CORVANTA_CALLS_BACK)
#undef CORVANTA_CALLS_BACK
}

}  // namespace testgl::calls
