#include "platform/launcher/GameDownload.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>

#include "apple/files/Files.h"
#include "online/Http.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::platform {

GameDownload s_download;
uint32_t s_downloadStarted = 0;
uint32_t s_downloadCancelAfter = 0;
std::string s_downloadNote;
bool s_downloadOk = false;

std::string downloadDir() { return files::dataDir() + "/game"; }

std::string downloadPart() { return downloadDir() + "/download.part"; }

namespace {

void downloadWorker(std::string url) {
  std::string error;
  const bool ok = online::download(
      url, downloadPart(),
      [](long long now, long long total) {
        s_download.done.store(now);
        s_download.total.store(total);
        return !s_download.cancel.load();
      },
      &error, false);
  // A failed file is never resumed, so nothing of it is worth keeping.
  if (!ok) port::files::removeFile(downloadPart());
  {
    std::lock_guard<std::mutex> lock(s_download.mutex);
    s_download.error = ok ? std::string() : error.empty() ? std::string("?") : error;
  }
  s_download.finished.store(true);
}

}  // namespace

void startDownload(const std::string& url) {
  if (s_download.running.load()) return;
  s_download.thread.join();
  // A folder that cannot be made shows up as a file that cannot be created.
  files::makeFolders(downloadDir(), 0755);
  s_download.running.store(true);
  s_download.cancel.store(false);
  s_download.finished.store(false);
  s_download.done.store(0);
  s_download.total.store(0);
  s_downloadNote.clear();
  s_downloadStarted = port::clock::ticksMs();
  port::log::text("ostrel: копия игры — качаю по ссылке игрока\n");
  // A download that fails in any way ends with its reason, as any failed download does.
  s_download.thread = threads::startWorker(
      "копия игры", [url] { downloadWorker(url); },
      [](const std::string& why) {
        {
          std::lock_guard<std::mutex> lock(s_download.mutex);
          s_download.error = why;
        }
        s_download.finished.store(true);
      });
}

}  // namespace port::platform
