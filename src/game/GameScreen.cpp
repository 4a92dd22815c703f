#include "game/GameScreen.h"

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameObject.h"
#include "game/QuadManager.h"
#include "game/Scene.h"
#include "game/SkyrendMap.h"
#include "online/PlatformStubs.h"
#include "runtime/display/GLES20Engine.h"
#include "runtime/display/Graphics.h"

namespace {

AppEngine* engine() { return AppEngine::getCanvas(); }
QuadManager* quadsOf() { return engine() ? engine()->getQuadManager() : nullptr; }

int gameMode() {
  LevelData* levels = AppEngine::getLevelData();
  return levels != nullptr ? levels->getGameMode() : 0;
}

bool multiplayerMode() {
  LevelData* levels = AppEngine::getLevelData();
  return levels != nullptr && levels->isMultiplayerMode();
}

void playSound(int event) {
  if (AppEngine* e = engine()) e->getSoundManager()->playEvent(event, 1.0f);
}

}  // namespace

// ---- GameScreenPointer

void GameScreenPointer::press(int touch, int x, int y, int localX, int localY) {
  id = touch;
  pressX = baseX = localX;
  pressY = baseY = localY;
  lastX = x;
  lastY = y;
  heldTime = 0;
  swiped = false;
  direction = 0;
}

void GameScreenPointer::swipe(int dir, int x, int y, int localX, int localY) {
  swiped = true;
  direction = dir;
  lastX = x;
  lastY = y;
  baseX = localX;
  baseY = localY;
}

bool GameScreenPointer::checkHold(int dt) {
  if (!isPressed() || direction != 0) return false;
  const int before = heldTime;
  heldTime += dt;
  return before < HOLD_MS && heldTime >= HOLD_MS;
}

// ---- GameScreen

GameScreen::GameScreen(SceneGame* scene, ScreenType type, m3g::World* world)
    : scene_(scene), world_(world), type_(type) {
  camera_ = new m3g::Camera();
  if (world_) world_->addChild(camera_);
  gameCamera_ = std::make_unique<GameCamera>(type != TYPE_FULL);
  gameCamera_->setM3GCamera(camera_);
  gameCamera_->loadM3GAnims();

  const bool lower = type == TYPE_LOWER;
  effectScope_ = lower ? 32 : 16;
  fadeMesh_ = lower ? 85 : 81;
  fadeAnim_ = lower ? 9 : 6;
  painMesh_ = lower ? 82 : 78;
  painAnim_ = lower ? 7 : 4;
  flashAnim_ = lower ? 8 : 5;
  if (type == TYPE_FULL) {
    if (gameMode() == LevelData::MODE_RIVALS) bagMesh_ = 73, bagAnim_ = 2;
  } else {
    bagMesh_ = lower ? 74 : 73;
    bagAnim_ = lower ? 3 : 2;
  }
  localWidth_ = QuadManager::SCREEN_W;
  localHeight_ = type == TYPE_FULL ? QuadManager::SCREEN_H : (QuadManager::SCREEN_H - BAND) >> 1;
  dim_.setBounds(0, 0, localWidth_, localHeight_);

  // The pause menu is built with the view, not at the first pause: its ribbons draw their sway
  // from the engine's generator, and a recorded run must replay the same draws whether or not
  // the recording ended paused.
  buildPauseMenu();

  QuadManager* q = quadsOf();
  if (q == nullptr) return;
  const int extra = ostrel_wide_extra();
  const int overlay[2] = {lower ? 83 : 79, lower ? 84 : 80};
  for (int mesh : {fadeMesh_, painMesh_, overlay[0], overlay[1]})
    q->setMeshBounds(mesh, static_cast<float>(-extra), 0.0f, static_cast<float>(localWidth_ + 2 * extra),
                     static_cast<float>(localHeight_), 9);
  q->setAnimFrame(fadeAnim_, 0);
  q->setAnimFrame(painAnim_, 1);
  q->setAnimFrame(flashAnim_, 1);
}

GameScreen::~GameScreen() {
  sound_ = nullptr;
  results_ = nullptr;
  help_ = nullptr;
  confirmation_ = nullptr;
  countdownText_ = nullptr;
}

void GameScreen::startCameraShake(float strength, int ms) { gameCamera_->startShake(strength, ms); }

void GameScreen::startFlashEffect() {
  if (QuadManager* q = quadsOf()) q->playAnim(flashAnim_, AnimPlayerQuad::FLAG_RESTART);
}

void GameScreen::stateTransition(ScreenState next) {
  if (isInGameState()) resumeState_ = state_.load();
  switch (state_.load()) {
    case STATE_COUNTDOWN_3:
    case STATE_COUNTDOWN_2:
      countdownText_ = nullptr;
      break;
    case STATE_COUNTDOWN_1:
      countdownText_ = nullptr;
      startFlashEffect();
      break;
    case STATE_DEATH_FADE:
      deinitDeathFade(next);
      break;
    case STATE_SOUND_SETTINGS:
      sound_ = nullptr;
      if (AppEngine* e = engine()) e->saveRMSAppSettings();
      break;
    case STATE_HELP:
      help_ = nullptr;
      break;
    case STATE_CONFIRM_RESTART:
    case STATE_CONFIRM_QUIT:
      confirmation_ = nullptr;
      break;
    case STATE_MULTIPLAYER_RESULTS:
      // The panel lives while its state is current.
      results_ = nullptr;
      break;
    default:
      break;
  }
  state_ = next;
  primary_.release();
  secondary_.release();
  switch (next) {
    case STATE_COUNTDOWN_3:
    case STATE_COUNTDOWN_2:
    case STATE_COUNTDOWN_1:
      initRaceStart();
      break;
    case STATE_DEATH_FADE:
      initDeathFade();
      break;
    case STATE_PAUSE_MENU:
      initMenuMain();
      break;
    case STATE_SOUND_SETTINGS:
      sound_ = new GameUI::SoundSettings(scene_, this);
      break;
    case STATE_HELP:
      help_ = new GameUI::ScrollingText(scene_, this, 2051, 2078, 2052);
      break;
    case STATE_MULTIPLAYER_RESULTS:
      results_ = new GameUI::EndOfLevelResults(scene_, this);
      break;
    case STATE_CONFIRM_RESTART:
      confirmation_ = new GameUI::Confirmation(2314, localWidth_, localHeight_, 2053, 2054);
      break;
    case STATE_CONFIRM_QUIT:
      confirmation_ = new GameUI::Confirmation(2315, localWidth_, localHeight_, 2053, 2054);
      break;
    default:
      break;
  }
}

void GameScreen::update(int dt) {
  if (bagCounterTime_ > 0) bagCounterTime_ = bagCounterTime_ > dt ? bagCounterTime_ - dt : 0;
  switch (state_.load()) {
    case STATE_COUNTDOWN_3:
    case STATE_COUNTDOWN_2:
    case STATE_COUNTDOWN_1:
      updateRaceStart(dt);
      break;
    case STATE_DEATH_FADE:
      updateDeathFade();
      break;
    case STATE_PAUSE_MENU:
      updateMenuMain(dt);
      break;
    case STATE_HELP:
      if (help_) help_->update(dt);
      break;
    default:
      break;
  }
}

void GameScreen::menuResume() {
  if (!isInGameState()) stateTransition(static_cast<ScreenState>(resumeState_));
}

void GameScreen::resetLevel() {
  if (player_ != nullptr) gameCamera_->startSmoothTracking(player_, true);
  checkpoint_ = nullptr;
  if (state_ == STATE_MULTIPLAYER_RESULTS) stateTransition(STATE_RUNNING);
}

// Race start

void GameScreen::initRaceStart() {
  countdownTime_ = COUNTDOWN_MS;
  const char* digit = state_ == STATE_COUNTDOWN_3 ? "3" : state_ == STATE_COUNTDOWN_2 ? "2" : "1";
  countdownText_ = new midp::String(digit);
  // A split screen beeps once: only the first player's view plays it.
  if (player_ == nullptr || player_->getPlayerIndex() == 0) playSound(SOUND_COUNTDOWN);
}

void GameScreen::updateRaceStart(int dt) {
  countdownTime_ -= dt;
  if (countdownTime_ > 0) return;
  if (state_ == STATE_COUNTDOWN_3) {
    stateTransition(STATE_COUNTDOWN_2);
  } else if (state_ == STATE_COUNTDOWN_2) {
    stateTransition(STATE_COUNTDOWN_1);
  } else {
    stateTransition(STATE_RUNNING);
    playSound(SOUND_GO);
  }
}

// Death fade

void GameScreen::initDeathFade() {
  if (type_ == TYPE_FULL) SpywareManager::getInstance()->trackVessaKilled();
  if (QuadManager* q = quadsOf()) q->playAnim(fadeAnim_, 0);
}

void GameScreen::updateDeathFade() {
  QuadManager* q = quadsOf();
  if (q != nullptr && q->isAnimating(fadeAnim_)) return;
  if (multiplayerMode()) {
    if (player_ != nullptr) {
      player_->resetCheckpoint();
      gameCamera_->startSmoothTracking(player_, true);
    }
  } else if (scene_ != nullptr) {
    scene_->resetCheckpoint();
  }
  if (q != nullptr) q->playAnimReverse(fadeAnim_, 0);
  stateTransition(STATE_RUNNING);
}

void GameScreen::deinitDeathFade(ScreenState next) {
  if (next != STATE_RUNNING || gameMode() != LevelData::MODE_RIVALS || player_ == nullptr) return;
  if (player_->getNumCollectablesCollected() < 1) return;
  decNumCollectablesCollected();
  if (scene_ == nullptr) return;
  if (scene_->numGameScreens() == 1) {
    gameHooks().rivalsGiveBag();
  } else if (GameScreen* other = scene_->getGameScreen(1 - player_->getPlayerIndex())) {
    other->incNumCollectablesCollected();
  }
}

// Pause menu

void GameScreen::buildPauseMenu() {
  if (pauseMenu_.isCreated()) return;
  if (type_ == TYPE_FULL)
    pauseMenu_.createSingle();
  else
    pauseMenu_.createSplit(type_ == TYPE_UPPER, localHeight_);
  pauseMenu_.setSelectionIndex(-1);
}

void GameScreen::initMenuMain() {
  buildPauseMenu();
  pauseMenu_.wrapStrings(true);
  pauseMenu_.reset();
  if (QuadManager* q = quadsOf()) q->setMeshVisible(MESH_PAUSE_HIDDEN, false);
}

void GameScreen::updateMenuMain(int dt) {
  pauseMenu_.update(dt);
  if (pauseMenu_.isItemSelected()) {
    MenuStringChoice* choice = pauseMenu_.getSelectedSubMenu();
    selectMenuMain(choice != nullptr ? choice->getSelectedItem() : -1);
  }
  if (scene_ != nullptr && scene_->getState() == SceneGame::STATE_MEDIA_PICKER) return;
  if (QuadManager* q = quadsOf()) {
    q->setGroupVisible(GROUP_PAUSE_MENU, false);
    q->setMeshVisible(MESH_PAUSE_HIDDEN, true);
  }
}

void GameScreen::selectMenuMain(int id) {
  switch (id) {
    case ITEM_RESUME:
      if (scene_ != nullptr) scene_->resumeMenuPaused();
      break;
    case ITEM_RESTART:
      stateTransition(STATE_CONFIRM_RESTART);
      break;
    case ITEM_QUIT:
      stateTransition(STATE_CONFIRM_QUIT);
      break;
    case ITEM_SOUND:
      stateTransition(STATE_SOUND_SETTINGS);
      break;
    case ITEM_HELP:
      stateTransition(STATE_HELP);
      break;
    case ITEM_GAME_OPTIONS:
      if (scene_ != nullptr) scene_->stateTransition(SceneGame::STATE_GAME_OPTIONS);
      break;
    case ITEM_MEDIA_PICKER:
      if (scene_ != nullptr) scene_->stateTransition(SceneGame::STATE_MEDIA_PICKER);
      break;
    default:
      break;
  }
}

void GameScreen::confirmResult(bool yes) {
  if (state_ != STATE_CONFIRM_RESTART && state_ != STATE_CONFIRM_QUIT) return;
  if (!yes) {
    stateTransition(STATE_PAUSE_MENU);
    return;
  }
  GameHooks const& h = gameHooks();
  if (state_ == STATE_CONFIRM_RESTART) {
    h.raceUserRestart();
    if (scene_ != nullptr) scene_->userRestart();
    return;
  }
  LevelData* levels = AppEngine::getLevelData();
  SpywareManager::getInstance()->trackQuitLevel(levels != nullptr ? levels->getCurrentLevelIndex() : 0);
  h.raceUserQuit();
  if (scene_ != nullptr) scene_->stateTransition(SceneGame::STATE_EXIT);
  if (AppEngine* e = engine()) e->startFadeOut(true, 0xFFFFFF);
}

// Game events

void GameScreen::setCheckpointObject(GameObjectCheckpoint* checkpoint) {
  GameObjectCheckpoint* previous = checkpoint_;
  checkpoint_ = checkpoint;
  if (previous != nullptr) previous->updateDishSelection();
  SkyrendMap* map = scene_ != nullptr ? scene_->getMap() : nullptr;
  if (multiplayerMode()) {
    if (player_ != nullptr) player_->checkpointActivated();
  } else if (map != nullptr) {
    map->singlePlayerCheckpointActivated();
  }
  if (checkpoint != nullptr) {
    SpywareManager::getInstance()->trackCheckpointTriggered(map != nullptr ? map->getUniqueGameObjectID(checkpoint) : 0);
    if (scene_ != nullptr) scene_->checkpointReached();
  }
}

void GameScreen::incNumCollectablesCollected() {
  if (player_ != nullptr) player_->incNumCollectablesCollected();
  if (gameMode() == LevelData::MODE_RIVALS) {
    QuadManager* q = quadsOf();
    AnimPlayerQuad* p = q != nullptr ? q->getAnimPlayer(bagAnim_) : nullptr;
    if (p != nullptr) p->playAnimReverse(p->isAnimatingForward() ? 0 : AnimPlayerQuad::FLAG_RESTART);
  }
  bagCounterTime_ = BAG_COUNTER_MS;
}

void GameScreen::decNumCollectablesCollected() {
  if (player_ != nullptr) player_->decNumCollectablesCollected();
  if (gameMode() == LevelData::MODE_RIVALS) {
    QuadManager* q = quadsOf();
    AnimPlayerQuad* p = q != nullptr ? q->getAnimPlayer(bagAnim_) : nullptr;
    if (p != nullptr) p->playAnim(p->isAnimatingBackward() ? 0 : AnimPlayerQuad::FLAG_RESTART);
  }
}

// ---- touches

bool GameScreen::calcLocalCoordinates(int x, int y, int& localX, int& localY) const {
  localX = x;
  switch (type_) {
    case TYPE_FULL:
      localY = y;
      return true;
    case TYPE_UPPER:
      localY = y;
      return y <= localHeight_;
    case TYPE_LOWER:
      localY = y - localHeight_ - BAND;
      return y >= localHeight_ + BAND;
  }
  return false;
}

void GameScreen::calcGlobalCoordinates(int localX, int localY, int& x, int& y) const {
  x = localX;
  y = type_ == TYPE_LOWER ? localY + localHeight_ + BAND : localY;
}

GameScreenPointer* GameScreen::getPointer(int id) {
  if (primary_ == id && id != -1) return &primary_;
  if (secondary_ == id && id != -1) return &secondary_;
  return nullptr;
}

bool GameScreen::pointerPressed(int x, int y, int id, int, int) {
  int lx = 0, ly = 0;
  if (!calcLocalCoordinates(x, y, lx, ly)) return false;
  if (!primary_.isPressed()) {
    primary_.press(id, x, y, lx, ly);
    secondary_.release();
  } else if (!secondary_.isPressed()) {
    secondary_.press(id, x, y, lx, ly);
  }
  switch (state_.load()) {
    case STATE_PAUSE_MENU:
      pauseMenu_.pointerPressed(x, y, lx, ly, localWidth_, localHeight_, this);
      break;
    case STATE_SOUND_SETTINGS:
      if (sound_) sound_->pointerPressed(lx, ly, id);
      break;
    case STATE_HELP:
      if (help_) help_->pointerPressed(lx, ly, id);
      break;
    case STATE_MULTIPLAYER_RESULTS:
      if (results_) results_->pointerPressed(lx, ly);
      break;
    case STATE_CONFIRM_RESTART:
    case STATE_CONFIRM_QUIT:
      if (confirmation_) confirmation_->pointerPressed(lx, ly);
      break;
    default:
      break;
  }
  return true;
}

bool GameScreen::pointerDragged(int x, int y, int id, int, int) {
  GameScreenPointer* p = getPointer(id);
  if (p == nullptr) return false;
  int lx = 0, ly = 0;
  if (!calcLocalCoordinates(x, y, lx, ly)) return false;
  const int answer = gameHooks().touchSwipe(lx - p->baseX, ly - p->baseY, p->direction);
  const int sx = answer == 1 ? -SWIPE_STEP : answer == 2 ? SWIPE_STEP : 0;
  const int sy = answer == 4 ? -SWIPE_STEP : answer == 8 ? SWIPE_STEP : 0;
  const int bit = p == &secondary_ ? FLAG_SECOND_LEFT : FLAG_LEFT;
  int dir = p->direction;
  bool swiped = true;
  if (sx <= -30) {
    if (sy >= -15 && sy <= 15 && dir != 1 && dir != 4) gestureFlags_ |= bit, dir = 1;
  } else if (sx >= 30) {
    if (sy >= -15 && sy <= 15 && dir != 2 && dir != 4) gestureFlags_ |= bit * 2, dir = 2;
  } else if (sy <= -30) {
    if (sx >= -30 && sx <= 30 && dir != 4) gestureFlags_ |= bit * 4, dir = 4;
  } else if (sy >= 30) {
    if (sx >= -30 && sx <= 30) {
      if (dir != 4 && dir != 8) gestureFlags_ |= bit * 8;
      dir = 8;
    }
  } else {
    swiped = false;
  }
  if (swiped) p->swipe(dir, x, y, lx, ly);
  const bool primary = p == &primary_;
  switch (state_.load()) {
    case STATE_PAUSE_MENU:
      pauseMenu_.pointerDragged(x, y, lx, ly, localWidth_, localHeight_, this);
      break;
    case STATE_SOUND_SETTINGS:
      if (sound_) sound_->pointerDragged(p->pressX, p->pressY, lx, ly, id);
      break;
    case STATE_HELP:
      if (help_) help_->pointerDragged(p->pressX, p->pressY, lx, ly, id);
      break;
    case STATE_MULTIPLAYER_RESULTS:
      if (results_ && primary) results_->pointerDragged(p->pressX, p->pressY, lx, ly);
      break;
    case STATE_CONFIRM_RESTART:
    case STATE_CONFIRM_QUIT:
      if (confirmation_ && primary) confirmation_->pointerDragged(p->pressX, p->pressY, lx, ly);
      break;
    default:
      break;
  }
  return true;
}

bool GameScreen::pointerReleased(int id) {
  GameScreenPointer* p = getPointer(id);
  if (p == nullptr) return false;
  const bool primary = p == &primary_;
  // A panel's answer may change the state, which lets both pointers go: keep what is needed.
  const GameScreenPointer touch = *p;
  switch (state_.load()) {
    case STATE_RUNNING:
      if (primary && touch.heldTime < TAP_MS && !touch.swiped) gestureFlags_ |= FLAG_TAP;
      break;
    case STATE_PAUSE_MENU:
      pauseMenu_.pointerReleased(touch.lastX, touch.lastY, touch.baseX, touch.baseY, localWidth_, localHeight_, this);
      break;
    case STATE_SOUND_SETTINGS:
      if (sound_ && sound_->pointerReleased(touch.pressX, touch.pressY, touch.baseX, touch.baseY, id) == 1)
        stateTransition(STATE_PAUSE_MENU);
      break;
    case STATE_HELP:
      if (primary && help_ && help_->pointerReleased(touch.pressX, touch.pressY, touch.baseX, touch.baseY, id) == 1)
        stateTransition(STATE_PAUSE_MENU);
      break;
    case STATE_MULTIPLAYER_RESULTS:
      if (primary && results_ &&
          results_->pointerReleased(touch.pressX, touch.pressY, touch.baseX, touch.baseY, this) == 1 &&
          scene_ != nullptr) {
        scene_->setExitState(SceneGame::STATE_EXIT);
        scene_->stateTransition(SceneGame::STATE_FADE_TO_EXIT);
      }
      break;
    case STATE_CONFIRM_RESTART:
    case STATE_CONFIRM_QUIT:
      if (primary && confirmation_) {
        const int answer = confirmation_->pointerReleased(touch.pressX, touch.pressY, touch.baseX, touch.baseY, this);
        if (answer == 1)
          confirmResult(true);
        else if (answer == 2)
          confirmResult(false);
      }
      break;
    default:
      break;
  }
  if (GameScreenPointer* still = getPointer(id)) still->release();
  return true;
}

void GameScreen::updatePointers(int dt) {
  if (primary_.checkHold(dt)) gestureFlags_ |= FLAG_HOLD;
}

void GameScreen::applyGestures() {
  const int f = gestureFlags_;
  if (f == 0) return;
  GameObjectPlayer* p = player_;
  auto give = [p](int g) {
    if (p != nullptr) p->addGesture(g);
  };
  const bool secondFree = !secondary_.isPressed();
  if ((f & FLAG_LEFT) && (f & FLAG_SECOND_LEFT)) give(GESTURE_TWO_LEFT);
  if ((f & FLAG_LEFT) && secondFree) give(GESTURE_LEFT);
  if ((f & FLAG_RIGHT) && (f & FLAG_SECOND_RIGHT)) give(GESTURE_TWO_RIGHT);
  if ((f & FLAG_RIGHT) && secondFree) give(GESTURE_RIGHT);
  if (f & FLAG_UP) give(GESTURE_UP);
  if ((f & FLAG_DOWN) && secondFree) give(GESTURE_DOWN);
  if (f & FLAG_TAP) give(p != nullptr ? p->getTapGesture() : GameObjectPlayer::GESTURE_TAP);
  if (f & FLAG_HOLD) give(GESTURE_HOLD);
  if ((f & FLAG_DOWN) && (f & FLAG_SECOND_DOWN)) {
    const bool networkStart =
        gameHooks().raceOpponent() && scene_ != nullptr && scene_->getState() == SceneGame::STATE_COUNTDOWN;
    if (!networkStart) {
      SpywareManager::getInstance()->trackGamePaused();
      if (scene_ != nullptr) scene_->stateTransition(SceneGame::STATE_PAUSE);
    }
  }
  gestureFlags_ = 0;
}

// ---- drawing

void GameScreen::render(midp::Graphics* g) {
  if (g == nullptr) return;
  // Each view draws its panels in its own coordinates.
  int ox = 0, oy = 0;
  calcGlobalCoordinates(0, 0, ox, oy);
  g->translate(ox - g->getTranslateX(), oy - g->getTranslateY());
  switch (state_.load()) {
    case STATE_PAUSE_MENU:
      pauseMenu_.render3D(g, localWidth_, localHeight_);
      pauseMenu_.render2D(g, localWidth_, localHeight_);
      break;
    case STATE_SOUND_SETTINGS:
      if (sound_) {
        dim_.render3D(g);
        sound_->render3D(g);
        sound_->render2D(g);
      }
      break;
    case STATE_HELP:
      if (help_) {
        dim_.render3D(g);
        help_->render3D(g);
        help_->render2D(g);
      }
      break;
    case STATE_MULTIPLAYER_RESULTS:
      if (results_) {
        results_->render3D(g);
        results_->render2D(g);
      }
      break;
    case STATE_CONFIRM_RESTART:
    case STATE_CONFIRM_QUIT:
      if (confirmation_) {
        dim_.render3D(g);
        confirmation_->render3D(g);
        confirmation_->render2D(g);
      }
      break;
    default:
      break;
  }
  g->translate(-g->getTranslateX(), -g->getTranslateY());
  gameHooks().pauseButton(g, this);
  gameHooks().balanceMeter(g, this);
}
