// The service under bad input, crashes, idle crowds and stops; and the test control's faults and
// request log that the clients' tests rely on.
#include "service/ServiceTestClients.h"
#include "service/Crypto.h"
#include "support/service/ServiceProcess.h"
#include "support/service/WebSocketClient.h"
#include "support/wait/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

using servicetest::connectTo;
using servicetest::rawExchange;
using testsupport::HttpResult;
using testsupport::ServiceProcess;
namespace json = boost::json;

namespace {

using servicetest::str;

// Players posting ever faster scores side by side, each answered post remembered, until end().
struct PostingPlayers {
  ServiceProcess& svc;
  int boards;
  std::vector<testsupport::TestUser> users;
  std::mutex mu;
  std::map<std::pair<size_t, std::string>, int64_t> answeredBest;  // (player, board) -> score
  std::atomic<int> answered{0};
  std::atomic<int> failed{0};  // answered 500 (lost) or 503 (refused while the database is read again)
  std::atomic<bool> over{false};
  std::vector<std::thread> writers;

  PostingPlayers(ServiceProcess& s, std::string const& prefix, size_t players, int boardCount)
      : svc(s), boards(boardCount) {
    for (size_t p = 0; p < players; ++p) users.push_back(svc.createUser(prefix + std::to_string(p)));
    for (size_t p = 0; p < players; ++p)
      writers.emplace_back([this, p] {
        // Each post is faster than the last, so each is kept.
        for (int i = 0; i < 5000 && !over; ++i) {
          std::string board = "level-" + std::to_string(1 + (i + static_cast<int>(p)) % boards);
          int64_t score = 1000000 - i;
          auto b = svc.put("/games/clovent/leaderboards/" + board,
                           "{\"score\":" + std::to_string(score) + "}", users[p].token);
          if (b.status == 500 || b.status == 503) ++failed;
          if (b.status != 200) continue;
          std::lock_guard<std::mutex> lock(mu);
          answeredBest[{p, board}] = score;
          ++answered;
        }
      });
  }
  ~PostingPlayers() { end(); }
  void end() {
    over = true;
    for (auto& w : writers)
      if (w.joinable()) w.join();
  }
  // Every answered post is on its board (a later one, sent but not answered, may have landed too).
  void expectKept() {
    for (auto const& [key, score] : answeredBest) {
      auto const& [p, board] = key;
      auto entries =
          svc.get("/games/clovent/leaderboards/" + board + "?limit=100").json().at("entries").as_array();
      auto it = std::find_if(entries.begin(), entries.end(),
                             [&](auto const& e) { return str(e, "userId") == users[p].id; });
      ASSERT_NE(it, entries.end()) << board << " lost player " << p;
      EXPECT_LE(it->at("score").as_int64(), score) << board << " player " << p;
    }
  }
};

}  // namespace

TEST(ServiceRobustness, EveryAnsweredWriteSurvivesAKill) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::mutex mu;
  std::map<std::string, std::string> stored;  // path -> content, for answered uploads
  std::map<std::string, int64_t> posted;      // board -> score, for answered posts
  std::atomic<int> answered{0};
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 200 && !stop; ++i) {
      std::string path = "slots/f" + std::to_string(i);
      std::string content(1000 + i * 97, static_cast<char>('a' + i % 26));
      auto r = svc.put("/games/clovent/storage/save/file?path=" + path, content, ann.token, "application/octet-stream");
      if (r.status == 200) {
        std::lock_guard<std::mutex> lock(mu);
        stored[path] = content;
        ++answered;
      }
      std::string board = "level-" + std::to_string(1 + i % 100);
      auto b = svc.put("/games/clovent/leaderboards/" + board, "{\"score\":" + std::to_string(100000 - i) + "}", ann.token);
      if (b.status == 200) {
        std::lock_guard<std::mutex> lock(mu);
        posted[board] = 100000 - i;
        ++answered;
      }
    }
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return answered >= 150; }));
  svc.kill();
  stop = true;
  writer.join();
  svc.start();

  auto list = svc.get("/games/clovent/storage/save", ann.token).json();
  std::map<std::string, std::string> listed;
  for (auto const& f : list.at("files").as_array()) listed[str(f, "path")] = str(f, "sha256");
  for (auto const& [path, content] : stored) {
    ASSERT_TRUE(listed.count(path)) << path;
    auto got = svc.get("/games/clovent/storage/save/file?path=" + path, ann.token);
    ASSERT_EQ(got.status, 200) << path;
    EXPECT_EQ(got.body, content) << path;
  }
  // Whatever the listing names is whole, answered or not.
  for (auto const& [path, sha] : listed) {
    auto got = svc.get("/games/clovent/storage/save/file?path=" + path, ann.token);
    EXPECT_EQ(got.status, 200) << path;
    size_t i = std::stoul(path.substr(7));
    EXPECT_EQ(got.body.size(), 1000 + i * 97) << path;
  }
  for (auto const& [board, score] : posted) {
    auto e = svc.get("/games/clovent/leaderboards/" + board + "?limit=5").json().at("entries").as_array();
    ASSERT_FALSE(e.empty()) << board;
    EXPECT_LE(e[0].at("score").as_int64(), score) << board;
  }
}

// Posts from many players at once share commits; a kill among them still keeps every one answered.
TEST(ServiceRobustness, EveryAnsweredPostOfManyAtOnceSurvivesAKill) {
  ServiceProcess svc;
  PostingPlayers players(svc, "runner", 8, 20);
  ASSERT_TRUE(testsupport::waitUntil([&] { return players.answered >= 400; }));
  svc.kill();
  players.end();
  svc.start();
  players.expectKept();
}

// Files overwritten by many writers at once: the one a new version replaces is removed only once
// the row naming the new one is committed, so a kill among them leaves no row without its file.
TEST(ServiceRobustness, OverwrittenFilesKeepTheirRowsWholeThroughAKill) {
  ServiceProcess svc;
  constexpr int kWriters = 16;
  std::vector<testsupport::TestUser> users;
  for (int w = 0; w < kWriters; ++w) users.push_back(svc.createUser("saver" + std::to_string(w)));
  std::mutex mu;
  std::map<int, std::string> answered;  // writer -> content last answered
  std::atomic<int> answers{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 5000 && !stop; ++i) {
        // Each version's content differs, so each names a file of its own.
        std::string content = "writer " + std::to_string(w) + " version " + std::to_string(i);
        auto r = svc.put("/games/clovent/storage/save/file?path=slots/slot.sav", content, users[w].token,
                         "application/octet-stream");
        if (r.status != 200) break;
        std::lock_guard<std::mutex> lock(mu);
        answered[w] = content;
        ++answers;
      }
    });
  }
  ASSERT_TRUE(testsupport::waitUntil([&] { return answers >= 600; }));
  svc.kill();
  stop = true;
  for (auto& t : writers) t.join();
  svc.start();

  for (int w = 0; w < kWriters; ++w) {
    auto got = svc.get("/games/clovent/storage/save/file?path=slots/slot.sav", users[w].token);
    ASSERT_EQ(got.status, 200) << "writer " << w << ": " << got.body;
    if (!answered.count(w)) continue;
    // The last answered version, or one sent after it and not answered before the kill.
    auto const& last = answered[w];
    auto number = [](std::string const& c) { return std::stoi(c.substr(c.rfind(' ') + 1)); };
    EXPECT_EQ(got.body.rfind("writer " + std::to_string(w) + " version ", 0), 0u) << got.body;
    EXPECT_GE(number(got.body), number(last)) << "writer " << w;
  }
}

TEST(ServiceRobustness, BadRequestsGetTheirStatusAndTheServiceGoesOn) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  // Over the 64 MiB cap, told by the header: 413 before the body is read.
  std::string over = rawExchange(svc.port(), "PUT /games/clovent/storage/save/file?path=a HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                                                 ann.token + "\r\nContent-Length: 67108865\r\n\r\n");
  EXPECT_EQ(over.rfind("HTTP/1.1 413", 0), 0u) << over.substr(0, 200);
  EXPECT_NE(over.find("\"message\""), std::string::npos);
  // Over the cap in chunks.
  std::string chunked = "PUT /games/clovent/storage/save/file?path=a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string piece(1 << 20, 'z');
  char head[32];
  std::snprintf(head, sizeof head, "%zx\r\n", piece.size());
  int fd = connectTo(svc.port());
  ASSERT_GE(fd, 0);
  (void)!write(fd, chunked.data(), chunked.size());
  std::string answer;
  for (int i = 0; i < 70 && answer.empty(); ++i) {
    std::string c = head + piece + "\r\n";
    if (write(fd, c.data(), c.size()) < 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      char buf[512];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) answer.assign(buf, static_cast<size_t>(n));
    }
  }
  if (answer.empty()) {
    char buf[512];
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30000) > 0) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) answer.assign(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 413", 0), 0u) << answer.substr(0, 100);
  // Not HTTP at all.
  EXPECT_EQ(rawExchange(svc.port(), "\x16\x03\x01 hello\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);

  // A token of another service is no token here.
  ServiceProcess other;
  auto stranger = other.createUser("ann");
  EXPECT_EQ(svc.get("/account/me", stranger.token).status, 401);
  EXPECT_EQ(svc.get("/account/me", ann.token).status, 200);
  EXPECT_EQ(svc.request("GET", "/account/me", "", {{"Authorization", "Basic " + ann.token}}).status, 401);
  EXPECT_EQ(svc.get("/nothing/here").status, 404);
  EXPECT_EQ(svc.get("/games/clovent/nothing").status, 404);
}

TEST(ServiceRobustness, IdleConnectionsAreFreedByTheirTimeOut) {
  ServiceProcess::Options o;
  o.args = {"--idle-timeout", "1", "--max-connections-per-address", "20000"};
  ServiceProcess svc(o);
  std::vector<int> fds;
  for (int i = 0; i < 10000; ++i) {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0) << i;
    fds.push_back(fd);
  }
  // Others are served meanwhile.
  EXPECT_EQ(svc.get("/health").status, 200);
  // Each silent connection is closed by the service: a read sees its end.
  size_t ended = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 60000) > 0) {
      char c;
      if (read(fd, &c, 1) <= 0) ++ended;
    }
    close(fd);
  }
  EXPECT_EQ(ended, fds.size());
  EXPECT_EQ(svc.get("/health").status, 200);
}

// A crowd of 8,000 kept-alive clients, each served once, then gone: the service's resident size
// comes back most of the way to where it was, as what the crowd made it hold is given back. (With
// the system's allocator it comes back whole: 12 MiB before, 54 with the crowd, 12 after; the
// address sanitizer's keeps more of its own.)
TEST(ServiceRobustness, ACrowdThatLeftLeavesNoMemoryHeld) {
  servicetest::LiveMemoryOnly live;
  ServiceProcess::Options o;
  o.args = {"--max-connections-per-address", "20000"};
  o.plainAllocator = true;
  ServiceProcess svc(o);
  ASSERT_EQ(svc.control("POST", "/test/settings", R"({"logRequests":false})").status, 200);
  int64_t const before = servicetest::residentKiB(svc.pid());
  std::string const health = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<int> fds;
  for (int i = 0; i < 8000; ++i) {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0) << i;
    ASSERT_TRUE(servicetest::sendAll(fd, health));
    fds.push_back(fd);
  }
  for (int fd : fds) EXPECT_EQ(servicetest::statusOf(servicetest::readHeader(fd)), 200);
  int64_t const during = servicetest::residentKiB(svc.pid());
  for (int fd : fds) close(fd);
  EXPECT_TRUE(testsupport::waitUntil([&] {
    return servicetest::residentKiB(svc.pid()) - before < (during - before) / 2;
  })) << before
      << " KiB before, " << during << " KiB with the crowd, " << servicetest::residentKiB(svc.pid())
      << " KiB after it left";
  EXPECT_EQ(svc.get("/health").status, 200);
}

// Requests in flight on every I/O thread are each finished.
TEST(ServiceRobustness, TermFinishesTheRequestInFlight) {
  ServiceProcess::Options o;
  o.args = {"--io-threads", "2"};
  ServiceProcess svc(o);
  constexpr int kSlow = 4;
  ASSERT_EQ(
      svc.control("POST", "/test/faults",
                  R"({"method":"GET","path":"/health","delayMs":1500,"times":)" + std::to_string(kSlow) + "}")
          .status,
      200);
  std::vector<std::atomic<int>> status(kSlow);
  std::vector<std::thread> slow;
  for (auto& s : status) {
    s = -1;
    slow.emplace_back([&] { s = svc.get("/health").status; });
  }
  // Once the service has the requests, stop it.
  ASSERT_TRUE(testsupport::waitUntil([&] {
    auto log = svc.control("GET", "/test/requests").json();
    return log.is_array() && std::count_if(log.as_array().begin(), log.as_array().end(), [](auto const& r) {
                               return str(r, "path") == "/health";
                             }) == kSlow;
  }));
  ::kill(svc.pid(), SIGTERM);
  for (auto& t : slow) t.join();
  for (auto& s : status) EXPECT_EQ(s, 200);
  EXPECT_EQ(svc.stop(), 0);
}

namespace {

// A write the service is sent, named for the test's messages.
struct Write {
  char const* what;
  std::string method, path, body;
};

}  // namespace

// A sync of the database's log that fails (the disk's I/O error, injected) fails the writes that
// waited for it, however they reached the log, and no write is answered as done until a sync
// succeeds again.
TEST(ServiceRobustness, AWriteWhoseLogSyncFailedIsAnswered500) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::vector<Write> const writes{
      {"board entry", "PUT", "/games/clovent/leaderboards/level-1", R"({"score":5000})"},
      {"stored file", "PUT", "/games/clovent/storage/save/file?path=a", "bytes"},
      {"achievement", "PUT", "/games/clovent/achievements/first-run", R"({"unlocked":true})"},
  };
  for (auto const& w : writes) {
    ASSERT_EQ(svc.control("POST", "/test/faults", R"({"logSyncFailures":1})").status, 200);
    auto failed = svc.request(w.method, w.path, w.body, {{"Authorization", "Bearer " + ann.token}});
    EXPECT_EQ(failed.status, 500) << w.what << ": " << failed.body;
    EXPECT_EQ(str(failed.json(), "message"), "Database error: the write could not be synced to disk") << w.what;
    auto again = svc.request(w.method, w.path, w.body, {{"Authorization", "Bearer " + ann.token}});
    EXPECT_EQ(again.status, 200) << w.what << ": " << again.body;
  }
  // Reads wait for no sync.
  ASSERT_EQ(svc.control("POST", "/test/faults", R"({"logSyncFailures":5})").status, 200);
  EXPECT_EQ(svc.get("/games/clovent/storage/save/file?path=a", ann.token).body, "bytes");
}

// A stored file, a level's map or a folder naming one that cannot be synced (injected) fails its
// write, and the same write again is done only once its syncs succeed: a name an earlier
// attempt left behind is not taken as on disk.
TEST(ServiceRobustness, AWriteWhoseFileOrFolderSyncFailedIsAnswered500) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::string const large = servicetest::pattern(2 << 20, 31);
  std::vector<Write> const writes{
      {"small stored file", "PUT", "/games/clovent/storage/save/file?path=a", "small bytes"},
      {"large stored file", "PUT", "/games/clovent/storage/save/file?path=b", large},
      {"level", "POST", "/games/clovent/levels", R"({"name":"one","data":"AAECAwQF"})"},
  };
  for (char const* fault : {R"({"fileSyncFailures":1})", R"({"folderSyncFailures":1})"}) {
    for (auto const& w : writes) {
      ASSERT_EQ(svc.control("POST", "/test/faults", fault).status, 200);
      auto failed = svc.request(w.method, w.path, w.body, {{"Authorization", "Bearer " + ann.token}});
      EXPECT_EQ(failed.status, 500) << w.what << " " << fault << ": " << failed.body;
      EXPECT_NE(str(failed.json(), "message"), "<none>") << w.what;
      ASSERT_EQ(svc.control("POST", "/test/faults", R"({"folderSyncFailures":1})").status, 200);
      auto still = svc.request(w.method, w.path, w.body, {{"Authorization", "Bearer " + ann.token}});
      EXPECT_EQ(still.status, 500) << w.what << " again, its folder unsynced: " << still.body;
      auto again = svc.request(w.method, w.path, w.body, {{"Authorization", "Bearer " + ann.token}});
      EXPECT_TRUE(again.status == 200 || again.status == 201) << w.what << ": " << again.status << " " << again.body;
    }
  }
  EXPECT_EQ(svc.get("/games/clovent/storage/save/file?path=b", ann.token).body, large);
  EXPECT_EQ(svc.control("POST", "/test/faults", R"({"fileSyncFailures":0,"folderSyncFailures":0})").status, 200);
}

// A removal whose log sync failed may be lost with the log: its file stays as long as a row may
// name it, through a restart too, and goes once a removal is on disk.
TEST(ServiceRobustness, AFileGoesOnceItsRemovalIsOnDisk) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::vector<std::pair<std::string, std::string>> const auth{{"Authorization", "Bearer " + ann.token}};
  auto put = svc.put("/games/clovent/storage/save/file?path=gone", "bytes to remove", ann.token, "application/octet-stream");
  ASSERT_EQ(put.status, 200) << put.body;
  std::string const sha = str(put.json(), "sha256");
  std::string const blob = svc.dataDir() + "/files/" + sha.substr(0, 2) + "/" + sha;
  ASSERT_TRUE(std::filesystem::exists(blob));
  ASSERT_EQ(svc.control("POST", "/test/faults", R"({"logSyncFailures":1})").status, 200);
  EXPECT_EQ(svc.request("DELETE", "/games/clovent/storage/save/file?path=gone", "", auth).status, 500);
  EXPECT_EQ(svc.request("PUT", "/games/clovent/leaderboards/level-1", R"({"score":5})", auth).status, 200);
  svc.kill();
  svc.start();
  auto listing = svc.get("/games/clovent/storage/save", ann.token);
  ASSERT_EQ(listing.status, 200) << listing.body;
  auto const files = listing.json();
  for (auto const& f : files.at("files").as_array()) {
    auto got = svc.get("/games/clovent/storage/save/file?path=" + str(f, "path"), ann.token);
    EXPECT_EQ(got.status, 200) << str(f, "path") << ": " << got.body;
  }
  ASSERT_EQ(svc.request("DELETE", "/games/clovent/storage/save/file?path=gone", "", auth).status, 200);
  EXPECT_TRUE(testsupport::waitUntil([&] { return !std::filesystem::exists(blob); }));
}

namespace {

json::object logSyncState(ServiceProcess const& svc) {
  return svc.control("GET", "/test/faults").json().at("logSync").as_object();
}

void setClock(ServiceProcess& svc, int64_t seconds) {
  ASSERT_EQ(svc.control("POST", "/test/settings", "{\"clock\":" + std::to_string(seconds) + "}").status, 200);
}

}  // namespace

// Once a log sync failed the log may have lost pages that a later sync does not bring back:
// writes are refused until the database is read again from its file, then taken.
TEST(ServiceRobustness, WritesAreRefusedUntilTheDatabaseIsReopened) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::vector<std::pair<std::string, std::string>> const auth{{"Authorization", "Bearer " + ann.token}};
  auto board = [&](int score) {
    return svc.request("PUT", "/games/clovent/leaderboards/level-1",
                       "{\"score\":" + std::to_string(score) + "}", auth);
  };
  int64_t clock = 1000000;
  setClock(svc, clock);
  // The failed write's sync, then the first two reopenings' syncs.
  ASSERT_EQ(svc.control("POST", "/test/faults", R"({"logSyncFailures":3})").status, 200);
  EXPECT_EQ(board(1).status, 500);
  for (int pause : {1, 2}) {
    ASSERT_TRUE(testsupport::waitUntil([&] {
      return logSyncState(svc).at("retryPause").as_int64() == pause;
    })) << pause;
    auto refused = board(2);
    EXPECT_EQ(refused.status, 503) << refused.body;
    EXPECT_NE(str(refused.json(), "message"), "<none>");
    EXPECT_TRUE(logSyncState(svc).at("writesRefused").as_bool());
    // Reads go on.
    EXPECT_EQ(svc.get("/account/me", ann.token).status, 200);
    clock += pause;
    setClock(svc, clock);
  }
  ASSERT_TRUE(testsupport::waitUntil([&] { return !logSyncState(svc).at("writesRefused").as_bool(); }));
  EXPECT_EQ(board(3).status, 200);
}

// A disk whose syncs keep failing is tried again after pauses that grow to a bound, each try one
// sync: the injected failures left count them.
TEST(ServiceRobustness, ADiskThatKeepsFailingIsRetriedAtABoundedRate) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  int64_t clock = 1000000;
  setClock(svc, clock);
  int const failures = 100000;
  ASSERT_EQ(
      svc.control("POST", "/test/faults", "{\"logSyncFailures\":" + std::to_string(failures) + "}").status,
      200);
  EXPECT_EQ(svc.put("/games/clovent/leaderboards/level-1", R"({"score":1})", ann.token).status, 500);
  int tries = 2;  // the write's sync and the reopening at once
  for (int pause : {1, 2, 4, 8, 16, 32, 60, 60, 60}) {
    ASSERT_TRUE(testsupport::waitUntil([&] {
      auto faults = svc.control("GET", "/test/faults").json().as_object();
      return faults.at("logSyncFailures").as_int64() == failures - tries &&
             faults.at("logSync").at("retryPause").as_int64() == pause;
    })) << "pause "
        << pause << ": " << svc.control("GET", "/test/faults").body;
    // A moment short of the pause starts no try.
    setClock(svc, clock + pause - 1);
    EXPECT_EQ(svc.put("/games/clovent/leaderboards/level-1", R"({"score":2})", ann.token).status, 503);
    EXPECT_EQ(svc.control("GET", "/test/faults").json().at("logSyncFailures").as_int64(), failures - tries);
    clock += pause;
    setClock(svc, clock);
    ++tries;
  }
  ASSERT_EQ(svc.control("POST", "/test/faults", R"({"logSyncFailures":0})").status, 200);
  ASSERT_TRUE(testsupport::waitUntil([&] { return logSyncState(svc).at("retryPause").as_int64() == 60; }));
  setClock(svc, clock + 60);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !logSyncState(svc).at("writesRefused").as_bool(); }));
  EXPECT_EQ(svc.put("/games/clovent/leaderboards/level-1", R"({"score":3})", ann.token).status, 200);
}

// A database that cannot be opened again after a failed log sync stops the service rather than
// serve writes it cannot keep.
TEST(ServiceRobustness, ADatabaseThatCannotBeOpenedAgainStopsTheService) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  // The connection keeps the files it has; opening the names again finds no database.
  std::string const db = svc.dataDir() + "/service.db";
  {
    std::FILE* f = std::fopen((db + ".other").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(std::string(8192, 'x').c_str(), f);
    std::fclose(f);
  }
  std::filesystem::rename(db + ".other", db);
  std::filesystem::remove(db + "-wal");
  ASSERT_EQ(svc.control("POST", "/test/faults", R"({"logSyncFailures":1})").status, 200);
  EXPECT_EQ(svc.put("/games/clovent/leaderboards/level-1", R"({"score":1})", ann.token).status, 500);
  EXPECT_TRUE(testsupport::waitUntil([&] { return svc.get("/health").status == 0; }));
  // A supervisor sees a failure, not a stop it asked for, however often it asks while the service
  // closes its data and exits: asked again while the process runs on, until its descriptor says it
  // has exited (not yet reaped, so the pid asked is still this one).
  int const exit = static_cast<int>(::syscall(SYS_pidfd_open, svc.pid(), 0));
  ASSERT_GE(exit, 0);
  for (pollfd p{exit, POLLIN, 0}; ::poll(&p, 1, 1) == 0;) ::kill(svc.pid(), SIGTERM);
  close(exit);
  EXPECT_EQ(svc.stop(), 1);
}

// The disk failing SQLite's own sync too, as the reopening copies the log back, is a failure that
// may pass: the service goes on serving reads, tries again after the pause and then takes writes.
TEST(ServiceRobustness, ADiskFailingTheReopeningsOwnSyncIsRetried) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  ASSERT_EQ(svc.put("/games/clovent/leaderboards/level-1", R"({"score":1})", ann.token).status, 200);
  int64_t const clock = 1000000;
  setClock(svc, clock);
  // The write's log sync, then the copy of the log into the database the reopening makes.
  ASSERT_EQ(svc.control("POST", "/test/faults", R"({"logSyncFailures":2})").status, 200);
  EXPECT_EQ(svc.put("/games/clovent/leaderboards/level-1", R"({"score":2})", ann.token).status, 500);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    auto faults = svc.control("GET", "/test/faults").json().as_object();
    return faults.at("logSyncFailures").as_int64() == 0 &&
           faults.at("logSync").at("retryPause").as_int64() == 1;
  })) << svc.control("GET", "/test/faults").body;
  EXPECT_TRUE(logSyncState(svc).at("writesRefused").as_bool());
  EXPECT_EQ(svc.get("/account/me", ann.token).status, 200);
  setClock(svc, clock + 1);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !logSyncState(svc).at("writesRefused").as_bool(); }));
  EXPECT_EQ(svc.put("/games/clovent/leaderboards/level-1", R"({"score":3})", ann.token).status, 200);
  EXPECT_EQ(svc.stop(), 0);
}

namespace {
// Players post on every I/O thread while log syncs fail, one a round; every write answered 200
// is there after the database was read again and after a kill.
void loseNoneToFailedSyncs(int ioThreads, int players, int rounds, int64_t quickSyncMicros) {
  ServiceProcess::Options o;
  o.args = {"--io-threads", std::to_string(ioThreads)};
  ServiceProcess svc(o);
  ASSERT_EQ(
      svc.control("POST", "/test/settings", "{\"quickSyncMicros\":" + std::to_string(quickSyncMicros) + "}")
          .status,
      200);
  PostingPlayers posting(svc, "syncer", static_cast<size_t>(players), 10);
  for (int round = 1; round <= rounds; ++round) {
    int const before = posting.answered;
    ASSERT_TRUE(testsupport::waitUntil([&] { return posting.answered >= before + 200; })) << "round " << round;
    ASSERT_EQ(svc.control("POST", "/test/faults", R"({"logSyncFailures":1})").status, 200);
    ASSERT_TRUE(testsupport::waitUntil([&] {
      return svc.control("GET", "/test/faults").json().at("logSyncFailures").as_int64() == 0;
    })) << "round " << round;
  }
  int const last = posting.answered;
  ASSERT_TRUE(testsupport::waitUntil([&] { return posting.answered >= last + 200; }));
  EXPECT_GT(posting.failed, 0);
  posting.end();
  {
    SCOPED_TRACE("served");
    posting.expectKept();
  }
  svc.kill();
  svc.start();
  SCOPED_TRACE("after a kill");
  posting.expectKept();
}
}  // namespace

// Where syncs are quick each I/O thread syncs for its own writes; a sync that fails there fails
// those writes, and no other thread's sync after it counts them as on disk.
TEST(ServiceRobustness, WritesSyncedOnTheirOwnThreadsLoseNoneToAFailedSync) {
  loseNoneToFailedSyncs(2, 6, 4, 1000000000);  // any sync is quick enough to be made where its writes wait
}

// Many players on four threads: writes taken right after the database was read again are synced
// on their threads at once, and that sync must not answer for writes the failure before lost.
// Both where the threads sync and where the syncer does.
TEST(ServiceRobustness, SyncsRightAfterAReopeningAnswerNoWriteTheFailureLost) {
  for (int64_t quick : {int64_t{1000000000}, int64_t{-1}}) {
    SCOPED_TRACE("quickSyncMicros " + std::to_string(quick));
    loseNoneToFailedSyncs(4, 24, 12, quick);
  }
}

// Every write answered 200 is there after a kill, however many log syncs failed among them.
TEST(ServiceRobustness, NoAnsweredWriteIsLostAfterAFailedLogSync) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::map<std::string, std::string> answered;
  for (int i = 0; i < 12; ++i) {
    if (i % 4 == 1) {
      ASSERT_EQ(svc.control("POST", "/test/faults", R"({"logSyncFailures":1})").status, 200);
    }
    std::string const path = "f" + std::to_string(i), content = "content " + std::to_string(i);
    HttpResult r;
    // Refused while the database is reopened: told to try again.
    ASSERT_TRUE(testsupport::waitUntil([&] {
      r = svc.put("/games/clovent/storage/save/file?path=" + path, content, ann.token,
                  "application/octet-stream");
      return r.status != 503;
    }));
    if (r.status == 200) {
      answered[path] = content;
    } else {
      EXPECT_EQ(r.status, 500) << r.body;
    }
  }
  ASSERT_GE(answered.size(), 8u);
  svc.kill();
  svc.start();
  for (auto const& [path, content] : answered) {
    auto got = svc.get("/games/clovent/storage/save/file?path=" + path, ann.token);
    EXPECT_EQ(got.status, 200) << path;
    EXPECT_EQ(got.body, content) << path;
  }
}

TEST(ServiceTestControl, FaultsAndTheRequestLog) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  auto fault = [&](std::string const& body) { return svc.control("POST", "/test/faults", body).status; };
  ASSERT_EQ(fault(R"({"method":"GET","path":"/account/me","status":503,"body":"{\"message\":\"busy\"}","times":2})"), 200);
  for (int i = 0; i < 2; ++i) {
    auto r = svc.get("/account/me", ann.token);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(str(r.json(), "message"), "busy");
  }
  EXPECT_EQ(svc.get("/account/me", ann.token).status, 200);

  ASSERT_EQ(fault(R"({"path":"/health","drop":true})"), 200);
  auto dropped = svc.get("/health");
  EXPECT_EQ(dropped.status, 0);
  EXPECT_FALSE(dropped.error.empty());
  ASSERT_EQ(fault(R"({"path":"/health","cutBody":true})"), 200);
  EXPECT_EQ(svc.get("/health").status, 0);
  EXPECT_EQ(svc.get("/health").status, 200);
  ASSERT_EQ(fault(R"({"path":"/health","status":500,"times":-1})"), 200);
  EXPECT_EQ(svc.get("/health").status, 500);
  EXPECT_EQ(svc.get("/health").status, 500);
  EXPECT_EQ(svc.control("DELETE", "/test/faults").status, 200);
  EXPECT_EQ(svc.get("/health").status, 200);
  EXPECT_EQ(fault(R"({"path":"/health","status":42})"), 400);
  EXPECT_EQ(fault("{"), 400);

  ASSERT_EQ(svc.control("DELETE", "/test/requests").status, 200);
  std::string body("{\"score\":5,\"replay\":\"AA==\"}\xff", 29);
  svc.request("PUT", "/games/clovent/leaderboards/level-2?x=1", body, {{"Authorization", "Bearer " + ann.token}, {"X-Probe", "yes"}});
  auto log = svc.control("GET", "/test/requests").json().as_array();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(str(log[0], "method"), "PUT");
  EXPECT_EQ(str(log[0], "path"), "/games/clovent/leaderboards/level-2");
  EXPECT_EQ(str(log[0], "query"), "x=1");
  EXPECT_EQ(str(log[0].at("headers"), "x-probe"), "yes");
  EXPECT_EQ(str(log[0].at("headers"), "authorization"), "Bearer " + ann.token);
  EXPECT_EQ(str(log[0], "body"), body);

  // Without --test-control there is none of it.
  ServiceProcess::Options o;
  o.testControl = false;
  ServiceProcess plain(o);
  EXPECT_EQ(plain.control("POST", "/test/users", R"({"userName":"x"})").status, 404);
  // And it is refused on a non-loopback address.
  ServiceProcess::Options wide;
  wide.tls = true;
  wide.args = {"--listen", "0.0.0.0:0"};
  EXPECT_THROW(ServiceProcess refused(wide), std::runtime_error);
}

// At the connection limit kept-alive clients that only wait cannot hold every place: a new client
// is served, and the connection idle the longest is the one closed for it.
TEST(ServiceRobustness, AtTheConnectionLimitTheLongestIdleMakesRoom) {
  ServiceProcess::Options o;
  o.args = {"--max-connections", "8", "--max-connections-per-address", "100"};
  ServiceProcess svc(o);
  std::string const request = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<int> kept;
  for (int i = 0; i < 8; ++i) {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0) << i;
    ASSERT_TRUE(servicetest::sendAll(fd, request));
    ASSERT_EQ(servicetest::readHeader(fd).rfind("HTTP/1.1 200", 0), 0u) << i;
    kept.push_back(fd);
  }
  for (int round = 0; round < 3; ++round) {
    // A new client that stays as well: every round meets the limit.
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0) << round;
    ASSERT_TRUE(servicetest::sendAll(fd, request));
    std::string answer = servicetest::readHeader(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << round << ": " << answer.substr(0, 200);
    kept.push_back(fd);
    // The oldest kept connection ended (its unread answer body, then the end).
    std::string rest = servicetest::readToEnd(kept[static_cast<size_t>(round)]);
    EXPECT_LT(rest.size(), 1024u) << round;
  }
  // The ones that went on waiting are still served (after the body of their last answer).
  for (size_t i = 3; i < kept.size(); ++i) {
    ASSERT_TRUE(servicetest::sendAll(kept[i], request));
    EXPECT_NE(servicetest::readHeader(kept[i]).find("HTTP/1.1 200"), std::string::npos) << i;
  }
  for (int fd : kept) close(fd);
}

// One address opens and drops connections from many threads at once, on every I/O thread, at its
// limit and at the service's: asked for requests whole, cut short or reset, and closed while the
// service makes room. Once they have all gone the address has its full set of places again, and
// no more.
TEST(ServiceRobustness, PlacesComeBackAfterAStormOfConnectionsOnEveryIoThread) {
  constexpr int kPerAddress = 12;
  ServiceProcess::Options o;
  o.args = {"--io-threads",      "4", "--max-connections-per-address", std::to_string(kPerAddress),
            "--max-connections", "16"};
  ServiceProcess svc(o);
  std::string const request = "GET /health HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<std::thread> storm;
  for (unsigned t = 0; t < 8; ++t)
    storm.emplace_back([&, t] {
      for (unsigned i = 0; i < 150; ++i) {
        // Two addresses, so their sets together meet the service's limit too.
        int fd = connectTo(svc.port(), t % 2 ? "127.0.0.2" : nullptr);
        if (fd < 0) continue;
        switch ((i + t) % 4) {
          case 0:  // a request answered, then kept a moment and dropped
            if (servicetest::sendAll(fd, request)) servicetest::readHeader(fd);
            break;
          case 1:  // half a header
            servicetest::sendAll(fd, "GET /health HTTP/1.1\r\nHo");
            break;
          case 2: {  // a request, then a reset before its answer is read
            servicetest::sendAll(fd, request);
            linger l{1, 0};
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            break;
          }
          default:  // nothing at all
            break;
        }
        close(fd);
      }
    });
  for (auto& t : storm) t.join();
  // The service closes its ends as it sees them go (those still ending count towards the
  // service's limit, so it may make room among new ones meanwhile). Then a full set holds at the
  // same time, each answered on it, and one more is turned away: no count went below what is open.
  std::vector<int> held;
  std::string answer;
  auto const fullSetHolds = [&] {
    for (int fd : held) close(fd);
    held.clear();
    for (int i = 0; i < kPerAddress; ++i) {
      int fd = connectTo(svc.port());
      if (fd < 0) return false;
      held.push_back(fd);
      if (!servicetest::sendAll(fd, request) || servicetest::readHeader(fd).rfind("HTTP/1.1 200", 0) != 0)
        return false;
    }
    answer = rawExchange(svc.port(), request);
    if (answer.rfind("HTTP/1.1 503", 0) != 0) return false;
    for (int fd : held) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) return false;  // ended by the service
    }
    return true;
  };
  EXPECT_TRUE(testsupport::waitUntil(fullSetHolds)) << answer;
  EXPECT_NE(answer.find("Too many connections from this address"), std::string::npos) << answer;
  for (int fd : held) close(fd);
  EXPECT_EQ(svc.stop(), 0);
}

// A stop while players write on every I/O thread and signalling sockets are still opening: the
// service ends by itself with status 0, and every write it answered is there after it.
TEST(ServiceRobustness, TermUnderWritesOnEveryIoThreadKeepsEveryAnsweredOne) {
  ServiceProcess::Options o;
  o.args = {"--io-threads", "4"};
  ServiceProcess svc(o);
  PostingPlayers players(svc, "stopper", 8, 10);
  // Sockets upgraded on whichever thread takes them, some moving to the rooms' as the stop comes.
  std::atomic<bool> over{false};
  std::thread signalling([&] {
    while (!over) {
      testsupport::WebSocketClient ws;
      if (ws.connect(svc.port(), "/signal")) ws.send(R"({"type":"host","port":0})");
    }
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return players.answered >= 300; }));
  int const status = svc.stop();
  over = true;
  players.end();
  signalling.join();
  EXPECT_EQ(status, 0);
  svc.start();
  players.expectKept();
}

namespace {
// The stored files' folder: every file's name (its digest).
std::set<std::string> storedBlobs(ServiceProcess const& svc) {
  std::set<std::string> out;
  for (auto const& f : std::filesystem::recursive_directory_iterator(svc.dataDir() + "/files"))
    if (f.is_regular_file()) out.insert(f.path().filename().string());
  return out;
}

// Every listed file of the players reads back whole, and the files folder holds those (andNoOther:
// and no other).
void expectListedFilesWhole(ServiceProcess& svc, std::vector<testsupport::TestUser> const& users,
                            std::map<std::string, std::string> const& contentBySha, bool andNoOther = true) {
  std::set<std::string> named;
  for (auto const& u : users) {
    auto list = svc.get("/games/clovent/storage/save", u.token).json();
    for (auto const& f : list.at("files").as_array()) {
      std::string const path = str(f, "path"), sha = str(f, "sha256");
      named.insert(sha);
      auto got = svc.get("/games/clovent/storage/save/file?path=" + path, u.token);
      ASSERT_EQ(got.status, 200) << u.name << " " << path << ": " << got.body;
      auto known = contentBySha.find(sha);
      ASSERT_NE(known, contentBySha.end()) << sha;
      EXPECT_EQ(got.body, known->second) << u.name << " " << path;
    }
  }
  auto const stored = storedBlobs(svc);
  if (andNoOther) {
    EXPECT_EQ(stored, named);
  }
  for (auto const& sha : named) EXPECT_TRUE(stored.count(sha)) << sha;
}
}  // namespace

// Many players store the same few contents while others replace and remove theirs, where each
// I/O thread stores and syncs itself and where workers do: no listed file loses its stored file,
// and once all is quiet no stored file is left that no row names. Then the same through a kill;
// and with file, folder and log syncs failing now and then (what those leave is swept at the start).
TEST(ServiceRobustness, TheSameContentStoredReplacedAndRemovedAtOnceKeepsEveryNamedFile) {
  std::vector<std::string> contents;
  std::map<std::string, std::string> contentBySha;
  for (int c = 0; c < 4; ++c) {
    contents.push_back("shared save " + std::to_string(c) + std::string(200 * c, 'x'));
    contentBySha[service::sha256Hex(contents.back())] = contents.back();
  }
  struct Run {
    int64_t quick;
    bool faults;
  };
  for (Run const run : {Run{1000000000, false}, Run{-1, false}, Run{1000000000, true}}) {
    int64_t const quick = run.quick;
    SCOPED_TRACE("quickSyncMicros " + std::to_string(quick) + (run.faults ? ", failing syncs" : ""));
    ServiceProcess::Options o;
    o.args = {"--io-threads", "2"};
    ServiceProcess svc(o);
    ASSERT_EQ(
        svc.control("POST", "/test/settings", "{\"quickSyncMicros\":" + std::to_string(quick) + "}").status,
        200);
    constexpr int kPlayers = 12;
    std::vector<testsupport::TestUser> users;
    for (int p = 0; p < kPlayers; ++p) users.push_back(svc.createUser("sharer" + std::to_string(p)));
    std::atomic<int> answered{0}, failed{0};
    std::atomic<bool> stop{false};
    auto storm = [&](int rounds) {
      std::vector<std::thread> players;
      for (int p = 0; p < kPlayers; ++p)
        players.emplace_back([&, p, rounds] {
          for (int i = 0; i < rounds && !stop; ++i) {
            std::string const path = "slots/s" + std::to_string(i % 3);
            if (i % 4 == 3) {
              auto d = svc.del("/games/clovent/storage/save/file?path=" + path, users[p].token);
              if (d.status != 200 && d.status != 404) ++failed;
              continue;
            }
            std::string const& content = contents[static_cast<size_t>(p + i) % contents.size()];
            if (i % 8 == 5) {
              // A staged upload of the same content, then its commit as the whole save.
              std::string const upload = "u" + std::to_string(i);
              auto staged = svc.put("/games/clovent/storage/save/file?path=" + path + "&upload=" + upload,
                                    content, users[p].token, "application/octet-stream");
              if (staged.status != 200) {
                ++failed;
                continue;
              }
              std::string const sha = str(staged.json(), "sha256");
              json::array files{json::object{{"path", path}, {"sha256", sha}}};
              auto c = svc.post("/games/clovent/storage/save/commit?upload=" + upload,
                                json::serialize(json::object{{"files", files}}), users[p].token);
              if (c.status != 200) ++failed;
              continue;
            }
            auto r = svc.put("/games/clovent/storage/save/file?path=" + path, content, users[p].token,
                             "application/octet-stream");
            if (r.status != 200) {
              ++failed;
              continue;
            }
            ++answered;
          }
        });
      return players;
    };
    {
      auto players = storm(200);
      if (run.faults) {
        char const* const faults[] = {R"({"fileSyncFailures":1})", R"({"folderSyncFailures":1})",
                                      R"({"logSyncFailures":1})"};
        for (int k = 1; k <= 6; ++k) {
          ASSERT_TRUE(testsupport::waitUntil([&] { return answered >= k * 150; }));
          ASSERT_EQ(svc.control("POST", "/test/faults", faults[k % 3]).status, 200);
        }
      }
      for (auto& t : players) t.join();
    }
    if (run.faults) {
      EXPECT_GT(failed, 0);
      ASSERT_TRUE(testsupport::waitUntil([&] {
        return svc.put("/games/clovent/leaderboards/level-1", R"({"score":5})", users[0].token).status == 200;
      }));
    } else {
      EXPECT_EQ(failed, 0);
    }
    {
      SCOPED_TRACE("served");
      expectListedFilesWhole(svc, users, contentBySha, !run.faults);
    }
    int const before = answered;
    auto players = storm(100000);
    ASSERT_TRUE(testsupport::waitUntil([&] { return answered >= before + 600; }));
    svc.kill();
    stop = true;
    for (auto& t : players) t.join();
    svc.start();
    SCOPED_TRACE("after a kill");
    expectListedFilesWhole(svc, users, contentBySha);
  }
}

// A write is answered once the work after its sync ran too: the file an overwrite replaced is gone
// when the overwrite is answered, whichever thread made the sync and ran that work, with many
// players overwriting on every I/O thread at once.
TEST(ServiceRobustness, AReplacedFileIsGoneWhenItsOverwriteIsAnswered) {
  ServiceProcess::Options o;
  o.args = {"--io-threads", "4"};
  ServiceProcess svc(o);
  ASSERT_EQ(svc.control("POST", "/test/settings", R"({"quickSyncMicros":1000000000})").status, 200);
  constexpr int kPlayers = 16;
  std::vector<testsupport::TestUser> users;
  for (int p = 0; p < kPlayers; ++p) users.push_back(svc.createUser("replacer" + std::to_string(p)));
  std::atomic<int> stillThere{0}, answered{0};
  std::vector<std::thread> players;
  for (int p = 0; p < kPlayers; ++p)
    players.emplace_back([&, p] {
      std::string last;
      for (int i = 0; i < 150; ++i) {
        // Each version's content is its own, so the one it replaces is named by no other row.
        auto r = svc.put("/games/clovent/storage/save/file?path=slot",
                         "player " + std::to_string(p) + " v" + std::to_string(i), users[p].token,
                         "application/octet-stream");
        if (r.status != 200) continue;
        ++answered;
        if (!last.empty() &&
            std::filesystem::exists(svc.dataDir() + "/files/" + last.substr(0, 2) + "/" + last))
          ++stillThere;
        last = str(r.json(), "sha256");
      }
    });
  for (auto& t : players) t.join();
  EXPECT_GT(answered, kPlayers * 100);
  EXPECT_EQ(stillThere, 0);
}

// A refused upload of a file whose removal is committed but not on disk yet leaves the file: the
// failed sync brings the removed row back, and it must still read.
TEST(ServiceRobustness, ARefusedUploadKeepsAFileWhoseRemovalIsNotOnDiskYet) {
  ServiceProcess::Options o;
  o.args = {"--io-threads", "2"};
  ServiceProcess svc(o);
  ASSERT_EQ(svc.control("POST", "/test/settings", R"({"quickSyncMicros":1000000000})").status, 200);
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob");
  ASSERT_EQ(svc.get("/account/me", bob.token).status, 200);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string const content = "kept through a failed removal " + std::to_string(round);
    ASSERT_EQ(
        svc.put("/games/clovent/storage/save/file?path=p", content, ann.token, "application/octet-stream")
            .status,
        200);
    std::atomic<bool> stop{false};
    // Another player sends the same content where it is refused, again and again.
    std::thread refused([&] {
      while (!stop)
        svc.put("/games/clovent/storage/save/file?path=../p", content, bob.token, "application/octet-stream");
    });
    ASSERT_EQ(svc.control("POST", "/test/faults", R"({"logSyncFailures":1})").status, 200);
    auto del = svc.del("/games/clovent/storage/save/file?path=p", ann.token);
    stop = true;
    refused.join();
    ASSERT_TRUE(testsupport::waitUntil([&] {
      return svc.put("/games/clovent/leaderboards/level-1", R"({"score":5})", ann.token).status == 200;
    }));
    if (del.status == 200) continue;  // the failure went to another sync
    auto got = svc.get("/games/clovent/storage/save/file?path=p", ann.token);
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(got.body, content);
  }
}
