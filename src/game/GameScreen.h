#pragma once
// One player's view of a running level: its cameras, the player it follows, its touches turned
// into gestures, and what is shown over the level (the race-start countdown, the death fade, the
// pause menu and its panels, the multiplayer results, the confirmations). A split-screen game has
// two, one per half; coordinates here are the view's own unless said otherwise.
#include <atomic>
#include <memory>

#include "game/GameCamera.h"
#include "game/GameUI.h"
#include "game/MathTypes.h"
#include "game/Menu.h"
#include "runtime/core/Array.h"
#include "runtime/core/ReferenceCounted.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Camera.h"
#include "scene3d/Group.h"

class GameObjectCheckpoint;
class GameObjectPlayer;
class QuadManager;
class SceneGame;

// One touch of a screen.
class GameScreenPointer {
 public:
  static constexpr int HOLD_MS = 500;
  bool isPressed() const { return id != -1; }
  bool operator==(int touch) const { return id == touch; }
  void release() { id = -1; }
  void press(int touch, int x, int y, int localX, int localY);
  void swipe(int direction, int x, int y, int localX, int localY);
  // True once, in the call that takes an unswiped touch's held time to 500 ms.
  bool checkHold(int dt);

  int id = -1;
  int pressX = 0, pressY = 0;
  int lastX = 0, lastY = 0;  // canvas position of the press or the last swipe
  int baseX = 0, baseY = 0;  // local position swipes are measured from
  int heldTime = 0;
  bool swiped = false;
  int direction = 0;  // 0 none, 1 left, 2 right, 4 up, 8 down
};

class GameScreen : public midp::ReferenceCounted {
 public:
  enum ScreenType { TYPE_FULL = 0, TYPE_UPPER = 1, TYPE_LOWER = 2 };
  enum ScreenState {
    STATE_RUNNING = 0,
    STATE_COUNTDOWN_3 = 1,
    STATE_COUNTDOWN_2 = 2,
    STATE_COUNTDOWN_1 = 3,
    STATE_DEATH_FADE = 4,
    STATE_PAUSE_MENU = 5,
    STATE_SOUND_SETTINGS = 6,
    STATE_HELP = 7,
    STATE_MULTIPLAYER_RESULTS = 8,
    STATE_CONFIRM_RESTART = 9,
    STATE_CONFIRM_QUIT = 10,
  };
  // Gesture flags of the touches and the gestures handed to the player.
  static constexpr int FLAG_LEFT = 0x1, FLAG_RIGHT = 0x2, FLAG_UP = 0x4, FLAG_DOWN = 0x8, FLAG_TAP = 0x10,
                       FLAG_HOLD = 0x20, FLAG_SECOND_LEFT = 0x40, FLAG_SECOND_RIGHT = 0x80, FLAG_SECOND_UP = 0x100,
                       FLAG_SECOND_DOWN = 0x200;
  static constexpr int GESTURE_LEFT = 1, GESTURE_TWO_LEFT = 2, GESTURE_RIGHT = 4, GESTURE_TWO_RIGHT = 8,
                       GESTURE_HOLD = 16, GESTURE_DOWN = 32, GESTURE_UP = 128;
  static constexpr int TAP_MS = 750, SWIPE_STEP = 30, BAND = 10, COUNTDOWN_MS = 1000, BAG_COUNTER_MS = 4000;
  static constexpr int SOUND_COUNTDOWN = 37, SOUND_GO = 35;
  // Pause-menu choices (string ids).
  static constexpr int ITEM_RESUME = 2089, ITEM_RESTART = 2090, ITEM_QUIT = 2091, ITEM_SOUND = 2263, ITEM_HELP = 2051,
                       ITEM_GAME_OPTIONS = 2082, ITEM_MEDIA_PICKER = 2086;
  static constexpr int MESH_PAUSE_HIDDEN = 95, GROUP_PAUSE_MENU = 49;

  GameScreen(SceneGame* scene, ScreenType type, m3g::World* world);
  ~GameScreen() override;

  // Readable from any thread (the shell's input asks whether the view is in play).
  ScreenState getState() const { return state_.load(); }
  int getResumeState() const { return resumeState_; }
  ScreenType getScreenType() const { return type_; }
  bool isInGameState() const {
    const ScreenState s = state_.load();
    return s >= STATE_RUNNING && s <= STATE_DEATH_FADE;
  }
  bool isInRaceStart() const {
    const ScreenState s = state_.load();
    return s >= STATE_COUNTDOWN_3 && s <= STATE_COUNTDOWN_1;
  }
  int getEffectScope() const { return effectScope_; }
  int getLocalWidth() const { return localWidth_; }
  int getLocalHeight() const { return localHeight_; }
  SceneGame* getSceneGame() const { return scene_; }

  GameObjectPlayer* getPlayerObject() const { return player_; }
  void setPlayerObject(GameObjectPlayer* player) { player_ = player; }
  GameObjectCheckpoint* getCheckpointObject() const { return checkpoint_; }
  GameCamera* getGameCamera() const { return gameCamera_.get(); }
  m3g::Camera* getM3GCamera() const { return camera_; }
  m3g::World* getWorld() const { return world_; }
  MathFrustum& getCameraFrustum() { return frustum_; }
  void startCameraShake(float strength, int ms);
  // Keeps the frustum in step with the camera; dt 0 places it without moving the camera.
  void updateCamera(int dt);
  // The view's pixel of a world point; false (x, y untouched) when it is outside the view in depth.
  bool getScreenLocalPosition(MathVector const& p, int& x, int& y) const;
  bool getScreenLocalPositionNoZCheck(MathVector const& p, int& x, int& y) const;
  // Stretch a vector from the view's centre to its border.
  void calculateVectorToScreenSide(int& dx, int& dy) const;
  void calculateVectorToScreenSidePositive(int& dx, int& dy) const;
  // The arrow toward the other runner: grows and fades in as that runner leaves the view.
  void setupLocatorQuad(MathVector const& p);
  void setupLocatorQuadForRender(GameObjectPlayer* player);
  // The 3D camera's perspective as last set: vertical field (degrees), aspect, near, far.
  float getPerspectiveFovy() const { return fovy_; }
  float getPerspectiveAspect() const { return aspect_; }
  float getCameraPosition(int i) const { return cameraPos_[i]; }

  // The only way the state changes: the old state's exit action, both touches let go, then the
  // new state's entry action (also when the state is entered again).
  void stateTransition(ScreenState next);
  void update(int dt);
  void menuPause() { stateTransition(STATE_PAUSE_MENU); }
  // Back to the in-game state last left, from a state above 4.
  void menuResume();
  void confirmResult(bool yes);
  void resetLevel();

  // Game events.
  void setCheckpointObject(GameObjectCheckpoint* checkpoint);
  void incNumCollectablesCollected();
  void decNumCollectablesCollected();
  int getBagCounterTime() const { return bagCounterTime_; }
  bool isBagCountShown() const { return bagCountShown_; }
  void setBagCountShown(bool on) { bagCountShown_ = on; }

  // Touches, in canvas coordinates; true when this view took them. A release has no position.
  bool pointerPressed(int x, int y, int id, int width = 0, int height = 0);
  bool pointerDragged(int x, int y, int id, int width = 0, int height = 0);
  bool pointerReleased(int id);
  void updatePointers(int dt);
  void applyGestures();
  GameScreenPointer* getPointer(int id);
  GameScreenPointer& primaryPointer() { return primary_; }
  GameScreenPointer& secondaryPointer() { return secondary_; }
  int getGestureFlags() const { return gestureFlags_; }
  bool calcLocalCoordinates(int x, int y, int& localX, int& localY) const;
  void calcGlobalCoordinates(int localX, int localY, int& x, int& y) const;

  // The view: the world through its camera, clipped to its half, the HUD or the panel of the
  // state, the overlays, the shell's pause button and balance meter, and the band of a split.
  void render(midp::Graphics* g);
  void renderState3D(midp::Graphics* g);
  void renderState2D(midp::Graphics* g);
  void renderHud3D(midp::Graphics* g);
  void renderHud2D(midp::Graphics* g);
  void renderMenuMain3D(midp::Graphics* g);
  void renderMenuMain2D(midp::Graphics* g);
  void renderRaceStart2D(midp::Graphics* g);
  // The rivals timer's font: 43 for 128 ms of every 512 in the last ten seconds, else 42.
  static int raceTimerFont(int ms);
  void startPainEffect(QuadManager& qm);
  void startFlashEffect(QuadManager& qm);
  void startFlashEffect();
  void updateEffectAnims(QuadManager& qm, int dt);
  int getPainSound() const { return painSound_; }

  GameUI::SolidRect& getDimRect() { return dim_; }
  MenuPause& getPauseMenu() { return pauseMenu_; }
  GameUI::SoundSettings* getSoundSettings() const { return sound_; }
  GameUI::EndOfLevelResults* getResults() const { return results_; }
  GameUI::ScrollingText* getHelpText() const { return help_; }
  GameUI::Confirmation* getConfirmation() const { return confirmation_; }
  midp::String* getCountdownText() const { return countdownText_; }
  int getCountdownTime() const { return countdownTime_; }
  // HUD quad ids of the view (−1 none).
  int fadeMesh() const { return fadeMesh_; }
  int fadeAnim() const { return fadeAnim_; }
  int painMesh() const { return painMesh_; }
  int painAnim() const { return painAnim_; }
  int flashAnim() const { return flashAnim_; }
  int bagMesh() const { return bagMesh_; }
  int bagAnim() const { return bagAnim_; }

 private:
  void initRaceStart();
  void updateRaceStart(int dt);
  void initDeathFade();
  void updateDeathFade();
  void deinitDeathFade(ScreenState next);
  void buildPauseMenu();
  void initMenuMain();
  void updateMenuMain(int dt);
  void selectMenuMain(int id);
  void releaseResults();

  SceneGame* scene_;
  midp::ReferenceCountedPointer<m3g::World> world_;
  ScreenType type_;
  int localWidth_ = 0, localHeight_ = 0;
  std::atomic<ScreenState> state_{STATE_RUNNING};
  int resumeState_ = 0;
  std::unique_ptr<GameCamera> gameCamera_;
  midp::ReferenceCountedPointer<m3g::Camera> camera_;
  MathFrustum frustum_;
  midp::array<float> cameraPos_{3};
  float fovy_ = GameCamera::DEFAULT_FOV, aspect_ = 1.0f;
  int gestureFlags_ = 0;
  GameScreenPointer primary_, secondary_;
  GameObjectPlayer* player_ = nullptr;  // the map's
  int effectScope_ = 16;
  int fadeMesh_ = -1, fadeAnim_ = -1, painMesh_ = -1, painAnim_ = -1, flashAnim_ = -1, bagMesh_ = -1,
      bagAnim_ = -1;
  bool bagCountShown_ = false;
  int painSound_ = -1;
  int bagCounterTime_ = 0;
  GameObjectCheckpoint* checkpoint_ = nullptr;  // the map's
  GameUI::SolidRect dim_{static_cast<int>(0x99FFFFFFu)};
  MenuPause pauseMenu_;
  midp::ReferenceCountedPointer<GameUI::SoundSettings> sound_;
  midp::ReferenceCountedPointer<GameUI::EndOfLevelResults> results_;
  midp::ReferenceCountedPointer<GameUI::ScrollingText> help_;
  midp::ReferenceCountedPointer<GameUI::Confirmation> confirmation_;
  int countdownTime_ = 0;
  midp::ReferenceCountedPointer<midp::String> countdownText_;
};

// The quad ids of the HUD.
namespace GameHud {
constexpr int MESH_BAG = 70, MESH_BAG_SPLIT = 71, MESH_LOCATOR = 72, MESH_CLOCK = 77, ANIM_STARS = 1,
              SCOPE_HUD = 256, LABEL_NONE = 2048, LABEL_OPPONENT_BAGS = 2374;
}  // namespace GameHud

// A count of a total with its label (2048: none) over a grey box the size of the text.
void drawRunBagCount(midp::Graphics* g, int font, int label, int count, int total, int x, int y, int anchor);
// The HUD scope with the bag icon 24 pixels lower, as the full view shows it.
void renderLowerBagHud(QuadManager& qm, midp::Graphics* g);
// Moves the split-screen quads into stacked halves, once per process; true when it moved them.
bool stackSplitQuads(int width, int halfHeight);
