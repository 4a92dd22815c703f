// The launcher's level operations: server work on detached workers that report through two
// records, file work (import, export, delete) at once, and the one levels sync each change asks for.
#include "platform/launcher/LevelOperations.h"

#include <sys/stat.h>

#include <cstdio>
#include <thread>

#include "apple/files/Files.h"
#include "online/Cloud.h"
#include "online/levels/OnlineLevels.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/LauncherWindow.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/LevelList.h"
#include "platform/process/OpenURL.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace port::platform {

LevelPublish s_publish;
LevelCheck s_levelCheck;
std::string s_fileMessage;

namespace {

std::string text(const char* russian, const char* english) { return s_russian.load() ? russian : english; }

// The failure line, with the online layer's detail (Russian) in Russian texts only.
std::string failure(const char* russian, const char* english, const std::string& detail) {
  std::string line = text(russian, english);
  if (s_russian.load() && !detail.empty()) {
    line += ": ";
    line += detail;
  }
  return line;
}

std::string notALevel(const std::string& id) { return "в папке уровней нет уровня «" + id + "»"; }

// Claims the one server operation; false when one runs.
bool claim() {
  std::lock_guard<std::mutex> lock(s_publish.mutex);
  if (s_publish.busy) return false;
  s_publish.busy = true;
  s_publish.message.clear();
  return true;
}

void finish(bool ok, const std::string& line) {
  std::lock_guard<std::mutex> lock(s_publish.mutex);
  s_publish.busy = false;
  s_publish.finished = true;
  s_publish.synced = !ok;
  s_publish.message = line;
}

}  // namespace

void publishLevel(const std::string& id, const std::string& unpublishId, bool update) {
  if (!claim()) return;
  port::threads::startDetached("выкладка уровня", [id, unpublishId, update] {
    std::string detail;
    if (!unpublishId.empty()) {
      const bool ok = port::online::deleteLevel(unpublishId, &detail);
      finish(ok, ok ? text("Уровень снят с сервера", "The level is no longer online")
                    : failure("Не удалось снять с сервера", "Could not unpublish the level", detail));
      return;
    }
    bool ok = false;
    if (!levelFolderId(id)) detail = notALevel(id);
    else ok = port::online::uploadLevel(id, &detail);
    if (ok)
      finish(true, update ? text("Новая версия уровня на сервере", "The new version is online")
                          : text("Уровень выложен", "The level is online"));
    else
      finish(false, failure("Не удалось выложить", "Could not upload the level", detail));
  }, [](const std::string& why) { finish(false, why); });
}

void takeFromServer(const std::string& id) {
  if (!claim()) return;
  port::threads::startDetached("уровень с сервера", [id] {
    std::string detail;
    bool ok = false;
    if (!levelFolderId(id)) detail = notALevel(id);
    else ok = port::online::takeLevel(id, &detail);
    finish(ok, ok ? text("Уровень взят с сервера", "Took the level from the server")
                  : failure("Не удалось взять с сервера", "Could not take the level from the server", detail));
  }, [](const std::string& why) { finish(false, why); });
}

void checkLevels() {
  port::threads::startDetached("уровни с сервера", [] {
    int changed = 0;
    std::string detail;
    if (!port::online::syncUploaded(&changed, &detail))
      port::log::print("ostrel: сверка своих уровней с сервером: %s\n", detail.c_str());
    std::lock_guard<std::mutex> lock(s_levelCheck.mutex);
    s_levelCheck.running = false;
    s_levelCheck.changes += changed;
  }, [](const std::string& why) { finish(false, why); });
}

void importLevel(const std::string& path) {
  std::string id, name, detail;
  // The new folder is only tried: another program holding it already is no reason to wait.
  if (port::platform::importLevelFile(path, &id, &name, &detail, LevelLock::Try)) {
    s_fileMessage = s_russian.load() ? "Уровень «" + name + "» добавлен — " + id : "Imported \"" + name + "\" as " + id;
    port::log::print("ostrel: импорт уровня %s -> levels/%s\n", path.c_str(), id.c_str());
    port::online::cloud::syncLevels();
    return;
  }
  s_fileMessage = text("Не удалось импортировать", "Could not import the level");
  if (s_russian.load()) {
    s_fileMessage += ": ";
    s_fileMessage += detail;
  }
  port::log::print("ostrel: импорт уровня %s: %s\n", path.c_str(), detail.c_str());
}

namespace {

// An export whose level another program holds, waited for on its worker; its result line is
// taken on the launcher's thread.
struct HeldExport {
  std::mutex mutex;
  bool running = false, done = false, ok = false;
  std::string file, detail;
  // Set and joined on the launcher's thread only.
  port::threads::Worker worker;
} s_heldExport;

std::string exportsFolder() { return port::files::dataDir() + "/exports"; }

void exported(bool ok, const std::string& file, std::string detail) {
  if (ok) {
    port::platform::openURL(("file://" + exportsFolder()).c_str());
    s_fileMessage = text("Файл уровня — ", "The level file is ") + file +
                    text(". На другом устройстве — «Импорт уровня…» во вкладке «Уровни».",
                         ". On another device use Import level… on the Levels tab.");
    return;
  }
  if (detail.empty()) detail.push_back('?');
  s_fileMessage = text("Не удалось экспортировать", "Could not export the level");
  if (s_russian.load()) {
    s_fileMessage += ": ";
    s_fileMessage += detail;
  }
}

}  // namespace

void takeExport() {
  std::unique_lock<std::mutex> lock(s_heldExport.mutex);
  if (!s_heldExport.done) return;
  s_heldExport.done = s_heldExport.running = false;
  const bool ok = s_heldExport.ok;
  const std::string file = s_heldExport.file, detail = s_heldExport.detail;
  lock.unlock();
  s_heldExport.worker.join();
  exported(ok, file, detail);
}

bool exportWaiting() {
  std::lock_guard<std::mutex> lock(s_heldExport.mutex);
  return s_heldExport.running;
}

void exportLevel(const std::string& id) {
  takeExport();
  if (exportWaiting()) return;
  const std::string folder = exportsFolder();
  std::string detail;
  bool ok = false;
  std::string file;
  // An id reaches a path only as a level that exists here.
  if (!levelFolderId(id)) {
    detail = notALevel(id);
  } else {
    file = folder + "/" + id + ".cvlevel";
    port::files::makeFolders(folder, 0755);
    // Tried here; a level another program holds is waited for on a worker, the window drawing.
    ok = port::platform::exportLevelFile(id, file, &detail, LevelLock::Try);
    if (!ok && detail == levelBusyProblem(id)) {
      s_fileMessage = text("Экспорт ", "Exporting ") + id +
                      text("… ждём, пока уровень занят другой программой",
                           "… waiting while another program holds the level");
      {
        std::lock_guard<std::mutex> lock(s_heldExport.mutex);
        s_heldExport.running = true;
      }
      // Unlocked: a thread the system refuses runs the refusal here.
      s_heldExport.worker = port::threads::startWorker(
          "экспорт уровня",
          [id, file] {
            std::string why;
            const bool done = port::platform::exportLevelFile(id, file, &why);
            std::lock_guard<std::mutex> held(s_heldExport.mutex);
            s_heldExport.ok = done;
            s_heldExport.file = file;
            s_heldExport.detail = why;
            s_heldExport.done = true;
          },
          [file](const std::string& why) {
            std::lock_guard<std::mutex> held(s_heldExport.mutex);
            s_heldExport.ok = false;
            s_heldExport.file = file;
            s_heldExport.detail = why;
            s_heldExport.done = true;
          });
      return;
    }
  }
  exported(ok, file, detail);
}

void endLevelOperations() {
  // An export still waiting on another program's lock gives up at once.
  while (exportWaiting()) {
    {
      std::lock_guard<std::mutex> lock(s_heldExport.mutex);
      if (s_heldExport.done) break;
    }
    endLevelLockWaits();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  s_heldExport.worker.join();
  std::lock_guard<std::mutex> lock(s_heldExport.mutex);
  s_heldExport.running = s_heldExport.done = false;
}

void removeLevel(const std::string& id) {
  if (!deleteLevelFolder(id)) {
    s_fileMessage = text("Не удалось удалить ", "Could not delete ") + levelsDir() + "/" + id;
    return;
  }
  s_fileMessage = text("Уровень удалён: ", "Deleted the level ") + id;
}

void levelsFollowUp() {
  takeExport();
  bool sync = false;
  {
    std::lock_guard<std::mutex> lock(s_publish.mutex);
    if (s_publish.finished && !s_publish.synced) {
      s_publish.synced = true;
      sync = true;
    }
  }
  if (sync) port::online::cloud::syncLevels();
  sync = false;
  {
    std::lock_guard<std::mutex> lock(s_levelCheck.mutex);
    if (s_levelCheck.changes > 0) {
      s_levelCheck.changes = 0;
      sync = true;
    }
  }
  if (sync) port::online::cloud::syncLevels();
}

}  // namespace port::platform
