#include "game/Scene.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "apple/files/Files.h"
#include "game/AppEngine.h"
#include "game/AnimationBlender.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/ui/AboutWindows.h"
#include "game/ui/AchievementWindow.h"
#include "game/ui/ChallengeWindows.h"
#include "game/ui/ChapterSelectWindows.h"
#include "game/ui/LeaderboardWindow.h"
#include "game/ui/OptionsWindows.h"
#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"
#include "runtime/file/File.h"
#include "runtime/display/Accelerometer.h"
#include "runtime/display/Graphics.h"
#include "platform/log/Print.h"

// ---- Scene

void Scene::render(midp::Graphics* g) {
  if (g == nullptr) return;
  // No 3D world yet: the world is its plain colour, darkened by the screen fade.
  const int c = worldColor();
  const float lit = 1.0f - engine_->getQuadManager()->getFade();
  glClearColor(((c >> 16) & 255) / 255.0f * lit, ((c >> 8) & 255) / 255.0f * lit, (c & 255) / 255.0f * lit,
               1.0f);
  // The 2D layer leaves depth writes off, which would keep last frame's depth through the clear:
  // the world, drawn again where it was, would then fail its depth test everywhere.
  if (midp::GLES* gl = midp::OpenGLESManager::getGLES()) gl->glDepthMask(1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Scene::applySoundWindow() {
  auto* w = dynamic_cast<UI::SoundOptions*>(engine_->getWindowStore()->topmostOpenWindow());
  if (w == nullptr) {
    if (soundWindowOpen_) engine_->saveRMSAppSettings();
    soundWindowOpen_ = false;
    return;
  }
  soundWindowOpen_ = true;
  SoundManager* sound = engine_->getSoundManager();
  if (w->getMusicLevel() != sound->getVolumeMusic()) sound->setVolumeMusic(w->getMusicLevel());
  if (w->getEffectsLevel() != sound->getVolumeSFX()) sound->setVolumeSFX(w->getEffectsLevel());
}

// ---- SceneStartup

bool SceneStartup::checkForLevelAutoStart() {
  // A replay starts its recorded level: the menu taps that led into it came before its first
  // frame and are not in the recording.
  int mode = 0, index = 0;
  if (captureHooks().captureLevel(&mode, &index)) {
    autoStart_ = true;
    LevelData* levels = AppEngine::getLevelData();
    if (!levels->setCurrentLevelByIndex(mode, index)) levels->setGameMode(mode);
    return true;
  }
  // The game's own start-up test asks for nothing on the desktop; a player level may.
  const int base = playerLevelHooks().playerLevelBase();
  if (base < 0) return false;
  autoStart_ = true;
  playerLevelHooks().playerLevelApply(base);
  return true;
}

void SceneStartup::update(int) {
  QuadManager* quads = engine_->getQuadManager();
  switch (step_) {
    case 0:
      engine_->loadSettings();
      engine_->getTextManager()->loadStrings();
      engine_->getTextManager()->loadFonts();
      quads->loadData();
      AppEngine::getLevelData()->loadData();
      engine_->loadAssets();
      engine_->loadPendingChallenges();
      engine_->initAboutString();
      engine_->loadLoadingScreens();
      engine_->loadSounds();
      quads->getAnimPlayer(QuadManager::FADE_PLAYER)->setKeyframes({{0, 1.0f}});
      quads->getAnimPlayer(QuadManager::FADE_PLAYER)->start();
      quads->fadeIn(SceneGame::FADE_MS);
      step_ = 1;
      break;
    case 1:
      if (quads->isFadeFinished()) {
        quads->fadeOut(SceneGame::FADE_MS);
        step_ = 2;
      }
      break;
    case 2:
      if (quads->isFadeFinished()) {
        engine_->changeScene(checkForLevelAutoStart() ? SCENE_GAME : SCENE_MENU);
        step_ = 3;
      }
      break;
    default:
      break;
  }
}

// ---- SceneMenu

SceneMenu::SceneMenu(AppEngine* engine, bool returning)
    : Scene(engine), state_(returning ? MENU_STATE_MAIN_RETURN : MENU_STATE_MAIN) {
  QuadManager* quads = engine_->getQuadManager();
  menu_.create();
  // Ribbon 0 is the scene's own: itself the choice that starts the game.
  menu_.getSubMenu(0)->create(0, RIBBON_PLAY_TITLE);
  menu_.wrapStrings(true);
  ribbons_ = quads->getMesh(menu_.getSubMenu(0)->getButtonMeshId()) != nullptr;
  quads->fadeIn(SceneGame::FADE_MS);
}

SceneMenu::~SceneMenu() {
  if (achievements_ == nullptr) return;
  engine_->getWindowStore()->remove(achievements_);
  delete achievements_;
}

UI::Window* SceneMenu::precacheAchievementsWindow() {
  if (achievements_ == nullptr) {
    achievements_ = new UI::AchievementWindow();
    achievements_->setDeleteOnClosed(false);
  }
  return achievements_;
}

void SceneMenu::stateTransition(MenuState s) { enterState(s); }

void SceneMenu::stateTransitionFade(MenuState s) {
  state_ = s;
  fadingInto_ = true;
  engine_->getQuadManager()->fadeOut(SceneGame::FADE_MS);
}

void SceneMenu::enterState(MenuState s) {
  state_ = s;
  switch (s) {
    case MENU_STATE_START_GAME:
      engine_->changeScene(SCENE_GAME);
      break;
    case MENU_STATE_HELP:
      initHelp();
      break;
    case MENU_STATE_CHAPTERS_STORY:
      engine_->getWindowStore()->createWindow(UI::WindowStore::CHAPTER_SELECT_STORY, 0, 0, 0, 0);
      break;
    case MENU_STATE_CHAPTERS_SPEEDRUN:
      engine_->getWindowStore()->createWindow(UI::WindowStore::CHAPTER_SELECT_SPEEDRUN, 0, 0, 0, 0);
      break;
    case MENU_STATE_CHAPTERS_MULTIPLAYER:
      // Asked for by the lobby: the chooser starts on the level played last.
      if (auto* w = dynamic_cast<UI::ChapterSelectMultiplayerWindow*>(
              engine_->getWindowStore()->createWindow(UI::WindowStore::CHAPTER_SELECT_MULTIPLAYER, 0, 0, 0, 0)))
        w->selectLastPlayed();
      break;
    case MENU_STATE_ABOUT_14:
      // Over the hidden about menu; closing it shows the menu again (update).
      aboutWindowOpen_ = engine_->getWindowStore()->createWindow(UI::WindowStore::ABOUT, 0, 0, 0, 0) != nullptr;
      break;
    case MENU_STATE_LEADERBOARD:
      if (engine_->getWindowStore()->createWindow(UI::WindowStore::LEADERBOARD, 0, 0, 0, 0) == nullptr)
        state_ = MENU_STATE_MAIN;
      break;
    case MENU_STATE_CHALLENGE_CONFIRM:
      if (engine_->getWindowStore()->createWindow(UI::WindowStore::CHALLENGE_CONFIRM, 0, 0, 0, 0) == nullptr)
        state_ = MENU_STATE_MAIN;
      break;
    case MENU_STATE_PENDING_CHALLENGES: {
      auto const& queue = engine_->getPendingChallenges();
      if (queue.empty()) {
        state_ = MENU_STATE_MAIN;
        break;
      }
      engine_->getWindowStore()->clearWindowResult();
      engine_->getWindowStore()->push(new UI::PendingChallengeWindow(queue.front().challengeId, queue.front().alert));
      break;
    }
    case MENU_STATE_MULTIPLAYER: {
      // The host choosing what comes next, or a solo bag hunt, needs no lobby: straight to the
      // level choice. What comes next is chosen for both players, so a solo hunt left open closes.
      const bool chooseNext = raceHooks().takeChooseNext();
      if (chooseNext) levelChoiceHooks().soloBagsMenu(0);
      if (chooseNext || levelChoiceHooks().soloBagsChoosing()) {
        enterState(MENU_STATE_CHAPTERS_MULTIPLAYER);
        break;
      }
      if (lobby_ == nullptr) lobby_ = raceHooks().createLobbyWindow();
      if (lobby_ == nullptr) {
        port::log::print("ostrel: игры вдвоём нет в этой сборке — назад в меню\n");
        state_ = MENU_STATE_MAIN;
        break;
      }
      lobby_->setDeleteOnClosed(false);  // its maker keeps it
      engine_->getWindowStore()->push(lobby_);
      break;
    }
    default:
      break;
  }
}

void SceneMenu::processMenuSelect() {
  const int open = menu_.getSelectionIndex();
  MenuMainSubMenu* ribbon = menu_.getSubMenu(open);
  if (ribbon == nullptr) return;
  const int item = ribbon->getSelectedItem();
  if (open == 0) {
    stateTransitionFade(MENU_STATE_START_GAME);
  } else if (item == Menu::PLAYER_LEVELS_ITEM) {
    playerLevelsWindowHooks().wantPlayerLevels();
    stateTransition(MENU_STATE_HELP);
  } else {
    // The other choices open their windows over the menu (the store says which are not built).
    int kind = -1;
    switch (item) {
      case 2051: kind = UI::WindowStore::HELP; break;
      case 2049: kind = UI::WindowStore::ABOUT_MENU; break;
      case 2082: kind = UI::WindowStore::GAME_OPTIONS; break;
      case 2263: kind = UI::WindowStore::SOUND_OPTIONS; break;
      case 2307: kind = UI::WindowStore::LANGUAGE; break;
      case 2085: {
        // The kept window, opened again.
        UI::WindowStore* store = engine_->getWindowStore();
        UI::Window* w = precacheAchievementsWindow();
        if (store->contains(w)) return;
        w->clearClosed();
        UI::WindowStore::logOpened(UI::WindowStore::ACHIEVEMENTS, w);
        store->push(w);
        return;
      }
      case 2305: kind = UI::WindowStore::UNLOCKABLES; break;
      case 2077:
        stateTransition(MENU_STATE_LEADERBOARD);
        return;
      case Menu::MULTIPLAYER_ITEM:
        stateTransition(MENU_STATE_MULTIPLAYER);
        return;
      default: break;
    }
    UI::Window* w = kind >= 0 ? engine_->getWindowStore()->createWindow(kind, 0, 0, 0, 0) : nullptr;
    if (kind == UI::WindowStore::ABOUT_MENU) aboutMenu_ = w;
  }
}

bool SceneMenu::showAboutMenu() {
  UI::WindowStore* store = engine_->getWindowStore();
  auto* about = aboutMenu_ && store->contains(aboutMenu_) ? dynamic_cast<UI::AboutMenu*>(aboutMenu_) : nullptr;
  if (about == nullptr) return false;
  about->setHidden(false);
  return true;
}

// A result no state of the menu waits for is dropped with a line.
static void dropUnexpectedResult(UI::WindowStore* store, int state) {
  port::log::print("ostrel: меню (состояние %d): ответ окна %d не ждали — пропущен\n", state,
                   store->getWindowResult());
  store->clearWindowResult();
}

void SceneMenu::updateStateLeaderboard() {
  UI::WindowStore* store = engine_->getWindowStore();
  const int result = store->getWindowResult();
  if (result == 0) return;
  if (result != 3) {
    dropUnexpectedResult(store, state_);
  } else {
    store->clearWindowResult();
  }
  state_ = MENU_STATE_MAIN;
}

void SceneMenu::updateStateChallengeConfirm() {
  UI::WindowStore* store = engine_->getWindowStore();
  const int result = store->getWindowResult();
  switch (result) {
    case 0:
      return;
    case 1:
      store->clearWindowResult();
      stateTransitionFade(MENU_STATE_START_GAME);
      return;
    case 2:
      store->clearWindowResult();
      enterState(MENU_STATE_LEADERBOARD);
      return;
    case 3:
      // The leaderboard closing under the confirmation it opened.
      store->clearWindowResult();
      return;
    default:
      dropUnexpectedResult(store, state_);
      return;
  }
}

void SceneMenu::updateStateAbout() {
  UI::WindowStore* store = engine_->getWindowStore();
  if (state_ == MENU_STATE_ABOUT_14 && aboutWindowOpen_) {
    // The about window answers when it closes.
    if (store->getWindowResult() == 0) return;
    store->clearWindowResult();
    aboutWindowOpen_ = false;
  }
  // The other entries have no window of their own: the about menu comes back at the next frame.
  if (!showAboutMenu()) port::log::print("ostrel: меню «об игре» пропало — назад в главное меню\n");
  state_ = MENU_STATE_MAIN;
}

bool SceneMenu::windowOver() { return engine_->getWindowStore()->getWindowCount() > 0; }

void SceneMenu::initHelp() {
  // The player-levels window, when it was asked for, takes this state instead of the help.
  helpOpen_ = playerLevelsWindowHooks().takePlayerLevels() == 0;
  if (helpOpen_) engine_->getWindowStore()->createWindow(HELP_WINDOW, 0, 0, 0, 0);
}

void SceneMenu::launchChallenge(const std::string& statCode, int challengeTimeMs, int baseIndex) {
  challengeCode_ = statCode;
  challengeTime_ = challengeTimeMs;
  challengeBase_ = baseIndex;
  challengePolling_ = false;
  challengeFailure_ = 0;
  challengeFailureText_ = -1;
  challengeRetryable_ = false;
  state_ = MENU_STATE_LAUNCHING_CHALLENGE;
}

void SceneMenu::updateStatePendingChallenges() {
  UI::WindowStore* store = engine_->getWindowStore();
  const int result = store->getWindowResult();
  if (result == 0) return;
  store->clearWindowResult();
  std::deque<PendingChallenge>& queue = engine_->getPendingChallenges();
  if (result < 1 || result > 3 || queue.empty()) {
    if (result < 1 || result > 3)
      port::log::print("ostrel: меню (состояние %d): ответ окна %d не ждали — пропущен\n", state_.load(),
                       result);
    state_ = MENU_STATE_MAIN;
    return;
  }
  const PendingChallenge first = queue.front();
  if (result == 3)
    queue.clear();
  else
    queue.pop_front();
  engine_->savePendingChallenges();
  if (result == 1) {
    launchReceivedChallenge(first.challengeId, first.alert);
  } else if (result == 2 && !queue.empty()) {
    enterState(MENU_STATE_PENDING_CHALLENGES);
  } else {
    state_ = MENU_STATE_MAIN;
  }
}

void SceneMenu::launchReceivedChallenge(const std::string& challengeId, const std::string& alert) {
  activeChallenge_ = challengeId;
  activeAlert_ = alert;
  challengeFetch_.reset(new Brevon::GetChallenge(engine_->getBrevonToken(), engine_->getUserId(), challengeId));
  engine_->getWindowStore()->getNetworkWaitEffect().play(QuadManager::SCREEN_W / 2, QuadManager::SCREEN_H / 2);
  launchChallenge("", 0, 0);
}

namespace {

// The chapter of a "challenge_level<N>" code, -1 for one that names no chapter; 0 for any other
// code (a player level names its own).
int challengeChapter(std::string const& code) {
  static constexpr char kPrefix[] = "challenge_level";
  if (code.rfind(kPrefix, 0) != 0) return 0;
  const int n = std::atoi(code.c_str() + sizeof kPrefix - 1);
  return n >= 1 && n <= 100 ? n - 1 : -1;
}

}  // namespace

void SceneMenu::updateStateLaunchingChallenge() {
  if (challengeFetch_) {
    // A received challenge: its time, level and ghost come from the service first.
    const int fetched = challengeFetch_->GetResult();
    if (fetched == 0) return;
    engine_->getWindowStore()->getNetworkWaitEffect().stop();
    midp::SafeReferenceCountedPointer<Brevon::GetChallenge> c = challengeFetch_;
    challengeFetch_.reset();
    uint8_t const* ghost = nullptr;
    const int32_t ghostBytes = fetched == 1 ? c->GetDecodedData(&ghost) : 0;
    const int chapter = fetched == 1 ? challengeChapter(c->GetStatTypeCode()) : -1;
    if (fetched != 1 || c->GetStatTypeCode().empty() || chapter < 0) {
      port::log::print("ostrel: вызов %s не получен — он снова ждёт в меню\n", activeChallenge_.c_str());
      engine_->getPendingChallenges().push_front({activeChallenge_, activeAlert_});
      engine_->savePendingChallenges();
      state_ = MENU_STATE_MAIN;
      return;
    }
    UI::storeChallengeGhost(ghost, ghostBytes);
    launchChallenge(c->GetStatTypeCode(), c->GetValue(), chapter);
    return;
  }
  int r = 0;
  if (!challengePolling_) {
    engine_->setChallengeTime(challengeTime_);
    r = challengeLevelHooks().challengeLevelBegin(challengeCode_.c_str());
    if (r == 1) {
      challengePolling_ = true;
      return;
    }
    // A chapter's own challenge: its level is known already.
    r = 1;
  } else {
    int textId = -1;
    r = challengeLevelHooks().challengeLevelPoll(&challengeBase_, &textId);
    if (r < 0) challengeFailureText_ = textId;
  }
  if (r == 1) {
    challengePolling_ = false;
    if (AppEngine::getLevelData()->setCurrentLevelByIndex(LevelData::MODE_CHALLENGE, challengeBase_))
      stateTransitionFade(MENU_STATE_START_GAME);
    else
      state_ = MENU_STATE_MAIN;
    return;
  }
  if (r < 0) {
    challengePolling_ = false;
    challengeFailure_ = r;
    challengeRetryable_ = r == -2;
    port::log::print("ostrel: уровень вызова не запустить (%d)%s\n", r, r == -2 ? ", можно повторить" : "");
    state_ = MENU_STATE_MAIN;
  }
}

void SceneMenu::updateStateMultiplayer() {
  UI::WindowStore* store = engine_->getWindowStore();
  const int result = store->getWindowResult();
  if (result == 0) return;
  store->clearWindowResult();
  if (lobby_) store->remove(lobby_);
  lobby_ = nullptr;
  if (result == LOBBY_TO_LEVEL_CHOICE) {
    enterState(MENU_STATE_CHAPTERS_MULTIPLAYER);
    return;
  }
  // The guest following the host is already fading into the game; every other answer goes back.
  if (!fadingInto_) state_ = MENU_STATE_MAIN;
}

// A chosen chapter has already asked for the faded start; closing goes back (to the lobby from
// the multiplayer chooser).
void SceneMenu::updateStateChapters() {
  UI::WindowStore* store = engine_->getWindowStore();
  const int result = store->getWindowResult();
  if (result == 0) return;
  store->clearWindowResult();
  if (fadingInto_) return;
  if (state_ == MENU_STATE_CHAPTERS_MULTIPLAYER && result == MULTIPLAYER_CHOICE_TO_LOBBY)
    enterState(MENU_STATE_MULTIPLAYER);
  else
    state_ = MENU_STATE_MAIN;
}

void SceneMenu::update(int dt) {
  QuadManager* quads = engine_->getQuadManager();
  menu_.update(dt);
  applySoundWindow();
  if (engine_->takeEndOfGameResults())
    engine_->getWindowStore()->createWindow(UI::WindowStore::END_OF_GAME_RESULTS, 0, 0, 0, 0);
  if (!fadingInto_ && engine_->takeTwoPlayerMenu()) enterState(MENU_STATE_MULTIPLAYER);
  // A window opened from the menu has closed: nothing waits for its answer.
  UI::WindowStore* store = engine_->getWindowStore();
  if (isMainMenu() && store->getWindowResult() != 0 && store->getWindowCount() == 0) store->clearWindowResult();
  // Challenges other players sent wait on the main menu until they are answered.
  if (!fadingInto_ && isMainMenu() && !windowOver() && !menu_.isItemSelected() &&
      engine_->getPendingChallengeCount() > 0) {
    enterState(MENU_STATE_PENDING_CHALLENGES);
    return;
  }
  if (!fadingInto_ && isMainMenu() && menu_.isItemSelected()) {
    processMenuSelect();
    // The choice is taken: the ribbons close, also under a state that comes back to the menu.
    if (!fadingInto_) menu_.reset();
  }
  if (fadingInto_) {
    if (quads->isFadeFinished()) {
      fadingInto_ = false;
      enterState(state_.load());
    }
    return;
  }
  switch (state_.load()) {
    case MENU_STATE_LAUNCHING_CHALLENGE:
      updateStateLaunchingChallenge();
      break;
    case MENU_STATE_MULTIPLAYER:
      updateStateMultiplayer();
      break;
    case MENU_STATE_CHAPTERS_STORY:
    case MENU_STATE_CHAPTERS_SPEEDRUN:
    case MENU_STATE_CHAPTERS_MULTIPLAYER:
      updateStateChapters();
      break;
    case MENU_STATE_ABOUT_14:
    case MENU_STATE_ABOUT_23:
    case MENU_STATE_ABOUT_24:
    case MENU_STATE_ABOUT_25:
      updateStateAbout();
      break;
    case MENU_STATE_LEADERBOARD:
      updateStateLeaderboard();
      break;
    case MENU_STATE_CHALLENGE_CONFIRM:
      updateStateChallengeConfirm();
      break;
    case MENU_STATE_PENDING_CHALLENGES:
      updateStatePendingChallenges();
      break;
    default:
      break;
  }
}

void SceneMenu::render2D(midp::Graphics* g) {
  if (ribbons_) menu_.render(g);
}

void SceneMenu::pointerPressed(int x, int y, int) {
  if (!isMainMenu() || fadingInto_ || windowOver()) return;
  if (ribbons_)
    menu_.pointerPressed(x, y, QuadManager::SCREEN_W, QuadManager::SCREEN_H);
  else
    pressed_ = true;
}

void SceneMenu::pointerDragged(int x, int y, int) {
  if (ribbons_ && isMainMenu() && !fadingInto_ && !windowOver()) menu_.pointerDragged(x, y, QuadManager::SCREEN_W, QuadManager::SCREEN_H);
}

void SceneMenu::pointerReleased(int x, int y, int) {
  if (!isMainMenu() || fadingInto_ || windowOver()) return;
  if (ribbons_) {
    menu_.pointerReleased(x, y, QuadManager::SCREEN_W, QuadManager::SCREEN_H);
    return;
  }
  if (!pressed_) return;
  pressed_ = false;
  stateTransitionFade(MENU_STATE_START_GAME);
}

// ---- SceneGame

SceneGame::SceneGame(AppEngine* engine)
    : Scene(engine), sequencer_(this, *engine->getSoundManager(), pools_), pools_() {
  world_ = new m3g::World();
  // Two players on one computer share the canvas in two halves; everyone else has the whole.
  const bool split = AppEngine::getLevelData()->isMultiplayerMode() && raceHooks().splitScreenChosen();
  screenCount_ = split ? 2 : 1;
  for (int i = 0; i < screenCount_; ++i) {
    players_[i] = new GameObjectPlayer(i);
    const GameScreen::ScreenType type =
        split ? (i == 0 ? GameScreen::TYPE_UPPER : GameScreen::TYPE_LOWER) : GameScreen::TYPE_FULL;
    screens_[i] = new GameScreen(this, type, world_);
    screens_[i]->setPlayerObject(players_[i]);
  }
  if (split) stackSplitQuads(QuadManager::SCREEN_W, screens_[0]->getLocalHeight());
  // The chapter's loading page, shown while it loads: each chapter its own, in turn.
  if (const int pages = engine_->getLoadingScreenCount(); pages > 0)
    loadingScheme_ = engine_->initLoadingScreen(AppEngine::getLevelData()->getCurrentLevelIndex() % pages);
  engine_->getQuadManager()->fadeIn(FADE_MS);
}

bool SceneGame::screensActive() const {
  switch (state_.load()) {
    case STATE_CAMERA_FLYOVER:
    case STATE_COUNTDOWN:
    case STATE_RUN:
    case STATE_FADE:
    case STATE_LEVEL_COMPLETE:
    case STATE_LEVEL_COMPLETE_RESULTS:
    case STATE_PAUSE:
      return true;
    default:
      return false;
  }
}

void SceneGame::forEachScreen(void (GameScreen::*op)()) {
  for (int i = 0; i < screenCount_; ++i)
    if (screens_[i]) (screens_[i]->*op)();
}

SceneGame::~SceneGame() = default;

int SceneGame::worldColor() const {
  switch (state_.load()) {
    case STATE_LOADING:
      return 0x202020;
    case STATE_CAMERA_FLYOVER:
      return 0x2E6E9E;
    case STATE_COUNTDOWN:
      return 0x9E7A2E;
    case STATE_RUN:
      return 0x3A8E3A;
    case STATE_PAUSE:
      return 0x5A5A6A;
    case STATE_LEVEL_COMPLETE:
    case STATE_LEVEL_COMPLETE_RESULTS:
      return 0xC8A040;
    default:
      return 0x000000;
  }
}

void SceneGame::stateTransition(GameState s) {
  const GameState from = state_.load();
  const bool overGame = from == STATE_PAUSE || from == STATE_GAME_OPTIONS;
  // The menu and prompts over the game remember what they cover.
  if (s == STATE_PAUSE || s == STATE_GAME_OPTIONS) {
    if (!overGame) behindMenu_ = from;
  } else {
    behindMenu_ = s;
  }
  state_ = s;
  stateTime_ = 0;
  if (s == STATE_FADE_TO_EXIT) engine_->getQuadManager()->fadeOut(FADE_MS);
  // The screens follow: the race start, the pause menu (again after the options window), and the
  // multiplayer results.
  if (s == STATE_COUNTDOWN) {
    for (int i = 0; i < screenCount_; ++i)
      if (screens_[i]) screens_[i]->stateTransition(GameScreen::STATE_COUNTDOWN_3);
  } else if (s == STATE_PAUSE && (from != STATE_PAUSE)) {
    forEachScreen(&GameScreen::menuPause);
  } else if (overGame && s != STATE_GAME_OPTIONS) {
    forEachScreen(&GameScreen::menuResume);
  } else if (s == STATE_LEVEL_COMPLETE_RESULTS && AppEngine::getLevelData()->isMultiplayerMode()) {
    for (int i = 0; i < screenCount_; ++i)
      if (screens_[i]) screens_[i]->stateTransition(GameScreen::STATE_MULTIPLAYER_RESULTS);
  } else if (s == STATE_LEVEL_COMPLETE_RESULTS) {
    // The prompt that suits the mode; its buttons move the scene on.
    const int mode = AppEngine::getLevelData()->getGameMode();
    const int kind = mode == LevelData::MODE_STORY       ? UI::WindowStore::STORY_END_OF_LEVEL
                     : mode == LevelData::MODE_CHALLENGE ? UI::WindowStore::CHALLENGE_END_OF_LEVEL
                                                         : UI::WindowStore::SPEED_RUN_END_OF_LEVEL;
    // A copy whose quad table has no button face has nothing to press: a tap goes on instead.
    prompt_ = engine_->getQuadManager()->getMesh(UI::quads::MESH_BUTTON) != nullptr &&
              engine_->getWindowStore()->createWindow(kind, 0, 0, 0, 0) != nullptr;
  } else if (s == STATE_UPLOAD_OFFER) {
    // Without a signed-in account, or for a player level without a board, there is nothing to
    // post to: straight on to the fade-out.
    if (!engine_->IsBrevonSessionValid() || playerLevelHooks().playerLevelNoBoard() ||
        !openWindow(UI::WindowStore::UPLOAD_CONFIRMATION))
      stateTransition(STATE_FADE_TO_EXIT);
  } else if (s == STATE_DISPLAY_NAME) {
    if (!openWindow(UI::WindowStore::DISPLAY_NAME_ENTRY)) stateTransition(STATE_FADE_TO_EXIT);
  } else if (s == STATE_CHALLENGE_USERS) {
    if (!openWindow(UI::WindowStore::CHALLENGE_USER)) stateTransition(STATE_LEVEL_COMPLETE_RESULTS);
  } else if (s == STATE_CHALLENGE_COMMENT) {
    if (!openWindow(UI::WindowStore::CHALLENGE_COMMENT_ENTRY)) stateTransition(STATE_LEVEL_COMPLETE_RESULTS);
  } else if (s == STATE_GAME_OPTIONS) {
    // Until the options window exists, the pause menu comes back at once.
    if (engine_->getWindowStore()->createWindow(UI::WindowStore::GAME_OPTIONS, 0, 0, QuadManager::SCREEN_W,
                                                QuadManager::SCREEN_H) == nullptr)
      stateTransition(STATE_PAUSE);
  }
}

bool SceneGame::openWindow(int kind) {
  UI::WindowStore* store = engine_->getWindowStore();
  // An answer left over from an earlier window must not be read as this one's.
  store->clearWindowResult();
  return store->createWindow(kind, 0, 0, 0, 0) != nullptr;
}

namespace {

// The run's ghost as the game keeps it in the save folder; empty when there is none or it is
// larger than any ghost the game writes.
std::string readLevelGhost(int levelIndex) {
  constexpr int64_t kMaxGhost = 16 << 20;
  midp::ReferenceCountedPointer<midp::String> path(
      midp::File::getDocumentsFilename(newGameString(GhostAnimation::getCurrentLevelGhostFilename(levelIndex).c_str())));
  std::string bytes;
  if (port::files::readRegularDisk(gameStringUtf8(path), kMaxGhost, bytes) != port::files::BoundedRead::Read) return {};
  return bytes;
}

}  // namespace

void SceneGame::startOnlinePost(OnlinePost what) {
  const int level = AppEngine::getLevelData()->getCurrentLevelIndex();
  char code[40];
  const std::string ghost = what == POST_NAME ? std::string() : readLevelGhost(level);
  const int32_t ghostLength = static_cast<int32_t>(std::min<size_t>(ghost.size(), INT32_MAX));
  void const* ghostBytes = ghost.empty() ? nullptr : ghost.data();
  switch (what) {
    case POST_RUN:
      std::snprintf(code, sizeof code, "highscore_level%d", level + 1);
      online_.reset(new Brevon::PostStatRequest(engine_->getBrevonToken(), engine_->getUserId(), code,
                                                engine_->timeToBrevonScore(raceTime_, level), ghostLength, ghostBytes));
      break;
    case POST_CHALLENGE:
      std::snprintf(code, sizeof code, "challenge_level%d", level + 1);
      online_.reset(new Brevon::PostChallenge(engine_->getBrevonToken(), engine_->getUserId(), code, challengeRecipient,
                                              raceTime_, challengeComment, ghostLength, ghostBytes));
      break;
    case POST_NAME:
      online_.reset(new Brevon::PostUserRequest(displayName));
      break;
    case POST_NONE:
      return;
  }
  onlinePost_ = what;
  engine_->getWindowStore()->getNetworkWaitEffect().play(QuadManager::SCREEN_W / 2, QuadManager::SCREEN_H / 2);
  stateTransition(STATE_ONLINE_WAIT);
}

void SceneGame::updateStateOnlineWait() {
  const int result = online_ ? online_->GetResult() : 2;
  if (result == 0) return;
  engine_->getWindowStore()->getNetworkWaitEffect().stop();
  const OnlinePost what = onlinePost_;
  online_.reset();
  onlinePost_ = POST_NONE;
  if (result != 1)
    port::log::print("%s", what == POST_CHALLENGE ? "ostrel: вызов не отправлен\n"
                           : what == POST_NAME    ? "ostrel: имя игрока не отправлено\n"
                                               : "ostrel: результат забега не отправлен\n");
  // A sent challenge leaves the level still to be left: the prompt comes back for that choice.
  stateTransition(what == POST_CHALLENGE ? STATE_LEVEL_COMPLETE_RESULTS : STATE_FADE_TO_EXIT);
}

void SceneGame::updateOnlineWindow(int result) {
  if (result == 0) return;
  UI::WindowStore* store = engine_->getWindowStore();
  store->clearWindowResult();
  const GameState s = state_.load();
  switch (s) {
    case STATE_UPLOAD_OFFER:
      if (result == 1) return startOnlinePost(POST_RUN);
      if (result == 2) return stateTransition(STATE_FADE_TO_EXIT);
      break;
    case STATE_DISPLAY_NAME:
      if (result == 1) return startOnlinePost(POST_NAME);
      if (result == 2) return stateTransition(STATE_FADE_TO_EXIT);
      break;
    case STATE_CHALLENGE_USERS:
      // 3 is the list closing its window on a pick; the window's own 1 follows.
      if (result == 3) return;
      if (result == 1) return stateTransition(STATE_CHALLENGE_COMMENT);
      if (result == 2) return stateTransition(STATE_LEVEL_COMPLETE_RESULTS);
      break;
    case STATE_CHALLENGE_COMMENT:
      if (result == 1) return startOnlinePost(POST_CHALLENGE);
      if (result == 2) return stateTransition(STATE_CHALLENGE_USERS);
      break;
    default:
      return;
  }
  // Whatever the window said, the scene does not stay without a window to answer.
  port::log::print("ostrel: игра (состояние %d): ответ окна %d не ждали\n", static_cast<int>(s), result);
  if (!store->getWindowCount())
    stateTransition(s == STATE_CHALLENGE_USERS || s == STATE_CHALLENGE_COMMENT ? STATE_LEVEL_COMPLETE_RESULTS
                                                                              : STATE_FADE_TO_EXIT);
}

void SceneGame::resetLevel() {
  for (int i = 0; i < screenCount_; ++i) {
    GameObjectPlayer* p = players_[i];
    // At the level's first start (the origin without a map).
    p->position = p->getCheckpointPosition();
    p->velocity = MathVector();
    p->setState(0);
    p->resetLevel();
    if (screens_[i]) screens_[i]->getGameCamera()->startSmoothTracking(p, false);
  }
  tilt_ = 0.0f;
}

void SceneGame::completeLevel() {
  if (state_ != STATE_RUN) return;
  if (soloBagsHooks().soloBags() == 1) {
    LevelData* levels = AppEngine::getLevelData();
    Level* level = levels->getCurrentLevelObject();
    const int total = level ? level->getNumTotalBags() : 0;
    soloBagsHooks().soloBagsResult(getSinglePlayerObject()->getNumCollectablesCollected(), total, raceTime_);
  }
  AppEngine::getLevelData()->setLevelComplete(raceTime_, getSinglePlayerObject()->getNumCollectablesCollected());
  stateTransition(STATE_LEVEL_COMPLETE);
}

void SceneGame::loadMap() {
  LevelData* levels = AppEngine::getLevelData();
  const int index = levels->getCurrentLevelIndex();
  map_ = new SkyrendMap(index);
  Level* level = levels->getCurrentLevelObject();
  const int res = level ? level->getMapResId() : -1;
  // A player level brings its own map whatever the table says.
  if (res < 0 && !playerLevelHooks().playerLevelPlaying()) {
    port::log::print("ostrel: у уровня %d нет карты — пустой уровень\n", index);
    return;
  }
  // The map's graphics join the level's world, which the game screens draw.
  map_->loadMap(res, world_);
  // Each player from its own start when the map has one for it, else from the first.
  auto const& starts = map_->getStarts();
  for (int i = 0; i < screenCount_ && !starts.empty(); ++i)
    players_[i]->setCheckpointPosition(starts[static_cast<size_t>(i) < starts.size() ? i : 0].position);
}

void SceneGame::resumeMenuPaused() {
  if (state_ != STATE_PAUSE && state_ != STATE_GAME_OPTIONS) return;
  stateTransition(behindMenu_);
}

void SceneGame::closeMenuOverGame() {
  if (state_ != STATE_PAUSE && state_ != STATE_GAME_OPTIONS) return;
  state_ = behindMenu_;
  forEachScreen(&GameScreen::menuResume);
}

void SceneGame::userRestart() {
  resetLevel();
  // The level starts again: whatever the screens showed over it closes.
  for (int i = 0; i < screenCount_; ++i)
    if (screens_[i]) {
      screens_[i]->resetLevel();
      screens_[i]->stateTransition(GameScreen::STATE_RUNNING);
    }
  raceTime_ = 0;
  stateTransition(STATE_CAMERA_FLYOVER);
}

void SceneGame::resetCheckpoint() { stateTransition(STATE_RUN); }

void SceneGame::checkpointReached() { engine_->getSoundManager()->playEvent(71, 1.0f); }

void SceneGame::startTopMessage(int id, int parameter) {
  (void)parameter;
  topMessage_ = id;
}

void SceneGame::pause() {
  if (state_ == STATE_RUN || state_ == STATE_COUNTDOWN) stateTransition(STATE_PAUSE);
}

void SceneGame::pointerPressed(int x, int y, int pointer) {
  ++pointerCalls_;
  if (!screensActive()) return;
  for (int i = 0; i < screenCount_; ++i)
    if (screens_[i] && screens_[i]->pointerPressed(x, y, pointer, QuadManager::SCREEN_W, QuadManager::SCREEN_H)) break;
}

void SceneGame::pointerDragged(int x, int y, int pointer) {
  ++pointerCalls_;
  if (!screensActive()) return;
  for (int i = 0; i < screenCount_; ++i)
    if (screens_[i] && screens_[i]->pointerDragged(x, y, pointer, QuadManager::SCREEN_W, QuadManager::SCREEN_H)) break;
}

void SceneGame::render2D(midp::Graphics* g) {
  if (state_ == STATE_LOADING && isLevelReady() && !worldWarmed_ && g != nullptr) {
    // The first draw of the level's world compiles its shaders and uploads its textures, which
    // would stall the fly-over's first frame: it is drawn once here and cleared away again.
    worldWarmed_ = true;
    for (int i = 0; i < screenCount_; ++i)
      if (screens_[i]) screens_[i]->render(g);
    Scene::render(g);
  }
  if (state_ == STATE_LOADING && loadingScheme_ > 0 && g != nullptr)
    if (midp::ImageIPhone* page = engine_->getLoadingImage()) {
      // A short page in the middle, a tall one from the top.
      const bool tall = page->getHeight() > UI::LoadingScreen::SHORT;
      g->drawImage(page, QuadManager::SCREEN_W / 2, tall ? 0 : QuadManager::SCREEN_H / 2,
                   midp::Graphics::HCENTER | (tall ? midp::Graphics::TOP : midp::Graphics::VCENTER));
    }
  if (state_ != STATE_LOADING)
    for (int i = 0; i < screenCount_; ++i) {
      if (!screens_[i]) continue;
      // Each half sees the level through its own camera and points at the other runner.
      if (screenCount_ > 1) {
        if (map_) map_->cullView(screens_[i]->getCameraFrustum());
        screens_[i]->setupLocatorQuadForRender(players_[1 - i]);
      }
      screens_[i]->render(g);
    }
  raceHooks().renderRace(g);
}

void SceneGame::pointerReleased(int x, int y, int pointer) {
  ++pointerCalls_;
  tapped_ = true;
  const bool onPause = x >= PAUSE_BUTTON_LEFT && y < PAUSE_BUTTON_BOTTOM;
  const GameState before = state_.load();
  if (screensActive())
    for (int i = 0; i < screenCount_; ++i)
      if (screens_[i] && screens_[i]->pointerReleased(pointer)) break;
  switch (before) {
    case STATE_LOADING:
      if (isLevelReady()) startRequested_ = true;
      break;
    case STATE_RUN:
      if (onPause && state_ == STATE_RUN) stateTransition(STATE_PAUSE);
      break;
    case STATE_PAUSE: {
      // A copy without the pause menu's quads has nothing to press: a tap goes on.
      GameScreen* s = getGameScreen(0);
      MenuMainSubMenu* resume = s ? s->getPauseMenu().getSubMenu(0) : nullptr;
      if (state_ == STATE_PAUSE &&
          (resume == nullptr || engine_->getQuadManager()->getMesh(resume->getButtonMeshId()) == nullptr))
        resumeMenuPaused();
      break;
    }
    default:
      break;
  }
}

void SceneGame::updateAccelerometer(int) {
  float x = 0, y = 0, z = 0;
  midp::AccelerometerIPhone::getStaticAccelerometer()->getRawXYZ(&x, &y, &z);
  const float target = std::atan2(y, std::sqrt(x * x + z * z)) * (-2.0f / static_cast<float>(M_PI));
  LevelData* level = engine_->getLevelData();
  const bool multiplayer = level != nullptr && level->isMultiplayerMode();
  // Keys and pads give exact tilts: follow them faster.
  const float k = inputHooks().preciseInput() && !multiplayer ? 0.5f : 0.15f;
  tilt_ += (target - tilt_) * k;
  getSinglePlayerObject()->setAccelerometerTilt(tilt_);
}

// The screens' effect animations and pointers; their gestures only while the heroine runs.
void SceneGame::updateScreenInput(int dt) {
  QuadManager* quads = engine_->getQuadManager();
  const bool running = state_ == STATE_RUN || state_ == STATE_COUNTDOWN;
  for (int i = 0; i < screenCount_; ++i) {
    if (!screens_[i]) continue;
    screens_[i]->updateEffectAnims(*quads, dt);
    screens_[i]->updatePointers(dt);
    if (running) screens_[i]->applyGestures();
  }
}

void SceneGame::updateStateLoading() {
  QuadManager* quads = engine_->getQuadManager();
  if (!isLevelReady()) {
    // The heroine's own files are read beside the game: the page waits for them.
    if (loadingStep_ == LOADING_STEPS && !dressingHooks().playerDressed()) return;
    if (loadingStep_ == 3) sequencer_.loadData();
    if (loadingStep_ == 5) loadMap();
    ++loadingStep_;
    return;
  }
  if (!leaving_ && (startRequested_ || captureHooks().captureAutostart() || playerLevelHooks().testRun())) {
    leaving_ = true;
    quads->fadeOut(FADE_MS);
  } else if (leaving_ && quads->isFadeFinished()) {
    leaving_ = false;
    captureHooks().captureLevelStart();
    // The pause menus' ribbons draw their start after the generator's reset, so that a replay,
    // which never showed the title menu, draws what the recorded run drew.
    for (int i = 0; i < screenCount_; ++i)
      if (screens_[i]) screens_[i]->getPauseMenu().drawRandomStarts();
    pointerCalls_ = 0;
    resetLevel();
    quads->fadeIn(FADE_MS);
    stateTransition(STATE_CAMERA_FLYOVER);
  }
}

void SceneGame::updateStateRun(int dt) {
  getSinglePlayerObject()->applyGestures();
  updateAccelerometer(dt);
  LevelData* levels = AppEngine::getLevelData();
  long long synced = 0;
  if (levels->getGameMode() == LevelData::MODE_RIVALS) {
    // Rivals counts down from the limit; the guest follows the host's clock.
    if (raceHooks().rivalsSyncTime(&synced))
      raceTime_ = static_cast<int>(std::min<long long>(synced, INT32_MAX));
    else
      raceTime_ = std::max(0, raceTime_ - dt);
  } else {
    raceTime_ += dt;
  }
}

void SceneGame::updateStateNextLevel() {
  LevelData* levels = AppEngine::getLevelData();
  // The race host picks the next level in the menu's level choice; the guest follows it.
  if (raceHooks().raceHostChooses()) {
    raceHooks().raceChooseNext();
    engine_->requestTwoPlayerMenu();
    engine_->changeScene(SCENE_MENU);
    stateTransition(STATE_NONE);
    return;
  }
  // Next after the story's last chapter: the story is over, the menu shows its results.
  if (levels->getGameMode() == LevelData::MODE_STORY && levels->isCurrentLevelLastStory()) {
    engine_->requestEndOfGameResults();
    engine_->changeScene(SCENE_MENU);
    stateTransition(STATE_NONE);
    return;
  }
  const int next = levels->getCurrentLevelIndex() + 1;
  if (next < levels->getLevelNum()) levels->setCurrentLevelByIndex(levels->getGameMode(), next);
  engine_->changeScene(SCENE_GAME);
  stateTransition(STATE_NONE);
}

// One step of the scene's state machine.
void SceneGame::updateState(int dt, bool tapped) {
  QuadManager* quads = engine_->getQuadManager();
  switch (state_.load()) {
    case STATE_LOADING:
      updateStateLoading();
      break;
    case STATE_CAMERA_FLYOVER:
      // A networked start holds the intro until both sides are ready.
      if ((stateTime_ >= FLYOVER_MS || tapped) && !raceHooks().raceHoldStart())
        stateTransition(STATE_COUNTDOWN);
      break;
    case STATE_COUNTDOWN:
      if (stateTime_ >= COUNTDOWN_MS) {
        gameInitialised_ = true;
        const LevelData* levels = AppEngine::getLevelData();
        raceTime_ = levels->getGameMode() == LevelData::MODE_RIVALS ? levels->getLevelTimeLimitMillis() : 0;
        stateTransition(STATE_RUN);
      }
      break;
    case STATE_RUN:
      updateStateRun(dt);
      break;
    case STATE_LEVEL_COMPLETE:
      if (stateTime_ >= COMPLETE_MS) stateTransition(STATE_LEVEL_COMPLETE_RESULTS);
      break;
    case STATE_UPLOAD_OFFER:
    case STATE_DISPLAY_NAME:
    case STATE_CHALLENGE_USERS:
    case STATE_CHALLENGE_COMMENT:
      updateOnlineWindow(engine_->getWindowStore()->getWindowResult());
      break;
    case STATE_ONLINE_WAIT:
      updateStateOnlineWait();
      break;
    case STATE_LEVEL_COMPLETE_RESULTS:
      // The multiplayer results panel of the screens, or the prompt, answers there; without
      // either a tap goes on.
      if (tapped && !prompt_ && !AppEngine::getLevelData()->isMultiplayerMode()) {
        setExitState(STATE_EXIT);
        stateTransition(STATE_FADE_TO_EXIT);
      }
      break;
    case STATE_GAME_OPTIONS: {
      UI::WindowStore* store = engine_->getWindowStore();
      if (store->getWindowResult() != 0) {
        store->clearWindowResult();
        stateTransition(STATE_PAUSE);
      }
      break;
    }
    case STATE_FADE_TO_EXIT:
      if (quads->isFadeFinished()) stateTransition(exitState_ != STATE_NONE ? exitState_ : STATE_EXIT);
      break;
    case STATE_EXIT:
      if (!leaving_) {
        leaving_ = true;
        engine_->changeScene(SCENE_MENU);
      }
      break;
    case STATE_RESTART:
      quads->fadeIn(FADE_MS);
      userRestart();
      break;
    case STATE_NEXT_LEVEL:
      updateStateNextLevel();
      break;
    default:
      break;
  }
}

// The camera follows the heroine; the map draws what it sees.
void SceneGame::updateView(int dt) {
  for (int i = 0; i < screenCount_; ++i)
    if (screens_[i]) screens_[i]->updateCamera(dt);
  if (map_) {
    map_->cullView(screens_[0]->getCameraFrustum());
    map_->updateObjectCulling(0);
  }
  // Game time: paused states stand still.
  const int gameDt = state_ == STATE_PAUSE ? 0 : static_cast<int>(dt * timeFactor_);
  sequencer_.update(gameDt);
  engine_->getSoundManager()->setGroupPitch(6, timeFactor_);
}

void SceneGame::update(int dt) {
  const bool tapped = tapped_;
  tapped_ = false;
  stateTime_ += dt;
  applySoundWindow();
  if (resumeRequested_.exchange(false)) resumeMenuPaused();
  const bool screens = screensActive();
  if (screens) updateScreenInput(dt);
  updateState(dt, tapped);
  if (state_ != STATE_LOADING) updateView(dt);
  if (screens && screensActive())
    for (int i = 0; i < screenCount_; ++i)
      if (screens_[i]) screens_[i]->update(dt);
}
