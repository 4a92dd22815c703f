// The update check: the version rules, the release notes, and the check itself against the
// releases the real service keeps in its releases folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "online/Json.h"
#include "platform/settings/Settings.h"
#include "platform/update/Update.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunIsolated.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace update = port::platform::update;
namespace settings = port::platform::settings;
namespace online = port::online;

namespace {

TEST(UpdateVersions, ParseAndCompare) {
  struct {
    const char* text;
    bool valid;
    uint32_t major, minor, patch;
  } parse[] = {
      {"1.6.2", true, 1, 6, 2},   {"v1.6.2", true, 1, 6, 2},  {"V1.7", true, 1, 7, 0},
      {"1.7.", false, 0, 0, 0},   {"1.6.10", true, 1, 6, 10}, {"1.2.3.", true, 1, 2, 3},
      {"99999.0", true, 99999, 0, 0},
      {"100000.0", false, 0, 0, 0},  // over 99999
      {"0000001.2", true, 1, 2, 0},  // leading zeros do not grow the value
      {"", false, 0, 0, 0},       {"v", false, 0, 0, 0},      {"dev", false, 0, 0, 0},
      {"1", false, 0, 0, 0},      {"1.", false, 0, 0, 0},     {"1..2", false, 0, 0, 0},
      {".1.2", false, 0, 0, 0},   {"1.2.3-rc1", false, 0, 0, 0}, {"1.2.3..", false, 0, 0, 0},
      {"1.2.3.4", false, 0, 0, 0}, {"1.2a", false, 0, 0, 0},  {"vv1.2", false, 0, 0, 0},
      {" 1.2", false, 0, 0, 0},   {"1.2 ", false, 0, 0, 0},
  };
  for (const auto& c : parse) {
    update::Version v;
    EXPECT_EQ(update::parseVersion(c.text, &v), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(v.major, c.major) << c.text;
      EXPECT_EQ(v.minor, c.minor) << c.text;
      EXPECT_EQ(v.patch, c.patch) << c.text;
    }
  }
  struct {
    const char *a, *b;
    int result;
  } compare[] = {
      {"1.6.2", "v1.6.2", 0}, {"1.6.10", "1.6.2", 1}, {"1.7", "1.6.2", 1},   {"1.7", "1.7.0", 0},
      {"1.6.2", "1.6.10", -1}, {"2.0", "10.0", -1},  {"x", "1.0", 0},       {"1.0", "1.0-beta", 0},
      {"dev", "dev", 0},
  };
  for (const auto& c : compare) EXPECT_EQ(update::compareVersions(c.a, c.b), c.result) << c.a << " " << c.b;
}

TEST(UpdateNotes, MarkdownBecomesPlainText) {
  struct {
    const char *in, *out;
  } cases[] = {
      {"- **Faster** start, see [the notes](https://example.com/n)", "• Faster start, see the notes"},
      {"Intro\r\n- one\r\n- two  \n\n", "Intro\n• one\n• two"},
      {"a - b", "a - b"},                          // a dash inside a line stays
      {"-no space", "-no space"},
      {"[open](no close\n)", "[open](no close\n)"},  // the ")" must be on the link's line
      {"[a] then (b)", "[a] then (b)"},
      {"**[bold link](x)**", "bold link"},
      {"[**b**](x) [c](y)", "b c"},
      {"***", "*"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(update::notesToText(c.in), c.out) << c.in;
  // Huge notes go through in one pass.
  std::string huge;
  for (int i = 0; i < 200000; ++i) huge += "- **item** [link](u)\n";
  const std::string text = update::notesToText(huge);
  EXPECT_EQ(text.size(), 200000 * std::string("• item link\n").size() - 1);
}

TEST(UpdateFeed, ReadsTheReleaseAndTheAssetsOfThisTarget) {
  const std::string body = R"({"tag_name":"v1.7.0","body":"notes","html_url":"https://h/tag","assets":[
    {"name":"corvanta-linux-x64-1.7.0.AppImage.sig","browser_download_url":"https://h/a.sig"},
    {"name":"corvanta-linux-x64-1.7.0.AppImage","browser_download_url":"https://h/a"},
    {"name":"corvanta-linux-x64-1.7.0.AppImage.zsync","browser_download_url":"https://h/z"},
    {"name":"corvanta-linux-x64-1.7.0.appimage","browser_download_url":"https://h/lower"},
    {"name":"corvanta-windows-x64-1.7.0.zip","browser_download_url":"https://h/w.zip"},
    {"name":7,"browser_download_url":"https://h/seven"}]})";
  update::Release r;
  ASSERT_TRUE(update::readRelease(body, false, &r));
  EXPECT_EQ(r.version, "1.7.0");
  EXPECT_EQ(r.asset, "corvanta-linux-x64-1.7.0.AppImage");
  EXPECT_EQ(r.assetUrl, "https://h/a");
  EXPECT_EQ(r.signatureUrl, "https://h/a.sig");
  EXPECT_EQ(r.page, "https://h/tag");
  ASSERT_TRUE(update::readRelease(body, true, &r));
  EXPECT_EQ(r.asset, "corvanta-windows-x64-1.7.0.zip");
  EXPECT_EQ(r.assetUrl, "https://h/w.zip");
  EXPECT_EQ(r.signatureUrl, "");
  for (const char* bad : {"", "{", "[]", "\"text\"", "{\"tag_name\":"}) EXPECT_FALSE(update::readRelease(bad, false, &r)) << bad;
  // Keys of the wrong type read as missing.
  ASSERT_TRUE(update::readRelease(R"({"tag_name":5,"assets":{"name":"x"}})", false, &r));
  EXPECT_EQ(r.version, "");
  EXPECT_EQ(r.assetUrl, "");
}

TEST(UpdateFeed, ChangeLogNewestHeading) {
  std::string version, notes;
  ASSERT_TRUE(update::readChangeLog("# Changes\n\n## 1.7.0 (2026-12-01)\n- a\n- b\n## 1.6.2\n- old\n", &version, &notes));
  EXPECT_EQ(version, "1.7.0");
  EXPECT_EQ(notes, "- a\n- b");
  ASSERT_TRUE(update::readChangeLog("x\n## v2.0\r\nonly", &version, &notes));
  EXPECT_EQ(version, "v2.0");
  EXPECT_EQ(notes, "only");
  EXPECT_FALSE(update::readChangeLog("## 1.7.0 at the very start has no line feed before it", &version, &notes));
  EXPECT_FALSE(update::readChangeLog("# Changes\n### 1.7.0\n", &version, &notes));
  EXPECT_FALSE(update::readChangeLog("x\n##  two spaces\n", &version, &notes));
}

// --- the check against the service ---

class Service : public ::testing::Environment {
 public:
  void SetUp() override {
    static testsupport::TempDir data;
    setenv("OSTREL_DATA", data.path().c_str(), 1);
    svc = std::make_unique<testsupport::ServiceProcess>();
  }
  void TearDown() override { svc.reset(); }
  static inline std::unique_ptr<testsupport::ServiceProcess> svc;
};
[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new Service);

testsupport::ServiceProcess& svc() { return *Service::svc; }
std::string releases() { return svc().dataDir() + "/releases"; }
std::string repo() { return svc().baseUrl() + "/corvanta/corvanta"; }
std::string feedUrl() { return svc().baseUrl() + "/repos/corvanta/corvanta/releases/latest"; }

void clearReleases() {
  std::filesystem::remove_all(releases());
  testsupport::makeDirs(releases());
}

// A release folder with the given files (name -> bytes).
void addRelease(const std::string& tag, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, bytes] : files) testsupport::writeFile(releases() + "/" + tag + "/" + name, bytes);
}

std::string appImage(const std::string& v) { return "corvanta-linux-x64-" + v + ".AppImage"; }

std::vector<std::string> requestPaths() {
  online::Json log;
  EXPECT_TRUE(online::parseJson(svc().control("GET", "/test/requests").body, &log));
  std::vector<std::string> out;
  for (const auto& r : log.items()) out.push_back(r["path"].str());
  return out;
}

struct Checked {
  update::Status status;
  std::string log;
};

// One check as a fresh process would run it, with the environment given and the version 1.6.2.
Checked runCheck(std::vector<std::pair<const char*, const char*>> env, std::vector<const char*> args = {"corvanta"}) {
  for (const char* name : {"OSTREL_UPDATE_URL", "OSTREL_UPDATE_TARGET", "APPIMAGE", "FLATPAK_ID", "OSTREL_UPDATE_KEY"})
    unsetenv(name);
  for (const auto& [name, value] : env) setenv(name, value, 1);
  update::resetForTest();
  update::setup(static_cast<int>(args.size()), const_cast<char**>(args.data()), "1.6.2");
  svc().control("DELETE", "/test/requests");
  Checked c;
  testsupport::StderrCapture err;
  update::check(false);
  EXPECT_TRUE(testsupport::waitUntil([] {
    const int s = update::status().state;
    return s != 1;
  }));
  c.status = update::status();
  c.log = err.text();
  return c;
}

TEST(UpdateCheck, FeedStatesAgainstTheService) {
  testsupport::TempDir dir;
  const std::string target = dir / "Corvanta.AppImage";
  testsupport::writeFile(target, "old program");
  const std::string appimage = "appimage:" + target;
  const std::string sig(64, 's');
  struct Case {
    const char* tag;  // the release the folder holds; nullptr: none
    int state;
    const char* version;
    bool canInstall;
    const char* logLine;
  } cases[] = {
      {"v1.6.2", 2, "", false, "ostrel: обновление: 1.6.2 — последняя (выпуск 1.6.2)\n"},
      {"v1.6.10", 3, "1.6.10", true,
       "ostrel: обновление: есть 1.6.10 (это 1.6.2); corvanta-linux-x64-1.6.10.AppImage — можно поставить\n"},
      {"v1.7", 3, "1.7", true,
       "ostrel: обновление: есть 1.7 (это 1.6.2); corvanta-linux-x64-1.7.AppImage — можно поставить\n"},
      {"v1.5.9", 2, "", false, "ostrel: обновление: 1.6.2 — последняя (выпуск 1.5.9)\n"},
      {nullptr, 2, "", false, "ostrel: обновление: выпуск не узнать — HTTP 404\n"},
  };
  for (const Case& c : cases) {
    clearReleases();
    if (c.tag) {
      const std::string v = std::string(c.tag).substr(1);
      addRelease(c.tag, {{appImage(v), "new program"}, {appImage(v) + ".sig", sig}, {"NOTES.md", "- **New** [menu](x)\n"}});
    }
    const Checked r = runCheck({{"OSTREL_UPDATE_URL", feedUrl().c_str()}, {"OSTREL_UPDATE_TARGET", appimage.c_str()}});
    SCOPED_TRACE(c.tag ? c.tag : "no release");
    EXPECT_EQ(r.status.state, c.state);
    EXPECT_EQ(r.status.version, c.version);
    EXPECT_EQ(r.status.canInstall, c.canInstall);
    EXPECT_EQ(r.log, c.logLine);
    if (c.state == 3) {
      EXPECT_EQ(r.status.notes, "• New menu");
      EXPECT_EQ(r.status.page, repo() + "/releases/tag/" + c.tag);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / ".corvanta-update-probe"));
    // The feed was asked once, as a releases API expects.
    online::Json log;
    ASSERT_TRUE(online::parseJson(svc().control("GET", "/test/requests").body, &log));
    ASSERT_EQ(log.items().size(), 1u);
    EXPECT_EQ(log.items()[0]["headers"]["accept"].str(), "application/vnd.github+json");
  }
  EXPECT_EQ(testsupport::readFile(target), "old program") << "a check replaces nothing";
}

TEST(UpdateCheck, FailuresOfTheFeed) {
  clearReleases();
  addRelease("v1.7.0", {{appImage("1.7.0"), "x"}, {appImage("1.7.0") + ".sig", std::string(64, 's')}});
  struct Case {
    int status;
    const char* body;
    int state;
    const char* message;
  } cases[] = {
      {403, "{\"message\":\"rate limited\"}", 7, "HTTP 403"},  // with OSTREL_UPDATE_URL no fallback
      {429, "", 7, "HTTP 429"},
      {500, "", 7, "HTTP 500"},
      {404, "", 2, "HTTP 404"},
      {200, "{\"tag_name\":", 7, "HTTP 200"},  // malformed JSON
      {200, "[1,2]", 7, "HTTP 200"},
  };
  for (const Case& c : cases) {
    svc().control("POST", "/test/faults",
                  "{\"path\":\"/repos/corvanta/corvanta/releases/latest\",\"status\":" + std::to_string(c.status) +
                      ",\"body\":" + online::jsonString(c.body) + "}");
    const Checked r = runCheck({{"OSTREL_UPDATE_URL", feedUrl().c_str()}});
    SCOPED_TRACE(c.status);
    EXPECT_EQ(r.status.state, c.state);
    EXPECT_EQ(r.status.message, c.message);
    EXPECT_EQ(r.log, std::string("ostrel: обновление: выпуск не узнать — ") + c.message + "\n");
    EXPECT_EQ(requestPaths().size(), 1u) << "no change log asked with OSTREL_UPDATE_URL";
  }
  // Nothing answers at all: the transport's text is the message.
  const Checked r = runCheck({{"OSTREL_UPDATE_URL", "http://127.0.0.1:9/repos/x/y/releases/latest"}});
  EXPECT_EQ(r.status.state, 7);
  EXPECT_NE(r.status.message, "");
  EXPECT_EQ(r.status.message.rfind("HTTP ", 0), std::string::npos) << r.status.message;
}

TEST(UpdateCheck, TheSwitchesMakeNoRequest) {
  clearReleases();
  addRelease("v1.7.0", {{appImage("1.7.0"), "x"}});
  const std::string feed = feedUrl();
  auto none = [&](const char* what, std::vector<std::pair<const char*, const char*>> env, std::vector<const char*> args) {
    SCOPED_TRACE(what);
    for (const char* name : {"OSTREL_UPDATE_URL", "FLATPAK_ID"}) unsetenv(name);
    env.push_back({"OSTREL_UPDATE_URL", feed.c_str()});
    for (const auto& [name, value] : env) setenv(name, value, 1);
    update::resetForTest();
    update::setup(static_cast<int>(args.size()), const_cast<char**>(args.data()), "1.6.2");
    svc().control("DELETE", "/test/requests");
    EXPECT_FALSE(update::enabled());
    update::check(false);
    EXPECT_EQ(update::status().state, 0);
    // A request the check would make arrives before this one, which is answered after it.
    EXPECT_EQ(svc().get("/health").status, 200);
    EXPECT_EQ(requestPaths(), std::vector<std::string>{"/health"});
  };
  none("--no-update", {}, {"corvanta", "--game", "x.ipa", "--no-update"});
  none("FLATPAK_ID", {{"FLATPAK_ID", "com.example.Corvanta"}}, {"corvanta"});
  settings::set("check_updates", "off");
  none("check_updates off", {}, {"corvanta"});
  settings::set("check_updates", "no");  // only "off" turns it off
  update::setup(1, const_cast<char**>(std::vector<const char*>{"corvanta"}.data()), "1.6.2");
  EXPECT_TRUE(update::enabled());
  settings::set("check_updates", "on");
  // The first argument is the program, never an option; a version that is not one never checks.
  const char* first[] = {"--no-update"};
  update::setup(1, const_cast<char**>(first), "1.6.2");
  EXPECT_TRUE(update::enabled());
  const char* plain[] = {"corvanta"};
  update::setup(1, const_cast<char**>(plain), "");
  EXPECT_EQ(update::currentVersion(), "1.6.2") << "an empty version keeps the one before";
  // The reset forgets the set-up too: later windows of the same process check nothing.
  update::resetForTest();
  EXPECT_FALSE(update::enabled());
  update::check(false);
  EXPECT_EQ(update::status().state, 0);
}

TEST(UpdateCheck, OnlyOneCheckAProcess) {
  clearReleases();
  addRelease("v1.7.0", {{appImage("1.7.0"), "x"}});
  const Checked first = runCheck({{"OSTREL_UPDATE_URL", feedUrl().c_str()}});
  EXPECT_EQ(first.status.state, 3);
  EXPECT_FALSE(first.status.canInstall);
  EXPECT_EQ(first.log,
            "ostrel: обновление: есть 1.7.0 (это 1.6.2); corvanta-linux-x64-1.7.0.AppImage — эту установку не обновить, "
            "только скачать\n");
  svc().control("DELETE", "/test/requests");
  update::check(false);
  EXPECT_EQ(update::status().state, 3);
  EXPECT_EQ(svc().get("/health").status, 200);
  EXPECT_EQ(requestPaths(), std::vector<std::string>{"/health"});
}

TEST(UpdateCheck, WhyAnInstallationCannotReplaceItself) {
  testsupport::TempDir dir;
  const std::string file = "appimage:" + (dir / "Corvanta.AppImage");
  const std::string missingFolder = "appimage:" + (dir / "gone/Corvanta.AppImage");
  const std::string folder = "zip:" + dir.path();
  const std::string sig(64, 's');
  const std::string v = "1.7.0";
  const std::string zip = "corvanta-windows-x64-1.7.0.zip";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string target;
    const char* key;
    bool canInstall;
    std::string reason;
  } cases[] = {
      {"all there", {{appImage(v), "x"}, {appImage(v) + ".sig", sig}}, file, nullptr, true, appImage(v) + " — можно поставить"},
      {"folder", {{zip, "x"}, {zip + ".sig", sig}}, folder, nullptr, true, zip + " — можно поставить"},
      {"unwritable", {{appImage(v), "x"}, {appImage(v) + ".sig", sig}}, missingFolder, nullptr, false,
       appImage(v) + " — в папку не записать"},
      {"no signature", {{appImage(v), "x"}}, file, nullptr, false, appImage(v) + " — подписи нет"},
      {"bad key", {{appImage(v), "x"}, {appImage(v) + ".sig", sig}}, file, "abc", false, appImage(v) + " — подписи нет"},
      {"no asset", {{appImage(v) + ".sig", sig}, {appImage(v) + "2", "x"}, {"Corvanta-linux-x64-1.7.0.AppImage", "x"}}, file,
       nullptr, false, appImage(v) + " — файла нет в выпуске"},
      {"other target text", {{appImage(v), "x"}, {appImage(v) + ".sig", sig}}, "flatpak:/app", nullptr, false,
       appImage(v) + " — эту установку не обновить, только скачать"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearReleases();
    addRelease("v" + v, c.files);
    const std::string feed = feedUrl();
    std::vector<std::pair<const char*, const char*>> env = {{"OSTREL_UPDATE_URL", feed.c_str()},
                                                            {"OSTREL_UPDATE_TARGET", c.target.c_str()}};
    if (c.key) env.push_back({"OSTREL_UPDATE_KEY", c.key});
    const Checked r = runCheck(env);
    EXPECT_EQ(r.status.state, 3);
    EXPECT_EQ(r.status.canInstall, c.canInstall);
    EXPECT_EQ(r.log, "ostrel: обновление: есть 1.7.0 (это 1.6.2); " + c.reason + "\n");
  }
  // APPIMAGE names the target when OSTREL_UPDATE_TARGET is empty.
  clearReleases();
  addRelease("v" + v, {{appImage(v), "x"}, {appImage(v) + ".sig", sig}});
  const std::string appimagePath = dir / "Corvanta.AppImage";
  const Checked r = runCheck({{"OSTREL_UPDATE_URL", feedUrl().c_str()}, {"OSTREL_UPDATE_TARGET", ""}, {"APPIMAGE", appimagePath.c_str()}});
  EXPECT_TRUE(r.status.canInstall);
}

TEST(UpdateCheck, ARateLimitedFeedFallsBackOnTheChangeLog) {
  update::Addresses at;
  at.feed = feedUrl();
  at.releases = repo() + "/releases";
  at.downloadBase = repo() + "/releases/download/";
  at.pageBase = repo() + "/releases/tag/";
  at.changeLog = repo() + "/raw/main/CHANGELOG.md";
  update::setBuiltInAddresses(at);
  const std::string changes = "# Changes\n\n## 1.7.0 (2026-12-01)\n- **Faster** menus\n\n## 1.6.2\n- old\n";
  struct Case {
    int feedStatus;
    size_t sigBytes;  // 0: no signature file
    bool withLog;
    int state;
    std::string log;
  } cases[] = {
      {429, 64, true, 3,
       "ostrel: обновление: API GitHub — HTTP 429 (лимит запросов), выпуск — по CHANGELOG.md\n"
       "ostrel: обновление: есть 1.7.0 (это 1.6.2); corvanta-linux-x64-1.7.0.AppImage — эту установку не обновить, только "
       "скачать\n"},
      {403, 64, true, 3,
       "ostrel: обновление: API GitHub — HTTP 403 (лимит запросов), выпуск — по CHANGELOG.md\n"
       "ostrel: обновление: есть 1.7.0 (это 1.6.2); corvanta-linux-x64-1.7.0.AppImage — эту установку не обновить, только "
       "скачать\n"},
      {429, 63, true, 2,
       "ostrel: обновление: API GitHub — HTTP 429 (лимит запросов), выпуск — по CHANGELOG.md\n"
       "ostrel: обновление: 1.7.0 в CHANGELOG.md, но выпуск ещё не выложен\n"},
      {429, 65, true, 2,
       "ostrel: обновление: API GitHub — HTTP 429 (лимит запросов), выпуск — по CHANGELOG.md\n"
       "ostrel: обновление: 1.7.0 в CHANGELOG.md, но выпуск ещё не выложен\n"},
      {429, 0, true, 2,
       "ostrel: обновление: API GitHub — HTTP 429 (лимит запросов), выпуск — по CHANGELOG.md\n"
       "ostrel: обновление: 1.7.0 в CHANGELOG.md, но выпуск ещё не выложен\n"},
      {429, 64, false, 7, "ostrel: обновление: выпуск не узнать — HTTP 429\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.feedStatus) + " sig " + std::to_string(c.sigBytes));
    clearReleases();
    if (c.withLog) testsupport::writeFile(releases() + "/CHANGELOG.md", changes);
    addRelease("v1.7.0", {{appImage("1.7.0"), "x"}});
    if (c.sigBytes) addRelease("v1.7.0", {{appImage("1.7.0") + ".sig", std::string(c.sigBytes, 's')}});
    svc().control("POST", "/test/faults",
                  "{\"path\":\"/repos/corvanta/corvanta/releases/latest\",\"status\":" + std::to_string(c.feedStatus) + "}");
    const Checked r = runCheck({});
    EXPECT_EQ(r.status.state, c.state);
    EXPECT_EQ(r.log, c.log);
    if (c.state == 3) {
      EXPECT_EQ(r.status.version, "1.7.0");
      EXPECT_EQ(r.status.notes, "• Faster menus");
      EXPECT_EQ(r.status.page, repo() + "/releases/tag/v1.7.0");
    }
    if (c.withLog) {
      const auto paths = requestPaths();
      ASSERT_GE(paths.size(), 2u);
      EXPECT_EQ(paths[1], "/corvanta/corvanta/raw/main/CHANGELOG.md");
      if (paths.size() > 2) {
        EXPECT_EQ(paths[2], "/corvanta/corvanta/releases/download/v1.7.0/" + appImage("1.7.0") + ".sig");
      }
    }
  }
  // The change log's newest release is this one: up to date, and no signature is asked for.
  clearReleases();
  testsupport::writeFile(releases() + "/CHANGELOG.md", "# Changes\n## 1.6.2\n- this\n");
  svc().control("POST", "/test/faults", R"({"path":"/repos/corvanta/corvanta/releases/latest","status":429})");
  const Checked same = runCheck({});
  EXPECT_EQ(same.status.state, 2);
  EXPECT_EQ(requestPaths().size(), 2u);
  update::setBuiltInAddresses(update::Addresses{});
}

TEST(UpdateCheck, AFeedThatNeverAnswersLeavesTheLauncherFree) {
  // In a child, whose end takes the waiting worker with it.
  EXPECT_ISOLATED([] {
    svc().control("POST", "/test/faults",
                  R"({"path":"/repos/corvanta/corvanta/releases/latest","delayMs":600000})");
    setenv("OSTREL_UPDATE_URL", feedUrl().c_str(), 1);
    update::resetForTest();
    const char* args[] = {"corvanta"};
    update::setup(1, const_cast<char**>(args), "1.6.2");
    svc().control("DELETE", "/test/requests");
    update::check(false);
    EXPECT_EQ(update::status().state, 1);
    ASSERT_TRUE(testsupport::waitUntil([] { return !requestPaths().empty(); }));
    EXPECT_EQ(update::status().state, 1) << "the feed holds its answer; the check goes on waiting";
  });
  svc().control("DELETE", "/test/faults");
}

}  // namespace
