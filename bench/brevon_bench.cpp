// The game client on the game thread: making a request while the service is slow (against waiting
// for the answer, which the game must never do), and reading results while workers fill records.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "online/Brevon.h"
#include "online/BrevonRecords.h"
#include "online/Http.h"
#include "platform/settings/Settings.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "support/files/Files.h"
#include "support/gameclient/GameClient.h"
#include "support/service/ServiceProcess.h"

namespace {

template <class T>
using Held = midp::SafeReferenceCountedPointer<T>;

struct Setup {
  testsupport::TempDir dir;
  std::unique_ptr<testsupport::ServiceProcess> svc;
  testsupport::TestUser user;
  Setup() {
    ::setenv("OSTREL_DATA", (dir.path() + "/data").c_str(), 1);
    svc = std::make_unique<testsupport::ServiceProcess>();
    testsupport::useService(*svc);
    svc->control("POST", "/test/settings", R"({"logRequests":false})");
    user = svc->createUser("bench");
    testsupport::signIn(user.token);
    // A board of 50 entries for the readers.
    for (int i = 0; i < 50; ++i) {
      auto u = svc->createUser("runner" + std::to_string(i));
      svc->put("/games/clovent/leaderboards/level-1", "{\"score\":" + std::to_string(40000 + i) + "}", u.token);
    }
  }
};
Setup& setup() {
  static Setup s;
  return s;
}

// Each iteration makes a friends request whose answer the service holds back for 10 s.
void BM_ConstructWhileServiceDelays10s(benchmark::State& state) {
  Setup& s = setup();
  testsupport::fault(*s.svc, "/account/friends", "\"delayMs\":10000", -1);
  for (auto _ : state) {
    Held<Brevon::GetUserListRequest> r(new Brevon::GetUserListRequest({}));
    benchmark::DoNotOptimize(r->GetResult());
  }
  // The held-back answers are ended by a restart on the same data, and their workers with them.
  s.svc->kill();
  s.svc->start();
  testsupport::useService(*s.svc);
  s.svc->control("POST", "/test/settings", R"({"logRequests":false})");
  testsupport::idle();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConstructWhileServiceDelays10s)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();

// The alternative: the same request made and waited for on the calling thread, with no delay.
void BM_BlockingFriendsRequestUndelayed(benchmark::State& state) {
  Setup& s = setup();
  const std::string url = s.svc->baseUrl() + "/account/friends";
  for (auto _ : state) {
    const auto r = port::online::request("GET", url, "", {"Authorization: Bearer " + s.user.token}, 15000);
    if (r.status != 200) state.SkipWithError("friends");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockingFriendsRequestUndelayed)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What the game reads each frame from a finished board: result, size and every entry's time.
void readBoard(benchmark::State& state, bool busy) {
  Setup& s = setup();
  Held<Brevon::GetLeaderboardRequest> board(new Brevon::GetLeaderboardRequest(nullptr, "highscore_level1", 50));
  while (board->GetResult() == 0) std::this_thread::yield();
  if (board->GetResult() != 1 || board->Size() != 50) state.SkipWithError("board");
  std::atomic<bool> stop{false};
  std::vector<std::thread> fillers;
  // Eight requests at a time fill records under the same lock, each started again when done.
  if (busy)
    for (int i = 0; i < 8; ++i)
      fillers.emplace_back([&] {
        while (!stop.load()) {
          Held<Brevon::GetLeaderboardRequest> r(new Brevon::GetLeaderboardRequest(nullptr, "highscore_level1", 50));
          while (r->GetResult() == 0 && !stop.load()) std::this_thread::yield();
        }
      });
  (void)s;
  for (auto _ : state) {
    int64_t sum = board->GetResult();
    const int n = board->Size();
    for (int i = 0; i < n; ++i) sum += board->GetStat(i)->GetValue() + board->GetUser(i)->GetDisplayName().size();
    benchmark::DoNotOptimize(sum);
  }
  stop.store(true);
  for (auto& t : fillers) t.join();
  testsupport::idle();
  state.SetItemsProcessed(state.iterations() * 50);
}
void BM_ReadBoardWhile8WorkersFill(benchmark::State& state) { readBoard(state, true); }
void BM_ReadBoardIdle(benchmark::State& state) { readBoard(state, false); }
BENCHMARK(BM_ReadBoardIdle)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadBoardWhile8WorkersFill)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
