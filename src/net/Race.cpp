// The race driver and the run kept in step between the two players: hello on connection and on
// each change of race scene, the host's level choice, the start hold with the host's go, finishes,
// restarts, quits and the guest following the host. Everything runs on the game thread, except
// s_noPause, which the main thread reads.
#include "net/Race.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/GameObject.h"
#include "game/GameStrings.h"
#include "game/Scene.h"
#include "game/TextManager.h"
#include "platform/levels/PlayerLevels.h"
#include "net/LevelTransfer.h"
#include "net/LobbyWindow.h"
#include "net/LookTransfer.h"
#include "net/OutgoingParts.h"
#include "net/RaceState.h"
#include "net/RemoteRunner.h"
#include "net/RivalsBags.h"
#include "net/SharedEnemies.h"
#include "net/RaceDisplay.h"
#include "net/Session.h"
#include "net/Transport.h"

namespace port::net {

namespace {

// The game's texts the race shows.
constexpr int kNoticeConnected = 2512, kNoticeFarewell = 2513, kNoticeDropped = 2514, kNoticeRoom = 2515,
              kNoticeWaitsAtStart = 2516, kNoticeHostMenu = 2517, kNoticeFollow = 2518, kNoticeAlone = 2519,
              kNoticeGuestMenu = 2461;
constexpr int kTopFinished = 2445, kTopLeft = 2450, kTopRestarted = 2494;
constexpr int kTopMessageSlot = -3, kTopMessageParameter = 2048;
constexpr int64_t kGuestFailedReleaseMs = 4000;
constexpr int64_t kHoldGiveUpMs = 45000, kQuitDelayMs = 2500, kMenuNoticeDelayMs = 1500;
constexpr size_t kNoticeLimit = 32;

uint32_t s_peer = 0;
midp::ReferenceCountedPointer<SceneGame> s_scene;
bool s_started = false;
std::atomic<bool> s_noPause{false};
int32_t s_remoteLevel = -1;
int32_t s_remoteMode = 1;
int32_t s_remoteTimeLimit = 0;
bool s_remoteCombat = false;
int32_t s_joinLevel = -1;
int64_t s_peerMenuAt = 0;
bool s_chooseNext = false;
HostBrowsing s_browseSent;
bool s_browseSentAny = false;
HostBrowsing s_browseGot;
int s_lastState = 0;

// The run.
bool s_holding = false;
int64_t s_holdSince = 0;
int64_t s_goAt = 0;
bool s_together = false;
bool s_remoteRacing = false;
int32_t s_remoteReadyLevel = -1;
bool s_finished = false;
int32_t s_myFinish = -1, s_remoteFinish = -1;
int64_t s_myFinishAt = 0;
bool s_remoteLeft = false;
MathVector s_lastCheckpoint;
int32_t s_followLevel = -1;
bool s_followNewMap = false;
bool s_followRestart = false;
int64_t s_quitAt = 0;
bool s_closeOnLeave = false;

std::deque<RaceNotice> s_notices;
// The last start message logged, and when (a repeated one within the quiet time is not).
constexpr int64_t kRepeatQuietMs = 5000;
int32_t s_atStartLogged = -2;
int64_t s_atStartLoggedAt = 0;

int64_t now() { return detail::sessionNow(); }

LevelData* levels() { return AppEngine::getLevelData(); }
int levelCount() { return levels() ? levels()->getLevelNum() : 0; }

std::string peerName() { return sessionInfo().peerName; }

// Shown at once; the last ones are kept for raceTakeNotice.
void queueNotice(int id, const std::string& parameter = {}) {
  // The same notice while it is still shown comes to nothing.
  std::string key = "#";
  key += std::to_string(id);
  key += ' ';
  key += parameter;
  if (!noticeDue(key)) return;
  logFile("уведомление " + std::to_string(id) + (parameter.empty() ? "" : " (" + parameter + ")"));
  if (s_notices.size() >= kNoticeLimit) s_notices.pop_front();
  s_notices.push_back({id, parameter});
  showNotice(id, parameter);
}

// A message sliding in at the top of the race scene: the text of id with the opponent's name and
// a race time filled in.
void topMessage(int id, int32_t timeMs = -1) {
  AppEngine* engine = AppEngine::getCanvas();
  if (!engine || !s_scene) return;
  TextManager* text = engine->getTextManager();
  std::string line = replaced(text->getText(id), "{name}", peerName());
  if (timeMs >= 0) {
    midp::StringBuffer* b = TextManager::appendMillisTimeToBuffer(text->clearStringBuffer(), timeMs, 2);
    midp::ReferenceCountedPointer<midp::String> time(b->toString());
    line = replaced(line, "{time}", gameStringUtf8(static_cast<midp::String*>(time)));
  }
  midp::ReferenceCountedPointer<midp::String> shown(newGameString(line));
  text->setDynamicString(kTopMessageSlot, static_cast<midp::String*>(shown));
  s_scene->startTopMessage(kTopMessageSlot, kTopMessageParameter);
}

// The game scene counts as the race scene once its level has loaded.
SceneGame* currentRaceScene() {
  AppEngine* engine = AppEngine::getCanvas();
  if (!engine || engine->getSceneId() != Scene::SCENE_GAME) return nullptr;
  SceneGame* game = engine->getSceneGame();
  if (!game || game->getLoadingStep() < SceneGame::LOADING_STEPS + 1 || game->numGameScreens() < 1) return nullptr;
  return game;
}

int currentLevel() { return levels() ? levels()->getCurrentLevelIndex() : -1; }
int gameMode() { return levels() ? levels()->getGameMode() : 0; }

GameObjectPlayer* player() {
  if (!s_scene) return nullptr;
  GameScreen* screen = s_scene->getGameScreen(0);
  return screen ? screen->getPlayerObject() : nullptr;
}

void sendHello() {
  AppEngine* engine = AppEngine::getCanvas();
  Hello h;
  h.level = s_scene ? currentLevel() : -1;
  h.mode = static_cast<uint8_t>(gameMode());
  h.timeLimitMs = levels() ? levels()->getLevelTimeLimitMillis() : 0;
  h.combat = levels() && levels()->isMultiplayerCombatAllowed();
  h.sharedLevel = s_scene && raceIsHost() && hostHasSharedLevel();
  h.loading = engine && !s_scene && engine->getSceneId() == Scene::SCENE_GAME;
  sendRace(helloMessage(h), true);
  if (raceIsHost()) announceSharedLevel(s_scene != nullptr);
}

void resetRun() {
  s_finished = false;
  s_holding = false;
  s_goAt = 0;
  s_together = false;
  s_remoteRacing = false;
  s_myFinish = -1;
  s_remoteFinish = -1;
  s_myFinishAt = 0;
  s_remoteLeft = false;
  s_followLevel = -1;
  s_followNewMap = false;
  s_followRestart = false;
  s_quitAt = 0;
  s_lastCheckpoint = MathVector();
}

void setPeer(uint32_t connection) {
  s_peer = connection;
  setRaceConnection(connection);
}

// The level again from the fly-over, as the results screen's first button does.
void restartLevel() {
  s_scene->closeMenuOverGame();
  s_scene->setExitState(SceneGame::STATE_RESTART);
  s_scene->stateTransition(SceneGame::STATE_FADE_TO_EXIT);
}

// ---- Messages ----

void onHello(Reader& r) {
  Hello h;
  if (!readHello(r, levelCount(), &h)) return;
  const int32_t previous = s_remoteLevel;
  s_remoteLevel = h.level;
  s_remoteMode = h.mode;
  s_remoteTimeLimit = h.timeLimitMs;
  s_remoteCombat = h.combat;
  s_remoteReadyLevel = -1;
  s_remoteRacing = false;
  s_joinLevel = h.level;
  if (!raceIsHost()) hostHelloArrived(h.sharedLevel);
  if (!raceIsHost() && s_scene && h.level >= 0) {
    // On a player level of its own, the guest follows a host on a level of the game even to the
    // same index: that index names another map here.
    port::platform::SharedLevel own;
    const bool mine = port::platform::currentSharedLevel(&own);
    const bool newMap = mine && !h.sharedLevel;
    if (h.level != currentLevel() || newMap) {
      s_followLevel = h.level;
      s_followNewMap = newMap;
    }
  }
  log("соперник на уровне %d%s", h.level, h.sharedLevel ? " (уровень игрока)" : "");
  if (h.level < 0 && previous >= 0 && !h.loading) s_peerMenuAt = now() + kMenuNoticeDelayMs;
  if (h.level >= 0) s_peerMenuAt = 0;
}

void onBrowsing(Reader& r) {
  HostBrowsing b;
  if (readBrowsing(r, levelCount(), &b)) s_browseGot = std::move(b);
}

void onEvent(Reader& r) {
  const uint8_t kind = r.u8();
  const int32_t time = r.i32();
  if (!r.ok()) return;
  const char* word = kind == 1 ? "прошёл чекпоинт" : kind == 2 ? "финишировал" : kind == 3 ? "ударил" : "?";
  log("соперник %s (%s с)", word, secondsText(time).c_str());
  if (kind == 2 && s_together && s_remoteRacing && s_remoteFinish < 0) {
    s_remoteFinish = time;
    if (s_myFinish < 0) topMessage(kTopFinished, time);
  }
}

void onAtStart(Reader& r) {
  const int32_t level = r.i32();
  if (!r.ok()) return;
  s_remoteReadyLevel = level;
  s_remoteRacing = false;
  if (s_scene && level == currentLevel()) {
    if (!raceIsHost() && s_finished) s_followRestart = true;
    if ((gameMode() == LevelData::MODE_RIVALS || s_together) && s_scene->getStateBehindMenu() == SceneGame::STATE_RUN)
      s_followRestart = true;
  }
  // A start repeated for the same level says nothing new: one line and one notice at a time.
  const bool repeated = level == s_atStartLogged && now() - s_atStartLoggedAt < kRepeatQuietMs;
  if (!repeated) {
    s_atStartLogged = level;
    s_atStartLoggedAt = now();
    log("соперник ждёт на старте уровня %d", level);
  }
  if (!s_holding) queueNotice(kNoticeWaitsAtStart);
}

void onGo(Reader&) {
  if (s_holding && s_goAt == 0) s_goAt = now();
}

void onLeft(Reader& r) {
  const int32_t level = r.i32();
  if (!r.ok() || !s_scene || level != currentLevel() || s_myFinish >= 0 || !(s_together || s_holding)) return;
  s_remoteLeft = true;
  s_quitAt = now() + kQuitDelayMs;
  s_closeOnLeave = true;
  topMessage(kTopLeft);
  log("соперник вышел из заезда — выхожу следом");
}

void installHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  setRaceHandler(msgHello, onHello);
  setRaceHandler(msgHostBrowsing, onBrowsing);
  setRaceHandler(msgRaceEvent, onEvent);
  setRaceHandler(msgAtStart, onAtStart);
  setRaceHandler(msgGo, onGo);
  setRaceHandler(msgLeftRace, onLeft);
  installLevelHandlers();
  installRunnerHandlers();
  installLookHandlers();
  installEnemyHandlers();
  installBagHandlers();
}

// ---- The frame ----

// Once per process: the environment is read at the first frame.
void directPlay() {
  if (s_started) return;
  s_started = true;
  const char* hostPort = std::getenv("OSTREL_NET_HOST");
  const char* address = std::getenv("OSTREL_NET_CONNECT");
  if (!(hostPort && *hostPort) && !(address && *address)) return;
  std::string error;
  if (hostPort && *hostPort) {
    char* end = nullptr;
    const long port = std::strtol(hostPort, &end, 10);
    if (*end != 0 || port < 0 || port > 65535) {
      log("OSTREL_NET_HOST — номер порта: %s", hostPort);
    } else if (host(static_cast<uint16_t>(port), &error)) {
      sessionUseConnection(0, true);
      log("жду соперника на порту %s", hostPort);
    } else {
      log("%s", error.c_str());
    }
    return;
  }
  const uint32_t connection = connect(address, &error);
  if (connection != 0) {
    sessionUseConnection(connection, false);
    log("подключаюсь к %s", address);
  } else {
    log("%s", error.c_str());
  }
}

// The peer is gone, by its close or ours: nothing of it may carry into the next connection.
void forgetPeer() {
  s_browseGot = HostBrowsing();
  if (s_together && s_remoteFinish < 0) s_remoteLeft = true;
  s_remoteReadyLevel = -1;
  s_joinLevel = -1;
  s_peerMenuAt = 0;
  levelTransferDisconnected();
  dropParts();
  remoteRunnerDisconnected();
}

void onDisconnected(const Received& e) {
  if (e.connection == s_peer) setPeer(0);
  forgetPeer();
  log("соперник отключился (%s)", e.text.c_str());
  queueNotice(e.text == "до встречи" ? kNoticeFarewell : kNoticeDropped);
}

void trackScene() {
  SceneGame* scene = currentRaceScene();
  if (scene == static_cast<SceneGame*>(s_scene)) return;
  s_scene = scene;
  resetRun();
  remoteRunnerSceneChanged();
  forgetEnemies();
  rivalsSceneChanged();
  if (s_peer != 0 && s_closeOnLeave) {
    log("вышли из заезда по QUIT — сеанс закрыт");
    sessionClose();
    setPeer(0);
    forgetPeer();
  }
  s_closeOnLeave = false;
  const int mode = gameMode();
  if (scene && (mode == LevelData::MODE_STORY || mode == LevelData::MODE_CHALLENGE) && s_peer != 0) {
    log("одиночная игра — сеанс закрыт");
    sessionClose();
    setPeer(0);
    forgetPeer();
  } else if (s_peer != 0) {
    sendHello();
  }
}

void runEvents(GameObjectPlayer* p) {
  const MathVector& cp = p->getCheckpointPosition();
  if (cp.x != s_lastCheckpoint.x || cp.y != s_lastCheckpoint.y || cp.z != s_lastCheckpoint.z) {
    s_lastCheckpoint = cp;
    const float at[3] = {cp.x, cp.y, cp.z};
    sendEvent(1, static_cast<uint32_t>(s_scene->getRaceTime()), at);
  }
  const int state = s_scene->getStateBehindMenu();
  const bool finished = state == SceneGame::STATE_LEVEL_COMPLETE || state == SceneGame::STATE_LEVEL_COMPLETE_RESULTS;
  if (finished && !s_finished) {
    const int32_t time = s_scene->getRaceTime();
    log("финиш: %s с", secondsText(time).c_str());
    const MathVector& pos = p->getPosition();
    const float at[3] = {pos.x, pos.y, pos.z};
    sendEvent(2, static_cast<uint32_t>(time), at);
    if (gameMode() == LevelData::MODE_RIVALS && raceIsHost()) sendPlain(msgHostFinished);
    if (s_together && s_myFinish < 0) {
      s_myFinish = time;
      s_myFinishAt = now();
    }
  }
  s_finished = finished;
}

// True when the rest of the frame's race work is skipped.
bool quitTimer() {
  if (s_quitAt == 0 || now() < s_quitAt) return false;
  s_quitAt = 0;
  if (s_finished) return false;
  s_scene->closeMenuOverGame();
  s_scene->stateTransition(SceneGame::STATE_EXIT);
  if (AppEngine* engine = AppEngine::getCanvas()) engine->startFadeOut(true, 0xFFFFFF);
  return true;
}

bool followRestart() {
  if (!s_followRestart || s_scene->getStateBehindMenu() != SceneGame::STATE_RUN ||
      !(gameMode() == LevelData::MODE_RIVALS || s_together))
    return false;
  log("соперник начал заново — я тоже");
  topMessage(kTopRestarted);
  restartLevel();
  s_followRestart = false;
  return true;
}

// The level index to play: a shared player level placed at its chapter, or the given index of a
// level of the game, for which a player level this side was on must not stay placed.
int32_t placeLevel(const std::string& folder, int32_t index) {
  if (folder.empty()) {
    port::platform::clearPlayerLevel();
    return index;
  }
  int base = -1;
  std::string error;
  if (port::platform::startPlayerLevelTogether(folder, &base, &error, false)) return base;
  log("уровень игрока %s: %s", folder.c_str(), error.c_str());
  port::platform::clearPlayerLevel();
  return index;
}

// True when it acted (or waits for the shared level): the rest of the frame's race work is skipped.
bool followHost() {
  const bool newLevel = s_followLevel >= 0 && (s_followLevel != currentLevel() || s_followNewMap);
  const int state = s_scene->getStateBehindMenu();
  const bool inRun = state == SceneGame::STATE_CAMERA_FLYOVER || state == SceneGame::STATE_COUNTDOWN ||
                     state == SceneGame::STATE_RUN;
  if (!((s_followLevel >= 0 || s_followRestart) && (s_finished || (inRun && newLevel)))) return false;
  if (newLevel && sharedLevelPending()) return true;
  s_scene->closeMenuOverGame();
  s_holding = false;
  if (newLevel) {
    queueNotice(kNoticeFollow);
    const std::string folder = sharedLevelFolder();
    log("иду за хостом на уровень %d%s", s_followLevel, folder.empty() ? "" : " (уровень игрока)");
    if (!raceMode(s_remoteMode)) {
      log("гонка: режим %d хоста не сетевой — остаюсь", s_remoteMode);
    } else {
      const int32_t target = placeLevel(folder, s_followLevel);
      if (levels() && levels()->setCurrentLevelByIndex(s_remoteMode, target)) {
        s_scene->setGameInitialised(false);
        if (AppEngine* engine = AppEngine::getCanvas()) engine->changeScene(Scene::SCENE_GAME);
      }
    }
  } else {
    log("хост начал заново — я тоже");
    restartLevel();
  }
  s_followLevel = -1;
  s_followRestart = false;
  return true;
}

}  // namespace

namespace {
void raceSteps();
}

void raceFrame(int) {
  installHandlers();
  directPlay();
  sessionFrame();
  raceSteps();
}

namespace {
void raceSteps() {
  const SessionInfo info = sessionInfo();
  if (info.state != s_lastState) {
    if (info.state == 2 && info.host && !info.code.empty()) queueNotice(kNoticeRoom, info.code);
    s_lastState = info.state;
  }
  // A session closed on this side (the lobby's back, split screen) sends no event: the peer is gone.
  if (s_peer != 0 && info.state == 0) {
    setPeer(0);
    forgetPeer();
    log("сеанс закрыт у меня — соперника больше нет");
  }
  s_noPause.store((info.state != 0 && info.state != 5) || s_peer != 0);
  if (s_peer == 0 && info.state == 0) return;
  Received e;
  while (sessionPoll(&e)) {
    switch (e.kind) {
      case Event::connected:
        setPeer(e.connection);
        log("соперник подключился (%s)", e.text.c_str());
        // A new opponent: nothing it sends repeats what the last one sent.
        forgetShownNotices();
        s_atStartLogged = -2;
        queueNotice(kNoticeConnected);
        s_browseSentAny = false;
        s_browseGot = HostBrowsing();
        sendHello();
        lookConnected();
        break;
      case Event::closed:
        onDisconnected(e);
        break;
      case Event::message:
        if (e.connection == s_peer && s_peer != 0) receive(e, info.host);
        break;
    }
  }
  if (s_peerMenuAt != 0 && now() >= s_peerMenuAt) {
    s_peerMenuAt = 0;
    if (s_peer != 0 && s_remoteLevel < 0) queueNotice(info.host ? kNoticeHostMenu : kNoticeGuestMenu);
  }
  partsFrame(now());
  levelTransferFrame();
  lookFrame();
  trackScene();
  // A new shared level announced while racing: follow the host onto it once it is stored.
  if (detail::takeFollowNewMap() && s_scene && !info.host && s_remoteLevel >= 0) {
    port::platform::SharedLevel mine;
    if (!port::platform::currentSharedLevel(&mine) || mine.hash != announcedLevelHash()) {
      s_followLevel = s_remoteLevel;
      s_followNewMap = true;
    }
  }
  GameObjectPlayer* p = player();
  if (!s_scene || !p) return;
  reapplyEnemies();
  sendRunnerFrame(p);
  runEvents(p);
  rivalsFrame();
  if (quitTimer()) return;
  if (followRestart()) return;
  if (followHost()) return;
  remoteRunnerUpkeep();
}
}  // namespace

bool raceOpponent() { return s_peer != 0; }
bool raceNoPause() { return s_noPause.load(); }
bool raceIsHost() { return sessionInfo().host; }
bool raceHostChooses() {
  const int mode = gameMode();
  return s_peer != 0 && raceIsHost() && raceMode(mode);
}
void raceChooseNext() {
  s_chooseNext = true;
  log("выбираю, что дальше");
}
bool takeChooseNext() {
  const bool chosen = s_chooseNext && s_peer != 0;
  s_chooseNext = false;
  return chosen;
}
int32_t remoteLevel() { return s_peer != 0 ? s_remoteLevel : -1; }
void raceJoined() { s_joinLevel = -1; }

void raceBrowsing(bool raceModeFlag, Level* level, int timeLimitMs, bool combat, const std::string& name) {
  if (s_peer == 0 || !raceIsHost()) return;
  int index = -1;
  for (int i = 0; level && levels() && i < levels()->getLevelNum(); ++i)
    if (levels()->getLevel(i) == level) index = i;
  HostBrowsing b;
  if (index >= 0) {
    b.raceMode = raceModeFlag;
    b.level = index;
    b.timeLimitMs = raceModeFlag ? 0 : timeLimitMs;
    b.combat = combat;
    b.itemName = name;
  } else {
    b.raceMode = false;
  }
  if (s_browseSentAny && b == s_browseSent) return;
  s_browseSentAny = true;
  s_browseSent = b;
  sendRace(browsingMessage(b), true);
}

bool raceHostBrowsing(HostBrowsing* out) {
  if (s_peer == 0 || raceIsHost() || s_browseGot.level < 0) return false;
  *out = s_browseGot;
  return true;
}

bool raceChoiceToJoin(RaceChoice* out) {
  if (s_peer == 0) return false;
  const int32_t level = s_joinLevel >= 0 ? s_joinLevel : s_remoteReadyLevel;
  if (level < 0 || sharedLevelPending()) return false;
  out->level = level;
  out->mode = s_remoteMode;
  out->timeLimitMs = s_remoteTimeLimit;
  out->combat = s_remoteCombat;
  out->folder = sharedLevelFolder();
  return true;
}

void raceApplyChoice(const RaceChoice& choice) {
  LevelData* data = levels();
  if (!data) return;
  if (!raceMode(choice.mode)) {
    log("гонка: режим %d — не сетевой, выбор хоста не принят", choice.mode);
    return;
  }
  if (!data->setCurrentLevelByIndex(choice.mode, placeLevel(choice.folder, choice.level))) return;
  if (choice.mode == LevelData::MODE_RIVALS) data->setLevelTimeLimitMillis(choice.timeLimitMs);
  data->setMultiplayerCombatAllowed(choice.combat);
}

bool raceHoldStart() {
  const int mode = gameMode();
  if (!raceMode(mode) || !s_scene) return false;
  const int64_t t = now();
  const int32_t level = currentLevel();
  bool together = false;
  bool finish = false;
  if (!s_holding) {
    const bool alreadyRunning =
        s_remoteRacing && s_remoteFinish < 0 && s_remoteLevel == level && mode != LevelData::MODE_RIVALS;
    if (s_peer != 0 && !alreadyRunning) {
      s_holding = true;
      s_holdSince = t;
      s_goAt = 0;
      restartGuestMapClock(t);
      sendLevel(msgAtStart, level);
      log("жду соперника на старте");
    } else {
      finish = true;
    }
  }
  if (!finish) {
    const bool host = raceIsHost();
    if (host && guestGettingMap(t)) s_holdSince = t;
    const GuestMap guest = guestMap();
    const bool guestFailed = host && guest.state == levelFailed && t - guest.at > kGuestFailedReleaseMs;
    if (s_peer == 0 || t - s_holdSince > kHoldGiveUpMs || guestFailed) {
      log("старт без соперника");
      if (s_peer != 0 && !guestFailed) queueNotice(kNoticeAlone);
      finish = true;
    } else {
      if (raceIsHost() && s_goAt == 0 && s_remoteReadyLevel == level) {
        sendLevel(msgGo, level);
        const int ping = port::net::ping(s_peer);
        s_goAt = t + (ping > 0 ? ping / 2 : 0);
      }
      if (s_goAt == 0 || t < s_goAt) return true;
      log("старт вместе с соперником");
      together = true;
      finish = true;
    }
  }
  forgetEnemies();
  rivalsHoldEnded();
  s_holding = false;
  s_together = together;
  s_remoteRacing = together;
  s_remoteReadyLevel = -1;
  s_myFinish = -1;
  s_remoteFinish = -1;
  s_myFinishAt = 0;
  s_remoteLeft = false;
  return false;
}

void raceUserRestart() {
  if (s_peer == 0 || !s_scene || !s_together || s_finished) return;
  s_remoteRacing = false;
  sendLevel(msgAtStart, currentLevel());
  log("заново — и у соперника");
}

void raceUserQuit() {
  if (s_peer == 0 || !s_scene || s_myFinish >= 0 || !(s_together || s_holding)) return;
  sendLevel(msgLeftRace, currentLevel());
  s_closeOnLeave = true;
  log("вышел из заезда — соперник тоже");
}

bool raceTogether() { return s_together; }
bool raceHolding() { return s_holding; }
int64_t raceHoldSince() { return s_holdSince; }
bool raceRemoteLeft() { return s_remoteLeft; }
int64_t raceMyFinishAt() { return s_myFinishAt; }
bool raceRemoteRunner(MathVector* position) { return remoteLocator(position); }
int32_t raceMyFinish() { return s_myFinish; }
int32_t raceRemoteFinish() { return s_remoteFinish; }

bool raceTakeNotice(RaceNotice* out) {
  if (s_notices.empty()) return false;
  *out = std::move(s_notices.front());
  s_notices.pop_front();
  return true;
}

int verbose() {
  static const int level = [] {
    const char* v = std::getenv("OSTREL_NET_LOG");
    return v ? std::atoi(v) : 0;
  }();
  return level;
}

void registerRaceHooks() {
  RaceHooks hooks;
  hooks.raceFrame = [](int dt) { raceFrame(dt); };
  hooks.raceHoldStart = [] { return raceHoldStart(); };
  hooks.raceOpponent = [] { return raceOpponent(); };
  hooks.raceIsHost = [] { return raceIsHost(); };
  hooks.raceUserRestart = [] { raceUserRestart(); };
  hooks.raceUserQuit = [] { raceUserQuit(); };
  hooks.renderRace = [](midp::Graphics* g) { renderRace(g); };
  hooks.renderRaceResult = [](midp::Graphics* g, int labelX, int timeX, int rowY, int centreX, int bottomY) {
    renderRaceResult(g, labelX, timeX, rowY, centreX, bottomY);
  };
  hooks.renderRivalsNote = [](midp::Graphics* g, int x, int y) { renderRivalsNote(g, x, y); };
  hooks.raceTogether = [] { return raceTogether(); };
  hooks.raceHostChooses = [] { return raceHostChooses(); };
  hooks.raceChooseNext = [] { raceChooseNext(); };
  hooks.takeChooseNext = [] { return takeChooseNext(); };
  hooks.raceBrowsing = [](bool race, Level const* level, int limitMs, bool combat, const char* name) {
    raceBrowsing(race, const_cast<Level*>(level), limitMs, combat, name ? name : "");
  };
  // The menu leaves each lobby to its maker: the one made before is done with by the next.
  hooks.createLobbyWindow = []() -> UI::Window* {
    static LobbyWindow* kept = nullptr;
    delete kept;
    kept = createLobbyWindow();
    return kept;
  };
  hooks.splitScreenChosen = [] { return splitScreenChosen(); };
  hooks.rivalsNetwork = [] { return rivalsNetwork(); };
  hooks.rivalsRemoteBags = [] { return static_cast<int>(rivalsRemoteBags()); };
  hooks.rivalsBagTaken = [](GameObject* bag) { rivalsBagTaken(bag); };
  hooks.rivalsGiveBag = [] { rivalsGiveBag(); };
  hooks.rivalsSyncTime = [](long long* ms) {
    int t = 0;
    if (!rivalsSyncTime(&t)) return false;
    *ms = t;
    return true;
  };
  hooks.enemyChanged = [](GameObjectPolice* officer) { enemyChanged(officer); };
  hooks.enemyAimBegin = [](GameObjectPolice* officer) { enemyAimBegin(officer); };
  hooks.enemyAimEnd = [] { enemyAimEnd(); };
  hooks.enemyBullet = [](SkyrendMap* map, float x, float y, float z, float direction) {
    return enemyBullet(map, x, y, z, direction);
  };
  registerGameHooks(hooks);
}

namespace race {
uint32_t peer() { return s_peer; }
SceneGame* scene() { return s_scene; }
GameObjectPlayer* player() { return port::net::player(); }
int64_t now() { return port::net::now(); }
LevelData* levels() { return port::net::levels(); }
int currentLevel() { return port::net::currentLevel(); }
int gameMode() { return port::net::gameMode(); }
void setRemoteLevel(int32_t level) {
  // Frames come twenty times a second: one naming no level of the game keeps the last level quietly.
  if (level == -1 || (level >= 0 && level < levelCount())) s_remoteLevel = level;
}
}  // namespace race

}  // namespace port::net
