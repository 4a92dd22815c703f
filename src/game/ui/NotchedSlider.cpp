#include "game/ui/NotchedSlider.h"

#include <algorithm>
#include <cmath>

#include "game/TextManager.h"
#include "runtime/display/Graphics.h"

namespace UI {

NotchedSlider::NotchedSlider() : WindowElement(0, 0, 0, 0) {}

NotchedSlider::~NotchedSlider() {
  for (WindowElement* e : items_) delete e;
}

void NotchedSlider::addItem(WindowElement* e) {
  if (e == nullptr) return;
  e->setX(0);
  e->setY((height_ - e->getHeight()) >> 1);
  items_.push_back(e);
}

void NotchedSlider::setNotchWidth(int w) {
  notchWidth_ = w;
  position_ = static_cast<float>(w / 2);
}

bool NotchedSlider::canPrev() const { return looped_ || currentNotch() > 0; }

bool NotchedSlider::canNext() const { return looped_ || currentNotch() < getItemCount() - 1; }

void NotchedSlider::prev() {
  if (items_.empty()) return;
  int t = currentNotch() - 1;
  if (t < 0) t = looped_ ? getItemCount() - 1 : 0;
  target_ = t;
}

void NotchedSlider::next() {
  if (items_.empty()) return;
  target_ = looped_ ? (currentNotch() + 1) % getItemCount() : std::min(currentNotch() + 1, getItemCount() - 1);
}

void NotchedSlider::selectNotch() {
  selectedNotch_ = std::clamp(static_cast<int>(position_ / static_cast<float>(notchWidth_)), 0, getItemCount() - 1);
  selected_ = items_[static_cast<size_t>(selectedNotch_)];
}

bool NotchedSlider::pointerPressed(int x, int, int) {
  if (empty()) return false;
  lastPointerX_ = x;
  return false;
}

bool NotchedSlider::pointerDragged(int x, int, int) {
  if (empty()) return false;
  const int dx = x - lastPointerX_;
  target_ = -1;
  dragging_ = true;
  position_ -= static_cast<float>(dx);
  if (!looped_)
    position_ = static_cast<float>(std::clamp(static_cast<int>(position_), notchWidth_ / 2,
                                              std::max(notchWidth_ / 2, notchWidth_ * getItemCount() - notchWidth_ / 2)));
  dragDistance_ += dx;
  lastPointerX_ = x;
  return true;
}

bool NotchedSlider::pointerReleased(int, int, int) {
  if (empty()) return false;
  dragging_ = false;
  return true;
}

// A frame without time measures no speed and moves nothing.
void NotchedSlider::update(int dt) {
  if (empty() || dt <= 0) return;
  const float t = static_cast<float>(dt) * 0.001f;
  const int count = getItemCount();
  const int total = notchWidth_ * count;
  const int h = notchWidth_ / 2;
  if (dragging_) {
    velocity_ = -(static_cast<float>(dragDistance_) / t);
    dragDistance_ = 0;
  } else {
    bool settle = true;
    if (target_ != -1) {
      const float c = static_cast<float>(target_ * notchWidth_ + h);
      if (!looped_) {
        const int d = std::abs(static_cast<int>(position_ - c));
        if (d <= REACHED) {
          target_ = -1;
        } else {
          velocity_ = GLIDE * static_cast<float>(d) * (c > position_ ? 1.0f : -1.0f);
          settle = false;
        }
      } else {
        int e = static_cast<int>(c - position_);
        if (e < 0) e += total;
        const int f = e > total / 2 ? total - e : e;
        if (f <= REACHED) {
          target_ = -1;
        } else {
          velocity_ = GLIDE * static_cast<float>(f) * (e < total / 2 ? 1.0f : -1.0f);
          settle = false;
        }
      }
    }
    if (settle) {
      const int m = static_cast<int>(position_) % notchWidth_;
      if (std::fabs(velocity_) >= SETTLE_SPEED || m < h - SETTLE_BAND || m > h + SETTLE_BAND) {
        if (h > 0) velocity_ += static_cast<float>(h - m) / static_cast<float>(h) * PULL * t;
      } else {
        velocity_ = 0;
        selectNotch();
        position_ = static_cast<float>(notchWidth_ * selectedNotch_ + h);
      }
    }
    position_ += velocity_ * t;
    selectNotch();
  }
  const float d = std::fabs(velocity_) * t * 4;
  if (velocity_ > 0) {
    velocity_ -= d;
    if (velocity_ <= 0.001f) velocity_ = 0;
  } else if (velocity_ < 0) {
    velocity_ += d;
    if (velocity_ >= -0.001f) velocity_ = 0;
  }
  if (looped_) {
    while (position_ < 0) position_ += static_cast<float>(total);
    while (position_ >= static_cast<float>(total)) position_ -= static_cast<float>(total);
  } else {
    if (position_ < static_cast<float>(h)) position_ = static_cast<float>(h);
    const int last = static_cast<int>(static_cast<float>(total) - static_cast<float>(h));
    if (position_ > static_cast<float>(last)) position_ = static_cast<float>(last);
  }
}

void NotchedSlider::render(midp::Graphics* g, int a, int b) {
  if (empty() || g == nullptr) return;
  const int cx = g->getClipX(), cy = g->getClipY(), cw = g->getClipWidth(), ch = g->getClipHeight();
  g->setClip(b + x_, a + y_, width_, height_);
  const int count = getItemCount();
  int i = static_cast<int>(position_ / static_cast<float>(notchWidth_)) - renderExtra_;
  if (looped_)
    while (i < 0) i += count;
  int px = b + x_ + width_ / 2 - (static_cast<int>(position_) % notchWidth_) - renderExtra_ * notchWidth_;
  for (int n = 0; n < 2 * renderExtra_ + 1; ++n) {
    if (i >= 0 && i < count) {
      items_[static_cast<size_t>(i)]->render(g, a + y_, px);
      ++i;
      if (looped_ && i >= count) i = 0;
    } else {
      ++i;
    }
    px += notchWidth_;
  }
  g->setClip(cx, cy, cw, ch);
}

void NotchedItemStringId::render(midp::Graphics* g, int a, int b) {
  TextManager* text = TextManager::getDefault();
  if (g && text) text->drawString(g, stringId_, FONT, b + x_ + 4, a + y_ + 5, 1 | 8);
}

// ---- ChapterArrowedScroller

void ChapterArrowedScroller::set(bool looped, int x, int y, int notchWidth) {
  setLooped(looped);
  setNotchWidth(notchWidth);
  setRenderExtra(1);
  WindowElement::setPosition(x, y);
  setDimensions(notchWidth, HEIGHT);
  const int ay = y + (HEIGHT - left_.getHeight()) / 2;
  left_.setPosition(x - ARROW_GAP - left_.getWidth(), ay);
  right_.setPosition(x + notchWidth + ARROW_GAP, ay);
  right_.setEnabled(canNext());
  left_.setEnabled(canPrev());
}

void ChapterArrowedScroller::update(int dt) {
  NotchedSlider::update(dt);
  left_.setEnabled(canPrev());
  right_.setEnabled(canNext());
}

void ChapterArrowedScroller::render(midp::Graphics* g, int a, int b) {
  NotchedSlider::render(g, a, b);
  left_.render(g, a, b);
  right_.render(g, a, b);
}

bool ChapterArrowedScroller::pointerPressed(int x, int y, int p) {
  if (contains(x, y)) return NotchedSlider::pointerPressed(toRelativeX(x), toRelativeY(y), p);
  if (left_.contains(x, y)) return left_.pointerPressed(x, y, p), true;
  if (right_.contains(x, y)) return right_.pointerPressed(x, y, p), true;
  return false;
}

// Sliding a finger onto an arrow presses it.
bool ChapterArrowedScroller::pointerDragged(int x, int y, int p) {
  if (contains(x, y))
    NotchedSlider::pointerDragged(toRelativeX(x), toRelativeY(y), p);
  else if (isDragging())
    NotchedSlider::pointerReleased(toRelativeX(x), toRelativeY(y), p);
  if (left_.contains(x, y)) return left_.pointerPressed(x, y, p);
  if (right_.contains(x, y)) return right_.pointerPressed(x, y, p);
  return false;
}

bool ChapterArrowedScroller::pointerReleased(int x, int y, int p) {
  if (contains(x, y)) return NotchedSlider::pointerReleased(toRelativeX(x), toRelativeY(y), p), true;
  if (left_.contains(x, y)) {
    prev();
    left_.pointerReleased(x, y, p);
    return true;
  }
  if (right_.contains(x, y)) {
    next();
    right_.pointerReleased(x, y, p);
    return true;
  }
  return false;
}

}  // namespace UI

