#pragma once
// The horizontal carousel of the game's windows: equal notches, one element each, flicked left and
// right; it settles with the nearest notch centred (the selection) and glides to a notch it is sent
// to. Looped sliders wrap around. An empty slider (or one without a notch width) does nothing.
#include <vector>

#include "game/ui/Controls.h"
#include "game/ui/WindowElement.h"

namespace UI {

class NotchedSlider : public WindowElement {
 public:
  static constexpr int REACHED = 50, SETTLE_BAND = 4;
  static constexpr float SETTLE_SPEED = 500.5f, PULL = 2000.0f, GLIDE = 5.0f;
  NotchedSlider();
  ~NotchedSlider() override;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  // x relative to the slider.
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;

  // The slider owns e; set the slider's height first.
  void addItem(WindowElement* e);
  void setNotchWidth(int w);
  void setRenderExtra(int n) { renderExtra_ = n; }
  void setLooped(bool v) { looped_ = v; }
  void setTargetNotch(int n) { target_ = n; }
  WindowElement* getSelectedItem() const { return selected_; }
  int getSelectedNotch() const { return selectedNotch_; }
  int getTargetNotch() const { return target_; }
  int getItemCount() const { return static_cast<int>(items_.size()); }
  // Null outside 0 … count − 1.
  WindowElement* getItem(int i) const { return i >= 0 && i < getItemCount() ? items_[static_cast<size_t>(i)] : nullptr; }
  bool isDragging() const { return dragging_; }
  bool isIdle() const { return velocity_ == 0 && !dragging_; }
  bool isLooped() const { return looped_; }
  bool canPrev() const;
  bool canNext() const;
  void prev();
  void next();
  float getPosition() const { return position_; }
  void setStripPosition(float p) { position_ = p; }
  float getVelocity() const { return velocity_; }
  void setVelocity(float v) { velocity_ = v; }
  int getNotchWidth() const { return notchWidth_; }

 private:
  bool empty() const { return items_.empty() || notchWidth_ <= 0; }
  int currentNotch() const { return target_ != -1 ? target_ : selectedNotch_; }
  void selectNotch();

  std::vector<WindowElement*> items_;
  float position_ = 0, velocity_ = 0;
  int lastPointerX_ = 0;
  bool dragging_ = false;
  WindowElement* selected_ = nullptr;
  int selectedNotch_ = 0, target_ = -1, notchWidth_ = 0, renderExtra_ = 0, dragDistance_ = 0;
  bool looped_ = true;
};

// One string in font 9.
class NotchedItemStringId : public WindowElement {
 public:
  static constexpr int WIDTH = 250, HEIGHT = 40, FONT = 9;
  explicit NotchedItemStringId(int stringId) : WindowElement(0, 0, WIDTH, HEIGHT), stringId_(stringId) {}
  void render(midp::Graphics* g, int a, int b) override;
  int getStringId() const { return stringId_; }

 private:
  int stringId_;
};

// A one-notch slider between a left and a right arrow.
class ChapterArrowedScroller : public NotchedSlider {
 public:
  static constexpr int HEIGHT = 60, ARROW_GAP = 48;
  ChapterArrowedScroller() = default;
  void set(bool looped, int x, int y, int notchWidth);
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  LeftArrowButton& getLeftArrow() { return left_; }
  RightArrowButton& getRightArrow() { return right_; }

 private:
  LeftArrowButton left_;
  RightArrowButton right_;
};

}  // namespace UI
