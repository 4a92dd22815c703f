#include "game/Scene.h"

#include <algorithm>
#include <cmath>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "gfx/gl/gles.h"
#include "runtime/display/Accelerometer.h"

// ---- Scene

void Scene::render(midp::Graphics* g) {
  if (g == nullptr) return;
  // No 3D world yet: the world is its plain colour, darkened by the screen fade.
  const int c = worldColor();
  const float lit = 1.0f - engine_->getQuadManager()->getFade();
  glClearColor(((c >> 16) & 255) / 255.0f * lit, ((c >> 8) & 255) / 255.0f * lit, (c & 255) / 255.0f * lit,
               1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// ---- SceneStartup

void SceneStartup::update(int) {
  QuadManager* quads = engine_->getQuadManager();
  switch (step_) {
    case 0:
      engine_->getTextManager()->loadStrings();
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
        // A replay goes straight into its recorded level; the menu taps are not in the recording.
        const int replayLevel = gameHooks().captureLevel();
        if (replayLevel >= 0) {
          engine_->startLevel(replayLevel);
        } else {
          engine_->changeScene(SCENE_MENU);
        }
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
  std::vector<MenuMainSubMenu> ribbons;
  for (int i = 0; i < RIBBON_COUNT; ++i) {
    const int mesh = quads->addMesh(312, 200 + i * 110, 400, 80, 0xE0E0E0);
    ribbons.emplace_back(i, mesh);
  }
  menu_.create(std::move(ribbons));
  quads->fadeIn(SceneGame::FADE_MS);
}

void SceneMenu::update(int) {
  QuadManager* quads = engine_->getQuadManager();
  if (state_ == MENU_STATE_LEAVING) {
    if (quads->isFadeFinished()) engine_->changeScene(SCENE_GAME);
    return;
  }
}

void SceneMenu::render2D(midp::Graphics* g) {
  QuadManager* quads = engine_->getQuadManager();
  TextManager* text = engine_->getTextManager();
  for (int i = 0; i < menu_.getSubMenuCount(); ++i) {
    MenuMainSubMenu* r = menu_.getSubMenu(i);
    // From the ribbon's middle, on its text line.
    text->drawString(g, text->getString(r->getStringId()), 14, 512,
                     quads->getMeshBottom(r->getButtonMeshId()) - 28, 65);
  }
}

void SceneMenu::pointerPressed(int, int, int) {
  if (isMainMenu()) pressed_ = true;
}

void SceneMenu::pointerReleased(int, int, int) {
  if (!isMainMenu() || !pressed_) return;
  pressed_ = false;
  state_ = MENU_STATE_LEAVING;
  engine_->getQuadManager()->fadeOut(SceneGame::FADE_MS);
}

// ---- SceneGame

SceneGame::SceneGame(AppEngine* engine)
    : Scene(engine), sequencer_(this, *engine->getSoundManager(), pools_), pools_(), screen_(this, 0) {
  engine_->getQuadManager()->fadeIn(FADE_MS);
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
  state_ = s;
  stateTime_ = 0;
}

void SceneGame::resetLevel() {
  GameObjectPlayer* p = getSinglePlayerObject();
  p->position = MathVector();
  p->velocity = MathVector();
  p->setState(0);
  tilt_ = 0.0f;
}

void SceneGame::completeLevel() {
  if (state_ == STATE_RUN) stateTransition(STATE_LEVEL_COMPLETE);
}

void SceneGame::pause() {
  if (state_ == STATE_RUN || state_ == STATE_COUNTDOWN) stateTransition(STATE_PAUSE);
}

void SceneGame::pointerPressed(int, int, int) {}

void SceneGame::pointerReleased(int x, int y, int) {
  tapped_ = true;
  const bool onPause = x >= PAUSE_BUTTON_LEFT && y < PAUSE_BUTTON_BOTTOM;
  switch (state_.load()) {
    case STATE_LOADING:
      if (isLevelReady()) startRequested_ = true;
      break;
    case STATE_RUN:
      if (onPause) stateTransition(STATE_PAUSE);
      break;
    case STATE_PAUSE:
      stateTransition(STATE_RUN);
      break;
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
  const float k = gameHooks().preciseInput() && !multiplayer ? 0.5f : 0.15f;
  tilt_ += (target - tilt_) * k;
  getSinglePlayerObject()->setAccelerometerTilt(tilt_);
}

void SceneGame::update(int dt) {
  GameHooks const& h = gameHooks();
  QuadManager* quads = engine_->getQuadManager();
  const bool tapped = tapped_;
  tapped_ = false;
  stateTime_ += dt;
  switch (state_.load()) {
    case STATE_LOADING:
      if (!isLevelReady()) {
        if (loadingStep_ == 3) sequencer_.loadData();
        ++loadingStep_;
        break;
      }
      if (!leaving_ && (startRequested_ || h.captureAutostart() || h.testRun())) {
        leaving_ = true;
        quads->fadeOut(FADE_MS);
      } else if (leaving_ && quads->isFadeFinished()) {
        leaving_ = false;
        h.captureLevelStart();
        resetLevel();
        quads->fadeIn(FADE_MS);
        stateTransition(STATE_CAMERA_FLYOVER);
      }
      break;
    case STATE_CAMERA_FLYOVER:
      if (stateTime_ >= FLYOVER_MS || tapped) stateTransition(STATE_COUNTDOWN);
      break;
    case STATE_COUNTDOWN:
      if (stateTime_ >= COUNTDOWN_MS) stateTransition(STATE_RUN);
      break;
    case STATE_RUN:
      getSinglePlayerObject()->applyGestures();
      updateAccelerometer(dt);
      break;
    case STATE_LEVEL_COMPLETE:
      if (stateTime_ >= COMPLETE_MS) stateTransition(STATE_LEVEL_COMPLETE_RESULTS);
      break;
    case STATE_LEVEL_COMPLETE_RESULTS:
      if (tapped) {
        setExitState(STATE_EXIT);
        quads->fadeOut(FADE_MS);
        stateTransition(STATE_FADE);
      }
      break;
    case STATE_FADE:
      if (quads->isFadeFinished() && exitState_ == STATE_EXIT) engine_->changeScene(SCENE_MENU);
      break;
    default:
      break;
  }
  if (state_ != STATE_LOADING) {
    // Game time: paused states stand still.
    const int gameDt = state_ == STATE_PAUSE ? 0 : static_cast<int>(dt * timeFactor_);
    sequencer_.update(gameDt);
    engine_->getSoundManager()->setGroupPitch(6, timeFactor_);
  }
}
