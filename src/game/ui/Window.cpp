#include "game/ui/Window.h"

#include <algorithm>
#include <cmath>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/QuadManager.h"
#include "game/TextManager.h"
#include "game/ui/WindowStore.h"
#include "runtime/display/Graphics.h"

namespace UI {

namespace {
QuadManager* engineQuads() {
  AppEngine* e = AppEngine::getCanvas();
  return e ? e->getQuadManager() : nullptr;
}

// The one thumb being dragged, shared by all windows.
struct ThumbDrag {
  Window* window = nullptr;
  bool vertical = false;
  float anchor = 0;
  int pressX = 0, pressY = 0;
} s_thumb;

struct Thumb {
  ScrollBar* bar;
  float range, length, travel, position;
};

bool thumbOf(Window* w, bool vertical, Thumb& t) {
  ScrollBar* bar = vertical ? static_cast<ScrollBar*>(w->getVerticalBar()) : w->getHorizontalBar();
  if (bar == nullptr) return false;
  const float range = static_cast<float>(vertical ? w->getClientMaxY() : w->getClientMaxX());
  if (range <= 0) return false;
  const float c = static_cast<float>(vertical ? w->getClientHeight() : w->getClientWidth());
  const float l = static_cast<float>(vertical ? bar->getHeight() : bar->getWidth());
  t.bar = bar;
  t.range = range;
  t.length = c / (c + range) * l;
  t.travel = l - t.length;
  t.position = t.travel * static_cast<float>(-(vertical ? w->getClientOffsetY() : w->getClientOffsetX())) / range;
  return t.travel > 0;
}

void thumbTo(Window* w, bool vertical, float p) {
  Thumb t{};
  if (!thumbOf(w, vertical, t)) return;
  const int e = static_cast<int>(std::lround(p / t.travel * t.range));
  if (vertical)
    w->setClientOffsetY(-e);
  else
    w->setClientOffsetX(-e);
}

bool grabThumb(Window* w, int x, int y) {
  if (!pointerIsMouse()) return false;
  for (bool vertical : {true, false}) {
    Thumb t{};
    if (!thumbOf(w, vertical, t)) continue;
    ScrollBar* bar = t.bar;
    const bool hit = vertical ? x >= bar->getX() - 10 && x < bar->getX() + bar->getWidth() + 10 && y >= bar->getY() &&
                                    y < bar->getY() + bar->getHeight()
                              : y >= bar->getY() - 10 && y < bar->getY() + bar->getHeight() + 10 && x >= bar->getX() &&
                                    x < bar->getX() + bar->getWidth();
    if (!hit) continue;
    const float along = static_cast<float>(vertical ? y - bar->getY() : x - bar->getX());
    const float grip = t.position <= along && along < t.position + t.length ? along - t.position : t.length / 2;
    thumbTo(w, vertical, along - grip);
    bar->setVelocity(0);
    s_thumb.window = w;
    s_thumb.vertical = vertical;
    s_thumb.anchor = static_cast<float>(vertical ? s_thumb.pressY : s_thumb.pressX) - along + grip;
    return true;
  }
  return false;
}
}  // namespace

// ---- WindowElement

WindowElement::WindowElement() : quads_(engineQuads()) {}

WindowElement::WindowElement(int x, int y, int width, int height)
    : x_(x), y_(y), width_(width), height_(height), quads_(engineQuads()) {}

bool WindowElement::contains(int x, int y) const {
  const int dx = x - x_, dy = y - y_;
  return dx > 0 && dx < width_ && dy > 0 && dy < height_;
}

bool pointerIsMouse() {
  const int noted = WindowStore::dispatchedFromMouse();
  return noted >= 0 ? noted != 0 : inputHooks().pointerMouse();
}

// ---- Window

Window::Window() : Window(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT) {}

Window::Window(int x, int y, int width, int height) : WindowElement(x, y, width, height) { adjustClientArea(); }

Window::~Window() {
  for (WindowElement* e : elements_) delete e;
  delete vbar_;
  delete hbar_;
  if (s_thumb.window == this) s_thumb.window = nullptr;
}

WindowElement* Window::addElement(WindowElement* e) {
  if (e == nullptr) return nullptr;
  contentW_ = std::max(contentW_, e->getX() + e->getWidth() + 5);
  contentH_ = std::max(contentH_, e->getY() + e->getHeight() + 5);
  elements_.push_back(e);
  adjustClientArea();
  return e;
}

WindowElement* Window::removeElement(WindowElement* e) {
  auto it = std::find(elements_.begin(), elements_.end(), e);
  if (it == elements_.end()) return nullptr;
  elements_.erase(it);
  return e;
}

WindowElement* Window::getElement(int index) const {
  return index >= 0 && index < getElementCount() ? elements_[static_cast<size_t>(index)] : nullptr;
}

void Window::setClientOffsetX(int v) {
  if (v > 0) v = 0;
  if (v < -maxX_) v = -maxX_;
  offsetX_ = v;
}

void Window::setClientOffsetY(int v) {
  if (v > 0) v = 0;
  if (v < -maxY_) v = -maxY_;
  offsetY_ = v;
}

// Negative sizes leave an empty client area rather than a negative one.
void Window::adjustClientArea() {
  clientX_ = marginX_ + x_;
  clientY_ = marginY_ + y_;
  clientW_ = std::max(0, width_ - 2 * marginX_);
  clientH_ = std::max(0, height_ - 2 * marginY_);
  maxX_ = std::max(0, static_cast<int>(static_cast<double>(contentW_) - clientW_));
  maxY_ = std::max(0, static_cast<int>(static_cast<double>(contentH_) - clientH_));
  adjustScrollBars();
  setClientOffsetX(offsetX_);
  setClientOffsetY(offsetY_);
}

void Window::adjustScrollBars() {
  if (maxX_ != 0) {
    showHorizontalScrollbar();
  } else if (hbar_ != nullptr) {
    delete hbar_;
    hbar_ = nullptr;
  }
  if (maxY_ != 0) {
    showVerticalScrollbar();
  } else if (vbar_ != nullptr) {
    delete vbar_;
    vbar_ = nullptr;
  }
}

void Window::showVerticalScrollbar() {
  if (vbar_ != nullptr) return;
  vbar_ = new VerticalScrollBar(this);
  vbar_->setPosition(clientW_ - VerticalScrollBar::WIDTH, 0);
  vbar_->setHeight(clientH_);
  clientW_ = std::max(0, clientW_ - VerticalScrollBar::WIDTH);
  maxX_ = std::max(0, static_cast<int>(static_cast<double>(contentW_) - clientW_));
  adjustScrollBars();
}

void Window::showHorizontalScrollbar() {
  if (hbar_ != nullptr) return;
  hbar_ = new HorizontalScrollBar(this);
  hbar_->setPosition(0, clientH_ - HorizontalScrollBar::HEIGHT);
  hbar_->setWidth(clientW_);
  clientH_ = std::max(0, clientH_ - HorizontalScrollBar::HEIGHT);
  maxY_ = std::max(0, static_cast<int>(static_cast<double>(contentH_) - clientH_));
  adjustScrollBars();
}

void Window::update(int dt) {
  for (size_t i = 0; i < elements_.size(); ++i) elements_[i]->update(dt);
  if (vbar_) vbar_->update(dt);
  if (hbar_) hbar_->update(dt);
}

void Window::render(midp::Graphics* g, int, int) {
  if (g != nullptr) {
    const int cx = g->getClipX(), cy = g->getClipY(), cw = g->getClipWidth(), ch = g->getClipHeight();
    const int left = std::max(cx, clientX_), top = std::max(cy, clientY_);
    const int right = std::min(cx + cw, clientX_ + clientW_), bottom = std::min(cy + ch, clientY_ + clientH_);
    g->setClip(left, top, right - left, bottom - top);
    for (WindowElement* e : elements_) e->render(g, clientY_ + offsetY_, clientX_ + offsetX_);
    g->setClip(cx, cy, cw, ch);
  }
  if (quads_) quads_->setGroupVisible(quads::GROUP_FRAME, false);
  if (vbar_) vbar_->render(g, clientY_, clientX_);
  if (hbar_) hbar_->render(g, clientY_, clientX_);
}

bool Window::route(Op op, int x, int y, int pointer) {
  if (op == Op::Press && grabThumb(this, x - marginX_, y - marginY_)) return true;
  const int cx = x - marginX_, cy = y - marginY_;
  for (WindowElement* e : elements_) {
    const int rx = cx - (e->getX() + offsetX_), ry = cy - (e->getY() + offsetY_);
    if (!(rx > 0 && rx < e->getWidth() && ry > 0 && ry < e->getHeight())) continue;
    bool used = false;
    if (op == Op::Press)
      used = e->pointerPressed(rx, ry, pointer);
    else if (op == Op::Release)
      used = e->pointerReleased(rx, ry, pointer);
    else
      used = e->pointerDragged(rx, ry, pointer);
    if (used) return true;
    break;
  }
  switch (op) {
    case Op::Press:
      if (vbar_) vbar_->setScrolling(true);
      if (hbar_) hbar_->setScrolling(true);
      lastX_ = x, lastY_ = y;
      break;
    case Op::Release:
      if (vbar_) vbar_->setScrolling(false);
      if (hbar_) hbar_->setScrolling(false);
      break;
    case Op::Drag: {
      const int lx = lastX_, ly = lastY_;
      lastX_ = x, lastY_ = y;
      setClientOffsetX(x - lx + offsetX_);
      setClientOffsetY(y - ly + offsetY_);
      break;
    }
  }
  return false;
}

bool Window::pointerPressed(int x, int y, int pointer) { return route(Op::Press, x, y, pointer); }
bool Window::pointerReleased(int x, int y, int pointer) { return route(Op::Release, x, y, pointer); }
bool Window::pointerDragged(int x, int y, int pointer) { return route(Op::Drag, x, y, pointer); }

void Window::setX(int v) {
  x_ = v;
  adjustClientArea();
}
void Window::setY(int v) {
  y_ = v;
  adjustClientArea();
}
void Window::setWidth(int v) {
  width_ = v;
  adjustClientArea();
}
void Window::setHeight(int v) {
  height_ = v;
  adjustClientArea();
}
void Window::setPosition(int x, int y) {
  x_ = x, y_ = y;
  adjustClientArea();
}
void Window::setDimensions(int w, int h) {
  width_ = w, height_ = h;
  adjustClientArea();
}

// ---- scroll bars

void ScrollBar::setScrolling(bool on) {
  scrolling_ = on;
  if (on) {
    lastOffset_ = getOffset();
    velocity_ = 0;
  }
}

// A frame without time measures no speed and moves nothing.
void ScrollBar::update(int dt) {
  if (dt <= 0) return;
  const float t = static_cast<float>(dt) * 0.001f;
  const int o = getOffset();
  if (scrolling_) {
    velocity_ = static_cast<float>(lastOffset_ - o) / t;
    lastOffset_ = o;
  } else {
    setOffset(o - static_cast<int>(velocity_ * t));
  }
  const float d = std::fabs(velocity_) * t * 4;
  if (velocity_ > 0) {
    velocity_ -= d;
    if (velocity_ <= 0.001f) velocity_ = 0;
  } else if (velocity_ < 0) {
    velocity_ += d;
    if (velocity_ >= -0.001f) velocity_ = 0;
  }
}

VerticalScrollBar::VerticalScrollBar(Window* window) : ScrollBar(window) { width_ = WIDTH; }

HorizontalScrollBar::HorizontalScrollBar(Window* window) : ScrollBar(window) { height_ = HEIGHT; }

namespace {
// Track and thumb of a bar along its length: vertical places the thumb down, horizontal across.
void renderBar(QuadManager* q, midp::Graphics* g, int px, int py, int w, int h, float client, float range, float offset,
               bool vertical) {
  if (q == nullptr) return;
  q->setGroupVisible(quads::GROUP_SCROLLBAR, true);
  q->setGroupPosition(quads::GROUP_SCROLLBAR, static_cast<float>(px), static_cast<float>(py));
  // The quad layer places meshes in screen coordinates: the track and thumb are given at the group.
  const float gx = static_cast<float>(px), gy = static_cast<float>(py);
  q->setMeshBounds(quads::MESH_TRACK, gx, gy, static_cast<float>(w), static_cast<float>(h), quads::LEFT_TOP);
  const float length = static_cast<float>(vertical ? h : w);
  const float t = client / (client + range) * length;
  const float start = range > 0 ? (-offset / range) * (length - t) : 0.0f;
  if (vertical)
    q->setMeshBounds(quads::MESH_THUMB, gx, gy + start, static_cast<float>(w), t, quads::LEFT_TOP);
  else
    q->setMeshBounds(quads::MESH_THUMB, gx + start, gy, t, static_cast<float>(h), quads::LEFT_TOP);
  if (g != nullptr) q->render(g, quads::LAYER);
  q->setGroupVisible(quads::GROUP_SCROLLBAR, false);
}
}  // namespace

void VerticalScrollBar::render(midp::Graphics* g, int a, int b) {
  renderBar(quads_, g, b + x_, a + y_, width_, height_, static_cast<float>(window_->getClientHeight()),
            static_cast<float>(window_->getClientMaxY()), static_cast<float>(window_->getClientOffsetY()), true);
}

void HorizontalScrollBar::render(midp::Graphics* g, int a, int b) {
  renderBar(quads_, g, b + x_, a + y_, width_, height_, static_cast<float>(window_->getClientWidth()),
            static_cast<float>(window_->getClientMaxX()), static_cast<float>(window_->getClientOffsetX()), false);
}

// ---- thumb dragging

void thumbPressed(int x, int y) {
  s_thumb.window = nullptr;
  s_thumb.pressX = x, s_thumb.pressY = y;
}

bool thumbMoved(int x, int y, bool released) {
  if (s_thumb.window == nullptr || !pointerIsMouse()) return false;
  if (released)
    s_thumb.window = nullptr;
  else
    thumbTo(s_thumb.window, s_thumb.vertical, static_cast<float>(s_thumb.vertical ? y : x) - s_thumb.anchor);
  return true;
}

Window* thumbWindow() { return s_thumb.window; }

// ---- TitledWindow

TitledWindow::TitledWindow(int titleId, int subtitleId) : frame_(0, 0, 0, 0), closeButton_(CLOSE_STRING) {
  setTitles(titleId, subtitleId);
  closeButton_.setPosition(width_ - closeButton_.getWidth() - 69, height_ - closeButton_.getHeight() - 36);
}

void TitledWindow::setTitles(int titleId, int subtitleId) {
  TextManager* text = TextManager::getDefault();
  if (text == nullptr) return;
  midp::String* t = text->getString(titleId);
  title_ = t ? t->toUpperCase() : nullptr;
  subtitle_ = nullptr;
  if (subtitleId != -1) {
    midp::String* s = text->getString(subtitleId);
    subtitle_ = s ? s->toUpperCase() : nullptr;
  }
}

void TitledWindow::update(int) {
  if (closeButton_.isActivated()) {
    closeButton_.reset();
    close(1);
  }
}

void TitledWindow::render(midp::Graphics* g, int a, int b) {
  if (showBackground_) frame_.render(g, a, b);
  closeButton_.render(g, a, b);
  TextManager* text = TextManager::getDefault();
  if (text == nullptr || g == nullptr) return;
  const int h = text->getLineHeight(TITLE_FONT);
  if (title_) text->drawString(g, title_, TITLE_FONT, frame_.getX() + 4, frame_.getY() - 7, 1 | 32);
  if (subtitle_) text->drawString(g, subtitle_, SUBTITLE_FONT, frame_.getX() + 4, frame_.getY() - 7 - h, 1 | 64);
}

bool TitledWindow::pointerPressed(int x, int y, int pointer) {
  if (!closeButton_.contains(x, y)) return false;
  closeButton_.pointerPressed(x, y, pointer);
  return true;
}

bool TitledWindow::pointerReleased(int x, int y, int pointer) {
  if (closeButton_.contains(x, y)) {
    closeButton_.pointerReleased(x, y, pointer);
    return true;
  }
  if (closeButton_.isPressed()) closeButton_.unpress();
  return false;
}

bool TitledWindow::pointerDragged(int x, int y, int) {
  if (closeButton_.isPressed() && !closeButton_.contains(x, y)) closeButton_.unpress();
  return false;
}

// ---- WindowWithBackground

void WindowWithBackground::render(midp::Graphics* g, int a, int b) {
  renderFrame(quads_, g, b + x_, a + y_, width_, height_);
  Window::render(g, a, b);
}

}  // namespace UI
