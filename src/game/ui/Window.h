#pragma once
// A window of the game's window framework, as the window store drives it: pointer input, a frame
// step and drawing. The concrete windows override what they use.
namespace midp {
class Graphics;
}  // namespace midp

namespace UI {

class Window {
 public:
  virtual ~Window() = default;
  // True when the window took the event.
  virtual bool pointerPressed(int x, int y, int pointer) { return (void)x, (void)y, (void)pointer, true; }
  virtual bool pointerDragged(int x, int y, int pointer) { return (void)x, (void)y, (void)pointer, true; }
  virtual bool pointerReleased(int x, int y, int pointer) { return (void)x, (void)y, (void)pointer, true; }
  virtual void update(int dt) { (void)dt; }
  virtual void render(midp::Graphics* g) { (void)g; }
};

}  // namespace UI
