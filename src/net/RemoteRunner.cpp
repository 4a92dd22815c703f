// The opponent's runner: its frames sent and played back, its figure in the level, and the
// strikes between the two runners.
#include "net/RemoteRunner.h"

#include <cmath>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameScreen.h"
#include "game/M3GAssets.h"
#include "game/Scene.h"
#include "game/SkyrendMap.h"
#include "game/SoundManager.h"
#include "net/LookTransfer.h"
#include "net/Race.h"
#include "net/RaceState.h"
#include "net/Transport.h"
#include "scene3d/Cast.h"
#include "scene3d/Node.h"
#include "scene3d/Group.h"

namespace port::net {

namespace {

constexpr uint8_t kHitSoundPool = 5, kHitSoundVariant = 1;

FrameQueue s_frames;
int64_t s_lastSent = 0;
int s_lastVisual = -2;
midp::ReferenceCountedPointer<RemoteRunner> s_remote;
bool s_remoteImmune = false;
int32_t s_remoteBags = 0;
int64_t s_hitCooldownUntil = 0;
int64_t s_lastDiagnostics = 0;

m3g::Node* engineFigure(int model) {
  AppEngine* engine = AppEngine::getCanvas();
  M3GAssets* assets = engine ? engine->getM3GAssets() : nullptr;
  m3g::Node* shared = assets ? assets->loadModel(model, M3GAssets::CACHE_KEEP) : nullptr;
  // The player wears the kept figure; the opponent gets its own copy to dress.
  return shared ? m3g::m3g_cast<m3g::Node>(shared->duplicate()) : nullptr;
}

detail::FigureSource s_figureSource = engineFigure;

bool combatAllowed() { return race::levels() && race::levels()->isMultiplayerCombatAllowed(); }

void onRunnerFrame(Reader& r) {
  WireFrame f;
  if (!readRunnerFrame(r, &f)) return;
  race::setRemoteLevel(f.level);
  s_remoteBags = f.bags;
  s_remoteImmune = (f.flags & kFrameImmune) != 0;
  QueuedFrame q;
  q.time = f.clock;
  q.x = f.x;
  q.y = f.y;
  q.z = f.z;
  q.visual = f.visual;
  q.blend = f.blend;
  q.flags = f.flags;
  s_frames.push(q, race::now());
}

void onHit(Reader& r) {
  float v[6];
  for (float& x : v) x = r.f32();
  SceneGame* scene = race::scene();
  GameObjectPlayer* me = race::player();
  if (!scene || !scene->getGameScreen(0) || !me || !r.ok() || !r.finite()) return;
  log("соперник ударил: у него я был в %.2f, на деле — в %.2f (он сам в %.2f)", v[3], me->getPosition().x, v[0]);
  if (remoteHitMe() && s_remote) s_remote->hitReceived(race::now());
}

void createRunner(SkyrendMap* map) {
  s_remote = new RemoteRunner(map);
  log("соперник на этом уровне");
}

}  // namespace

RemoteRunner::RemoteRunner(SkyrendMap* map) : GameObjectRunner(map, TYPE_REMOTE_RUNNER) {
  const skins::Look look = peerLook();
  const int model = look.figure >= 0 ? look.figure : (map ? map->getModelId(1) : 0);
  midp::ReferenceCountedPointer<m3g::Node> node(s_figureSource ? s_figureSource(model) : nullptr);
  setVisualAssets(node, 0);
  if (node) {
    dressRemoteFigure(node, look);
    M3GAssets::applyAlphaFactor(node, 0.0f);
    node->setRenderingEnable(true);
  }
  shape_ = new CollOctahedron(position.x - kRunnerHalfWidth, position.y, position.z - kRunnerHalfWidth,
                              position.x + kRunnerHalfWidth, position.y + kRunnerHeight, position.z + kRunnerHalfWidth);
  if (node && map) {
    auto* graphic = new GameObjectCulledGraphic(node, getGlobalBounds());
    setCulledGraphic(graphic);
    map->addCullObject(graphic);
  }
}

void RemoteRunner::setShown(bool shown) {
  if (shown == shown_) return;
  shown_ = shown;
  if (m3g::Node* n = getObjectNode()) M3GAssets::applyAlphaFactor(n, shown ? 1.0f : 0.0f);
}

void RemoteRunner::hide() { setShown(false); }

void RemoteRunner::applyVisual(int visual) {
  applied_ = visual;
  setVisual(visual);
  setFacingDir((visual & 1) ? 1 : -1);
  // The side view: the figure faces +z; facing +x turns it a quarter to the right.
  if (m3g::Node* n = getObjectNode()) n->setOrientation(getFacingDir() > 0 ? 90.0f : -90.0f, 0, 1, 0);
}

void RemoteRunner::update(int dt) {
  GameObjectRunner::update(dt);
  const int64_t now = race::now();
  if (s_frames.empty() || !s_frames.haveOffset()) {
    if (shown_) setShown(false);
    return;
  }
  if (hitReceivedAt_ != 0 && now - hitReceivedAt_ >= kHitRecoverMs) hitReceivedAt_ = 0;
  const int64_t T = s_frames.displayTime(now, playDelay(now, hitReceivedAt_));
  Playback p;
  s_frames.play(T, &p);
  MathVector at(p.x, p.y, p.z);
  bool predictedOnly = false;
  if (strike_.active()) {
    const int64_t knockAt = strike_.knockAt();
    switch (strike_.check(now, p.visual)) {
      case StrikePrediction::confirmed:
        log("падение соперника подтвердилось его кадрами через %lld мс", static_cast<long long>(now - knockAt));
        blendBackAt_ = now;
        blendBackFrom_ = predicted_;
        if ((p.visual & ~1) == (applied_ & ~1)) applyVisual(p.visual);
        break;
      case StrikePrediction::pending:
        predictedOnly = true;
        break;
      case StrikePrediction::withdrawn:
        log("удар у соперника не прошёл — его кадры без падения");
        break;
      case StrikePrediction::none:
        break;
    }
  }
  if (predictedOnly) {
    at = predicted_;
  } else {
    if (p.visual != applied_) applyVisual(p.visual);
    if (getVisualType() == 2) set3WayAnimationBlendWeights(p.blend);
    if (blendBackAt_ != 0) {
      const int64_t elapsed = now - blendBackAt_;
      if (elapsed < kBlendBackMs) {
        const float k = static_cast<float>(elapsed) / static_cast<float>(kBlendBackMs);
        at = MathVector(blendBackFrom_.x + (at.x - blendBackFrom_.x) * k, blendBackFrom_.y + (at.y - blendBackFrom_.y) * k,
                        blendBackFrom_.z + (at.z - blendBackFrom_.z) * k);
      } else {
        blendBackAt_ = 0;
      }
    }
  }
  // Immune runners blink: 256 ms hidden, 256 ms shown.
  blinkHidden_ = (p.flags & kFrameImmune) != 0 && !downVisual(applied_) && (now & 256) != 0;
  if (GameObjectCulledGraphic* g = getCulledGraphic()) g->setVisible(!blinkHidden_);
  position = at;
  if (m3g::Node* n = getObjectNode()) n->setTranslation(at.x, at.y, at.z);
  s_frames.trim(p.a);
  setShown(s_frames.fresh(now));
  if (predictedOnly && !shown_) setShown(true);
}

void RemoteRunner::predictKnockdown() {
  predicted_ = position;
  const int64_t now = race::now();
  const int ping = race::peer() != 0 ? port::net::ping(race::peer()) : 0;
  strike_.predict(now, ping);
  applyVisual(knockdownVisual(getFacingDir() > 0));
}

void installRunnerHandlers() {
  setRaceHandler(msgRunnerFrame, onRunnerFrame);
  setRaceHandler(msgHit, onHit);
}

void sendRunnerFrame(GameObjectPlayer* p) {
  const int64_t now = race::now();
  if (race::peer() == 0 || !frameDue(now, s_lastSent, p->getVisual(), s_lastVisual)) return;
  WireFrame f;
  f.clock = static_cast<uint32_t>(now);
  f.level = race::currentLevel();
  f.x = p->getPosition().x;
  f.y = p->getPosition().y;
  f.z = p->getPosition().z;
  f.visual = static_cast<uint16_t>(p->getVisual());
  f.blend = p->get3WayAnimationBlendWeights();
  f.bags = static_cast<uint16_t>(p->getNumCollectablesCollected());
  f.flags = static_cast<uint8_t>((p->isAttacking() ? kFrameAttacking : 0) | (p->isImmuneToOtherPlayer() ? kFrameImmune : 0));
  sendRace(runnerFrameMessage(f), false);
  s_lastSent = now;
  s_lastVisual = p->getVisual();
}

void remoteRunnerUpkeep() {
  SceneGame* scene = race::scene();
  GameObjectPlayer* me = race::player();
  if (!scene || !me) return;
  const int64_t now = race::now();
  if (race::peer() != 0 && race::currentLevel() == remoteLevel()) {
    SkyrendMap* map = scene->getMap();
    // A race scene keeps its map, and nothing takes the runner out of it: it is put in once.
    if (!s_remote) {
      createRunner(map);
      if (map) map->addObject(s_remote);
      GameScreen* screen = scene->getGameScreen(0);
      if (m3g::Node* node = s_remote->figure(); node && screen && screen->getWorld())
        M3GAssets::addNode(screen->getWorld(), node);
    }
    // The game updates no level objects of its own yet: the runner is moved here in every state.
    s_remote->update(0);
    s_remote->updateAnimation(0);
    StrikeCheck c;
    c.combat = combatAllowed();
    c.running = scene->getStateBehindMenu() == SceneGame::STATE_RUN;
    c.shown = s_remote->isShown();
    c.attacking = me->isAttacking();
    c.remoteImmune = s_remoteImmune;
    c.now = now;
    c.cooldownUntil = s_hitCooldownUntil;
    c.px = me->getPosition().x;
    c.py = me->getPosition().y;
    c.rx = s_remote->getPosition().x;
    c.ry = s_remote->getPosition().y;
    if (strikeLands(c)) {
      const MathVector& a = me->getPosition();
      const MathVector& b = s_remote->getPosition();
      sendRace(Writer(msgHit).f32(a.x).f32(a.y).f32(a.z).f32(b.x).f32(b.y).f32(b.z), true);
      s_remote->predictKnockdown();
      hitSound();
      s_hitCooldownUntil = now + kStrikeCooldownMs;
      log("удар по сопернику: я в %.2f, он у меня в %.2f", a.x, b.x);
    }
    const int v = verbose();
    if (v >= 2 || (v == 1 && now - s_lastDiagnostics >= 1000)) {
      s_lastDiagnostics = now;
      const MathVector& a = me->getPosition();
      const MathVector& b = s_remote->getPosition();
      log("я (%.2f, %.2f, %.2f), соперник (%.2f, %.2f, %.2f) %s, кадров %zu, отставание %lld мс, пинг %d мс", a.x, a.y,
          a.z, b.x, b.y, b.z, s_remote->isShown() ? "виден" : "спрятан", s_frames.size(),
          static_cast<long long>(s_frames.lag(now)), port::net::ping(race::peer()));
    }
  } else if (s_remote && s_remote->isShown()) {
    s_remote->hide();
  }
}

void remoteRunnerSceneChanged() {
  // Out of the old world too, in case that world stays on screen a while longer.
  if (s_remote) M3GAssets::orphanNode(s_remote->figure());
  s_remote = nullptr;
  s_lastVisual = -2;
  s_remoteBags = 0;
}

void remoteRunnerDisconnected() { s_frames.clear(); }

RemoteRunner* remoteRunner() { return s_remote; }

bool remoteLocator(MathVector* out) {
  if (race::peer() == 0 || !s_remote || !s_remote->isShown()) return false;
  *out = s_remote->getPosition();
  return true;
}

bool remoteHitMe() {
  SceneGame* scene = race::scene();
  GameScreen* screen = scene ? scene->getGameScreen(0) : nullptr;
  GameObjectPlayer* me = screen ? screen->getPlayerObject() : nullptr;
  if (!me || !combatAllowed() || me->isImmuneToOtherPlayer()) return false;
  me->meleeByPlayer();
  if (race::gameMode() == LevelData::MODE_RIVALS && me->getNumCollectablesCollected() >= 1) {
    screen->decNumCollectablesCollected();
    sendPlain(msgBagHandedOver);
  }
  return true;
}

void hitSound() {
  AppEngine* engine = AppEngine::getCanvas();
  SceneGame* scene = race::scene();
  if (!engine || !scene) return;
  const int id = scene->getSoundPoolManager()->getRandomSoundEventID(kHitSoundPool, kHitSoundVariant, -1);
  if (id >= 0) engine->getSoundManager()->playEvent(id, 1.0f);
}

int32_t remoteBagsFromFrames() { return s_remoteBags; }
void resetRemoteBags() { s_remoteBags = 0; }

namespace detail {
void setFigureSource(FigureSource source) { s_figureSource = source ? std::move(source) : FigureSource(engineFigure); }
const FrameQueue& frameQueue() { return s_frames; }
}  // namespace detail

}  // namespace port::net
