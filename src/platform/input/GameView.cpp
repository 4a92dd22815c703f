#include "platform/input/GameView.h"

#include "game/Scene.h"

namespace port::platform::view {

int screenCount(SceneGame* game) { return game ? game->numGameScreens() : 0; }

GameScreen* screen(SceneGame* game, int index) { return game ? game->getGameScreen(index) : nullptr; }

int screenState(GameScreen* screen) { return screen ? screen->getState() : 0; }

bool inGameState(GameScreen* screen) { return screen != nullptr && screen->isInGameState(); }

int screenType(GameScreen* screen) { return screen ? screen->getScreenType() : 0; }

int localWidth(GameScreen* screen) { return screen ? screen->getLocalWidth() : 1024; }

int localHeight(GameScreen* screen) { return screen ? screen->getLocalHeight() : 768; }

bool toLocal(GameScreen* screen, int x, int y, int* lx, int* ly) {
  if (!screen || x < 0 || y < 0 || x >= 1024 || y >= 768) return false;
  int localX = 0, localY = 0;
  if (!screen->calcLocalCoordinates(x, y, localX, localY)) return false;
  *lx = localX;
  *ly = localY;
  return true;
}

void toGlobal(GameScreen* screen, int lx, int ly, int* x, int* y) {
  if (!screen) {
    *x = lx;
    *y = ly;
    return;
  }
  screen->calcGlobalCoordinates(lx, ly, *x, *y);
}

}  // namespace port::platform::view
