// The HTTP transport's own rules, without a server: loading libcurl, which addresses may go out,
// the download's address rules, and the user's message for a failed exchange.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "online/Curl.h"
#include "online/Http.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"

namespace online = port::online;

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(HttpLoad, LibraryWithoutCurlGivesItsMissingSymbol) {
  EXPECT_EQ(testsupport::runSelf("HttpLoadChild.NotCurl", {{"OSTREL_CURL", "libz.so.1"}}), 0);
}

TEST(HttpLoad, UnopenableNameFallsBackToTheStandardNames) {
  EXPECT_EQ(testsupport::runSelf("HttpLoadChild.FallsBack", {{"OSTREL_CURL", "/nonexistent/libcurl.so.4"}}), 0);
}

TEST(HttpLoad, NoLibraryAtAllFailsEveryCallWithOneReason) {
  EXPECT_EQ(testsupport::runSelf("HttpLoadChild.NoLibrary", {}), 0);
}

TEST(HttpLoadChild, NotCurl) {
  SKIP_UNLESS_CHILD();
  std::string why;
  EXPECT_FALSE(online::available(&why));
  EXPECT_EQ(why, "в libcurl нет curl_global_init");
  for (int attempt = 0; attempt < 2; ++attempt) {
    const online::Response r = online::request("GET", "https://localhost/", "", {}, 5000);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, "в libcurl нет curl_global_init");
  }
}

TEST(HttpLoadChild, FallsBack) {
  SKIP_UNLESS_CHILD();
  std::string why = "untouched";
  EXPECT_TRUE(online::available(&why));
  EXPECT_EQ(why, "untouched");
}

TEST(HttpLoadChild, NoLibrary) {
  SKIP_UNLESS_CHILD();
  EXPECT_FALSE(online::curl::loadFrom({"/nonexistent/libcurl.so.4", "libcurl-none.so.9"}));
  const std::string text = "нет libcurl (пакет libcurl4 или curl)";
  std::string why;
  EXPECT_FALSE(online::available(&why));
  EXPECT_EQ(why, text);
  EXPECT_EQ(online::request("POST", "https://localhost/", "{}", {}, 5000).error, text);
  testsupport::TempDir dir;
  std::string error;
  EXPECT_FALSE(online::download("https://localhost/x", dir.file("x"), {}, &error));
  EXPECT_EQ(error, text);
  EXPECT_FALSE(exists(dir.file("x")));
}

TEST(HttpSchemes, PlainHttpGoesOnlyToThisMachine) {
  ASSERT_TRUE(online::available());
  const std::string unsupported = "Unsupported protocol";
  const std::string userInfo = "адрес с именем пользователя не принимается";
  struct Case {
    std::string url;
    std::string refusedWith;  // empty: allowed to connect (port 1 is closed)
  };
  const std::vector<Case> cases = {
      {"http://localhost:1/", ""},
      {"http://LocalHost:1/path?q#f", ""},
      {"HTTP://127.0.0.1:1", ""},
      {"http://127.0.0.1/", ""},
      {"http://[::1]:1/", ""},
      {"http://localhost:1#@evil.example/", ""},
      {"http://localhost.example/", unsupported},
      {"http://localhostx:1/", unsupported},
      {"http://127.0.0.1.example/", unsupported},
      {"http://[::1]x:1/", "URL using bad/illegal format or missing URL"},
      {"http://example.com/", unsupported},
      {"ftp://localhost:1/", unsupported},
      {"file:///etc/passwd", unsupported},
      {"localhost:1/", unsupported},
      {"http://localhost:1@evil.example/", userInfo},
      {"http://user@localhost:1/", userInfo},
      {"https://user:secret@example.com/", userInfo},
  };
  for (const auto& c : cases) {
    const online::Response r = online::request("GET", c.url, "", {"Authorization: Bearer t"}, 5000);
    EXPECT_EQ(r.status, 0) << c.url;
    if (c.refusedWith.empty()) {
      EXPECT_NE(r.error, unsupported) << c.url;
      EXPECT_NE(r.error, userInfo) << c.url;
      EXPECT_FALSE(r.error.empty()) << c.url;
    } else {
      EXPECT_EQ(r.error, c.refusedWith) << c.url;
    }
  }
}

TEST(HttpSchemes, DownloadAddressRules) {
  testsupport::TempDir dir;
  struct Case {
    std::string url;
    bool allowLocalHttp;
    std::string error;  // empty: allowed (and the closed port answers)
  };
  const std::string https = "нужен адрес https://";
  const std::vector<Case> cases = {
      {"http://example.com/x", true, https},
      {"http://127.0.0.1:1/x", false, https},
      {"http://localhost/x", true, https},
      {"http://127.0.0.1/x", true, https},
      {"http://[::1]:1/x", true, https},
      {"http://localhost:1/x", true, ""},
      {"HTTP://LOCALHOST:1/x", true, ""},
      {"http://127.0.0.1:1/x", true, ""},
      {"http://localhost:1@evil.example/x", true, "адрес с именем пользователя не принимается"},
      {"http://localhost:1x/x", true, https},
      {"ftp://localhost:1/x", true, https},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir.file("f" + std::to_string(n++));
    std::string error;
    EXPECT_FALSE(online::download(c.url, path, {}, &error, c.allowLocalHttp)) << c.url;
    if (c.error.empty()) {
      EXPECT_FALSE(error.empty()) << c.url;
      EXPECT_NE(error, https) << c.url;
      EXPECT_TRUE(exists(path)) << c.url;  // the empty file stays
    } else {
      EXPECT_EQ(error, c.error) << c.url;
      EXPECT_FALSE(exists(path)) << c.url;
    }
  }
  std::string error;
  EXPECT_FALSE(online::download("https://localhost:1/x", dir.file("no/such/folder/f"), {}, &error));
  EXPECT_EQ(error, "не создать " + dir.file("no/such/folder/f"));
}

TEST(HttpErrors, MessageForTheUser) {
  struct Case {
    int status;
    std::string body, transport, expected;
  };
  const std::vector<Case> cases = {
      {0, "", "", "нет связи с сервером"},
      {0, R"({"message":"ignored"})", "", "нет связи с сервером"},
      {0, "", "Couldn't connect to server", "Couldn't connect to server"},
      {404, R"({"message":"нет такого уровня"})", "", "нет такого уровня"},
      {404, " {\"message\":\"trimmed\"}\n ", "", "trimmed"},
      {404, R"({"message":""})", "", "сервер ответил 404"},
      {404, R"({"message":7})", "", "сервер ответил 404"},
      {404, R"({"error":"x"})", "", "сервер ответил 404"},
      {404, R"(["message"])", "", "сервер ответил 404"},
      {404, "<html><body>Not Found</body></html>", "", "сервер ответил 404"},
      {404, "", "", "сервер ответил 404"},
      {500, R"({"message":"a"} x)", "", "сервер ответил 500"},
      {200, "{}", "", "сервер ответил 200"},
      {-3, "", "", "сервер ответил -3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(online::errorOf(c.status, c.body, c.transport), c.expected) << c.status << " " << c.body;
}

TEST(HttpUrls, AuthorityIsReadAsTheStandardSays) {
  struct Case {
    std::string url;
    std::string host;
    bool local;
  };
  const std::vector<Case> cases = {
      {"http://localhost", "localhost", true},
      {"http://localhost:8080/a", "localhost", true},
      {"http://localhost?x=@evil", "localhost", true},
      {"http://[::1]", "[::1]", true},
      {"http://[::1]:9/", "[::1]", true},
      {"http://evil@localhost/", "localhost", false},
      {"http://localhost:1@evil.example/", "evil.example", false},
      {"http://localhost:/", "localhost", false},
      {"http://localhost:123456/", "localhost", false},
      {"http://localhost\\.evil/", "localhost\\.evil", false},
      {"http://[::1/", "[::1", false},
      {"localhost", "", false},
  };
  for (const auto& c : cases) {
    const auto parts = online::curl::parseUrl(c.url);
    EXPECT_EQ(parts.host, c.host) << c.url;
    EXPECT_EQ(online::curl::isLocal(parts), c.local) << c.url;
  }
}
