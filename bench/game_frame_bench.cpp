// One engine frame of a running game scene with nothing to draw: the whole game-thread pass (hooks,
// update, repaint request) next to the engine update alone.
#include <benchmark/benchmark.h>

#include "game/AppEngine.h"
#include "game/GameHooks.h"

namespace {

struct RunningGame {
  midp::ReferenceCountedPointer<AppEngine> engine;
  midp::ReferenceCountedPointer<AppEngineThread> thread;
  RunningGame() {
    DesktopHooks desktop;
    desktop.frameTimerRate = [] { return 0; };  // unpaced: no sleep in the pass
    PlayerLevelHooks playerLevel;
    playerLevel.testRun = [] { return true; };  // the level starts as soon as it is ready
    registerGameHooks(desktop);
    registerGameHooks(playerLevel);
    engine = new AppEngine();
    engine->changeScene(Scene::SCENE_GAME);
    for (int i = 0;
         i < 2000 && !(engine->getSceneGame() && engine->getSceneGame()->getState() == SceneGame::STATE_RUN);
         ++i)
      engine->runLoop(16);
    thread = new AppEngineThread(engine);
  }
  bool running() const {
    return engine->getSceneGame() && engine->getSceneGame()->getState() == SceneGame::STATE_RUN;
  }
};

RunningGame& game() {
  static RunningGame* g = new RunningGame();
  return *g;
}

void BM_GameThreadPass(benchmark::State& state) {
  RunningGame& g = game();
  if (!g.running()) state.SkipWithError("the level did not start");
  for (auto _ : state) benchmark::DoNotOptimize(g.thread->runPass());
}
BENCHMARK(BM_GameThreadPass);

void BM_EngineUpdateOnly(benchmark::State& state) {
  RunningGame& g = game();
  if (!g.running()) state.SkipWithError("the level did not start");
  for (auto _ : state) {
    g.engine->runLoop(16);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EngineUpdateOnly);

}  // namespace
