#include "game/ui/ConfirmationWindow.h"

#include "game/AppEngine.h"
#include "game/ui/WindowStore.h"
#include "runtime/display/Graphics.h"

namespace UI {

namespace {
constexpr int W = Window::SCREEN_WIDTH, H = Window::SCREEN_HEIGHT;

// Press, drag and release over a row of buttons: the first that contains the point gets it.
bool pressFirst(std::initializer_list<MajorButton*> buttons, int x, int y, int p) {
  for (MajorButton* b : buttons)
    if (b->contains(x, y)) return b->pointerPressed(x, y, p), true;
  return false;
}

void unpressLeft(std::initializer_list<MajorButton*> buttons, int x, int y) {
  for (MajorButton* b : buttons)
    if (b->isPressed() && !b->contains(x, y)) b->unpress();
}
}  // namespace

// ---- ConfirmationWindow

ConfirmationWindow::ConfirmationWindow(int textId, int buttonId) : ConfirmationWindow(textId, NO_BUTTON, buttonId) {}

ConfirmationWindow::ConfirmationWindow(int textId, int firstId, int secondId)
    : frame_(110, 0, W - 220, 0), first_(firstId), second_(secondId) {
  sharedConstruction(textId);
}

void ConfirmationWindow::sharedConstruction(int textId) {
  text_.wrapString(textId, textFont_, width_ - 440);
  const int h = text_.getWrappedTextHeight();
  frame_.setY((height_ - (h + 220)) >> 1);
  frame_.setHeight(h + 220);
  const int w1 = first_.getWidth(), w2 = second_.getWidth(), h2 = second_.getHeight();
  const int y = height_ - h2 - 40;
  second_.setPosition(width_ - w2 - 60, y);
  first_.setPosition(width_ - w2 - 76 - w1, y);
}

void ConfirmationWindow::render(midp::Graphics* g, int a, int b) {
  frame_.render(g, a, b);
  if (g) text_.draw(g, b + frame_.getX() + 110, a + frame_.getY() + 110, 1 | 8);
  if (present(first_)) first_.render(g, a, b);
  if (present(second_)) second_.render(g, a, b);
}

bool ConfirmationWindow::pointerPressed(int x, int y, int p) {
  if (present(first_) && first_.contains(x, y)) return first_.pointerPressed(x, y, p), true;
  if (present(second_) && second_.contains(x, y)) return second_.pointerPressed(x, y, p), true;
  return false;
}

bool ConfirmationWindow::pointerDragged(int x, int y, int) {
  unpressLeft({&first_, &second_}, x, y);
  return false;
}

bool ConfirmationWindow::pointerReleased(int x, int y, int p) {
  if (present(first_) && first_.contains(x, y)) {
    first_.pointerReleased(x, y, p);
    close(1);
    return true;
  }
  if (first_.isPressed()) first_.unpress();
  if (present(second_) && second_.contains(x, y)) {
    second_.pointerReleased(x, y, p);
    close(2);
    return true;
  }
  if (second_.isPressed()) second_.unpress();
  return false;
}

// ---- PleaseWaitWindow

PleaseWaitWindow::PleaseWaitWindow() : frame_(46, 0, W - 92, 0), success_(SUCCESS), retry_(RETRY), back_(BACK) {
  for (MajorButton* b : {&success_, &retry_, &back_}) b->setPosition(OFF_SCREEN, OFF_SCREEN);
  text_.wrapString(WAIT_TEXT, FONT, width_ - 132);
  const int h = text_.getWrappedTextHeight();
  frame_.setY((height_ - h - 90) >> 1);
  frame_.setHeight(h + 90);
  if (AppEngine* e = AppEngine::getCanvas()) e->getWindowStore()->getNetworkWaitEffect().play(width_ / 2, frame_.getY() + h + 53);
}

void PleaseWaitWindow::message(int textId) {
  text_.wrapString(textId, FONT, width_ - 132);
  const int h = text_.getWrappedTextHeight();
  frame_.setY((height_ - h - 40) >> 1);
  frame_.setHeight(h + 40);
}

void PleaseWaitWindow::Succeeded(int textId) {
  message(textId);
  success_.setPosition(width_ - success_.getWidth() - 5, height_ - success_.getHeight() - 5);
}

void PleaseWaitWindow::Failed(int textId) {
  message(textId);
  const int wb = back_.getWidth(), wr = retry_.getWidth(), y = height_ - back_.getHeight() - 5;
  back_.setPosition(width_ - wb - 5, y);
  retry_.setPosition(width_ - wb - wr - 10, y);
}

void PleaseWaitWindow::render(midp::Graphics* g, int a, int b) {
  frame_.render(g, a, b);
  if (g) text_.draw(g, b + width_ / 2, a + frame_.getY() + 20, 2 | 8);
  success_.render(g, a, b);
  retry_.render(g, a, b);
  back_.render(g, a, b);
}

bool PleaseWaitWindow::pointerPressed(int x, int y, int p) { return pressFirst({&success_, &back_, &retry_}, x, y, p); }

bool PleaseWaitWindow::pointerDragged(int x, int y, int) {
  unpressLeft({&success_, &back_, &retry_}, x, y);
  return false;
}

bool PleaseWaitWindow::pointerReleased(int x, int y, int p) {
  struct Choice {
    MajorButton* button;
    WindowResult result;
  };
  for (Choice c : {Choice{&success_, 3}, Choice{&back_, 2}, Choice{&retry_, 1}}) {
    if (c.button->contains(x, y)) {
      c.button->pointerReleased(x, y, p);
      close(c.result);
      return true;
    }
    if (c.button->isPressed()) c.button->unpress();
  }
  return false;
}

// ---- PopupBox

PopupBox::PopupBox(int textId) : frame_(0, 0, W, 0) {
  text_.wrapString(textId, FONT, width_ - 16);
  TextManager* text = TextManager::getDefault();
  const int line = text ? text->getLineHeight(FONT) : 0;
  frame_.setHeight(line + text_.getWrappedTextHeight() + 17);
}

void PopupBox::update(int dt) {
  if (shown_ <= DELAY_MS) shown_ += dt;
}

void PopupBox::render(midp::Graphics* g, int a, int b) {
  if (g) {
    g->setColor(0);
    g->fillRect(0, 0, 1, 1);
  }
  frame_.render(g, a, b);
  if (g == nullptr) return;
  text_.draw(g, 8, 12, 1 | 8);
  TextManager* text = TextManager::getDefault();
  if (shown_ >= DELAY_MS && text)
    text->drawString(g, PROMPT, PROMPT_FONT, width_ - 5, frame_.getY() + frame_.getHeight() - 5, 4 | 32);
}

bool PopupBox::pointerReleased(int, int, int) {
  if (shown_ <= DELAY_MS - 1) return false;
  close(1);
  return true;
}

}  // namespace UI
