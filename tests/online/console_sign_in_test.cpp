// Signing in and out in the terminal against the real online service, and the QR code it draws,
// read back with zbarimg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "online/Json.h"
#include "orvo/Account.h"
#include "orvo/ConsoleSignIn.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"
#include "support/child/Start.h"

namespace online = port::online;
namespace settings = port::platform::settings;

namespace {

class ConsoleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder = std::make_unique<testsupport::TempDir>();
    ::setenv("OSTREL_DATA", (folder->path() + "/data").c_str(), 1);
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
std::unique_ptr<testsupport::TempDir> ConsoleEnvironment::folder;
std::unique_ptr<testsupport::ServiceProcess> ConsoleEnvironment::service;
[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

testsupport::ServiceProcess& svc() { return *ConsoleEnvironment::service; }

// A FILE* whose text can be read at any time.
class Capture {
 public:
  Capture() : file_(open_memstream(&data_, &size_)) {}
  ~Capture() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() const { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// The requests to path the service saw since the last clearing.
int requestsTo(testsupport::ServiceProcess& s, const std::string& path) {
  online::Json log;
  EXPECT_TRUE(online::parseJson(s.control("GET", "/test/requests").body, &log));
  int n = 0;
  for (const auto& r : log.items()) n += r["path"].str() == path;
  return n;
}

// Reads the half-block drawing back into modules (quiet zone included) and lets zbarimg decode
// it from a PBM file, each module 4 pixels wide; the decoded text, or "" when nothing was found.
std::string decodeDrawing(const std::string& drawing) {
  std::vector<std::vector<bool>> rows;
  size_t at = 0;
  while (at < drawing.size()) {
    size_t end = drawing.find('\n', at);
    std::string line = drawing.substr(at, end - at);
    at = end == std::string::npos ? drawing.size() : end + 1;
    const std::string head = "  \33[30;47m", tail = "\33[0m";
    EXPECT_EQ(line.compare(0, head.size(), head), 0);
    EXPECT_EQ(line.compare(line.size() - tail.size(), tail.size(), tail), 0);
    line = line.substr(head.size(), line.size() - head.size() - tail.size());
    std::vector<bool> top, bottom;
    for (size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        top.push_back(false), bottom.push_back(false);
        ++i;
        continue;
      }
      const std::string ch = line.substr(i, 3);
      top.push_back(ch == "█" || ch == "▀");
      bottom.push_back(ch == "█" || ch == "▄");
      EXPECT_TRUE(ch == "█" || ch == "▀" || ch == "▄") << ch;
      i += 3;
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  if (rows.empty()) return "";
  const int scale = 4, w = static_cast<int>(rows[0].size());
  std::string pbm = "P1\n" + std::to_string(w * scale) + " " + std::to_string(rows.size() * scale) + "\n";
  for (const auto& r : rows) {
    std::string line;
    for (bool m : r)
      for (int k = 0; k < scale; ++k) line += m ? "1 " : "0 ";
    line += "\n";
    for (int k = 0; k < scale; ++k) pbm += line;
  }
  testsupport::TempDir dir;
  const std::string file = dir / "qr.pbm";
  testsupport::writeFile(file, pbm);
  std::FILE* p = testsupport::openCommand(("zbarimg --raw -q " + file + " 2>/dev/null").c_str());
  if (!p) return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  testsupport::closeCommand(p);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A clock that moves only when the sign-in sleeps.
struct FakeClock {
  int64_t now = 1'000'000;
  std::vector<int32_t> sleeps;
};

class ConsoleSignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc().control("DELETE", "/test/faults");
    svc().control("DELETE", "/test/requests");
    ASSERT_EQ(svc().control("POST", "/test/settings", R"({"deviceExpires":600,"deviceInterval":5,"deviceStartsPerMinute":1000})").status, 200);
    ::unsetenv("OSTREL_ONLINE_SERVER");
    settings::set("online_server", svc().baseUrl());
    online::saveAccount("", "");
    svc().control("DELETE", "/test/requests");
  }
  online::ConsoleSignInIo io(FakeClock& clock, std::function<void()> onSleep = {}) {
    online::ConsoleSignInIo o;
    o.out = out.file();
    o.err = err.file();
    o.nowSeconds = [&clock] { return clock.now; };
    o.sleep = [&clock, onSleep](int32_t s) {
      clock.sleeps.push_back(s);
      clock.now += s;
      if (onSleep) onSleep();
    };
    return o;
  }
  Capture out, err;
};

TEST_F(ConsoleSignInTest, PrintsCodeAndQrThenSignsInWhenApproved) {
  svc().createUser("ann");
  FakeClock clock;
  std::string userCode;
  int sleeps = 0;
  const int status = online::consoleSignIn(io(clock, [&] {
    // The player confirms in the browser during the second wait.
    if (++sleeps != 2) return;
    std::smatch m;
    const std::string text = out.text();
    ASSERT_TRUE(std::regex_search(text, m, std::regex("\n\n    ([A-Z0-9-]+)\n\n")));
    userCode = m[1];
    ASSERT_EQ(svc().control("POST", "/test/device/approve", "{\"userCode\":\"" + userCode + "\",\"userName\":\"ann\"}").status, 200);
  }));
  EXPECT_EQ(status, 0) << err.text();
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(clock.sleeps, (std::vector<int32_t>{5, 5}));
  ASSERT_FALSE(userCode.empty());

  const std::string complete = svc().baseUrl() + "/device?code=" + userCode;
  const std::string head = "Вход в Quillmere. Откройте " + svc().baseUrl() + "/device и введите код:\n\n    " + userCode + "\n\n";
  const std::string waiting = "\nИли наведите на QR-код камеру телефона. Ждём подтверждения (Ctrl+C — отмена)…\n";
  const std::string text = out.text();
  ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
  const size_t qrEnd = text.find(waiting);
  ASSERT_NE(qrEnd, std::string::npos);
  EXPECT_EQ(text.substr(qrEnd), waiting + "Вход выполнен: ann\n");
  // The drawing between them is the address's code, readable by a phone.
  const std::string drawing = text.substr(head.size(), qrEnd - head.size());
  int32_t side = 0;
  std::vector<bool> modules;
  ASSERT_TRUE(online::qrCode(complete, &side, &modules));
  EXPECT_EQ(drawing, online::qrDrawing(side, modules));
  EXPECT_EQ(decodeDrawing(drawing), complete);

  EXPECT_FALSE(online::token().empty());
  EXPECT_EQ(online::userName(), "ann");
  EXPECT_EQ(requestsTo(svc(), "/account/device/token"), 2);
}

TEST_F(ConsoleSignInTest, ExpiryEndsTheWaitAfterAtMostThreePolls) {
  ASSERT_EQ(svc().control("POST", "/test/settings", R"({"deviceExpires":5,"deviceInterval":2})").status, 200);
  FakeClock clock;
  auto o = io(clock);
  o.encode = [](const std::string&, int32_t*, std::vector<bool>*) { return false; };
  EXPECT_EQ(online::consoleSignIn(o), 1);
  EXPECT_EQ(err.text(), "ostrel: вход: код истёк\n");
  EXPECT_EQ(requestsTo(svc(), "/account/device/token"), 3);
  // The last wait ends at the expiry.
  EXPECT_EQ(clock.sleeps, (std::vector<int32_t>{2, 2, 1}));
  // Without a QR encoder the waiting line follows the code directly.
  std::smatch m;
  const std::string text = out.text();
  ASSERT_TRUE(std::regex_search(text, m, std::regex("    ([A-Z0-9-]+)\n")));
  EXPECT_EQ(text, "Вход в Quillmere. Откройте " + svc().baseUrl() + "/device и введите код:\n\n    " + m[1].str() +
                      "\n\n\nИли наведите на QR-код камеру телефона. Ждём подтверждения (Ctrl+C — отмена)…\n");
  EXPECT_EQ(online::token(), "");
}

TEST_F(ConsoleSignInTest, FailuresAreReportedWithTheServiceText) {
  struct Case {
    const char* path;
    int status;
    const char* body;
    const char* err;
  };
  const Case cases[] = {
      {"/account/device", 400, R"({"message":"Bad device"})", "ostrel: вход: Bad device\n"},
      {"/account/device", 200, R"({"userCode":""})", "ostrel: вход: сервер ответил 200\n"},
      {"/account/device/token", 403, R"({"message":"Refused"})", "ostrel: вход: Refused\n"},
      {"/account/device/token", 200, "<html>", "ostrel: вход: сервер ответил 200\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Capture o2, e2;
    FakeClock clock;
    std::string f = std::string("{\"path\":\"") + c.path + "\",\"status\":" + std::to_string(c.status) +
                    ",\"body\":" + online::jsonString(c.body) + "}";
    ASSERT_EQ(svc().control("POST", "/test/faults", f).status, 200);
    online::ConsoleSignInIo o = io(clock);
    o.out = o2.file();
    o.err = e2.file();
    EXPECT_EQ(online::consoleSignIn(o), 1);
    EXPECT_EQ(e2.text(), c.err);
  }
  // Faults that may pass are not shown: polling goes on.
  FakeClock clock;
  ASSERT_EQ(svc().control("POST", "/test/faults", R"({"path":"/account/device/token","status":503,"times":2})").status, 200);
  std::string userCode;
  int sleeps = 0;
  auto o = io(clock, [&] {
    if (++sleeps != 3) return;
    svc().createUser("bo");
    std::smatch m;
    const std::string text = out.text();
    ASSERT_TRUE(std::regex_search(text, m, std::regex("\n\n    ([A-Z0-9-]+)\n\n")));
    ASSERT_EQ(svc().control("POST", "/test/device/approve", "{\"userCode\":\"" + m[1].str() + "\",\"userName\":\"bo\"}").status, 200);
  });
  EXPECT_EQ(online::consoleSignIn(o), 0);
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(online::userName(), "bo");
}

TEST_F(ConsoleSignInTest, SignOutTellsTheIssuingServiceAndForgetsTheToken) {
  // Nobody signed in: no request at all.
  EXPECT_EQ(online::consoleSignOut(out.file()), 0);
  EXPECT_EQ(out.text(), "Вход не выполнен\n");
  EXPECT_EQ(requestsTo(svc(), "/account/sign-out"), 0);
  online::Json log;
  ASSERT_TRUE(online::parseJson(svc().control("GET", "/test/requests").body, &log));
  EXPECT_TRUE(log.items().empty());

  const auto u = svc().createUser("cy");
  online::saveAccount(u.token, u.name);
  // Another service is set now: the token goes back only to the one that issued it.
  testsupport::ServiceProcess other;
  settings::set("online_server", other.baseUrl());
  ASSERT_EQ(online::token(), "");
  Capture out2;
  EXPECT_EQ(online::consoleSignOut(out2.file()), 0);
  EXPECT_EQ(out2.text(), "Выход выполнен\n");
  ASSERT_TRUE(online::parseJson(other.control("GET", "/test/requests").body, &log));
  EXPECT_TRUE(log.items().empty());
  ASSERT_TRUE(online::parseJson(svc().control("GET", "/test/requests").body, &log));
  ASSERT_EQ(log.items().size(), 1u);
  EXPECT_EQ(log[0]["method"].str(), "POST");
  EXPECT_EQ(log[0]["path"].str(), "/account/sign-out");
  EXPECT_EQ(log[0]["headers"]["authorization"].str(), "Bearer " + u.token);
  EXPECT_EQ(svc().get("/account/me", u.token).status, 401);
  std::string issuer;
  EXPECT_EQ(online::storedToken(&issuer), "");
  EXPECT_EQ(settings::get("online_user", "x"), "");
}

TEST(QrCode, TextsReadBackAndTheDrawingHasItsQuietZone) {
  const std::string texts[] = {
      "A",
      "Hello, world 123",
      "Привет, мир — ✓",
      "https://online.example/device?code=ABCD-EFGH&lang=ru#x",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    int32_t side = 0;
    std::vector<bool> modules;
    ASSERT_TRUE(online::qrCode(t, &side, &modules));
    EXPECT_EQ((side - 17) % 4, 0);
    ASSERT_EQ(modules.size(), static_cast<size_t>(side) * static_cast<size_t>(side));
    EXPECT_EQ(decodeDrawing(online::qrDrawing(side, modules)), t);
  }
  // The smallest symbol: 13 lines of 25 modules; the first and last show only the quiet zone.
  int32_t side = 0;
  std::vector<bool> modules;
  ASSERT_TRUE(online::qrCode("A", &side, &modules));
  ASSERT_EQ(side, 21);
  const std::string drawing = online::qrDrawing(side, modules);
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < drawing.size(); at = end + 1) {
    end = drawing.find('\n', at);
    lines.push_back(drawing.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 13u);
  const std::string blank = "  \33[30;47m" + std::string(25, ' ') + "\33[0m";
  EXPECT_EQ(lines.front(), blank);
  EXPECT_EQ(lines.back(), blank);
  // Rows 0 and 1 of the symbol make line 1: the finder pattern's top, two modules in.
  EXPECT_EQ(lines[1].substr(10, 2 + 3 * 7), "  █▀▀▀▀▀█");
}

TEST(QrCode, CapacityBoundary) {
  // Version 40 at level M holds 2331 bytes in 8-bit mode.
  int32_t side = 0;
  std::vector<bool> modules;
  ASSERT_TRUE(online::qrCode(std::string(2331, 'a'), &side, &modules));
  EXPECT_EQ(side, 177);
  modules.assign(3, true);
  side = 7;
  EXPECT_FALSE(online::qrCode(std::string(2332, 'a'), &side, &modules));
  EXPECT_EQ(side, 7);
  EXPECT_FALSE(online::qrCode("", &side, &modules));
  EXPECT_EQ(side, 7);
}

}  // namespace

namespace {

// The service answers the sign-in calls with these bodies (JSON text, \u escapes decoded by the
// program), every time.
void script(const std::string& open, const std::string& poll, int openStatus = 200) {
  auto quoted = [](const std::string& body) { return online::jsonString(body); };
  ASSERT_EQ(svc().control("POST", "/test/faults",
                          "{\"method\":\"POST\",\"path\":\"/account/device\",\"times\":-1,\"status\":" +
                              std::to_string(openStatus) + ",\"body\":" + quoted(open) + "}")
                .status,
            200);
  if (poll.empty()) return;
  ASSERT_EQ(svc().control("POST", "/test/faults",
                          "{\"method\":\"POST\",\"path\":\"/account/device/token\",\"times\":-1,\"status\":200,\"body\":" +
                              quoted(poll) + "}")
                .status,
            200);
}

// No escape, C1 control, bidirectional override, carriage return or bell in the text.
bool tame(const std::string& text) {
  for (const char* bad : {"\x1b", "\xc2\x9b", "\xc2\x9d", "\xe2\x80\xae", "\xe2\x81\xa6", "\r", "\a"})
    if (text.find(bad) != std::string::npos) return false;
  return true;
}

}  // namespace

TEST_F(ConsoleSignInTest, HugeIntervalEndsAtTheExpiry) {
  script(R"({"deviceCode":"d","userCode":"ABCD","verificationUrl":"http://x/device","expiresIn":5,"interval":2147483647})",
         R"({"status":"pending"})");
  FakeClock clock;
  auto o = io(clock);
  o.encode = [](const std::string&, int32_t*, std::vector<bool>*) { return false; };
  EXPECT_EQ(online::consoleSignIn(o), 1);
  EXPECT_EQ(clock.sleeps, (std::vector<int32_t>{5}));
  EXPECT_EQ(err.text(), "ostrel: вход: код истёк\n");
  EXPECT_EQ(requestsTo(svc(), "/account/device/token"), 1);
  svc().control("DELETE", "/test/faults");
}

TEST_F(ConsoleSignInTest, ServerTextCannotSteerTheTerminal) {
  // A title change, a screen clear, a C1 CSI, a right-to-left override, a carriage return and a
  // hyperlink in every text the terminal shows.
  script(R"({"deviceCode":"d","userCode":"AB\u001b]0;owned\u0007CD\u001b[2J","verificationUrl":"http://x/\u009b31m\u202edevice\r",)"
         R"("expiresIn":5,"interval":1})",
         R"({"status":"approved","token":"t","account":{"id":"1","userName":"ann\u001b]8;;http://evil\u001b\\\u2066"}})");
  FakeClock clock;
  auto o = io(clock);
  o.encode = [](const std::string&, int32_t*, std::vector<bool>*) { return false; };
  EXPECT_EQ(online::consoleSignIn(o), 0) << err.text();
  EXPECT_TRUE(tame(out.text())) << out.text();
  EXPECT_TRUE(tame(err.text())) << err.text();
  EXPECT_NE(out.text().find("Откройте http://x/device и введите код:\n\n    ABCD\n\n"), std::string::npos) << out.text();
  EXPECT_NE(out.text().find("Вход выполнен: ann\n"), std::string::npos) << out.text();
  EXPECT_EQ(online::userName(), "ann");
  svc().control("DELETE", "/test/faults");

  // A refusal's message too.
  script(R"({"message":"refused\u001b[2J\u001b[H here\u0085"})", "", 400);
  EXPECT_EQ(online::consoleSignIn(o), 1);
  EXPECT_NE(err.text().find("ostrel: вход: refused here\n"), std::string::npos) << err.text();
  EXPECT_TRUE(tame(err.text())) << err.text();
  svc().control("DELETE", "/test/faults");
}
