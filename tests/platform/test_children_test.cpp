// The one helper that starts a test's processes: a command's own children end with a killed test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/child/Start.h"
#include "support/files/Files.h"
#include "support/wait/WaitUntil.h"

namespace {

// Whether pid runs (a zombie has ended).
bool runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return false;
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

pid_t readPid(const std::string& path) {
  std::ifstream f(path);
  pid_t pid = 0;
  f >> pid;
  return pid;
}

// A test, killed with -9 while a command it runs waits on a job of its own: neither the shell nor
// the job stays. Each way the helper runs a command.
TEST(TestChildren, ACommandsOwnChildrenEndWithAKilledTest) {
  for (const bool reading : {false, true}) {
    SCOPED_TRACE(reading ? "openCommand" : "runCommand");
    testsupport::TempDir dir;
    const std::string job = dir / "job", shell = dir / "shell";
    const std::string command = "sleep 300 & echo $! > '" + job + ".part'; mv '" + job + ".part' '" + job +
                                "'; echo $$ > '" + shell + "'; wait";
    const pid_t test = testsupport::forkChild(SIGKILL);
    ASSERT_GE(test, 0);
    if (test == 0) {
      if (reading) {
        FILE* out = testsupport::openCommand(command);
        if (out) testsupport::closeCommand(out);
      } else {
        testsupport::runCommand(command);
      }
      ::_exit(0);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return readPid(job) > 0 && readPid(shell) > 0; }));
    const pid_t jobPid = readPid(job), shellPid = readPid(shell);
    ::kill(test, SIGKILL);
    ::waitpid(test, nullptr, 0);
    const bool ended =
        testsupport::waitUntil([&] { return !runs(jobPid) && !runs(shellPid); }, std::chrono::seconds(5));
    if (!ended) {
      ::kill(jobPid, SIGKILL);
      ::kill(shellPid, SIGKILL);
    }
    EXPECT_TRUE(ended) << "the command's shell or its job outlived the test";
  }
}

// The helper keeps std::system's and pclose's statuses: an exit code, and a signal that ended the shell.
TEST(TestChildren, ACommandsStatusIsTheShells) {
  EXPECT_EQ(testsupport::runCommand("exit 3"), 3 << 8);
  const int killed = testsupport::runCommand("kill -USR1 $$");
  EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGUSR1) << killed;
  FILE* out = testsupport::openCommand("echo hello; exit 4");
  ASSERT_NE(out, nullptr);
  char line[16] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  EXPECT_STREQ(line, "hello\n");
  EXPECT_EQ(testsupport::closeCommand(out), 4 << 8);
}

}  // namespace
