#pragma once
// The parts windows are made of: the stretchable frame, buttons, arrows, the check box, the
// slider, and the two feedback effects the window store owns. Owners test contains() before they
// pass an event on; buttons ignore the point they are given.
#include "game/ui/WindowElement.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

namespace UI {

// Quad assets of the game copy that the controls show.
namespace quads {
constexpr int LAYER = 2;
constexpr int GROUP_BUTTON_EFFECT = 51, GROUP_WAIT_EFFECT = 52, GROUP_SLIDER = 53, GROUP_ARROWS = 55,
              GROUP_SCROLLBAR = 67, GROUP_MAJOR_BUTTON = 69, GROUP_FRAME = 71;
constexpr int MESH_KNOB = 124, MESH_LEFT = 129, MESH_RIGHT = 130, MESH_LEFT_OFF = 131, MESH_RIGHT_OFF = 132,
              MESH_TRACK = 133, MESH_THUMB = 134, MESH_BUTTON = 136;
constexpr int ANIM_BUTTON_EFFECT = 16, ANIM_WAIT_EFFECT = 17, ANIM_FRAME_WIDTH = 18, ANIM_FRAME_HEIGHT = 19;
constexpr int LEFT_TOP = 9, CENTRE = 18;
}  // namespace quads

// Shows the frame group stretched over (x, y, w, h) and draws it (also the windows' background).
void renderFrame(QuadManager* q, midp::Graphics* g, int x, int y, int w, int h);

class BorderedElement : public WindowElement {
 public:
  BorderedElement(int x, int y, int width, int height) : WindowElement(x, y, width, height) {}
  void render(midp::Graphics* g, int a, int b) override;
};

// Pressed on a press, activated on a release (both while enabled); the owner polls and resets.
class Button : public WindowElement {
 public:
  static constexpr int NO_STRING = 2048, FONT = 8, FONT_PRESSED = 7;
  Button();
  explicit Button(int stringId);
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool isPressed() const { return pressed_; }
  bool isActivated() const { return activated_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool v) { enabled_ = v; }
  void unpress() { pressed_ = false; }
  void reset() { activated_ = false; }
  int getStringId() const { return stringId_; }

 protected:
  int stringId_ = NO_STRING;
  int font_ = -1, pressedFont_ = -1;
  bool pressed_ = false, activated_ = false, enabled_ = true;
};

// The big labelled button; a disabled one is a flat grey face. Its label follows the language.
class MajorButton : public Button {
 public:
  static constexpr unsigned DISABLED_SHADOW = 0xff5f6670u, DISABLED_FACE = 0xff959da8u;
  explicit MajorButton(int stringId);
  void render(midp::Graphics* g, int a, int b) override;
  midp::String* getLabel() const { return label_; }

 private:
  void makeLabel();
  int language_ = 0;
  midp::ReferenceCountedPointer<midp::String> label_;
};

class LeftArrowButton : public Button {
 public:
  LeftArrowButton();
  void render(midp::Graphics* g, int a, int b) override;
};

class RightArrowButton : public Button {
 public:
  RightArrowButton();
  void render(midp::Graphics* g, int a, int b) override;
};

class CheckBox : public WindowElement {
 public:
  static constexpr int SIZE = 31, MARK = 0xff0000;
  CheckBox() : WindowElement(0, 0, SIZE, SIZE) {}
  void update(int) override {}
  void render(midp::Graphics* g, int a, int b) override;
  bool pointerReleased(int x, int y, int pointer) override;
  void setChecked(bool v) { checked_ = v; }
  bool getChecked() const { return checked_; }

 private:
  bool checked_ = false;
};

// A value in [0, 1] at rest that coasts after a drag.
class SliderElement : public WindowElement {
 public:
  SliderElement(int width, int height) : WindowElement(0, 0, width, height) {}
  void update(int dt) override;
  float getValue() const { return value_; }
  void setValue(float v) { value_ = lastValue_ = v; }
  float getVelocity() const { return velocity_; }
  bool isDragging() const { return dragging_; }

 protected:
  bool dragging_ = false;
  float lastValue_ = 0, value_ = 0, velocity_ = 0;
};

// x is relative to the slider.
class HorizontalSliderElement : public SliderElement {
 public:
  static constexpr int HEIGHT = 40, LINE = 0x7398b3;
  explicit HorizontalSliderElement(int width) : SliderElement(width, HEIGHT) {}
  void render(midp::Graphics* g, int a, int b) override;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;

 private:
  float at(int x) const { return width_ > 0 ? static_cast<float>(x) / static_cast<float>(width_) : 0.0f; }
};

// The burst where a button was released.
class ButtonEffect {
 public:
  // The effects draw with the quads of the engine running at the time.
  ButtonEffect();
  void play(int x, int y);
  void update(int dt);
  bool isAnimating() const { return animating_; }

 private:
  bool animating_ = false;
};

// The spinner shown while the game waits for the online service.
class NetworkWaitEffect {
 public:
  NetworkWaitEffect();
  // The burst that stop() plays where the spinner was.
  void setBurst(ButtonEffect* burst) { burst_ = burst; }
  void play(int x, int y);
  void update(int dt);
  void stop();
  void hardStop();
  bool isAnimating() const { return animating_; }
  int getX() const { return x_; }
  int getY() const { return y_; }

 private:
  ButtonEffect* burst_ = nullptr;
  int x_ = 0, y_ = 0;
  bool animating_ = false;
};

}  // namespace UI
