// The shared player level of a race, on both sides: the host's announce and file parts, the
// guest's own copy, online download or received file, and the reports the host holds its start on.
#include "net/LevelTransfer.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "net/Net.h"
#include "net/OutgoingParts.h"
#include "net/Race.h"
#include "net/RaceMessages.h"
#include "net/Session.h"
#include "net/Transport.h"
#include "online/levels/OnlineLevels.h"
#include "platform/levels/LevelFile.h"
#include "runtime/thread/Worker.h"

namespace port::net {

namespace pl = port::platform;

namespace {

constexpr int64_t kGettingMapFreshMs = 30000;

struct PeerLevel {
  bool announced = false;
  bool known = false;
  bool ready = false;
  pl::SharedLevel level;
  uint64_t expected = 0;
  uint64_t received = 0;
  std::string folder;
  int32_t state = levelNone;
  int32_t badHashes = 0;
  bool storing = false;  // the whole file is with the store worker
};

// The host's answers to file requests: a guest asks only right after it reported starting its
// receive over (state 2, nothing received), at most once after a failed download and once after a
// wrong hash; anything beyond is not answered, so a request costs the host at most one file.
struct FileRequests {
  int left = 0;         // answers this announce still allows
  bool asked = false;   // the guest reported starting over since the file last went out
  bool refusedLogged = false;
};

PeerLevel s_peerLevel;
// The host's level as last announced: reports and requests are answered from it, never by
// reading the level again.
std::shared_ptr<const pl::SharedLevel> s_hostLevel;
GuestMap s_guestMap;
FileRequests s_fileRequests;
bool s_followNewMap = false;

std::atomic<int32_t> s_levelFetchState{0};  // 0 idle, 1 running, 2 done, 3 failed
uint64_t s_levelFetchHash = 0;
uint64_t s_levelFetchSize = 0;
std::mutex s_levelFetchMu;
std::string s_levelFetchId;

// The download's worker: joined by the frame that takes its end, or at shutdown, which stops its
// request first (a level already fetched is still written whole, under its lock).
struct LevelFetch {
  std::atomic<bool> stop{false};
  port::threads::Worker worker;
  ~LevelFetch() {
    stop.store(true);
    if (worker.joinable()) worker.join();
  }
};
LevelFetch s_levelFetch;

detail::SharedLevelSource s_source;

// A received file is checked and written on a worker; the frame takes its end. One runs at a time:
// a file whole while another is stored waits for the frame after it.
struct LevelStore {
  std::atomic<int32_t> state{0};  // 0 idle, 1 running, 2 ended
  port::threads::Worker worker;   // joined by the frame that takes its end, or at shutdown
  std::mutex mu;                  // the fields below, once state is 2
  uint64_t hash = 0, size = 0;
  bool badHash = false;
  std::string folder, error;
  ~LevelStore() {
    if (worker.joinable()) worker.join();
  }
};
LevelStore s_store;

bool sharedLevel(pl::SharedLevel* out) { return s_source ? s_source(out) : pl::currentSharedLevel(out); }

// OSTREL_NET_TEST_MAP_PACE in ms, read once; -1 unset.
int64_t paceMs() {
  static const int64_t pace = [] {
    const char* v = std::getenv("OSTREL_NET_TEST_MAP_PACE");
    if (!v || !*v) return int64_t{-1};
    const long long ms = std::atoll(v);
    return static_cast<int64_t>(ms < 0 ? 0 : ms);
  }();
  return pace;
}

bool corruptParts() {
  static const bool corrupt = [] {
    const char* v = std::getenv("OSTREL_NET_TEST_MAP_CORRUPT");
    return v && *v;
  }();
  return corrupt;
}

bool hasPeer() { return raceOpponent(); }
bool isHost() { return sessionInfo().host; }

const char* stateWord(int state) {
  switch (state) {
    case levelDownloading: return "скачивает с сервера";
    case levelReceiving: return "получает файлом";
    case levelReady: return "готова";
    default: return "не вышло";
  }
}

void sendLevelState(int32_t state) {
  s_peerLevel.state = state;
  if (!hasPeer()) return;
  Writer w(msgLevelState);
  w.u32(static_cast<uint32_t>(s_peerLevel.level.hash)).u8(static_cast<uint8_t>(state));
  w.u32(static_cast<uint32_t>(s_peerLevel.received)).u32(static_cast<uint32_t>(s_peerLevel.expected));
  sendRace(w, true);
}

void askLevelFile() { sendRace(Writer(msgLevelFileRequest), true); }

// The guest's own copies looked for this connection: a host announcing level after level costs
// one search each, and past the bound none.
constexpr size_t kOwnSearchLimit = 32;
std::vector<std::pair<std::pair<uint64_t, uint64_t>, std::string>> s_ownSearched;
bool s_ownSearchLogged = false;

std::string ownCopy(uint64_t hash, uint64_t size) {
  for (const auto& [key, folder] : s_ownSearched)
    if (key.first == hash && key.second == size) return folder;
  if (s_ownSearched.size() >= kOwnSearchLimit) {
    if (!s_ownSearchLogged)
      log("уровень игрока: хост объявил больше %zu разных уровней — свои копии больше не ищу",
          kOwnSearchLimit);
    s_ownSearchLogged = true;
    return {};
  }
  std::string folder = pl::findLevelByMap(hash, size);
  s_ownSearched.push_back({{hash, size}, folder});
  return folder;
}

// A level stored on this side is found at its next announce, whichever level is announced now.
void noteOwnCopy(uint64_t hash, uint64_t size, const std::string& folder) {
  for (auto& [key, own] : s_ownSearched)
    if (key.first == hash && key.second == size) own = folder;
}

void peerLevelReady(const std::string& folder, const char* how) {
  noteOwnCopy(s_peerLevel.level.hash, s_peerLevel.expected, folder);
  s_peerLevel.ready = true;
  s_peerLevel.folder = folder;
  log("уровень игрока «%s» у меня: %s (%s)", s_peerLevel.level.name.c_str(), folder.c_str(), how);
  sendLevelState(levelReady);
}

void peerLevelFailed(const std::string& why) {
  log("уровень игрока «%s»: %s — не получу", s_peerLevel.level.name.c_str(), why.c_str());
  sendLevelState(levelFailed);
}

// The map grows as its parts come: an announce costs no buffer of the announced size.
void startReceiving() {
  s_peerLevel.level.map.clear();
  s_peerLevel.received = 0;
}

// The online catalogue's copy of the announced level, on a worker that owns its request.
void startDownload() {
  const pl::SharedLevel& l = s_peerLevel.level;
  online::NetLevel request;
  request.id = l.serverId;
  request.name = l.name;
  request.authorName = l.author;
  request.base = l.palette;
  request.mode = l.bags ? "bags" : "race";
  request.timeLimit = l.timeLimit;
  request.version = l.serverVersion;
  s_levelFetchState.store(1);
  s_levelFetchHash = l.hash;
  s_levelFetchSize = s_peerLevel.expected;
  log("уровень игрока «%s» — скачиваю с сервера (%s, версия %d)", l.name.c_str(), l.serverId.c_str(),
      l.serverVersion);
  const uint64_t hash = l.hash;
  const uint64_t size = s_peerLevel.expected;
  if (s_levelFetch.worker.joinable()) s_levelFetch.worker.join();
  s_levelFetch.worker = port::threads::startWorker(
      "уровень соперника",
      [request, hash, size] {
        std::string id, error;
        bool done = online::downloadLevel(request, &id, &error, [] { return s_levelFetch.stop.load(); });
        done = done && detail::storedMapMatches(id, size, hash);
        {
          std::lock_guard<std::mutex> lock(s_levelFetchMu);
          s_levelFetchId = done ? id : std::string();
        }
        s_levelFetchState.store(done ? 2 : 3);
      },
      [](const std::string&) { s_levelFetchState.store(3); });
}

bool sendLevelPart(const std::vector<uint8_t>& bytes, size_t offset, size_t length) {
  Writer w(msgLevelPart);
  w.u32(static_cast<uint32_t>(offset)).bytes(bytes.data() + offset, length);
  bool sent;
  if (corruptParts()) {
    std::vector<uint8_t> data = w.data();
    if (!data.empty()) data.back() ^= 0x5A;
    sent = raceConnection() != 0 && send(raceConnection(), data.data(), data.size(), true);
  } else {
    sent = sendRace(w, true);
  }
  if (!sent) log("уровень игрока: кусок с %zu Б не ушёл", offset);
  return sent;
}

void sendLevelParts(const pl::SharedLevel& level) {
  OutgoingFile f;
  f.kind = PartsKind::level;
  f.bytes = level.map;
  f.partBytes = paceMs() >= 0 ? kPacedPartBytes : kLevelPartBytes;
  f.intervalMs = std::max<int64_t>(0, paceMs());
  f.sendPart = [](const std::vector<uint8_t>& bytes, size_t at, size_t n) { return sendLevelPart(bytes, at, n); };
  f.done = [](bool whole, size_t at) {
    if (whole) log("уровень игрока — сопернику файлом, %zu Б", at);
  };
  sendInParts(std::move(f));
}

// ---- Guest ----

// Hands the whole received file to the store worker when none runs; else the frame tries again.
void startStore() {
  PeerLevel& p = s_peerLevel;
  if (!p.storing || p.level.map.empty() || s_store.state.load() != 0) return;
  s_store.state.store(1);
  // The map moves to the worker, not copied.
  std::vector<uint8_t> map;
  map.swap(p.level.map);
  auto level = std::make_shared<pl::SharedLevel>(p.level);
  level->map.swap(map);
  auto finish = [level](bool badHash, std::string folder, std::string error) {
    {
      std::lock_guard<std::mutex> lock(s_store.mu);
      s_store.hash = level->hash;
      s_store.size = level->map.size();
      s_store.badHash = badHash;
      s_store.folder = std::move(folder);
      s_store.error = std::move(error);
    }
    s_store.state.store(2);
  };
  s_store.worker = port::threads::startWorker(
      "запись уровня соперника",
      [level, finish] {
        const bool badHash = pl::levelHash(level->map) != level->hash;
        std::string folder, error;
        if (!badHash) folder = pl::savePeerLevel(*level, &error);
        finish(badHash, std::move(folder), std::move(error));
      },
      [finish](const std::string& why) { finish(false, std::string(), "не записать: " + why); });
}

void onAnnounce(Reader& r) {
  pl::SharedLevel l;
  l.hash = r.u64();
  const uint32_t size = r.u32();
  l.bags = r.u8() != 0;
  l.timeLimit = static_cast<int32_t>(r.u32());
  l.serverVersion = static_cast<int32_t>(r.u32());
  l.serverId = r.str();
  l.name = r.str();
  l.author = r.str();
  l.palette = r.str();
  if (!r.ok() || size == 0 || size > pl::kMaxPeerMapBytes) return;
  PeerLevel& p = s_peerLevel;
  if (p.known && p.state != levelFailed && p.level.hash == l.hash && p.expected == size &&
      p.level.name == l.name && p.level.serverId == l.serverId && p.level.serverVersion == l.serverVersion &&
      p.level.palette == l.palette && p.level.author == l.author && p.level.bags == l.bags &&
      p.level.timeLimit == l.timeLimit) {
    // The same level again (the host's next race scene): answered from what this side has, with
    // no search. A file being received starts over, as the host sends it again.
    p.announced = true;
    if (p.state == levelReady) {
      p.ready = true;
    } else if (p.state == levelReceiving && !p.storing) {
      p.level.map.clear();
      p.received = 0;
      p.badHashes = 0;
      p.state = levelReceiving;
    }
    sendLevelState(p.state);
    s_followNewMap = true;
    return;
  }
  s_peerLevel = PeerLevel();
  s_peerLevel.announced = true;
  s_peerLevel.known = true;
  s_peerLevel.level = std::move(l);
  s_peerLevel.expected = size;
  const pl::SharedLevel& level = s_peerLevel.level;
  const std::string own = ownCopy(level.hash, size);
  if (!own.empty()) {
    s_peerLevel.ready = true;
    s_peerLevel.folder = own;
    log("уровень игрока «%s» у меня: %s (%s)", level.name.c_str(), own.c_str(), "уже был");
    sendLevelState(levelReady);
  } else if (!level.serverId.empty()) {
    sendLevelState(levelDownloading);
    // A download still running for an earlier announce is finished first; its end starts this one.
    if (s_levelFetchState.load() == 0) startDownload();
  } else {
    startReceiving();
    log("уровень игрока «%s» — жду файл, %zu Б", level.name.c_str(), static_cast<size_t>(size));
    sendLevelState(levelReceiving);
  }
  s_followNewMap = true;
}

void onPart(Reader& r) {
  const uint32_t offset = r.u32();
  if (!r.ok()) return;
  const std::vector<uint8_t> data = r.rest();
  PeerLevel& p = s_peerLevel;
  if (!p.known || p.ready || p.storing || p.state != levelReceiving || p.level.map.size() != p.received)
    return;
  if (static_cast<uint64_t>(offset) + data.size() > p.expected) return;
  // Parts come in order on the reliable channel; one that overlaps or skips is not counted.
  if (offset != p.received) return;
  p.level.map.insert(p.level.map.end(), data.begin(), data.end());
  p.received += data.size();
  if (p.received < p.expected) {
    sendLevelState(levelReceiving);
    return;
  }
  p.storing = true;
  startStore();
}

// The worker's end, in the frame: a wrong hash is asked for once more, else the level is ready
// or failed. An end for a level no longer announced is dropped.
void finishStore() {
  if (s_store.state.load() != 2) return;
  if (s_store.worker.joinable()) s_store.worker.join();
  uint64_t hash, size;
  bool badHash;
  std::string folder, error;
  {
    std::lock_guard<std::mutex> lock(s_store.mu);
    hash = s_store.hash;
    size = s_store.size;
    badHash = s_store.badHash;
    folder = std::move(s_store.folder);
    error = std::move(s_store.error);
  }
  s_store.state.store(0);
  if (!folder.empty()) noteOwnCopy(hash, size, folder);
  PeerLevel& p = s_peerLevel;
  if (!p.known || !p.storing || p.level.hash != hash) return;
  p.storing = false;
  if (badHash) {
    if (++p.badHashes == 1) {
      log("уровень игрока: файл пришёл, а хеш не тот — прошу заново");
      startReceiving();
      sendLevelState(levelReceiving);
      askLevelFile();
    } else {
      peerLevelFailed("файл дважды пришёл с другим хешем");
    }
    return;
  }
  if (folder.empty()) {
    peerLevelFailed(error);
    return;
  }
  peerLevelReady(folder, "файлом от хоста");
}

// ---- Host ----

void onFileRequest(Reader&) {
  if (!isHost() || !s_hostLevel) return;
  FileRequests& q = s_fileRequests;
  if (!q.asked || q.left <= 0) {
    if (!q.refusedLogged) log("уровень игрока: соперник снова просит файл, а он уже ушёл — не отвечаю");
    q.refusedLogged = true;
    return;
  }
  q.asked = false;
  --q.left;
  sendLevelParts(*s_hostLevel);
}

void onLevelState(Reader& r) {
  const uint32_t low = r.u32();
  const uint8_t state = r.u8();
  const uint32_t received = r.u32();
  const uint32_t total = r.u32();
  if (!r.ok() || !isHost() || !s_hostLevel || static_cast<uint32_t>(s_hostLevel->hash) != low) return;
  if (state != s_guestMap.state) log("соперник: карта уровня — %s", stateWord(state));
  if (state == levelReceiving && received == 0) s_fileRequests.asked = true;
  s_guestMap.state = state;
  s_guestMap.received = received;
  s_guestMap.total = total;
  s_guestMap.at = detail::sessionNow();
}

void finishDownload() {
  const int32_t fetched = s_levelFetchState.load();
  if (fetched != 2 && fetched != 3) return;
  if (s_levelFetch.worker.joinable()) s_levelFetch.worker.join();
  std::string id;
  {
    std::lock_guard<std::mutex> lock(s_levelFetchMu);
    id = std::move(s_levelFetchId);
    s_levelFetchId.clear();
  }
  s_levelFetchState.store(0);
  if (fetched == 2) noteOwnCopy(s_levelFetchHash, s_levelFetchSize, id);
  PeerLevel& p = s_peerLevel;
  if (!p.known || p.ready) return;
  if (s_levelFetchHash != p.level.hash) {
    // A newer announce came while the earlier level was downloading: fetch the one now announced.
    if (p.state == levelDownloading && !p.level.serverId.empty()) startDownload();
    return;
  }
  if (fetched == 2) {
    peerLevelReady(id, "с сервера");
    return;
  }
  log("уровень игрока с сервера не скачался или другой версии — прошу файл у хоста");
  startReceiving();
  sendLevelState(levelReceiving);
  askLevelFile();
}

}  // namespace

void installLevelHandlers() {
  // A level being stored is finished before the program ends, and a download is stopped.
  addShutdownStep(&detail::settleLevelStore);
  addShutdownStep(&detail::stopLevelDownload);
  setRaceHandler(msgLevelAnnounce, onAnnounce);
  setRaceHandler(msgLevelPart, onPart);
  setRaceHandler(msgLevelFileRequest, onFileRequest);
  setRaceHandler(msgLevelState, onLevelState);
}

bool hostHasSharedLevel() {
  pl::SharedLevel level;
  return isHost() && sharedLevel(&level);
}

void announceSharedLevel(bool inRaceScene) {
  pl::SharedLevel level;
  if (!isHost() || !inRaceScene || !sharedLevel(&level)) return;
  if (level.map.empty() || level.map.size() > pl::kMaxPeerMapBytes) return;
  s_hostLevel = std::make_shared<const pl::SharedLevel>(level);
  Writer w(msgLevelAnnounce);
  w.u64(level.hash).u32(static_cast<uint32_t>(level.map.size())).u8(level.bags ? 1 : 0);
  w.u32(static_cast<uint32_t>(level.timeLimit)).u32(static_cast<uint32_t>(level.serverVersion));
  w.str(level.serverId).str(level.name).str(level.author).str(level.palette);
  sendRace(w, true);
  s_guestMap = GuestMap();
  s_fileRequests = FileRequests();
  s_fileRequests.left = level.serverId.empty() ? 1 : 2;
  log("уровень игрока «%s» — сопернику%s", level.name.c_str(),
      level.serverId.empty() ? "" : " (выложен — скачает сам)");
  if (level.serverId.empty()) sendLevelParts(level);
}

bool guestGettingMap(int64_t now) {
  return (s_guestMap.state == levelDownloading || s_guestMap.state == levelReceiving) &&
         now - s_guestMap.at < kGettingMapFreshMs;
}

GuestMap guestMap() { return s_guestMap; }
void restartGuestMapClock(int64_t now) {
  if (s_guestMap.state == levelFailed) s_guestMap.at = now;
}

void hostHelloArrived(bool shared) {
  // A level shared again is waited for as new, but what this side has of it stays for the
  // announce that follows.
  if (shared && s_peerLevel.known) {
    s_peerLevel.announced = true;
    s_peerLevel.ready = false;
    return;
  }
  s_peerLevel = PeerLevel();
  s_peerLevel.announced = shared;
}

bool sharedLevelPending() { return s_peerLevel.announced && !s_peerLevel.ready; }
std::string sharedLevelFolder() { return s_peerLevel.ready ? s_peerLevel.folder : std::string(); }
uint64_t announcedLevelHash() { return s_peerLevel.known ? s_peerLevel.level.hash : 0; }

bool raceGettingLevel(int* percent, bool* failed) {
  const PeerLevel& p = s_peerLevel;
  if (!hasPeer() || isHost() || !p.announced || p.ready) return false;
  if (failed) *failed = p.state == levelFailed;
  if (percent)
    *percent = p.state == levelReceiving && p.expected > 0 ? static_cast<int>(p.received * 100 / p.expected) : -1;
  return true;
}

void levelTransferFrame() {
  finishDownload();
  finishStore();
  startStore();
}

void levelTransferDisconnected() {
  s_hostLevel.reset();
  s_ownSearched.clear();
  s_ownSearchLogged = false;
  s_guestMap = GuestMap();
  s_fileRequests = FileRequests();
  s_peerLevel = PeerLevel();
  s_followNewMap = false;
}

namespace detail {
void setSharedLevelSource(SharedLevelSource source) { s_source = std::move(source); }
bool takeFollowNewMap() {
  const bool follow = s_followNewMap;
  s_followNewMap = false;
  return follow;
}
bool levelStoreRunning() { return s_store.state.load() == 1; }

void settleLevelStore() {
  if (s_store.worker.joinable()) s_store.worker.join();
}

void stopLevelDownload() {
  s_levelFetch.stop.store(true);
  if (s_levelFetch.worker.joinable()) s_levelFetch.worker.join();
  s_levelFetch.stop.store(false);
}

bool levelFetchWaiting() {
  const int32_t s = s_levelFetchState.load();
  return s == 2 || s == 3;
}
bool storedMapMatches(const std::string& id, uint64_t size, uint64_t hash) {
  const std::string path = pl::levelFile(id, "level.bin");
  std::vector<uint8_t> map;
  const pl::LevelRead read = pl::readLevelFile(path, &map);
  if (read != pl::LevelRead::Read) {
    log("уровень игрока: %s", pl::levelReadProblem(id, path, read).c_str());
    return false;
  }
  return map.size() == size && pl::levelHash(map) == hash;
}
}  // namespace detail

}  // namespace port::net
