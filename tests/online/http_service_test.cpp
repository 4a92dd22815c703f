// The HTTP transport against the real online service on this machine, over plain http and over
// https with a certificate authority made for the test run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "online/Http.h"
#include "online/Json.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"

namespace online = port::online;

namespace {

// One plain and one TLS service for the whole program. The TLS one comes first, so its CA file is
// in SSL_CERT_FILE before the transport chooses its certificate bundle (once per run).
class Services : public ::testing::Environment {
 public:
  void SetUp() override {
    testsupport::ServiceProcess::Options o;
    o.tls = true;
    tls = std::make_unique<testsupport::ServiceProcess>(o);
    plain = std::make_unique<testsupport::ServiceProcess>();
  }
  void TearDown() override {
    plain.reset();
    tls.reset();
  }
  static std::unique_ptr<testsupport::ServiceProcess> plain, tls;
};
std::unique_ptr<testsupport::ServiceProcess> Services::plain, Services::tls;
[[maybe_unused]] auto* const s_services = ::testing::AddGlobalTestEnvironment(new Services);

testsupport::ServiceProcess& plain() { return *Services::plain; }
testsupport::ServiceProcess& tls() { return *Services::tls; }

// Makes path answer with status and body on the next `times` requests (0: every one).
void fault(testsupport::ServiceProcess& s, const std::string& path, const std::string& extra, int times = 1) {
  const std::string body = "{\"path\":" + online::jsonString(path) + ",\"times\":" + std::to_string(times == 0 ? -1 : times) +
                           (extra.empty() ? "" : "," + extra) + "}";
  ASSERT_EQ(s.control("POST", "/test/faults", body).status, 200) << body;
}

std::string answer(int status, const std::string& body) {
  return "\"status\":" + std::to_string(status) + ",\"body\":" + online::jsonString(body);
}

// The requests the service saw since the last call, oldest first.
online::Json seen(testsupport::ServiceProcess& s) {
  online::Json j;
  const auto r = s.control("GET", "/test/requests");
  EXPECT_TRUE(online::parseJson(r.body, &j)) << r.body;
  s.control("DELETE", "/test/requests");
  return j;
}

class HttpService : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* s : {&plain(), &tls()}) {
      s->control("DELETE", "/test/faults");
      s->control("POST", "/test/settings", R"({"logRequests":true})");
      s->control("DELETE", "/test/requests");
    }
  }
};

std::string bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

off_t sizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

}  // namespace

TEST_F(HttpService, HealthOverPlainHttpAndOverHttps) {
  for (auto* s : {&plain(), &tls()}) {
    const online::Response r = online::request("GET", s->baseUrl() + "/health", "", {}, 15000);
    EXPECT_EQ(r.error, "") << s->baseUrl();
    EXPECT_EQ(r.status, 200);
    online::Json j;
    ASSERT_TRUE(online::parseJson(r.body, &j)) << r.body;
    EXPECT_EQ(j["status"].str(), "ok");
  }
  ASSERT_EQ(tls().baseUrl().rfind("https://localhost:", 0), 0u);
  const std::string byAddress = "https://127.0.0.1:" + std::to_string(tls().port()) + "/health";
  EXPECT_EQ(online::request("GET", byAddress, "", {}, 15000).status, 200);
  // Plain http to the TLS port gets no HTTP answer.
  const std::string wrong = "http://localhost:" + std::to_string(tls().port()) + "/health";
  const online::Response r = online::request("GET", wrong, "", {}, 15000);
  EXPECT_EQ(r.body, "");
  EXPECT_TRUE(r.status == 0 || r.status == 400) << r.status;
}

TEST_F(HttpService, ErrorAnswersAreAnswers) {
  struct Case {
    int status;
    std::string body, message;
  };
  const std::vector<Case> cases = {
      {404, R"({"message":"нет такого уровня"})", "нет такого уровня"},
      {403, R"({"message":""})", "сервер ответил 403"},
      {502, "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>", "сервер ответил 502"},
      {500, "", "сервер ответил 500"},
  };
  for (auto* s : {&plain(), &tls()}) {
    for (const auto& c : cases) {
      fault(*s, "/games/clovent/broken", answer(c.status, c.body));
      const online::Response r = online::request("GET", s->baseUrl() + "/games/clovent/broken", "", {}, 15000);
      EXPECT_EQ(r.error, "");
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(online::errorOf(r.status, r.body, r.error), c.message);
    }
  }
}

TEST_F(HttpService, BodiesAndHeadersAsSent) {
  auto& s = plain();
  const std::string url = s.baseUrl() + "/games/clovent/echo";
  struct Case {
    std::string method, body;
    std::vector<std::string> headers;
    std::string contentType;  // as the service saw it; "-" for none
  };
  const std::string binary("a\0b\xff", 4);
  const std::vector<Case> cases = {
      {"POST", "{\"a\":1}", {}, "application/json"},
      {"POST", "", {}, "-"},
      {"PUT", "", {}, "-"},
      {"PUT", binary, {"content-TYPE: application/octet-stream"}, "application/octet-stream"},
      {"GET", "", {"Authorization: Bearer t0ken", "X-Extra: 1"}, "-"},
      {"DELETE", "", {}, "-"},
      {"PATCH", "{}", {}, "application/json"},
  };
  for (const auto& c : cases) {
    const online::Response r = online::request(c.method, url, c.body, c.headers, 15000);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.status, 404);  // nothing is served there
    const online::Json log = seen(s);
    ASSERT_EQ(log.items().size(), 1u) << c.method;
    const online::Json& q = log[0];
    EXPECT_EQ(q["method"].str(), c.method);
    std::string body;
    ASSERT_TRUE(online::base64Decode(q["bodyBase64"].str(), &body));
    EXPECT_EQ(body, c.body) << c.method;
    EXPECT_EQ(q["headers"]["content-type"].str("-"), c.contentType) << c.method << " " << c.body;
    EXPECT_EQ(q["headers"]["user-agent"].str(), "ostrel-port");
    if (c.method == "POST" || c.method == "PUT" || !c.body.empty()) {
      EXPECT_EQ(q["headers"]["content-length"].str(), std::to_string(c.body.size())) << c.method;
    }
    if (!c.headers.empty() && c.headers[0].rfind("Authorization", 0) == 0) {
      EXPECT_EQ(q["headers"]["authorization"].str(), "Bearer t0ken");
      EXPECT_EQ(q["headers"]["x-extra"].str(), "1");
    }
  }
}

TEST_F(HttpService, TransportFailuresGiveTheLibrarysText) {
  auto& s = plain();
  const std::string url = s.baseUrl() + "/health";
  struct Case {
    std::string fault;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"\"drop\":true", "Server returned nothing (no headers, no data)"},
      {"\"cutBody\":true", "Transferred a partial file"},
  };
  for (const auto& c : cases) {
    fault(s, "/health", c.fault);
    const online::Response r = online::request("GET", url, "", {}, 15000);
    EXPECT_EQ(r.status, 0) << c.fault;
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(online::errorOf(r.status, r.body, r.error), c.error);
  }
  // The service is still there afterwards.
  EXPECT_EQ(online::request("GET", url, "", {}, 15000).status, 200);
}

TEST_F(HttpService, TimeOutEndsTheRequest) {
  auto& s = tls();
  fault(s, "/health", "\"delayMs\":5000");
  const online::Response r = online::request("GET", s.baseUrl() + "/health", "", {}, 300);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error.rfind("Timeout was reached", 0), 0u) << r.error;
}

TEST_F(HttpService, CancelHookAbortsAWaitingRequest) {
  auto& s = plain();
  fault(s, "/games/clovent/slow", "\"delayMs\":20000");
  std::atomic<int> asked{0};
  online::RequestOptions o;
  o.cancelled = [&] { return ++asked >= 2; };
  const online::Response r = online::request("GET", s.baseUrl() + "/games/clovent/slow", "", {}, 60000, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "отменено");
  EXPECT_GE(asked.load(), 2);
  // Never cancelled: the answer arrives.
  o.cancelled = [] { return false; };
  EXPECT_EQ(online::request("GET", s.baseUrl() + "/health", "", {}, 15000, o).status, 200);
}

TEST_F(HttpService, BodiesAboveTheCapFail) {
  auto& s = plain();
  const std::string url = s.baseUrl() + "/games/clovent/big";
  online::RequestOptions o;
  o.maxBody = 4096;
  fault(s, "/games/clovent/big", answer(200, bytes(4096)));
  online::Response r = online::request("GET", url, "", {}, 15000, o);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.body.size(), 4096u);
  fault(s, "/games/clovent/big", answer(200, bytes(4097)));
  r = online::request("GET", url, "", {}, 15000, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.body, "");
  EXPECT_EQ(r.error, "ответ сервера больше 4096 байт");
  o.maxBody = std::size_t(1) << 20;
  fault(s, "/games/clovent/big", answer(200, bytes((std::size_t(1) << 20) + 1)));
  EXPECT_EQ(online::request("GET", url, "", {}, 15000, o).error, "ответ сервера больше 1 МиБ");
}

TEST_F(HttpService, DownloadWritesTheFileWithProgress) {
  testsupport::TempDir dir;
  const std::string content = bytes(3 << 20);
  for (auto* s : {&plain(), &tls()}) {
    fault(*s, "/games/clovent/file", answer(200, content));
    const std::string path = dir.file("file");
    std::vector<std::pair<long long, long long>> calls;
    std::string error = "untouched";
    ASSERT_TRUE(online::download(s->baseUrl() + "/games/clovent/file", path,
                                 [&](long long now, long long total) {
                                   calls.emplace_back(now, total);
                                   return true;
                                 },
                                 &error, true))
        << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(testsupport::readFile(path), content);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().first, static_cast<long long>(content.size()));
    EXPECT_EQ(calls.back().second, static_cast<long long>(content.size()));
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_LE(calls[i - 1].first, calls[i].first);
  }
}

TEST_F(HttpService, DownloadFailures) {
  testsupport::TempDir dir;
  auto& s = plain();
  const std::string url = s.baseUrl() + "/games/clovent/file";
  std::string error;

  fault(s, "/games/clovent/file", answer(404, R"({"message":"нет"})"));
  EXPECT_FALSE(online::download(url, dir.file("a"), {}, &error, true));
  EXPECT_EQ(error, "сервер ответил 404");

  fault(s, "/games/clovent/file", answer(200, bytes(100000)) + ",\"cutBody\":true");
  EXPECT_FALSE(online::download(url, dir.file("b"), {}, &error, true));
  EXPECT_EQ(error, "Transferred a partial file");
  EXPECT_EQ(sizeOf(dir.file("b")), 50000);  // what came stays

  // The size limit, shown with a small one in place of 4 GiB.
  fault(s, "/games/clovent/file", answer(200, bytes(3000)));
  EXPECT_FALSE(online::downloadLimited(url, dir.file("c"), {}, &error, true, 1000));
  EXPECT_EQ(error, "Maximum file size exceeded");
  fault(s, "/games/clovent/file", answer(200, bytes(1000)));
  EXPECT_TRUE(online::downloadLimited(url, dir.file("c"), {}, &error, true, 1000)) << error;

  // Plain http to this machine only when the caller allows it.
  fault(s, "/games/clovent/file", answer(200, "x"));
  EXPECT_FALSE(online::download(url, dir.file("d"), {}, &error, false));
  EXPECT_EQ(error, "нужен адрес https://");
}

TEST_F(HttpService, DownloadCancelledByItsCallback) {
  testsupport::TempDir dir;
  auto& s = plain();
  const std::string url = s.baseUrl() + "/games/clovent/file";
  const std::size_t size = 8 << 20;
  std::string error;

  fault(s, "/games/clovent/file", answer(200, bytes(size)));
  EXPECT_FALSE(online::download(url, dir.file("first"), [](long long, long long) { return false; }, &error, true));
  EXPECT_EQ(error, "отменено");
  EXPECT_GE(sizeOf(dir.file("first")), 0);  // the file is left in place

  fault(s, "/games/clovent/file", answer(200, bytes(size)));
  long long at = 0;
  EXPECT_FALSE(online::download(url, dir.file("midway"),
                                [&](long long now, long long) {
                                  at = now;
                                  return now == 0;
                                },
                                &error, true));
  EXPECT_EQ(error, "отменено");
  const off_t kept = sizeOf(dir.file("midway"));
  EXPECT_GE(kept, at);
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, static_cast<off_t>(size));
  EXPECT_EQ(testsupport::readFile(dir.file("midway")), bytes(size).substr(0, static_cast<std::size_t>(kept)));
}

TEST_F(HttpService, RedirectsGoOnlyToHttps) {
  const std::string plainHealth = plain().baseUrl() + "/health";
  const std::string secureHealth = tls().baseUrl() + "/health";
  struct Case {
    testsupport::ServiceProcess* from;
    std::string to;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {&plain(), plainHealth, 0, "Unsupported protocol"},
      {&tls(), plainHealth, 0, "Unsupported protocol"},
      {&plain(), secureHealth, 200, ""},
      {&tls(), secureHealth, 200, ""},
  };
  for (const auto& c : cases) {
    fault(*c.from, "/games/clovent/moved", answer(302, "") + ",\"location\":" + online::jsonString(c.to));
    const online::Response r = online::request("GET", c.from->baseUrl() + "/games/clovent/moved", "", {}, 15000);
    EXPECT_EQ(r.status, c.status) << c.from->baseUrl() << " -> " << c.to;
    EXPECT_EQ(r.error, c.error);
  }
}
