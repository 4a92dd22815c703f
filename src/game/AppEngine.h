#pragma once
// The game's engine: the single canvas (and current displayable) that owns the scenes, the 2D
// layer, texts, sounds and the random generator, and the game thread that runs it frame by frame.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "game/AnimationBlender.h"
#include "game/BGMusic.h"
#include "game/GameData.h"
#include "game/M3GAssets.h"
#include "game/ReflectionMapShader.h"
#include "game/PhotoPicker.h"
#include "game/QuadManager.h"
#include "game/ResourceManager.h"
#include "game/Scene.h"
#include "game/SoundManager.h"
#include "game/TextManager.h"
#include "game/ui/LoadingScreen.h"
#include "game/ui/WindowStore.h"
#include "online/Brevon.h"
#include "runtime/core/JRandom.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/thread/Thread.h"
#include "runtime/core/Clock.h"

namespace m3g {
class Graphics3D;
}  // namespace m3g
namespace UI {
class AchievementNotification;
}  // namespace UI


// A challenge received from the online service, waiting for the player.
struct PendingChallenge {
  std::string challengeId;
  std::string alert;
};

class AppEngine : public midp::Canvas {
 public:
  enum StatType { STAT_NONE = 0, STAT_INT = 1, STAT_OF = 2, STAT_TIME = 3, STAT_TIME_OR_NONE = 4 };
  // Text ids the engine's own texts are made of.
  static constexpr int STRING_ABOUT = 2050, STRING_OF = 2058, STRING_LABEL_SEPARATOR = 2061,
                       STRING_NO_TIME = 2065, STRING_NO_LABEL = 2048;
  static constexpr int SLOT_ABOUT = -11;
  static constexpr int LOADING_PAGES_RESOURCE = 201;

  AppEngine();
  ~AppEngine() override;

  // The running engine, or null before it has been made and after it is gone.
  static AppEngine* getCanvas();

  // One frame of dt ms: the windows (with the frame's time before clamping, when given), a pending
  // scene change, queued pointer events into the scene, the scene and the 2D layer.
  void runLoop(int dt, int unclampedDt = -1);
  void paint(midp::Graphics* g) override;
  bool hasPointerEvents() override { return true; }
  bool hasPointerMotionEvents() override { return true; }
  // From the runtime (main thread): queued for the next frame.
  void pointerPressed(int x, int y, int pointer, int taps) override;
  void pointerReleased(int x, int y, int pointer) override;
  void pointerDragged(int x, int y, int pointer) override;

  int getSceneId() const { return sceneId_.load(); }
  // Readable from any thread: a scene stays alive until the change after the one that replaced it.
  Scene* getScene() const { return current_.load(std::memory_order_acquire); }
  SceneGame* getSceneGame() const;
  SceneMenu* getSceneMenu() const;
  // Asks for the scene of that id from the next frame on.
  void changeScene(int id);
  // As of the last finished frame, and false while a frame runs; readable from any thread.
  bool isFadeFinished() const { return fadeFinished_.load(); }

  QuadManager* getQuadManager() { return &quads_; }
  ResourceManager* getResourceManager();
  // The 3D context (null before one exists); the reflection shader, the asset catalogue and the
  // runner and blender tables are null until built.
  m3g::Graphics3D* getGraphics3D();
  // Made on first use, once a display gives it its GL.
  ReflectionMapShader* getReflectionShader();
  // Null until start-up has read the catalogue and tables.
  M3GAssets* getM3GAssets() { return assetsLoaded_ ? &assets_ : nullptr; }
  GameObjectRunnerData* getGameObjectRunnerData() { return assetsLoaded_ ? &runnerData_ : nullptr; }
  AnimationBlenderData* getAnimationBlenderData() { return assetsLoaded_ ? &blenderData_ : nullptr; }
  // Start-up: the asset catalogue and the runner's animation tables.
  void loadAssets();
  // The background music (its thread starts with the first track).
  BGMusic* getBGMusic() { return music_; }
  void playMusic(int resource);
  PhotoPicker* getPhotoPicker() { return &photos_; }

  // The screen fade: out to a colour (0xRRGGBB), in from it (animated over the fade time, else at
  // once); fading while either runs.
  static constexpr int FADE_MS = 300;
  void startFadeOut(bool animated, int colour);
  void startFadeIn(bool animated);
  bool isFading() const;

  // The application settings record ("gamesett") and the game options file ("gameoptions"), both
  // in the Documents folder; read at start-up. Formats of this program's own.
  void saveRMSAppSettings();
  void saveGameOptions();
  void loadSettings();
  // The application settings record ("gamesett"): version 1 holds the tutorial boxes flag, version
  // 2 also the music and effects levels. False (nothing taken) for a foreign or cut record; the
  // levels only when both lie in 0 … 1.
  struct AppSettings {
    bool tutorialBoxes = true;
    bool levels = false;
    float music = 1.0f, effects = 1.0f;
  };
  static bool readAppSettings(midp::DataInputStream& in, AppSettings* out);
  bool getTutorialBoxes() const { return tutorialBoxes_; }
  void setTutorialBoxes(bool on) { tutorialBoxes_ = on; }

  // Statistic lines: a scratch buffer with the label's text and the separator; a value appended
  // by its type; both drawn.
  midp::StringBuffer* getStatLabel(int label);
  void appendStatValue(midp::StringBuffer* b, StatType type, int value);
  void drawStatString(midp::Graphics* g, int font, int label, StatType type, int value, int x, int y,
                      int anchor);
  void drawOfStatString(midp::Graphics* g, int font, int label, int count, int total, int x, int y,
                        int anchor);
  // The about text into the dynamic string −11.
  void initAboutString();
  // The loading pages (resource 201: an int32 count, then the page records); a copy without them
  // has none (one log line).
  void loadLoadingScreens();
  int getLoadingScreenCount() const { return static_cast<int>(loadingPages_.size()); }
  UI::LoadingScreen* getLoadingScreen(int i) const;
  // Draws page index into an off-screen image 256 wide and 1024 (a page of 512 or more) or 512 high
  // at the text scale, kept as the loading texture, and answers the loading scene's colour scheme
  // (page colour 0, 1, 2 → 1, 2, 3); 0 and nothing drawn for an index out of range.
  int initLoadingScreen(int index);
  midp::ImageIPhone* getLoadingImage() const { return loadingImage_; }

  // The achievement banner: completed achievements, shown one after another.
  void notifyAchievementComplete(Achievement* a);
  std::deque<Achievement*> const& getAchievementQueue() const;
  UI::AchievementNotification* getAchievementNotification() const { return banner_.get(); }

  // The online session: valid with a user id and a valid token.
  bool IsBrevonSessionValid() const { return !userId_.empty() && token_ && token_->IsValid(); }
  void setBrevonSession(std::string userId, Brevon::Token* token);
  // The program's own sign-in is the session: a new one on sign-in or a change of account, none
  // after sign-out. The game thread calls it each frame; a session set by hand stands until then.
  void followOnlineAccount();
  Brevon::Token* getBrevonToken() const { return token_; }
  std::string const& getUserId() const { return userId_; }
  // Scores are the level's one-star requirement less the time, and back.
  int timeToBrevonScore(int ms, int level);
  int brevonScoreToTime(int score, int level);
  // Challenges.
  void setChallengeTime(int ms) { challengeTime_ = ms; }
  // The story is finished: the next menu scene opens the end-of-game results (taken once).
  void requestEndOfGameResults() { endOfGame_ = true; }
  bool takeEndOfGameResults() { return std::exchange(endOfGame_, false); }
  // The race host left a level to choose what comes next: the menu opens in its two-player state.
  void requestTwoPlayerMenu() { twoPlayerMenu_ = true; }
  bool takeTwoPlayerMenu() { return std::exchange(twoPlayerMenu_, false); }
  int getNextScene() const { return nextScene_; }
  int getChallengeTime() const { return challengeTime_; }
  int getPendingChallengeCount() const { return static_cast<int>(challenges_.size()); }
  std::deque<PendingChallenge>& getPendingChallenges() { return challenges_; }
  void receivedNotification(std::map<std::string, std::string> notification);
  // "pendingChallenges" in the Documents folder: a count, then id and alert of each.
  bool savePendingChallenges();
  void loadPendingChallenges();
  SoundManager* getSoundManager() { return &sound_; }
  // The level table and current level: one for the whole run, read by the menu's windows too.
  static LevelData* getLevelData();
  TextManager* getTextManager() { return &text_; }
  UI::WindowStore* getWindowStore() { return &windows_; }
  static AchievementData* getAchievementData();
  util::JRandom* getRandom() { return random_; }

  // The sound manager's data once, then the interface and timer sounds.
  void loadSounds();
  // low + nextInt(high − low + 1): both bounds included, for every pair of bounds.
  int rand(int low, int high);
  // nextInt(n): 0 … n − 1.
  int rand(int n);
  // 0 … 1 (exclusive) in steps of 1/65536.
  float randPercentile();

  // The window lost or regained the application's focus (main thread). The scene pauses at the
  // start of the next frame, on the game thread that owns it; frames go on being drawn.
  void pause();
  void resume();
  bool isPaused() const { return paused_.load(); }
  int getFrameCount() const { return frames_; }

 private:
  struct PointerEvent {
    int kind;  // 0 press, 1 drag, 2 release
    int x, y, pointer;
  };
  // Makes the scene of that id current (1 start-up, 2 menu, 3 game; any other id is start-up).
  void performChangeScene(int id);
  // The banner over everything but the previews.
  void renderBanner(midp::Graphics* g, int x, int y);
  void queuePointer(int kind, int x, int y, int pointer);
  void releaseRetiredScenes();

  midp::ReferenceCountedPointer<Scene> scene_;
  // Replaced scenes, each with the change that retired it. The main thread reads the current
  // scene during its passes (input, balance); a replaced scene is released by the game thread only
  // once the main thread has run a pass after the change, so no such read can still be using it.
  std::deque<std::pair<uint64_t, midp::ReferenceCountedPointer<Scene>>> retired_;
  uint64_t sceneChanges_ = 0;
  // The last change the main thread has seen; shared, as the main thread's note may come late.
  std::shared_ptr<std::atomic<uint64_t>> changesSeen_ = std::make_shared<std::atomic<uint64_t>>(0);
  std::atomic<Scene*> current_{nullptr};
  std::atomic<int> sceneId_{0};
  int nextScene_ = 0;
  bool returningToMenu_ = false;
  QuadManager quads_;
  PhotoPicker photos_;
  midp::ReferenceCountedPointer<ReflectionMapShader> reflection_;
  M3GAssets assets_;
  GameObjectRunnerData runnerData_;
  AnimationBlenderData blenderData_;
  bool assetsLoaded_ = false;
  midp::ReferenceCountedPointer<BGMusic> music_{new BGMusic()};
  midp::ReferenceCountedPointer<midp::Thread> musicThread_;
  bool fading_ = false;
  bool tutorialBoxes_ = true;
  std::unique_ptr<UI::AchievementNotification> banner_;
  std::vector<std::unique_ptr<UI::LoadingScreen>> loadingPages_;
  midp::ReferenceCountedPointer<midp::ImageIPhone> loadingImage_;
  std::string userId_;
  midp::ReferenceCountedPointer<Brevon::Token> token_;
  std::string followedToken_;  // the sign-in the session was made for
  int challengeTime_ = 0;
  bool endOfGame_ = false;
  bool twoPlayerMenu_ = false;
  std::deque<PendingChallenge> challenges_;
  SoundManager sound_;
  bool soundsLoaded_ = false;
  TextManager text_;
  UI::WindowStore windows_;
  midp::ReferenceCountedPointer<util::JRandom> random_;
  // Per pointer (0 … 3): pressed, x, y of the last event taken by a frame.
  midp::array<midp::array<int>> pointerTable_;
  std::mutex queueMu_;
  std::vector<PointerEvent> queue_;
  std::vector<PointerEvent> taken_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> pauseScene_{false};
  std::atomic<bool> fadeFinished_{true};
  int frames_ = 0;
};

// The game thread. Each pass paces to the frame rate, then either stays in the background, shows
// the splash, or runs one frame of the engine with the desktop's per-frame steps and repaints.
class AppEngineThread : public midp::Thread {
 public:
  enum class Pass { background, splash, frame };

  using Clock = std::chrono::steady_clock;
  using Now = Clock::time_point (*)();

  // now: the clock the frame time steps are measured with (tests give their own).
  explicit AppEngineThread(AppEngine* engine, Now now = &port::clock::now);
  void run() override;
  // One pass of the loop; answers what it did.
  Pass runPass();
  void requestStop() { stop_.store(true); }
  bool stopRequested() const { return stop_.load(); }
  // Frames per second over the last whole second of presents; −1 before the first second.
  int getFramesPerSecond() const { return fps_.load(); }

 private:
  void pace(int rate);
  // The live frame's whole-millisecond step; the part of a millisecond left over goes to the next.
  int liveStep(Clock::time_point start);
  void logFrameRate();

  AppEngine* engine_;  // not counted: the application owns both
  Now now_;
  Clock::duration carry_{};
  std::atomic<bool> stop_{false};
  std::atomic<int> fps_{-1};
  Clock::time_point nextFrame_{};
  Clock::time_point lastFrame_{};
  bool haveLastFrame_ = false;
  Clock::time_point fpsStart_{};
  uint64_t fpsPresents_ = 0;
  bool fpsStarted_ = false;
};
