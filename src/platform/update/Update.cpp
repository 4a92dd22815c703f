// The update check: the version rules, the feed, the change-log fallback and whether this
// installation can replace itself.
#include "platform/update/Update.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "online/Http.h"
#include "platform/settings/Settings.h"
#include "platform/update/Signature.h"
#include "platform/update/UpdateState.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace port::platform::update {

namespace detail {

Module& module() {
  static Module m;
  return m;
}

void set(const Status& s) {
  Module& m = module();
  std::lock_guard<std::mutex> lock(m.mutex);
  m.status = s;
}

std::string feedOverride() {
  const char* v = std::getenv("OSTREL_UPDATE_URL");
  return v != nullptr && *v != 0 ? std::string(v) : std::string();
}

void log(const std::string& text) { port::log::print("ostrel: обновление: %s\n", text.c_str()); }

}  // namespace detail

using detail::log;
using detail::module;

namespace {

constexpr int64_t kCheckTimeoutMs = 15000;
// The service that answers the program's online calls also keeps its releases.
constexpr const char* kReleaseHost = "https://online.corvanta.invalid";
constexpr const char* kRepository = "/corvanta/corvanta";

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

bool validKey() {
  std::array<uint8_t, 32> key;
  return keyFromHex(keyHex(), &key);
}

// The folder a probe file goes into: the target folder itself, or the folder of the file.
std::string probeFolder(const std::string& target, bool folder) {
  if (folder) return target;
  const size_t slash = target.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return target.substr(0, slash);
}

bool canWrite(const std::string& dir) {
  const std::string probe = dir + "/.corvanta-update-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::string statusText(const online::Response& r) {
  return !r.error.empty() ? r.error : "HTTP " + std::to_string(r.status);
}

// What an install replaces: OSTREL_UPDATE_TARGET ("appimage:<file>" or "zip:<folder>"), else the
// AppImage this process runs from; empty when neither.
void chooseTarget(std::string* target, bool* folder) {
  target->clear();
  *folder = false;
  const std::string named = env("OSTREL_UPDATE_TARGET");
  if (!named.empty()) {
    if (named.rfind("appimage:", 0) == 0) {
      *target = named.substr(9);
    } else if (named.rfind("zip:", 0) == 0) {
      *target = named.substr(4);
      *folder = !target->empty();
    }
  } else {
    *target = env("APPIMAGE");
  }
}

// Each ending's log line is written before its state is set: whoever sees the state sees the line.
void runCheck() {
  Status s;
  s.state = 1;
  detail::set(s);

  std::string target;
  bool folder = false;
  chooseTarget(&target, &folder);
  {
    std::lock_guard<std::mutex> lock(module().mutex);
    module().target = target;
    module().folder = folder && !target.empty();
  }

  const std::string current = currentVersion();
  const Addresses at = builtInAddresses();
  const std::string own = detail::feedOverride();
  const online::Response feed =
      online::request("GET", own.empty() ? at.feed : own, "", {"Accept: application/vnd.github+json"}, kCheckTimeoutMs);

  Release release;
  bool found = false;
  if (feed.status == 200 && readRelease(feed.body, folder, &release)) {
    if (release.page.empty()) release.page = at.releases;
    found = true;
  } else if ((feed.status == 429 || feed.status == 403) && own.empty()) {
    const online::Response changes = online::request("GET", at.changeLog, "", {}, kCheckTimeoutMs);
    std::string version, notes;
    if (changes.status == 200 && readChangeLog(changes.body, &version, &notes)) {
      port::log::print(
          "ostrel: обновление: API GitHub — HTTP %d (лимит запросов), выпуск — по CHANGELOG.md\n",
          feed.status);
      release.asset = assetName(version, folder);
      release.version = version;
      release.notes = notes;
      release.assetUrl = at.downloadBase + "v" + version + "/" + release.asset;
      release.page = at.pageBase + "v" + version;
      release.signatureUrl = release.assetUrl + ".sig";
      if (compareVersions(version, current) > 0) {
        // The change log may name a release whose files are not up yet.
        const std::string probe = target.empty()
                                      ? at.downloadBase + "v" + version + "/" + assetName(version, false) + ".sig"
                                      : release.signatureUrl;
        const online::Response sig = online::request("GET", probe, "", {}, kCheckTimeoutMs);
        if (sig.status != 200 || sig.body.size() != 64) {
          s.state = 2;
          log(version + " в CHANGELOG.md, но выпуск ещё не выложен");
          detail::set(s);
          return;
        }
      }
      found = true;
    }
  }
  if (!found) {
    s.state = feed.status == 404 ? 2 : 7;
    s.message = statusText(feed);
    log("выпуск не узнать — " + s.message);
    detail::set(s);
    return;
  }

  if (compareVersions(release.version, current) < 1) {
    s.state = 2;
    log(current + " — последняя (выпуск " + release.version + ")");
    detail::set(s);
    return;
  }

  s.version = release.version;
  s.notes = notesToText(release.notes);
  s.page = release.page;
  const bool files = !release.assetUrl.empty() && !release.signatureUrl.empty() && validKey();
  bool writable = false;
  if (!target.empty() && files) writable = canWrite(probeFolder(target, folder));
  s.canInstall = writable;
  const char* reason = target.empty()                 ? "эту установку не обновить, только скачать"
                       : release.assetUrl.empty()     ? "файла нет в выпуске"
                       : !files                       ? "подписи нет"
                       : !writable                    ? "в папку не записать"
                                                      : "можно поставить";
  log("есть " + release.version + " (это " + current + "); " + release.asset + " — " + reason);
  {
    std::lock_guard<std::mutex> lock(module().mutex);
    module().asset = release.asset;
    module().assetUrl = release.assetUrl;
    module().signatureUrl = release.signatureUrl;
  }
  s.state = 3;
  detail::set(s);
}

}  // namespace

void setup(int argc, char** argv, const char* version) {
  {
    auto& m = module();
    std::lock_guard<std::mutex> lock(m.mutex);
    m.arguments.assign(argv, argv + argc);
    m.noUpdate = false;
    for (int i = 1; i < argc; ++i) m.noUpdate = m.noUpdate || std::string(argv[i]) == "--no-update";
    if (version != nullptr && *version != 0) m.version = version;
  }
  // Before anything else reads the program's files, they are made whole again.
  std::string target;
  bool folder = false;
  chooseTarget(&target, &folder);
  recover(target, folder);
}

std::string currentVersion() {
  std::lock_guard<std::mutex> lock(module().mutex);
  return module().version;
}

bool enabled() {
  bool noUpdate;
  std::string version;
  {
    std::lock_guard<std::mutex> lock(module().mutex);
    noUpdate = module().noUpdate;
    version = module().version;
  }
  Version v;
  if (noUpdate || !parseVersion(version, &v)) return false;
  if (std::getenv("FLATPAK_ID") != nullptr) return false;
  return settings::get("check_updates", "on") != "off";
}

void check(bool) {
  if (!enabled()) return;
  {
    std::lock_guard<std::mutex> lock(module().mutex);
    if (module().started) return;
    module().started = true;
    module().status.state = 1;
  }
  port::threads::startDetached("проверка обновлений", runCheck, [](const std::string&) {
    std::lock_guard<std::mutex> lock(module().mutex);
    module().status.state = 0;
  });
}

Status status() {
  std::lock_guard<std::mutex> lock(module().mutex);
  return module().status;
}

void cleanup() {}

Addresses builtInAddresses() {
  {
    std::lock_guard<std::mutex> lock(module().mutex);
    if (module().addressesSet) return module().addresses;
  }
  const std::string repo = std::string(kReleaseHost) + kRepository;
  return {std::string(kReleaseHost) + "/repos" + kRepository + "/releases/latest", repo + "/releases",
          repo + "/releases/download/", repo + "/releases/tag/", repo + "/raw/main/CHANGELOG.md"};
}

void setBuiltInAddresses(const Addresses& addresses) {
  std::lock_guard<std::mutex> lock(module().mutex);
  module().addresses = addresses;
  module().addressesSet = true;
}

void resetForTest() {
  std::lock_guard<std::mutex> lock(module().mutex);
  // What setup took goes too: a version left behind would let the next window start a real check.
  module().version = detail::kUnsetVersion;
  module().arguments.clear();
  module().noUpdate = false;
  module().status = Status{};
  module().started = false;
  module().target.clear();
  module().folder = false;
  module().asset.clear();
  module().assetUrl.clear();
  module().signatureUrl.clear();
}

}  // namespace port::platform::update
