#include "platform/process/OpenURL.h"
#include "platform/log/Print.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>

namespace port::platform {

namespace {

std::atomic<bool> s_opening{true};

}  // namespace

void openURL(const char* url) {
  if (!s_opening.load()) return;
  if (SDL_OpenURL(url) != 0) port::log::print("ostrel: не открыть %s: %s\n", url, SDL_GetError());
}

void setURLOpening(bool on) { s_opening.store(on); }

}  // namespace port::platform
