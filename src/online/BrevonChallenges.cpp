// Challenges between players and the once-a-minute poll that brings received ones to the game.
#include <atomic>
#include <set>

#include "online/BrevonRecords.h"
#include "online/Http.h"
#include "online/Json.h"
#include "online/Online.h"
#include "runtime/core/Clock.h"

namespace Brevon {

using namespace detail;

Challenge::~Challenge() { unregisterRecord(challenges(), static_cast<void const*>(this)); }

int32_t Challenge::GetDecodedData(uint8_t const** out) const {
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = challenges().find(this);
  if (it == challenges().end() || it->second->replay.empty()) return 0;
  if (out != nullptr) *out = reinterpret_cast<uint8_t const*>(it->second->replay.data());
  return static_cast<int32_t>(it->second->replay.size());
}

std::string const& Challenge::GetStatTypeCode() const {
  auto info = lookup(challenges(), this);
  return info ? info->code : empty();
}

int32_t Challenge::GetValue() const {
  std::lock_guard<std::recursive_mutex> lock(mu());
  auto it = challenges().find(this);
  return it == challenges().end() ? 0 : it->second->score;
}

PostChallenge::PostChallenge(Token*, std::string const&, std::string const& statCode, std::string const& toUserId,
                             int32_t timeMillis, std::string const& comment, int32_t replayLength, void const* replay) {
  auto state = begin(this);
  const std::string token = Brevon::sessionToken();
  const int level = levelOfCode(statCode);
  if (replayLength <= 0 || replay == nullptr || level < 0 || token.empty()) {
    setResult(*state, false);
    return;
  }
  const std::string board = boardFor(level);
  if (!plainId(board)) {
    setResult(*state, false);
    return;
  }
  std::string body = "{\"toUserId\":" + port::online::jsonString(toUserId) +
                     ",\"board\":" + port::online::jsonString(board) + ",\"score\":" + std::to_string(timeMillis) +
                     ",\"comment\":" + port::online::jsonString(comment) + ",\"replay\":\"" +
                     port::online::base64Encode(replay, static_cast<size_t>(replayLength)) + "\"}";
  const std::string address = gameUrl() + "/challenges";
  run([state, address, body = std::move(body), token] {
    const port::online::Response r = signedRequest("POST", address, body, token);
    const bool ok = r.status == 200 || r.status == 201;
    if (!ok) logFailure("вызов другу", r.status, r.body, r.error);
    setResult(*state, ok);
  });
}

GetChallenge::GetChallenge(Token*, std::string const&, std::string const& challengeId) {
  auto info = registerRecord(challenges(), static_cast<Challenge const*>(this));
  auto state = begin(this);
  const std::string token = Brevon::sessionToken();
  if (token.empty() || !plainId(challengeId)) {
    setResult(*state, false);
    return;
  }
  const std::string address = gameUrl() + "/challenges/" + escapeUrl(challengeId);
  run([state, info, address, token] {
    const port::online::Response r = signedRequest("GET", address, "", token);
    port::online::Json answer;
    std::string replay;
    const bool ok = r.status == 200 && port::online::parseJson(r.body, &answer) &&
                    port::online::base64Decode(answer["replay"].str(), &replay);
    if (ok) {
      std::lock_guard<std::recursive_mutex> lock(mu());
      info->code = challengeCode(answer["board"].str());
      info->score = static_cast<int32_t>(answer["score"].integer(0));
      info->replay = std::move(replay);
    } else {
      logFailure("вызов", r.status, r.body, r.error);
    }
    setResult(*state, ok);
  });
}

}  // namespace Brevon

namespace port::online {

namespace {

struct Incoming {
  std::string id, text;
};

// Kept for the life of the process: the fetch thread may still be storing at exit.
struct Poll {
  std::mutex mu;                  // guards incoming and handed
  std::vector<Incoming> incoming;
  std::set<std::string> handed;   // ids given to the game in this run
  std::atomic<bool> fetching{false};
  std::atomic<PollClock> clock{nullptr};
  // Game thread only.
  bool started = false;
  std::chrono::steady_clock::time_point next;
};
Poll& poll() {
  static Poll* const p = new Poll;
  return *p;
}

std::chrono::steady_clock::time_point now() {
  PollClock c = poll().clock.load();
  return c ? c() : port::clock::now();
}

void fetchIncoming(std::string const& address, std::string const& token) {
  const Response r = Brevon::detail::signedRequest("GET", address, "", token);
  Json answer;
  if (r.status == 200 && parseJson(r.body, &answer)) {
    Poll& p = poll();
    auto found = Brevon::detail::incomingOf(answer);
    std::lock_guard<std::mutex> lock(p.mu);
    for (auto& [id, text] : found) p.incoming.push_back({std::move(id), std::move(text)});
  } else if (r.status != 401) {
    Brevon::detail::logFailure("пришедшие вызовы", r.status, r.body, r.error);
  }
  poll().fetching.store(false);
}

}  // namespace

void setPollClock(PollClock clock) {
  Poll& p = poll();
  p.clock.store(clock);
  p.started = false;
  std::lock_guard<std::mutex> lock(p.mu);
  p.incoming.clear();
  p.handed.clear();
}

void frame() {
  Poll& p = poll();
  const auto t = now();
  if (!p.started) {
    p.started = true;
    p.next = t + std::chrono::seconds(5);
  }
  Brevon::GameLink const& game = Brevon::detail::game();
  if (!game.hasCanvas()) return;
  {
    std::lock_guard<std::mutex> lock(p.mu);
    bool any = false;
    for (Incoming const& in : p.incoming) {
      // The service lists a challenge until it is fetched: each reaches the game once.
      if (p.handed.count(in.id) != 0 || game.challengeQueued(in.id)) continue;
      p.handed.insert(in.id);
      game.receivedNotification({{"challengeId", in.id}, {"alert", in.text}});
      any = true;
    }
    if (any) game.savePendingChallenges();
    p.incoming.clear();
  }
  if (t < p.next || p.fetching.load()) return;
  p.next = t + std::chrono::seconds(60);
  const std::string token = Brevon::sessionToken();
  if (token.empty()) return;
  p.fetching.exchange(true);
  const std::string address = Brevon::detail::gameUrl() + "/challenges/incoming";
  Brevon::detail::run([address, token] { fetchIncoming(address, token); });
}

}  // namespace port::online
