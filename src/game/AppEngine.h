#pragma once
// The game's engine: the single canvas (and current displayable) that owns the scenes, the 2D
// layer, texts, sounds and the random generator, and the game thread that runs it frame by frame.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "game/GameData.h"
#include "game/QuadManager.h"
#include "game/Scene.h"
#include "game/SoundManager.h"
#include "game/TextManager.h"
#include "game/ui/WindowStore.h"
#include "runtime/core/JRandom.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/thread/Thread.h"

class AppEngine : public midp::Canvas {
 public:
  AppEngine();
  ~AppEngine() override;

  // The running engine, or null before it has been made and after it is gone.
  static AppEngine* getCanvas();

  // One frame of dt ms: queued pointer events into the scene, the scene, the 2D layer, and a
  // pending scene change.
  void runLoop(int dt);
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
  // Asks for the game scene with a level of that game mode.
  void startLevel(int gameMode) {
    level_.setGameMode(gameMode);
    changeScene(Scene::SCENE_GAME);
  }
  // As of the last finished frame; readable from any thread.
  bool isFadeFinished() const { return fadeFinished_.load(); }

  QuadManager* getQuadManager() { return &quads_; }
  SoundManager* getSoundManager() { return &sound_; }
  // Null while no level is loaded.
  LevelData* getLevelData() { return sceneId_.load() == Scene::SCENE_GAME ? &level_ : nullptr; }
  TextManager* getTextManager() { return &text_; }
  UI::WindowStore* getWindowStore() { return &windows_; }
  AchievementData* getAchievementData() { return &achievements_; }
  util::JRandom* getRandom() { return random_; }

  // The sound manager's data once, then the interface and timer sounds.
  void loadSounds();
  // low + nextInt(high − low + 1): both bounds included.
  int rand(int low, int high);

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
  void setScene(int id);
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
  SoundManager sound_;
  bool soundsLoaded_ = false;
  LevelData level_;
  TextManager text_;
  UI::WindowStore windows_;
  AchievementData achievements_;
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

  explicit AppEngineThread(AppEngine* engine);
  void run() override;
  // One pass of the loop; answers what it did.
  Pass runPass();
  void requestStop() { stop_.store(true); }
  bool stopRequested() const { return stop_.load(); }
  // Frames per second over the last whole second of presents; −1 before the first second.
  int getFramesPerSecond() const { return fps_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  void pace(int rate);
  void logFrameRate();

  AppEngine* engine_;  // not counted: the application owns both
  std::atomic<bool> stop_{false};
  std::atomic<int> fps_{-1};
  Clock::time_point nextFrame_{};
  Clock::time_point lastFrame_{};
  bool haveLastFrame_ = false;
  Clock::time_point fpsStart_{};
  uint64_t fpsPresents_ = 0;
  bool fpsStarted_ = false;
};
