// Accounts against the running service: the device-code sign-in through its web page, tokens,
// sign-out, friends, avatars and the pages that list devices and achievements.
#include "service/ServiceTestClients.h"
#include "support/service/ServiceProcess.h"
#include "support/service/WebSocketClient.h"
#include "support/wait/WaitUntil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>

using servicetest::Browser;
using testsupport::HttpResult;
using testsupport::ServiceProcess;

namespace {

using servicetest::str;

std::string poll(ServiceProcess& svc, std::string const& deviceCode) {
  auto r = svc.post("/account/device/token", R"({"deviceCode":")" + deviceCode + "\"}");
  EXPECT_EQ(r.status, 200) << r.body;
  return str(r.json(), "status");
}

}  // namespace

TEST(ServiceAccount, DeviceCodeSignInThroughTheWebPage) {
  ServiceProcess svc;
  auto start = svc.post("/account/device", R"x({"deviceName":"PC (Linux, box)"})x");
  ASSERT_EQ(start.status, 200) << start.body;
  auto v = start.json();
  std::string deviceCode = str(v, "deviceCode"), userCode = str(v, "userCode");
  EXPECT_GE(deviceCode.size(), 32u);
  ASSERT_EQ(userCode.size(), 9u);
  EXPECT_EQ(userCode[4], '-');
  for (char c : userCode) EXPECT_EQ(std::string("0O1IL").find(c), std::string::npos) << userCode;
  EXPECT_EQ(str(v, "verificationUrl"), svc.baseUrl() + "/device");
  EXPECT_EQ(str(v, "verificationUrlComplete"), svc.baseUrl() + "/device?code=" + userCode);
  EXPECT_TRUE(v.at("expiresIn").is_int64());
  EXPECT_GE(v.at("interval").as_int64(), 1);
  EXPECT_EQ(poll(svc, deviceCode), "pending");

  Browser b{svc};
  auto signup = b.go("GET", "/device?code=" + userCode + "&signup=1");
  EXPECT_EQ(signup.status, 200);
  EXPECT_NE(signup.body.find("Create the account"), std::string::npos);
  auto weak = b.go("POST", "/login", "action=register&userName=ann&password=short&code=" + userCode);
  EXPECT_EQ(weak.status, 400);
  auto reg = b.go("POST", "/login", "action=register&userName=ann&password=correct+horse&code=" + userCode);
  EXPECT_EQ(reg.status, 303);
  EXPECT_EQ(reg.headers["location"], "/device?code=" + userCode);
  auto confirm = b.go("GET", "/device?code=" + userCode);
  EXPECT_NE(confirm.body.find("PC (Linux, box)"), std::string::npos);
  EXPECT_EQ(poll(svc, deviceCode), "pending");
  EXPECT_EQ(b.go("POST", "/device", "code=" + userCode + "&decision=approve").status, 200);

  auto done = svc.post("/account/device/token", R"({"deviceCode":")" + deviceCode + "\"}");
  auto dv = done.json();
  ASSERT_EQ(str(dv, "status"), "approved") << done.body;
  std::string token = str(dv, "token");
  EXPECT_GE(token.size(), 43u);
  EXPECT_EQ(str(dv.at("account"), "userName"), "ann");
  // Handed over once only.
  EXPECT_EQ(poll(svc, deviceCode), "expired");

  auto me = svc.get("/account/me", token);
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(str(me.json(), "userName"), "ann");
  EXPECT_EQ(str(me.json(), "id"), str(dv.at("account"), "id"));
  EXPECT_EQ(str(me.json(), "avatar"), "");

  // The device list names the device and revokes it.
  auto devices = b.go("GET", "/settings/devices");
  ASSERT_EQ(devices.status, 200);
  EXPECT_NE(devices.body.find("PC (Linux, box)"), std::string::npos);
  auto at = devices.body.find("name=\"id\" value=\"");
  ASSERT_NE(at, std::string::npos);
  std::string id = devices.body.substr(at + 17, devices.body.find('"', at + 17) - at - 17);
  EXPECT_EQ(b.go("POST", "/settings/devices/revoke", "id=" + id).status, 303);
  EXPECT_EQ(svc.get("/account/me", token).status, 401);

  // A second browser with the wrong password gets nowhere.
  Browser other{svc};
  EXPECT_EQ(other.go("POST", "/login", "action=login&userName=ann&password=wrong").status, 403);
  EXPECT_EQ(other.go("GET", "/settings/devices").status, 303);
  EXPECT_EQ(other.go("POST", "/login", "action=login&userName=ann&password=correct+horse").status, 303);
  EXPECT_EQ(other.go("GET", "/games/skyrend").status, 200);
}

TEST(ServiceAccount, DeniedExpiredAndUnknownCodes) {
  ServiceProcess::Options o;
  o.args = {"--device-expires", "1", "--device-interval", "1"};
  ServiceProcess svc(o);
  svc.createUser("bob");
  // The service's clock stands still until moved, so a one-second lifetime cannot run out between
  // two requests of a slow run.
  const int64_t start = time(nullptr);
  svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(start) + "}");
  auto a = svc.post("/account/device", "{}").json();
  auto b = svc.post("/account/device", "").json();
  EXPECT_EQ(a.at("expiresIn").as_int64(), 1);
  EXPECT_EQ(svc.control("POST", "/test/device/deny", R"({"userCode":")" + str(a, "userCode") + "\"}").status, 200);
  EXPECT_EQ(poll(svc, str(a, "deviceCode")), "denied");
  EXPECT_EQ(poll(svc, str(a, "deviceCode")), "denied");
  EXPECT_EQ(poll(svc, str(b, "deviceCode")), "pending");
  // Past the lifetime on the service's clock, the code is gone.
  svc.control("POST", "/test/settings", R"({"clock":)" + std::to_string(start + 5) + "}");
  EXPECT_EQ(poll(svc, str(b, "deviceCode")), "expired");
  EXPECT_EQ(svc.control("POST", "/test/device/approve", R"({"userCode":")" + str(b, "userCode") + R"(","userName":"bob"})").status, 404);
  EXPECT_EQ(poll(svc, "0123456789abcdef0123456789abcdef01234567"), "expired");
}

TEST(ServiceAccount, StartsAreLimitedPerAddressButPollsNever) {
  ServiceProcess svc;
  svc.control("POST", "/test/settings", R"({"deviceStartsPerMinute":3})");
  std::string code;
  for (int i = 0; i < 3; ++i) {
    auto r = svc.post("/account/device", "{}");
    ASSERT_EQ(r.status, 200);
    code = str(r.json(), "deviceCode");
  }
  auto limited = svc.post("/account/device", "{}");
  EXPECT_EQ(limited.status, 429);
  EXPECT_FALSE(str(limited.json(), "message").empty());
  for (int i = 0; i < 50; ++i) ASSERT_EQ(poll(svc, code), "pending");
}

TEST(ServiceAccount, TokensFriendsSignOutAndErrors) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob"), cat = svc.createUser("cat");
  ASSERT_EQ(svc.control("POST", "/test/friends", R"({"userId":")" + ann.id + R"(","friendId":")" + bob.id + "\"}").status, 200);

  struct Case {
    char const* method;
    char const* path;
    std::string token;
    std::string body;
    int status;
  } cases[] = {
      {"GET", "/account/me", "", "", 401},
      {"GET", "/account/me", "not-a-token", "", 401},
      {"GET", "/account/friends", "", "", 401},
      {"POST", "/account/sign-out", "", "", 401},
      {"GET", "/account/nothing", ann.token, "", 404},
      {"POST", "/account/device", "", "{bad json", 400},
      {"POST", "/account/device/token", "", "{\"deviceCode\":", 400},
      {"POST", "/account/device/token", "", "{}", 400},
      {"POST", "/account/device/token", "", "[1,2]", 400},
      {"PUT", "/account/avatar", ann.token, "not a picture", 415},
  };
  for (auto const& c : cases) {
    std::vector<std::pair<std::string, std::string>> h;
    if (!c.token.empty()) h.emplace_back("Authorization", "Bearer " + c.token);
    auto r = svc.request(c.method, c.path, c.body, h);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << ": " << r.body;
    EXPECT_FALSE(str(r.json(), "message").empty() || str(r.json(), "message") == "<none>") << c.path << ": " << r.body;
  }

  auto friends = svc.get("/account/friends", ann.token).json();
  ASSERT_TRUE(friends.is_array());
  ASSERT_EQ(friends.as_array().size(), 1u);
  EXPECT_EQ(str(friends.as_array()[0], "id"), bob.id);
  EXPECT_EQ(str(friends.as_array()[0], "userName"), "bob");
  EXPECT_EQ(svc.get("/account/friends", bob.token).json().as_array().size(), 1u);
  EXPECT_TRUE(svc.get("/account/friends", cat.token).json().as_array().empty());

  // A picture: stored, served without a token, named in the account.
  std::string png("\x89PNG\r\n\x1a\n" "fake picture bytes", 26);
  auto put = svc.put("/account/avatar", png, ann.token, "image/png");
  ASSERT_EQ(put.status, 200) << put.body;
  std::string url = str(svc.get("/account/me", ann.token).json(), "avatar");
  ASSERT_EQ(url.rfind(svc.baseUrl() + "/avatars/" + ann.id, 0), 0u) << url;
  auto pic = svc.get(url.substr(svc.baseUrl().size()));
  EXPECT_EQ(pic.status, 200);
  EXPECT_EQ(pic.body, png);
  EXPECT_EQ(pic.headers["content-type"], "image/png");
  EXPECT_EQ(svc.get("/avatars/" + bob.id).status, 404);
  EXPECT_EQ(svc.get("/avatars/x1").status, 400);

  // Sign-out revokes exactly that token.
  EXPECT_EQ(svc.post("/account/sign-out", "", ann.token).status, 200);
  EXPECT_EQ(svc.get("/account/me", ann.token).status, 401);
  EXPECT_EQ(svc.get("/account/me", bob.token).status, 200);
}

// A token found valid is remembered: a sign-out must reach every check of it at once (a request,
// a large body's sender checked before it is read, the name the signalling socket shows), and a
// sign-out whose write was lost leaves the token working.
TEST(ServiceAccount, ASignOutReachesEveryTokenCheckAtOnce) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob");
  std::string const large(100 * 1024, 'x');  // past what a stranger may send
  auto put = [&](std::string const& token) {
    return svc.put("/games/clovent/storage/save/file?path=large", large, token, "application/octet-stream");
  };
  // The name a guest is shown for the host signed in with the token.
  auto hostName = [&](std::string const& token) {
    testsupport::WebSocketClient host, guest;
    if (!host.connect(svc.port(), "/signal", token) || !guest.connect(svc.port(), "/signal"))
      return std::string("<none>");
    host.send(R"({"type":"host","port":0})");
    auto hosted = boost::json::parse(host.receive().value_or("{}"));
    guest.send(R"({"type":"join","code":")" + str(hosted, "code") + R"(","port":0})");
    auto joined = boost::json::parse(guest.receive().value_or("{}"));
    return joined.is_object() && joined.as_object().contains("peer") ? str(joined.at("peer"), "name")
                                                                     : "<none>";
  };
  auto checks = [&](std::string const& token, int status, std::string const& name) {
    EXPECT_EQ(svc.get("/account/me", token).status, status);
    EXPECT_EQ(svc.get("/games/clovent/storage/save", token).status, status);
    auto r = put(token);
    EXPECT_EQ(r.status, status) << r.body;
    EXPECT_EQ(hostName(token), name);
  };
  for (int round = 0; round < 2; ++round) checks(ann.token, 200, "ann");
  ASSERT_EQ(svc.post("/account/sign-out", "", ann.token).status, 200);
  checks(ann.token, 401, "Player");
  EXPECT_NE(str(put(ann.token).json(), "message").find("Sign in first"), std::string::npos);
  checks(bob.token, 200, "bob");

  // Bob's sign-out is answered as failed and is gone once the database is read again.
  ASSERT_EQ(svc.control("POST", "/test/faults", R"({"logSyncFailures":1})").status, 200);
  EXPECT_EQ(svc.post("/account/sign-out", "", bob.token).status, 500);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    return !svc.control("GET", "/test/faults").json().at("logSync").at("writesRefused").as_bool();
  }));
  checks(bob.token, 200, "bob");
  ASSERT_EQ(svc.post("/account/sign-out", "", bob.token).status, 200);
  checks(bob.token, 401, "Player");
}

TEST(ServiceAccount, FriendsAreMadeOnTheSiteByBothPlayers) {
  ServiceProcess svc;
  auto signIn = [&](Browser& b, std::string const& name) {
    EXPECT_EQ(b.go("POST", "/login", "action=register&userName=" + name + "&password=long+enough").status, 303);
  };
  Browser ann{svc}, bob{svc};
  signIn(ann, "ann");
  signIn(bob, "bob");
  EXPECT_EQ(ann.go("POST", "/settings/friends", "action=add&userName=nobody").status, 404);
  EXPECT_EQ(ann.go("POST", "/settings/friends", "action=add&userName=bob").status, 303);
  auto asked = bob.go("GET", "/settings/friends");
  EXPECT_NE(asked.body.find("Accept"), std::string::npos);
  auto at = asked.body.find("name=\"id\" value=\"");
  ASSERT_NE(at, std::string::npos);
  std::string annId = asked.body.substr(at + 17, asked.body.find('"', at + 17) - at - 17);
  EXPECT_EQ(bob.go("POST", "/settings/friends", "action=accept&id=" + annId).status, 303);
  auto list = ann.go("GET", "/settings/friends");
  EXPECT_NE(list.body.find("<td>bob</td>"), std::string::npos);
  EXPECT_NE(list.body.find("Remove"), std::string::npos);

  // The game sees the friendship through a device token of either account.
  auto start = svc.post("/account/device", "{}").json();
  ASSERT_EQ(bob.go("POST", "/device", "code=" + str(start, "userCode") + "&decision=approve").status, 200);
  auto done = svc.post("/account/device/token", R"({"deviceCode":")" + str(start, "deviceCode") + "\"}").json();
  auto friends = svc.get("/account/friends", str(done, "token")).json();
  ASSERT_TRUE(friends.is_array());
  ASSERT_EQ(friends.as_array().size(), 1u);
  EXPECT_EQ(str(friends.as_array()[0], "userName"), "ann");
  EXPECT_EQ(str(friends.as_array()[0], "id"), annId);

  EXPECT_EQ(bob.go("POST", "/settings/friends", "action=remove&id=" + annId).status, 303);
  EXPECT_TRUE(svc.get("/account/friends", str(done, "token")).json().as_array().empty());
}
