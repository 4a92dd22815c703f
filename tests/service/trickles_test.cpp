// Senders that trickle: a request or a body that does not come at the least rate is cut off
// within the idle time, so what it held (a connection's place, room in the upload budgets) is
// free again, and a stranger's body takes room only for what it has sent. The idle time is set
// short; each test waits for the service to close the trickling connections.
#include "service/ServiceTestClients.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

using servicetest::connectTo;
using servicetest::header;
using servicetest::pattern;
using servicetest::rawExchange;
using servicetest::readToEnd;
using servicetest::sendAll;
using servicetest::statusOf;
using servicetest::str;
using testsupport::ServiceProcess;
using testsupport::waitUntil;

namespace {

ServiceProcess::Options shortIdle(std::vector<std::string> more = {}) {
  ServiceProcess::Options o;
  o.args = {"--idle-timeout", "2"};
  o.args.insert(o.args.end(), more.begin(), more.end());
  return o;
}

size_t filesIn(std::string const& dir) {
  std::error_code ec;
  size_t n = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// Waits for the service to close each connection, and closes it here too.
void expectAllClosed(std::vector<int>& fds, char const* what) {
  for (int fd : fds) {
    readToEnd(fd);
    char byte = 0;
    EXPECT_EQ(read(fd, &byte, 1), 0) << what;
    close(fd);
  }
  fds.clear();
}

}  // namespace

// Every way of sending a request slowly: a header never finished, a small body, a large one of
// stated length, a chunked one. The address's places are full meanwhile; once the service has
// cut them off a new client from that address is served.
TEST(ServiceTrickles, SlowRequestsAreClosedAndTheirPlacesFree) {
  ServiceProcess svc(shortIdle({"--max-connections-per-address", "4"}));
  auto ann = svc.createUser("ann");
  std::vector<std::string> const starts{
      "GET /health HTTP/1.1\r\nHo",
      "PUT /games/clovent/leaderboards/level-1 HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{",
      header("PUT", "/games/clovent/storage/save/file?path=slow", ann.token, size_t{8} << 20) + "x",
      "POST /games/clovent/levels HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + ann.token +
          "\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n",
  };
  std::vector<int> slow;
  for (auto const& bytes : starts) {
    int fd = connectTo(svc.port(), "127.0.0.2");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, bytes));
    slow.push_back(fd);
  }
  std::string turnedAway = rawExchange(svc.port(), "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.0.2");
  EXPECT_EQ(statusOf(turnedAway), 503) << turnedAway.substr(0, 200);
  expectAllClosed(slow, "a trickling request");
  std::string served = rawExchange(svc.port(), "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "127.0.0.2");
  EXPECT_EQ(statusOf(served), 200) << served.substr(0, 200);
}

// Every body being received holds room in the budgets only for what has arrived: while eight
// accounts' uploads of stated length that would fill the whole budget and many strangers' chunked
// bodies trickle, another player's large upload is taken, and so is one of the tricklers' own.
TEST(ServiceTrickles, TrickledBodiesKeepNoOtherPlayersUploadOut) {
  // The trickles stay open for the whole test: the idle time does not end them.
  ServiceProcess svc(shortIdle({"--max-file-bytes", std::to_string(64 << 20), "--idle-timeout", "600"}));
  auto ann = svc.createUser("ann");
  std::string const path = "/games/clovent/storage/save/file?path=mine";

  std::vector<int> trickles;
  for (int i = 0; i < 40; ++i) {
    int fd = connectTo(svc.port(), i % 2 ? "127.0.0.3" : "127.0.0.4");
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "PUT " + path + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n"));
    trickles.push_back(fd);
  }
  // Four accounts, two uploads of just under 64 MiB each: their whole share, and together all
  // of the 512 MiB budget but what the strangers sent.
  std::vector<testsupport::TestUser> users;
  for (int a = 0; a < 4; ++a) users.push_back(svc.createUser("slow" + std::to_string(a)));
  for (auto const& u : users) {
    for (int i = 0; i < 2; ++i) {
      int fd = connectTo(svc.port(), "127.0.0.5");
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(sendAll(fd, header("PUT", "/games/clovent/storage/save/file?path=s" + std::to_string(i), u.token,
                                     (size_t{64} << 20) - 4096) + "x"));
      trickles.push_back(fd);
    }
  }
  ASSERT_TRUE(waitUntil([&] { return filesIn(svc.dataDir() + "/incoming") == 8; }));

  std::string const large = pattern(24 << 20, 8);
  auto put = svc.put(path, large, ann.token, "application/octet-stream");
  EXPECT_EQ(put.status, 200) << put.body;
  auto own = svc.put(path, pattern(3 << 20, 9), users[0].token, "application/octet-stream");
  EXPECT_EQ(own.status, 200) << own.body;
  auto back = svc.get(path, ann.token);
  EXPECT_TRUE(back.status == 200 && back.body == large) << back.status;

  // Every trickle was still being received meanwhile.
  for (int fd : trickles) {
    char byte = 0;
    EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), -1) << "a trickle was answered or closed";
    close(fd);
  }
  EXPECT_TRUE(waitUntil([&] { return filesIn(svc.dataDir() + "/incoming") == 0; }));
}

// The least rate holds over the last idle time, not the whole body: a body sent fast and then
// trickled has saved up no credit and is closed within that time of falling behind.
TEST(ServiceTrickles, ABodySentFastThenTrickledIsClosedWithinTheWindow) {
  ServiceProcess svc(shortIdle({"--max-file-bytes", std::to_string(16 << 20)}));
  auto ann = svc.createUser("ann");
  int fd = connectTo(svc.port());
  ASSERT_GE(fd, 0);
  std::string const path = "/games/clovent/storage/save/file?path=fast-then-slow";
  ASSERT_TRUE(sendAll(fd, header("PUT", path, ann.token, size_t{16} << 20)));
  // Over the whole body this would stay above the rate for minutes.
  ASSERT_TRUE(sendAll(fd, pattern(8 << 20, 3)));
  auto const fastEnd = std::chrono::steady_clock::now();
  bool closed = false;
  for (int i = 0; i < 150 && !closed; ++i) {
    pollfd p{fd, POLLIN, 0};
    closed = poll(&p, 1, 200) > 0 || send(fd, "x", 1, MSG_NOSIGNAL) != 1;
  }
  auto const took = std::chrono::steady_clock::now() - fastEnd;
  EXPECT_TRUE(closed);
  EXPECT_LT(took, std::chrono::seconds(15));
  close(fd);
  EXPECT_EQ(svc.get(path, ann.token).status, 404);
  EXPECT_TRUE(waitUntil([&] { return filesIn(svc.dataDir() + "/incoming") == 0; }));
}

// A client that takes nothing of a large download (a stored file, read from disk) is reset once a
// piece has waited the idle time, so the kernel does not keep the megabytes queued for it; one
// that reads slowly but steadily gets the whole file.
TEST(ServiceTrickles, AReaderThatTakesNothingIsResetWithinTheIdleTime) {
  ServiceProcess svc(shortIdle());
  auto ann = svc.createUser("ann");
  std::string const content = pattern(12 << 20, 7);
  ASSERT_EQ(
      svc.put("/games/clovent/storage/save/file?path=big", content, ann.token, "application/octet-stream")
          .status,
      200);
  std::string const get =
      "GET /games/clovent/storage/save/file?path=big HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
      ann.token + "\r\nConnection: close\r\n\r\n";
  std::vector<int> stalled;
  for (int i = 0; i < 3; ++i) {
    int fd = connectTo(svc.port(), "127.0.4.30");
    ASSERT_GE(fd, 0);
    int const small = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(sendAll(fd, get));
    stalled.push_back(fd);
  }
  int steady = connectTo(svc.port(), "127.0.4.31");
  ASSERT_GE(steady, 0);
  ASSERT_TRUE(sendAll(steady, get));
  std::string whole = readToEnd(steady);
  close(steady);
  EXPECT_EQ(statusOf(whole), 200);
  EXPECT_GT(whole.size(), content.size());
  for (int fd : stalled) {
    EXPECT_TRUE(waitUntil([&] { return servicetest::resetUnder(fd); }));
    close(fd);
  }
  EXPECT_EQ(svc.get("/health").status, 200);
}
