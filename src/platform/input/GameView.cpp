#include "platform/input/GameView.h"

#include "game/Scene.h"

namespace port::platform::view {

int screenCount(SceneGame* game) { return game ? game->numGameScreens() : 0; }

GameScreen* screen(SceneGame* game, int index) { return game ? game->getGameScreen(index) : nullptr; }

int screenState(GameScreen*) { return 0; }

bool inGameState(GameScreen* screen) { return screen != nullptr; }

int screenType(GameScreen*) { return 0; }

int localWidth(GameScreen*) { return 1024; }

int localHeight(GameScreen*) { return 768; }

bool toLocal(GameScreen* screen, int x, int y, int* lx, int* ly) {
  if (!screen || x < 0 || y < 0 || x >= 1024 || y >= 768) return false;
  *lx = x;
  *ly = y;
  return true;
}

void toGlobal(GameScreen*, int lx, int ly, int* x, int* y) {
  *x = lx;
  *y = ly;
}

}  // namespace port::platform::view
