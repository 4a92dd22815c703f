#include "platform/levels/ChallengeLevels.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "apple/files/Files.h"
#include "game/GameHooks.h"
#include "online/Json.h"
#include "online/levels/OnlineLevels.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/MapCheck.h"
#include "platform/levels/PlayerLevels.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {
constexpr int kGeneric = 2520, kGone = 2521, kChanged = 2522, kNoDownload = 2523;
}  // namespace

// One fetch, shared by the game thread and its worker; the worker writes its outcome once.
struct ChallengeFetch {
  std::mutex mutex;
  int32_t status = 0;  // 0 fetching, 1 ready, −1 not possible, −2 download failed
  int32_t textId = kGeneric;
  std::string folder;
};

namespace {

std::shared_ptr<ChallengeFetch> s_fetch;
std::atomic<int> s_workers{0};

// The local copy's map passes the game's reader checks.
bool mapSound(const std::string& folder, bool bags) {
  std::vector<uint8_t> map;
  return readLevelFile(levelsDir() + "/" + folder + "/level.bin", &map) == LevelRead::Read &&
         checkPlayerMap(map, bags).empty();
}

}  // namespace

void fetchChallengeLevel(const std::shared_ptr<ChallengeFetch>& fetch, const std::string& serverId, int version) {
  int32_t status = 0, textId = 0;
  std::string folder, outcome;
  // 1. The exact version among the local levels.
  const std::string dir = levelsDir();
  std::string found;
  bool exact = false, bags = false;
  for (const std::string& e : port::files::list(dir)) {
    port::online::Json info;
    if (!readJson(dir + "/" + e + "/level.json", &info)) continue;
    if (info["server"]["id"].str("") != serverId || !port::files::stat(dir + "/" + e + "/level.bin").exists) continue;
    const int64_t v = info["server"]["version"].integer(0);
    if (v == version || found.empty()) {
      found = e;
      bags = readLevelInfo(info).bags;
    }
    if (v == version) {
      exact = true;
      break;
    }
  }
  // A damaged copy would fail every later challenge on it: fetch the level again instead.
  if (exact && !mapSound(found, bags)) {
    port::log::print("ostrel: вызов на уровне игрока %s: карта %s повреждена, скачиваю снова\n",
                     serverId.c_str(), found.c_str());
    exact = false;
  }
  if (exact) {
    status = 1, folder = found;
  } else {
    // 2. The catalogue's record, and the level when it is still that version.
    port::online::NetLevel level;
    bool missing = false;
    std::string error;
    if (!port::online::getLevel(serverId, &level, &missing, &error)) {
      status = missing ? -1 : -2;
      textId = missing ? kGone : kNoDownload;
    } else if (level.version != version) {
      status = -1, textId = kChanged;
    } else if (port::online::downloadLevel(level, &folder, &error)) {
      status = 1;
    } else {
      status = -2, textId = kNoDownload;
      folder.clear();
    }
  }
  outcome = status == 1 ? "уровень " + folder
            : textId == kGone ? "уровня на сервере нет"
            : textId == kChanged ? "уровень с тех пор обновлён"
                                 : "не скачать";
  port::log::print("ostrel: вызов на уровне игрока %s версии %d: %s\n", serverId.c_str(), version,
                   outcome.c_str());
  std::lock_guard<std::mutex> lock(fetch->mutex);
  fetch->status = status;
  fetch->textId = textId;
  fetch->folder = folder;
}

int challengeWorkers() { return s_workers.load(std::memory_order_acquire); }

void registerChallengeLevelHooks() {
  ChallengeLevelHooks hooks;
  hooks.challengeLevelBegin = ostrel_challenge_level_begin;
  hooks.challengeLevelPoll = ostrel_challenge_level_poll;
  hooks.challengeAllowed = [] { return ostrel_challenge_allowed() != 0; };
  registerGameHooks(hooks);
}

}  // namespace port::platform

using namespace port::platform;

extern "C" int ostrel_challenge_level_begin(const char* statCode) {
  std::string serverId;
  int version = 0;
  bool valid = false;
  if (!parseChallengeCode(statCode != nullptr ? statCode : "", &serverId, &version, &valid)) return 0;
  auto fetch = std::make_shared<ChallengeFetch>();
  s_fetch = fetch;
  if (valid) {
    s_workers.fetch_add(1);
    port::threads::startDetached("уровень испытания", [fetch, serverId, version] {
      fetchChallengeLevel(fetch, serverId, version);
      s_workers.fetch_sub(1, std::memory_order_release);
    }, [fetch](const std::string&) {
      fetch->status = -1;
      s_workers.fetch_sub(1, std::memory_order_release);
    });
  } else {
    fetch->status = -1;
  }
  return 1;
}

extern "C" int ostrel_challenge_level_poll(int* base, int* textId) {
  int dummyBase = 0, dummyText = 0;
  if (base == nullptr) base = &dummyBase;
  if (textId == nullptr) textId = &dummyText;
  if (!s_fetch) {
    *textId = kGeneric;
    return -1;
  }
  int32_t status = 0, text = 0;
  std::string folder;
  {
    std::lock_guard<std::mutex> lock(s_fetch->mutex);
    status = s_fetch->status;
    text = s_fetch->textId;
    folder = s_fetch->folder;
  }
  if (status == 0) return 0;
  // Released outside its mutex: this may be the last reference.
  s_fetch.reset();
  if (status < 0) {
    *textId = text;
    return status;
  }
  std::string error;
  if (startChallengeLevel(folder, base, &error)) return 1;
  port::log::print("ostrel: вызов на уровне игрока %s: %s\n", folder.c_str(), error.c_str());
  *textId = kGeneric;
  return -1;
}

extern "C" int ostrel_challenge_allowed(void) {
  if (!playerLevelPlaying()) return 1;
  return playerLevelBoard().empty() ? 0 : 1;
}
