#pragma once
// The base of every window part: a rectangle in its parent's client coordinates that draws itself
// and may take pointer events. render(g, a, b) draws at (b + x, a + y): a is the y and b the x at
// which the parent's client space starts.
class QuadManager;
namespace midp {
class Graphics;
}  // namespace midp

namespace UI {

class Window;

class WindowElement {
 public:
  WindowElement();
  WindowElement(int x, int y, int width, int height);
  virtual ~WindowElement() = default;
  WindowElement(WindowElement const&) = delete;
  WindowElement& operator=(WindowElement const&) = delete;

  virtual void update(int dt) { (void)dt; }
  virtual void render(midp::Graphics* g, int a, int b) = 0;
  // True when the element used the event; x, y are relative to the element (or as its owner says).
  virtual bool pointerPressed(int x, int y, int pointer) { return (void)x, (void)y, (void)pointer, false; }
  virtual bool pointerReleased(int x, int y, int pointer) { return (void)x, (void)y, (void)pointer, false; }
  virtual bool pointerDragged(int x, int y, int pointer) { return (void)x, (void)y, (void)pointer, false; }
  virtual void setX(int v) { x_ = v; }
  virtual void setY(int v) { y_ = v; }
  virtual void setWidth(int v) { width_ = v; }
  virtual void setHeight(int v) { height_ = v; }
  virtual void setPosition(int x, int y) { x_ = x, y_ = y; }
  virtual void setDimensions(int w, int h) { width_ = w, height_ = h; }
  virtual int getX() const { return x_; }
  virtual int getY() const { return y_; }
  virtual int getWidth() const { return width_; }
  virtual int getHeight() const { return height_; }
  // Strictly inside: the left and top border lines are outside.
  virtual bool contains(int x, int y) const;
  virtual int toRelativeX(int x) const { return x - x_; }
  virtual int toRelativeY(int y) const { return y - y_; }

  Window* getOwner() const { return owner_; }

 protected:
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  Window* owner_ = nullptr;
  QuadManager* quads_ = nullptr;  // the engine's, null without an engine
};

// Whether the pointer event being handled came from the mouse: the store hands windows the source
// noted when the event arrived; outside its dispatch the shell is asked.
bool pointerIsMouse();

}  // namespace UI
