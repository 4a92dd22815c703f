#pragma once
// The race driver's state as the race's other parts read it (runner, looks, enemies, bags): the
// peer, the race scene and its player, the session clock. Game thread only.
#include <cstdint>

class GameObjectPlayer;
class LevelData;
class SceneGame;

namespace port::net::race {

uint32_t peer();
SceneGame* scene();
GameObjectPlayer* player();
int64_t now();
LevelData* levels();
int currentLevel();
int gameMode();
// The opponent's level as its runner frames name it.
void setRemoteLevel(int32_t level);

}  // namespace port::net::race
