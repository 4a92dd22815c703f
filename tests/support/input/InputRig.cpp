#include "support/input/InputRig.h"
#include "platform/process/SdlStart.h"

#include <cstdlib>

#include "game/PellickApp.h"
#include "platform/focus/MenuFocus.h"
#include "platform/input/Input.h"
#include "platform/input/InputMapping.h"
#include "platform/settings/Settings.h"
#include "runtime/app/Runtime.h"
#include "runtime/display/Display.h"
#include "runtime/display/TextField.h"

namespace inputrig {

namespace {

uint32_t s_now = 1000;
uint32_t clock() { return s_now; }
// Marks the events this rig pushed, so SDL's own events are not counted by pump.
constexpr Sint32 kPushedMark = 0x5EED;
int s_pushed = 0;
testgl::Window s_window;
midp::DisplayIPhone* s_display = nullptr;

bool ours(const SDL_Event& e) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return e.key.windowID == static_cast<Uint32>(kPushedMark);
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.windowID == static_cast<Uint32>(kPushedMark);
    case SDL_MOUSEMOTION:
      return e.motion.windowID == static_cast<Uint32>(kPushedMark);
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      return e.tfinger.touchId == kPushedMark;
    case SDL_MOUSEWHEEL:
      return e.wheel.windowID == static_cast<Uint32>(kPushedMark);
    case SDL_TEXTINPUT:
      return e.text.windowID == static_cast<Uint32>(kPushedMark);
    default:
      return false;
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << "{'" << c.kind << "', " << c.x << ", " << c.y << ", touch " << c.touch << ", extra " << c.extra
            << (c.mouse ? ", mouse" : "") << "}";
}

void RecordingEngine::pointerPressed(int x, int y, int pointer, int taps) {
  calls.push_back({'P', x, y, pointer, taps, ostrel_pointer_mouse()});
  if (during) during();
  AppEngine::pointerPressed(x, y, pointer, taps);
}

void RecordingEngine::pointerReleased(int x, int y, int pointer) {
  calls.push_back({'R', x, y, pointer, 0, ostrel_pointer_mouse()});
  if (during) during();
  AppEngine::pointerReleased(x, y, pointer);
}

void RecordingEngine::pointerDragged(int x, int y, int pointer) {
  calls.push_back({'D', x, y, pointer, 0, ostrel_pointer_mouse()});
  if (during) during();
  AppEngine::pointerDragged(x, y, pointer);
}

uint32_t now() { return s_now; }
void advance(uint32_t ms) { s_now += ms; }

RecordingEngine* engine() {
  static RecordingEngine* e = [] {
    auto* display = new midp::DisplayIPhone(768, 1024, nullptr);
    midp::INCREF(display);
    s_display = display;
    auto* app = new PellickApp();
    midp::Runtime::getRuntime()->setMIDlet(app, display);
    display->showNotify();
    auto* engine = new RecordingEngine();
    midp::INCREF(engine);
    display->setCurrent(engine);
    return engine;
  }();
  return e;
}

midp::Display* display() {
  engine();
  return s_display;
}

Calls take() {
  Calls c;
  c.swap(engine()->calls);
  return c;
}

void gameState(int state) {
  RecordingEngine* e = engine();
  if (state == 0) return;
  if (!e->getSceneGame()) {
    e->changeScene(Scene::SCENE_GAME);
    e->runLoop(16);
  }
  ASSERT_NE(e->getSceneGame(), nullptr);
  e->getSceneGame()->stateTransition(static_cast<SceneGame::GameState>(state));
}

void push(const SDL_Event& e) {
  SDL_Event copy = e;
  ASSERT_EQ(SDL_PushEvent(&copy), 1) << SDL_GetError();
  ++s_pushed;
}

void pushKey(SDL_Keycode sym, bool down, bool repeat, Uint16 mod) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = kPushedMark;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  e.key.keysym.mod = mod;
  push(e);
}

void pushMouseButton(int x, int y, bool down, Uint8 button, Uint32 which) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = kPushedMark;
  e.button.which = which;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  push(e);
}

void pushMouseMotion(int x, int y, bool leftHeld, Uint32 which) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = kPushedMark;
  e.motion.which = which;
  e.motion.state = leftHeld ? SDL_BUTTON_LMASK : 0;
  e.motion.x = x;
  e.motion.y = y;
  push(e);
}

void pushFinger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = kPushedMark;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.pressure = 1.0f;
  push(e);
}

std::vector<bool> pump() {
  std::vector<bool> results;
  SDL_Event e;
  // Bounded: more than this many events means something keeps feeding the queue.
  for (int i = 0; i < 10000 && SDL_PollEvent(&e); ++i) {
    const bool handled = port::platform::inputEvent(e);
    if (ours(e)) results.push_back(handled);
  }
  s_pushed = 0;
  return results;
}

VirtualPad::VirtualPad() {
  index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                    SDL_CONTROLLER_BUTTON_MAX, 0);
  EXPECT_GE(index, 0) << SDL_GetError();
  id = SDL_JoystickGetDeviceInstanceID(index);
  joystick = SDL_JoystickOpen(index);
  EXPECT_NE(joystick, nullptr) << SDL_GetError();
}

VirtualPad::~VirtualPad() { detach(); }

void VirtualPad::detach() {
  if (!joystick) return;
  SDL_JoystickClose(joystick);
  joystick = nullptr;
  // Device indices move down as other devices go: detach by instance id.
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  pump();
}

void VirtualPad::button(SDL_GameControllerButton b, bool down) {
  SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0);
}

void VirtualPad::axis(SDL_GameControllerAxis a, float v) {
  SDL_JoystickSetVirtualAxis(joystick, a, static_cast<Sint16>(v * 32767.0f));
  SDL_JoystickUpdate();
}

void InputTest::SetUpTestSuite() { start(); }

void start() {
  if (s_window.window) return;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // The hidden window never has keyboard focus, which would hold back controller presses.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  ASSERT_EQ(port::platform::startSdl(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0)
      << SDL_GetError();
  s_window = testgl::openGameWindow(1024, 768);
  ASSERT_NE(s_window.window, nullptr) << SDL_GetError();
  port::platform::setInputClock(&clock);
  engine();
}

void InputTest::SetUp() {
  advance(10000);
  pump();
  port::platform::inputReset();
  port::platform::menuFocusSetCount(0);
  port::platform::menuFocusTakeCommand();
  int px = 0, py = 0;
  port::platform::menuFocusTakeScroll(&px, &py);
  port::platform::setPlatformerModeSetting(false);
  for (int i = 0; i < 4; ++i) midp::Runtime::getRuntime()->getPointerStatus(i).state = 0;
  if (engine()->getSceneGame()) gameState(SceneGame::STATE_PAUSE);
  ASSERT_EQ(display()->getCurrent(), static_cast<midp::Displayable*>(engine()));
  // Outside gameplay the pass drops any held direction.
  port::platform::inputUpdate();
  take();
}

void InputTest::TearDown() {
  pump();
  take();
}

}  // namespace inputrig
