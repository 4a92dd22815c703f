#include "game/ui/AboutWindows.h"

#include "game/AppEngine.h"
#include "game/Scene.h"
#include "game/TextManager.h"
#include "runtime/display/Graphics.h"

namespace UI {

bool forwardToPanel(Window* panel, int x, int y, int pointer, bool (Window::*op)(int, int, int)) {
  if (panel == nullptr || !panel->contains(x, y)) return false;
  (panel->*op)(panel->toRelativeX(x), panel->toRelativeY(y), pointer);
  return true;
}

// ---- about menu

AboutMenuItem::AboutMenuItem(int stringId) : WindowElement(0, 0, WIDTH, 0), stringId_(stringId) {
  if (TextManager* text = TextManager::getDefault()) height_ = text->getLineHeight(FONT);
}

void AboutMenuItem::render(midp::Graphics* g, int a, int b) {
  TextManager* text = TextManager::getDefault();
  if (text && g) text->drawString(g, stringId_, FONT, b + x_ + width_ / 2, a + y_ + height_ / 2, 2 | 16);
}

AboutMenuPanel::AboutMenuPanel(AboutMenu* owner) : owner_(owner) {
  setDimensions(WIDTH, HEIGHT);
  setNotchWidth(NOTCH);
  setRenderExtra(2);
  for (int id : {2049, 2311, 2312, 2313}) addItem(new AboutMenuItem(id));
  setStripPosition(NOTCH / 2);
}

bool AboutMenuPanel::pointerReleased(int x, int y, int pointer) {
  auto* item = dynamic_cast<AboutMenuItem*>(getSelectedItem());
  if (!isDragging() && item != nullptr) {
    SceneMenu::MenuState state = SceneMenu::MENU_STATE_NONE;
    switch (item->getStringId()) {
      case 2049: state = SceneMenu::MENU_STATE_ABOUT_14; break;
      case 2311: state = SceneMenu::MENU_STATE_ABOUT_23; break;
      case 2312: state = SceneMenu::MENU_STATE_ABOUT_24; break;
      case 2313: state = SceneMenu::MENU_STATE_ABOUT_25; break;
      default: break;
    }
    AppEngine* e = AppEngine::getCanvas();
    if (SceneMenu* menu = e ? e->getSceneMenu() : nullptr; menu && state != SceneMenu::MENU_STATE_NONE)
      menu->stateTransition(state);
    if (owner_) owner_->setHidden(true);
  }
  return NotchedSlider::pointerReleased(x, y, pointer);
}

AboutMenu::AboutMenu() : TitledWindow(TITLE, SUBTITLE), panel_(this) {
  frame_.setPosition(110, 290);
  frame_.setDimensions(804, 180);
  const int fx = frame_.getX(), fy = frame_.getY(), fw = frame_.getWidth(), fh = frame_.getHeight();
  panel_.setPosition((width_ - AboutMenuPanel::WIDTH) >> 1, fy + ((fh - AboutMenuPanel::HEIGHT) >> 1) - 28);
  const int py = panel_.getY(), ph = panel_.getHeight();
  left_.setPosition(fx + 36, py + ((ph - left_.getHeight()) >> 1));
  right_.setPosition(fx + fw - left_.getWidth() - 36, py + ((ph - right_.getHeight()) >> 1));
}

void AboutMenu::update(int dt) {
  if (hidden_) return;
  TitledWindow::update(dt);
  panel_.update(dt);
}

void AboutMenu::render(midp::Graphics* g, int a, int b) {
  if (hidden_) return;
  TitledWindow::render(g, a, b);
  panel_.render(g, a, b);
  right_.render(g, a, b);
  left_.render(g, a, b);
}

bool AboutMenu::pointerPressed(int x, int y, int pointer) {
  if (hidden_) return false;
  TitledWindow::pointerPressed(x, y, pointer);
  if (panel_.contains(x, y)) panel_.pointerPressed(panel_.toRelativeX(x), y, pointer);
  return true;
}

// A drag that leaves the panel ends there without choosing: the panel is still dragging.
bool AboutMenu::pointerDragged(int x, int y, int pointer) {
  if (hidden_) return false;
  TitledWindow::pointerDragged(x, y, pointer);
  if (panel_.contains(x, y))
    panel_.pointerDragged(panel_.toRelativeX(x), y, pointer);
  else if (panel_.isDragging())
    panel_.pointerReleased(panel_.toRelativeX(x), y, pointer);
  return true;
}

bool AboutMenu::pointerReleased(int x, int y, int pointer) {
  if (hidden_) return false;
  TitledWindow::pointerReleased(x, y, pointer);
  if (right_.contains(x, y)) {
    panel_.next();
    right_.pointerReleased(x, y, pointer);
  } else if (left_.contains(x, y)) {
    panel_.prev();
    left_.pointerReleased(x, y, pointer);
  } else if (panel_.contains(x, y)) {
    panel_.pointerReleased(panel_.toRelativeX(x), y, pointer);
  }
  return true;
}

// ---- about and help

ScrolledText::ScrolledText(Window* inner, int stringId)
    : WindowElement(0, 0, inner ? inner->getClientWidth() - 21 : 0, 0) {
  text_.wrapString(stringId, FONT, width_ - 10);
  height_ = text_.getWrappedTextHeight();
}

void ScrolledText::render(midp::Graphics* g, int a, int b) { text_.draw(g, b + x_ + 5, a + y_, 1 | 8); }

AboutText::AboutText(Window* inner) : ScrolledText(inner, AboutWindow::TEXT) {}

HelpText::HelpText(Window* inner) : ScrolledText(inner, HelpWindow::TEXT) {}

TextWindow::TextWindow(int titleId, int subtitleId, bool dragTitled)
    : TitledWindow(titleId, subtitleId),
      inner_(new Window(110, (height_ - INNER_H) / 2, width_ - INNER_W_MARGIN, INNER_H)),
      dragTitled_(dragTitled) {
  frame_.setPosition(inner_->getX(), inner_->getY());
  frame_.setDimensions(inner_->getWidth(), inner_->getHeight());
}

void TextWindow::update(int dt) {
  TitledWindow::update(dt);
  inner_->update(dt);
}

void TextWindow::render(midp::Graphics* g, int a, int b) {
  TitledWindow::render(g, a, b);
  inner_->render(g, a, b);
}

bool TextWindow::pointerPressed(int x, int y, int pointer) {
  TitledWindow::pointerPressed(x, y, pointer);
  return forwardToPanel(inner_.get(), x, y, pointer, &Window::pointerPressed);
}

bool TextWindow::pointerReleased(int x, int y, int pointer) {
  TitledWindow::pointerReleased(x, y, pointer);
  return forwardToPanel(inner_.get(), x, y, pointer, &Window::pointerReleased);
}

bool TextWindow::pointerDragged(int x, int y, int pointer) {
  if (dragTitled_) TitledWindow::pointerDragged(x, y, pointer);
  return forwardToPanel(inner_.get(), x, y, pointer, &Window::pointerDragged);
}

// The about window leaves drags to its text alone; the help window lets its close button see them.
AboutWindow::AboutWindow() : TextWindow(TITLE, SUBTITLE, false) { inner_->addElement(new AboutText(inner_.get())); }

HelpWindow::HelpWindow() : TextWindow(TITLE, SUBTITLE, true) { inner_->addElement(new HelpText(inner_.get())); }

}  // namespace UI
