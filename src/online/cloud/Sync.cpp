// The front door of cloud sync: the switches, the unsynced marker, the one worker and its
// follow-up loop, the console's synchronous sync, the save-conflict question, and one full sync
// with its status text and summary line.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "apple/files/Files.h"
#include "online/Online.h"
#include "online/cloud/CloudSync.h"
#include "platform/settings/Settings.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace port::online::cloud {

namespace settings = port::platform::settings;

Captured s_account;
std::atomic<bool> s_busy{false}, s_levelsAgain{false}, s_skinsAgain{false}, s_prefsChanged{false},
    s_skinsChanged{false};
std::atomic<int32_t> s_done{0}, s_total{0};
std::mutex s_mu;
std::mutex s_renameMu;
std::vector<std::pair<std::string, std::string>> s_renames;
std::string s_skinsNotice;
std::atomic<bool> s_skinsRussian{false};

namespace {

std::string s_status;
Outcome s_conflict;

std::mutex s_dirMu;
std::string s_playerDir;

void realSleep(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
std::atomic<void (*)(int)> s_sleep{&realSleep};

// One sync at a time in a player folder, also across processes: an advisory lock on
// cache/cloud.lock, which the system lets go however the process ends. A second sync waits.
class FolderLock {
 public:
  // wait false: held() tells whether the lock was free.
  explicit FolderLock(bool wait = true) {
    makeDirs(playerDir() + "/cache");
    fd_ = ::open((playerDir() + "/cache/cloud.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      // Without the lock another process's sync could run at the same moment: none runs.
      port::log::print(
          "ostrel: облако — не открыть %s/cache/cloud.lock: не узнать, идёт ли другая сверка; "
          "сверка не начата\n",
          playerDir().c_str());
      return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (!wait) {
      ::close(fd_);
      fd_ = -2;
      return;
    }
    port::log::text("ostrel: облако — в этой папке игрока уже идёт сверка, ждём её конца\n");
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return fd_ != -2; }
  // False when the lock file could not be opened: the sync is not to run.
  bool open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A sync that cannot hold the folder's lock ends before it starts, and so do the syncs asked for
// meanwhile; its status says why.
void refuseUnlocked(bool russian) {
  s_levelsAgain = false;
  s_skinsAgain = false;
  {
    std::lock_guard<std::mutex> lock(s_mu);
    s_status = russian ? "Сверка не начата: не открыть файл блокировки cache/cloud.lock"
                       : "No sync: cannot open the lock file cache/cloud.lock";
  }
  s_busy = false;
}

// Starts the worker; clearConflict drops the recorded conflict once this sync holds the worker,
// so an answer is not lost to a sync that was already running.
void launch(bool russian, Choice choice, bool withSave, bool clearConflict) {
  if (!allowed()) return;
  if (s_busy.exchange(true)) return;
  if (clearConflict) {
    std::lock_guard<std::mutex> lock(s_mu);
    s_conflict = Outcome();
  }
  capture();
  applyPrefs();
  writePrefs();
  port::threads::startDetached("облако", [russian, choice, withSave] {
    FolderLock lock;
    if (!lock.open()) return refuseUnlocked(russian);
    runSync(russian, choice, withSave);
    followUp();
  }, [](const std::string&) { s_busy.store(false); });
}

bool flagOn(const char* key) { return settings::get(key, "1") != "0"; }

}  // namespace

void followUp() {
  for (;;) {
    if (s_levelsAgain.exchange(false)) {
      runLevels();
      if (s_skinsAgain.exchange(false)) runSkins(s_skinsRussian);
      continue;
    }
    if (s_skinsAgain.exchange(false)) {
      runSkins(s_skinsRussian);
      continue;
    }
    s_busy = false;
    if ((s_levelsAgain || s_skinsAgain) && !s_busy.exchange(true)) continue;
    return;
  }
}

std::string playerDir() {
  std::lock_guard<std::mutex> lock(s_dirMu);
  return s_playerDir.empty() ? port::files::dataDir() : s_playerDir;
}

void setPlayerDir(const std::string& path) {
  std::lock_guard<std::mutex> lock(s_dirMu);
  s_playerDir = path;
}

void setSleep(void (*sleep)(int ms)) { s_sleep = sleep != nullptr ? sleep : &realSleep; }
void sleepFor(int ms) { s_sleep.load()(ms); }

std::string unsyncedPath() { return playerDir() + "/cache/cloud-unsynced"; }

bool enabled() { return flagOn("cloud_sync"); }
void setEnabled(bool on) {
  settings::set("cloud_sync", on ? "1" : "0");
  settings::save();
}
bool skinsEnabled() { return flagOn("cloud_skins"); }
void setSkinsEnabled(bool on) {
  settings::set("cloud_skins", on ? "1" : "0");
  settings::save();
}
bool skinsActive() { return !port::online::token().empty() && enabled() && skinsEnabled(); }

bool allowed() {
  for (const char* name : {"OSTREL_SCRIPT", "OSTREL_SHOT", "OSTREL_SKIN_PREVIEWS", "OSTREL_NO_CLOUD"})
    if (std::getenv(name) != nullptr) return false;
  if (!enabled()) return false;
  return !port::online::token().empty();
}

void markPlaying() {
  if (!allowed()) return;
  makeDirs(playerDir() + "/cache");
  writeFile(unsyncedPath(), std::to_string(static_cast<long long>(::time(nullptr))) + "\n");
}

bool interrupted() {
  if (!allowed()) return false;
  std::string bytes;
  return readRecord(unsyncedPath(), &bytes);
}

void capture() {
  s_account.server = port::online::serverUrl();
  s_account.token = port::online::token();
  s_account.user = port::online::userName();
  s_account.syncSkins = skinsEnabled();
}

void startSync(bool russian, bool newer, bool withSave) { launch(russian, newer ? Newer : Ask, withSave, false); }

bool syncNow(bool russian) {
  for (int round = 0; round < 1200 && s_busy; ++round) sleepFor(50);
  if (!s_busy) applyPrefs();
  if (!allowed()) return false;
  if (s_busy.exchange(true)) return false;
  FolderLock lock;
  if (!lock.open()) {
    refuseUnlocked(russian);
    return false;
  }
  capture();
  writePrefs();
  const bool saved = runSync(russian, Newer, true);
  followUp();
  return saved;
}

bool waitSync(int ms) {
  if (!s_busy) return false;
  bool running = true;
  for (int waited = 0; running && waited < ms; waited += 50) {
    sleepFor(50);
    running = s_busy;
  }
  return running;
}

bool busy() { return s_busy; }

void progress(int32_t* done, int32_t* total) {
  if (done != nullptr) *done = s_done;
  if (total != nullptr) *total = s_total;
}

std::string status() {
  std::lock_guard<std::mutex> lock(s_mu);
  return s_status;
}

bool conflictPending(int64_t* here, int64_t* account) {
  std::lock_guard<std::mutex> lock(s_mu);
  if (!s_conflict.awaitingChoice || s_busy) return false;
  if (here != nullptr) *here = s_conflict.newestHere;
  if (account != nullptr) *account = s_conflict.newestAccount;
  return true;
}

void resolve(bool takeAccount, bool russian) { launch(russian, takeAccount ? TakeAccount : KeepHere, true, true); }

bool restoreSave() {
  struct stat st{};
  if (::lstat(swapRecordPath().c_str(), &st) != 0) return true;  // no swap was under way
  // A running sync's swap is its own: undone by it, or by the next start.
  FolderLock lock(false);
  return lock.held() && recoverSave();
}

bool runSync(bool russian, Choice choice, bool withSave) {
  s_done = 0;
  s_total = 0;
  Steps steps;
  const std::string player = playerDir();
  // Also without the save step: a save moved aside by a swap cut short is back before an empty
  // Documents is made in its place.
  recoverSave();
  makeDirs(player + "/Documents");
  makeDirs(player + "/skins");
  if (withSave) {
    steps.saveRan = true;
    steps.saveOk = syncSave(choice, &steps.save);
  }
  if (s_account.syncSkins) {
    steps.skinsOk = syncSkinFolders(skinsDir(), &steps.skins);
    const Outcome& k = steps.skins;
    if (!steps.skinsOk || k.downloaded || k.uploaded || k.deleted || k.overLimit || k.released ||
        k.releasedElsewhere || k.nameClashes || k.wasReset)
      s_skinsChanged = true;
    steps.skinsNotice = skinsNoticeOf(steps.skins, steps.skinsOk, russian);
  }
  makeDirs(player + "/levels");
  steps.levelsOk = syncFiles("levels", player + "/levels", keepLevel, false, &steps.levels);
  steps.prefsOk = syncFiles("prefs", prefsDir(), keepPrefs, true, &steps.prefs);
  if (steps.prefsOk && (steps.prefs.downloaded != 0 || steps.prefs.deleted != 0)) s_prefsChanged = true;
  const std::string text = describe(russian, steps);
  if (steps.saveRan && steps.saveOk && steps.skinsOk && steps.levelsOk && steps.prefsOk && !steps.save.awaitingChoice)
    port::files::removeFile(unsyncedPath());
  port::log::text(summaryLine(text, steps).c_str());
  std::lock_guard<std::mutex> lock(s_mu);
  s_status = text;
  s_conflict = steps.save;
  if (s_account.syncSkins) s_skinsNotice = steps.skinsNotice;
  return steps.saveOk && steps.skinsOk && steps.levelsOk && steps.prefsOk;
}

std::string describe(bool ru, const Steps& s) {
  auto t = [ru](const char* r, const char* e) { return std::string(ru ? r : e); };
  auto n = [](int32_t v) { return std::to_string(v); };
  std::string out;
  // Each piece after the first begins with one space.
  auto also = [&out](const std::string& piece) {
    out += ' ';
    out += piece;
  };
  const Outcome& save = s.save;
  if (!s.saveRan)
    out = t("Сохранение ждёт кнопки «Синхронизировать»: прошлая игра закрылась, не отправив его.",
            "The save waits for Sync: the last game closed without sending it.");
  else if (!s.saveOk)
    out = t("Сохранение не сверено с аккаунтом: ", "The save is not synced with the account: ") + save.error;
  else if (save.awaitingChoice)
    out = t("Сохранения здесь и в аккаунте разные — выберите, какое оставить.",
            "The save here and in the account differ — choose which one to keep.");
  else if (save.conflict && save.keptHere)
    out = t("Сохранения здесь и в аккаунте разошлись — оставлено здешнее, оно теперь в аккаунте; прежнее из "
            "аккаунта — копией: ",
            "The save here and in the account differed — this computer's is kept and is in the account now; the "
            "account's copy: ") +
          save.backup;
  else if (save.conflict)
    out = t("Сохранения здесь и в аккаунте разошлись — взято из аккаунта; здешнее — копией: ",
            "The save here and in the account differed — the account's is used; this computer's copy: ") +
          save.backup;
  else if (save.downloaded != 0)
    out = t("Сохранение из аккаунта загружено — игра продолжится с того же места.",
            "The save from the account is loaded — the game goes on where you left off.");
  else if (save.uploaded != 0)
    out = t("Сохранение отправлено в аккаунт.", "The save is in the account.");
  else
    out = t("Сохранение совпадает с аккаунтом.", "The save matches the account.");

  const Outcome& skins = s.skins;
  if (s.skinsOk && (skins.downloaded != 0 || skins.uploaded != 0 || skins.deleted != 0)) {
    also(t("Скины: из аккаунта ", "Skins: from the account ") + n(skins.downloaded) +
         t(", в аккаунт ", ", to the account ") + n(skins.uploaded));
    if (skins.deleted != 0) out += t(", удалено ", ", removed ") + n(skins.deleted);
    out += ".";
  }
  if (s.skinsOk && skins.released != 0)
    also(t("Убрано из облака скинов (здесь остались): ", "Skins removed from the cloud (kept here): ") +
         n(skins.released) + ".");
  if (!s.skinsNotice.empty()) also(s.skinsNotice);

  const Outcome& levels = s.levels;
  if (!s.levelsOk)
    also(t("Уровни не сверены: ", "Levels are not synced: ") + levels.error);
  else if (levels.downloaded != 0 || levels.uploaded != 0 || levels.deleted != 0)
    also(t("Уровни: из аккаунта ", "Levels: from the account ") + n(levels.downloaded) +
         t(", в аккаунт ", ", to the account ") + n(levels.uploaded) + ".");

  const Outcome& prefs = s.prefs;
  if (!s.prefsOk)
    also(t("Настройки не сверены: ", "Settings are not synced: ") + prefs.error);
  else if (prefs.downloaded != 0 || prefs.deleted != 0)
    also(t("Настройки из аккаунта применены.", "Settings from the account are applied."));

  std::string held;
  for (const Outcome* o : {&save, &levels, &prefs})
    for (const std::string& name : o->heldBack) {
      if (!held.empty()) held += ", ";
      held += name;
    }
  if (!held.empty())
    also(t("Слишком велики для аккаунта и остались только здесь: ", "Too large for the account, kept only here: ") +
         held + ".");

  std::string reset;
  auto add = [&](bool was, const char* r, const char* e) {
    if (!was) return;
    if (!reset.empty()) reset += ", ";
    reset += t(r, e);
  };
  add(save.wasReset, "сохранение", "save");
  add(levels.wasReset, "уровни", "levels");
  add(prefs.wasReset, "настройки", "settings");
  if (!reset.empty())
    also(t("В облаке пропали файлы аккаунта (хранилище сброшено на сервере): ",
           "The account's files were gone from the cloud (the storage was reset on the server): ") +
         reset + t(" — здесь ничего не удалено, отправлено заново.", " — nothing was removed here, sent again."));
  return out;
}

std::string summaryLine(const std::string& status, const Steps& s) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                " (сохранение: ↓%d ↑%d ×%d, скины: ↓%d ↑%d ×%d, уровни: ↓%d ↑%d ×%d, настройки: ↓%d ↑%d)\n",
                s.save.downloaded, s.save.uploaded, s.save.deleted, s.skins.downloaded, s.skins.uploaded,
                s.skins.deleted, s.levels.downloaded, s.levels.uploaded, s.levels.deleted, s.prefs.downloaded,
                s.prefs.uploaded);
  return "ostrel: облако — " + status + buf;
}

void syncLevels() {
  if (!allowed()) return;
  if (s_busy.exchange(true)) {
    s_levelsAgain = true;
    return;
  }
  capture();
  port::threads::startDetached("облако: уровни", [] {
    FolderLock lock;
    if (!lock.open()) return refuseUnlocked(true);
    runLevels();
    followUp();
  }, [](const std::string&) { s_busy.store(false); });
}

void syncSkins(bool russian) {
  if (!allowed() || !skinsEnabled()) return;
  s_skinsRussian = russian;
  if (s_busy.exchange(true)) {
    s_skinsAgain = true;
    return;
  }
  capture();
  port::threads::startDetached("облако", [] {
    FolderLock lock;
    if (!lock.open()) return refuseUnlocked(s_skinsRussian);
    runSkins(s_skinsRussian);
    followUp();
  }, [](const std::string&) { s_busy.store(false); });
}

std::string skinsNotice() {
  std::lock_guard<std::mutex> lock(s_mu);
  return s_skinsNotice;
}

bool takeSkinsChanged() { return s_skinsChanged.exchange(false); }

void runLevels() {
  Outcome o;
  const std::string dir = playerDir() + "/levels";
  makeDirs(dir);
  if (syncFiles("levels", dir, keepLevel, false, &o))
    port::log::print("ostrel: облако — уровни: ↓%d ↑%d ×%d\n", o.downloaded, o.uploaded, o.deleted);
  else
    port::log::print("ostrel: облако — уровни не сверены: %s\n", o.error.c_str());
}

bool keepLevel(const std::string& path) {
  const size_t slash = path.find('/');
  if (slash == std::string::npos || slash == 0 || path.find('/', slash + 1) != std::string::npos) return false;
  return !(path.size() >= 5 && path.compare(path.size() - 5, 5, ".part") == 0);
}

}  // namespace port::online::cloud
