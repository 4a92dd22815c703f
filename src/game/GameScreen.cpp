#include "game/GameScreen.h"

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameData.h"
#include "game/TextManager.h"
#include "game/GameObject.h"
#include "game/QuadManager.h"
#include "game/ReflectionMapShader.h"
#include "game/Scene.h"
#include "game/SkyrendMap.h"
#include "online/PlatformStubs.h"
#include "runtime/display/GLES20Engine.h"
#include "runtime/display/Graphics.h"
#include "scene3d/Graphics3D.h"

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

  // The pause menu is built with the view, not at the first pause; the scene has its ribbons draw
  // their random start again when the level starts.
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
    raceHooks().rivalsGiveBag();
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
  if (state_ == STATE_CONFIRM_RESTART) {
    raceHooks().raceUserRestart();
    if (scene_ != nullptr) scene_->userRestart();
    return;
  }
  LevelData* levels = AppEngine::getLevelData();
  SpywareManager::getInstance()->trackQuitLevel(levels != nullptr ? levels->getCurrentLevelIndex() : 0);
  raceHooks().raceUserQuit();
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
  const int answer = inputHooks().touchSwipe(lx - p->baseX, ly - p->baseY, p->direction);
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
        raceHooks().raceOpponent() && scene_ != nullptr && scene_->getState() == SceneGame::STATE_COUNTDOWN;
    if (!networkStart) {
      SpywareManager::getInstance()->trackGamePaused();
      if (scene_ != nullptr) scene_->stateTransition(SceneGame::STATE_PAUSE);
    }
  }
  gestureFlags_ = 0;
}

// ---- camera and projection

void GameScreen::updateCamera(int dt) {
  GameCamera* cam = gameCamera_.get();
  const float aspect = localHeight_ > 0 ? static_cast<float>(localWidth_) / static_cast<float>(localHeight_) : 1.0f;
  // Our camera's second argument is the view's shape, which it gives its 3D camera.
  if (dt > 0) cam->update(dt, aspect);
  const MathVector from(cam->getLookFromX(), cam->getLookFromY(), cam->getLookFromZ());
  const MathVector at(cam->getLookAtX(), cam->getLookAtY(), cam->getLookAtZ());
  const float nearClip = cam->getNearClip(), farClip = cam->getFarClip(), fov = cam->getFOV();
  const int extra = ostrel_wide_extra();
  const float w = static_cast<float>(localWidth_ + 2 * extra), h = static_cast<float>(localHeight_);
  if (type_ == TYPE_FULL) {
    frustum_.set(from, at, nearClip, farClip, ostrel_wide_fov(fov), w, h);
  } else {
    // The half's field is vertical: the frustum's horizontal angle is what it gives at that shape.
    const float half = fov * 0.5f;
    const float hfov = ostrel_hor_fov(half, w, h);
    frustum_.set(from, at, nearClip, farClip, hfov, hfov, half);
  }
  aspect_ = aspect;
  fovy_ = aspect > 0.0f ? MathTrig::radToDeg(2.0f * std::atan(std::tan(MathTrig::degToRad(fov) / 2.0f) / aspect)) : fov;
  if (m3g::g_usingGLES20) {
    float t[16];
    cam->getTransform(t);
    cameraPos_[0] = t[3], cameraPos_[1] = t[7], cameraPos_[2] = t[11];
    if (AppEngine* e = engine())
      if (ReflectionMapShader* r = e->getReflectionShader()) r->setCameraPos(cameraPos_[0], cameraPos_[1], cameraPos_[2]);
  }
}

bool GameScreen::getScreenLocalPosition(MathVector const& p, int& x, int& y) const {
  float fx = 0, fy = 0;
  if (!frustum_.getScreenPositionFraction(p, fx, fy)) return false;
  x = static_cast<int>(static_cast<float>(localWidth_) * fx);
  y = static_cast<int>(static_cast<float>(localHeight_) * fy);
  return true;
}

bool GameScreen::getScreenLocalPositionNoZCheck(MathVector const& p, int& x, int& y) const {
  float fx = 0, fy = 0;
  if (!frustum_.getScreenPositionFractionNoZCheck(p, fx, fy)) return false;
  x = static_cast<int>(static_cast<float>(localWidth_) * fx);
  y = static_cast<int>(static_cast<float>(localHeight_) * fy);
  return true;
}

void GameScreen::calculateVectorToScreenSidePositive(int& dx, int& dy) const {
  const int hw = localWidth_ >> 1, hh = localHeight_ >> 1;
  if (hw <= 0 || hh <= 0) return;
  const float rx = static_cast<float>(dx) / static_cast<float>(hw), ry = static_cast<float>(dy) / static_cast<float>(hh);
  if (ry >= rx) {
    // ry is 0 only for the zero vector, which the signed form never hands here.
    dx = ry > 0.0f ? static_cast<int>(static_cast<float>(hw) * rx / ry) : 0;
    dy = hh;
  } else {
    dx = hw;
    dy = static_cast<int>(static_cast<float>(hh) * ry / rx);
  }
}

void GameScreen::calculateVectorToScreenSide(int& dx, int& dy) const {
  const int hw = localWidth_ >> 1, hh = localHeight_ >> 1;
  if (dx == 0) {
    dy = dy < 0 ? -hh : hh;
  } else if (dy == 0) {
    dx = dx < 0 ? -hw : hw;
  } else {
    const bool nx = dx < 0, ny = dy < 0;
    int ax = nx ? -dx : dx, ay = ny ? -dy : dy;
    calculateVectorToScreenSidePositive(ax, ay);
    dx = nx ? -ax : ax;
    dy = ny ? -ay : ay;
  }
}

void GameScreen::setupLocatorQuad(MathVector const& p) {
  const MathVector q(p.x, p.y + 0.9f, p.z);
  const int hw = localWidth_ >> 1, hh = localHeight_ >> 1;
  // A point behind the eye has no projection: it stays at the centre, where the arrow is clear.
  int sx = hw, sy = hh;
  getScreenLocalPositionNoZCheck(q, sx, sy);
  int dx = sx - hw, dy = sy - hh;
  const float nx = hw > 0 ? static_cast<float>(dx) / static_cast<float>(hw) : 0.0f;
  const float ny = hh > 0 ? static_cast<float>(dy) / static_cast<float>(hh) : 0.0f;
  const float d = nx * nx + ny * ny;
  const float alpha = d >= 6.0f ? 1.0f : d < 0.6f ? 0.0f : (d - 0.6f) * 0.18518518f;
  const float angle = MathTrig::calcAngleFromUpToVectorDeg(static_cast<float>(dx), static_cast<float>(dy));
  calculateVectorToScreenSide(dx, dy);
  const float cx = static_cast<float>(dx) * 0.9f + static_cast<float>(hw);
  const float cy = static_cast<float>(dy) * 0.9f + static_cast<float>(hh);
  const float size = ((1.0f - alpha) * (1.0f - alpha) * -0.5f + 1.0f) * 64.0f;
  QuadManager* qm = quadsOf();
  if (qm == nullptr) return;
  qm->setMeshRotation(GameHud::MESH_LOCATOR, angle + 90.0f);
  qm->setMeshBounds(GameHud::MESH_LOCATOR, cx, cy, size, size, 18);
  qm->setMeshAlpha(GameHud::MESH_LOCATOR, alpha);
}

void GameScreen::setupLocatorQuadForRender(GameObjectPlayer* player) {
  if (player != nullptr) setupLocatorQuad(player->getPosition());
}

// ---- effects

void GameScreen::startPainEffect(QuadManager& qm) {
  qm.playAnim(painAnim_, AnimPlayerQuad::FLAG_RESTART);
  if (painSound_ != -1 || player_ == nullptr || scene_ == nullptr) return;
  const int type = player_->getType();
  if (type != 0 && type != 1) return;
  const int event = scene_->getSoundEventPools()->getRandomSoundEventID(1, type == 0 ? 1 : 3, -1);
  if (event < 0) return;
  if (AppEngine* e = engine()) painSound_ = e->getSoundManager()->playEvent(event, 1.0f);
}

void GameScreen::startFlashEffect(QuadManager& qm) { qm.playAnim(flashAnim_, AnimPlayerQuad::FLAG_RESTART); }

void GameScreen::updateEffectAnims(QuadManager& qm, int dt) {
  if (isInGameState()) qm.updateAnim(fadeAnim_, dt);
  qm.updateAnim(painAnim_, dt);
  qm.updateAnim(flashAnim_, dt);
  qm.updateAnim(bagAnim_, dt);
  if (bagCounterTime_ > 0) bagCounterTime_ = bagCounterTime_ > dt ? bagCounterTime_ - dt : 0;
  if (painSound_ != -1) {
    AppEngine* e = engine();
    if (e == nullptr || !e->getSoundManager()->isHandlePlaying(painSound_)) painSound_ = -1;
  }
}

// ---- drawing

namespace {

midp::GraphicsIPhoneGLES* glesOf(midp::Graphics* g) { return dynamic_cast<midp::GraphicsIPhoneGLES*>(g); }

// 2D drawing of the lower half lands in it: the GL surfaces move their sub-view, others translate.
void setOffset2D(midp::Graphics* g, int y0) {
  if (midp::GraphicsIPhoneGLES* gl = glesOf(g))
    gl->setViewport(0, y0, 0);
  else
    g->translate(-g->getTranslateX(), y0 - g->getTranslateY());
}

void clearOffset2D(midp::Graphics* g) {
  if (midp::GraphicsIPhoneGLES* gl = glesOf(g))
    gl->clearViewport();
  else
    g->translate(-g->getTranslateX(), -g->getTranslateY());
}

SkyrendMap* mapOf(SceneGame* scene) { return scene != nullptr ? scene->getMap() : nullptr; }

}  // namespace

int GameScreen::raceTimerFont(int ms) { return ms <= 10000 && (ms & 0x180) == 0 ? 43 : 42; }

void GameScreen::render(midp::Graphics* g) {
  if (g == nullptr) return;
  SkyrendMap* map = mapOf(scene_);
  if (map != nullptr)
    if (m3g::Node* dome = map->getSkyDomeNode()) {
      MathVector const& eye = frustum_.getFocalPoint();
      dome->setTranslation(eye.x, eye.y, eye.z);
      postHooks().skyFollow(dome);
    }
  if (!world_) return;
  const bool inGame = isInGameState();
  QuadManager* q = quadsOf();
  const int extra = ostrel_wide_extra();
  const bool split = type_ != TYPE_FULL;
  int x0 = 0, y0 = 0, w = QuadManager::SCREEN_W, h = QuadManager::SCREEN_H;
  if (split) {
    h = localHeight_;
    y0 = type_ == TYPE_LOWER ? localHeight_ + BAND : 0;
    x0 = -extra;
    w = QuadManager::SCREEN_W + 2 * extra;
    if (q != nullptr) q->setViewport(0, 0, QuadManager::SCREEN_W, localHeight_, 1);
    dim_.setBounds(x0, 0, w, localHeight_);
  }
  world_->setActiveCamera(camera_);
  if (q != nullptr && player_ != nullptr) {
    const float veil = 1.0f - player_->getHealthFraction();
    if (veil != 0.0f) {
      q->setMeshAlpha(painMesh_, veil);
      q->setMeshVisible(painMesh_, true);
    }
  }
  g->setClip(x0, y0, w, h);
  // The world: only a GL surface takes the 3D engine. Without a background of its own the world
  // keeps the scene's clear colour under it.
  if (glesOf(g) != nullptr) {
    m3g::Graphics3D* g3d = m3g::Graphics3D::getInstance();
    g3d->bindTarget(g);
    g3d->setViewport(x0, y0, w, h);
    if (world_->getBackground() != nullptr) {
      g3d->render(world_);
    } else {
      m3g::Transform t;
      if (camera_->getTransformTo(world_, t)) {
        g3d->setCamera(camera_, &t);
        g3d->render(world_, nullptr);
      }
    }
    if (!split) postHooks().postWorld(fovy_, aspect_, gameCamera_->getNearClip(), gameCamera_->getFarClip());
    g3d->releaseTarget();
  } else if (!split) {
    postHooks().postWorld(fovy_, aspect_, gameCamera_->getNearClip(), gameCamera_->getFarClip());
  }
  if (type_ == TYPE_LOWER) setOffset2D(g, y0);
  if (inGame) {
    renderState3D(g);
    renderState2D(g);
    if (q != nullptr) q->renderScope(g, effectScope_);
    // The shell places its pause button and meter in canvas coordinates itself.
    clearOffset2D(g);
    inputHooks().pauseButton(g, this);
    inputHooks().balanceMeter(g, this);
  } else {
    if (q != nullptr) q->renderScope(g, effectScope_);
    renderState3D(g);
    renderState2D(g);
  }
  clearOffset2D(g);
  if (q != nullptr) q->setMeshVisible(painMesh_, false);
  if (split) {
    g->setClip(-extra, 0, QuadManager::SCREEN_W + 2 * extra, QuadManager::SCREEN_H);
    if (q != nullptr) q->clearViewport();
    if (type_ == TYPE_LOWER) {
      g->setColor(0, 0, 0, 255);
      g->fillRect(-extra, y0 - BAND, QuadManager::SCREEN_W + 2 * extra, BAND);
    }
  }
}

void GameScreen::renderState3D(midp::Graphics* g) {
  switch (state_.load()) {
    case STATE_RUNNING:
    case STATE_COUNTDOWN_3:
    case STATE_COUNTDOWN_2:
    case STATE_COUNTDOWN_1:
    case STATE_DEATH_FADE:
      renderHud3D(g);
      break;
    case STATE_PAUSE_MENU:
      dim_.render3D(g);
      renderMenuMain3D(g);
      break;
    case STATE_SOUND_SETTINGS:
      dim_.render3D(g);
      if (sound_) sound_->render3D(g);
      break;
    case STATE_HELP:
      dim_.render3D(g);
      if (help_) help_->render3D(g);
      break;
    case STATE_MULTIPLAYER_RESULTS:
      if (results_) results_->render3D(g);
      break;
    case STATE_CONFIRM_RESTART:
    case STATE_CONFIRM_QUIT:
      dim_.render3D(g);
      if (confirmation_) confirmation_->render3D(g);
      break;
  }
}

void GameScreen::renderState2D(midp::Graphics* g) {
  switch (state_.load()) {
    case STATE_RUNNING:
    case STATE_DEATH_FADE:
      renderHud2D(g);
      break;
    case STATE_COUNTDOWN_3:
    case STATE_COUNTDOWN_2:
    case STATE_COUNTDOWN_1:
      renderHud2D(g);
      renderRaceStart2D(g);
      break;
    case STATE_PAUSE_MENU:
      renderMenuMain2D(g);
      break;
    case STATE_SOUND_SETTINGS:
      if (sound_) sound_->render2D(g);
      break;
    case STATE_HELP:
      if (help_) help_->render2D(g);
      break;
    case STATE_MULTIPLAYER_RESULTS:
      if (results_) results_->render2D(g);
      break;
    case STATE_CONFIRM_RESTART:
    case STATE_CONFIRM_QUIT:
      if (confirmation_) confirmation_->render2D(g);
      break;
  }
}

void GameScreen::renderHud3D(midp::Graphics* g) {
  QuadManager* q = quadsOf();
  if (q == nullptr) return;
  const int mode = gameMode();
  const bool split = type_ != TYPE_FULL;
  if (mode == LevelData::MODE_RIVALS && !split) {
    const bool complete = scene_ != nullptr && scene_->getState() == SceneGame::STATE_LEVEL_COMPLETE_RESULTS;
    q->setMeshVisible(GameHud::MESH_BAG, !complete);
    renderLowerBagHud(*q, g);
    q->setMeshVisible(GameHud::MESH_BAG, false);
    return;
  }
  if (mode == LevelData::MODE_RIVALS) {
    const bool animating = q->isAnimating(bagAnim_);
    q->setMeshVisible(bagMesh_, animating);
    AnimPlayerQuad* p = q->getAnimPlayer(bagAnim_);
    const int n = player_ != nullptr ? player_->getNumCollectablesCollected() : 0;
    bagCountShown_ = animating && p != nullptr && p->isAnimatingBackward() ? n > 1 : n > 0;
    q->setMeshVisible(GameHud::MESH_BAG_SPLIT, bagCountShown_);
    q->renderScope(g, GameHud::SCOPE_HUD);
    q->setMeshVisible(bagMesh_, false);
    return;
  }
  if (mode == LevelData::MODE_STORY) q->setMeshVisible(GameHud::MESH_BAG, bagCounterTime_ > 0);
  if (split)
    q->renderScope(g, GameHud::SCOPE_HUD);
  else
    renderLowerBagHud(*q, g);
}

void GameScreen::renderHud2D(midp::Graphics* g) {
  AppEngine* e = engine();
  QuadManager* q = quadsOf();
  if (e == nullptr || q == nullptr) return;
  const int n = player_ != nullptr ? player_->getNumCollectablesCollected() : 0;
  SkyrendMap* map = mapOf(scene_);
  const int t = map != nullptr ? map->getNumCollectablesTotal() : 0;
  const bool split = type_ != TYPE_FULL;
  const int mode = gameMode();
  switch (mode) {
    case LevelData::MODE_STORY:
      if (q->getMeshVisible(GameHud::MESH_BAG))
        drawRunBagCount(g, 8, GameHud::LABEL_NONE, n, t, static_cast<int>(q->getMeshX(GameHud::MESH_BAG)),
                        q->getMeshBottom(GameHud::MESH_BAG) + (split ? 0 : 24) + 10, 10);
      break;
    case LevelData::MODE_SPEED_RUN:
    case LevelData::MODE_CHALLENGE: {
      const int x = q->getMeshRight(GameHud::MESH_CLOCK) + 10;
      const int time = scene_ != nullptr ? scene_->getRaceTime() : 0;
      e->drawStatString(g, 12, GameHud::LABEL_NONE, AppEngine::STAT_TIME, time, x, 10, 9);
      if (playerLevelHooks().playerLevelPlaying()) {
        const int best = playerLevelHooks().playerLevelBest();
        if (best >= 1) e->drawStatString(g, 8, GameHud::LABEL_NONE, AppEngine::STAT_TIME, best, x, 40, 9);
        break;
      }
      LevelData* levels = AppEngine::getLevelData();
      Level* level = levels != nullptr ? levels->getCurrentLevelObject() : nullptr;
      if (level == nullptr) break;
      if (level->getNumStarsAchieved() != 3) {
        const int s = level->getMinStarsWithTime(time);
        e->drawStatString(g, 8, GameHud::LABEL_NONE, AppEngine::STAT_TIME,
                          level->getSpeedRunRequirementMillis(s > 1 ? s : 1), x, 40, 9);
        q->playAnimTo(GameHud::ANIM_STARS, s);
      } else {
        e->drawStatString(g, 8, GameHud::LABEL_NONE, AppEngine::STAT_TIME, level->getBestSpeedRunTimeMillis(), x,
                          40, 9);
      }
      break;
    }
    case LevelData::MODE_RIVALS: {
      const int left = scene_ != nullptr ? scene_->getRaceTime() : -1;
      if (left >= 0)
        e->drawStatString(g, raceTimerFont(left), GameHud::LABEL_NONE, AppEngine::STAT_TIME, left,
                          localWidth_ - 170, 16, 9);
      if (split) {
        if (bagCountShown_)
          drawRunBagCount(g, 8, GameHud::LABEL_NONE, n, t, static_cast<int>(q->getMeshX(GameHud::MESH_BAG_SPLIT)),
                          q->getMeshBottom(GameHud::MESH_BAG_SPLIT) + 5, 10);
      } else if (scene_ == nullptr || scene_->getState() != SceneGame::STATE_LEVEL_COMPLETE_RESULTS) {
        drawRunBagCount(g, 8, GameHud::LABEL_NONE, n, t, static_cast<int>(q->getMeshX(GameHud::MESH_BAG)),
                        q->getMeshBottom(GameHud::MESH_BAG) + 34, 10);
        if (raceHooks().rivalsNetwork())
          drawRunBagCount(g, 8, GameHud::LABEL_OPPONENT_BAGS, raceHooks().rivalsRemoteBags(), t,
                          localWidth_ - 20, q->getMeshBottom(GameHud::MESH_BAG) + 64, 12);
      }
      break;
    }
    default:
      break;
  }
}

void GameScreen::renderMenuMain3D(midp::Graphics* g) {
  pauseMenu_.render3D(g, localWidth_, localHeight_);
  if (gameMode() != LevelData::MODE_STORY) return;
  QuadManager* q = quadsOf();
  if (q == nullptr) return;
  MenuMainSubMenu* options = pauseMenu_.getSubMenu(3);
  if (options != nullptr && (options->isActive() || options->isAnimating())) {
    q->setMeshVisible(GameHud::MESH_BAG, false);
  } else {
    q->setMeshVisible(GameHud::MESH_BAG, true);
    q->renderScope(g, GameHud::SCOPE_HUD);
  }
}

void GameScreen::renderMenuMain2D(midp::Graphics* g) {
  pauseMenu_.render2D(g, localWidth_, localHeight_);
  QuadManager* q = quadsOf();
  AppEngine* e = engine();
  if (gameMode() != LevelData::MODE_STORY || q == nullptr || e == nullptr || !q->getMeshVisible(GameHud::MESH_BAG))
    return;
  SkyrendMap* map = mapOf(scene_);
  e->drawOfStatString(g, 8, GameHud::LABEL_NONE, player_ != nullptr ? player_->getNumCollectablesCollected() : 0,
                      map != nullptr ? map->getNumCollectablesTotal() : 0, localWidth_ - 66,
                      q->getMeshBottom(GameHud::MESH_BAG) + 10, 10);
}

void GameScreen::renderRaceStart2D(midp::Graphics* g) {
  AppEngine* e = engine();
  if (e != nullptr && countdownText_) e->getTextManager()->drawString(g, countdownText_, 41, localWidth_ >> 1, 132, 66);
}

// ---- HUD helpers

void drawRunBagCount(midp::Graphics* g, int font, int label, int count, int total, int x, int y, int anchor) {
  AppEngine* e = engine();
  if (g == nullptr || e == nullptr) return;
  TextManager* text = e->getTextManager();
  midp::StringBuffer* b = label == GameHud::LABEL_NONE ? text->clearStringBuffer() : e->getStatLabel(label);
  if (label != GameHud::LABEL_NONE) b->append(' ');
  e->appendStatValue(b, AppEngine::STAT_OF, count * 65536 + total);
  midp::ReferenceCountedPointer<midp::String> s(b->toString());
  const int w = text->getStringWidth(s, font), lh = text->getLineHeight(font);
  if (w > 0 && lh > 0) {
    int left = x, top = y;
    if (anchor & 2)
      left -= w / 2;
    else if (anchor & 4)
      left -= w;
    if (anchor & 16)
      top -= lh / 2;
    else if (anchor & 32)
      top -= lh;
    else if (anchor & 64)
      top -= text->getBaseline(font);
    int ax = left - 6, ay = top - 6, bx = ax + w + 16, by = ay + lh + 8;
    g->setColor(155, 155, 155, 200);
    if (midp::GraphicsIPhoneGLES* gl = glesOf(g)) {
      gl->mapToView(ax, ay, ax, ay);
      gl->mapToView(bx, by, bx, by);
      gl->fillPlacedRect(ax, ay, bx, by);
    } else {
      g->fillRect(ax, ay, bx - ax, by - ay);
    }
  }
  e->drawOfStatString(g, font, label, count, total, x, y, anchor);
}

void renderLowerBagHud(QuadManager& qm, midp::Graphics* g) {
  QuadMesh* m = qm.getMesh(GameHud::MESH_BAG);
  if (m != nullptr) {
    m->y += 24.0f;
    qm.updateMesh(m);
  }
  qm.renderScope(g, GameHud::SCOPE_HUD);
  if (m != nullptr) {
    m->y -= 24.0f;
    qm.updateMesh(m);
  }
}

bool stackSplitQuads(int width, int halfHeight) {
  static std::atomic<bool> done{false};
  if (done.exchange(true)) return false;
  QuadManager* q = quadsOf();
  if (q == nullptr) return true;
  const int c = (QuadManager::SCREEN_W - GameScreen::BAND) >> 1;
  auto move = [q](QuadMesh* m, float dx, float dy) {
    if (m == nullptr) return;
    m->x += dx;
    m->y += dy;
    q->updateMesh(m);
  };
  for (int i = 0; i < 4; ++i) {
    QuadMesh* button = q->getMesh(166 + i);
    if (button == nullptr) continue;
    const float dx = static_cast<float>((2 * i + 1) * width / 8) - button->x;
    for (int id = 0; id < q->getMeshCount(); ++id) {
      QuadMesh* m = q->getMesh(id);
      if (m != nullptr && id != 166 + i && (m->group == 75 + i || m->group == 79 + i)) move(m, dx, 0.0f);
    }
    move(button, dx, static_cast<float>(halfHeight - c));
  }
  for (int id : {71, 73, 74}) move(q->getMesh(id), static_cast<float>(width - QuadManager::SCREEN_H), 0.0f);
  return true;
}
