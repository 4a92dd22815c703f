#pragma once
// The police officers both levels hold: a takedown on one side is repeated on the other's copy,
// and an officer that sees the opponent's runner better than the local player aims and fires at
// it, with bullets that never hurt the local player. Game thread only.
#include <cstdint>

#include "game/GameObject.h"
#include "net/RaceMessages.h"

namespace port::net {

struct EnemyChange {
  int32_t state = 0;      // takedown state
  int32_t animation = 0;  // animation state
  MathVector position, velocity;
  float facing = 0;  // radians
};
// Message 15; false unless whole and finite.
Writer enemyChangeMessage(int32_t level, int32_t id, const EnemyChange& change);
bool readEnemyChange(Reader& reader, int32_t* level, int32_t* id, EnemyChange* out);
// "сбит", "упал", "обезоружен", "сбит с земли"; "упал" for any other state.
const char* enemyStateWord(int state);

// An officer takes a change from the other side: nothing when it is out already or in that
// state, or (unless the change disarms or takes it out) when it is not active.
void applyEnemy(GameObjectPolice* officer, const EnemyChange& change);
// A lasting change (disarmed or out) put back on an officer that is still in play.
void reapplyEnemy(GameObjectPolice* officer, const EnemyChange& change);

// Whether the officer notices point p: it is alert (state 2 to 5) or p is within its sight on the
// side it faces, and the line between them (both 1.2 higher) meets no wall of the map.
bool officerNotices(const GameObjectPolice& officer, const MathVector& p, const SkyrendMap* map);
// The officer aims at the remote runner instead of the player: it notices the runner, and the
// player is not noticed or farther away.
bool aimsAtRemote(const GameObjectPolice& officer, const MathVector& playerPos, const MathVector& remotePos,
                  const SkyrendMap* map);

// A bullet fired at the opponent's runner: it never hits the local player, and ends at the runner.
class RemoteBullet : public GameObjectBullet {
 public:
  using GameObjectBullet::GameObjectBullet;
  void collidedWith(GameObject*) override {}
  void update(int dt) override;
};

// The hooks the officers call, the handler of message 15 and the per-frame re-application.
void installEnemyHandlers();
void enemyChanged(GameObjectPolice* officer);
void enemyAimBegin(GameObjectPolice* officer);
void enemyAimEnd();
GameObject* enemyBullet(SkyrendMap* map, float x, float y, float z, float direction);
GameObjectPolice* findEnemy(int32_t id);
void reapplyEnemies();
// Forgotten at every race-scene change and the end of every start hold.
void forgetEnemies();

}  // namespace port::net
