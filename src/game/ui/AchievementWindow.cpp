#include "game/ui/AchievementWindow.h"

#include <algorithm>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/QuadManager.h"
#include "game/ui/OptionsWindows.h"
#include "runtime/display/Graphics.h"
#include "runtime/lang/String.h"

namespace UI {

namespace {

constexpr int LEFT_TOP = 1 | 8, RIGHT_TOP = 4 | 8, CENTRE_TOP = 2 | 8, CENTRE_BOTTOM = 2 | 32;

midp::String* textOf(midp::StringBuffer* b) { return b ? b->toString() : nullptr; }

int lineHeight(int font) {
  TextManager* text = TextManager::getDefault();
  return text ? text->getLineHeight(font) : 0;
}

}  // namespace

// ---- rows

AchievementItem::AchievementItem(AchievementsList* list, int index)
    : WindowElement(0, 0, WIDTH, 0), list_(list), index_(index) {
  AchievementData* data = list ? list->getAchievementData() : nullptr;
  Achievement* a = data ? data->getAchievement(index) : nullptr;
  if (a != nullptr) {
    name_ = textOf(a->getNameStringBuffer());
    midp::ReferenceCountedPointer<midp::String> description(textOf(a->getDescriptionStringBuffer()));
    description_.wrapString(description, achievements::TEXT_FONT, WRAP);
  }
  height_ = lineHeight(achievements::NAME_FONT) + description_.getNumWrappedLines() * lineHeight(achievements::TEXT_FONT) + 6;
}

void AchievementItem::render(midp::Graphics* g, int a, int b) {
  if (g == nullptr) return;
  const int x = x_ + b, y = y_ + a;
  const int cx = g->getClipX(), cy = g->getClipY(), cw = g->getClipWidth(), ch = g->getClipHeight();
  if (x > cx + cw || x + width_ < cx || y > cy + ch || y + height_ < cy) return;
  g->setColor(0xFFFFFF);
  g->fillRect(x, y, FILL_WIDTH, height_);
  if (TextManager* text = TextManager::getDefault()) {
    if (name_) text->drawString(g, name_, achievements::NAME_FONT, x + 11, y + 6, LEFT_TOP);
    description_.draw(g, x + 11, y + 6 + text->getLineHeight(achievements::NAME_FONT), LEFT_TOP);
  }
  if (quads_) {
    AchievementData* data = list_ ? list_->getAchievementData() : nullptr;
    Achievement* achievement = data ? data->getAchievement(index_) : nullptr;
    const bool done = achievement != nullptr && achievement->isComplete();
    quads_->setGroupVisible(achievements::GROUP, true);
    quads_->setGroupPosition(achievements::GROUP, static_cast<float>(x + ICON_X), static_cast<float>(y + height_ / 2));
    quads_->setMeshVisible(achievements::MESH_OPEN, !done);
    quads_->setMeshVisible(achievements::MESH_DONE, done);
    quads_->renderScope(g, 2);
    quads_->setGroupVisible(achievements::GROUP, false);
  }
  g->setClip(cx, cy, cw, ch);
}

AchievementsList::AchievementsList(int x, int y, int width, int height)
    : Window(x, y, width, height), data_(AppEngine::getAchievementData()) {
  setMargins(0, 0);
  adjustClientArea();
  int rowY = 0;
  for (int i = 0; i < data_->getAchievementNum(); ++i) {
    auto* row = new AchievementItem(this, i);
    row->setPosition(2, rowY);
    rowY += row->getHeight() + ROW_GAP;
    addElement(row);
  }
}

bool forwardToList(AchievementsList& list, int x, int y, int pointer, bool (Window::*op)(int, int, int)) {
  if (!list.contains(x, y)) return false;
  (list.*op)(x - list.getX(), y - list.getY(), pointer);
  return true;
}

// ---- window

AchievementWindow::AchievementWindow()
    : TitledWindow(TITLE, SUBTITLE), list_(96, ((height_ - 480) >> 1) + 50, width_ - 192, 398) {
  frame_.setPosition(80, (height_ - 480) >> 1);
  frame_.setDimensions(width_ - 160, 480);
}

void AchievementWindow::update(int dt) {
  TitledWindow::update(dt);
  Window::update(dt);
  list_.update(dt);
}

void AchievementWindow::render(midp::Graphics* g, int a, int b) {
  TitledWindow::render(g, a, b);
  if (TextManager* text = TextManager::getDefault(); text && g) {
    text->drawString(g, HEAD_LEFT, HEAD_FONT, 336, frame_.getY() + 20, LEFT_TOP);
    text->drawString(g, HEAD_RIGHT, HEAD_FONT, 880, frame_.getY() + 20, RIGHT_TOP);
  }
  list_.render(g, a, b);
}

bool AchievementWindow::pointerPressed(int x, int y, int pointer) {
  TitledWindow::pointerPressed(x, y, pointer);
  return forwardToList(list_, x, y, pointer, &Window::pointerPressed);
}

bool AchievementWindow::pointerReleased(int x, int y, int pointer) {
  TitledWindow::pointerReleased(x, y, pointer);
  return forwardToList(list_, x, y, pointer, &Window::pointerReleased);
}

bool AchievementWindow::pointerDragged(int x, int y, int pointer) {
  TitledWindow::pointerDragged(x, y, pointer);
  return forwardToList(list_, x, y, pointer, &Window::pointerDragged);
}

// ---- banner

AchievementNotification::AchievementNotification() : BorderedElement(0, 0, WIDTH, HEIGHT) {
  x_ = canvasWidth() - MARGIN - width_;
  y_ = canvasHeight();
}

void AchievementNotification::addAchievement(Achievement* a) {
  if (a != nullptr) queue_.push_back(a);
}

void AchievementNotification::update(int dt) {
  const float step = static_cast<float>(dt) * 0.001f * SPEED;
  switch (state_) {
    case START: {
      if (queue_.empty()) {  // nothing to show after all
        state_ = IDLE;
        break;
      }
      Achievement* a = queue_.front();
      title_ = textOf(a->getNameStringBuffer());
      text_ = textOf(a->getDescriptionStringBuffer());
      TextManager* text = TextManager::getDefault();
      const int titleW = text && title_ ? text->getStringWidth(title_, achievements::NAME_FONT) : 0;
      const int textW = text && text_ ? text->getStringWidth(text_, achievements::TEXT_FONT) : 0;
      width_ = std::max(titleW, textW) + EXTRA_WIDTH;
      tickAlpha_ = 0;
      state_ = SLIDE_IN;
      timer_ = 0;
      break;
    }
    case SLIDE_IN:
      offset_ += step;
      if (offset_ >= static_cast<float>(height_)) {
        offset_ = static_cast<float>(height_);
        state_ = HOLD;
        timer_ = HOLD_MS;
      }
      break;
    case HOLD:
      timer_ -= dt;
      tickAlpha_ = std::min(1.0f, 1.0f - static_cast<float>(timer_ - 1000) * 0.001f);
      if (timer_ < 1) state_ = SLIDE_OUT;
      break;
    case SLIDE_OUT:
      offset_ -= step;
      if (offset_ <= 0) {
        if (!queue_.empty()) queue_.pop_front();
        state_ = IDLE;
        timer_ = GAP_MS;
        offset_ = 0;
      }
      break;
    case IDLE:
      if (timer_ >= 1) timer_ -= dt;
      if (timer_ < 1 && !queue_.empty()) {
        state_ = START;
        timer_ = 0;
      }
      break;
    default:
      break;
  }
  x_ = canvasWidth() - MARGIN - width_;
  y_ = static_cast<int>(static_cast<float>(canvasHeight()) - offset_);
}

void AchievementNotification::render(midp::Graphics* g, int a, int b) {
  if (state_ == START || state_ == IDLE) return;
  if (quads_) {
    quads_->setGroupVisible(achievements::GROUP, true);
    quads_->setGroupPosition(achievements::GROUP, static_cast<float>(x_ + b + 15), static_cast<float>(y_ + a + height_ / 2));
    quads_->setMeshVisible(achievements::MESH_OPEN, true);
    quads_->setMeshVisible(achievements::MESH_DONE, true);
    quads_->setMeshAlpha(achievements::MESH_DONE, tickAlpha_);
  }
  BorderedElement::render(g, a, b);
  if (quads_) quads_->setGroupVisible(achievements::GROUP, false);
  TextManager* text = TextManager::getDefault();
  if (text == nullptr || g == nullptr) return;
  const int c = 55 + ((width_ - 55) >> 1);
  if (title_) text->drawString(g, title_, achievements::NAME_FONT, x_ + b + c, y_ + a + 2, CENTRE_TOP);
  if (text_) text->drawString(g, text_, achievements::TEXT_FONT, x_ + b + c, y_ + a + height_ - 4, CENTRE_BOTTOM);
}

}  // namespace UI
