// The service against strangers: redirects that stay on the site and headers that cannot be
// split, the sign-in form's token and throttled tries, bodies refused before they are read,
// bounded signalling queues and room-code guesses, downloads from disk, a write-ahead log that
// stays small, quotas, and what is left after a kill.
#include "service/Http.h"
#include "service/ServiceTestClients.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"
#include "support/service/WebSocketClient.h"
#include "support/wait/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <thread>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using servicetest::Browser;
using servicetest::connectTo;
using servicetest::LiveMemoryOnly;
using servicetest::rawExchange;
using servicetest::readSideBySide;
using servicetest::readToEnd;
using servicetest::residentKiB;
using testsupport::HttpResult;
using testsupport::ServiceProcess;
using testsupport::WebSocketClient;
namespace fs = std::filesystem;

namespace {

using servicetest::str;

boost::json::value parse(std::optional<std::string> const& text) {
  if (!text) return {};
  boost::system::error_code ec;
  auto v = boost::json::parse(*text, ec);
  return ec ? boost::json::value() : v;
}

// The answer's JSON body after the blank line.
boost::json::value rawJson(std::string const& answer) {
  auto at = answer.find("\r\n\r\n");
  if (at == std::string::npos) return {};
  return parse(answer.substr(at + 4));
}

std::string encode(std::string const& text) {
  std::string out;
  char buf[4];
  for (unsigned char c : text) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// How long each of n health checks in a row takes to be answered, in ms.
std::vector<double> healthAnswerMs(ServiceProcess& svc, int n) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    auto h0 = std::chrono::steady_clock::now();
    EXPECT_EQ(svc.get("/health").status, 200);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - h0).count());
  }
  return ms;
}

}  // namespace

TEST(ServiceStrangers, RedirectsStayOnTheSiteAndNoHeaderIsSplit) {
  ServiceProcess svc;
  svc.control("POST", "/test/settings", R"({"signupsPerHour":1000})");
  struct Case {
    std::string next, code, location;
  } const cases[] = {
      {"/settings/devices", "", "/settings/devices"},
      {"/games/skyrend?x=1", "", "/games/skyrend?x=1"},
      {"/\\evil.example/x", "", "/device"},
      {"\\\\evil.example", "", "/device"},
      {"//evil.example/x", "", "/device"},
      {"https://evil.example/", "", "/device"},
      {"/ok\r\nSet-Cookie: session=planted", "", "/device"},
      {"/ok\nX: y", "", "/device"},
      {"/tab\there", "", "/device"},
      {"", "ABCD-EFGH", "/device?code=ABCD-EFGH"},
      {"", "AB\r\nSet-Cookie: session=planted", "/device"},
      {"", "<script>", "/device"},
  };
  int n = 0;
  for (auto const& c : cases) {
    Browser b{svc};
    std::string name = "user" + std::to_string(n++);
    auto r = b.login("action=register&userName=" + name + "&password=long+enough&next=" + encode(c.next) + "&code=" + encode(c.code));
    ASSERT_EQ(r.status, 303) << c.next << c.code << ": " << r.body;
    EXPECT_EQ(r.headers["location"], c.location) << c.next << c.code;
    EXPECT_EQ(r.headers["set-cookie"].find("planted"), std::string::npos);
    EXPECT_EQ(r.headers.count("x"), 0u);
  }
  // The form shown keeps only a safe place to go back to.
  Browser b{svc};
  auto page = b.go("GET", "/device?next=" + encode("/\\evil.example") + "&code=" + encode("AB\r\nX: y"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find("evil.example"), std::string::npos);
  EXPECT_NE(page.body.find("name=\"next\" value=\"/device\""), std::string::npos) << page.body;

  // Whatever a handler puts in a header, a line break in it never reaches the wire.
  ASSERT_EQ(svc.control("POST", "/test/faults", R"({"path":"/health","status":302,"location":"/x\r\nSet-Cookie: session=planted"})").status,
            200);
  std::string raw = rawExchange(svc.port(), "GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(raw.rfind("HTTP/1.1 500", 0), 0u) << raw;
  EXPECT_EQ(raw.find("planted"), std::string::npos) << raw;
  EXPECT_NE(str(rawJson(raw), "message"), "<none>") << raw;
}

TEST(ServiceStrangers, SignInFormsCarryATokenAndRefuseOtherSites) {
  ServiceProcess svc;
  svc.control("POST", "/test/users", R"({"userName":"ann","password":"correct horse"})");
  Browser b{svc};
  auto form = b.go("GET", "/device");
  ASSERT_EQ(form.status, 200);
  EXPECT_EQ(form.headers["x-frame-options"], "DENY");
  EXPECT_NE(form.headers["content-security-policy"].find("frame-ancestors 'none'"), std::string::npos);
  ASSERT_EQ(b.csrf.size(), 43u);
  ASSERT_EQ(b.cookies["csrf"], b.csrf);
  std::string const good = "action=login&userName=ann&password=correct+horse";

  // Another site's page can post the form, but knows neither the token nor sends the cookie.
  std::vector<std::pair<std::string, std::string>> const formType{{"Content-Type", "application/x-www-form-urlencoded"}};
  EXPECT_EQ(svc.request("POST", "/login", good, formType).status, 403);
  EXPECT_EQ(svc.request("POST", "/login", good + "&csrf=" + b.csrf, formType).status, 403);
  Browser mixed{svc};
  mixed.go("GET", "/device");
  EXPECT_EQ(mixed.go("POST", "/login", good + "&csrf=" + b.csrf).status, 403);
  // A browser names the page a form came from: another origin is refused with the right token too.
  EXPECT_EQ(b.go("POST", "/login", good + "&csrf=" + b.csrf, {{"Origin", "https://evil.example"}}).status, 403);
  EXPECT_TRUE(b.cookies.count("session") == 0);
  auto ok = b.go("POST", "/login", good + "&csrf=" + b.csrf, {{"Origin", svc.baseUrl()}});
  EXPECT_EQ(ok.status, 303) << ok.body;
  EXPECT_FALSE(b.cookies["session"].empty());
  // Signed-in forms refuse other origins as well.
  EXPECT_EQ(b.go("POST", "/logout", "x=1", {{"Origin", "null"}}).status, 403);
  EXPECT_EQ(b.go("GET", "/settings/devices").status, 200);
}

// Over https the token's cookie is one only this host can set: a cookie of the plain name, as a
// sibling host could set for the whole domain, is no token.
TEST(ServiceStrangers, OverHttpsTheSignInTokenCannotBeSetByASiblingHost) {
  ServiceProcess::Options o;
  o.tls = true;
  ServiceProcess svc(o);
  svc.control("POST", "/test/users", R"({"userName":"ann","password":"correct horse"})");
  Browser b{svc};
  auto form = b.go("GET", "/device");
  ASSERT_EQ(form.status, 200) << form.error;
  std::string const& cookie = form.headers["set-cookie"];
  EXPECT_EQ(cookie.rfind("__Host-csrf=", 0), 0u) << cookie;
  EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("; Path=/"), std::string::npos) << cookie;
  EXPECT_EQ(cookie.find("Domain"), std::string::npos) << cookie;
  std::string const planted(43, 'k');
  std::vector<std::pair<std::string, std::string>> const headers{
      {"Content-Type", "application/x-www-form-urlencoded"}, {"Cookie", "csrf=" + planted}};
  EXPECT_EQ(svc.request("POST", "/login", "action=login&userName=ann&password=correct+horse&csrf=" + planted, headers).status,
            403);
  EXPECT_EQ(b.login("action=login&userName=ann&password=correct+horse").status, 303);
}

TEST(ServiceStrangers, WrongPasswordsWaitLongerEachTimeAndUnknownNamesTakeAsLong) {
  ServiceProcess svc;
  const int64_t start = time(nullptr);
  auto clock = [&](int64_t t) { svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(t) + "}"); };
  clock(start);
  svc.control("POST", "/test/settings", R"({"loginFreeTries":3,"loginFreeTriesPerAddress":6})");
  svc.control("POST", "/test/users", R"({"userName":"ann","password":"correct horse"})");
  Browser b{svc};
  std::string const right = "action=login&userName=ann&password=correct+horse";
  std::string const wrong = "action=login&userName=ann&password=guess";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b.login(wrong).status, 403) << i;
  // Past the free tries even the right password waits: 1 s, then 2 s, then 4 s.
  EXPECT_EQ(b.login(right).status, 429);
  clock(start + 1);
  EXPECT_EQ(b.login(wrong).status, 403);
  EXPECT_EQ(b.login(right).status, 429);
  clock(start + 2);
  EXPECT_EQ(b.login(right).status, 429);
  clock(start + 3);
  auto in = b.login(right);
  EXPECT_EQ(in.status, 303) << in.body;
  // The account's count starts again after a sign-in; the address keeps its own (4 so far), and
  // names nobody has count there too.
  Browser c{svc};
  EXPECT_EQ(c.login("action=login&userName=nobody1&password=x").status, 403);
  EXPECT_EQ(c.login("action=login&userName=nobody2&password=x").status, 403);
  EXPECT_EQ(c.login(right).status, 429);
  auto refused = c.login("action=register&userName=newone&password=long+enough");
  EXPECT_EQ(refused.status, 429);
  EXPECT_NE(refused.body.find("Try again in"), std::string::npos);
  clock(start + 3 + 86400);
  EXPECT_EQ(c.login(right).status, 303);

  // A name nobody has is checked as long as a real one's wrong password.
  svc.control("POST", "/test/settings", R"({"loginFreeTries":1000,"loginFreeTriesPerAddress":1000})");
  // Taken in turns, so that whatever else the machine does weighs on both alike.
  auto once = [&](std::string const& name) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.login("action=login&userName=" + name + "&password=nope").status, 403);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<double> knownMs, unknownMs;
  for (int i = 0; i < 5; ++i) {
    knownMs.push_back(once("ann"));
    unknownMs.push_back(once("nobody"));
  }
  std::sort(knownMs.begin(), knownMs.end());
  std::sort(unknownMs.begin(), unknownMs.end());
  double known = knownMs[2], unknown = unknownMs[2];
  EXPECT_GT(unknown, known * 0.5) << known << " ms against " << unknown << " ms";
  EXPECT_LT(unknown, known * 2.0) << known << " ms against " << unknown << " ms";
}

// The sign-in form sent the way a browser at another address would: its token page, then the form.
static int rawLoginStatus(int port, char const* from, std::string const& form,
                   std::string const& extraHeaders = "") {
  std::string page = rawExchange(port, "GET /device HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", from);
  std::string const mark = "csrf=";
  auto at = page.find(mark);
  if (at == std::string::npos) return 0;
  std::string token = page.substr(at + mark.size(), 43);
  std::string body = form + "&csrf=" + token;
  std::string answer = rawExchange(port,
                                   "POST /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nCookie: csrf=" + token +
                                       "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + extraHeaders +
                                       "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
                                   from);
  return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

TEST(ServiceStrangers, StrangersFailingANameDoNotLockItsOwnerOut) {
  ServiceProcess svc;
  svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(time(nullptr)) + "}");
  svc.control("POST", "/test/settings", R"({"loginFreeTries":3,"loginFreeTriesPerAddress":6})");
  svc.control("POST", "/test/users", R"({"userName":"ann","password":"correct horse"})");
  std::string const right = "action=login&userName=ann&password=correct+horse";
  std::string const wrong = "action=login&userName=ann&password=guess";
  // Strangers at five addresses use up every try they have on ann's name.
  for (char const* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(rawLoginStatus(svc.port(), from, wrong), 403) << from << " " << i;
    EXPECT_EQ(rawLoginStatus(svc.port(), from, right), 429) << from;
  }
  // A forwarding header names no other address: the stranger's own count holds.
  EXPECT_EQ(rawLoginStatus(svc.port(), "127.0.0.2", right, "X-Forwarded-For: 10.9.8.7\r\nX-Real-IP: 10.9.8.7\r\n"), 429);
  // Ann, at her own address, signs in at once.
  Browser ann{svc};
  auto in = ann.login(right);
  EXPECT_EQ(in.status, 303) << in.body;
}

// Wrong passwords for one account from many addresses, each under its own limits, make that
// account's tries wait too; that wait grows only to a minute, so its owner is kept out no longer.
TEST(ServiceStrangers, ManyAddressesFailingOneAccountMakeItWaitAMinuteAtMost) {
  ServiceProcess svc;
  int64_t t = time(nullptr);
  auto clock = [&](int64_t at) { svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(at) + "}"); };
  clock(t);
  svc.control("POST", "/test/settings", R"({"loginFreeTriesPerAccount":4})");
  svc.control("POST", "/test/users", R"({"userName":"ann","password":"correct horse"})");
  std::string const right = "action=login&userName=ann&password=correct+horse";
  std::string const wrong = "action=login&userName=ann&password=guess";
  int next = 2;
  auto address = [&] { return "127.0.1." + std::to_string(next++); };
  for (int i = 0; i < 4; ++i) ASSERT_EQ(rawLoginStatus(svc.port(), address().c_str(), wrong), 403) << i;
  // An address that failed for the account waits, whatever it sends.
  EXPECT_EQ(rawLoginStatus(svc.port(), "127.0.1.2", right), 429);
  // Many more, each after the last wait: the wait would have grown past hours.
  for (int i = 0; i < 16; ++i) {
    clock(t += 3600);
    ASSERT_EQ(rawLoginStatus(svc.port(), address().c_str(), wrong), 403) << i;
  }
  std::string const guesser = "127.0.1." + std::to_string(next - 1);
  EXPECT_EQ(rawLoginStatus(svc.port(), guesser.c_str(), right), 429);
  // The owner, from an address that never failed, is let in; that frees no guesser.
  Browser owner{svc};
  EXPECT_EQ(owner.login(right).status, 303);
  EXPECT_EQ(rawLoginStatus(svc.port(), "127.0.1.3", right), 429);
  clock(t + 60);
  EXPECT_EQ(rawLoginStatus(svc.port(), guesser.c_str(), right), 303);
}

// Ten addresses guessing one account's password round after round: each round the owner signs
// in at the first try, while every guesser's tries wait.
TEST(ServiceStrangers, TheOwnerSignsInWhileTenAddressesGuess) {
  ServiceProcess svc;
  int64_t t = time(nullptr);
  svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(t) + "}");
  svc.control("POST", "/test/users", R"({"userName":"ann","password":"correct horse"})");
  std::string const right = "action=login&userName=ann&password=correct+horse";
  std::string const wrong = "action=login&userName=ann&password=guess";
  Browser owner{svc};
  int refused = 0, waited = 0;
  for (int round = 0; round < 5; ++round) {
    for (int a = 0; a < 10; ++a) {
      std::string const from = "127.0.2." + std::to_string(a + 2);
      int const status = rawLoginStatus(svc.port(), from.c_str(), wrong);
      ASSERT_TRUE(status == 403 || status == 429) << status;
      (status == 403 ? refused : waited)++;
    }
    EXPECT_EQ(owner.login(right).status, 303) << "round " << round;
  }
  EXPECT_EQ(refused, 20);  // the account's free tries; every later one waits
  EXPECT_EQ(waited, 30);
  for (int a = 0; a < 10; ++a)
    EXPECT_EQ(rawLoginStatus(svc.port(), ("127.0.2." + std::to_string(a + 2)).c_str(), right), 429) << a;
}

// Accounts are made at a bounded rate per address; another address, or the next hour, may make more.
TEST(ServiceStrangers, AccountsAreMadeAtABoundedRatePerAddress) {
  ServiceProcess svc;
  int64_t const t = time(nullptr);
  svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(t) + R"(,"signupsPerHour":3})");
  auto make = [&](char const* from, std::string const& name) {
    return rawLoginStatus(svc.port(), from, "action=register&userName=" + name + "&password=long+enough");
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(make("127.0.0.2", "made" + std::to_string(i)), 303) << i;
  EXPECT_EQ(make("127.0.0.2", "made3"), 429);
  EXPECT_EQ(make("127.0.0.3", "other"), 303);
  svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(t + 3600) + "}");
  EXPECT_EQ(make("127.0.0.2", "made3"), 303);
  // The accounts refused were not made.
  EXPECT_EQ(svc.control("POST", "/test/users", R"({"userName":"made3"})").status, 409);
  EXPECT_EQ(svc.control("POST", "/test/users", R"({"userName":"made4"})").status, 200);
}

// One IPv6 subscriber holds a whole /64: limits per address count it once, not per address it
// picks from it; IPv4 peers count alone, reached over IPv6 or not.
TEST(ServiceStrangers, LimitsCountAnIpv6PeerByItsSubnet) {
  struct Case {
    char const* a;
    char const* b;
    bool same;
  } const cases[] = {
      {"2001:db8:1:2::1", "2001:db8:1:2:ffff:eeee:dddd:cccc", true},
      {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
      {"::ffff:10.1.2.3", "10.1.2.3", true},
      {"::ffff:10.1.2.3", "::ffff:10.1.2.4", false},
      {"10.1.2.3", "10.1.2.4", false},
  };
  for (auto const& c : cases)
    EXPECT_EQ(service::addressForLimits(c.a) == service::addressForLimits(c.b), c.same) << c.a << " " << c.b;
  EXPECT_EQ(service::addressForLimits("127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(service::addressForLimits(""), "");
}

TEST(ServiceStrangers, HashingDoesNotHoldUpOtherRequests) {
  ServiceProcess svc;
  svc.control("POST", "/test/users", R"({"userName":"ann","password":"correct horse"})");
  svc.control("POST", "/test/settings", R"({"loginFreeTries":1000,"loginFreeTriesPerAddress":1000})");
  std::atomic<bool> done{false};
  std::atomic<int> tries{0};
  std::vector<std::thread> guessers;
  for (int g = 0; g < 3; ++g)
    guessers.emplace_back([&] {
      Browser b{svc};
      while (!done) {
        b.login("action=login&userName=ann&password=guess");
        ++tries;
      }
    });
  ASSERT_TRUE(testsupport::waitUntil([&] { return tries >= 3; }));
  // While passwords are checked, /health is answered in far less time than one check takes.
  auto t0 = std::chrono::steady_clock::now();
  Browser b{svc};
  b.login("action=login&userName=ann&password=guess");
  double hashMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::vector<double> health = healthAnswerMs(svc, 9);
  done = true;
  for (auto& t : guessers) t.join();
  std::sort(health.begin(), health.end());
  EXPECT_LT(health[4], hashMs / 2) << "median /health " << health[4] << " ms, one check " << hashMs << " ms";
}

TEST(ServiceStrangers, BodiesFromStrangersAreRefusedBeforeTheyAreRead) {
  ServiceProcess::Options o;
  o.args = {"--idle-timeout", "1"};
  LiveMemoryOnly live;
  o.plainAllocator = true;
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann");
  int64_t before = residentKiB(svc.pid());

  // Ten token-less uploads that announce 64 MiB and send 8 MiB each: refused at the header.
  std::string const piece(1 << 20, 'x');
  for (int i = 0; i < 10; ++i) {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0);
    std::string head = "PUT /games/clovent/storage/save/file?path=a HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n\r\n";
    (void)!write(fd, head.data(), head.size());
    for (int k = 0; k < 8; ++k)
      if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
    std::string answer = readToEnd(fd);
    close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 401", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(str(rawJson(answer), "message"), "<none>");
  }
  // With a token the same is taken.
  std::string big(2 << 20, 'b');
  EXPECT_EQ(svc.put("/games/clovent/storage/save/file?path=big", big, ann.token, "application/octet-stream").status, 200);
  // A forged token is no token.
  std::string forged = rawExchange(svc.port(), "PUT /games/clovent/storage/save/file?path=a HTTP/1.1\r\nHost: x\r\n"
                                               "Authorization: Bearer forged\r\nContent-Length: 1048576\r\n\r\n");
  EXPECT_EQ(forged.rfind("HTTP/1.1 401", 0), 0u) << forged.substr(0, 200);

  // Fifty connections that send a header and one byte of a small body, then stall: each is let
  // go after the idle time, and /health is answered meanwhile.
  std::vector<int> stalled;
  for (int i = 0; i < 50; ++i) {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0);
    std::string head = "PUT /account/device HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n{";
    (void)!write(fd, head.data(), head.size());
    stalled.push_back(fd);
  }
  EXPECT_EQ(svc.get("/health").status, 200);
  for (int fd : stalled) {
    EXPECT_TRUE(readToEnd(fd).empty());  // closed, nothing said: the peer went quiet
    close(fd);
  }
  EXPECT_EQ(svc.get("/health").status, 200);
  int64_t after = residentKiB(svc.pid());
  EXPECT_LT(after - before, 48 * 1024) << before << " KiB before, " << after << " KiB after";
}

// A chunk's size line that never ends (a long extension, zeros before the size, spaces) is held
// no further than a bound: refused at once, with a status, while the sender still sends.
TEST(ServiceStrangers, EndlessChunkLinesAreRefusedAsTheyCome) {
  ServiceProcess::Options o;
  o.args = {"--idle-timeout", "600"};  // the bound, not the idle time, ends them
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann");
  struct Case {
    char const* what;
    std::string start;
    char fill;
  };
  std::vector<Case> const cases{{"an extension", "1;", 'a'}, {"zeros before the size", "", '0'}, {"spaces", "1", ' '}};
  for (auto const& c : cases) {
    for (auto const& token : std::vector<std::string>{std::string(), ann.token}) {
      int fd = connectTo(svc.port());
      ASSERT_GE(fd, 0);
      std::string head = "PUT /games/clovent/storage/save/file?path=a HTTP/1.1\r\nHost: x\r\n" +
                         (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n") +
                         "Transfer-Encoding: chunked\r\n\r\n" + c.start;
      ASSERT_TRUE(servicetest::sendAll(fd, head));
      std::string const piece(1 << 20, c.fill);
      for (int k = 0; k < 3; ++k)
        if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
      shutdown(fd, SHUT_WR);
      std::string answer = readToEnd(fd);
      close(fd);
      EXPECT_EQ(servicetest::statusOf(answer), 400) << c.what << ": " << answer.substr(0, 200);
      EXPECT_NE(str(rawJson(answer), "message"), "<none>") << c.what;
    }
  }
  EXPECT_EQ(svc.get("/health").status, 200);
}

TEST(ServiceStrangers, ConnectionsPerAddressAreCapped) {
  ServiceProcess::Options o;
  o.args = {"--max-connections-per-address", "20"};
  ServiceProcess svc(o);
  std::vector<int> held;
  for (int i = 0; i < 20; ++i) {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  // The service counts them as it accepts them: wait until one more is turned away.
  std::string answer;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    answer = rawExchange(svc.port(), "GET /health HTTP/1.1\r\nHost: x\r\n\r\n");
    return answer.rfind("HTTP/1.1 503", 0) == 0;
  })) << answer;
  EXPECT_EQ(str(rawJson(answer), "message"), "Too many connections from this address");
  for (int fd : held) close(fd);
  ASSERT_TRUE(testsupport::waitUntil([&] { return svc.get("/health").status == 200; }));
}

TEST(ServiceStrangers, MalformedRequestsGetAStatusWithAMessage) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  struct Case {
    std::string name, bytes;
    int status;
  } const cases[] = {
      {"no Host", "GET /health HTTP/1.1\r\n\r\n", 400},
      {"unknown coding", "POST /account/device HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
      {"bad chunk size", "POST /account/device HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", 400},
      {"chunk longer than said",
       "PUT /games/clovent/leaderboards/level-1 HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + ann.token +
           "\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcdef\r\n0\r\n\r\n",
       400},
      {"WebSocket of another version",
       "GET /signal HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 8\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       426},
      {"WebSocket without a key",
       "GET /signal HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n\r\n", 400},
  };
  for (auto const& c : cases) {
    std::string answer = rawExchange(svc.port(), c.bytes);
    EXPECT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << c.name << ": " << answer.substr(0, 200);
    EXPECT_NE(str(rawJson(answer), "message"), "<none>") << c.name << ": " << answer;
  }
  EXPECT_EQ(svc.get("/health").status, 200);
}

TEST(ServiceStrangers, APeerThatDoesNotReadIsDropped) {
  LiveMemoryOnly live;
  ServiceProcess::Options o;
  o.plainAllocator = true;
  ServiceProcess svc(o);
  svc.control("POST", "/test/settings", R"({"logRequests":false})");
  WebSocketClient host, guest;
  ASSERT_TRUE(host.connect(svc.port(), "/signal"));
  ASSERT_TRUE(guest.connect(svc.port(), "/signal"));
  host.send(R"({"type":"host","port":0})");
  std::string code = str(parse(host.receive()), "code");
  guest.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  ASSERT_EQ(str(parse(guest.receive()), "type"), "joined");
  ASSERT_EQ(str(parse(host.receive()), "type"), "peer");
  int64_t before = residentKiB(svc.pid());
  // The guest reads no more: the host's signals pile up until the service lets the guest go.
  std::string const data(512 * 1024, 's');
  std::optional<std::string> heard;
  for (int i = 0; i < 400 && !heard; ++i) {
    ASSERT_TRUE(host.send(R"({"type":"signal","data":")" + data + "\"}")) << i;
    if (i % 8 == 7) heard = host.receive(std::chrono::milliseconds(1));
  }
  if (!heard) heard = host.receive();
  EXPECT_EQ(str(parse(heard), "type"), "left");
  // The guest, reading again, gets what was already on its way and then the close frame with the
  // code that says why, not a connection that just breaks.
  while (guest.receive()) {
  }
  EXPECT_EQ(guest.closeCode(), 1008);
  int64_t after = residentKiB(svc.pid());
  EXPECT_LT(after - before, 64 * 1024) << before << " KiB before, " << after << " KiB after";
  // The host's room goes on: a new guest joins.
  WebSocketClient next;
  ASSERT_TRUE(next.connect(svc.port(), "/signal"));
  next.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  EXPECT_EQ(str(parse(next.receive()), "type"), "joined");
}

TEST(ServiceStrangers, RoomCodesCannotBeGuessedAtSpeed) {
  ServiceProcess svc;
  const int64_t start = time(nullptr);
  svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(start) + "}");
  WebSocketClient host, guesser;
  ASSERT_TRUE(host.connect(svc.port(), "/signal"));
  host.send(R"({"type":"host","port":0})");
  std::string code = str(parse(host.receive()), "code");
  ASSERT_EQ(code.size(), 6u);
  ASSERT_TRUE(guesser.connect(svc.port(), "/signal"));
  for (int i = 0; i < 20; ++i) {
    guesser.send(R"({"type":"join","code":"ZZZZZ)" + std::string(1, static_cast<char>('A' + i)) + R"(","port":0})");
    ASSERT_EQ(str(parse(guesser.receive()), "message"), "No game with this code") << i;
  }
  // Past the limit even the right code is refused until the minute has passed.
  guesser.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  auto refused = parse(guesser.receive());
  EXPECT_EQ(str(refused, "type"), "error");
  EXPECT_NE(str(refused, "message"), "No game with this code");
  // Other sockets from the same address still have tries, but the address runs out at three
  // times that: then a wrong code is refused at once, while the right one from a socket that
  // sent no wrong code still joins (a player behind the same address).
  std::vector<std::unique_ptr<WebSocketClient>> more;
  for (int s = 0; s < 2; ++s) {
    more.push_back(std::make_unique<WebSocketClient>());
    ASSERT_TRUE(more.back()->connect(svc.port(), "/signal"));
    for (int i = 0; i < 20; ++i) {
      more.back()->send(R"({"type":"join","code":"ZZZZ)" + std::to_string(10 + s) + std::string(1, static_cast<char>('A' + i)) +
                        R"(","port":0})");
      ASSERT_EQ(str(parse(more.back()->receive()), "message"), "No game with this code") << s << " " << i;
    }
  }
  WebSocketClient wrongFresh, rightFresh;
  ASSERT_TRUE(wrongFresh.connect(svc.port(), "/signal"));
  wrongFresh.send(R"({"type":"join","code":"ZZZZ99","port":0})");
  EXPECT_EQ(str(parse(wrongFresh.receive()), "message"), "Too many tries with wrong codes: wait a minute");
  ASSERT_TRUE(rightFresh.connect(svc.port(), "/signal"));
  rightFresh.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  EXPECT_EQ(str(parse(rightFresh.receive()), "type"), "joined");
  rightFresh.send(R"({"type":"leave"})");
  EXPECT_EQ(str(parse(host.receive()), "type"), "peer");
  EXPECT_EQ(str(parse(host.receive()), "type"), "left");
  svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(start + 61) + "}");
  guesser.send(R"({"type":"join","code":")" + code + R"(","port":0})");
  EXPECT_EQ(str(parse(guesser.receive()), "type"), "joined");
}

TEST(ServiceStrangers, LargeDownloadsComeFromDisk) {
  testsupport::TempDir shelf;
  ServiceProcess::Options o;
  o.args = {"--releases", shelf.path()};
  LiveMemoryOnly live;
  o.plainAllocator = true;
  ServiceProcess svc(o);
  fs::create_directories(fs::path(shelf.path()) / "v1.0.0");
  {
    std::ofstream out(fs::path(shelf.path()) / "v1.0.0/big.AppImage", std::ios::binary);
    std::string block(1 << 20, 'r');
    for (int i = 0; i < 100; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  int64_t before = residentKiB(svc.pid());
  // Four downloads at once, read slowly; the service's memory stays near where it was.
  std::vector<int> fds;
  for (int i = 0; i < 4; ++i) {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0);
    std::string req = "GET /corvanta/corvanta/releases/download/v1.0.0/big.AppImage HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    (void)!write(fd, req.data(), req.size());
    fds.push_back(fd);
  }
  std::vector<size_t> got(fds.size(), 0);
  int64_t peak = 0;
  readSideBySide(fds, [&](size_t i, std::string_view piece) {
    got[i] += piece.size();
    if ((got[i] & ((8u << 20) - 1)) < piece.size()) peak = std::max(peak, residentKiB(svc.pid()));
  });
  for (size_t n : got) EXPECT_GT(n, size_t{100} << 20);
  EXPECT_LT(peak - before, 32 * 1024) << before << " KiB before, peak " << peak << " KiB";
  EXPECT_EQ(svc.get("/health").status, 200);

  // Stored files too.
  auto ann = svc.createUser("ann");
  std::string content(3 << 20, 'c');
  content[5] = 'd';
  ASSERT_EQ(svc.put("/games/clovent/storage/save/file?path=f", content, ann.token, "application/octet-stream").status, 200);
  auto back = svc.get("/games/clovent/storage/save/file?path=f", ann.token);
  EXPECT_EQ(back.status, 200);
  EXPECT_TRUE(back.body == content);
}

TEST(ServiceStrangers, TheLogStaysSmallAfterManyWrites) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::string const wal = svc.dataDir() + "/service.db-wal";
  // Each write replaces a replay of 8 KiB: without the log starting again it would pass 40 MiB.
  std::string replay(8192, 'A');
  int64_t largest = 0;
  for (int i = 0; i < 2500; ++i) {
    std::string board = "level-" + std::to_string(1 + i % 100);
    auto r = svc.put("/games/clovent/leaderboards/" + board,
                     "{\"score\":" + std::to_string(1000000 - i) + ",\"replay\":\"" + replay + "\"}", ann.token);
    ASSERT_EQ(r.status, 200) << i << ": " << r.body;
    if (i % 100 == 99) {
      std::error_code ec;
      largest = std::max<int64_t>(largest, static_cast<int64_t>(fs::file_size(wal, ec)));
    }
  }
  EXPECT_LT(largest, int64_t{12} << 20) << "the log reached " << largest << " bytes";
  EXPECT_GT(largest, 0);
}

TEST(ServiceStrangers, QuotasAreSettingsAndEveryRefusalSaysWhy) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob");
  svc.control("POST", "/test/settings",
              R"({"maxFilesPerBucket":3,"maxLevelsPerAccount":1,"maxReplayBytes":64,"maxChallengesToStranger":2})");
  auto expectRefused = [&](HttpResult const& r, int status, char const* what) {
    EXPECT_EQ(r.status, status) << what << ": " << r.body;
    EXPECT_NE(str(r.json(), "message"), "<none>") << what << ": " << r.body;
  };
  std::string const file = "/games/clovent/storage/prefs/file?path=";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(svc.put(file + "f" + std::to_string(i), "x", ann.token, "text/plain").status, 200);
  expectRefused(svc.put(file + "f3", "x", ann.token, "text/plain"), 422, "a fourth file");
  EXPECT_EQ(svc.put(file + "f0", "changed", ann.token, "text/plain").status, 200);  // replacing is no new file
  EXPECT_EQ(svc.put(file + "f0", "x", bob.token, "text/plain").status, 200);        // per account

  std::string const level = R"({"name":"one","data":"AAEC"})";
  auto made = svc.post("/games/clovent/levels", level, ann.token);
  ASSERT_EQ(made.status, 201) << made.body;
  expectRefused(svc.post("/games/clovent/levels", level, ann.token), 422, "a second level");
  std::string id = str(made.json(), "id");
  EXPECT_EQ(svc.put("/games/clovent/leaderboards/u" + id + "v1", R"({"score":5})", bob.token).status, 200);
  expectRefused(svc.put("/games/clovent/leaderboards/u" + id + "v2", R"({"score":5})", bob.token), 404, "a version to come");
  expectRefused(svc.put("/games/clovent/leaderboards/u0123456789abcdef01234567v1", R"({"score":5})", bob.token), 404,
                "a level nobody made");
  std::string const longReplay(100, 'A');
  expectRefused(svc.put("/games/clovent/leaderboards/level-1", R"({"score":5,"replay":")" + longReplay + "\"}", bob.token), 413,
                "a long replay");

  std::string const dare = R"({"toUserId":")" + bob.id + R"(","board":"level-2","score":9,"replay":"AAEC"})";
  EXPECT_EQ(svc.post("/games/clovent/challenges", dare, ann.token).status, 201);
  EXPECT_EQ(svc.post("/games/clovent/challenges", dare, ann.token).status, 201);
  expectRefused(svc.post("/games/clovent/challenges", dare, ann.token), 429, "a third to a stranger");
  svc.control("POST", "/test/friends", R"({"userId":")" + ann.id + R"(","friendId":")" + bob.id + "\"}");
  EXPECT_EQ(svc.post("/games/clovent/challenges", dare, ann.token).status, 201);  // friends are not counted
  auto cat = svc.createUser("cat");
  svc.control("POST", "/test/settings", R"({"challengesFriendsOnly":true})");
  std::string const toCat = R"({"toUserId":")" + cat.id + R"(","board":"level-2","score":9,"replay":"AAEC"})";
  expectRefused(svc.post("/games/clovent/challenges", toCat, ann.token), 403, "friends only");

  // With no room for files at all nothing is stored, not even an empty one.
  svc.control("POST", "/test/settings", R"({"maxFileBytes":0})");
  expectRefused(svc.put("/games/clovent/storage/save/file?path=empty", "", cat.token, "text/plain"), 413, "an empty file");
  EXPECT_TRUE(svc.get("/games/clovent/storage/save", cat.token).json().at("files").as_array().empty());
}

TEST(ServiceStrangers, AnApprovedCodePastItsTimeIsNotRedeemed) {
  ServiceProcess svc;
  svc.createUser("bob");
  const int64_t start = time(nullptr);
  svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(start) + R"(,"deviceExpires":60})");
  auto a = svc.post("/account/device", "{}").json();
  ASSERT_EQ(svc.control("POST", "/test/device/approve", R"({"userCode":")" + str(a, "userCode") + R"(","userName":"bob"})").status, 200);
  svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(start + 3600) + "}");
  auto r = svc.post("/account/device/token", R"({"deviceCode":")" + str(a, "deviceCode") + "\"}").json();
  EXPECT_EQ(str(r, "status"), "expired");
  EXPECT_EQ(str(r, "token"), "<none>");
}

TEST(ServiceStrangers, WhatAKillLeftInTheFileStoreGoesAtStart) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  ASSERT_EQ(svc.put("/games/clovent/storage/save/file?path=kept", "kept bytes", ann.token, "text/plain").status, 200);
  svc.kill();
  fs::path files = fs::path(svc.dataDir()) / "files";
  std::string orphan(64, 'a');
  fs::create_directories(files / "aa");
  std::ofstream(files / "aa" / orphan) << "nobody names me";
  std::ofstream(files / "aa" / (orphan + ".tmp123-abcd")) << "half";
  // The maps' folder is a link to one the operator also keeps other files in: only the service's
  // own leftovers go, and nothing behind a link inside it.
  fs::path levels = fs::path(svc.dataDir()) / "levels";
  fs::path elsewhere = fs::path(svc.dataDir()).parent_path() / "operator-maps";
  fs::create_directories(elsewhere);
  fs::remove_all(levels);
  fs::create_directory_symlink(elsewhere, levels);
  std::string const mapOrphan(24, 'b');
  fs::path outside = fs::path(svc.dataDir()).parent_path() / "outside.txt";
  std::ofstream(outside) << "not the service's";
  std::ofstream(elsewhere / mapOrphan) << "\"AAAA\"";
  std::ofstream(elsewhere / (mapOrphan + ".tmp77-0a0b")) << "half";
  const std::vector<fs::path> foreign = {elsewhere / "README.txt", elsewhere / "BBBBBBBBBBBBBBBBBBBBBBBB",
                                         elsewhere / (std::string(23, 'c') + "x"), files / "aa" / "notes.txt"};
  for (auto const& f : foreign) std::ofstream(f) << "the operator's";
  fs::create_symlink(outside, elsewhere / std::string(24, 'd'));
  svc.start();
  EXPECT_FALSE(fs::exists(files / "aa" / orphan));
  EXPECT_FALSE(fs::exists(files / "aa" / (orphan + ".tmp123-abcd")));
  EXPECT_FALSE(fs::exists(elsewhere / mapOrphan));
  EXPECT_FALSE(fs::exists(elsewhere / (mapOrphan + ".tmp77-0a0b")));
  for (auto const& f : foreign) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::is_symlink(elsewhere / std::string(24, 'd')));
  EXPECT_TRUE(fs::exists(outside));
  auto kept = svc.get("/games/clovent/storage/save/file?path=kept", ann.token);
  EXPECT_EQ(kept.status, 200);
  EXPECT_EQ(kept.body, "kept bytes");
}

TEST(ServiceStrangers, UploadsDoNotHoldUpOtherRequests) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  svc.control("POST", "/test/settings", R"({"logRequests":false})");
  std::string const content(16 << 20, 'u');
  std::atomic<bool> done{false};
  std::atomic<int> stored{0};
  std::atomic<double> uploadMs{0};
  std::thread uploader([&] {
    for (int i = 0; !done; ++i) {
      std::string bytes = content;
      bytes[0] = static_cast<char>('a' + i % 26);  // each a new file to hash and sync
      auto t0 = std::chrono::steady_clock::now();
      if (svc.put("/games/clovent/storage/save/file?path=big", bytes, ann.token, "application/octet-stream").status == 200) ++stored;
      uploadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
  });
  ASSERT_TRUE(testsupport::waitUntil([&] { return stored >= 1; }));
  std::vector<double> health = healthAnswerMs(svc, 15);
  done = true;
  uploader.join();
  std::sort(health.begin(), health.end());
  EXPECT_LT(health[7], uploadMs / 4) << "median /health " << health[7] << " ms, one upload " << uploadMs << " ms";
}

// 8,000 strangers from many addresses, each sending one 64 KiB chunk and then waiting: half a
// header that never ends, half a stated body that never ends. What they make the service hold is
// counted from the first byte (a header longer than the service takes is refused), so the chunks
// add little to what the connections alone take, and once they are gone that comes back too.
TEST(ServiceStrangers, ManyStrangersEachSendingOneLargeChunkHoldLittleAndItComesBack) {
  LiveMemoryOnly live;
  ServiceProcess::Options o;
  o.plainAllocator = true;
  ServiceProcess svc(o);
  svc.control("POST", "/test/settings", R"({"logRequests":false})");
  ASSERT_EQ(svc.get("/health").status, 200);
  int64_t const before = residentKiB(svc.pid());
  constexpr int kStrangers = 8000;
  std::vector<int> fds;
  for (int i = 0; i < kStrangers; ++i) {
    int const address = i / 50;
    std::string const from =
        "127.0." + std::to_string(10 + address / 200) + "." + std::to_string(2 + address % 200);
    int fd = connectTo(svc.port(), from.c_str());
    ASSERT_GE(fd, 0) << i;
    fds.push_back(fd);
  }
  ASSERT_EQ(svc.get("/health").status, 200);
  int64_t const connected = residentKiB(svc.pid());
  std::string const endless = "GET /health HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(64 * 1024 - 40, 'h');
  std::string const stated =
      "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Content-Length: 65536\r\n\r\n";
  std::string const body = stated + std::string(64 * 1024 - stated.size(), 'b');
  int refusedHeaders = 0;
  for (int i = 0; i < kStrangers; ++i) {
    std::string const& bytes = i % 2 == 0 ? endless : body;
    (void)!send(fds[i], bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (i % 2 == 0 && i < 200) {
      // The header past what the service takes is refused as such.
      std::string answer = servicetest::readHeader(fds[i]);
      refusedHeaders += answer.rfind("HTTP/1.1 431", 0) == 0;
    }
  }
  EXPECT_EQ(refusedHeaders, 100);
  ASSERT_EQ(svc.get("/health").status, 200);
  int64_t const loaded = residentKiB(svc.pid());
  // Held whole with a read buffer each, the chunks would add over 500 MiB (over 400 MiB when the
  // bytes of refused ones were kept while their refusals were sent); counted, they add the
  // strangers' share (32 MiB) and the frames of refusals being sent.
  EXPECT_LT(loaded - connected, 128 * 1024)
      << connected << " KiB with the connections, " << loaded << " KiB with the chunks";
  for (int fd : fds) close(fd);
  EXPECT_TRUE(testsupport::waitUntil([&] { return residentKiB(svc.pid()) - connected < 16 * 1024; }))
      << before << " KiB before, " << connected << " KiB connected, " << residentKiB(svc.pid())
      << " KiB after they left";
  EXPECT_EQ(svc.get("/health").status, 200);
}
