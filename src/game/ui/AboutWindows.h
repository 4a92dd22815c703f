#pragma once
// The text windows of the menus: the about menu's carousel, which sends the menu scene to the
// centred entry's state, and the about and help windows, one long wrapped text in a scrollable
// inner window.
#include <memory>

#include "game/TextManager.h"
#include "game/ui/Controls.h"
#include "game/ui/NotchedSlider.h"
#include "game/ui/Window.h"

namespace UI {

// When the panel contains (x, y): that pointer operation of the panel with the point made relative
// to it, and true whatever the operation answered; otherwise nothing and false.
bool forwardToPanel(Window* panel, int x, int y, int pointer, bool (Window::*op)(int, int, int));

class AboutMenu;

class AboutMenuItem : public WindowElement {
 public:
  static constexpr int WIDTH = 560, FONT = 4;
  explicit AboutMenuItem(int stringId);
  ~AboutMenuItem() override = default;
  void render(midp::Graphics* g, int a, int b) override;
  int getStringId() const { return stringId_; }

 private:
  int stringId_;
};

// A tap (a release without a drag) chooses the centred entry, wherever on the panel it lands.
class AboutMenuPanel : public NotchedSlider {
 public:
  static constexpr int WIDTH = 530, HEIGHT = 80, NOTCH = 560;
  explicit AboutMenuPanel(AboutMenu* owner);
  ~AboutMenuPanel() override = default;
  bool pointerReleased(int x, int y, int pointer) override;

 private:
  AboutMenu* owner_;
};

// Stays in the store, hidden, after a choice while the menu scene moves on.
class AboutMenu : public TitledWindow {
 public:
  static constexpr int TITLE = 2049, SUBTITLE = 2396;
  AboutMenu();
  ~AboutMenu() override = default;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  void setHidden(bool v) { hidden_ = v; }
  bool isHidden() const { return hidden_; }
  AboutMenuPanel& getPanel() { return panel_; }
  LeftArrowButton& getLeftArrow() { return left_; }
  RightArrowButton& getRightArrow() { return right_; }

 private:
  bool hidden_ = false;
  AboutMenuPanel panel_;
  LeftArrowButton left_;
  RightArrowButton right_;
};

// One long text wrapped in font 2 to the inner window's client width.
class ScrolledText : public WindowElement {
 public:
  static constexpr int FONT = 2;
  ScrolledText(Window* inner, int stringId);
  ~ScrolledText() override = default;
  void render(midp::Graphics* g, int a, int b) override;
  WrappedString const& getText() const { return text_; }

 private:
  WrappedString text_;
};

class AboutText : public ScrolledText {
 public:
  explicit AboutText(Window* inner);
};

class HelpText : public ScrolledText {
 public:
  explicit HelpText(Window* inner);
};

// A titled window around an inner scrollable window holding the text.
class TextWindow : public TitledWindow {
 public:
  static constexpr int INNER_W_MARGIN = 220, INNER_H = 470;
  TextWindow(int titleId, int subtitleId, bool dragTitled);
  ~TextWindow() override = default;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  Window* getInner() const { return inner_.get(); }

 protected:
  std::unique_ptr<Window> inner_;

 private:
  bool dragTitled_;
};

// The about text, the dynamic string the engine fills.
class AboutWindow : public TextWindow {
 public:
  static constexpr int TITLE = 2049, SUBTITLE = 2396, TEXT = -11;
  AboutWindow();
};

class HelpWindow : public TextWindow {
 public:
  static constexpr int TITLE = 2051, SUBTITLE = 2396, TEXT = 2052;
  HelpWindow();
};

}  // namespace UI
