// The shared police officers: takedowns sent and applied, lasting ones kept and put back, and
// aiming at the opponent's runner.
#include "net/SharedEnemies.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "game/Scene.h"
#include "game/SkyrendMap.h"
#include "net/Race.h"
#include "net/RaceState.h"
#include "net/RemoteRunner.h"
#include "net/Transport.h"

namespace port::net {

namespace {

constexpr int kNpcIdle = 0, kNpcAlert = 2, kNpcOut = 10;
constexpr int kAnimOutFell = 19, kAnimOut = 20, kAnimOutShot = 21;
constexpr int kKnockedFromGroundMs = 650;
constexpr float kEyeHeight = 1.2f;

std::map<int32_t, EnemyChange> s_out;
GameObjectPlayer* s_aimPlayer = nullptr;
MathVector s_aimSaved;
// While a change from the other side is applied, the officer's own change calls send nothing back.
bool s_applying = false;

bool lasting(int state) { return state == GameObjectPolice::DISARMED || state == GameObjectPolice::OUT; }
bool sent(int state) {
  return state == GameObjectPolice::KNOCKED_DOWN || lasting(state) || state == GameObjectPolice::KNOCKED_DOWN_FROM_GROUND;
}

EnemyChange changeOf(const GameObjectPolice* o) {
  EnemyChange c;
  c.state = o->takedownState;
  c.animation = o->animState;
  c.position = o->getPosition();
  c.velocity = o->getVelocity();
  c.facing = o->facingAngle;
  return c;
}

bool inRun() { return race::peer() != 0 && race::scene() && raceTogether() && !raceHolding(); }

void onEnemyChange(Reader& r) {
  int32_t level = 0, id = 0;
  EnemyChange c;
  if (!readEnemyChange(r, &level, &id, &c) || !inRun() || level != race::currentLevel()) return;
  GameObjectPolice* officer = findEnemy(id);
  if (!officer) return;
  if (lasting(c.state)) s_out[id] = c;
  applyEnemy(officer, c);
  log("противник %d %s соперником", id, enemyStateWord(c.state));
}

}  // namespace

Writer enemyChangeMessage(int32_t level, int32_t id, const EnemyChange& c) {
  return std::move(Writer(msgEnemyChange)
                       .i32(level)
                       .i32(id)
                       .u8(static_cast<uint8_t>(c.state))
                       .u8(static_cast<uint8_t>(c.animation))
                       .f32(c.position.x)
                       .f32(c.position.y)
                       .f32(c.position.z)
                       .f32(c.velocity.x)
                       .f32(c.velocity.y)
                       .f32(c.velocity.z)
                       .f32(c.facing));
}

bool readEnemyChange(Reader& r, int32_t* level, int32_t* id, EnemyChange* out) {
  EnemyChange c;
  *level = r.i32();
  *id = r.i32();
  c.state = r.u8();
  c.animation = r.u8();
  c.position.x = r.f32();
  c.position.y = r.f32();
  c.position.z = r.f32();
  c.velocity.x = r.f32();
  c.velocity.y = r.f32();
  c.velocity.z = r.f32();
  c.facing = r.f32();
  if (!r.ok() || !r.finite()) return false;
  *out = c;
  return true;
}

const char* enemyStateWord(int state) {
  switch (state) {
    case GameObjectPolice::KNOCKED_DOWN:
      return "сбит";
    case GameObjectPolice::DISARMED:
      return "обезоружен";
    case GameObjectPolice::KNOCKED_DOWN_FROM_GROUND:
      return "сбит с земли";
    default:
      return "упал";
  }
}

void applyEnemy(GameObjectPolice* o, const EnemyChange& c) {
  if (o->takedownState == GameObjectPolice::OUT || o->takedownState == c.state) return;
  if (!lasting(c.state) && !o->isOfficerActive()) return;
  const bool was = s_applying;
  s_applying = true;
  if (o->npcState == kNpcIdle) o->stateTransition(kNpcAlert);
  o->position = c.position;
  o->velocity = c.velocity;
  o->anchor = c.position;
  o->facingAngle = c.facing;
  o->targetFacingAngle = c.facing;
  o->aiming = false;
  o->stateTimer = c.state == GameObjectPolice::KNOCKED_DOWN_FROM_GROUND ? kKnockedFromGroundMs : 0;
  if (c.state == GameObjectPolice::OUT) {
    if (c.animation == 12 || c.animation == 13) {
      o->animStateTransition(kAnimOutFell);
    } else if (c.animation == kAnimOutShot) {
      o->animStateTransition(kAnimOutShot);
      o->stateTransition(kNpcOut);
    } else {
      o->animStateTransition(kAnimOut);
    }
  } else {
    o->animStateTransition(c.animation);
    if (c.state != GameObjectPolice::DISARMED) o->playRandomGruntSound();
  }
  o->setTakedownState(c.state);
  s_applying = was;
}

void reapplyEnemy(GameObjectPolice* o, const EnemyChange& c) {
  if (!o->isActive()) return;
  if (c.state == GameObjectPolice::OUT) {
    o->takedownState = GameObjectPolice::OUT;
    o->npcState = kNpcOut;
    o->deactivate();
  } else {
    applyEnemy(o, c);
  }
}

bool officerNotices(const GameObjectPolice& o, const MathVector& p, const SkyrendMap* map) {
  const MathVector& at = o.getPosition();
  bool seen = o.takedownState >= 2 && o.takedownState <= 5;
  if (!seen) {
    const bool left = p.x < at.x;
    const bool facing = (left && o.facingAngle < static_cast<float>(M_PI)) || (!left && o.facingAngle > static_cast<float>(M_PI));
    const long long range = facing ? o.frontSight : o.rearSight;
    seen = at.distanceSq(p) <= static_cast<float>(range * range);
  }
  if (!seen) return false;
  if (!map) return true;
  float t = 0;
  const MathLine line(MathVector(at.x, at.y + kEyeHeight, at.z), MathVector(p.x, p.y + kEyeHeight, p.z));
  return !map->intersects(line, 0, t, 1);
}

bool aimsAtRemote(const GameObjectPolice& o, const MathVector& playerPos, const MathVector& remotePos,
                  const SkyrendMap* map) {
  if (!officerNotices(o, remotePos, map)) return false;
  const MathVector& at = o.getPosition();
  const bool playerNearer = at.distanceSq(playerPos) <= at.distanceSq(remotePos);
  return !playerNearer || !officerNotices(o, playerPos, map);
}

void RemoteBullet::update(int dt) {
  if (RemoteRunner* r = remoteRunner()) {
    const MathVector& at = r->getPosition();
    if (std::fabs(position.x - at.x) < kRunnerHalfWidth && position.y >= at.y && position.y <= at.y + kRunnerHeight) {
      if (SkyrendMap* map = r->getMap()) {
        midp::ReferenceCountedPointer<GameObject> hold(this);
        map->removeObject(this);
      }
      deactivate();
      return;
    }
  }
  GameObjectBullet::update(dt);
}

void installEnemyHandlers() { setRaceHandler(msgEnemyChange, onEnemyChange); }

void enemyChanged(GameObjectPolice* o) {
  if (!o || s_applying || !inRun() || !sent(o->takedownState)) return;
  const EnemyChange c = changeOf(o);
  if (lasting(c.state)) s_out[o->getID()] = c;
  sendRace(enemyChangeMessage(race::currentLevel(), o->getID(), c), true);
  log("противник %d %s", o->getID(), enemyStateWord(c.state));
}

void enemyAimBegin(GameObjectPolice* o) {
  RemoteRunner* remote = remoteRunner();
  if (!o || !race::scene() || !remote || !remote->isShown() || !o->isOfficerActive()) return;
  GameObjectPlayer* me = race::player();
  if (!me || o->targetPlayer < 0) return;
  if (!aimsAtRemote(*o, me->getPosition(), remote->getPosition(), race::scene()->getMap())) return;
  s_aimPlayer = me;
  s_aimSaved = me->position;
  me->position = remote->getPosition();
}

void enemyAimEnd() {
  if (s_aimPlayer) s_aimPlayer->position = s_aimSaved;
  s_aimPlayer = nullptr;
}

GameObject* enemyBullet(SkyrendMap* map, float x, float y, float z, float direction) {
  if (!s_aimPlayer) return nullptr;
  auto* bullet = new RemoteBullet(map, x, y, z, direction);
  if (map) map->addObject(bullet);
  return bullet;
}

GameObjectPolice* findEnemy(int32_t id) {
  SceneGame* scene = race::scene();
  SkyrendMap* map = scene ? scene->getMap() : nullptr;
  if (!map) return nullptr;
  for (const auto& o : map->getObjects())
    if (o && o->getType() == GameObject::TYPE_POLICE && o->getID() == id) return static_cast<GameObjectPolice*>(o.operator->());
  return nullptr;
}

void reapplyEnemies() {
  if (s_out.empty()) return;
  SceneGame* scene = race::scene();
  SkyrendMap* map = scene ? scene->getMap() : nullptr;
  if (!map) return;
  // One walk over the map; the officers are put back after it, so nothing that sets off can change
  // the list under the walk.
  std::vector<std::pair<midp::ReferenceCountedPointer<GameObject>, EnemyChange>> found;
  for (const auto& o : map->getObjects()) {
    if (!o || o->getType() != GameObject::TYPE_POLICE) continue;
    if (const auto it = s_out.find(o->getID()); it != s_out.end()) found.emplace_back(o, it->second);
  }
  for (const auto& [o, change] : found) reapplyEnemy(static_cast<GameObjectPolice*>(o.operator->()), change);
}

void forgetEnemies() { s_out.clear(); }

}  // namespace port::net
