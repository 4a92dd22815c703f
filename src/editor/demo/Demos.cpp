// The editor's run with its scripted demos, the clock they time their waits by and their screenshots.
#include "editor/demo/Demos.h"

#include <SDL.h>

#include <memory>

#include "editor/Editor.h"
#include "editor/demo/DemoRunner.h"
#include "runtime/core/Clock.h"

namespace port::editor {

namespace {

std::function<uint32_t()>& demoClock() {
  static std::function<uint32_t()> clock;
  return clock;
}

}  // namespace

int runWithDemos(const std::string& id, const char* argv0) {
  return run(id, argv0, [] { return std::make_unique<DemoRunner>(); });
}

void setDemoClock(std::function<uint32_t()> clock) { demoClock() = std::move(clock); }

uint32_t demoNow() { return demoClock() ? demoClock()() : port::clock::ticksMs(); }

bool saveShot(SDL_Renderer* renderer, ImGuiIO const& io, const char* path) {
  const int w = static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x);
  const int h = static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y);
  if (w <= 0 || h <= 0) return false;
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return false;
  bool ok = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) == 0 &&
            SDL_SaveBMP(surface, path) == 0;
  SDL_FreeSurface(surface);
  return ok;
}

}  // namespace port::editor
