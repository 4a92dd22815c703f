#pragma once
// Scenes of the engine: start-up, the main menu and the game. The engine holds the current one and
// changes to the next when a scene asks for it.
#include <atomic>
#include <memory>
#include <string>

#include "game/GameCamera.h"
#include "game/GameObject.h"
#include "game/GameScreen.h"
#include "game/Menu.h"
#include "game/SoundEventPoolManager.h"
#include "game/SkyrendMap.h"
#include "game/SoundSequencer.h"
#include "online/Brevon.h"
#include "runtime/core/Class.h"
#include "runtime/thread/Thread.h"

namespace midp {
class Graphics;
}  // namespace midp

class AppEngine;
class SceneGame;
namespace UI {
class Window;
}  // namespace UI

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
  // While the sound window is open its levels reach the sound manager; they are saved when it closes.
  void applySoundWindow();
  AppEngine* engine_;  // not counted: the engine owns the scene
  bool soundWindowOpen_ = false;
};

// Loads the texts, fonts, quads, levels, settings and sounds, fades in and hands over to the menu,
// or straight to the game when a level is to start at once.
class SceneStartup : public Scene {
 public:
  using Scene::Scene;
  int getId() const override { return SCENE_STARTUP; }
  void update(int dt) override;
  int getLoadingStep() const { return step_; }
  // The game's own auto start (none on the desktop), then a player level asked for at start-up.
  bool checkForLevelAutoStart();
  bool isAutoStart() const { return autoStart_; }

 protected:
  int worldColor() const override { return 0x101018; }

 private:
  int step_ = 0;
  bool autoStart_ = false;
};

// The main menu: its ribbons are the strings of the menu pool; a tap starts the game.
class SceneMenu : public Scene {
 public:
  enum MenuState {
    MENU_STATE_NONE = 0,
    MENU_STATE_MAIN = 3,
    MENU_STATE_CHAPTERS_STORY = 4,
    MENU_STATE_CHAPTERS_SPEEDRUN = 5,
    MENU_STATE_CHAPTERS_MULTIPLAYER = 6,
    MENU_STATE_HELP = 12,
    MENU_STATE_ABOUT_14 = 14,
    MENU_STATE_LEADERBOARD = 16,
    MENU_STATE_MAIN_RETURN = 21,
    MENU_STATE_START_GAME = 22,
    MENU_STATE_ABOUT_23 = 23,
    MENU_STATE_ABOUT_24 = 24,
    MENU_STATE_ABOUT_25 = 25,
    MENU_STATE_CHALLENGE_CONFIRM = 28,
    MENU_STATE_MULTIPLAYER = 31,
    MENU_STATE_PENDING_CHALLENGES = 34,
    MENU_STATE_LAUNCHING_CHALLENGE = 35,
  };
  static constexpr int HELP_WINDOW = 13, MULTIPLAYER_CHAPTER_WINDOW = 21;
  // Lobby results: 3 on to the level choice, 2 leave multiplayer, 0 the guest follows the host.
  static constexpr int LOBBY_TO_LEVEL_CHOICE = 3, LOBBY_LEAVE = 2;
  // The multiplayer level choice's answer that goes back to a new lobby.
  static constexpr int MULTIPLAYER_CHOICE_TO_LOBBY = 1;
  // String ids of the main menu's ribbons: the first strings of pool 0.
  static constexpr int RIBBON_COUNT = 4;

  SceneMenu(AppEngine* engine, bool returning);
  ~SceneMenu() override;
  // The achievement window, built once and kept (not deleted when it closes); opened from here.
  UI::Window* precacheAchievementsWindow();
  int getId() const override { return SCENE_MENU; }
  void update(int dt) override;
  void pointerPressed(int x, int y, int pointer) override;
  void pointerReleased(int x, int y, int pointer) override;
  void pointerDragged(int x, int y, int pointer) override;
  void render2D(midp::Graphics* g) override;
  MenuState getMenuState() const { return state_.load(); }
  // The game's own test for the main-menu states.
  bool isMainMenu() const {
    const MenuState s = state_.load();
    return s == MENU_STATE_MAIN || s == MENU_STATE_MAIN_RETURN;
  }
  MenuMain* getMainMenu() { return &menu_; }
  // The ribbons' quads are in the copy's quad layer, so the ribbons take the touches; without
  // them a tap anywhere starts the game.
  bool hasRibbons() const { return ribbons_; }
  // What ribbon 0 (the menu scene's own) stands for: starting the game.
  static constexpr int RIBBON_PLAY_TITLE = 0;
  void stateTransition(MenuState s);
  // Shows the state at once and fades out; its work starts when the fade ends (22 starts the level
  // data's current level).
  void stateTransitionFade(MenuState s);
  bool isFadingIntoState() const { return fadingInto_; }
  // The selected entry of the open ribbon.
  void processMenuSelect();
  void initHelp();
  // Whether the help window was opened (the player-levels window may take the state instead).
  bool isHelpOpen() const { return helpOpen_; }
  // A challenge's level: its stat code goes to the player levels, which answer when a player level
  // is ready; a chapter's challenge starts the chapter at baseIndex at once. A failure keeps its
  // text id (−2: may be tried again).
  void launchChallenge(const std::string& statCode, int challengeTimeMs, int baseIndex);
  void updateStateLaunchingChallenge();
  // A received challenge, accepted: fetched from the service (time, level, ghost), then launched.
  // A fetch that fails puts the challenge back in front of the queue, so that nothing is lost.
  void launchReceivedChallenge(const std::string& challengeId, const std::string& alert);
  std::string const& getActiveChallengeId() const { return activeChallenge_; }
  // The first waiting challenge in its window; the answer accepts, declines it or all.
  void updateStatePendingChallenges();
  void updateStateMultiplayer();
  void updateStateChapters();
  // The about window over the hidden about menu, and the about menu's other entries.
  void updateStateAbout();
  // The leaderboard closed, or the challenge chosen on it answered.
  void updateStateLeaderboard();
  void updateStateChallengeConfirm();
  int getChallengeFailure() const { return challengeFailure_; }
  int getChallengeFailureText() const { return challengeFailureText_; }
  bool isChallengeRetryable() const { return challengeRetryable_; }
  // The multiplayer state: the lobby window pushed on entry, its results acted on.
  UI::Window* getLobbyWindow() const { return lobby_; }

 protected:
  int worldColor() const override { return 0x1E3C78; }

 private:
  void enterState(MenuState s);
  // A window of the store stands over the menu: it takes the touches.
  bool windowOver();

  MenuMain menu_;
  bool ribbons_ = false;
  std::atomic<MenuState> state_;
  bool fadingInto_ = false;
  bool pressed_ = false;
  bool helpOpen_ = false;
  std::string challengeCode_;
  int challengeTime_ = 0, challengeBase_ = 0, challengeFailureText_ = -1;
  bool challengePolling_ = false;
  int challengeFailure_ = 0;
  bool challengeRetryable_ = false;
  std::string activeChallenge_, activeAlert_;
  midp::SafeReferenceCountedPointer<Brevon::GetChallenge> challengeFetch_;
  UI::Window* lobby_ = nullptr;  // owned by the lobby's maker
  UI::Window* aboutMenu_ = nullptr;  // owned by the store: looked up there before use
  bool aboutWindowOpen_ = false;
  UI::Window* achievements_ = nullptr;  // owned
  // Shows the about menu again after one of its entries; false when it has gone.
  bool showAboutMenu();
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
    STATE_GAME_OPTIONS = 9,
    STATE_HINT = 11,
    STATE_CAMERA_CLIP = 12,
    STATE_RESTART = 15,
    STATE_NEXT_LEVEL = 16,
    STATE_EXIT = 17,
    STATE_MEDIA_PICKER = 19,
    STATE_UPLOAD_OFFER = 20,
    STATE_DISPLAY_NAME = 21,
    STATE_ONLINE_WAIT = 22,
    STATE_FADE_TO_EXIT = 25,
    STATE_CHALLENGE_USERS = 26,
    STATE_CHALLENGE_COMMENT = 27,
  };
  static constexpr int STATE_RESULTS_ACCEPTED = STATE_FADE_TO_EXIT;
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
  void pointerDragged(int x, int y, int pointer) override;
  void pause() override;
  // Any thread: the pause menu closes at the next frame, as its resume ribbon does.
  void requestMenuResume() { resumeRequested_.store(true); }
  // The race's names, plates and messages over the game.
  void render2D(midp::Graphics* g) override;

  // Readable from any thread (diagnostics, focus).
  GameState getState() const { return state_.load(); }
  void stateTransition(GameState s);
  void setExitState(GameState s) { exitState_ = s; }
  GameState getExitState() const { return exitState_; }
  int getLoadingStep() const { return loadingStep_.load(); }
  bool isLevelReady() const { return loadingStep_ > LOADING_STEPS; }
  // The level's map: read while the level loads (empty without a level or a map).
  SkyrendMap* getMap() { return map_; }
  // Ends the run as won: only while running. A solo bag hunt reports its bags and time.
  void completeLevel();
  // Back to the state behind the pause menu.
  void resumeMenuPaused();
  // The state the game is in under a menu or prompt shown over it.
  GameState getStateBehindMenu() const { return behindMenu_; }
  void closeMenuOverGame();
  // The player's restart: the level again from the fly-over.
  void userRestart();
  // Back to the checkpoint: the run goes on.
  void resetCheckpoint();
  void checkpointReached();
  // The running race time (ms): counts up, or down from the limit in rivals mode.
  int getRaceTime() const { return raceTime_; }
  // A message sliding in at the top: a text id (the race's −3) and a parameter.
  void startTopMessage(int id, int parameter);
  int getTopMessageId() const { return topMessage_; }
  bool isGameInitialised() const { return gameInitialised_; }
  void setGameInitialised(bool on) { gameInitialised_ = on; }
  // Who holds a volume slider (player index, −1 none).
  int getSoundMusicModifying() const { return musicModifying_; }
  void setSoundMusicModifying(int p) { musicModifying_ = p; }
  void clearSoundMusicModifying() { musicModifying_ = -1; }
  int getSoundEffectsModifying() const { return effectsModifying_; }
  void setSoundEffectsModifying(int p) { effectsModifying_ = p; }
  void clearSoundEffectsModifying() { effectsModifying_ = -1; }
  SoundEventPoolManager* getSoundPoolManager() { return &pools_; }
  // Filled by the challenge and name windows.
  std::string challengeRecipient, displayName, challengeComment;
  // What the online wait state waits for, and its request (null outside it).
  enum OnlinePost { POST_NONE, POST_RUN, POST_NAME, POST_CHALLENGE };
  OnlinePost getOnlinePost() const { return onlinePost_; }
  Brevon::Request* getOnlineRequest() const { return online_; }

  int numGameScreens() const { return screenCount_; }
  // Null outside 0 … numGameScreens() − 1.
  GameScreen* getGameScreen(int index) {
    return index >= 0 && index < screenCount_ ? static_cast<GameScreen*>(screens_[index]) : nullptr;
  }
  GameObjectPlayer* getSinglePlayerObject() { return players_[0]; }
  // The filtered tilt, −1 … 1.
  float getAccelerometerTilt() const { return tilt_; }
  void updateAccelerometer(int dt);
  // Game time runs at this factor of real time (slow motion below 1).
  float getTimeFactor() const { return timeFactor_; }
  SoundSequencer* getSoundSequencer() { return &sequencer_; }
  SoundEventPoolManager* getSoundEventPools() { return &pools_; }
  int getStateTime() const { return stateTime_; }
  // Pointer calls (presses, drags and releases) the scene has had since the level started.
  int getPointerCalls() const { return pointerCalls_; }

 protected:
  int worldColor() const override;

 private:
  void resetLevel();
  // Opens the window of an online state; false when the store has none to open.
  bool openWindow(int kind);
  // The finished run's requests: its time to the chapter's board, a challenge to the recipient,
  // the player's name; each waits in the online wait state.
  void startOnlinePost(OnlinePost what);
  void updateStateOnlineWait();
  // The steps of update: the screens' input, the state machine (with its longer states), the
  // camera, the map's view and the game time.
  void updateScreenInput(int dt);
  void updateState(int dt, bool tapped);
  void updateStateLoading();
  void updateStateRun(int dt);
  void updateStateNextLevel();
  void updateView(int dt);
  // The window of an online state answered (0: not yet).
  void updateOnlineWindow(int result);

  // The sequencer is made first and holds the pools made right after it; the pools go first.
  SoundSequencer sequencer_;
  SoundEventPoolManager pools_;
  midp::ReferenceCountedPointer<GameObjectPlayer> players_[2];
  midp::ReferenceCountedPointer<m3g::World> world_;
  midp::ReferenceCountedPointer<GameScreen> screens_[2];
  int screenCount_ = 1;
  std::atomic<bool> resumeRequested_{false};
  // The screens take touches, steps and draws in these states of the scene.
  bool screensActive() const;
  void forEachScreen(void (GameScreen::*op)());
  std::atomic<GameState> state_{STATE_LOADING};
  GameState exitState_ = STATE_NONE;
  bool prompt_ = false;  // an end-of-level prompt was opened
  std::atomic<int> loadingStep_{0};
  int stateTime_ = 0;
  bool startRequested_ = false;
  bool leaving_ = false;
  bool tapped_ = false;
  float tilt_ = 0.0f;
  float timeFactor_ = 1.0f;
  void loadMap();
  midp::ReferenceCountedPointer<SkyrendMap> map_;
  GameState behindMenu_ = STATE_LOADING;
  int raceTime_ = 0;
  int topMessage_ = 0;
  bool gameInitialised_ = false;
  int musicModifying_ = -1, effectsModifying_ = -1;
  int pointerCalls_ = 0;
  int loadingScheme_ = 0;  // the loading page's colour scheme (1 … 3), 0 without a page
  bool worldWarmed_ = false;  // the loaded world was drawn once under the loading page
  midp::SafeReferenceCountedPointer<Brevon::Request> online_;
  OnlinePost onlinePost_ = POST_NONE;
};
