// The service as a process: start-up on a free port, plain HTTP and TLS, a clean stop.
#include "service/ServiceTestClients.h"
#include "support/service/ServiceProcess.h"
#include "support/child/Start.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/wait.h>

using testsupport::ServiceProcess;

TEST(ServiceProcess, AnswersHealthOverPlainHttpAndStopsCleanly) {
  ServiceProcess svc;
  EXPECT_EQ(svc.baseUrl().rfind("http://127.0.0.1:", 0), 0u) << svc.baseUrl();
  EXPECT_GT(svc.port(), 0);
  auto r = svc.get("/health");
  ASSERT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.headers["content-type"], "application/json");
  EXPECT_EQ(r.json().at("status"), "ok");
  EXPECT_TRUE(std::filesystem::exists(svc.dataDir() + "/service.db"));
  EXPECT_EQ(svc.stop(), 0);
  EXPECT_NE(svc.get("/health").status, 200);
}

TEST(ServiceProcess, ServesHttpsWithTheTestAuthority) {
  ServiceProcess::Options o;
  o.tls = true;
  ServiceProcess svc(o);
  EXPECT_EQ(svc.baseUrl().rfind("https://localhost:", 0), 0u) << svc.baseUrl();
  ASSERT_FALSE(svc.caFile().empty());
  EXPECT_STREQ(std::getenv("SSL_CERT_FILE"), svc.caFile().c_str());
  auto r = svc.get("/health");
  ASSERT_EQ(r.status, 200) << r.error;
  // The system's curl, trusting only the test authority.
  std::string cmd = "curl -sS --cacert '" + svc.caFile() + "' " + svc.baseUrl() + "/health";
  FILE* p = testsupport::openCommand(cmd.c_str());
  ASSERT_NE(p, nullptr);
  char buf[256] = {};
  size_t n = fread(buf, 1, sizeof buf - 1, p);
  EXPECT_EQ(testsupport::closeCommand(p), 0);
  EXPECT_NE(std::string(buf, n).find("\"status\":\"ok\""), std::string::npos);
  EXPECT_EQ(svc.stop(), 0);
}

TEST(ServiceProcess, RefusesPlainHttpOnANonLoopbackAddress) {
  ServiceProcess::Options o;
  o.testControl = false;
  o.args = {"--listen", "0.0.0.0:0"};
  EXPECT_THROW(ServiceProcess svc(o), std::runtime_error);
  o.tls = true;
  ServiceProcess tls(o);
  EXPECT_EQ(tls.get("/health").status, 200);
}

TEST(ServiceProcess, KeepsItsDataAcrossARestart) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  svc.kill();
  svc.start();
  auto r = svc.get("/account/me", ann.token);
  EXPECT_NE(r.status, 0) << r.error;
  EXPECT_EQ(svc.control("POST", "/test/users", R"({"userName":"ann"})").status, 409);
}

// An operator's command on a folder that holds no service's database (a mistyped path) is
// refused and makes no folder.
TEST(ServiceProcess, ACommandOnAFolderWithoutADatabaseIsRefused) {
  ServiceProcess svc;
  std::string const mistyped = svc.dataDir() + "-typo";
  std::string cmd = testsupport::serviceProgram() + " --data '" + mistyped + "' unhide-level " +
                    std::string(24, 'f') + " 2>&1";
  int status = 0;
  std::string const said = servicetest::commandOutput(cmd, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << said;
  EXPECT_NE(said.find("holds no service database"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(mistyped));
}
