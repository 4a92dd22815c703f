#include "platform/process/OpenURL.h"

#include <SDL.h>

#include <cstdio>

namespace port::platform {

void openURL(const char* url) {
  if (SDL_OpenURL(url) != 0) std::fprintf(stderr, "ostrel: не открыть %s: %s\n", url, SDL_GetError());
}

}  // namespace port::platform
