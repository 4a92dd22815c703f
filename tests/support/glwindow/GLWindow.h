#pragma once
// A real SDL window with a GL ES context on Mesa for tests: the x11 driver when DISPLAY is set (the
// Xvfb of test.sh), else the offscreen driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace testgl {

// Initialises SDL video once for the process; false with SDL's error when it cannot.
bool initVideo(std::string* error = nullptr);

struct Window {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  int version = 0;
};

// A hidden window with a context made by the shell's context creation and adopted as the game's,
// current on the calling thread, with the shell's GL table loaded.
Window openGameWindow(int width = 320, int height = 240);
void closeGameWindow(Window& w);

// A fixture with a game window of its own for each test. A test that adds to SetUp calls this one
// first and stops when it failed (HasFatalFailure); one that adds to TearDown calls it last.
class GameWindowTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Window w_;
};

}  // namespace testgl
