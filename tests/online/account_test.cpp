// The account and the device-code sign-in against the real online service on this machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "online/Json.h"
#include "orvo/Account.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"

namespace online = port::online;
namespace settings = port::platform::settings;

namespace {

// A player folder of its own and one service for the whole program.
class AccountEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder = std::make_unique<testsupport::TempDir>();
    ::setenv("OSTREL_DATA", folder->path().c_str(), 1);
    ::unsetenv("OSTREL_ONLINE_SERVER");
    service = std::make_unique<testsupport::ServiceProcess>();
  }
  void TearDown() override {
    service.reset();
    folder.reset();
  }
  static std::unique_ptr<testsupport::TempDir> folder;
  static std::unique_ptr<testsupport::ServiceProcess> service;
};
std::unique_ptr<testsupport::TempDir> AccountEnvironment::folder;
std::unique_ptr<testsupport::ServiceProcess> AccountEnvironment::service;
[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new AccountEnvironment);

testsupport::ServiceProcess& svc() { return *AccountEnvironment::service; }

// Answers the next request to path with status and body.
void fault(const std::string& path, int status, const std::string& body, int times = 1) {
  const std::string f = "{\"path\":" + online::jsonString(path) + ",\"status\":" + std::to_string(status) +
                        ",\"body\":" + online::jsonString(body) + ",\"times\":" + std::to_string(times) + "}";
  ASSERT_EQ(svc().control("POST", "/test/faults", f).status, 200) << f;
}

void serviceSettings(const std::string& json) { ASSERT_EQ(svc().control("POST", "/test/settings", json).status, 200); }

void approve(const std::string& userCode, const std::string& userName) {
  const auto r = svc().control("POST", "/test/device/approve",
                               "{\"userCode\":" + online::jsonString(userCode) + ",\"userName\":" +
                                   online::jsonString(userName) + "}");
  ASSERT_EQ(r.status, 200) << r.body;
}

class AccountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc().control("DELETE", "/test/faults");
    svc().control("DELETE", "/test/requests");
    serviceSettings(R"({"deviceExpires":600,"deviceInterval":5,"deviceStartsPerMinute":1000,"clock":null})");
    ::unsetenv("OSTREL_ONLINE_SERVER");
    settings::set("online_server", svc().baseUrl());
    online::saveAccount("", "");
  }
  std::string server() const { return svc().baseUrl(); }
};

TEST_F(AccountTest, WholeDeviceFlowSignsInAndTheTokenReadsTheAccount) {
  svc().createUser("ann");
  online::DeviceCode code;
  std::string error;
  ASSERT_TRUE(online::startSignIn(server(), "PC (Linux, box)", &code, &error)) << error;
  EXPECT_FALSE(code.deviceCode.empty());
  EXPECT_FALSE(code.userCode.empty());
  EXPECT_EQ(code.verificationUrl, server() + "/device");
  EXPECT_EQ(code.verificationUrlComplete, server() + "/device?code=" + code.userCode);
  EXPECT_EQ(code.expiresIn, 600);
  EXPECT_EQ(code.interval, 5);

  // The service saw exactly the body the exchange promises, without spaces.
  online::Json log;
  ASSERT_TRUE(online::parseJson(svc().control("GET", "/test/requests").body, &log));
  ASSERT_EQ(log.items().size(), 1u);
  EXPECT_EQ(log[0]["path"].str(), "/account/device");
  EXPECT_EQ(log[0]["body"].str(), "{\"deviceName\":\"PC (Linux, box)\"}");

  std::string token = "untouched";
  online::Account account;
  EXPECT_EQ(online::pollSignIn(server(), code.deviceCode, &token, &account, &error), 0);
  EXPECT_EQ(online::pollSignIn(server(), code.deviceCode, &token, &account, &error), 0);
  EXPECT_EQ(token, "untouched");

  approve(code.userCode, "ann");
  ASSERT_EQ(online::pollSignIn(server(), code.deviceCode, &token, &account, &error), 1) << error;
  EXPECT_FALSE(token.empty());
  EXPECT_EQ(account.userName, "ann");
  EXPECT_FALSE(account.id.empty());

  online::saveAccount(token, account.userName);
  EXPECT_EQ(online::token(), token);
  EXPECT_EQ(online::userName(), "ann");
  EXPECT_EQ(settings::get("online_token_server", ""), server());

  online::Account me;
  bool unauthorised = true;
  ASSERT_TRUE(online::fetchAccount(server(), online::token(), &me, &unauthorised, &error)) << error;
  EXPECT_FALSE(unauthorised);
  EXPECT_EQ(me.userName, "ann");
  EXPECT_EQ(me.id, account.id);
  EXPECT_EQ(me.avatar, "");

  // The code is spent: the service now ends the attempt, and says why.
  std::string after;
  online::Account none;
  EXPECT_EQ(online::pollSignIn(server(), code.deviceCode, &after, &none, &error), 2);
  EXPECT_EQ(error, "The code has expired");
  EXPECT_TRUE(after.empty());

  // Signed out on the service, the token is refused there.
  online::signOut(server(), token);
  EXPECT_FALSE(online::fetchAccount(server(), token, &me, &unauthorised, &error));
  EXPECT_TRUE(unauthorised);
  EXPECT_EQ(error, "Sign in first");
}

TEST_F(AccountTest, RefusedAndExpiredAttemptsEnd) {
  online::DeviceCode code;
  std::string error, token;
  online::Account account;
  ASSERT_TRUE(online::startSignIn(server(), "x", &code, &error));
  ASSERT_EQ(svc().control("POST", "/test/device/deny", "{\"userCode\":" + online::jsonString(code.userCode) + "}").status,
            200);
  EXPECT_EQ(online::pollSignIn(server(), code.deviceCode, &token, &account, &error), 2);
  EXPECT_EQ(error, "The sign-in was refused");

  // The service's clock passes the attempt's end.
  ASSERT_TRUE(online::startSignIn(server(), "x", &code, &error));
  error = "untouched";
  EXPECT_EQ(online::pollSignIn(server(), code.deviceCode, &token, &account, &error), 0);
  EXPECT_EQ(error, "untouched");
  serviceSettings("{\"clock\":" + std::to_string(static_cast<long long>(::time(nullptr)) + 601) + "}");
  EXPECT_EQ(online::pollSignIn(server(), code.deviceCode, &token, &account, &error), 2);
  EXPECT_EQ(error, "The code has expired");
  EXPECT_TRUE(token.empty());
}

TEST_F(AccountTest, OpenAnswersFillTheCodeWithTheirDefaults) {
  struct Case {
    int status;
    const char* body;
    bool ok;
    int32_t expiresIn, interval;
    const char* complete;  // expected verificationUrlComplete, or the error when !ok
  };
  const Case cases[] = {
      {200, R"({"userCode":"AB-1","deviceCode":"d","verificationUrl":"https://x/device","interval":0})", true, 600, 5,
       "https://x/device"},
      {200, R"({"userCode":"AB-1","verificationUrl":"u","verificationUrlComplete":"c","interval":-3,"expiresIn":42.9})",
       true, 42, 5, "c"},
      {200, R"({"userCode":"AB-1","interval":7,"expiresIn":1e300})", true, INT32_MAX, 7, ""},
      {200, R"({"userCode":"AB-1","interval":2147483647,"expiresIn":30})", true, 30, 30, ""},  // ends with the code
      {200, R"({"userCode":"","message":"No codes left"})", false, 0, 0, "No codes left"},
      {200, R"({"userCode":5})", false, 0, 0, "сервер ответил 200"},
      {200, "<html>busy</html>", false, 0, 0, "сервер ответил 200"},
      {200, "", false, 0, 0, "сервер ответил 200"},
      {429, R"({"message":"Too many sign-in attempts"})", false, 0, 0, "Too many sign-in attempts"},
      {503, "", false, 0, 0, "сервер ответил 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fault("/account/device", c.status, c.body);
    online::DeviceCode code;
    code.userCode = "before";
    std::string error;
    ASSERT_EQ(online::startSignIn(server(), "x", &code, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(code.userCode, "AB-1");
      EXPECT_EQ(code.expiresIn, c.expiresIn);
      EXPECT_EQ(code.interval, c.interval);
      EXPECT_EQ(code.verificationUrlComplete, c.complete);
    } else {
      EXPECT_EQ(code.userCode, "before");
      EXPECT_EQ(error, c.complete);
    }
  }
  // The service's own intervals of 0 and -3 give the default as well.
  for (int interval : {0, -3}) {
    serviceSettings("{\"deviceInterval\":" + std::to_string(interval) + "}");
    online::DeviceCode code;
    ASSERT_TRUE(online::startSignIn(server(), "x", &code));
    EXPECT_EQ(code.interval, 5);
  }
}

TEST_F(AccountTest, PollAnswersWaitSucceedOrEnd) {
  struct Case {
    int status;
    const char* body;
    int result;
    const char* error;  // null: the error text stays untouched
  };
  const Case cases[] = {
      {200, R"({"status":"pending"})", 0, nullptr},
      {503, R"({"message":"down for a moment"})", 0, nullptr},
      {500, "", 0, nullptr},
      {400, R"({"message":"deviceCode is missing"})", 2, "deviceCode is missing"},
      {404, "", 2, "сервер ответил 404"},
      {200, R"({"status":"expired"})", 2, "сервер ответил 200"},
      {200, R"({"status":"approved","token":""})", 2, "сервер ответил 200"},
      {200, R"({"status":"approved"})", 2, "сервер ответил 200"},
      {200, R"({"status":"Pending"})", 2, "сервер ответил 200"},
      {200, "not json", 2, "сервер ответил 200"},
      {200, R"({"status":"approved","token":"t1","account":{"id":"9","userName":"bo","avatar":7}})", 1, nullptr},
      {200, R"({"status":"approved","token":"t2"})", 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    fault("/account/device/token", c.status, c.body);
    std::string error = "untouched", token;
    online::Account account;
    account.avatar = "old";
    EXPECT_EQ(online::pollSignIn(server(), "dc", &token, &account, &error), c.result);
    EXPECT_EQ(error, c.error ? c.error : "untouched");
    if (c.result == 1) {
      EXPECT_EQ(token, std::string(c.body).find("t1") != std::string::npos ? "t1" : "t2");
      EXPECT_EQ(account.avatar, "");
    }
  }
  std::string token;
  online::Account account;
  EXPECT_EQ(online::pollSignIn(server(), "dc", &token, &account), 2);  // no error pointer: no crash

  // A server that is gone is a fault that may pass, too.
  std::string error = "untouched";
  EXPECT_EQ(online::pollSignIn("http://127.0.0.1:9", "dc", &token, &account, &error), 0);
  EXPECT_EQ(error, "untouched");
  online::DeviceCode code;
  EXPECT_FALSE(online::startSignIn("http://127.0.0.1:9", "x", &code, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error, "untouched");
}

TEST_F(AccountTest, FetchAccountTellsARejectedToken) {
  const auto ann = svc().createUser("cy");
  bool unauthorised = true;
  online::Account me;
  std::string error;
  fault("/account/me", 500, R"({"message":"oops"})");
  EXPECT_FALSE(online::fetchAccount(server(), ann.token, &me, &unauthorised, &error));
  EXPECT_FALSE(unauthorised);
  EXPECT_EQ(error, "oops");
  EXPECT_FALSE(online::fetchAccount(server(), "wrong", &me, &unauthorised, &error));
  EXPECT_TRUE(unauthorised);
  fault("/account/me", 200, "{truncated");
  EXPECT_FALSE(online::fetchAccount(server(), ann.token, &me, &unauthorised, &error));
  EXPECT_FALSE(unauthorised);
  ASSERT_TRUE(online::fetchAccount(server(), ann.token, &me, &unauthorised, &error));
  EXPECT_EQ(me.userName, "cy");
  // The bearer line is the only credential sent.
  online::Json log;
  ASSERT_TRUE(online::parseJson(svc().control("GET", "/test/requests").body, &log));
  ASSERT_FALSE(log.items().empty());
  EXPECT_EQ(log[static_cast<int>(log.items().size()) - 1]["headers"]["authorization"].str(),
            "Bearer " + ann.token);
}

TEST_F(AccountTest, ServerAddressComesFromTheSettingThenTheEnvironment) {
  struct Case {
    const char* stored;  // null: the setting is absent
    const char* env;     // null: unset
    const char* want;
  };
  const Case cases[] = {
      {"https://a.example/", nullptr, "https://a.example"},
      {"https://a.example///", nullptr, "https://a.example"},
      {"///", nullptr, ""},
      {nullptr, "https://env.example/", "https://env.example"},
      {"https://a.example", "https://env.example", "https://a.example"},
      {nullptr, "", "https://online.corvanta.invalid"},
      {nullptr, nullptr, "https://online.corvanta.invalid"},
  };
  for (const Case& c : cases) {
    if (c.stored)
      settings::set("online_server", c.stored);
    else
      settings::erase("online_server");
    if (c.env)
      ::setenv("OSTREL_ONLINE_SERVER", c.env, 1);
    else
      ::unsetenv("OSTREL_ONLINE_SERVER");
    EXPECT_EQ(online::serverUrl(), c.want) << (c.stored ? c.stored : "-") << " " << (c.env ? c.env : "-");
  }
  ::unsetenv("OSTREL_ONLINE_SERVER");
}

TEST_F(AccountTest, DeviceLabelNamesTheHost) {
  EXPECT_EQ(online::deviceNameFor("box"), "PC (Linux, box)");
  EXPECT_EQ(online::deviceNameFor(""), "PC (Linux)");
  const std::string label = online::deviceNameFor(std::string(60, 'h'));
  EXPECT_EQ(label.size(), 64u);
  EXPECT_EQ(label, "PC (Linux, " + std::string(53, 'h'));
  char host[64] = {};
  ASSERT_EQ(gethostname(host, 63), 0);
  EXPECT_EQ(online::deviceName(), online::deviceNameFor(host));
}

TEST_F(AccountTest, SavedAccountIsPrivateAndForgottenWithAnEmptyToken) {
  const std::string file = settings::path();
  // Even a settings file that was readable by others becomes private.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  online::saveAccount("secret-token", "ann");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = testsupport::readFile(file);
  EXPECT_NE(text.find("\"online_token\": \"secret-token\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"online_token_server\": " + settings::quote(server())), std::string::npos) << text;
  // No temporary file is left beside it.
  for (const auto& entry : std::filesystem::directory_iterator(AccountEnvironment::folder->path()))
    EXPECT_EQ(entry.path().filename().string().find("settings.json."), std::string::npos) << entry.path();

  online::saveAccount("", "ann");
  EXPECT_EQ(settings::get("online_token", "x"), "");
  EXPECT_EQ(settings::get("online_user", "x"), "");
  EXPECT_EQ(online::token(), "");
  EXPECT_EQ(online::userName(), "");
}

TEST_F(AccountTest, TokenIsWithheldFromAnotherServer) {
  online::saveAccount("tok-a", "ann");
  ASSERT_EQ(online::token(), "tok-a");
  // The same address with a trailing slash is the same service.
  settings::set("online_server", server() + "/");
  EXPECT_EQ(online::token(), "tok-a");
  // Another address, from the setting or from the environment, sees nobody signed in.
  settings::set("online_server", "https://elsewhere.example");
  EXPECT_EQ(online::token(), "");
  EXPECT_EQ(online::userName(), "");
  settings::erase("online_server");
  ::setenv("OSTREL_ONLINE_SERVER", "http://127.0.0.1:9", 1);
  EXPECT_EQ(online::token(), "");
  ::unsetenv("OSTREL_ONLINE_SERVER");
  settings::set("online_server", server());
  EXPECT_EQ(online::token(), "tok-a");
  EXPECT_EQ(online::userName(), "ann");
  // A token stored without its issuer is not sent anywhere.
  settings::set("online_token_server", "");
  EXPECT_EQ(online::token(), "");
  std::string issuer = "x";
  EXPECT_EQ(online::storedToken(&issuer), "tok-a");
  EXPECT_EQ(issuer, "");
}

}  // namespace
