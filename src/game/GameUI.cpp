#include "game/GameUI.h"

#include <algorithm>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameObject.h"
#include "game/GameScreen.h"
#include "game/QuadManager.h"
#include "game/Scene.h"
#include "runtime/app/Runtime.h"
#include "runtime/display/GLES20Engine.h"
#include "runtime/display/Graphics.h"

namespace GameUI {

namespace {

AppEngine* engine() { return AppEngine::getCanvas(); }
QuadManager* quadsOf() { return engine() ? engine()->getQuadManager() : nullptr; }
TextManager* textOf() { return engine() ? engine()->getTextManager() : TextManager::getDefault(); }

midp::String* upperString(int id) {
  if (id == NO_STRING) return nullptr;
  TextManager* text = textOf();
  midp::String* s = text != nullptr ? text->getString(id) : nullptr;
  return s != nullptr ? s->toUpperCase() : nullptr;
}

int baseline(int font) {
  TextManager* text = textOf();
  return text != nullptr ? text->getBaseline(font) : 0;
}

bool otherAudioPlaying() {
  auto* rt = dynamic_cast<midp::RuntimeIPhone*>(midp::Runtime::getRuntime());
  return rt != nullptr && rt->isOtherAudioPlaying();
}

int playerIndexOf(GameScreen* screen) {
  GameObjectPlayer* p = screen != nullptr ? screen->getPlayerObject() : nullptr;
  return p != nullptr ? p->getPlayerIndex() : 0;
}

}  // namespace

int opaqueIfNoAlpha(int colour) {
  return static_cast<unsigned>(colour) > 0xFFFFFFu ? colour : static_cast<int>(static_cast<unsigned>(colour) | 0xFF000000u);
}

// ---- Button

Button::Button(int group, int mesh, int label) : labelId_(label), group_(group), mesh_(mesh) {
  if (label == NO_STRING) return;
  label_ = upperString(label);
  TextManager* text = textOf();
  QuadManager* q = quadsOf();
  const int labelWidth = text != nullptr && label_ ? text->getStringWidth(label_, FONT_LABEL) : 0;
  width_ = std::max(q != nullptr ? q->getMeshWidth(mesh) : 0, labelWidth + 40);
}

int Button::getHeight() const {
  QuadManager* q = quadsOf();
  return q != nullptr ? q->getMeshHeight(mesh_) : 0;
}

bool Button::isPointerOnButton(int x, int y) const {
  return x >= x_ && x <= x_ + width_ && y >= y_ && y <= y_ + getHeight();
}

void Button::pointerPressed(int x, int y) { highlighted_ = isPointerOnButton(x, y); }

void Button::pointerDragged(int pressX, int pressY, int x, int y) {
  if (isPointerOnButton(pressX, pressY)) highlighted_ = isPointerOnButton(x, y);
}

bool Button::pointerReleased(int pressX, int pressY, int x, int y, GameScreen* screen) {
  highlighted_ = false;
  if (!hasLabel() || !isPointerOnButton(pressX, pressY) || !isPointerOnButton(x, y)) return false;
  int cx = x_ + width_ / 2, cy = y_ + getHeight() / 2;
  if (screen != nullptr) screen->calcGlobalCoordinates(cx, cy, cx, cy);
  if (AppEngine* e = engine()) e->getWindowStore()->getButtonEffect().play(cx, cy);
  return true;
}

void Button::render3D(midp::Graphics* g) {
  QuadManager* q = quadsOf();
  if (!hasLabel() || q == nullptr) return;
  const int h = q->getMeshHeight(mesh_), w0 = q->getMeshWidth(mesh_);
  q->setGroupVisible(group_, true);
  q->setMeshBounds(mesh_, static_cast<float>(x_), static_cast<float>(y_), static_cast<float>(width_),
                   static_cast<float>(h), 9);
  q->renderScope(g, PANEL_SCOPE);
  q->setGroupVisible(group_, false);
  q->setMeshBounds(mesh_, 0.0f, 0.0f, static_cast<float>(w0), static_cast<float>(h), 9);
}

void Button::render2D(midp::Graphics* g) {
  TextManager* text = textOf();
  if (!hasLabel() || !label_ || text == nullptr || g == nullptr) return;
  text->drawString(g, label_, highlighted_ ? FONT_LABEL_HIGHLIGHT : FONT_LABEL, x_ + width_ / 2,
                   y_ + getHeight() / 2, 18);
}

// ---- BottomButtonSet

BottomButtonSet::BottomButtonSet(int label, GameScreen* screen)
    : screen_(screen), primary_(GROUP_BUTTON, MESH_BUTTON, label), second_(-1, -1, NO_STRING) {
  const int w = screen != nullptr ? screen->getLocalWidth() : QuadManager::SCREEN_W;
  const int h = screen != nullptr ? screen->getLocalHeight() : QuadManager::SCREEN_H;
  primary_.setTopLeft(w - primary_.getWidth() - 30, h - primary_.getHeight() - 30);
}

void BottomButtonSet::pointerPressed(int x, int y) {
  primary_.pointerPressed(x, y);
  if (second_.hasLabel()) second_.pointerPressed(x, y);
}

void BottomButtonSet::pointerDragged(int pressX, int pressY, int x, int y) {
  primary_.pointerDragged(pressX, pressY, x, y);
  if (second_.hasLabel()) second_.pointerDragged(pressX, pressY, x, y);
}

int BottomButtonSet::pointerReleased(int pressX, int pressY, int x, int y) {
  if (primary_.pointerReleased(pressX, pressY, x, y, screen_)) return 1;
  if (second_.hasLabel() && second_.pointerReleased(pressX, pressY, x, y, screen_)) return 2;
  return 0;
}

void BottomButtonSet::render2D(midp::Graphics* g) {
  primary_.render2D(g);
  if (second_.hasLabel()) second_.render2D(g);
}

void BottomButtonSet::render3D(midp::Graphics* g) {
  primary_.render3D(g);
  if (second_.hasLabel()) second_.render3D(g);
}

// ---- SolidRect, SingleQuad, backings

void SolidRect::setBounds(int x, int y, int width, int height) {
  set_ = true;
  x_ = x, top_ = y, width_ = width, height_ = height;
}

void SolidRect::render3D(midp::Graphics* g) {
  QuadManager* q = quadsOf();
  if (!set_ || q == nullptr) return;
  int x = x_, w = width_;
  const int e = ostrel_wide_extra();
  if (e != 0 && x_ == 0 && top_ == 0 && width_ == QuadManager::SCREEN_W && height_ == QuadManager::SCREEN_H) {
    x = -e;
    w = width_ + 2 * e;
  }
  q->setMeshBounds(MESH_SOLID, static_cast<float>(x), static_cast<float>(top_), static_cast<float>(w),
                   static_cast<float>(height_), 9);
  q->setMeshColor(MESH_SOLID, static_cast<unsigned>(colour_));
  q->setMeshVisible(MESH_SOLID, true);
  q->renderScope(g, PANEL_SCOPE);
  q->setMeshVisible(MESH_SOLID, false);
}

void SingleQuad::render3D(midp::Graphics* g, QuadManager& quads) {
  if (!set_) return;
  quads.setMeshPosition(mesh_, static_cast<float>(x_), static_cast<float>(y_), anchor_);
  quads.setMeshVisible(mesh_, true);
  quads.renderScope(g, PANEL_SCOPE);
  quads.setMeshVisible(mesh_, false);
}

bool WindowBacking::isPointWithin(int x, int y) const {
  return x >= left_ && x <= left_ + width_ && y >= top_ && y <= top_ + height_;
}

void WindowBacking::render3D(midp::Graphics* g) {
  QuadManager* q = quadsOf();
  if (q == nullptr) return;
  q->setGroupVisible(GROUP_BACKING, true);
  q->setGroupPosition(GROUP_BACKING, static_cast<float>(left_), static_cast<float>(top_));
  q->setAnimTime(ANIM_BACKING_WIDTH, width_);
  q->setAnimTime(ANIM_BACKING_HEIGHT, height_);
  q->renderScope(g, PANEL_SCOPE);
  q->setGroupVisible(GROUP_BACKING, false);
}

WindowBackingTitled::WindowBackingTitled(int title, int caption)
    : title_(upperString(title)), caption_(upperString(caption)) {
  const int b = baseline(16);
  titleOffset_ = -b - 16;
  captionOffset_ = -b - 22;
  headerHeight_ = baseline(17) - captionOffset_;
}

void WindowBackingTitled::setBounds(int x, int y, int w, int h, bool reserveHeader) {
  if (reserveHeader)
    backing_.setBounds(x, y + headerHeight_, w, h - headerHeight_);
  else
    backing_.setBounds(x, y, w, h);
}

void WindowBackingTitled::render2D(midp::Graphics* g) {
  TextManager* text = textOf();
  if (text == nullptr || g == nullptr) return;
  const int left = backing_.getLeft(), top = backing_.getTop();
  if (caption_) text->drawString(g, caption_, 17, left + 6, top + captionOffset_, 65);
  if (title_) text->drawString(g, title_, 16, left + 6, top + titleOffset_, 9);
}

// ---- ScrollingText

ScrollingText::ScrollingText(SceneGame* scene, GameScreen* screen, int title, int caption, int text)
    : scene_(scene),
      screen_(screen),
      title_(upperString(title)),
      caption_(upperString(caption)),
      text_(textOf()),
      close_(GROUP_BUTTON, MESH_BUTTON, STRING_CLOSE) {
  const int W = screen != nullptr ? screen->getLocalWidth() : QuadManager::SCREEN_W;
  const int H = screen != nullptr ? screen->getLocalHeight() : QuadManager::SCREEN_H;
  const int b17 = baseline(17), b16 = baseline(16);
  captionY_ = b17 + 16;
  titleY_ = b17 + 22;
  const int top = titleY_ + b16;
  close_.setTopLeft(W - close_.getWidth() - 30, H - close_.getHeight() - 30);
  const int avail = H - (top + close_.getHeight() + 46);
  backing_.setBounds(80, top + 16, W - 160, avail - 16);
  text_.wrapString(text, 2, W - 206);
  viewHeight_ = avail - 40;
  textHeight_ = text_.getWrappedTextHeight();
  if (textHeight_ > viewHeight_) {
    track_.setBounds(W - 106, top + 28, 16, viewHeight_);
    thumb_.setBounds(W - 106, top + 28, 16, textHeight_ > 0 ? viewHeight_ * viewHeight_ / textHeight_ : 0);
  }
}

void ScrollingText::moveScroller(int delta) {
  dragPos_ += delta;
  scroll_ = std::clamp(dragPos_, 0, std::max(0, textHeight_ - viewHeight_));
}

void ScrollingText::pointerPressed(int x, int y, int id) {
  if (textHeight_ > viewHeight_ && backing_.isPointWithin(x, y)) {
    dragPointer_ = id;
    dragY_ = y;
    dragPos_ = scroll_;
  }
  close_.pointerPressed(x, y);
}

void ScrollingText::pointerDragged(int pressX, int pressY, int x, int y, int id) {
  if (id == dragPointer_ && id != -1) {
    moveScroller(dragY_ - y);
    dragY_ = y;
  }
  close_.pointerDragged(pressX, pressY, x, y);
}

int ScrollingText::pointerReleased(int pressX, int pressY, int x, int y, int id) {
  if (id == dragPointer_) dragPointer_ = -1;
  return close_.pointerReleased(pressX, pressY, x, y, screen_) ? 1 : 0;
}

void ScrollingText::update(int dt) {
  if (dt <= 0) return;
  const float s = static_cast<float>(dt) * 0.001f;
  const float v = static_cast<float>(scroll_ - prevScroll_) / s;
  if (dragPointer_ == -1) {
    const float diff = v - velocity_;
    float e = diff - 5.0f * s * diff;
    if ((diff > 0) != (e > 0) && diff != 0.0f && e != 0.0f) e = 0.0f;
    velocity_ = v - e;
    if (textHeight_ > viewHeight_) moveScroller(static_cast<int>(velocity_ * s));
  } else {
    velocity_ = 0.25f * velocity_ + 0.75f * v;
  }
  prevScroll_ = scroll_;
}

void ScrollingText::render2D(midp::Graphics* g) {
  TextManager* text = textOf();
  if (text == nullptr || g == nullptr) return;
  const int W = screen_ != nullptr ? screen_->getLocalWidth() : QuadManager::SCREEN_W;
  const int H = screen_ != nullptr ? screen_->getLocalHeight() : QuadManager::SCREEN_H;
  if (caption_) text->drawString(g, caption_, 17, backing_.getLeft() + 6, captionY_, 65);
  if (title_) text->drawString(g, title_, 16, backing_.getLeft() + 6, titleY_, 9);
  g->setClip(0, backing_.getTop() + 12, W, backing_.getHeight() - 24);
  text_.draw(g, backing_.getLeft() + 10, backing_.getTop() + 12 - scroll_, 9);
  g->setClip(0, 0, W, H);
  close_.render2D(g);
}

void ScrollingText::render3D(midp::Graphics* g) {
  backing_.render3D(g);
  close_.render3D(g);
  if (track_.isSet() && textHeight_ > 0)
    thumb_.setTop(track_.getTop() +
                  static_cast<int>(static_cast<float>(scroll_) / static_cast<float>(textHeight_) * track_.getHeight()));
  track_.render3D(g);
  thumb_.render3D(g);
}

// ---- sound sliders and settings

bool samePlayer(int player, GameScreen* screen) { return player == -1 || player == playerIndexOf(screen); }

SoundSlider::SoundSlider(int label, float max) : max_(max), labelId_(label) {
  TextManager* text = textOf();
  QuadManager* q = quadsOf();
  labelWidth_ = text != nullptr ? text->getStringWidth(label, 7) : 0;
  height_ = std::max(text != nullptr ? text->getLineHeight(7) : 0, q != nullptr ? q->getMeshHeight(MESH_KNOB) : 0);
}

void SoundSlider::setCoordinates(int labelX, int left, int right) {
  QuadManager* q = quadsOf();
  labelX_ = labelX;
  left_ = left + (q != nullptr ? q->getMeshWidth(MESH_LOW) : 0) + 40;
  right_ = right - (q != nullptr ? q->getMeshWidth(MESH_HIGH) : 0) - 40;
}

float SoundSlider::knobX() const {
  return static_cast<float>(right_ - left_) * value_ / max_ + static_cast<float>(left_);
}

void SoundSlider::pointerPressed(int x, int y, int id) {
  QuadManager* q = quadsOf();
  const int hw = ((q != nullptr ? q->getMeshWidth(MESH_KNOB) : 0) >> 1) + 5;
  const int hh = ((q != nullptr ? q->getMeshHeight(MESH_KNOB) : 0) >> 1) + 5;
  const int k = static_cast<int>(knobX());
  if (x >= k - hw && x <= k + hw && y >= y_ - hh && y <= y_ + hh) dragPointer_ = id;
}

bool SoundSlider::pointerDragged(int x, int y, int id) {
  (void)y;
  if (QuadManager* q = quadsOf()) q->setMeshPosition(MESH_KNOB, knobX(), static_cast<float>(y_), 18);
  if (id != dragPointer_ || dragPointer_ == -1 || right_ == left_) return false;
  const float v = std::clamp(max_ * static_cast<float>(x - left_) / static_cast<float>(right_ - left_), 0.0f, max_);
  if (v == value_) return false;
  value_ = v;
  return true;
}

bool SoundSlider::pointerReleased(int id) {
  if (id != dragPointer_ || dragPointer_ == -1) return false;
  dragPointer_ = -1;
  return true;
}

void SoundSlider::render2D(midp::Graphics* g) {
  TextManager* text = textOf();
  if (text != nullptr && g != nullptr) text->drawString(g, labelId_, 7, labelX_, y_, 17);
}

void SoundSlider::render3D(midp::Graphics* g, bool enabled) {
  QuadManager* q = quadsOf();
  if (q == nullptr) return;
  track_.setBounds(left_, y_ - 2, right_ - left_, 4);
  track_.render3D(g);
  q->setGroupVisible(GROUP_SLIDER, true);
  q->setMeshVisible(MESH_KNOB, enabled);
  q->setMeshVisible(MESH_KNOB_LOCKED, !enabled);
  q->setMeshVisible(MESH_LOW, true);
  q->setMeshVisible(MESH_HIGH, true);
  q->setMeshPosition(MESH_LOW, static_cast<float>(left_ - 40), static_cast<float>(y_), 20);
  q->setMeshPosition(MESH_HIGH, static_cast<float>(right_ + 40), static_cast<float>(y_), 17);
  q->setMeshPosition(MESH_KNOB, knobX(), static_cast<float>(y_), 18);
  q->setMeshPosition(MESH_KNOB_LOCKED, knobX(), static_cast<float>(y_), 18);
  q->renderScope(g, PANEL_SCOPE);
  for (int m : {MESH_KNOB, MESH_KNOB_LOCKED, MESH_LOW, MESH_HIGH}) q->setMeshVisible(m, false);
  q->setGroupVisible(GROUP_SLIDER, false);
}

SoundSettings::SoundSettings(SceneGame* scene, GameScreen* screen)
    : scene_(scene),
      screen_(screen),
      frame_(2263, 2078),
      buttons_(STRING_CLOSE, screen),
      music_(2264, 1.0f),
      effects_(2265, 1.0f) {
  const int W = screen != nullptr ? screen->getLocalWidth() : QuadManager::SCREEN_W;
  const int H = screen != nullptr ? screen->getLocalHeight() : QuadManager::SCREEN_H;
  const int pw = (W >> 2) * 3;
  const int x = (W - pw) >> 1;
  const int sh = std::max(music_.getHeight(), effects_.getHeight());
  const int ph = 2 * sh + 150;
  frame_.setBounds(x, (H - ph) >> 1, pw, ph, false);
  const int lw = std::max(music_.getLabelWidth(), effects_.getLabelWidth());
  music_.setCoordinates(x + 20, x + lw + 40, x + pw - 20);
  effects_.setCoordinates(x + 20, x + lw + 40, x + pw - 20);
  if (AppEngine* e = engine()) {
    music_.setValue(e->getSoundManager()->getVolumeMusic());
    effects_.setValue(e->getSoundManager()->getVolumeSFX());
  }
  layoutSliders();
}

bool SoundSettings::canModifyMusicSlider() const {
  return scene_ == nullptr || samePlayer(scene_->getSoundMusicModifying(), screen_);
}

bool SoundSettings::canModifyEffectSlider() const {
  return scene_ == nullptr || samePlayer(scene_->getSoundEffectsModifying(), screen_);
}

void SoundSettings::layoutSliders() {
  const int mid = frame_.getTop() + (frame_.getHeight() >> 1);
  if (otherAudioPlaying()) {
    effects_.setY(static_cast<float>(mid));
  } else {
    music_.setY(static_cast<float>(mid - ((music_.getHeight() + 50) >> 1)));
    effects_.setY(static_cast<float>(mid + ((effects_.getHeight() + 50) >> 1)));
  }
}

void SoundSettings::pointerPressed(int x, int y, int id) {
  const int player = playerIndexOf(screen_);
  if (canModifyMusicSlider() && !otherAudioPlaying()) {
    music_.pointerPressed(x, y, id);
    if (music_.isPressed() && scene_ != nullptr) scene_->setSoundMusicModifying(player);
  }
  if (canModifyEffectSlider()) {
    effects_.pointerPressed(x, y, id);
    if (effects_.isPressed() && scene_ != nullptr) scene_->setSoundEffectsModifying(player);
  }
  buttons_.pointerPressed(x, y);
}

void SoundSettings::pointerDragged(int pressX, int pressY, int x, int y, int id) {
  SoundManager* sound = engine() != nullptr ? engine()->getSoundManager() : nullptr;
  if (music_.pointerDragged(x, y, id) && sound != nullptr) sound->setVolumeMusic(music_.getValue());
  if (effects_.pointerDragged(x, y, id) && sound != nullptr) {
    sound->setVolumeSFX(effects_.getValue());
    sound->playEvent(35, 1.0f);
  }
  buttons_.pointerDragged(pressX, pressY, x, y);
}

int SoundSettings::pointerReleased(int pressX, int pressY, int x, int y, int id) {
  if (music_.isPressed()) {
    music_.pointerReleased(id);
    if (scene_ != nullptr) scene_->clearSoundMusicModifying();
  }
  if (effects_.isPressed()) {
    effects_.pointerReleased(id);
    if (scene_ != nullptr) scene_->clearSoundEffectsModifying();
  }
  return buttons_.pointerReleased(pressX, pressY, x, y) == 1 ? 1 : 0;
}

void SoundSettings::render3D(midp::Graphics* g) {
  SoundManager* sound = engine() != nullptr ? engine()->getSoundManager() : nullptr;
  if (sound != nullptr) {
    if (!canModifyMusicSlider()) music_.setValue(sound->getVolumeMusic());
    if (!canModifyEffectSlider()) effects_.setValue(sound->getVolumeSFX());
  }
  frame_.render3D(g);
  buttons_.render3D(g);
  layoutSliders();
  if (!otherAudioPlaying()) music_.render3D(g, canModifyMusicSlider());
  effects_.render3D(g, canModifyEffectSlider());
}

void SoundSettings::render2D(midp::Graphics* g) {
  frame_.render2D(g);
  buttons_.render2D(g);
  if (!otherAudioPlaying()) music_.render2D(g);
  effects_.render2D(g);
}

// ---- Confirmation

Confirmation::Confirmation(int question, int width, int height, int yesLabel, int noLabel)
    : question_(textOf()), yes_(GROUP_BUTTON, MESH_BUTTON, yesLabel), no_(GROUP_BUTTON, MESH_BUTTON, noLabel) {
  setupWindow(question, width, height);
}

void Confirmation::setupWindow(int question, int width, int height) {
  question_.wrapString(question, 2, width - 284);
  const int th = question_.getWrappedTextHeight();
  backing_.setBounds(120, (height - th - 44) >> 1, width - 240, th + 44);
  const int y = height - no_.getHeight() - 30;
  no_.setTopLeft(width - no_.getWidth() - 30, y);
  yes_.setTopLeft(width - no_.getWidth() - yes_.getWidth() - 46, y);
}

void Confirmation::pointerPressed(int x, int y) {
  yes_.pointerPressed(x, y);
  no_.pointerPressed(x, y);
}

void Confirmation::pointerDragged(int pressX, int pressY, int x, int y) {
  yes_.pointerDragged(pressX, pressY, x, y);
  no_.pointerDragged(pressX, pressY, x, y);
}

int Confirmation::pointerReleased(int pressX, int pressY, int x, int y, GameScreen* screen) {
  if (yes_.pointerReleased(pressX, pressY, x, y, screen)) return 1;
  if (no_.hasLabel() && no_.pointerReleased(pressX, pressY, x, y, screen)) return 2;
  return 0;
}

void Confirmation::render2D(midp::Graphics* g) {
  question_.draw(g, backing_.getLeft() + 22, backing_.getTop() + 22, 9);
  yes_.render2D(g);
  no_.render2D(g);
}

void Confirmation::render3D(midp::Graphics* g) {
  backing_.render3D(g);
  yes_.render3D(g);
  no_.render3D(g);
}

// ---- EndOfLevelResults

namespace {
// The host's two online buttons, owned by one panel at a time.
midp::ReferenceCountedPointer<Button> s_netButtons[2];
EndOfLevelResults* s_netOwner = nullptr;
}  // namespace

void clearNetButtons() {
  s_netButtons[0] = nullptr;
  s_netButtons[1] = nullptr;
  s_netOwner = nullptr;
}

EndOfLevelResults::EndOfLevelResults(SceneGame* scene, GameScreen* screen)
    : scene_(scene), screen_(screen), continue_(GROUP_BUTTON, MESH_BUTTON, STRING_CONTINUE) {
  const int W = screen != nullptr ? screen->getLocalWidth() : QuadManager::SCREEN_W;
  const int H = screen != nullptr ? screen->getLocalHeight() : QuadManager::SCREEN_H;
  continue_.setTopLeft(W - continue_.getWidth() - 30, H - continue_.getHeight() - 30);
  LevelData* levels = AppEngine::getLevelData();
  if (levels != nullptr && levels->getGameMode() == LevelData::MODE_RIVALS) bagIcon_.set(W - 30, 30, 12);
  clearNetButtons();
  if (raceHooks().rivalsNetwork() && scene != nullptr && scene->numGameScreens() == 1 &&
      raceHooks().raceIsHost()) {
    s_netOwner = this;
    int left = continue_.getX();
    const int labels[2] = {STRING_NEXT, STRING_AGAIN};
    const int slots[2] = {1, 0};
    for (int k = 0; k < 2; ++k) {
      Button* b = new Button(GROUP_BUTTON, MESH_BUTTON, labels[k]);
      left -= 16 + b->getWidth();
      b->setTopLeft(left, continue_.getY());
      s_netButtons[slots[k]] = b;
    }
  }
}

EndOfLevelResults::~EndOfLevelResults() {
  if (s_netOwner == this) clearNetButtons();
}

Button* EndOfLevelResults::netButton(int i) const {
  if (s_netOwner != this || i < 0 || i > 1) return nullptr;
  return s_netButtons[i];
}

void EndOfLevelResults::pointerPressed(int x, int y) {
  continue_.pointerPressed(x, y);
  for (int i = 0; i < 2; ++i)
    if (Button* b = netButton(i)) b->pointerPressed(x, y);
}

void EndOfLevelResults::pointerDragged(int pressX, int pressY, int x, int y) {
  continue_.pointerDragged(pressX, pressY, x, y);
  for (int i = 0; i < 2; ++i)
    if (Button* b = netButton(i)) b->pointerDragged(pressX, pressY, x, y);
}

int EndOfLevelResults::pointerReleased(int pressX, int pressY, int x, int y, GameScreen* screen) {
  for (int i = 0; i < 2; ++i) {
    Button* b = netButton(i);
    if (b != nullptr && b->pointerReleased(pressX, pressY, x, y, screen_)) {
      if (scene_ != nullptr) {
        scene_->setExitState(i == 0 ? SceneGame::STATE_RESTART : SceneGame::STATE_NEXT_LEVEL);
        scene_->stateTransition(SceneGame::STATE_FADE_TO_EXIT);
      }
      return 0;
    }
  }
  return continue_.pointerReleased(pressX, pressY, x, y, screen) ? 1 : 0;
}

int EndOfLevelResults::otherBags() const {
  if (scene_ == nullptr || scene_->numGameScreens() == 1) return raceHooks().rivalsRemoteBags();
  const int other = 1 - playerIndexOf(screen_);
  GameScreen* s = scene_->getGameScreen(other);
  GameObjectPlayer* p = s != nullptr ? s->getPlayerObject() : nullptr;
  return p != nullptr ? p->getNumCollectablesCollected() : 0;
}

int EndOfLevelResults::resultString() const {
  LevelData* levels = AppEngine::getLevelData();
  const int mode = levels != nullptr ? levels->getGameMode() : 0;
  GameObjectPlayer* player = screen_ != nullptr ? screen_->getPlayerObject() : nullptr;
  if (mode == LevelData::MODE_RIVALS) {
    if (soloBagsHooks().soloBags() == 1) return -1;
    const int own = player != nullptr ? player->getNumCollectablesCollected() : 0;
    const int other = otherBags();
    return own < other ? STRING_LOST : other < own ? STRING_WON : STRING_DRAW;
  }
  if (mode == LevelData::MODE_RACE) return player != nullptr && player->isVictorious() ? STRING_WON : STRING_LOST;
  return STRING_DRAW;
}

void EndOfLevelResults::render2D(midp::Graphics* g) {
  AppEngine* e = engine();
  TextManager* text = textOf();
  if (e == nullptr || text == nullptr || g == nullptr) return;
  const int W = screen_ != nullptr ? screen_->getLocalWidth() : QuadManager::SCREEN_W;
  const int H = screen_ != nullptr ? screen_->getLocalHeight() : QuadManager::SCREEN_H;
  LevelData* levels = AppEngine::getLevelData();
  const int mode = levels != nullptr ? levels->getGameMode() : 0;
  GameObjectPlayer* player = screen_ != nullptr ? screen_->getPlayerObject() : nullptr;
  const int own = player != nullptr ? player->getNumCollectablesCollected() : 0;
  SkyrendMap* map = scene_ != nullptr ? scene_->getMap() : nullptr;
  const int total = map != nullptr ? map->getNumCollectablesTotal() : 0;
  midp::ReferenceCountedPointer<midp::String> name = playerLevelHooks().playerLevelTitle();
  if (!name && levels != nullptr && levels->getCurrentLevelObject() != nullptr)
    name = text->getString(levels->getCurrentLevelObject()->getName());
  int heading = -1;
  if (mode == LevelData::MODE_RIVALS) {
    heading = STRING_BAG_HUNT;
    if (soloBagsHooks().soloBags() == 1) {
      e->drawOfStatString(g, 38, STRING_OWN_BAGS, own, total, W / 2, H / 2, 18);
      if (midp::StringBuffer* best = soloBagsHooks().soloBagsBestText())
        text->drawString(g, best, 36, W / 2, H / 2 + 60, 18);
      text->drawString(g, heading, 36, 45, 45, 33);
      if (name) text->drawString(g, name, 35, text->getStringWidth(heading, 35) + 55, 45, 33);
      continue_.render2D(g);
      return;
    }
    const int qx = bagIcon_.getX(), qy = bagIcon_.getY();
    e->drawOfStatString(g, 35, STRING_OWN_BAGS, own, total, qx - 66, qy + 2, 12);
    e->drawOfStatString(g, 36, STRING_OTHER_BAGS, otherBags(), total, qx - 66, qy + 22, 12);
  } else if (mode == LevelData::MODE_RACE) {
    heading = STRING_RACE;
  }
  const int result = resultString();
  text->drawString(g, result, result == STRING_WON ? 37 : 38, W / 2, H / 2, 18);
  if (heading != -1) {
    text->drawString(g, heading, 36, 45, 45, 33);
    if (name) text->drawString(g, name, 35, text->getStringWidth(heading, 35) + 55, 45, 33);
  } else if (name) {
    text->drawString(g, name, 35, 55, 45, 33);
  }
  continue_.render2D(g);
  for (int i = 0; i < 2; ++i)
    if (Button* b = netButton(i)) b->render2D(g);
  if (raceHooks().rivalsNetwork() && scene_ != nullptr && scene_->numGameScreens() == 1)
    raceHooks().renderRivalsNote(g, W / 2, continue_.getY() - 14);
}

void EndOfLevelResults::render3D(midp::Graphics* g) {
  if (screen_ != nullptr) screen_->getDimRect().render3D(g);
  continue_.render3D(g);
  for (int i = 0; i < 2; ++i)
    if (Button* b = netButton(i)) b->render3D(g);
  if (QuadManager* q = quadsOf()) bagIcon_.render3D(g, *q);
}

}  // namespace GameUI
