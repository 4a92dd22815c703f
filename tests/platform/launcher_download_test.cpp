// The launcher's game-copy download against the real online service over https.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "apple/files/Files.h"
#include "platform/launcher/GameCopyCheck.h"
#include "platform/launcher/GameDownload.h"
#include "support/gamecopy/GameCopy.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace platform = port::platform;
using platform::s_download;

namespace {

// One TLS service for the program, started before the transport picks its certificate bundle,
// with a synthetic game copy in its file area.
class Service : public ::testing::Environment {
 public:
  void SetUp() override {
    static gamecopy::TempDir data;
    setenv("OSTREL_DATA", data.path().c_str(), 1);
    testsupport::ServiceProcess::Options o;
    o.tls = true;
    svc = std::make_unique<testsupport::ServiceProcess>(o);
    gamecopy::TempDir dir;
    gamecopy::GameCopy copy;
    copy.info().set("CFBundleIdentifier", gamecopy::PlistValue::string("com.example.skyrend.ipad"));
    std::string noise;
    for (unsigned i = 0, x = 1; i < 300000; ++i) noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    copy.addFile("res/camera.m3g", noise);
    gamecopy::IpaOptions stored;
    stored.deflate = false;
    ipa = gamecopy::readFile(copy.writeIpa(dir / "copy.ipa", stored));
    ASSERT_EQ(svc->put("/test/files/copy.ipa", ipa, "", "application/octet-stream").status, 204);
  }
  void TearDown() override { svc.reset(); }
  static inline std::unique_ptr<testsupport::ServiceProcess> svc;
  static inline std::string ipa;
};
[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new Service);

std::string url(const std::string& query) { return Service::svc->baseUrl() + "/test/files/" + query; }

std::string errorText() {
  std::lock_guard<std::mutex> lock(s_download.mutex);
  return s_download.error;
}

// Waits for the worker's end and then handles it as the window does.
void finish() {
  ASSERT_TRUE(testsupport::waitUntil([] { return s_download.finished.load(); }));
  EXPECT_TRUE(s_download.running.load()) << "running stays set until the window handles the end";
  s_download.running = false;
  s_download.finished = false;
  s_download.thread.join();
}

bool partExists() { return std::filesystem::exists(platform::downloadPart()); }

TEST(GameDownload, FetchesTheCopyWithProgress) {
  EXPECT_EQ(platform::downloadDir(), port::files::dataDir() + "/game");
  EXPECT_EQ(platform::downloadPart(), port::files::dataDir() + "/game/download.part");
  for (const char* query : {"copy.ipa", "moved.ipa?redirect=copy.ipa"}) {
    platform::s_downloadNote = "old note";
    testing::internal::CaptureStderr();
    platform::startDownload(url(query));
    finish();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ostrel: копия игры — качаю по ссылке игрока\n");
    EXPECT_EQ(platform::s_downloadNote, "");
    EXPECT_EQ(errorText(), "") << query;
    EXPECT_EQ(s_download.done.load(), static_cast<int64_t>(Service::ipa.size()));
    EXPECT_EQ(s_download.total.load(), static_cast<int64_t>(Service::ipa.size()));
    EXPECT_EQ(gamecopy::readFile(platform::downloadPart()), Service::ipa) << query;
  }
  // The file is a game copy the check can open (an iPad build of the required version).
  platform::copycheck::setResourceTable([] { return std::vector<platform::copycheck::ResourceEntry>{{"camera.m3g", 300000}}; });
  auto r = platform::copycheck::check(platform::downloadPart());
  platform::copycheck::setResourceTable({});
  EXPECT_TRUE(r.ok) << r.text;
  EXPECT_FALSE(r.warning) << r.text;
}

TEST(GameDownload, WithoutASizeOnlyTheBytesAreCounted) {
  platform::startDownload(url("copy.ipa?nosize=1"));
  finish();
  EXPECT_EQ(errorText(), "");
  EXPECT_EQ(s_download.done.load(), static_cast<int64_t>(Service::ipa.size()));
  EXPECT_LE(s_download.total.load(), 0);
  EXPECT_EQ(gamecopy::readFile(platform::downloadPart()), Service::ipa);
}

TEST(GameDownload, FailuresGiveTheTransportsReasonAndLeaveNoPartialFile) {
  struct {
    std::string link, error;
  } cases[] = {
      {url("absent.ipa"), "сервер ответил 404"},
      {url("moved.ipa?redirect=absent.ipa"), "сервер ответил 404"},
      {"http://127.0.0.1:" + std::to_string(Service::svc->port()) + "/test/files/copy.ipa", "нужен адрес https://"},
      {"ftp://localhost/copy.ipa", "нужен адрес https://"},
  };
  for (auto const& c : cases) {
    gamecopy::writeFile(platform::downloadPart(), "left from before");
    platform::startDownload(c.link);
    finish();
    EXPECT_EQ(errorText(), c.error) << c.link;
    EXPECT_FALSE(partExists()) << c.link;
  }
}

TEST(GameDownload, CancelStopsAStalledTransferAndASecondStartIsIgnored) {
  platform::startDownload(url("copy.ipa?stall=120000"));
  // Half the file arrives, then the server goes quiet.
  ASSERT_TRUE(testsupport::waitUntil([] { return s_download.done.load() > 0; }));
  const auto id = s_download.thread.get_id();
  platform::startDownload(url("copy.ipa"));
  EXPECT_EQ(s_download.thread.get_id(), id);
  EXPECT_FALSE(s_download.finished.load());
  EXPECT_EQ(s_download.total.load(), static_cast<int64_t>(Service::ipa.size()));
  EXPECT_LT(s_download.done.load(), s_download.total.load());
  s_download.cancel = true;
  finish();
  EXPECT_EQ(errorText(), "отменено");
  EXPECT_FALSE(partExists());
  // The next download starts afresh.
  platform::startDownload(url("copy.ipa"));
  EXPECT_FALSE(s_download.cancel.load());
  finish();
  EXPECT_EQ(errorText(), "");
}

}  // namespace
