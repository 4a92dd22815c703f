#pragma once
// A window: elements in a scrollable client area inside margins, with scroll bars shown as the
// content needs them, closing with a numeric result. Titled windows and windows with a stretched
// background are built on it.
#include <vector>

#include "game/ui/Controls.h"
#include "game/ui/WindowElement.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

namespace UI {

using WindowResult = int;

class VerticalScrollBar;
class HorizontalScrollBar;

class Window : public WindowElement {
 public:
  static constexpr int SCREEN_WIDTH = 1024, SCREEN_HEIGHT = 768, MARGIN = 10;

  Window();
  Window(int x, int y, int width, int height);
  ~Window() override;

  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  void setX(int v) override;
  void setY(int v) override;
  void setWidth(int v) override;
  void setHeight(int v) override;
  void setPosition(int x, int y) override;
  void setDimensions(int w, int h) override;
  virtual void render(midp::Graphics* g) { render(g, 0, 0); }

  // The window owns e from now on.
  WindowElement* addElement(WindowElement* e);
  // e back to the caller (not deleted), or null when it is not in the list.
  WindowElement* removeElement(WindowElement* e);
  WindowElement* getElement(int index) const;
  int getElementCount() const { return static_cast<int>(elements_.size()); }

  void close(WindowResult r) { closed_ = true, result_ = r; }
  bool isClosed() const { return closed_; }
  WindowResult getWindowResult() const { return result_; }
  void clearClosed() { closed_ = false, result_ = 0; }
  void setDeleteOnClosed(bool v) { deleteOnClosed_ = v; }
  bool deleteOnClosed() const { return deleteOnClosed_; }

  // Kept within [−client max, 0].
  void setClientOffsetX(int v);
  void setClientOffsetY(int v);
  int getClientOffsetX() const { return offsetX_; }
  int getClientOffsetY() const { return offsetY_; }
  int getClientMaxX() const { return maxX_; }
  int getClientMaxY() const { return maxY_; }
  int getClientX() const { return clientX_; }
  int getClientY() const { return clientY_; }
  int getClientWidth() const { return clientW_; }
  int getClientHeight() const { return clientH_; }
  int getContentWidth() const { return contentW_; }
  int getContentHeight() const { return contentH_; }
  int getMarginX() const { return marginX_; }
  int getMarginY() const { return marginY_; }
  void setMargins(int x, int y) { marginX_ = x, marginY_ = y; }

  void adjustClientArea();
  void adjustScrollBars();
  void showVerticalScrollbar();
  void showHorizontalScrollbar();
  VerticalScrollBar* getVerticalBar() const { return vbar_; }
  HorizontalScrollBar* getHorizontalBar() const { return hbar_; }

 private:
  enum class Op { Press, Release, Drag };
  bool route(Op op, int x, int y, int pointer);

  int marginX_ = MARGIN, marginY_ = MARGIN;
  int clientX_ = 0, clientY_ = 0, clientW_ = 0, clientH_ = 0;
  int maxX_ = 0, maxY_ = 0;
  int offsetX_ = 0, offsetY_ = 0;
  int lastX_ = 0, lastY_ = 0;
  std::vector<WindowElement*> elements_;
  int contentW_ = 0, contentH_ = 0;
  VerticalScrollBar* vbar_ = nullptr;
  HorizontalScrollBar* hbar_ = nullptr;
  bool closed_ = false;
  WindowResult result_ = 0;
  bool deleteOnClosed_ = true;
};

// A scroll bar of a window, in the window's client coordinates; coasts after a drag scroll.
class ScrollBar : public WindowElement {
 public:
  explicit ScrollBar(Window* window) : window_(window) {}
  void update(int dt) override;
  virtual int getOffset() const = 0;
  virtual void setOffset(int v) = 0;
  void setScrolling(bool on);
  bool isScrolling() const { return scrolling_; }
  float getVelocity() const { return velocity_; }
  void setVelocity(float v) { velocity_ = v; }

 protected:
  Window* window_;
  bool scrolling_ = false;
  int lastOffset_ = 0;
  float velocity_ = 0;  // offset units per second
};

class VerticalScrollBar : public ScrollBar {
 public:
  static constexpr int WIDTH = 16;
  explicit VerticalScrollBar(Window* window);
  void render(midp::Graphics* g, int a, int b) override;
  int getOffset() const override { return window_->getClientOffsetY(); }
  void setOffset(int v) override { window_->setClientOffsetY(v); }
};

class HorizontalScrollBar : public ScrollBar {
 public:
  static constexpr int HEIGHT = 10;
  explicit HorizontalScrollBar(Window* window);
  void render(midp::Graphics* g, int a, int b) override;
  int getOffset() const override { return window_->getClientOffsetX(); }
  void setOffset(int v) override { window_->setClientOffsetX(v); }
};

// Dragging a scroll thumb with the mouse, across windows; the store calls these with screen points.
void thumbPressed(int x, int y);
bool thumbMoved(int x, int y, bool released);
Window* thumbWindow();

// Full screen with a frame that each subclass places, upper-case titles and a close button (1).
class TitledWindow : public Window {
 public:
  static constexpr int CLOSE_STRING = 2095, TITLE_FONT = 16, SUBTITLE_FONT = 17;
  TitledWindow(int titleId, int subtitleId);
  void setTitles(int titleId, int subtitleId);
  void setShowBackground(bool v) { showBackground_ = v; }
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  BorderedElement& getFrame() { return frame_; }
  MajorButton& getCloseButton() { return closeButton_; }
  midp::String* getTitle() const { return title_; }
  midp::String* getSubtitle() const { return subtitle_; }

 protected:
  midp::ReferenceCountedPointer<midp::String> title_, subtitle_;
  BorderedElement frame_;
  MajorButton closeButton_;
  bool showBackground_ = true;
};

// A window whose quad background is stretched to its rectangle.
class WindowWithBackground : public Window {
 public:
  WindowWithBackground(int x, int y, int width, int height) : Window(x, y, width, height) {}
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
};

}  // namespace UI
