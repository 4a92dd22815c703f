#include "platform/branding/Branding.h"

#include <SDL.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "apple/files/Files.h"
#include "platform/log/Print.h"

namespace port::platform {

const std::string& brandingDir() {
  static const std::string dir = [] {
    std::string base = "./";
    if (char* p = SDL_GetBasePath()) {
      base = p;
      SDL_free(p);
    }
    return base + "branding/";
  }();
  return dir;
}

bool loadBrandingImage(const std::string& name, port::gfx::Image* image) {
  // A plain disk read: the branding folder is never inside the game copy.
  std::vector<uint8_t> bytes;
  port::files::readDisk(brandingDir() + name, bytes);
  bool ok = image && !bytes.empty() && port::gfx::decodePNG(bytes.data(), bytes.size(), *image, false);
  if (!ok) {
    // Callers may ask every frame; one line per missing picture is enough.
    static std::mutex mu;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> g(mu);
    if (told.insert(name).second)
      port::log::print("ostrel: знак Quillmere: нет %s%s\n", brandingDir().c_str(), name.c_str());
  }
  return ok;
}

const char* appId() { return "org.corvanta.Corvanta"; }

void setAppId() {
  SDL_setenv("SDL_APP_ID", appId(), 0);
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", appId(), 0);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", appId(), 0);
  SDL_SetHint("SDL_APP_ID", SDL_getenv("SDL_APP_ID"));
}

void setWindowIcon(SDL_Window* window) {
  static port::gfx::Image icon;
  static const bool ok = loadBrandingImage("app-icon-256.png", &icon);
  if (!window || !ok) return;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.width, icon.height, 32,
                                                      icon.width * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return;
  SDL_SetWindowIcon(window, s);
  SDL_FreeSurface(s);
}

}  // namespace port::platform
