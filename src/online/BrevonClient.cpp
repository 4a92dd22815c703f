// The game client's framework (tables, request life, workers), users and friends.
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <thread>

#include "online/BrevonRecords.h"
#include "online/Http.h"
#include "online/Json.h"
#include "online/Online.h"
#include "online/ServerText.h"
#include "orvo/Account.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace Brevon {

namespace detail {

// Made once and never destroyed: detached workers may still lock and write them while the
// process exits.
namespace {
struct Tables {
  std::recursive_mutex mu;
  Table<State> requests;
  Table<UserInfo> users;
  Table<StatInfo> stats;
  Table<ChallengeInfo> challenges;
  std::mutex workersMu;
  std::condition_variable workersDone;
  int workers = 0;
  std::string empty;
};
Tables& tables() {
  static Tables* const t = new Tables;
  return *t;
}

int noCanvasScore(int v, int) { return -v; }
GameLink const kNoGame{
    [] { return false; }, noCanvasScore, noCanvasScore, [](std::map<std::string, std::string>) {},
    [] { return false; }, [](std::string const&) { return false; }};
std::atomic<GameLink const*> s_game{&kNoGame};

PlayerLevelLink const kNoPlayerLevel{[] { return false; }, [] { return std::string(); }};
std::atomic<PlayerLevelLink const*> s_playerLevel{&kNoPlayerLevel};

// The token the service last refused; written by the workers, read on the game thread.
struct Refused {
  std::mutex mu;
  std::string token;
};
Refused& refused() {
  static Refused* const r = new Refused;
  return *r;
}
}  // namespace

std::recursive_mutex& mu() { return tables().mu; }
Table<State>& requests() { return tables().requests; }
Table<UserInfo>& users() { return tables().users; }
Table<StatInfo>& stats() { return tables().stats; }
Table<ChallengeInfo>& challenges() { return tables().challenges; }
std::string const& empty() { return tables().empty; }
GameLink const& game() { return *s_game.load(); }

std::shared_ptr<State> begin(Request* request) {
  return registerRecord(requests(), static_cast<void const*>(request));
}

void setResult(State& state, bool ok) {
  std::lock_guard<std::recursive_mutex> lock(mu());
  state.result = ok ? 1 : 2;
}

void finish(Request* request, bool ok) { setResult(*begin(request), ok); }

void run(std::function<void()> work) {
  Tables& t = tables();
  {
    std::lock_guard<std::mutex> lock(t.workersMu);
    ++t.workers;
  }
  port::threads::startDetached("запрос к серверу", [work = std::move(work)]() mutable {
    work();
    work = nullptr;  // the records go before the worker counts as done
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.workersMu);
    if (--t.workers == 0) t.workersDone.notify_all();
  }, [](const std::string&) {
    Tables& t = tables();
    std::lock_guard<std::mutex> lock(t.workersMu);
    if (--t.workers == 0) t.workersDone.notify_all();
  });
}

int runningWorkers() {
  std::lock_guard<std::mutex> lock(tables().workersMu);
  return tables().workers;
}

bool waitForWorkers(std::chrono::milliseconds limit) {
  Tables& t = tables();
  std::unique_lock<std::mutex> lock(t.workersMu);
  return t.workersDone.wait_for(lock, limit, [&] { return t.workers == 0; });
}

std::string gameUrl() { return port::online::serverUrl() + "/games/clovent"; }

void logFailure(char const* subject, int status, std::string const& body, std::string const& transportError) {
  port::log::print("ostrel: онлайн: %s: %s\n", subject,
                   port::online::errorOf(status, body, transportError).c_str());
}

std::vector<std::string> bearer(std::string const& token) { return {"Authorization: Bearer " + token}; }

void tokenRefused(std::string const& token) {
  if (token.empty()) return;
  std::lock_guard<std::mutex> lock(refused().mu);
  refused().token = token;
}

port::online::Response signedRequest(char const* method, std::string const& address, std::string const& body,
                                     std::string const& token) {
  port::online::Response r = port::online::request(method, address, body, bearer(token), kTimeoutMs);
  if (r.status == 401) tokenRefused(token);
  return r;
}

std::string boardFor(int levelIndex) {
  PlayerLevelLink const* p = s_playerLevel.load();
  if (p->playing()) return p->board();
  return "level-" + std::to_string(levelIndex + 1);
}

BoardUser::BoardUser(std::shared_ptr<UserInfo> info) { registerRecord(users(), static_cast<User const*>(this), info); }

}  // namespace detail

using namespace detail;

void registerGameLink(GameLink const* link) { s_game.store(link ? link : &kNoGame); }
void registerPlayerLevelLink(PlayerLevelLink const* link) { s_playerLevel.store(link ? link : &kNoPlayerLevel); }

std::string sessionToken() {
  std::string token = port::online::token();
  std::lock_guard<std::mutex> lock(refused().mu);
  return token == refused().token ? std::string() : token;
}

// Request

Request::~Request() { unregisterRecord(requests(), static_cast<void const*>(this)); }

int32_t Request::GetResult() {
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = requests().find(static_cast<void const*>(this));
  return it == requests().end() ? 2 : it->second->result;
}

std::string const& Request::GetErrorType() const { return empty(); }

Token::Token(std::string const&, std::string const&) { finish(this, !sessionToken().empty()); }

bool Token::IsValid() const {
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = requests().find(static_cast<Request const*>(this));
  return it != requests().end() && it->second->result == 1;
}

// User

User::~User() { unregisterRecord(users(), static_cast<void const*>(this)); }

std::string const& User::GetBrevonID() const {
  auto info = lookup(users(), this);
  // The record outlives the reference: the table or the request's State holds it while the
  // caller may still read.
  return info ? info->id : empty();
}

bool User::IsValid() const {
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = users().find(this);
  return it != users().end() && it->second->valid;
}

std::string const& User::GetDisplayName() const {
  auto info = lookup(users(), this);
  return info ? info->displayName : empty();
}

bool UserRequest::IsValid() { return User::IsValid(); }

GetUserRequest::GetUserRequest(bool) {
  auto info = registerRecord(users(), static_cast<User const*>(this));
  auto state = begin(this);
  const std::string token = sessionToken();
  const std::string server = port::online::serverUrl();
  if (token.empty()) {
    setResult(*state, false);
    return;
  }
  run([state, info, token, server] {
    port::online::Account account;
    bool unauthorised = false;
    std::string error;
    const bool ok = port::online::fetchAccount(server, token, &account, &unauthorised, &error);
    if (unauthorised) tokenRefused(token);
    if (ok) {
      std::lock_guard<std::recursive_mutex> lock(mu());
      info->id = account.id;
      info->displayName = account.userName;
      info->valid = true;
    } else {
      port::log::print("ostrel: онлайн: %s: %s\n",
                       unauthorised ? "вход отозван на сайте — войдите заново в лаунчере" : "аккаунт",
                       error.c_str());
    }
    setResult(*state, ok);
  });
}

// A fresh empty record, so that nothing an earlier object at this address left is read.
GetUserRequest::GetUserRequest(int64_t, bool) {
  registerRecord(users(), static_cast<User const*>(this));
  finish(this, false);
}

PostUserRequest::PostUserRequest(std::string const&) {
  registerRecord(users(), static_cast<User const*>(this));
  finish(this, false);
}

// Friends

int32_t UserList::Size() const {
  auto const* request = static_cast<Request const*>(static_cast<GetUserListRequest const*>(this));
  auto state = lookup(requests(), request);
  std::lock_guard<std::recursive_mutex> lock(mu());
  return state && state->result == 1 ? static_cast<int32_t>(state->users.size()) : 0;
}

User* UserList::GetBrevonUser(int32_t index) {
  auto const* request = static_cast<Request const*>(static_cast<GetUserListRequest const*>(this));
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = requests().find(request);
  if (it == requests().end() || index < 0 || static_cast<size_t>(index) >= it->second->users.size()) return nullptr;
  return it->second->users[index].get();
}

GetUserListRequest::GetUserListRequest(std::vector<int64_t> const&) {
  auto state = begin(this);
  const std::string token = sessionToken();
  if (token.empty()) {
    setResult(*state, false);
    return;
  }
  const std::string address = port::online::serverUrl() + "/account/friends";
  run([state, address, token] {
    const port::online::Response r = signedRequest("GET", address, "", token);
    port::online::Json answer;
    const bool ok = r.status == 200 && port::online::parseJson(r.body, &answer);
    if (ok) {
      std::lock_guard<std::recursive_mutex> lock(mu());
      // An answer that is not an array has no elements: an empty list.
      for (port::online::Json const& e : answer.items()) {
        auto info = std::make_shared<UserInfo>();
        info->id = e["id"].str();
        info->displayName = port::online::printable(e["userName"].str());
        info->valid = !info->id.empty();
        state->users.push_back(std::make_unique<BoardUser>(info));
      }
    } else {
      logFailure("друзья", r.status, r.body, r.error);
    }
    setResult(*state, ok);
  });
}

}  // namespace Brevon
