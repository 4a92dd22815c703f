#pragma once
// A real OpenGL ES context on Mesa for tests: SDL's offscreen video driver (EGL, no window system).
#include "gfx/gl/gles.h"
#include "platform/process/SdlStart.h"

#include <SDL.h>

#include <cstdlib>
#include <string>

namespace testgl {

struct Context {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  std::string error;

  explicit operator bool() const { return gl != nullptr; }

  // An OpenGL ES context of the given version, current on the calling thread.
  bool open(int major = 3, int minor = 0) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    if (port::platform::startSdl(SDL_INIT_VIDEO) != 0) return fail();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, minor);
    window = SDL_CreateWindow("gl test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) return fail();
    gl = SDL_GL_CreateContext(window);
    if (gl == nullptr) return fail();
    return SDL_GL_MakeCurrent(window, gl) == 0 || fail();
  }

  // The context and SDL stay until the process ends: unloading the driver would turn what Mesa
  // keeps for the process into leaks reported against unknown modules.

 private:
  bool fail() {
    error = SDL_GetError();
    return false;
  }
};

// A driver function the program does not define, through the program's one lookup.
template <class F>
F driverFn(const char* name) {
  return port::gfx::glProcAs<F>(name);
}

}  // namespace testgl
