// The queue of achievement unlocks and progress in the player folder, and the worker that sends
// it to the service one item at a time. Nothing is sent straight away, so nothing is lost while
// offline, signed out or when the program ends.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "apple/files/Files.h"
#include "online/AchievementFiles.h"
#include "online/Achievements.h"
#include "online/Http.h"
#include "online/Json.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace port::achievements {

namespace {

constexpr int64_t kTimeoutMs = 15000;

// Guards both files and s_lastError.
std::mutex s_mutex;
std::atomic<bool> s_again{false};
std::atomic<bool> s_flushing{false};
// Never destroyed: a worker may still finish its pass while the program ends.
std::string& s_lastError = *new std::string;

// Where and as whom the next pass sends: the latest flush request's, so that a pass begun for one
// account never goes on sending for the next one signed in. Guarded by s_mutex.
struct Target {
  std::string server, token, account;
};
Target& s_target = *new Target;

std::string readWhole(const std::string& path) {
  std::string text;
  return readWholeFile(path, &text) ? text : std::string();
}

// The whole text through a new file renamed over path; the old file stays on any failure.
bool writeText(const std::string& path, const std::string& text) {
  return port::files::writeAtomically(path, text.data(), text.size(), 0600);
}

// Callers hold s_mutex.
std::vector<Item> loadQueue() { return parseQueue(readWhole(queuePath())); }

void saveQueue(const std::vector<Item>& items) {
  const std::string path = queuePath();
  if (!writeText(path, queueText(items)))
    port::log::print("ostrel: ачивки: очередь не записана (%s)\n", path.c_str());
}

Sent loadSent(const std::string& account) { return parseSent(readWhole(sentPath()), account); }

void merge(const Item& item) {
  if (!validKey(item.key)) {
    port::log::print("ostrel: ачивки: ключ «%s» не годится для сервера — не в очереди\n", item.key.c_str());
    return;
  }
  std::lock_guard<std::mutex> lock(s_mutex);
  std::vector<Item> queue = loadQueue();
  mergeItem(&queue, item);
  saveQueue(queue);
}

// Drops what was sent: the same key and unlock, and progress not above what went out. A change
// merged while the send was on its way stays for the next pass.
void removeSent(const Item& sent) {
  std::vector<Item> queue = loadQueue();
  const size_t before = queue.size();
  std::erase_if(queue, [&](const Item& q) {
    return q.key == sent.key && q.unlockedAt == sent.unlockedAt && q.current <= sent.current;
  });
  if (queue.size() != before) saveQueue(queue);
}

std::string baseOf(const std::string& server) {
  std::string base = server;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/games/" + kGameId + "/achievements/";
}

void onePass(const std::string& server, const std::string& token, const std::string& account) {
  std::vector<Item> snapshot;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    snapshot = loadQueue();
  }
  std::string error;
  const std::vector<std::string> headers = {"Authorization: Bearer " + token};
  for (const Item& item : snapshot) {
    const online::Response r =
        online::request("PUT", baseOf(server) + percentEncode(item.key), sendBody(item), headers, kTimeoutMs);
    if (r.status == 200) {
      std::lock_guard<std::mutex> lock(s_mutex);
      Sent sent = loadSent(account);
      SentState& s = sent.sent[item.key];
      if (item.unlockedAt >= 0) s.unlocked = true;
      if (item.current > s.current) s.current = item.current;
      writeText(sentPath(), sentText(sent));
      removeSent(item);
    } else if (r.status == 404) {
      port::log::print("ostrel: ачивки: на сервере нет «%s» — убрана из очереди\n", item.key.c_str());
      std::lock_guard<std::mutex> lock(s_mutex);
      removeSent(item);
    } else {
      error = online::errorOf(r.status, r.body, r.error);
      break;
    }
  }
  std::lock_guard<std::mutex> lock(s_mutex);
  s_lastError = error;
  if (!error.empty()) port::log::print("ostrel: ачивки: не отправлены: %s\n", error.c_str());
}

void worker() {
  auto pass = [] {
    Target target;
    {
      std::lock_guard<std::mutex> lock(s_mutex);
      target = s_target;
    }
    onePass(target.server, target.token, target.account);
  };
  do {
    while (s_again.exchange(false)) pass();
    s_flushing.exchange(false);
    // A request that came in after the last check but found the flag still set.
  } while (s_again.load() && !s_flushing.exchange(true));
}

}  // namespace

std::string queuePath() { return port::files::dataDir() + "/achievements_queue.json"; }
std::string sentPath() { return port::files::dataDir() + "/achievements_sent.json"; }

void queueUnlock(const std::string& key, int64_t now) { merge(Item{key, now > 0 ? now : 0, -1}); }

void queueProgress(const std::string& key, int32_t value) { merge(Item{key, -1, value}); }

void queueFromSave(const std::string& account) {
  if (account.empty()) return;
  queueFromSave(account, catalog());
}

void queueFromSave(const std::string& account, const std::vector<Entry>& catalogue) {
  if (account.empty()) return;
  const Local local = readLocal();
  if (!local.ok) return;
  std::lock_guard<std::mutex> lock(s_mutex);
  const Sent sent = loadSent(account);
  std::vector<Item> queue = loadQueue();
  bool changed = false;
  for (const Entry& e : catalogue) {
    if (!validKey(e.key)) continue;
    const auto it = sent.sent.find(e.key);
    const SentState* s = it == sent.sent.end() ? nullptr : &it->second;
    if (e.index >= 0 && static_cast<size_t>(e.index) < local.unlocked.size() && local.unlocked[e.index]) {
      if (!s || !s->unlocked) {
        mergeItem(&queue, Item{e.key, 0, -1});
        changed = true;
      }
      continue;
    }
    if (e.target < 1) continue;
    const int32_t value = currentOf(e, local);
    if (value > 0 && value > (s ? s->current : -1)) {
      mergeItem(&queue, Item{e.key, -1, value});
      changed = true;
    }
  }
  if (changed) saveQueue(queue);
}

int pending() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return static_cast<int>(loadQueue().size());
}

void flushAsync(const std::string& server, const std::string& token, const std::string& account) {
  if (server.empty() || token.empty()) return;
  {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_target = Target{server, token, account};
  }
  s_again.exchange(true);
  if (s_flushing.exchange(true)) return;
  port::threads::startDetached("отправка достижений", worker, [](const std::string&) { s_flushing.store(false); });
}

bool flushing() { return s_flushing.load(); }

std::string lastError() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_lastError;
}

bool fetchMine(const std::string& server, const std::string& token, std::map<std::string, Remote>* out,
               std::string* error) {
  const online::Response r =
      online::request("GET", baseOf(server) + "me", "", {"Authorization: Bearer " + token}, kTimeoutMs);
  online::Json doc;
  if (r.status != 200 || !online::parseJson(r.body, &doc)) {
    if (error) *error = online::errorOf(r.status, r.body, r.error);
    return false;
  }
  out->clear();
  for (const online::Json& e : doc["achievements"].items()) {
    if (e.type() != online::Json::Object) continue;
    Remote remote;
    remote.unlocked = e["unlocked"].type() == online::Json::Bool && e["unlocked"].boolean();
    remote.unlockedAt = e["unlockedAt"].str();
    const online::Json& c = e["current"];
    const int64_t v = c.integer(-1);
    remote.current = c.type() == online::Json::Number && c.number() == static_cast<double>(v) &&
                             v >= INT32_MIN && v <= INT32_MAX
                         ? static_cast<int32_t>(v)
                         : -1;
    (*out)[e["key"].str()] = remote;
  }
  return true;
}

}  // namespace port::achievements
