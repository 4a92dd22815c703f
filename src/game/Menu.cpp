#include "game/Menu.h"

#include <algorithm>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameScreen.h"
#include "game/QuadManager.h"
#include "online/PlatformStubs.h"
#include "runtime/display/Graphics.h"

namespace {

AppEngine* engine() { return AppEngine::getCanvas(); }
QuadManager* quadsOf() { return engine() ? engine()->getQuadManager() : nullptr; }
TextManager* textOf() { return engine() ? engine()->getTextManager() : TextManager::getDefault(); }

void playButtonEffect(int x, int y, GameScreen* screen) {
  AppEngine* e = engine();
  if (e == nullptr) return;
  if (screen != nullptr) screen->calcGlobalCoordinates(x, y, x, y);
  e->getWindowStore()->getButtonEffect().play(x, y);
}

midp::String* upper(midp::String* s) { return s != nullptr ? s->toUpperCase() : nullptr; }

}  // namespace

// ---- MenuStringChoice

void MenuStringChoice::create(int capacity, int spare, int title) {
  capacity = std::max(0, capacity);
  if (getCapacity() != capacity) items_.assign(static_cast<size_t>(capacity), 0);
  wrapped_.clear();
  titleCaps_ = nullptr;
  length_ = 0;
  selected_ = 0;
  spare_ = spare;
  title_ = title;
}

void MenuStringChoice::append(int id) {
  if (length_ >= getCapacity()) return;
  items_[static_cast<size_t>(length_++)] = static_cast<short>(id);
}

int MenuStringChoice::getSelectedItem() const {
  if (getCapacity() == 0) return title_;
  return getItem(selected_);
}

void MenuStringChoice::setSelectedItem(int id) {
  for (int i = 0; i < getCapacity(); ++i)
    if (items_[static_cast<size_t>(i)] == id) {
      selected_ = i;
      return;
    }
}

midp::String* MenuStringChoice::getThisTitleAllCapsString() {
  if (!titleCaps_) {
    TextManager* text = textOf();
    titleCaps_ = upper(text != nullptr ? text->getString(title_) : nullptr);
  }
  return titleCaps_;
}

void MenuStringChoice::wrapStrings(int font, int width, bool upperCase) {
  TextManager* text = textOf();
  std::vector<WrappedString> wrapped;
  wrapped.reserve(static_cast<size_t>(length_));
  for (int i = 0; i < length_; ++i) {
    WrappedString w(text);
    midp::ReferenceCountedPointer<midp::String> s = text != nullptr ? text->getString(getItem(i)) : nullptr;
    if (upperCase && s) s = upper(s);
    if (s) w.wrapString(s, font, width);
    wrapped.push_back(std::move(w));
  }
  wrapped_ = std::move(wrapped);
}

// ---- MenuMainSubMenu

MenuMainSubMenu::MenuMainSubMenu() : height_(QuadManager::SCREEN_H) {
  if (AppEngine* e = engine()) {
    swayTimer_ = e->rand(1500);
    swayDirection_ = e->rand(2) == 0 ? -1 : 1;
  }
}

void MenuMainSubMenu::init(int height, int ribbonGroup, int buttonMesh, int labelGroup, int animation) {
  height_ = height;
  ribbonGroup_ = ribbonGroup;
  buttonMesh_ = buttonMesh;
  labelGroup_ = labelGroup;
  animation_ = animation;
  selected_ = false;
  // The ribbons show only while their menu draws them.
  if (QuadManager* q = quadsOf()) {
    q->setGroupVisible(ribbonGroup, false);
    q->setGroupVisible(labelGroup, false);
  }
}

void MenuMainSubMenu::setScollingUVs(int a, int b, int c, int d) {
  textures_[0] = a, textures_[1] = b, textures_[2] = c, textures_[3] = d;
  if (AppEngine* e = engine()) {
    scroll1_ = e->randPercentile();
    scroll2_ = e->randPercentile();
  }
}

void MenuMainSubMenu::drawRandomStart() {
  AppEngine* e = engine();
  if (e == nullptr) return;
  swayTimer_ = e->rand(1500);
  swayDirection_ = e->rand(2) == 0 ? -1 : 1;
  scroll1_ = e->randPercentile();
  scroll2_ = e->randPercentile();
}

void MenuMainSubMenu::stateTransition(AnimState s) {
  state_ = s;
  QuadManager* q = quadsOf();
  switch (s) {
    case IDLE:
      if (q) q->setAnimFrame(animation_, 0);
      break;
    case OPENING:
      if (q) q->playAnim(animation_, AnimPlayerQuad::FLAG_RESTART);
      sway_.setTargetValue(0.0f);
      selected_ = false;
      break;
    case ACTIVE:
      if (q) q->setAnimFrame(animation_, 1);
      break;
    case CLOSING:
      if (q) q->playAnimReverse(animation_, AnimPlayerQuad::FLAG_RESTART);
      break;
  }
}

void MenuMainSubMenu::transitionToActive() {
  if (state_ == IDLE) {
    stateTransition(OPENING);
  } else if (state_ == CLOSING) {
    if (QuadManager* q = quadsOf()) q->playAnim(animation_, 0);
    sway_.setTargetValue(0.0f);
    selected_ = false;
    state_ = OPENING;
  }
}

void MenuMainSubMenu::transitionToIdle() {
  if (state_ == ACTIVE) {
    stateTransition(CLOSING);
  } else if (state_ == OPENING) {
    if (QuadManager* q = quadsOf()) q->playAnimReverse(animation_, 0);
    state_ = CLOSING;
  }
}

void MenuMainSubMenu::setOpen(int item) {
  if (QuadManager* q = quadsOf()) q->setAnimFrame(animation_, 1);
  sway_.setTargetValue(0.0f);
  selected_ = false;
  stateTransition(ACTIVE);
  animateToSelection(item, true);
}

int MenuMainSubMenu::getSelectBarIndex() const { return barTarget_ != -1 ? barTarget_ : getSelectedIndex(); }

int MenuMainSubMenu::itemAt(int y) const {
  for (int j = 0; j < getLength(); ++j) {
    const int centre = height_ - ITEM_BASE - ITEM_SPACING * j;
    if (y >= centre - BAND_ABOVE && y <= centre + BAND_BELOW) return j;
  }
  return -1;
}

void MenuMainSubMenu::update(int dt) {
  scroll1_ += static_cast<float>(dt) * SCROLL_PER_MS;
  scroll2_ += static_cast<float>(dt) * SCROLL_PER_MS;
  scroll1_ -= static_cast<float>(static_cast<int>(scroll1_));
  scroll2_ -= static_cast<float>(static_cast<int>(scroll2_));
  sway_.update(dt);
  if (!bar_.isFinished()) {
    bar_.update(dt);
    if (bar_.isFinished() && queued_ != -1) {
      const int next = queued_;
      queued_ = -1;
      animateToSelection(next, false);
    }
  }
  // The quad layer advances the ribbon animation with every player each frame.
  QuadManager* q = quadsOf();
  const bool running = q != nullptr && q->isAnimating(animation_);
  switch (state_) {
    case OPENING:
      if (!running) stateTransition(ACTIVE);
      break;
    case CLOSING:
      if (!running) stateTransition(IDLE);
      break;
    case ACTIVE:
      break;
    case IDLE:
      swayTimer_ -= dt;
      if (swayTimer_ <= 0) {
        swayTimer_ = SWAY_MS;
        swayDirection_ = -swayDirection_;
        AppEngine* e = engine();
        const float r = e != nullptr ? e->randPercentile() : 0.5f;
        sway_.setTargetValue(r * static_cast<float>(swayDirection_) * SWAY_PIXELS);
      }
      break;
  }
}

void MenuMainSubMenu::animateToSelection(int item, bool jump) {
  if (jump) {
    bar_.stop();
    queued_ = -1;
    setSelectedIndex(item);
    return;
  }
  if (bar_.isFinished()) {
    if (item == barTarget_) return;
    const float from = static_cast<float>(height_ - getSelectBarIndex() * ITEM_SPACING - ITEM_BASE);
    const float to = static_cast<float>(height_ - item * ITEM_SPACING - ITEM_BASE);
    bar_.start(from, to, BAR_MS, InterpolationTimed::CUBIC_OUT);
    barTarget_ = item;
  } else {
    queued_ = item == barTarget_ ? -1 : item;
  }
}

void MenuMainSubMenu::pointerOn(int, int y) {
  if (getCapacity() == 0) {
    selected_ = true;
    return;
  }
  if (state_ != ACTIVE) return;
  const int j = itemAt(y);
  if (j >= 0) animateToSelection(j, false);
}

void MenuMainSubMenu::pointerOff(int, int) { animateToSelection(getSelectedIndex(), false); }

void MenuMainSubMenu::pointerReleased(int, int y, GameScreen* screen) {
  if (state_ == ACTIVE) {
    const int j = itemAt(y);
    if (j >= 0 && j == barTarget_) {
      setSelectedIndex(j);
      selected_ = true;
      QuadManager* q = quadsOf();
      const int bx = q != nullptr ? static_cast<int>(q->getMeshX(buttonMesh_)) : 0;
      playButtonEffect(bx, height_ - ITEM_BASE - ITEM_SPACING * j - BAND_ABOVE + 47, screen);
    }
  }
  barTarget_ = -1;
}

void MenuMainSubMenu::refreshAnim(QuadManager& quads) {
  const float sway = sway_.getFilteredValue();
  quads.setGroupPosition(ribbonGroup_, sway, 0.0f);
  quads.setGroupPosition(labelGroup_, sway, 0.0f);
  if (AnimPlayerQuad* p = quads.getAnimPlayer(animation_)) p->refreshMeshes();
  quads.setMeshVisible(buttonMesh_, state_ == IDLE);
}

void MenuMainSubMenu::render3D(midp::Graphics* g, int width, int height) {
  if (state_ != ACTIVE || g == nullptr) return;
  QuadManager* q = quadsOf();
  if (q == nullptr) return;
  const int barY = bar_.isFinished() ? height - getSelectBarIndex() * ITEM_SPACING - ITEM_BASE
                                     : static_cast<int>(bar_.getCurrentValue());
  const int cx = g->getClipX(), cy = g->getClipY(), cw = g->getClipWidth(), ch = g->getClipHeight();
  g->setClip(0, barY - 47, width, 95);
  q->setGroupVisible(labelGroup_, true);
  q->renderScope(g, 64);
  q->setGroupVisible(labelGroup_, false);
  g->setClip(cx, cy, cw, ch);
}

void MenuMainSubMenu::render2D(midp::Graphics* g, int menuWidth, int width, int height) {
  if (g == nullptr) return;
  if (state_ == ACTIVE) renderActiveRibbonLabels(g, menuWidth, width, height);
  QuadManager* q = quadsOf();
  TextManager* text = textOf();
  if (q == nullptr || text == nullptr) return;
  midp::String* title = getThisTitleAllCapsString();
  if (title == nullptr) return;
  // The button's centre: its mesh is placed by its top left.
  const int x = static_cast<int>(q->getMeshX(buttonMesh_)) + (q->getMeshWidth(buttonMesh_) >> 1);
  const int y = static_cast<int>(q->getMeshY(buttonMesh_)) + (q->getMeshHeight(buttonMesh_) >> 1);
  text->drawString(g, title, state_ == ACTIVE ? 13 : 8, x - 3, y - 1, 18);
}

void MenuMainSubMenu::renderActiveRibbonLabels(midp::Graphics* g, int menuWidth, int, int height) {
  QuadManager* q = quadsOf();
  TextManager* text = textOf();
  if (q == nullptr || text == nullptr) return;
  const int x = static_cast<int>(q->getMeshX(buttonMesh_)) + (q->getMeshWidth(buttonMesh_) >> 1) - (menuWidth >> 1);
  const int bar = getSelectBarIndex();
  for (int j = 0; j < getLength(); ++j) {
    const int y = height - ITEM_BASE - ITEM_SPACING * j;
    const int font = j == bar ? 7 : 8;
    if (WrappedString const* w = getMenuItemWrappedString(j))
      w->drawWithFont(g, font, x, y, 17);
    else
      text->drawString(g, text->getString(getItem(j)), font, x, y, 17);
  }
}

// ---- Menu

void Menu::makeRibbons(int menuWidth) {
  menuWidth_ = menuWidth;
  ribbons_.clear();
  for (int i = 0; i < RIBBONS; ++i) ribbons_.push_back(std::make_unique<MenuMainSubMenu>());
}

bool Menu::isItemSelected() {
  MenuMainSubMenu* r = getSubMenu(selection_);
  return r != nullptr && r->isSelected();
}

bool Menu::isAnySubMenuAnimating() const {
  for (auto const& r : ribbons_)
    if (r->isAnimating()) return true;
  return false;
}

void Menu::drawRandomStarts() {
  for (auto& r : ribbons_) r->drawRandomStart();
}

void Menu::reset() {
  selection_ = -1;
  for (auto& r : ribbons_) r->stateTransition(MenuMainSubMenu::IDLE);
}

void Menu::setSubMenuOpen(int ribbon, int item) {
  selection_ = ribbon;
  if (MenuMainSubMenu* r = getSubMenu(ribbon)) r->setOpen(item);
}

void Menu::update(int dt) {
  for (auto& r : ribbons_) r->update(dt);
}

void Menu::wrapStrings(bool upperCase) {
  for (auto& r : ribbons_) r->wrapStrings(FONT_ITEM, menuWidth_, upperCase);
}

int Menu::column(int localX, int width) {
  const int quarter = width >> 2;
  if (quarter <= 0) return 0;
  return std::clamp(localX / quarter, 0, RIBBONS - 1);
}

bool Menu::buttonHit(int ribbon, int localX, int localY) {
  MenuMainSubMenu* r = getSubMenu(ribbon);
  QuadManager* q = quadsOf();
  if (r == nullptr || q == nullptr) return false;
  const int mesh = r->getButtonMeshId();
  const bool was = q->getMeshVisible(mesh);
  q->setMeshVisible(mesh, true);
  const bool hit = q->isPointWithinMesh(mesh, localX, localY);
  q->setMeshVisible(mesh, was);
  return hit;
}

void Menu::activateRibbons(int ribbon, int item, bool* opened) {
  selection_ = ribbon;
  bool any = false;
  for (int j = 0; j < getSubMenuCount(); ++j) {
    MenuMainSubMenu* r = getSubMenu(j);
    if (j != ribbon || r->getCapacity() == 0 || r->isActive()) {
      r->transitionToIdle();
    } else {
      r->transitionToActive();
      any = true;
    }
  }
  if (MenuMainSubMenu* r = getSubMenu(ribbon)) {
    if (r->getCapacity() == 0)
      r->pointerOn(0, 0);
    else if (item >= 0)
      r->setSelectedItem(item);
  }
  if (opened != nullptr) *opened = any;
}

void Menu::activateSubMenu(int ribbon, GameScreen* screen, int item) {
  bool opened = false;
  activateRibbons(ribbon, item, &opened);
  // The maker's platform panel makes way for the last ribbon (both calls do nothing here).
  if (opened && ribbon == 3) {
    orvo::OrvoSpywareManager::getInstance()->hideVarnel();
    panelHidden_ = true;
  } else if (panelHidden_ && screen == nullptr) {
    orvo::OrvoSpywareManager::getInstance()->showVarnel(true);
    panelHidden_ = false;
  }
}

void Menu::render3D(midp::Graphics* g, int width, int height) {
  QuadManager* q = quadsOf();
  if (q == nullptr) return;
  for (auto& r : ribbons_) {
    r->refreshAnim(*q);
    q->setGroupVisible(r->getRibbonGroup(), true);
  }
  q->renderScope(g, 1);
  for (auto& r : ribbons_) q->setGroupVisible(r->getRibbonGroup(), false);
  for (auto& r : ribbons_) r->render3D(g, width, r->getRibbonHeight());
  (void)height;
}

void Menu::render2D(midp::Graphics* g, int, int) {
  for (auto& r : ribbons_) r->render2D(g, menuWidth_, 0, r->getRibbonHeight());
}

void Menu::pointerPressed(int, int, int localX, int localY, int width, int, GameScreen*) {
  if (!isCreated()) return;
  const int c = column(localX, width);
  if (buttonHit(c, localX, localY)) pressed_ = c;
  if (c == selection_) getSubMenu(c)->pointerOn(localX, localY);
}

void Menu::pointerDragged(int, int, int localX, int localY, int width, int, GameScreen*) {
  if (!isCreated()) return;
  const int c = column(localX, width);
  if (c == selection_)
    getSubMenu(c)->pointerOn(localX, localY);
  else
    getSubMenu(c)->pointerOff(localX, localY);
}

bool Menu::pointerReleased(int, int, int localX, int localY, int width, int, GameScreen* screen) {
  if (!isCreated() || isAnySubMenuAnimating()) return false;
  const int c = column(localX, width);
  const bool hit = buttonHit(c, localX, localY);
  if (!hit || c != pressed_) {
    if (c == selection_) getSubMenu(c)->pointerReleased(localX, localY, screen);
    pressed_ = -1;
    return false;
  }
  pressed_ = -1;
  activateSubMenu(c, screen, -1);
  QuadManager* q = quadsOf();
  const int mesh = getSubMenu(c)->getButtonMeshId();
  if (q != nullptr) playButtonEffect(static_cast<int>(q->getMeshX(mesh)), static_cast<int>(q->getMeshY(mesh)), screen);
  return true;
}

// ---- MenuMain

void MenuMain::create() {
  struct Row {
    int group, button, labels, anim, texture;
  };
  static constexpr Row rows[RIBBONS] = {{59, 90, 63, 12, 70}, {60, 91, 64, 13, 74}, {61, 92, 65, 14, 78},
                                        {62, 93, 66, 15, 82}};
  makeRibbons(160);
  for (int i = 0; i < RIBBONS; ++i) {
    MenuMainSubMenu* r = getSubMenu(i);
    r->init(QuadManager::SCREEN_H, rows[i].group, rows[i].button, rows[i].labels, rows[i].anim);
    r->setScollingUVs(rows[i].texture, rows[i].texture + 1, rows[i].texture + 2, rows[i].texture + 3);
  }
  TextManager* text = textOf();
  MenuMainSubMenu* options = getSubMenu(1);
  options->create(3, 2078);
  options->append(2082);
  options->append(2263);
  if (text != nullptr && text->getLanguageCount() > 1) options->append(2307);
  MenuMainSubMenu* third = getSubMenu(THIRD_RIBBON);
  third->create(5, 2083);
  for (int id : THIRD_RIBBON_ITEMS) third->append(id);
  MenuMainSubMenu* more = getSubMenu(3);
  more->create(4, 2396);
  for (int id : {2051, 2049, 2502, 2493}) more->append(id);
  if (QuadManager* q = quadsOf()) q->setMeshVisible(94, false);
}

void MenuMain::activateSubMenu(int ribbon, int item) { activateRibbons(ribbon, item, nullptr); }

bool MenuMain::pointerReleased(int x, int y, int localX, int localY, int width, int height, GameScreen* screen) {
  if (!isCreated() || isAnySubMenuAnimating()) return false;
  const int c = column(localX, width);
  const bool hit = buttonHit(c, localX, localY);
  if (!hit || c != pressed_) {
    if (c == selection_) getSubMenu(c)->pointerReleased(localX, localY, screen);
    pressed_ = -1;
    return false;
  }
  pressed_ = -1;
  activateSubMenu(c, -1);
  QuadManager* q = quadsOf();
  const int mesh = getSubMenu(c)->getButtonMeshId();
  if (q != nullptr) playButtonEffect(static_cast<int>(q->getMeshX(mesh)), static_cast<int>(q->getMeshY(mesh)), screen);
  (void)x, (void)y, (void)height;
  return true;
}

void MenuMain::render(midp::Graphics* g) {
  if (g == nullptr) return;
  render3D(g, QuadManager::SCREEN_W, QuadManager::SCREEN_H);
  if (QuadManager* q = quadsOf()) q->renderScope(g, 512);
  render2D(g, QuadManager::SCREEN_W, QuadManager::SCREEN_H);
}

// ---- MenuPause

void usePlayerLevelName(midp::ReferenceCountedPointer<midp::String>& name) {
  midp::ReferenceCountedPointer<midp::String> title = playerLevelHooks().playerLevelTitle();
  if (title) name = title->toUpperCase();
}

void MenuPause::createSingle() {
  struct Row {
    int group, button, labels, anim, texture;
  };
  static constexpr Row rows[RIBBONS] = {{59, 90, 63, 12, 70}, {60, 91, 64, 13, 74}, {61, 92, 65, 14, 78},
                                        {62, 93, 66, 15, 82}};
  makeRibbons(160);
  group_ = 49;
  for (int i = 0; i < RIBBONS; ++i) {
    MenuMainSubMenu* r = getSubMenu(i);
    r->init(QuadManager::SCREEN_H, rows[i].group, rows[i].button, rows[i].labels, rows[i].anim);
    r->setScollingUVs(rows[i].texture, rows[i].texture + 1, rows[i].texture + 2, rows[i].texture + 3);
    if (i < 3) r->create(0, 2089 + i);
  }
  MenuMainSubMenu* options = getSubMenu(3);
  options->create(4, STRING_OPTIONS);
  options->append(2263);
  options->append(2082);
  options->append(2051);
  finish();
}

void MenuPause::createSplit(bool upperHalf, int height) {
  makeRibbons(120);
  group_ = 74;
  for (int j = 0; j < RIBBONS; ++j) {
    MenuMainSubMenu* r = getSubMenu(j);
    r->init(height, 75 + j, 166 + j, 79 + j, (upperHalf ? 20 : 24) + j);
    const int t = j < 3 ? 70 + 4 * j : 82;
    r->setScollingUVs(t, t + 1, t + 2, t + 3);
    if (j < 3) r->create(0, 2089 + j);
  }
  MenuMainSubMenu* options = getSubMenu(3);
  options->create(4, STRING_OPTIONS);
  options->append(2263);
  options->append(2051);
  finish();
}

void MenuPause::finish() {
  TextManager* text = textOf();
  LevelData* levels = AppEngine::getLevelData();
  Level* level = levels != nullptr ? levels->getCurrentLevelObject() : nullptr;
  title_ = nullptr;
  if (text != nullptr && level != nullptr) title_ = upper(text->getString(level->getName()));
  usePlayerLevelName(title_);
  heading_ = text != nullptr ? upper(text->getString(STRING_HEADING)) : nullptr;
  if (QuadManager* q = quadsOf()) q->setMeshVisible(94, false);
}

void MenuPause::render3D(midp::Graphics* g, int width, int height) {
  QuadManager* q = quadsOf();
  if (q) q->setGroupVisible(group_, true);
  Menu::render3D(g, width, height);
  if (q) q->setGroupVisible(group_, false);
}

void MenuPause::render2D(midp::Graphics* g, int width, int height) {
  Menu::render2D(g, width, height);
  TextManager* text = textOf();
  if (text == nullptr || g == nullptr) return;
  if (title_) text->drawString(g, title_, 17, 55, 43, 9);
  if (heading_) text->drawString(g, heading_, 16, 55, text->getLineHeight(40) + 43, 9);
}
