#include "game/ui/OptionsWindows.h"

#include <algorithm>
#include <atomic>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/QuadManager.h"
#include "game/TextManager.h"
#include "online/PlatformStubs.h"
#include "runtime/app/Runtime.h"
#include "runtime/display/Graphics.h"

namespace UI {

namespace {

constexpr int LEFT_VCENTRE = 1 | 16, RIGHT_VCENTRE = 4 | 16, CENTRE = 2 | 16;

std::atomic<SoundOptions::OtherAudio> s_otherAudio{nullptr};

bool otherAudioPlaying() {
  if (SoundOptions::OtherAudio query = s_otherAudio.load()) return query();
  midp::Runtime* runtime = midp::Runtime::getRuntime();
  return runtime != nullptr && static_cast<midp::RuntimeIPhone*>(runtime)->isOtherAudioPlaying();
}

}  // namespace

int canvasWidth() {
  AppEngine* e = AppEngine::getCanvas();
  const int w = e ? e->getWidth() : 0;
  return w > 0 ? w : Window::SCREEN_WIDTH;
}

int canvasHeight() {
  AppEngine* e = AppEngine::getCanvas();
  const int h = e ? e->getHeight() : 0;
  return h > 0 ? h : Window::SCREEN_HEIGHT;
}

// ---- game options

GameOptions::GameOptions() : TitledWindow(TITLE, SUBTITLE) {
  const int fx = (width_ - FRAME_W) >> 1, fy = (height_ - FRAME_H) >> 1;
  frame_.setPosition(fx, fy);
  frame_.setDimensions(FRAME_W, FRAME_H);
  box_.setPosition(fx + 250, fy + ((FRAME_H - box_.getHeight()) >> 1));
  AppEngine* e = AppEngine::getCanvas();
  box_.setChecked(e != nullptr && e->getTutorialBoxes());
}

void GameOptions::render(midp::Graphics* g, int a, int b) {
  TitledWindow::render(g, a, b);
  box_.render(g, a, b);
  if (TextManager* text = TextManager::getDefault(); text && g)
    text->drawString(g, LABEL, LABEL_FONT, box_.getX() - 16, box_.getY() + box_.getHeight() / 2 + 2, RIGHT_VCENTRE);
}

// The flag lives in the application settings record, so that record is written as well: the game
// options file alone does not hold it.
bool GameOptions::pointerReleased(int x, int y, int pointer) {
  TitledWindow::pointerReleased(x, y, pointer);
  if (!box_.contains(x, y)) return false;
  box_.pointerReleased(x, y, pointer);
  if (AppEngine* e = AppEngine::getCanvas()) {
    e->setTutorialBoxes(box_.getChecked());
    e->saveGameOptions();
    e->saveRMSAppSettings();
  }
  return true;
}

// ---- sound options

void SoundOptions::setOtherAudioQuery(OtherAudio query) { s_otherAudio.store(query); }

SoundOptions::SoundOptions() : TitledWindow(TITLE, SUBTITLE), music_(SLIDER_W), effects_(SLIDER_W) {
  const int W = canvasWidth(), H = canvasHeight();
  frame_.setPosition(110, 220);
  frame_.setDimensions(W - 220, H - 440);
  if (otherAudioPlaying()) {
    music_.setPosition(PARKED, PARKED);
    effects_.setPosition(SLIDER_X, H / 2 - 20);
  } else {
    music_.setPosition(SLIDER_X, H / 2 - 57);
    effects_.setPosition(SLIDER_X, H / 2 + 17);
  }
  if (AppEngine* e = AppEngine::getCanvas()) {
    music_.setValue(e->getSoundManager()->getVolumeMusic());
    effects_.setValue(e->getSoundManager()->getVolumeSFX());
  }
}

void SoundOptions::update(int dt) {
  TitledWindow::update(dt);
  music_.update(dt);
  effects_.update(dt);
}

void SoundOptions::drawSliderIcons(midp::Graphics* g, HorizontalSliderElement const& s) {
  const float y = static_cast<float>(s.getY() + 20);
  quads_->setMeshPosition(ICON_QUIET, static_cast<float>(s.getX() - 24), y, RIGHT_VCENTRE);
  quads_->setMeshPosition(ICON_LOUD, static_cast<float>(s.getX() + s.getWidth() + 24), y, LEFT_VCENTRE);
  if (g) quads_->render(g, quads::LAYER);
}

void SoundOptions::render(midp::Graphics* g, int a, int b) {
  TitledWindow::render(g, a, b);
  if (TextManager* text = TextManager::getDefault(); text && g) {
    text->drawString(g, MUSIC_LABEL, LABEL_FONT, LABEL_X, music_.getY() + 20, LEFT_VCENTRE);
    text->drawString(g, EFFECTS_LABEL, LABEL_FONT, LABEL_X, effects_.getY() + 20, LEFT_VCENTRE);
  }
  if (quads_) {
    quads_->setGroupVisible(ICON_GROUP, true);
    quads_->setMeshVisible(ICON_QUIET, true);
    quads_->setMeshVisible(ICON_LOUD, true);
    drawSliderIcons(g, music_);
    drawSliderIcons(g, effects_);
    quads_->setMeshVisible(ICON_QUIET, false);
    quads_->setMeshVisible(ICON_LOUD, false);
    quads_->setGroupVisible(ICON_GROUP, false);
  }
  music_.render(g, a, b);
  effects_.render(g, a, b);
}

// Only the first touch drives a slider; a finger that leaves a slider's rectangle no longer does.
bool SoundOptions::toSliders(Op op, int x, int y, int pointer) {
  if (pointer != 0) return false;
  for (HorizontalSliderElement* s : {&music_, &effects_}) {
    if (!s->contains(x, y)) continue;
    const int rx = s->toRelativeX(x);
    if (op == Op::Press)
      s->pointerPressed(rx, y, pointer);
    else if (op == Op::Release)
      s->pointerReleased(rx, y, pointer);
    else
      s->pointerDragged(rx, y, pointer);
    return true;
  }
  return false;
}

bool SoundOptions::pointerPressed(int x, int y, int pointer) {
  TitledWindow::pointerPressed(x, y, pointer);
  return toSliders(Op::Press, x, y, pointer);
}

bool SoundOptions::pointerReleased(int x, int y, int pointer) {
  TitledWindow::pointerReleased(x, y, pointer);
  return toSliders(Op::Release, x, y, pointer);
}

bool SoundOptions::pointerDragged(int x, int y, int pointer) { return toSliders(Op::Drag, x, y, pointer); }

// ---- language

LanguageItem::LanguageItem(int langId, midp::String* name) : WindowElement(0, 0, WIDTH, 0), langId_(langId), name_(name) {
  if (TextManager* text = TextManager::getDefault()) height_ = text->getLineHeight(FONT);
}

void LanguageItem::render(midp::Graphics* g, int a, int b) {
  TextManager* text = TextManager::getDefault();
  if (text && g && name_) text->drawString(g, name_, FONT, b + x_ + width_ / 2, a + y_ + height_ / 2, CENTRE);
}

LanguagePanel::LanguagePanel() {
  setDimensions(WIDTH, HEIGHT);
  TextManager* text = TextManager::getDefault();
  const int count = text ? text->getLanguageCount() : 0;
  int widest = 0;
  for (int i = 0; i < count; ++i) {
    auto* item = new LanguageItem(i, text->getLangString(0, i));
    widest = std::max(widest, item->getWidth());
    addItem(item);
  }
  setNotchWidth(widest);
  setRenderExtra(2);
  const int current = text ? std::max(0, text->getCurrentLanguage()) : 0;
  setStripPosition(static_cast<float>(current * widest + widest / 2));
}

LanguageWindow::LanguageWindow() : TitledWindow(TITLE, SUBTITLE) {
  frame_.setPosition(110, 290);
  frame_.setDimensions(804, 180);
  const int fx = frame_.getX(), fy = frame_.getY(), fw = frame_.getWidth(), fh = frame_.getHeight();
  left_.setPosition(fx + 36, fy + ((fh - left_.getHeight()) >> 1));
  right_.setPosition(fx + fw - 36 - left_.getWidth(), fy + ((fh - right_.getHeight()) >> 1));
  panel_.setPosition((width_ - LanguagePanel::WIDTH) >> 1, fy + ((fh - LanguagePanel::HEIGHT) >> 1));
  TextManager* text = TextManager::getDefault();
  chosen_ = text ? text->getCurrentLanguage() : 0;
}

// The language the carousel settles on is the game's at once; closing makes it final outside.
void LanguageWindow::update(int dt) {
  TitledWindow::update(dt);
  panel_.update(dt);
  if (auto* item = dynamic_cast<LanguageItem*>(panel_.getSelectedItem())) chosen_ = item->getLangId();
  TextManager* text = TextManager::getDefault();
  if (text == nullptr) return;
  if (isClosed() || chosen_ != text->getCurrentLanguage()) {
    text->setCurrentLanguage(chosen_);
    setTitles(TITLE, SUBTITLE);
  }
  if (!isClosed()) return;
  midp::String* locale = text->getCurrentLocale();
  desktopHooks().languageChanged(locale);
  orvo::OrvoSpywareManager* telemetry = orvo::OrvoSpywareManager::getInstance();
  telemetry->logLanguageChange(locale);
  telemetry->setLanguage(locale);
  telemetry->retryTickers();
}

void LanguageWindow::render(midp::Graphics* g, int a, int b) {
  TitledWindow::render(g, a, b);
  panel_.render(g, a, b);
  right_.render(g, a, b);
  left_.render(g, a, b);
}

bool LanguageWindow::pointerPressed(int x, int y, int pointer) {
  TitledWindow::pointerPressed(x, y, pointer);
  if (panel_.contains(x, y)) panel_.pointerPressed(panel_.toRelativeX(x), y, pointer);
  return true;
}

bool LanguageWindow::pointerDragged(int x, int y, int pointer) {
  TitledWindow::pointerDragged(x, y, pointer);
  if (panel_.contains(x, y))
    panel_.pointerDragged(panel_.toRelativeX(x), y, pointer);
  else if (panel_.isDragging())
    panel_.pointerReleased(panel_.toRelativeX(x), y, pointer);
  return true;
}

// The arrows take releases only: a tap on one turns the carousel without a press before it.
bool LanguageWindow::pointerReleased(int x, int y, int pointer) {
  TitledWindow::pointerReleased(x, y, pointer);
  if (panel_.contains(x, y)) panel_.pointerReleased(panel_.toRelativeX(x), y, pointer);
  if (right_.contains(x, y)) {
    panel_.next();
    right_.pointerReleased(x, y, pointer);
  } else if (left_.contains(x, y)) {
    panel_.prev();
    left_.pointerReleased(x, y, pointer);
  }
  return true;
}

}  // namespace UI
