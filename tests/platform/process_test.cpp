#include "platform/process/Process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/child/RunIsolated.h"
#include "support/gamecopy/GameCopy.h"
#include "support/wait/WaitUntil.h"

namespace proc = port::platform::process;

namespace {

// Polls until the child has been reported; -2 when it never is.
int waitFor(pid_t pid) {
  int r = -1;
  testsupport::waitUntil([&] { return (r = proc::poll(pid)) != -1; });
  return r == -1 ? -2 : r;
}

pid_t sh(std::string const& script, std::vector<std::string> const& env = {}) {
  return proc::spawn({"/bin/sh", "-c", script}, env);
}

}  // namespace

TEST(Process, SelfPathIsThisProgram) {
  std::string self = proc::selfPath();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], '/');
  EXPECT_EQ(self.substr(self.rfind('/') + 1), "platform_process_test");
  EXPECT_EQ(access(self.c_str(), X_OK), 0);
}

TEST(Process, ExitStatusesAndSignals) {
  struct Case {
    char const* script;
    int expected;
  } const cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", 1},
  };
  for (auto const& c : cases) {
    pid_t pid = sh(c.script);
    ASSERT_GT(pid, 0) << c.script;
    EXPECT_EQ(waitFor(pid), c.expected) << c.script;
  }
}

TEST(Process, RunningChildIsMinusOneThenKilledIsOne) {
  pid_t pid = proc::spawn({"/bin/sleep", "60"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(proc::poll(pid), -1);
  EXPECT_EQ(proc::poll(pid), -1);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_EQ(waitFor(pid), 1);
  // Reaped: a second poll finds no such child.
  EXPECT_EQ(proc::poll(pid), 1);
}

// Every child is tied to the life of the one that started it: killed outright, the starter takes
// its child with it rather than leaving it to run on under PID 1.
TEST(Process, AChildEndsWithTheParentKilledOutright) {
  int ids[2];
  ASSERT_EQ(::pipe(ids), 0);
  const int ended = testsupport::runIsolated([&] {
    ::close(ids[0]);
    const pid_t child = proc::spawn({"/bin/sleep", "600"});
    (void)!::write(ids[1], &child, sizeof child);
    ::raise(SIGKILL);
  });
  ::close(ids[1]);
  pid_t child = 0;
  const bool told = ::read(ids[0], &child, sizeof child) == static_cast<ssize_t>(sizeof child);
  ::close(ids[0]);
  EXPECT_EQ(ended, 128 + SIGKILL);
  ASSERT_TRUE(told);
  ASSERT_GT(child, 0);
  // Gone, or ended and not yet reaped by whoever took it over.
  auto gone = [child] {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
  };
  EXPECT_TRUE(testsupport::waitUntil(gone)) << "child " << child << " outlived its parent";
}

TEST(Process, PathsThatCannotStart) {
  gamecopy::TempDir tmp;
  gamecopy::writeFile(tmp / "not-executable", "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(proc::spawn({"/nonexistent/corvanta-child"}), 0);
  EXPECT_EQ(proc::spawn({tmp / "not-executable"}), 0);
  EXPECT_EQ(proc::spawn({"sh", "-c", "exit 0"}), 0) << "no PATH search";
  EXPECT_EQ(proc::spawn({}), 0);
  EXPECT_EQ(proc::poll(0), 1);
  EXPECT_EQ(proc::poll(::getpid()), 1) << "not a child";
}

TEST(Process, ArgumentsReachTheChildUnchanged) {
  // $0 is the first argument after the script; spaces and quotes must survive.
  pid_t pid = proc::spawn(
      {"/bin/sh", "-c", "[ \"$0\" = 'a b' ] && [ \"$1\" = '\"x\"' ] && [ $# -eq 1 ]", "a b", "\"x\""});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitFor(pid), 0);
}

TEST(Process, ExtraEnvironmentReplacesTheParentsValue) {
  ::setenv("CORVANTA_PROC_A", "parent", 1);
  ::setenv("CORVANTA_PROC_KEEP", "kept", 1);
  ::setenv("CORVANTA_PROC_DROP", "parent", 1);
  // Exactly one entry of the name, with the child's value; other parent entries stay; a bare name
  // only drops the parent's entry.
  pid_t pid =
      sh("[ \"$CORVANTA_PROC_A\" = child ] || exit 10;"
         "[ \"$CORVANTA_PROC_KEEP\" = kept ] || exit 11;"
         "[ \"$CORVANTA_PROC_NEW\" = 'x=y' ] || exit 12;"
         "[ $(env | grep -c '^CORVANTA_PROC_A=') -eq 1 ] || exit 13;"
         "[ $(env | grep -c '^CORVANTA_PROC_DROP') -eq 0 ] || exit 14;"
         "exit 0",
         {"CORVANTA_PROC_A=child", "CORVANTA_PROC_NEW=x=y", "CORVANTA_PROC_DROP"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitFor(pid), 0);
  EXPECT_STREQ(std::getenv("CORVANTA_PROC_A"), "parent");
}

TEST(Process, OutputGoesToDevNullAndInputIsInherited) {
  pid_t pid =
      sh("[ \"$(readlink /proc/$$/fd/1)\" = /dev/null ] || exit 20;"
         "[ \"$(readlink /proc/$$/fd/2)\" = /dev/null ] || exit 21;"
         "[ \"$(readlink /proc/$$/fd/0)\" = \"$EXPECT_STDIN\" ] || exit 22;"
         "echo noise; echo noise >&2; exit 0",
         {"EXPECT_STDIN=" + [] {
           char buf[4096];
           ssize_t n = readlink("/proc/self/fd/0", buf, sizeof buf - 1);
           return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
         }()});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitFor(pid), 0);
}

namespace {

// A copy of this program started with CORVANTA_SELF_REPORT: optionally replaces its own file by a
// fresh copy (as a self-update does), then writes selfPath() and the exit status of a copy of
// itself spawned from that path (CORVANTA_SELF_EXIT makes that one end at once with 42).
const bool kChildMode = [] {
  if (std::getenv("CORVANTA_SELF_EXIT")) _exit(42);
  const char* report = std::getenv("CORVANTA_SELF_REPORT");
  if (!report) return false;
  if (std::getenv("CORVANTA_SELF_REPLACE")) {
    const std::string self = proc::selfPath();
    const std::string fresh = std::string(report) + ".new";
    std::error_code ec;
    std::filesystem::copy_file("/proc/self/exe", fresh, ec);
    if (ec || ::rename(fresh.c_str(), self.c_str()) != 0) _exit(30);
  }
  const std::string path = proc::selfPath();
  const pid_t pid = proc::spawn({path}, {"CORVANTA_SELF_EXIT=1"});
  const int status = waitFor(pid);
  std::ofstream(report) << path << "\n" << status << "\n";
  _exit(0);
}();

}  // namespace

// The program's path stays usable for starting copies of itself after its file was replaced; a
// file whose name really ends in " (deleted)" keeps that name.
TEST(Process, SelfPathAfterTheProgramWasReplaced) {
  ASSERT_FALSE(kChildMode);
  struct Case {
    const char* name;
    bool replace;
  } const cases[] = {
      {"corvanta-copy", true}, {"corvanta-copy (deleted)", false}, {"corvanta-copy (deleted)", true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.replace ? ", replaced" : ""));
    gamecopy::TempDir tmp;
    const std::string program = tmp / c.name;
    std::filesystem::copy_file("/proc/self/exe", program);
    const std::string report = tmp / "report";
    pid_t pid = proc::spawn(
        {program}, c.replace
                       ? std::vector<std::string>{"CORVANTA_SELF_REPORT=" + report, "CORVANTA_SELF_REPLACE=1"}
                       : std::vector<std::string>{"CORVANTA_SELF_REPORT=" + report});
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitFor(pid), 0);
    EXPECT_EQ(gamecopy::readFile(report), program + "\n42\n");
  }
}

// Programs are found as the shell finds them, never run through one: every argument arrives as it
// was given, and the piped stream carries the data both ways; the exit status or signal comes back.
TEST(Process, PipedChildrenWithoutAShell) {
  gamecopy::TempDir tmp;
  const std::string bin = tmp.path() + "/bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/echoargs") << "#!/bin/sh\nprintf '%s\\0' \"$@\"\n";
  std::ofstream(bin + "/notrunnable") << "#!/bin/sh\n";
  std::filesystem::permissions(bin + "/echoargs", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(bin + "/adir");
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  ::setenv("PATH", ("/nonexistent::" + bin + ":/usr/bin:/bin").c_str(), 1);
  EXPECT_EQ(proc::findProgram("echoargs"), bin + "/echoargs");
  EXPECT_EQ(proc::findProgram("notrunnable"), "") << "not executable";
  EXPECT_EQ(proc::findProgram("adir"), "") << "a folder";
  EXPECT_EQ(proc::findProgram("no-such-program"), "");
  EXPECT_EQ(proc::findProgram(bin + "/echoargs"), bin + "/echoargs");
  EXPECT_EQ(proc::findProgram(""), "");

  const std::vector<std::string> args = {"echoargs",  "it's", "\"quoted\"", "two words",
                                         "new\nline", "-n",   "$HOME",      "`x`;"};
  proc::PipedChild c = proc::spawnPiped(args, STDOUT_FILENO, true);
  ASSERT_GT(c.pid, 0);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = ::read(c.fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(c.fd);
  EXPECT_EQ(proc::wait(c.pid), 0);
  std::string want;
  for (size_t i = 1; i < args.size(); ++i) want += args[i] + '\0';
  EXPECT_EQ(out, want);

  // Into a child's input; its exit status and a signal come back through wait.
  c = proc::spawnPiped({"sh", "-c", "read x; exit $x"}, STDIN_FILENO, false);
  ASSERT_GT(c.pid, 0);
  ASSERT_EQ(::write(c.fd, "7\n", 2), 2);
  ::close(c.fd);
  EXPECT_EQ(proc::wait(c.pid), 7);
  c = proc::spawnPiped({"sh", "-c", "kill -9 $$"}, STDIN_FILENO, false);
  ASSERT_GT(c.pid, 0);
  EXPECT_EQ(proc::wait(c.pid), 128 + SIGKILL);
  ::close(c.fd);
  EXPECT_EQ(proc::spawnPiped({"no-such-program"}, STDOUT_FILENO, true).pid, 0);
  EXPECT_EQ(proc::spawnPiped({}, STDOUT_FILENO, true).fd, -1);
  EXPECT_EQ(proc::wait(0), -1);
  ::setenv("PATH", saved.c_str(), 1);

  struct Case {
    const char* path;
    const char* argument;
  } const cases[] = {{"-run.mp4", "./-run.mp4"}, {"run.mp4", "run.mp4"}, {"/tmp/-x", "/tmp/-x"},
                     {"dir/-x", "dir/-x"},       {"--", "./--"},         {"", ""}};
  for (auto const& c : cases) EXPECT_EQ(proc::pathArgument(c.path), c.argument) << c.path;
}
