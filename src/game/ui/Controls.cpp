#include "game/ui/Controls.h"

#include <algorithm>
#include <cmath>

#include "game/AppEngine.h"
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

ButtonEffect* storeButtonEffect() {
  AppEngine* e = AppEngine::getCanvas();
  return e ? &e->getWindowStore()->getButtonEffect() : nullptr;
}

void fill(midp::Graphics* g, unsigned argb, int x, int y, int w, int h) {
  g->setColor(static_cast<int>(argb & 0xFFFFFF));
  g->fillRect(x, y, w, h);
}
}  // namespace

void renderFrame(QuadManager* q, midp::Graphics* g, int x, int y, int w, int h) {
  if (q == nullptr) return;
  q->setGroupVisible(quads::GROUP_FRAME, true);
  q->setGroupPosition(quads::GROUP_FRAME, static_cast<float>(x), static_cast<float>(y));
  q->setAnimTime(quads::ANIM_FRAME_WIDTH, w);
  q->setAnimTime(quads::ANIM_FRAME_HEIGHT, h);
  if (g != nullptr) q->render(g, quads::LAYER);
  q->setGroupVisible(quads::GROUP_FRAME, false);
}

void BorderedElement::render(midp::Graphics* g, int a, int b) { renderFrame(quads_, g, b + x_, a + y_, width_, height_); }

// ---- buttons

Button::Button() = default;

Button::Button(int stringId) : stringId_(stringId), font_(FONT), pressedFont_(FONT_PRESSED) {}

bool Button::pointerPressed(int, int, int) {
  if (enabled_) pressed_ = true;
  return true;
}

bool Button::pointerReleased(int, int, int) {
  if (enabled_) {
    if (ButtonEffect* burst = storeButtonEffect()) burst->play(x_ + (width_ >> 1), y_ + (height_ >> 1));
    activated_ = true;
    pressed_ = false;
  }
  return true;
}

MajorButton::MajorButton(int stringId) : Button(stringId) {
  TextManager* text = TextManager::getDefault();
  language_ = text ? text->getCurrentLanguage() : 0;
  const int faceW = quads_ ? quads_->getMeshWidth(quads::MESH_BUTTON) : 0;
  const int faceH = quads_ ? quads_->getMeshHeight(quads::MESH_BUTTON) : 0;
  width_ = faceW, height_ = faceH;
  if (stringId == -1) return;
  makeLabel();
  if (text && label_) width_ = std::max(faceW, text->getStringWidth(label_, FONT) + 40);
}

void MajorButton::makeLabel() {
  TextManager* text = TextManager::getDefault();
  midp::String* s = text ? text->getString(stringId_) : nullptr;
  label_ = s ? s->toUpperCase() : nullptr;
}

void MajorButton::render(midp::Graphics* g, int a, int b) {
  const int px = b + x_, py = a + y_;
  int keptW = 0, keptH = 0;
  if (quads_) {
    quads_->setGroupVisible(quads::GROUP_MAJOR_BUTTON, true);
    keptW = quads_->getMeshWidth(quads::MESH_BUTTON);
    keptH = quads_->getMeshHeight(quads::MESH_BUTTON);
    quads_->setMeshBounds(quads::MESH_BUTTON, static_cast<float>(px), static_cast<float>(py), static_cast<float>(width_),
                          static_cast<float>(height_), quads::LEFT_TOP);
  }
  if (enabled_) {
    if (quads_ && g) quads_->render(g, quads::LAYER);
  } else if (g) {
    fill(g, DISABLED_SHADOW, px + 4, py + 7, width_ - 4, height_ - 7);
    fill(g, DISABLED_FACE, px, py, width_ - 4, height_ - 7);
  }
  TextManager* text = TextManager::getDefault();
  if (text && stringId_ != -1 && text->getCurrentLanguage() != language_) {
    language_ = text->getCurrentLanguage();
    makeLabel();
  }
  if (text && g && label_)
    text->drawString(g, label_, pressed_ ? pressedFont_ : font_, px + width_ / 2 - 3, py + height_ / 2 - 1, quads::CENTRE);
  if (quads_) {
    quads_->setGroupVisible(quads::GROUP_MAJOR_BUTTON, false);
    quads_->setMeshBounds(quads::MESH_BUTTON, 0, 0, static_cast<float>(keptW), static_cast<float>(keptH), quads::LEFT_TOP);
  }
}

namespace {
void renderArrow(QuadManager* q, midp::Graphics* g, int mesh, int x, int y, int w, int h) {
  if (q == nullptr) return;
  q->setGroupVisible(quads::GROUP_ARROWS, true);
  q->setMeshVisible(mesh, true);
  q->setMeshBounds(mesh, static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h),
                   quads::LEFT_TOP);
  if (g) q->render(g, quads::LAYER);
  q->setMeshVisible(mesh, false);
  q->setGroupVisible(quads::GROUP_ARROWS, false);
}
}  // namespace

LeftArrowButton::LeftArrowButton() {
  if (quads_) width_ = quads_->getMeshWidth(quads::MESH_LEFT), height_ = quads_->getMeshHeight(quads::MESH_LEFT);
}

void LeftArrowButton::render(midp::Graphics* g, int a, int b) {
  renderArrow(quads_, g, enabled_ ? quads::MESH_LEFT : quads::MESH_LEFT_OFF, b + x_, a + y_, width_, height_);
}

RightArrowButton::RightArrowButton() {
  if (quads_) width_ = quads_->getMeshWidth(quads::MESH_RIGHT), height_ = quads_->getMeshHeight(quads::MESH_RIGHT);
}

void RightArrowButton::render(midp::Graphics* g, int a, int b) {
  renderArrow(quads_, g, enabled_ ? quads::MESH_RIGHT : quads::MESH_RIGHT_OFF, b + x_, a + y_, width_, height_);
}

// ---- check box and slider

void CheckBox::render(midp::Graphics* g, int a, int b) {
  if (g == nullptr) return;
  g->setColor(0);
  g->drawRect(b + x_, a + y_, width_ - 1, height_ - 1);
  if (checked_) {
    g->setColor(MARK);
    g->fillRect(b + x_ + 4, a + y_ + 4, width_ - 8, height_ - 8);
  }
}

bool CheckBox::pointerReleased(int, int, int) {
  checked_ = !checked_;
  return true;
}

void SliderElement::update(int dt) {
  if (dt <= 0) return;
  const float t = static_cast<float>(dt) * 0.001f;
  if (dragging_) {
    velocity_ = (lastValue_ - value_) / t;
    lastValue_ = value_;
  } else {
    value_ = std::clamp(value_ - velocity_ * t, 0.0f, 1.0f);
  }
  const float d = std::fabs(velocity_) * t * 8;
  if (velocity_ > 0) {
    velocity_ -= d;
    if (velocity_ <= 0.0001f) velocity_ = 0;
  } else if (velocity_ < 0) {
    velocity_ += d;
    if (velocity_ >= -0.0001f) velocity_ = 0;
  }
}

void HorizontalSliderElement::render(midp::Graphics* g, int a, int b) {
  if (g == nullptr) return;
  g->setColor(LINE);
  g->fillRect(b + x_, a + y_ + height_ / 2 - 2, width_, 4);
  if (quads_ == nullptr) return;
  quads_->setGroupVisible(quads::GROUP_SLIDER, true);
  quads_->setMeshVisible(quads::MESH_KNOB, true);
  quads_->setMeshPosition(quads::MESH_KNOB, value_ * static_cast<float>(width_) + static_cast<float>(b + x_),
                          static_cast<float>(a + y_ + height_ / 2), 0);
  quads_->render(g, quads::LAYER);
  quads_->setMeshVisible(quads::MESH_KNOB, false);
  quads_->setGroupVisible(quads::GROUP_SLIDER, false);
}

bool HorizontalSliderElement::pointerPressed(int x, int, int) {
  value_ = at(x);
  dragging_ = true;
  return true;
}

bool HorizontalSliderElement::pointerDragged(int x, int, int) {
  value_ = at(x);
  return true;
}

bool HorizontalSliderElement::pointerReleased(int x, int, int) {
  value_ = at(x);
  dragging_ = false;
  return true;
}

// ---- effects

ButtonEffect::ButtonEffect() = default;

void ButtonEffect::play(int x, int y) {
  QuadManager* quads = engineQuads();
  if (quads) {
    quads->setGroupPosition(quads::GROUP_BUTTON_EFFECT, static_cast<float>(x), static_cast<float>(y));
    quads->playAnim(quads::ANIM_BUTTON_EFFECT, AnimPlayerQuad::FLAG_RESTART);
  }
  animating_ = true;
}

void ButtonEffect::update(int dt) {
  QuadManager* quads = engineQuads();
  if (!animating_) return;
  if (quads && quads->isAnimating(quads::ANIM_BUTTON_EFFECT)) {
    quads->updateAnim(quads::ANIM_BUTTON_EFFECT, dt);
    quads->setGroupVisible(quads::GROUP_BUTTON_EFFECT, true);
  } else {
    if (quads) quads->setGroupVisible(quads::GROUP_BUTTON_EFFECT, false);
    animating_ = false;
  }
}

NetworkWaitEffect::NetworkWaitEffect() = default;

void NetworkWaitEffect::play(int x, int y) {
  QuadManager* quads = engineQuads();
  if (quads) {
    quads->setGroupVisible(quads::GROUP_WAIT_EFFECT, true);
    quads->setGroupPosition(quads::GROUP_WAIT_EFFECT, static_cast<float>(x), static_cast<float>(y));
    quads->playAnim(quads::ANIM_WAIT_EFFECT, AnimPlayerQuad::FLAG_LOOP);
  }
  x_ = x, y_ = y;
  animating_ = true;
}

void NetworkWaitEffect::update(int dt) {
  QuadManager* quads = engineQuads();
  if (quads) quads->updateAnim(quads::ANIM_WAIT_EFFECT, dt);
}

void NetworkWaitEffect::stop() {
  QuadManager* quads = engineQuads();
  if (quads) quads->setGroupVisible(quads::GROUP_WAIT_EFFECT, false);
  if (burst_) burst_->play(x_, y_);
  animating_ = false;
}

void NetworkWaitEffect::hardStop() {
  QuadManager* quads = engineQuads();
  if (quads) quads->setGroupVisible(quads::GROUP_WAIT_EFFECT, false);
  animating_ = false;
}

}  // namespace UI
