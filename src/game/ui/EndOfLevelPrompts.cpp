#include "game/ui/EndOfLevelPrompts.h"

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

constexpr int W = Window::SCREEN_WIDTH, H = Window::SCREEN_HEIGHT;
constexpr int LEFT_TOP = 1 | 8, RIGHT_TOP = 4 | 8, LEFT_BASELINE = 1 | 64, RIGHT_BASELINE = 4 | 64,
              CENTRE_BASELINE = 2 | 64, CENTRE = 2 | 16, CENTRE_TOP = 2 | 8;

LevelData* levelData() { return AppEngine::getLevelData(); }
SceneGame* sceneGame() {
  AppEngine* e = AppEngine::getCanvas();
  return e != nullptr ? e->getSceneGame() : nullptr;
}
int gameMode() { return levelData() != nullptr ? levelData()->getGameMode() : 0; }
int raceTime() { return sceneGame() != nullptr ? sceneGame()->getRaceTime() : 0; }

bool holds(WindowElement const& e, int x, int y) { return e.contains(x, y); }

void offScreen(WindowElement& e) { e.setPosition(-e.getWidth(), -e.getHeight()); }

}  // namespace

// ---- the base

int EndOfLevelPrompt::nextText() { return raceHooks().raceHostChooses() ? NEXT_HOST : NEXT; }

EndOfLevelPrompt::EndOfLevelPrompt()
    : Window(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT), first_(FIRST), middle_(MIDDLE), next_(nextText()) {
  LevelData* levels = levelData();
  story_ = gameMode() == LevelData::MODE_STORY;
  lastStory_ = levels != nullptr && levels->isCurrentLevelLastStory();
  newlyCompleted_ = levels != nullptr && levels->isGameNewlyCompleted();
  const bool hostChooses = raceHooks().raceHostChooses();
  const int row = H - first_.getHeight() - 40;
  next_.setPosition(W - next_.getWidth() - 60, row);
  if (lastStory_ && !(story_ && newlyCompleted_) && !hostChooses) next_.setPosition(OFF, OFF);
  first_.setPosition(60, row);
  if (story_) first_.setPosition(OFF, OFF);
  middle_.setPosition(W - middle_.getWidth() - next_.getWidth() - 76, row);
  if (newlyCompleted_ && story_) middle_.setPosition(OFF, OFF);
}

EndOfLevelPrompt::~EndOfLevelPrompt() = default;

void EndOfLevelPrompt::update(int dt) {
  Window::update(dt);
  if (!chosen_) return;
  chosen_ = false;
  if (SceneGame* game = sceneGame()) {
    const int mode = gameMode();
    game->stateTransition(mode == LevelData::MODE_SPEED_RUN || mode == LevelData::MODE_CHALLENGE
                              ? SceneGame::STATE_UPLOAD_OFFER
                              : SceneGame::STATE_FADE_TO_EXIT);
  }
  close(0);
}

void EndOfLevelPrompt::render(midp::Graphics* g, int a, int b) {
  next_.render(g, a, b);
  middle_.render(g, a, b);
  first_.render(g, a, b);
  renderTitle(g, a, b, HEADING);
}

void EndOfLevelPrompt::renderTitle(midp::Graphics* g, int a, int b, int headingId) {
  TextManager* text = TextManager::getDefault();
  if (g == nullptr || text == nullptr) return;
  text->drawString(g, headingId, 28, b + 40, a + 40, LEFT_TOP);
  midp::ReferenceCountedPointer<midp::String> title(playerLevelHooks().playerLevelTitle());
  if (!title) {
    LevelData* levels = levelData();
    Level* level = levels != nullptr ? levels->getCurrentLevelObject() : nullptr;
    if (level != nullptr) title = text->getString(level->getName());
  }
  const int y = text->getLineHeight(28) + 42;
  int x = 40;
  if (title) {
    text->drawString(g, title, 29, b + x, a + y, LEFT_TOP);
    midp::ReferenceCountedPointer<midp::String> space(midp::String::valueOf(0));
    x += text->getStringWidth(title, 29);
  }
  {
    midp::ReferenceCountedPointer<midp::StringBuffer> sp(new midp::StringBuffer());
    sp->append(' ');
    midp::ReferenceCountedPointer<midp::String> s(sp->toString());
    x += text->getStringWidth(s, 29);
  }
  text->drawString(g, COMPLETED, 29, b + x, a + y, LEFT_TOP);
}

bool EndOfLevelPrompt::pointerPressed(int x, int y, int pointer) {
  for (MajorButton* button : {&first_, &middle_, &next_}) {
    if (holds(*button, x, y))
      button->pointerPressed(x, y, pointer);
    else if (button->isPressed())
      button->unpress();
  }
  return true;
}

bool EndOfLevelPrompt::pointerDragged(int x, int y, int) {
  for (MajorButton* button : {&first_, &middle_, &next_})
    if (button->isPressed() && !holds(*button, x, y)) button->unpress();
  return true;
}

bool EndOfLevelPrompt::pointerReleased(int x, int y, int pointer) {
  struct Choice {
    MajorButton* button;
    int exit;
  };
  for (Choice c : {Choice{&first_, EXIT_FIRST}, Choice{&next_, EXIT_NEXT}, Choice{&middle_, EXIT_MIDDLE}}) {
    if (!holds(*c.button, x, y)) continue;
    c.button->pointerReleased(x, y, pointer);
    if (SceneGame* game = sceneGame()) game->setExitState(static_cast<SceneGame::GameState>(c.exit));
    chosen_ = true;
    break;
  }
  return true;
}

// ---- story

StoryEndOfLevelPrompt::StoryEndOfLevelPrompt() {
  LevelData* levels = levelData();
  Level* level = levels != nullptr ? levels->getCurrentLevelObject() : nullptr;
  TextManager* text = TextManager::getDefault();
  if (text == nullptr) return;
  midp::ReferenceCountedPointer<midp::String> found(midp::String::valueOf(level ? level->getNumBagsFound() : 0));
  midp::ReferenceCountedPointer<midp::String> total(midp::String::valueOf(level ? level->getNumTotalBags() : 0));
  bagLine_ = text->dynamicString(BAG_SLOT, BAG_LINE, found, total);
}

StoryEndOfLevelPrompt::~StoryEndOfLevelPrompt() = default;

void StoryEndOfLevelPrompt::render(midp::Graphics* g, int a, int b) {
  EndOfLevelPrompt::render(g, a, b);
  if (g == nullptr) return;
  int c = W - 30;
  if (quads_ != nullptr) {
    quads_->setGroupVisible(GROUP, true);
    quads_->setMeshVisible(MESH_BAG, true);
    c = W - quads_->getMeshWidth(MESH_BAG) / 2 - 30;
    quads_->setMeshPosition(MESH_BAG, static_cast<float>(c), 31.0f, CENTRE_TOP);
    quads_->renderScope(g, 2);
    quads_->setMeshVisible(MESH_BAG, false);
    quads_->setGroupVisible(GROUP, false);
  }
  if (TextManager* text = TextManager::getDefault(); text != nullptr && bagLine_)
    text->drawString(g, bagLine_, 30, b + c - 40, a + 76, RIGHT_TOP);
}

// ---- timed prompts

bool TimedEndOfLevelPrompt::challengeOffered() {
  AppEngine* e = AppEngine::getCanvas();
  return e != nullptr && e->IsBrevonSessionValid() && challengeLevelHooks().challengeAllowed();
}

midp::String* TimedEndOfLevelPrompt::formatTime(int ms) {
  midp::ReferenceCountedPointer<midp::StringBuffer> b(new midp::StringBuffer());
  TextManager::appendMillisTimeToBuffer(b, ms, 2);
  return b->toString();
}

TimedEndOfLevelPrompt::TimedEndOfLevelPrompt() : challenge_(CHALLENGE) {
  time_ = formatTime(raceTime());
  challenge_.setPosition(OFF_FAR, OFF_FAR);
}

TimedEndOfLevelPrompt::~TimedEndOfLevelPrompt() = default;

bool TimedEndOfLevelPrompt::pointerPressed(int x, int y, int pointer) {
  if (hidden_) return false;
  EndOfLevelPrompt::pointerPressed(x, y, pointer);
  if (holds(challenge_, x, y)) challenge_.pointerPressed(x, y, pointer);
  return true;
}

bool TimedEndOfLevelPrompt::pointerDragged(int x, int y, int pointer) {
  if (hidden_) return false;
  EndOfLevelPrompt::pointerDragged(x, y, pointer);
  if (challenge_.isPressed() && !holds(challenge_, x, y)) challenge_.unpress();
  return true;
}

bool TimedEndOfLevelPrompt::pointerReleased(int x, int y, int pointer) {
  if (hidden_) return false;
  EndOfLevelPrompt::pointerReleased(x, y, pointer);
  if (holds(challenge_, x, y)) {
    challenge_.pointerReleased(x, y, pointer);
    if (SceneGame* game = sceneGame()) game->stateTransition(SceneGame::STATE_CHALLENGE_USERS);
    close(3);
  }
  return true;
}

// ---- speed run

SpeedRunEndOfLevelPrompt::SpeedRunEndOfLevelPrompt() {
  LevelData* levels = levelData();
  Level* level = levels != nullptr ? levels->getCurrentLevelObject() : nullptr;
  const bool playerLevel = playerLevelHooks().playerLevelPlaying();
  int best = level != nullptr ? level->getBestSpeedRunTimeMillis() : -1;
  if (playerLevel) {
    best = playerLevelHooks().playerLevelBest();
    if (best < 0) best = raceTime();
  }
  second_ = formatTime(best);
  stars_ = playerLevel || level == nullptr ? 0 : level->getNumStarsAchieved();
  if (quads_ != nullptr) {
    quads_->setGroupVisible(GROUP_STARS, true);
    for (int j = 0; j < 3; ++j) quads_->setMeshVisible(MESH_STAR + j, stars_ > j);
  }
  const bool hostChooses = raceHooks().raceHostChooses();
  const int index = levels != nullptr ? levels->getCurrentLevelIndex() : 0;
  if (!hostChooses && (levels == nullptr || index >= levels->getLevelNum() - 1 ||
                       index >= levels->getNumUnlockedLevels() - 1 || playerLevel))
    offScreen(next_);
  if (challengeOffered()) placeChallengeBetweenFirstAndMiddle();
  if (raceHooks().raceTogether()) {
    challenge_.setPosition(OFF_FAR, OFF_FAR);
    if (!raceHooks().raceIsHost()) {
      offScreen(first_);
      offScreen(next_);
    }
  }
}

// Centred on the screen, unless that would cover the first or the middle button (wide faces):
// then centred in the room between them, so a tap and the focus reach each one alone.
void SpeedRunEndOfLevelPrompt::placeChallengeBetweenFirstAndMiddle() {
  const int w = challenge_.getWidth();
  const int left = first_.getX() >= 0 ? first_.getX() + first_.getWidth() : 0;
  const int right = middle_.getX() >= 0 ? middle_.getX() : W;
  int x = (W - w) / 2;
  if (x < left || x + w > right) x = left + (right - left - w) / 2;
  challenge_.setPosition(x, first_.getY());
}

SpeedRunEndOfLevelPrompt::~SpeedRunEndOfLevelPrompt() {
  if (quads_ != nullptr) quads_->setGroupVisible(GROUP_STARS, false);
}

void SpeedRunEndOfLevelPrompt::render(midp::Graphics* g, int a, int b) {
  if (hidden_) return;
  EndOfLevelPrompt::render(g, a, b);
  TextManager* text = TextManager::getDefault();
  if (g == nullptr || text == nullptr) return;
  text->drawString(g, time_, 32, b + W - 146, a + 36, LEFT_BASELINE);
  text->drawString(g, TIME_LABEL, 29, b + W - 154, a + 36, RIGHT_BASELINE);
  const int y2 = text->getLineHeight(33) + 38;
  text->drawString(g, second_, 33, b + W - 146, a + y2, LEFT_BASELINE);
  text->drawString(g, BEST_LABEL, 34, b + W - 154, a + y2, RIGHT_BASELINE);
  raceHooks().renderRaceResult(g, W - 154, W - 146, 2 * y2 - 36, W / 2, middle_.getY() - 14);
  if (quads_ != nullptr) quads_->renderScope(g, 2);
  challenge_.render(g, a, b);
}

// ---- challenge

ChallengeEndOfLevelPrompt::ChallengeEndOfLevelPrompt() {
  AppEngine* e = AppEngine::getCanvas();
  const int target = e != nullptr ? e->getChallengeTime() : 0;
  second_ = formatTime(target);
  won_ = raceTime() < target;
  const int nx = next_.getX(), ny = next_.getY(), nw = next_.getWidth();
  offScreen(next_);
  if (challengeOffered()) challenge_.setPosition(nx + nw - challenge_.getWidth(), ny);
}

ChallengeEndOfLevelPrompt::~ChallengeEndOfLevelPrompt() = default;

void ChallengeEndOfLevelPrompt::render(midp::Graphics* g, int a, int b) {
  if (hidden_) return;
  middle_.render(g, a, b);
  first_.render(g, a, b);
  renderTitle(g, a, b, CHALLENGE);
  TextManager* text = TextManager::getDefault();
  if (g == nullptr || text == nullptr) return;
  const int tw = text->getStringWidth(time_, 32);
  text->drawString(g, time_, 32, b + W - 15, a + 36, RIGHT_BASELINE);
  text->drawString(g, TIME_LABEL, 31, b + W - tw - 19, a + 36, RIGHT_BASELINE);
  const int x2 = W - tw - 15, y2 = text->getLineHeight(33) + 38;
  text->drawString(g, second_, 33, b + x2, a + y2, LEFT_BASELINE);
  text->drawString(g, TARGET_LABEL, 34, b + x2 - 4, a + y2, RIGHT_BASELINE);
  text->drawString(g, won_ ? WON : LOST, 28, b + W / 2, a + H / 2, CENTRE);
  challenge_.render(g, a, b);
}

// ---- end-of-game results

int EndOfGameResultsWindow::rowCount(int levels) { return std::max(0, levels - HIDDEN_LEVELS); }

EndOfGameResultsWindow::EndOfGameResultsWindow()
    : Window(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT), ok_(OK) {
  ok_.setPosition(SCREEN_WIDTH - ok_.getWidth() - 50, SCREEN_HEIGHT - ok_.getHeight() - 50);
  if (TextManager* text = TextManager::getDefault()) {
    auto upper = [text](int id) -> midp::String* {
      midp::String* s = text->getString(id);
      return s != nullptr ? s->toUpperCase() : nullptr;
    };
    title_ = upper(TITLE);
    levelHeading_ = upper(LEVEL_HEADING);
    bagsHeading_ = upper(BAGS_HEADING);
  }
}

EndOfGameResultsWindow::~EndOfGameResultsWindow() = default;

void EndOfGameResultsWindow::render(midp::Graphics* g, int a, int b) {
  TextManager* text = TextManager::getDefault();
  AppEngine* e = AppEngine::getCanvas();
  LevelData* levels = levelData();
  if (g == nullptr || text == nullptr || e == nullptr) return;
  if (title_) text->drawString(g, title_, 28, b + SCREEN_WIDTH / 2, a + 110, CENTRE_BASELINE);
  if (levelHeading_) text->drawString(g, levelHeading_, 17, b + 110, a + 166, LEFT_BASELINE);
  if (bagsHeading_) text->drawString(g, bagsHeading_, 17, b + 675, a + 166, CENTRE_BASELINE);
  int found = 0, total = 0;
  const int rows = rowCount(levels != nullptr ? levels->getLevelNum() : 0);
  for (int i = 0; i < rows; ++i) {
    Level* l = levels->getLevel(i);
    if (l == nullptr) continue;
    const int y = FIRST_ROW_Y + i * ROW_STEP;
    text->drawString(g, l->getName(), 2, b + 110, a + y, LEFT_BASELINE);
    e->drawOfStatString(g, 2, AppEngine::STRING_NO_LABEL, l->getNumBagsFound(), l->getNumTotalBags(), b + 675, a + y,
                        CENTRE_BASELINE);
    found += l->getNumBagsFound();
    total += l->getNumTotalBags();
  }
  text->drawString(g, TOTAL, 2, b + 876, a + 166, CENTRE_BASELINE);
  e->drawOfStatString(g, 28, AppEngine::STRING_NO_LABEL, found, total, b + 876, a + FIRST_ROW_Y, CENTRE_BASELINE);
  ok_.render(g, a, b);
}

bool EndOfGameResultsWindow::pointerPressed(int x, int y, int pointer) {
  if (holds(ok_, x, y)) ok_.pointerPressed(x, y, pointer);
  return true;
}

bool EndOfGameResultsWindow::pointerDragged(int x, int y, int) {
  if (ok_.isPressed() && !holds(ok_, x, y)) ok_.unpress();
  return true;
}

bool EndOfGameResultsWindow::pointerReleased(int x, int y, int pointer) {
  if (holds(ok_, x, y)) {
    ok_.pointerReleased(x, y, pointer);
    close(1);
  }
  return true;
}

}  // namespace UI
