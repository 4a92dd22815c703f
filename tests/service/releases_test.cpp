// The program's releases as the service serves them from its releases folder, in the path forms
// the update check asks for.
#include <gtest/gtest.h>

#include <string>

#include "support/files/Files.h"
#include "service/ServiceTestClients.h"
#include "support/service/ServiceProcess.h"

namespace {

using servicetest::str;

TEST(Releases, TheNewestReleaseItsFilesPagesAndChangeLog) {
  testsupport::TempDir shelf;
  testsupport::ServiceProcess::Options o;
  o.args = {"--releases", shelf.path(), "--release-repo", "maker/game"};
  testsupport::ServiceProcess svc(o);
  const std::string accept = "application/vnd.github+json";
  // No release yet: 404, as a releases API answers.
  EXPECT_EQ(svc.request("GET", "/repos/maker/game/releases/latest", "", {{"Accept", accept}}).status, 404);

  testsupport::writeFile(shelf / "v1.6.2/corvanta-linux-x64-1.6.2.AppImage", "old");
  testsupport::writeFile(shelf / "v1.10.0/corvanta-linux-x64-1.10.0.AppImage", "newest");
  testsupport::writeFile(shelf / "v1.10.0/corvanta-linux-x64-1.10.0.AppImage.sig", std::string(64, 's'));
  testsupport::writeFile(shelf / "v1.10.0/NOTES.md", "- **New** <menu>");
  testsupport::writeFile(shelf / "v1.9.0/corvanta-linux-x64-1.9.0.AppImage", "older");
  testsupport::writeFile(shelf / "v2.0-draft/x", "not a version folder");
  testsupport::writeFile(shelf / "CHANGELOG.md", "# Changes\n## 1.10.0\n");

  auto latest = svc.request("GET", "/repos/maker/game/releases/latest", "", {{"Accept", accept}});
  ASSERT_EQ(latest.status, 200) << latest.body;
  auto j = latest.json();
  EXPECT_EQ(str(j, "tag_name"), "v1.10.0") << "versions compare by number";
  EXPECT_EQ(str(j, "body"), "- **New** <menu>");
  EXPECT_EQ(str(j, "html_url"), svc.baseUrl() + "/maker/game/releases/tag/v1.10.0");
  auto const& assets = j.as_object().at("assets").as_array();
  ASSERT_EQ(assets.size(), 2u) << "the notes are no asset";
  EXPECT_EQ(str(assets[0], "name"), "corvanta-linux-x64-1.10.0.AppImage");
  EXPECT_EQ(str(assets[0], "browser_download_url"),
            svc.baseUrl() + "/maker/game/releases/download/v1.10.0/corvanta-linux-x64-1.10.0.AppImage");
  EXPECT_EQ(str(assets[1], "name"), "corvanta-linux-x64-1.10.0.AppImage.sig");

  auto file = svc.get("/maker/game/releases/download/v1.10.0/corvanta-linux-x64-1.10.0.AppImage");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.body, "newest");
  EXPECT_EQ(svc.get("/maker/game/releases/download/v1.6.2/corvanta-linux-x64-1.6.2.AppImage").body, "old");
  auto page = svc.get("/maker/game/releases/tag/v1.10.0");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("&lt;menu&gt;"), std::string::npos) << "the notes are escaped";
  EXPECT_EQ(svc.get("/maker/game/releases").status, 200);
  auto changes = svc.get("/maker/game/raw/main/CHANGELOG.md");
  EXPECT_EQ(changes.status, 200);
  EXPECT_EQ(changes.body, "# Changes\n## 1.10.0\n");

  // Nothing outside the listed files, and only under the named repository.
  for (std::string path : {"/maker/game/releases/download/v1.10.0/NOTES.md",
                           "/maker/game/releases/download/v1.10.0/..%2f..%2fCHANGELOG.md",
                           "/maker/game/releases/download/v1.10.0/../v1.6.2/corvanta-linux-x64-1.6.2.AppImage",
                           "/maker/game/releases/download/v2.0-draft/x", "/maker/game/releases/download/v1.7.0/x",
                           "/maker/game/releases/tag/v9.9", "/repos/other/game/releases/latest",
                           "/corvanta/corvanta/releases", "/maker/game/raw/dev/CHANGELOG.md"}) {
    EXPECT_EQ(svc.get(path).status, 404) << path;
  }
  EXPECT_EQ(svc.post("/repos/maker/game/releases/latest", "{}").status, 405);
}

TEST(Releases, TheRepositoryOptionIsChecked) {
  for (std::string bad : {"nosplit", "a/", "/b", "a/b/c", "../x", "a/.."}) {
    testsupport::ServiceProcess::Options o;
    o.args = {"--release-repo", bad};
    EXPECT_THROW(testsupport::ServiceProcess svc(o), std::runtime_error) << bad;
  }
}

}  // namespace
