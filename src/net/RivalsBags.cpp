// The bags of networked rivals and the host's clock.
#include "net/RivalsBags.h"

#include <algorithm>
#include <set>

#include "game/GameData.h"
#include "game/GameObject.h"
#include "game/GameScreen.h"
#include "game/Scene.h"
#include "game/SkyrendMap.h"
#include "net/Race.h"
#include "net/RaceMessages.h"
#include "net/RaceState.h"
#include "net/RemoteRunner.h"
#include "net/Transport.h"
#include "scene3d/Node.h"

namespace port::net {

namespace {

constexpr int64_t kClockEveryMs = 250;

std::set<uint16_t> s_myBags;
int32_t s_hostTime = -1;
int64_t s_hostTimeAt = 0;
int64_t s_lastTimerSent = 0;
bool s_endReceived = false;

bool multiplayerMode() { return race::levels() && race::levels()->isMultiplayerMode(); }

SkyrendMap* raceMap() { return race::scene() ? race::scene()->getMap() : nullptr; }

GameScreen* firstScreen() { return race::scene() ? race::scene()->getGameScreen(0) : nullptr; }

void onBagTaken(Reader& r) {
  const uint16_t i = r.u16();
  SkyrendMap* map = raceMap();
  if (!r.ok() || !map) return;
  const auto& bags = map->getCollectableList();
  if (i >= bags.size() || !bags[i]) return;
  GameObjectCollectable* bag = bags[i];
  if (bag->isActive()) {
    // Out of play and out of sight, but kept in the map: taking it out of the map would renumber
    // the bag list both sides name bags by.
    bag->deactivate();
    if (m3g::Node* node = bag->getObjectNode()) node->setRenderingEnable(false);
    log("соперник взял сумку %u", i);
  } else if (s_myBags.count(i) && raceIsHost()) {
    sendBag(msgBagIsHosts, i);
    log("сумку %u взяли оба — она хоста", i);
  }
}

void onBagIsHosts(Reader& r) {
  const uint16_t i = r.u16();
  if (!r.ok()) return;
  // Only a bag this side counted is taken off again.
  if (s_myBags.erase(i) == 0) return;
  if (GameScreen* screen = firstScreen()) {
    screen->decNumCollectablesCollected();
    log("сумка %u — хоста, мне не засчитана", i);
  }
}

void onBagHandedOver(Reader&) {
  GameScreen* screen = firstScreen();
  if (screen && race::gameMode() == LevelData::MODE_RIVALS) screen->incNumCollectablesCollected();
}

void onHostClock(Reader& r) {
  const int32_t t = r.i32();
  if (!r.ok() || raceIsHost()) return;
  s_hostTime = std::max(0, t);
  s_hostTimeAt = race::now();
}

void onHostFinished(Reader&) {
  if (!raceIsHost()) s_endReceived = true;
}

}  // namespace

bool rivalsNetwork() { return race::peer() != 0 && multiplayerMode(); }

int32_t rivalsRemoteBags() { return race::peer() != 0 ? remoteBagsFromFrames() : 0; }

void rivalsBagTaken(GameObject* bag) {
  SkyrendMap* map = raceMap();
  if (!map || race::peer() == 0 || !multiplayerMode()) return;
  const auto& bags = map->getCollectableList();
  const auto it = std::find(bags.begin(), bags.end(), bag);
  if (it == bags.end()) return;
  const auto i = static_cast<uint16_t>(it - bags.begin());
  s_myBags.insert(i);
  sendBag(msgBagTaken, i);
  log("взял сумку %u", i);
}

void rivalsGiveBag() {
  if (race::peer() != 0 && multiplayerMode()) sendPlain(msgBagHandedOver);
}

int32_t syncedClock(int32_t hostTime, int64_t hostTimeAt, int64_t now) {
  const int64_t t = static_cast<int64_t>(hostTime) - (now - hostTimeAt);
  return static_cast<int32_t>(std::clamp<int64_t>(t, 0, hostTime));
}

bool rivalsSyncTime(int* out) {
  if (race::peer() == 0 || raceIsHost() || s_hostTime < 0) return false;
  *out = syncedClock(s_hostTime, s_hostTimeAt, race::now());
  return true;
}

void installBagHandlers() {
  setRaceHandler(msgBagTaken, onBagTaken);
  setRaceHandler(msgBagIsHosts, onBagIsHosts);
  setRaceHandler(msgBagHandedOver, onBagHandedOver);
  setRaceHandler(msgHostClock, onHostClock);
  setRaceHandler(msgHostFinished, onHostFinished);
}

void rivalsFrame() {
  SceneGame* scene = race::scene();
  if (!scene || race::peer() == 0 || race::gameMode() != LevelData::MODE_RIVALS) return;
  const int64_t now = race::now();
  const bool running = scene->getStateBehindMenu() == SceneGame::STATE_RUN;
  if (raceIsHost() && running && now - s_lastTimerSent > kClockEveryMs - 1) {
    sendRace(Writer(msgHostClock).i32(scene->getRaceTime()), false);
    s_lastTimerSent = now;
  }
  if (running && s_endReceived) {
    log("хост закончил игру");
    scene->completeLevel();
  }
  s_endReceived = false;
}

void rivalsSceneChanged() {
  s_myBags.clear();
  resetRemoteBags();
  s_hostTime = -1;
  s_endReceived = false;
}

void rivalsHoldEnded() {
  s_myBags.clear();
  s_hostTime = -1;
}


}  // namespace port::net
