// The test control's file area: what the download tests rely on.
#include <gtest/gtest.h>

#include <string>

#include "support/service/ServiceProcess.h"

namespace {

TEST(TestFiles, ServesPlainRedirectedUnsizedAndMissingFiles) {
  testsupport::ServiceProcess svc;
  const std::string bytes(5000, 'q');
  ASSERT_EQ(svc.put("/test/files/copy.ipa", bytes, "", "application/octet-stream").status, 204);

  auto plain = svc.get("/test/files/copy.ipa");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.body, bytes);
  EXPECT_EQ(plain.headers["content-length"], "5000");

  auto unsized = svc.get("/test/files/copy.ipa?nosize=1");
  EXPECT_EQ(unsized.status, 200);
  EXPECT_EQ(unsized.body, bytes);
  EXPECT_EQ(unsized.headers.count("content-length"), 0u);
  EXPECT_EQ(unsized.headers["transfer-encoding"], "chunked");

  auto moved = svc.get("/test/files/old.ipa?redirect=copy.ipa");
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.headers["location"], "/test/files/copy.ipa");

  EXPECT_EQ(svc.get("/test/files/absent.ipa").status, 404);
  EXPECT_EQ(svc.get("/test/files/..").status, 404);
  ASSERT_EQ(svc.del("/test/files/copy.ipa").status, 204);
  EXPECT_EQ(svc.get("/test/files/copy.ipa").status, 404);
}

TEST(TestFiles, OnlyWithTestControl) {
  testsupport::ServiceProcess::Options o;
  o.testControl = false;
  testsupport::ServiceProcess svc(o);
  EXPECT_EQ(svc.put("/test/files/copy.ipa", "x", "", "application/octet-stream").status, 404);
  EXPECT_EQ(svc.get("/test/files/copy.ipa").status, 404);
}

}  // namespace
