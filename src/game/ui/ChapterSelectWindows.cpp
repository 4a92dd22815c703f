#include "game/ui/ChapterSelectWindows.h"

#include <algorithm>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/QuadManager.h"
#include "game/Scene.h"
#include "game/TextManager.h"
#include "runtime/display/Graphics.h"

namespace UI {

namespace {

constexpr int LEFT_TOP = 1 | 8, LEFT_BASELINE = 1 | 64, RIGHT_TOP = 4 | 8;

LevelData* levelData() { return AppEngine::getLevelData(); }

void startLevel() {
  if (AppEngine* e = AppEngine::getCanvas())
    if (SceneMenu* menu = e->getSceneMenu()) menu->stateTransitionFade(SceneMenu::MENU_STATE_START_GAME);
}

void chooseLevel(int mode, Level* level) {
  LevelData* levels = levelData();
  if (levels != nullptr && level != nullptr) levels->setCurrentLevelByUID(mode, level->getUniqueName());
}

ChapterSelectItem* itemOf(NotchedSlider& s) { return static_cast<ChapterSelectItem*>(s.getSelectedItem()); }

Level* levelOf(NotchedSlider& s) {
  ChapterSelectItem* item = itemOf(s);
  return item != nullptr ? item->getLevelObject() : nullptr;
}

}  // namespace

// ---- items

ChapterSelectItem::ChapterSelectItem(Level const& level)
    : WindowElement(0, 0, WIDTH, HEIGHT), level_(const_cast<Level*>(&level)) {
  if (TextManager* text = TextManager::getDefault())
    if (midp::String* s = text->getString(level.getName())) name_ = s->toUpperCase();
}

ChapterSelectItem::~ChapterSelectItem() = default;
ChapterSelectItemStory::~ChapterSelectItemStory() = default;
ChapterSelectItemSpeedrun::~ChapterSelectItemSpeedrun() = default;
ChapterSelectItemMultiplayer::~ChapterSelectItemMultiplayer() = default;

void ChapterSelectItem::render(midp::Graphics* g, int a, int b) {
  TextManager* text = TextManager::getDefault();
  if (g == nullptr || text == nullptr || !name_) return;
  text->drawString(g, name_, NAME_FONT, b + x_ + 4, a + y_ + 5, LEFT_TOP);
}

void ChapterSelectItemStory::render(midp::Graphics* g, int a, int b) {
  ChapterSelectItem::render(g, a, b);
  AppEngine* e = AppEngine::getCanvas();
  if (g == nullptr || e == nullptr || level_->getType() == 0) return;
  const int x = b + x_ + 4, y = a + y_ + height_ + 25;
  if (level_->isLevelComplete())
    e->drawOfStatString(g, STAT_FONT, LABEL, level_->getNumBagsFound(), level_->getNumTotalBags(), x, y, LEFT_BASELINE);
  else
    e->drawStatString(g, STAT_FONT, LABEL, AppEngine::STAT_OF, -1, x, y, LEFT_BASELINE);
}

void ChapterSelectItemSpeedrun::render(midp::Graphics* g, int a, int b) {
  ChapterSelectItem::render(g, a, b);
  AppEngine* e = AppEngine::getCanvas();
  if (g == nullptr || e == nullptr) return;
  e->drawStatString(g, STAT_FONT, LABEL, AppEngine::STAT_TIME_OR_NONE, level_->getBestSpeedRunTimeMillis(),
                    b + x_ + 4, a + y_ + height_ + 25, LEFT_BASELINE);
}

// ---- the story and speed-run windows

ChapterSelectWindow::ChapterSelectWindow(int subtitleId) : TitledWindow(TITLE, subtitleId), select_(SELECT) {
  setShowBackground(false);
  frame_.setPosition(150, 150);
  frame_.setDimensions(0, 0);
  select_.setPosition(closeButton_.getX() - select_.getWidth() - 16, closeButton_.getY());
  slider_.setLooped(false);
  slider_.setNotchWidth(SLIDER_W);
  slider_.setRenderExtra(1);
  slider_.setPosition(SLIDER_X, SLIDER_Y);
  slider_.setDimensions(SLIDER_W, SLIDER_H);
  const int ay = SLIDER_Y + (SLIDER_H - left_.getHeight()) / 2;
  left_.setPosition(SLIDER_X - left_.getWidth() - ARROW_GAP, ay);
  right_.setPosition(SLIDER_X + SLIDER_W + ARROW_GAP, ay);
  right_.setEnabled(slider_.canNext());
  left_.setEnabled(slider_.canPrev());
}

ChapterSelectWindow::~ChapterSelectWindow() = default;

Level* ChapterSelectWindow::getSelectedLevel() const { return levelOf(const_cast<NotchedSlider&>(slider_)); }

void ChapterSelectWindow::update(int dt) {
  TitledWindow::update(dt);
  slider_.update(dt);
  right_.setEnabled(slider_.canNext());
  left_.setEnabled(slider_.canPrev());
}

void ChapterSelectWindow::render(midp::Graphics* g, int a, int b) {
  TitledWindow::render(g, a, b);
  slider_.render(g, a, b);
  left_.render(g, a, b);
  right_.render(g, a, b);
  select_.render(g, a, b);
}

bool ChapterSelectWindow::pointerPressed(int x, int y, int pointer) {
  TitledWindow::pointerPressed(x, y, pointer);
  if (slider_.contains(x, y)) return slider_.pointerPressed(slider_.toRelativeX(x), y, pointer), true;
  if (left_.contains(x, y)) return left_.pointerPressed(x, y, pointer), true;
  if (right_.contains(x, y)) return right_.pointerPressed(x, y, pointer), true;
  if (select_.contains(x, y)) return select_.pointerPressed(x, y, pointer), true;
  return false;
}

bool ChapterSelectWindow::pointerDragged(int x, int y, int pointer) {
  TitledWindow::pointerDragged(x, y, pointer);
  if (slider_.contains(x, y))
    slider_.pointerDragged(slider_.toRelativeX(x), y, pointer);
  else if (slider_.isDragging())
    slider_.pointerReleased(slider_.toRelativeX(x), y, pointer);
  if (left_.contains(x, y)) left_.pointerPressed(x, y, pointer);
  if (right_.contains(x, y)) right_.pointerPressed(x, y, pointer);
  if (select_.isPressed() && !select_.contains(x, y)) select_.unpress();
  return true;
}

bool ChapterSelectWindow::pointerReleased(int x, int y, int pointer) {
  TitledWindow::pointerReleased(x, y, pointer);
  if (slider_.contains(x, y)) {
    slider_.pointerReleased(slider_.toRelativeX(x), y, pointer);
  } else if (left_.contains(x, y)) {
    slider_.prev();
    left_.pointerReleased(x, y, pointer);
  }
  if (right_.contains(x, y)) {
    slider_.next();
    right_.pointerReleased(x, y, pointer);
  } else if (right_.isPressed()) {
    right_.unpress();
  }
  if (select_.contains(x, y)) {
    select_.pointerReleased(x, y, pointer);
    onSelected();
    close(0);
  } else if (select_.isPressed()) {
    select_.unpress();
  }
  return true;
}

ChapterSelectStoryWindow::ChapterSelectStoryWindow() : ChapterSelectWindow(SUBTITLE) {
  LevelData* levels = levelData();
  if (levels == nullptr) return;
  const int n = std::min(levels->getLevelNum(), levels->getNumUnlockedLevels() + 1);
  for (int i = 0; i < n; ++i) {
    Level* l = levels->getLevel(i);
    if (l != nullptr && (l->getType() == 0 || l->getType() == 1)) {
      slider_.addItem(new ChapterSelectItemStory(*l));
    }
  }
}

void ChapterSelectStoryWindow::onSelected() {
  chooseLevel(LevelData::MODE_STORY, getSelectedLevel());
  startLevel();
}

ChapterSelectSpeedrunWindow::ChapterSelectSpeedrunWindow() : ChapterSelectWindow(SUBTITLE) {
  setTitles(TITLE, SUBTITLE);
  LevelData* levels = levelData();
  if (levels != nullptr) {
    const int unlocked = levels->getNumUnlockedLevels();
    for (int j = 0; j < levels->getLevelNum(); ++j) {
      Level* l = levels->getLevel(j);
      if (l != nullptr && (j < unlocked || l->isLevelComplete()) && l->getType() != 2) {
        slider_.addItem(new ChapterSelectItemSpeedrun(*l));
      }
    }
  }
  if (quads_ != nullptr) quads_->setGroupVisible(GROUP_STARS, true);
}

ChapterSelectSpeedrunWindow::~ChapterSelectSpeedrunWindow() {
  if (quads_ != nullptr) quads_->setGroupVisible(GROUP_STARS, false);
}

void ChapterSelectSpeedrunWindow::render(midp::Graphics* g, int a, int b) {
  ChapterSelectWindow::render(g, a, b);
  LevelData* levels = levelData();
  AppEngine* e = AppEngine::getCanvas();
  if (g == nullptr || levels == nullptr || e == nullptr) return;
  // The stars of the level at the selected notch's index in the level table.
  Level* level = levels->getLevel(slider_.getSelectedNotch());
  const int stars = level != nullptr ? level->getNumStarsAchieved() : 0;
  if (quads_ != nullptr) {
    for (int j = 0; j < 3; ++j) {
      quads_->setMeshVisible(MESH_STAR_ON + j, j < stars);
      quads_->setMeshVisible(MESH_STAR_OFF + j, j >= stars);
    }
    quads_->render(g, quads::LAYER);
  }
  e->drawStatString(g, 7, TOTAL_LABEL, AppEngine::STAT_INT, levels->calculateNumCollectedStars(), 828, 61,
                    LEFT_BASELINE);
  if (TextManager* text = TextManager::getDefault()) text->drawString(g, TIMES_TITLE, 14, 152, 394, LEFT_BASELINE);
  if (level != nullptr)
    for (int n = 3; n >= 1; --n)
      e->drawStatString(g, 7, AppEngine::STRING_NO_LABEL, AppEngine::STAT_TIME, level->getSpeedRunRequirementMillis(n),
                        300, 443 + (3 - n) * 45, LEFT_BASELINE);
}

void ChapterSelectSpeedrunWindow::onSelected() {
  chooseLevel(LevelData::MODE_SPEED_RUN, getSelectedLevel());
  startLevel();
}

// ---- the multiplayer window

ChapterSelectMultiplayerWindow::ChapterSelectMultiplayerWindow() : TitledWindow(TITLE, SUBTITLE), go_(GO) {
  const bool solo = levelChoiceHooks().soloBagsChoosing();
  box3_.setChecked(true);
  combat_.setChecked(true);
  mode_.set(true, 150, 648, 300);
  race_.set(false, 150, 160, 724);
  bags_.set(true, 150, 160, 724);
  if (LevelData* levels = levelData()) {
    const int unlocked = levels->getNumUnlockedLevels();
    bool raceAdded = false;
    for (int i = 0; i < levels->getLevelNum(); ++i) {
      Level* l = levels->getLevel(i);
      if (l == nullptr) continue;
      if (l->getType() == 2) {
        bags_.addItem(new ChapterSelectItemMultiplayer(*l));
      } else if (l->getType() == 1 && (!raceAdded || i < unlocked || l->isLevelComplete())) {
        // The first race level is always offered.
        race_.addItem(new ChapterSelectItemMultiplayer(*l));
        raceAdded = true;
        raceAvailable_ = true;
      }
    }
  }
  if (solo) {
    setTitles(TITLE, SOLO_SUBTITLE);
    combat_.setChecked(false);
    raceAvailable_ = false;
  }
  if (levelChoiceHooks().mpAddPlayerLevels(solo ? nullptr : &race_, &bags_) && !solo) raceAvailable_ = true;
  race_.setLooped(race_.getItemCount() > 1);
  if (raceAvailable_)
    for (int id : {RACE, BAGS, RACE, BAGS}) mode_.addItem(new NotchedItemStringId(id));
  else
    mode_.addItem(new NotchedItemStringId(BAGS));
  // Items added after set(): the arrows follow the new contents.
  for (ChapterArrowedScroller* sc : {&mode_, &race_, &bags_}) {
    sc->getRightArrow().setEnabled(sc->canNext());
    sc->getLeftArrow().setEnabled(sc->canPrev());
  }

  setShowBackground(false);
  frame_.setPosition(150, 150);
  frame_.setDimensions(0, 0);
  go_.setPosition(closeButton_.getX() - go_.getWidth() - 16, closeButton_.getY());
  combat_.setPosition(400, 220);
  box2_.setPosition(400, 320);
  box3_.setPosition(400, 370);
  box5_.setPosition(400, 420);
}

ChapterSelectMultiplayerWindow::~ChapterSelectMultiplayerWindow() = default;

bool ChapterSelectMultiplayerWindow::isRaceMode() const {
  auto* item = static_cast<NotchedItemStringId*>(mode_.getSelectedItem());
  return item != nullptr && item->getStringId() == RACE;
}

int ChapterSelectMultiplayerWindow::getRivalTimeMillis() const {
  if (box2_.getChecked()) return 120000;
  if (box3_.getChecked()) return 180000;
  if (box5_.getChecked()) return 300000;
  return 0;
}

bool ChapterSelectMultiplayerWindow::modeShown() const { return !levelChoiceHooks().soloBagsChoosing(); }

void ChapterSelectMultiplayerWindow::update(int dt) {
  TitledWindow::update(dt);
  mode_.update(dt);
  if (raceAvailable_) race_.update(dt);
  bags_.update(dt);
  if (levelChoiceHooks().soloBagsChoosing()) {
    const int limit = levelChoiceHooks().mpItemNewLimit(itemOf(bags_));
    if (limit > 0) {
      box2_.setChecked(limit == 120000);
      box3_.setChecked(limit == 180000);
      box5_.setChecked(limit == 300000);
    }
  }
  if (raceHooks().raceOpponent() && raceHooks().raceIsHost()) {
    ChapterSelectItem* item = itemOf(chapters());
    raceHooks().raceBrowsing(isRaceMode(), item != nullptr ? item->getLevelObject() : nullptr,
                             getRivalTimeMillis(), getCombatAllowed(),
                             item != nullptr ? levelChoiceHooks().mpItemName(item) : nullptr);
  }
}

void ChapterSelectMultiplayerWindow::render(midp::Graphics* g, int a, int b) {
  TitledWindow::render(g, a, b);
  go_.render(g, a, b);
  if (modeShown()) mode_.render(g, a, b);
  TextManager* text = TextManager::getDefault();
  if (g == nullptr || text == nullptr) return;
  const int x0 = combat_.getX() - 20;
  if (levelChoiceHooks().soloBagsChoosing()) {
    if (midp::StringBuffer* best = levelChoiceHooks().soloBagsItemBest(itemOf(bags_), getRivalTimeMillis()))
      text->drawString(g, best, LABEL_FONT, b + x0, a + combat_.getY() + 9, RIGHT_TOP);
  } else {
    combat_.render(g, a, b);
    text->drawString(g, COMBAT, LABEL_FONT, b + x0, a + combat_.getY() + 9, RIGHT_TOP);
  }
  if (isRaceMode()) {
    race_.render(g, a, b);
    return;
  }
  bags_.render(g, a, b);
  const int labels[3] = {LIMIT_2, LIMIT_3, LIMIT_5};
  for (int i = 0; i < 3; ++i) {
    CheckBox& box = getLimitBox(i);
    box.render(g, a, b);
    text->drawString(g, labels[i], LABEL_FONT, b + x0, a + box.getY() + 9, RIGHT_TOP);
  }
}

bool ChapterSelectMultiplayerWindow::pointerPressed(int x, int y, int pointer) {
  TitledWindow::pointerPressed(x, y, pointer);
  if (modeShown()) mode_.pointerPressed(x, y, pointer);
  chapters().pointerPressed(x, y, pointer);
  if (go_.contains(x, y)) go_.pointerPressed(x, y, pointer);
  return true;
}

bool ChapterSelectMultiplayerWindow::pointerDragged(int x, int y, int pointer) {
  TitledWindow::pointerDragged(x, y, pointer);
  if (modeShown()) mode_.pointerDragged(x, y, pointer);
  chapters().pointerDragged(x, y, pointer);
  if (go_.isPressed() && !go_.contains(x, y)) go_.unpress();
  return true;
}

bool ChapterSelectMultiplayerWindow::pointerReleased(int x, int y, int pointer) {
  TitledWindow::pointerReleased(x, y, pointer);
  if (modeShown()) mode_.pointerReleased(x, y, pointer);
  if (isRaceMode()) {
    race_.pointerReleased(x, y, pointer);
  } else {
    bags_.pointerReleased(x, y, pointer);
    // The time boxes are radio buttons: a checked one stays as it is.
    for (int i = 0; i < 3; ++i) {
      CheckBox& box = getLimitBox(i);
      if (!box.contains(x, y) || box.getChecked()) continue;
      box.pointerReleased(x, y, pointer);
      for (int j = 0; j < 3; ++j)
        if (j != i) getLimitBox(j).setChecked(false);
    }
  }
  if (combat_.contains(x, y)) combat_.pointerReleased(x, y, pointer);
  if (go_.contains(x, y)) {
    go_.pointerReleased(x, y, pointer);
    if (raceHooks().raceOpponent() || raceHooks().splitScreenChosen() ||
        levelChoiceHooks().soloBagsChoosing()) {
      onSelected();
      close(0);
    } else {
      // Back to the race lobby.
      close(1);
    }
  } else if (go_.isPressed()) {
    go_.unpress();
  }
  return true;
}

void ChapterSelectMultiplayerWindow::onSelected() {
  LevelData* levels = levelData();
  const bool solo = levelChoiceHooks().soloBagsChoosing();
  if (isRaceMode()) {
    ChapterSelectItem* item = itemOf(race_);
    levelChoiceHooks().mpChoose(item);
    chooseLevel(raceHooks().raceOpponent() ? LevelData::MODE_SPEED_RUN : LevelData::MODE_RACE,
                item != nullptr ? item->getLevelObject() : nullptr);
  } else {
    ChapterSelectItem* item = itemOf(bags_);
    levelChoiceHooks().mpChoose(item);
    Level* level = item != nullptr ? item->getLevelObject() : nullptr;
    chooseLevel(LevelData::MODE_RIVALS, level);
    if (levels != nullptr) levels->setLevelTimeLimitMillis(getRivalTimeMillis());
    if (solo) levelChoiceHooks().soloBagsChosen(level, getRivalTimeMillis());
  }
  if (levels != nullptr) levels->setMultiplayerCombatAllowed(getCombatAllowed() && !solo);
  startLevel();
}

void ChapterSelectMultiplayerWindow::selectLastPlayed() {
  LevelData* levels = levelData();
  if (levels == nullptr) return;
  const bool bagHunt = levels->getGameMode() == LevelData::MODE_RIVALS;
  if (bagHunt && raceAvailable_) mode_.setTargetNotch(1);
  ChapterArrowedScroller& s = bagHunt ? bags_ : race_;
  Level* current = levels->getCurrentLevelObject();
  // The first game chapter (not a player level) that is the current level.
  int found = -1;
  for (int i = 0; i < s.getItemCount() && found < 0; ++i) {
    auto* item = static_cast<ChapterSelectItem*>(s.getItem(i));
    if (item != nullptr && item->getLevelObject() == current &&
        levelChoiceHooks().mpItemName(item) == nullptr)
      found = i;
  }
  if (found >= 0) s.setTargetNotch(found);
  if (bagHunt) {
    const int limit = levels->getLevelTimeLimitMillis();
    box2_.setChecked(limit == 120000);
    box5_.setChecked(limit == 300000);
    box3_.setChecked(limit != 120000 && limit != 300000);
  }
  combat_.setChecked(levels->isMultiplayerCombatAllowed());
}

}  // namespace UI
