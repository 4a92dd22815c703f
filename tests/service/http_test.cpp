// HTTP as clients expect it of the service: HEAD answers without a body on a kept connection,
// `Expect: 100-continue` answered before the body is sent, a body over its endpoint's bound
// refused from its header or as it streams, and a token no header can carry taken as none.
#include "service/ServiceTestClients.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <string>
#include <vector>

using servicetest::connectTo;
using servicetest::header;
using servicetest::LiveMemoryOnly;
using servicetest::pattern;
using servicetest::rawExchange;
using servicetest::readToEnd;
using servicetest::residentKiB;
using servicetest::sendAll;
using servicetest::statusOf;
using servicetest::str;
using testsupport::ServiceProcess;

namespace {

// What has come within limit, read as it comes until `until` is in it.
std::string readUntil(int fd, std::string const& until, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  std::string out;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  auto const end = std::chrono::steady_clock::now() + limit;
  while (out.find(until) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

// A HEAD answer has the header a GET would have, its length included, and no body: the answer
// after it on the same connection is read as sent.
TEST(ServiceHttp, HeadAnswersCarryNoBodyOnAKeptConnection) {
  ServiceProcess svc;
  std::string const file(100000, 'f');
  ASSERT_EQ(svc.control("PUT", "/test/files/big.bin", file).status, 204);
  for (std::string path : {"/health", "/test/files/big.bin"}) {
    auto get = svc.get(path);
    ASSERT_EQ(get.status, 200) << path;
    std::string const two = "HEAD " + path + " HTTP/1.1\r\nHost: x\r\n\r\nGET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::string answer = rawExchange(svc.port(), two);
    auto headEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << path;
    std::string const head = answer.substr(0, headEnd);
    EXPECT_EQ(statusOf(head), 200) << head;
    EXPECT_NE(head.find("Content-Length: " + std::to_string(get.body.size())), std::string::npos) << head;
    std::string const next = answer.substr(headEnd + 4);
    EXPECT_EQ(statusOf(next), 200) << path << ": " << next.substr(0, 200);
    EXPECT_NE(next.find("{\"status\":\"ok\""), std::string::npos) << next.substr(0, 200);
  }
}

// The game's client sends `Expect: 100-continue` with a large upload and waits for the interim
// answer before the body; a body refused from its header gets the refusal instead.
TEST(ServiceHttp, ExpectContinueIsAnsweredBeforeTheBody) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::string const path = "/games/clovent/storage/save/file?path=big";
  std::string const content = pattern(2 << 20, 3);
  auto withExpect = [&](size_t length) {
    std::string h = header("PUT", path, ann.token, length);
    return h.insert(h.size() - 2, "Expect: 100-continue\r\n");
  };
  int fd = connectTo(svc.port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, withExpect(content.size())));
  std::string interim = readUntil(fd, "\r\n\r\n");
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  ASSERT_TRUE(sendAll(fd, content));
  std::string answer = readToEnd(fd);
  close(fd);
  EXPECT_EQ(statusOf(answer), 200) << answer.substr(0, 300);
  EXPECT_TRUE(svc.get(path, ann.token).body == content);

  // Over the storage's bound: refused at once, and no interim answer before it.
  std::string refused = rawExchange(svc.port(), withExpect(size_t{17} << 20));
  EXPECT_EQ(statusOf(refused), 413) << refused.substr(0, 300);
  EXPECT_NE(refused.find("{\"message\":"), std::string::npos) << refused;
}

// Each endpoint's bound is known from the header: a body past it is refused before it is sent
// when its length is stated, and as soon as it passes the bound when it streams; the service
// answers others meanwhile and holds none of it.
TEST(ServiceHttp, BodiesOverTheirEndpointsBoundAreRefusedEarly) {
  LiveMemoryOnly live;
  ServiceProcess::Options o;
  o.plainAllocator = true;
  ServiceProcess svc(o);
  svc.control("POST", "/test/settings", R"({"logRequests":false})");
  auto ann = svc.createUser("ann");
  int64_t const before = residentKiB(svc.pid());
  struct Case {
    char const* what;
    std::string method, path;
    size_t length;
    std::string message;
  };
  size_t const big = size_t{60} << 20;
  std::vector<Case> cases{
      {"board entry", "PUT", "/games/clovent/leaderboards/level-1", big, "Request body over the limit"},
      {"challenge", "POST", "/games/clovent/challenges", big, "Request body over the limit"},
      {"achievement", "PUT", "/games/clovent/achievements/first", size_t{2} << 20, "Request body over the limit"},
      {"storage commit", "POST", "/games/clovent/storage/save/commit?upload=u1", big, "Request body over the limit"},
      {"stored file", "PUT", "/games/clovent/storage/save/file?path=x", size_t{17} << 20,
       "The file is larger than this storage takes (16777216 bytes)"},
      {"level rating", "PUT", "/games/clovent/levels/0123456789abcdef01234567/rating", size_t{2} << 20,
       "Request body over the limit"},
      {"avatar", "PUT", "/account/avatar", size_t{3} << 20, "An avatar is at most 2 MiB"},
  };
  for (auto const& c : cases) {
    std::string answer = rawExchange(svc.port(), header(c.method, c.path, ann.token, c.length));
    EXPECT_EQ(statusOf(answer), 413) << c.what << ": " << answer.substr(0, 300);
    EXPECT_NE(answer.find("{\"message\":\"" + c.message + "\"}"), std::string::npos) << c.what << ": " << answer;
  }
  // A replay's bound is 1 MiB of base64: a chunked board entry is cut off just past it, while
  // /health goes on being answered.
  int fd = connectTo(svc.port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, "PUT /games/clovent/leaderboards/level-1 HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + ann.token +
                              "\r\nTransfer-Encoding: chunked\r\n\r\n"));
  std::string const chunk = std::string("10000\r\n") + std::string(0x10000, 'A') + "\r\n";
  size_t sent = 0;
  while (sent < big && sendAll(fd, chunk)) {
    sent += 0x10000;
    if (sent % (size_t{1} << 20) == 0) {
      EXPECT_EQ(svc.get("/health").status, 200);
    }
  }
  EXPECT_LT(sent, size_t{24} << 20);
  std::string answer = readToEnd(fd);
  close(fd);
  EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 300);
  EXPECT_LT(residentKiB(svc.pid()) - before, 32 * 1024);
  // A board entry within its bound is taken as before.
  EXPECT_EQ(svc.put("/games/clovent/leaderboards/level-1", R"({"score":5000,"replay":"AAEC"})", ann.token).status, 200);
}

// An Authorization header with a byte no field may hold is no token: 401 as for a missing one,
// where other bad headers stay 400.
TEST(ServiceHttp, ATokenNoHeaderCanCarryIsAnsweredAsNone) {
  ServiceProcess svc;
  struct Case {
    std::string header;
    int status;
  };
  std::vector<Case> cases{
      {std::string("Authorization: Bearer \0\r\n", 25), 401},
      {"Authorization: Bearer \x01tok\r\n", 401},
      {"Authorization: Bearer \r\n", 401},
      {"", 401},
      {std::string("X-Other: \0\r\n", 12), 400},
  };
  for (auto const& c : cases) {
    std::string answer = rawExchange(svc.port(), "GET /account/me HTTP/1.1\r\nHost: x\r\n" + c.header + "Connection: close\r\n\r\n");
    EXPECT_EQ(statusOf(answer), c.status) << c.header << answer.substr(0, 200);
    EXPECT_NE(answer.find("{\"message\":"), std::string::npos) << answer;
  }
}
