#include "gfx/gl/gles.h"
#include "platform/log/Print.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace port::gfx {
namespace {

GlFunction sdlLookup(const char* name) { return reinterpret_cast<GlFunction>(SDL_GL_GetProcAddress(name)); }

std::atomic<GlLookup> s_lookup{&sdlLookup};

}  // namespace

GlFunction glProc(const char* name) {
  GlFunction f = s_lookup.load(std::memory_order_acquire)(name);
  if (f == nullptr) {
    port::log::print("ostrel: в драйвере GL нет %s\n", name);
    std::fflush(stderr);
    std::abort();
  }
  return f;
}

GlLookup setGlLookup(GlLookup lookup) {
  return s_lookup.exchange(lookup != nullptr ? lookup : &sdlLookup, std::memory_order_acq_rel);
}

}  // namespace port::gfx
