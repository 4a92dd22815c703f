#include "platform/turn/Turn.h"

#include <cstdlib>

#include "imgui.h"

namespace port::platform::turn {

namespace {

struct Target {
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int w = 0, h = 0;
  bool redirected = false;
};
Target s_target;

int processQuarter() {
  static const int q = parseQuarter(std::getenv("OSTREL_TURN"));
  return q;
}

SDL_Window* windowOf(Uint32 id) {
  SDL_Window* w = id ? SDL_GetWindowFromID(id) : nullptr;
  if (!w) w = SDL_GetMouseFocus();
  if (!w) w = SDL_GetKeyboardFocus();
  return w;
}

}  // namespace

int parseQuarter(const char* text) {
  if (!text) return 0;
  long v = std::strtol(text, nullptr, 10);
  return v == 1 || v == 3 ? int(v) : 0;
}

int quarter(SDL_Window* window) { return window ? processQuarter() : 0; }

void size(SDL_Window* window, int* w, int* h) {
  int ww = 0, hh = 0;
  SDL_GetWindowSize(window, &ww, &hh);
  if (quarter(window)) std::swap(ww, hh);
  if (w) *w = ww;
  if (h) *h = hh;
}

void pointIn(int q, int w, int h, int* x, int* y) {
  int px = *x, py = *y;
  if (q == 1) {
    *x = py;
    *y = w - px;
  } else if (q == 3) {
    *x = h - py;
    *y = px;
  }
}

void point(SDL_Window* window, int* x, int* y) {
  int q = quarter(window);
  if (!q) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  pointIn(q, w, h, x, y);
}

void eventIn(int q, int w, int h, SDL_Event* e) {
  if (q != 1 && q != 3) return;
  switch (e->type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      pointIn(q, w, h, &e->button.x, &e->button.y);
      break;
    case SDL_MOUSEWHEEL:
      pointIn(q, w, h, &e->wheel.mouseX, &e->wheel.mouseY);
      break;
    case SDL_MOUSEMOTION: {
      pointIn(q, w, h, &e->motion.x, &e->motion.y);
      int dx = e->motion.xrel, dy = e->motion.yrel;
      e->motion.xrel = q == 1 ? dy : -dy;
      e->motion.yrel = q == 1 ? -dx : dx;
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION: {
      float x = e->tfinger.x, y = e->tfinger.y, dx = e->tfinger.dx, dy = e->tfinger.dy;
      if (q == 1) {
        e->tfinger.x = y;
        e->tfinger.y = 1.f - x;
        e->tfinger.dx = dy;
        e->tfinger.dy = -dx;
      } else {
        e->tfinger.x = 1.f - y;
        e->tfinger.y = x;
        e->tfinger.dx = -dy;
        e->tfinger.dy = dx;
      }
      break;
    }
    default:
      break;
  }
}

void event(SDL_Event* e) {
  Uint32 id = 0;
  switch (e->type) {
    case SDL_MOUSEMOTION:
      id = e->motion.windowID;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      id = e->button.windowID;
      break;
    case SDL_MOUSEWHEEL:
      id = e->wheel.windowID;
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      id = e->tfinger.windowID;
      break;
    default:
      return;
  }
  SDL_Window* window = windowOf(id);
  int q = quarter(window);
  if (!q) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  eventIn(q, w, h, e);
}

void imgui(SDL_Window* window) {
  if (!quarter(window) || !ImGui::GetCurrentContext()) return;
  ImGuiIO& io = ImGui::GetIO();
  std::swap(io.DisplaySize.x, io.DisplaySize.y);
}

bool begin(SDL_Renderer* renderer, SDL_Window* window) {
  if (!renderer || !quarter(window)) return false;
  SDL_SetRenderTarget(renderer, nullptr);
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0) return false;
  if (s_target.renderer == renderer && s_target.texture && s_target.w == h && s_target.h == w) {
    s_target.redirected = SDL_SetRenderTarget(renderer, s_target.texture) == 0;
    return s_target.redirected;
  }
  if (s_target.renderer == renderer && s_target.texture) SDL_DestroyTexture(s_target.texture);
  Uint32 format = SDL_PIXELFORMAT_ARGB8888;
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) == 0 && info.num_texture_formats > 0)
    format = info.texture_formats[0];
  s_target.renderer = renderer;
  s_target.texture = SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_TARGET, h, w);
  s_target.w = h;
  s_target.h = w;
  s_target.redirected = s_target.texture && SDL_SetRenderTarget(renderer, s_target.texture) == 0;
  return s_target.redirected;
}

void end(SDL_Renderer* renderer, SDL_Window* window) {
  if (!renderer || renderer != s_target.renderer || !s_target.redirected) return;
  s_target.redirected = false;
  SDL_SetRenderTarget(renderer, nullptr);
  float sx = 1.f, sy = 1.f;
  SDL_RenderGetScale(renderer, &sx, &sy);
  SDL_RenderSetScale(renderer, 1.f, 1.f);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer, &w, &h);
  SDL_Rect dst{(w - s_target.w) / 2, (h - s_target.h) / 2, s_target.w, s_target.h};
  double angle = quarter(window) == 3 ? 270.0 : 90.0;
  SDL_RenderCopyEx(renderer, s_target.texture, nullptr, &dst, angle, nullptr, SDL_FLIP_NONE);
  SDL_RenderSetScale(renderer, sx, sy);
}

void release(SDL_Renderer* renderer) {
  if (!renderer || renderer != s_target.renderer) return;
  if (s_target.texture) SDL_DestroyTexture(s_target.texture);
  s_target = Target{};
}

}  // namespace port::platform::turn
