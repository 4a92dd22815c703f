#include "support/glwindow/GLWindow.h"
#include "platform/process/SdlStart.h"

#include <cstdlib>

#include "platform/window/GLTable.h"
#include "platform/window/Window.h"

namespace testgl {

bool initVideo(std::string* error) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  const char* display = std::getenv("DISPLAY");
  if ((display == nullptr || *display == 0) && std::getenv("SDL_VIDEODRIVER") == nullptr)
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (port::platform::startSdl(SDL_INIT_VIDEO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  // Keeps the driver loaded across windows, so its allocations are not left behind in an unloaded
  // library between tests.
  SDL_GL_LoadLibrary(nullptr);
  return true;
}

Window openGameWindow(int width, int height) {
  Window w;
  if (!initVideo()) return w;
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  w.window = SDL_CreateWindow("corvanta test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                              height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (w.window == nullptr) return w;
  w.context = port::platform::createContext(w.window, &w.version);
  if (w.context == nullptr) return w;
  port::platform::adoptWindow(w.window, w.context, w.version);
  port::platform::loadGL();
  return w;
}

void closeGameWindow(Window& w) {
  port::platform::adoptWindow(nullptr, nullptr, 0);
  if (w.context) SDL_GL_DeleteContext(w.context);
  if (w.window) SDL_DestroyWindow(w.window);
  w = Window{};
}

void GameWindowTest::SetUp() {
  std::string error;
  ASSERT_TRUE(initVideo(&error)) << error;
  w_ = openGameWindow();
  ASSERT_NE(w_.context, nullptr) << SDL_GetError();
}

void GameWindowTest::TearDown() { closeGameWindow(w_); }

}  // namespace testgl

// SDL's X11 and D-Bus set-up keeps a few allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libSDL2-2.0.so\nleak:libX11.so\nleak:libEGL_mesa.so\nleak:libGLX_mesa."
         "so\nleak:swrast_dri.so\nleak:libgallium\nleak:libLLVM\nleak:libglapi.so\n";
}
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
