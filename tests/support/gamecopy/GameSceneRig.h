// The engine over a synthetic copy holding the game's and the game screen's data, for tests of the
// game's screens and windows.
#pragma once

#include <cstdlib>
#include <functional>

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "game/AppEngine.h"
#include "game/Scene.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameScreenData.h"

namespace gamecopy {

struct GameSceneRig {
  TempDir tmp;
  midp::ReferenceCountedPointer<AppEngine> engine;
  SceneGame* scene = nullptr;

  // The engine with its texts, fonts and quads, in English; beforeEngine runs once the copy is
  // open (hooks to register). False when the copy or its quads do not open.
  bool openEngine(const std::function<void()>& beforeEngine = {}) {
    GameCopy copy;
    addGameData(copy);
    addGameScreenData(copy);
    ::setenv("OSTREL_LANG", "en", 1);
    if (!port::files::openGame(copy.writeApp(tmp.path()), nullptr)) return false;
    if (beforeEngine) beforeEngine();
    port::uikit::registerRuntimeFonts();
    engine = new AppEngine();
    engine->getTextManager()->loadStrings();
    engine->getTextManager()->loadFonts();
    return engine->getQuadManager()->loadData();
  }

  // The same, then in the game scene after one frame.
  bool open(const std::function<void()>& beforeEngine = {}) {
    if (!openEngine(beforeEngine)) return false;
    engine->changeScene(Scene::SCENE_GAME);
    engine->runLoop(16);
    scene = engine->getSceneGame();
    return scene != nullptr;
  }
};

}  // namespace gamecopy
