#include <gtest/gtest.h>
#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "platform/turn/Turn.h"
#include "support/glwindow/GLWindow.h"

namespace turn = port::platform::turn;

namespace {

// The quarter is read once per process: this program runs turned by one.
void turnedProcess() {
  static bool once = [] {
    setenv("OSTREL_TURN", "1", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return true;
  }();
  (void)once;
}

}  // namespace

TEST(Turn, QuarterFromEnvironmentText) {
  const struct {
    const char* text;
    int q;
  } cases[] = {{nullptr, 0}, {"", 0},  {"0", 0},     {"1", 1}, {"2", 0},
               {"3", 3},     {"5", 0}, {"right", 0}, {"-1", 0}};
  for (auto& c : cases) EXPECT_EQ(turn::parseQuarter(c.text), c.q) << (c.text ? c.text : "(unset)");
}

TEST(Turn, PointsTurnIntoTurnedSpace) {
  const struct {
    int q, w, h, x, y, tx, ty;
  } cases[] = {
      {1, 1024, 768, 1000, 10, 10, 24},    {1, 1024, 768, 0, 0, 0, 1024}, {1, 1024, 768, 1024, 768, 768, 0},
      {3, 1024, 768, 1000, 10, 758, 1000}, {3, 1024, 768, 0, 0, 768, 0},  {3, 1024, 768, 1024, 768, 0, 1024},
      {0, 1024, 768, 1000, 10, 1000, 10},
  };
  for (auto& c : cases) {
    int x = c.x, y = c.y;
    turn::pointIn(c.q, c.w, c.h, &x, &y);
    EXPECT_EQ(x, c.tx) << "q" << c.q << " (" << c.x << "," << c.y << ")";
    EXPECT_EQ(y, c.ty) << "q" << c.q << " (" << c.x << "," << c.y << ")";
  }
}

TEST(Turn, EventsTurnTheirCoordinates) {
  for (int q : {1, 3}) {
    SCOPED_TRACE(q);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 1000;
    e.motion.y = 10;
    e.motion.xrel = 5;
    e.motion.yrel = -2;
    turn::eventIn(q, 1024, 768, &e);
    EXPECT_EQ(e.motion.x, q == 1 ? 10 : 758);
    EXPECT_EQ(e.motion.y, q == 1 ? 24 : 1000);
    EXPECT_EQ(e.motion.xrel, q == 1 ? -2 : 2);
    EXPECT_EQ(e.motion.yrel, q == 1 ? -5 : 5);

    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      e = SDL_Event{};
      e.type = type;
      e.button.x = 1000;
      e.button.y = 10;
      turn::eventIn(q, 1024, 768, &e);
      EXPECT_EQ(e.button.x, q == 1 ? 10 : 758);
      EXPECT_EQ(e.button.y, q == 1 ? 24 : 1000);
    }

    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = 1;
    e.wheel.y = -3;
    e.wheel.mouseX = 1000;
    e.wheel.mouseY = 10;
    turn::eventIn(q, 1024, 768, &e);
    EXPECT_EQ(e.wheel.mouseX, q == 1 ? 10 : 758);
    EXPECT_EQ(e.wheel.mouseY, q == 1 ? 24 : 1000);
    EXPECT_EQ(e.wheel.x, 1);
    EXPECT_EQ(e.wheel.y, -3);

    for (Uint32 type : {SDL_FINGERDOWN, SDL_FINGERUP, SDL_FINGERMOTION}) {
      e = SDL_Event{};
      e.type = type;
      e.tfinger.x = 0.25f;
      e.tfinger.y = 0.75f;
      e.tfinger.dx = 0.125f;
      e.tfinger.dy = -0.5f;
      turn::eventIn(q, 1024, 768, &e);
      EXPECT_FLOAT_EQ(e.tfinger.x, q == 1 ? 0.75f : 0.25f);
      EXPECT_FLOAT_EQ(e.tfinger.y, q == 1 ? 0.75f : 0.25f);
      EXPECT_FLOAT_EQ(e.tfinger.dx, q == 1 ? -0.5f : 0.5f);
      EXPECT_FLOAT_EQ(e.tfinger.dy, q == 1 ? -0.125f : 0.125f);
    }

    e = SDL_Event{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_a;
    SDL_Event before = e;
    turn::eventIn(q, 1024, 768, &e);
    EXPECT_EQ(std::memcmp(&e, &before, sizeof e), 0);
  }
}

class TurnedWindow : public testing::Test {
 protected:
  void SetUp() override {
    turnedProcess();
    std::string error;
    ASSERT_TRUE(testgl::initVideo(&error)) << error;
    window = SDL_CreateWindow("turn", 0, 0, 64, 48, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    turn::release(renderer);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
  }

  // Four quadrants of distinct colours, drawn in the turned space.
  static SDL_Color colourAt(int x, int y, int w, int h) {
    bool right = x >= w / 2, low = y >= h / 2;
    if (!right && !low) return {255, 0, 0, 255};
    if (right && !low) return {0, 255, 0, 255};
    if (!right && low) return {0, 0, 255, 255};
    return {255, 255, 255, 255};
  }
  void drawQuadrants(int w, int h) {
    for (int i = 0; i < 4; ++i) {
      SDL_Rect r{(i % 2) * (w / 2), (i / 2) * (h / 2), w / 2, h / 2};
      SDL_Color c = colourAt(r.x, r.y, w, h);
      SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, 255);
      SDL_RenderFillRect(renderer, &r);
    }
  }
  // Every window pixel shows the turned pixel that turn::point maps it to.
  void expectTurnedFrame(int W, int H) {
    std::vector<Uint32> px(size_t(W) * H);
    ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA8888, px.data(), W * 4), 0);
    int wrong = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        int tx = y, ty = W - 1 - x;  // pixel centres of turn::point's quarter
        SDL_Color c = colourAt(tx, ty, H, W);
        Uint32 want = Uint32(c.r) << 24 | Uint32(c.g) << 16 | Uint32(c.b) << 8 | 0xFF;
        if (px[size_t(y) * W + x] != want) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "of " << W * H << " pixels";
  }

  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
};

TEST_F(TurnedWindow, SizePointAndEventsOfTheWindow) {
  EXPECT_EQ(turn::quarter(window), 1);
  EXPECT_EQ(turn::quarter(nullptr), 0);
  int w = 0, h = 0;
  turn::size(window, &w, &h);
  EXPECT_EQ(w, 48);
  EXPECT_EQ(h, 64);
  int x = 60, y = 5;
  turn::point(window, &x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 4);

  ImGui::CreateContext();
  ImGui::GetIO().DisplaySize = ImVec2(64, 48);
  turn::imgui(window);
  EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 48);
  EXPECT_EQ(ImGui::GetIO().DisplaySize.y, 64);
  ImGui::DestroyContext();

  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = SDL_GetWindowID(window);
  e.button.x = 60;
  e.button.y = 5;
  turn::event(&e);
  EXPECT_EQ(e.button.x, 5);
  EXPECT_EQ(e.button.y, 4);
  // An event for no window and no focused window stays as it came.
  e.button.windowID = 0;
  e.button.x = 60;
  e.button.y = 5;
  if (!SDL_GetMouseFocus() && !SDL_GetKeyboardFocus()) {
    turn::event(&e);
    EXPECT_EQ(e.button.x, 60);
  }
}

TEST_F(TurnedWindow, FrameIsCopiedTurned) {
  ASSERT_TRUE(turn::begin(renderer, window));
  drawQuadrants(48, 64);
  turn::end(renderer, window);
  expectTurnedFrame(64, 48);

  // A new window size gives a new target of the new turned size.
  SDL_SetWindowSize(window, 40, 30);
  SDL_RenderPresent(renderer);
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer, &ow, &oh);
  ASSERT_TRUE(turn::begin(renderer, window));
  drawQuadrants(oh, ow);
  turn::end(renderer, window);
  expectTurnedFrame(ow, oh);

  // end without a redirected begin leaves the frame as drawn.
  SDL_SetRenderDrawColor(renderer, 10, 20, 30, 255);
  SDL_RenderClear(renderer);
  turn::end(renderer, window);
  Uint32 p = 0;
  SDL_Rect one{1, 1, 1, 1};
  ASSERT_EQ(SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_RGBA8888, &p, 4), 0);
  EXPECT_EQ(p, 0x0A141EFFu);
}
