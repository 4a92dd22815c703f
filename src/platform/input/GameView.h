#pragma once
// The game screens of the game scene as input mapping sees them: their states, and their own
// coordinates (a split screen's half has its own origin).
class GameScreen;
class SceneGame;

namespace port::platform::view {

int screenCount(SceneGame* game);
GameScreen* screen(SceneGame* game, int index);
// The screen's state (at most 4 while in play).
int screenState(GameScreen* screen);
bool inGameState(GameScreen* screen);
// The screen's type (0 for a player's own view).
int screenType(GameScreen* screen);
int localWidth(GameScreen* screen);
int localHeight(GameScreen* screen);
// Canvas point to screen-local point; false when the point is not on that screen.
bool toLocal(GameScreen* screen, int x, int y, int* lx, int* ly);
void toGlobal(GameScreen* screen, int lx, int ly, int* x, int* y);

}  // namespace port::platform::view
