#pragma once
// Small full-screen windows that tell the player something and wait for a tap: the framed
// confirmation with one or two buttons, the wait window of an online request, and the tutorial
// popup across the top of the screen.
#include "game/TextManager.h"
#include "game/ui/Controls.h"
#include "game/ui/Window.h"

namespace UI {

// Closes with 1 for the first button, 2 for the second; a one-button window has only the second.
class ConfirmationWindow : public Window {
 public:
  static constexpr int TEXT_FONT = 2, NO_BUTTON = -1;
  ConfirmationWindow(int textId, int buttonId);
  ConfirmationWindow(int textId, int firstId, int secondId);
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  BorderedElement& getFrame() { return frame_; }
  MajorButton& getFirstButton() { return first_; }
  MajorButton& getSecondButton() { return second_; }
  WrappedString const& getText() const { return text_; }

 private:
  void sharedConstruction(int textId);
  bool present(MajorButton const& b) const { return b.getStringId() != NO_BUTTON; }
  BorderedElement frame_;
  int textFont_ = TEXT_FONT;
  WrappedString text_;
  MajorButton first_, second_;
};

#define CORVANTA_CONFIRM(Name, text, first, second) \
  class Name : public ConfirmationWindow {          \
   public:                                          \
    Name() : ConfirmationWindow(text, first, second) {} \
  };
CORVANTA_CONFIRM(ExitToBrowserConfirm, 2316, 2053, 2054)
CORVANTA_CONFIRM(NewGameConfirm, 2319, 2053, 2054)
CORVANTA_CONFIRM(TutorialConfirm, 2320, 2053, 2054)
CORVANTA_CONFIRM(EnableShareDataConfirm, 2323, 2053, 2054)
CORVANTA_CONFIRM(DisableShareDataConfirm, 2324, 2053, 2054)
CORVANTA_CONFIRM(ShareDataEnabledConfirm, 2417, ConfirmationWindow::NO_BUTTON, 2095)
CORVANTA_CONFIRM(ShareDataDisabledConfirm, 2418, ConfirmationWindow::NO_BUTTON, 2095)
CORVANTA_CONFIRM(NoStorage, 2423, ConfirmationWindow::NO_BUTTON, 2095)
#undef CORVANTA_CONFIRM

// While waiting it has no button on the screen: only the opening scene ends it, by closing it or by
// turning it into a success (3) or failure (retry 1, back 2) message.
class PleaseWaitWindow : public Window {
 public:
  static constexpr int WAIT_TEXT = 2346, SUCCESS = 2094, RETRY = 2379, BACK = 2095, FONT = 2, OFF_SCREEN = -3000;
  PleaseWaitWindow();
  void Succeeded(int textId);
  void Failed(int textId);
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  BorderedElement& getFrame() { return frame_; }
  MajorButton& getSuccessButton() { return success_; }
  MajorButton& getRetryButton() { return retry_; }
  MajorButton& getBackButton() { return back_; }

 private:
  void message(int textId);
  BorderedElement frame_;
  WrappedString text_;
  MajorButton success_, retry_, back_;
};

// Dismissed by a tap once it has been up for a second.
class PopupBox : public Window {
 public:
  static constexpr int FONT = 2, PROMPT = 2067, PROMPT_FONT = 3, DELAY_MS = 1000;
  explicit PopupBox(int textId);
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerReleased(int x, int y, int pointer) override;
  int getShownTime() const { return shown_; }
  BorderedElement& getFrame() { return frame_; }

 private:
  BorderedElement frame_;
  WrappedString text_;
  int shown_ = 0;
};

}  // namespace UI
