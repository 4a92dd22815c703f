#include "platform/window/GLTable.h"
#include "platform/log/Print.h"

#include <SDL.h>
#include <cstdio>

namespace port::platform {

GLTable gl;
RenderbufferStorageMultisampleFn glRenderbufferStorageMultisample_ = nullptr;
BlitFramebufferFn glBlitFramebuffer_ = nullptr;

namespace {
void* sdlLookup(const char* name) { return SDL_GL_GetProcAddress(name); }
}  // namespace

int glesMajorFromVersion(const char* version) {
  int major = 0;
  if (version == nullptr || std::sscanf(version, "OpenGL ES %d", &major) != 1) return 0;
  return major;
}

bool loadGL(GLLookup lookup) {
  if (lookup == nullptr) lookup = sdlLookup;
  bool ok = true;
  GLTable table;
#define CORVANTA_GL_LOAD(name)                                        \
  table.name = reinterpret_cast<decltype(table.name)>(lookup(#name)); \
  if (table.name == nullptr) {                                        \
    port::log::text("ostrel: в драйвере GL нет " #name "\n");         \
    ok = false;                                                       \
  }
  CORVANTA_SHELL_GL_ENTRIES(CORVANTA_GL_LOAD)
#undef CORVANTA_GL_LOAD
  gl = table;
  glRenderbufferStorageMultisample_ = nullptr;
  glBlitFramebuffer_ = nullptr;
  if (ok && gl.glGetString != nullptr &&
      glesMajorFromVersion(reinterpret_cast<const char*>(gl.glGetString(GL_VERSION))) >= 3) {
    glRenderbufferStorageMultisample_ =
        reinterpret_cast<RenderbufferStorageMultisampleFn>(lookup("glRenderbufferStorageMultisample"));
    glBlitFramebuffer_ = reinterpret_cast<BlitFramebufferFn>(lookup("glBlitFramebuffer"));
  }
  return ok;
}

}  // namespace port::platform
