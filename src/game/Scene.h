#pragma once
// Scenes of the engine: start-up, the main menu and the game. The engine holds the current one and
// changes to the next when a scene asks for it.
#include <atomic>
#include <memory>

#include "game/GameCamera.h"
#include "game/GameObject.h"
#include "game/Menu.h"
#include "game/SoundEventPoolManager.h"
#include "game/SoundSequencer.h"
#include "runtime/core/Class.h"
#include "runtime/thread/Thread.h"

namespace midp {
class Graphics;
}  // namespace midp

class AppEngine;
class SceneGame;

using SceneClass = midp::NamedClass<"game.Scene">;

class Scene : public midp::Runnable {
 public:
  static constexpr int SCENE_STARTUP = 1, SCENE_MENU = 2, SCENE_GAME = 3;

  explicit Scene(AppEngine* engine) : engine_(engine) {}
  ~Scene() override = default;
  virtual midp::Class* getClass() const { return new SceneClass(); }
  virtual int getId() const = 0;
  // One frame of dt ms.
  virtual void update(int dt) = 0;
  // Draws the scene's world; the engine draws the 2D layer over it.
  virtual void render(midp::Graphics* g);
  // Draws over the 2D layer (texts).
  virtual void render2D(midp::Graphics* g) { (void)g; }
  // Canvas coordinates, 1024 × 768.
  virtual void pointerPressed(int x, int y, int pointer) { (void)x, (void)y, (void)pointer; }
  virtual void pointerReleased(int x, int y, int pointer) { (void)x, (void)y, (void)pointer; }
  virtual void pointerDragged(int x, int y, int pointer) { (void)x, (void)y, (void)pointer; }
  // The engine paused (the window lost focus, another screen came up).
  virtual void pause() {}

 protected:
  // The world's colour while no 3D world is drawn (0xRRGGBB).
  virtual int worldColor() const = 0;
  AppEngine* engine_;  // not counted: the engine owns the scene
};

// Loads the texts and sounds, fades in and hands over to the menu.
class SceneStartup : public Scene {
 public:
  using Scene::Scene;
  int getId() const override { return SCENE_STARTUP; }
  void update(int dt) override;
  int getLoadingStep() const { return step_; }

 protected:
  int worldColor() const override { return 0x101018; }

 private:
  int step_ = 0;
};

// The main menu: its ribbons are the strings of the menu pool; a tap starts the game.
class SceneMenu : public Scene {
 public:
  enum MenuState {
    MENU_STATE_NONE = 0,
    MENU_STATE_MAIN = 3,
    MENU_STATE_LEAVING = 4,
    MENU_STATE_MAIN_RETURN = 21
  };
  // String ids of the main menu's ribbons: the first strings of pool 0.
  static constexpr int RIBBON_COUNT = 4;

  SceneMenu(AppEngine* engine, bool returning);
  int getId() const override { return SCENE_MENU; }
  void update(int dt) override;
  void pointerPressed(int x, int y, int pointer) override;
  void pointerReleased(int x, int y, int pointer) override;
  void render2D(midp::Graphics* g) override;
  MenuState getMenuState() const { return state_.load(); }
  // The game's own test for the main-menu states.
  bool isMainMenu() const {
    const MenuState s = state_.load();
    return s == MENU_STATE_MAIN || s == MENU_STATE_MAIN_RETURN;
  }
  MenuMain* getMainMenu() { return &menu_; }

 protected:
  int worldColor() const override { return 0x1E3C78; }

 private:
  MenuMain menu_;
  std::atomic<MenuState> state_;
  bool pressed_ = false;
};

// One player's view of the game scene.
class GameScreen {
 public:
  explicit GameScreen(SceneGame* scene, int playerIndex) : scene_(scene), player_(playerIndex) {}
  GameObjectPlayer* getPlayerObject() { return &player_; }
  GameCamera* getGameCamera() { return &camera_; }
  SceneGame* getSceneGame() const { return scene_; }

 private:
  SceneGame* scene_;
  GameObjectPlayer player_;
  GameCamera camera_;
};

class SceneGame : public Scene {
 public:
  enum GameState {
    STATE_NONE = 0,
    STATE_LOADING = 1,
    STATE_CAMERA_FLYOVER = 2,
    STATE_COUNTDOWN = 3,
    STATE_RUN = 4,
    STATE_FADE = 5,
    STATE_LEVEL_COMPLETE = 6,
    STATE_LEVEL_COMPLETE_RESULTS = 7,
    STATE_PAUSE = 8,
    STATE_HINT = 11,
    STATE_CAMERA_CLIP = 12,
    STATE_EXIT = 17,
    STATE_RESULTS_ACCEPTED = 25,
  };
  static constexpr int LOADING_STEPS = 12;  // loading is over above this step
  static constexpr int FLYOVER_MS = 2000;
  static constexpr int COUNTDOWN_MS = 3000;
  static constexpr int COMPLETE_MS = 1500;
  static constexpr int FADE_MS = 300;
  // The pause button's corner of the canvas.
  static constexpr int PAUSE_BUTTON_LEFT = 1024 - 96, PAUSE_BUTTON_BOTTOM = 96;

  explicit SceneGame(AppEngine* engine);
  ~SceneGame() override;
  int getId() const override { return SCENE_GAME; }
  void update(int dt) override;
  void pointerPressed(int x, int y, int pointer) override;
  void pointerReleased(int x, int y, int pointer) override;
  void pause() override;

  // Readable from any thread (diagnostics, focus).
  GameState getState() const { return state_.load(); }
  void stateTransition(GameState s);
  void setExitState(GameState s) { exitState_ = s; }
  GameState getExitState() const { return exitState_; }
  int getLoadingStep() const { return loadingStep_.load(); }
  bool isLevelReady() const { return loadingStep_ > LOADING_STEPS; }
  // Ends the run as won: only while running.
  void completeLevel();

  int numGameScreens() const { return 1; }
  // Null outside 0 … numGameScreens() − 1.
  GameScreen* getGameScreen(int index) { return index == 0 ? &screen_ : nullptr; }
  GameObjectPlayer* getSinglePlayerObject() { return screen_.getPlayerObject(); }
  // The filtered tilt, −1 … 1.
  float getAccelerometerTilt() const { return tilt_; }
  void updateAccelerometer(int dt);
  // Game time runs at this factor of real time (slow motion below 1).
  float getTimeFactor() const { return timeFactor_; }
  SoundSequencer* getSoundSequencer() { return &sequencer_; }
  SoundEventPoolManager* getSoundEventPools() { return &pools_; }
  int getStateTime() const { return stateTime_; }

 protected:
  int worldColor() const override;

 private:
  void resetLevel();

  // The sequencer is made first and holds the pools made right after it; the pools go first.
  SoundSequencer sequencer_;
  SoundEventPoolManager pools_;
  GameScreen screen_;
  std::atomic<GameState> state_{STATE_LOADING};
  GameState exitState_ = STATE_NONE;
  std::atomic<int> loadingStep_{0};
  int stateTime_ = 0;
  bool startRequested_ = false;
  bool leaving_ = false;
  bool tapped_ = false;
  float tilt_ = 0.0f;
  float timeFactor_ = 1.0f;
};
