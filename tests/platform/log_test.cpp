#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <regex>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <string>

#include "platform/log/Log.h"
#include "runtime/thread/Thread.h"
#include "support/files/Files.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Under AddressSanitizer the crash handlers must be allowed to take over the
// fatal signals, as they do in the program, and the sanitizer gives threads no
// alternate stacks of its own, so the program's are the ones tested.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "allow_user_segv_handler=1:use_sigaltstack=0";
}

namespace {

// Runs body in a child process with OSTREL_DATA set to the player folder;
// returns the wait status.
// In a child: standard error goes to a fresh file, where a crash report can be read back.
void stderrTo(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
}

int inChild(const std::string& player, const std::function<void()>& body) {
  std::fflush(nullptr);
  pid_t pid = testsupport::forkChild();
  if (pid == 0) {
    setenv("OSTREL_DATA", player.c_str(), 1);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// What the child saw after the decision: OSTREL_LOG_FILE, written beside.
void reportDecision(const std::string& where) {
  const char* v = std::getenv("OSTREL_LOG_FILE");
  writeFile(where, v ? v : "(unset)");
  std::fprintf(stderr, "ostrel: строка журнала\n");
  std::printf("stdout line\n");
  std::fflush(nullptr);
}

}  // namespace

// Standard error that leads somewhere (terminal, pipe, file) is left alone.
TEST(LogDecision, UsefulStandardErrorIsLeftAlone) {
  for (const char* kind : {"terminal", "pipe", "file"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    std::string player = dir.file("player");
    std::string outFile = dir.file("stderr.txt");
    int status = inChild(player, [&] {
      unsetenv("OSTREL_LOG_FILE");
      int fd = -1;
      if (std::string(kind) == "terminal") {
        fd = posix_openpt(O_RDWR | O_NOCTTY);
        if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) _exit(10);
        fd = open(ptsname(fd), O_RDWR | O_NOCTTY);
      } else if (std::string(kind) == "pipe") {
        int p[2];
        if (pipe(p) != 0) _exit(10);
        fcntl(p[1], F_SETPIPE_SZ, 1 << 16);
        fd = p[1];
      } else {
        fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      }
      if (fd < 0) _exit(11);
      dup2(fd, 2);
      port::platform::logToFile();
      reportDecision(dir.file("decision"));
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readFile(dir.file("decision")), "-");
    EXPECT_FALSE(std::ifstream(player + "/ostrel.log").good());
    if (std::string(kind) == "file") {
      EXPECT_EQ(readFile(outFile), "ostrel: строка журнала\n");
    }
  }
}

// Standard error closed or on /dev/null: both streams go to the log in the
// player folder, and the log of the run before is kept.
TEST(LogDecision, OtherwiseLogsToPlayerFolderWithRotation) {
  for (const char* kind : {"/dev/null", "closed"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    std::string player = dir.file("player");
    for (int run = 1; run <= 3; ++run) {
      int status = inChild(player, [&] {
        unsetenv("OSTREL_LOG_FILE");
        if (std::string(kind) == "closed") {
          close(2);
        } else {
          int fd = open("/dev/null", O_WRONLY);
          dup2(fd, 2);
          close(fd);
        }
        std::fprintf(stderr, "run %d\n", run);
        port::platform::logToFile();
        std::fprintf(stderr, "run %d\n", run);
        reportDecision(dir.file("decision"));
      });
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_EQ(readFile(dir.file("decision")), player + "/ostrel.log");
      std::string want = "run " + std::to_string(run) + "\nostrel: строка журнала\nstdout line\n";
      EXPECT_EQ(readFile(player + "/ostrel.log"), want);
      if (run > 1) {
        EXPECT_EQ(readFile(player + "/ostrel.prev.log"),
                  "run " + std::to_string(run - 1) + "\nostrel: строка журнала\nstdout line\n");
      }
    }
    struct stat st {};
    ASSERT_EQ(stat(player.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
}

// Started with every standard stream closed, the log opens on descriptor 0;
// both output streams then go to it and standard input is not left on it.
TEST(LogDecision, AllStreamsClosed) {
  TempDir dir;
  std::string player = dir.file("player");
  int status = inChild(player, [&] {
    unsetenv("OSTREL_LOG_FILE");
    close(0);
    close(1);
    close(2);
    port::platform::logToFile();
    struct stat in {
    }, log{};
    bool inputIsLog = fstat(0, &in) == 0 && stat((player + "/ostrel.log").c_str(), &log) == 0 &&
                      in.st_dev == log.st_dev && in.st_ino == log.st_ino;
    reportDecision(dir.file("decision"));
    _exit(inputIsLog ? 30 : 0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(dir.file("decision")), player + "/ostrel.log");
  EXPECT_EQ(readFile(player + "/ostrel.log"), "ostrel: строка журнала\nstdout line\n");
}

// A process started by one that already decided never rotates again.
TEST(LogDecision, InheritedDecisionIsKept) {
  TempDir dir;
  std::string player = dir.file("player");
  ASSERT_EQ(mkdir(player.c_str(), 0700), 0);
  ASSERT_TRUE(writeFile(player + "/ostrel.log", "parent's log\n"));
  for (const char* inherited : {"-", "/somewhere/ostrel.log"}) {
    int status = inChild(player, [&] {
      setenv("OSTREL_LOG_FILE", inherited, 1);
      int fd = open("/dev/null", O_WRONLY);
      dup2(fd, 2);
      port::platform::logToFile();
      reportDecision(dir.file("decision"));
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(dir.file("decision")), inherited);
    EXPECT_EQ(readFile(player + "/ostrel.log"), "parent's log\n");
    EXPECT_FALSE(std::ifstream(player + "/ostrel.prev.log").good());
  }
}

namespace {

// A real null store: the undefined-behaviour checker must not stop it first.
__attribute__((noinline, no_sanitize("null"))) int deepCrash(int depth, volatile int* target) {
  if (depth > 0) return deepCrash(depth - 1, target) + 1;
  *target = 1;
  return 0;
}

struct CrashCase {
  const char* what;
  int signal;
  const char* name;
  std::function<void()> crash;
  bool zeroAddress;
};

}  // namespace

// A crash writes the report to standard error and the process still dies of
// its signal.
TEST(CrashReport, FatalSignalsWriteTheReport) {
  const CrashCase cases[] = {
      {"null dereference", SIGSEGV, "SIGSEGV", [] { deepCrash(3, nullptr); }, true},
      {"abort", SIGABRT, "SIGABRT", [] { std::abort(); }, false},
      {"deep stack", SIGSEGV, "SIGSEGV", [] { deepCrash(200, nullptr); }, true},
      {"bus error raised", SIGBUS, "SIGBUS", [] { raise(SIGBUS); }, false},
      {"illegal instruction", SIGILL, "SIGILL", [] { __builtin_trap(); }, false},
  };
  for (const CrashCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string report = dir.file("report.txt");
    int status = inChild(dir.file("player"), [&] {
      stderrTo(report);
      port::platform::crashHandlers();
      prctl(PR_SET_NAME, reinterpret_cast<unsigned long>("AppEngineThreadLong"), 0, 0, 0);
      c.crash();
      _exit(20);
    });
    std::string text = readFile(report);
    ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << text;
    EXPECT_EQ(WTERMSIG(status), c.signal);
    std::string head = std::string("ostrel: сбой — ") + c.name + " по адресу 0x";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    std::regex form("ostrel: сбой — [A-Z]+ по адресу 0x[0-9a-f]{16}, поток «AppEngineThread», стек:\n");
    std::string first = text.substr(0, text.find('\n') + 1);
    EXPECT_TRUE(std::regex_match(first, form)) << first;
    if (c.zeroAddress) {
      EXPECT_NE(first.find("0x0000000000000000,"), std::string::npos) << first;
    }
    size_t frames = 0;
    for (char ch : text.substr(first.size()))
      if (ch == '\n') ++frames;
    EXPECT_GE(frames, 2u);
    EXPECT_LE(frames, 64u);
    if (std::string(c.what) == "deep stack") {
      EXPECT_EQ(frames, 64u);
    }
  }
}

TEST(CrashReport, TrapIsNotHandled) {
  TempDir dir;
  std::string report = dir.file("report.txt");
  int status = inChild(dir.file("player"), [&] {
    stderrTo(report);
    port::platform::crashHandlers();
    raise(SIGTRAP);
    _exit(20);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTRAP);
  EXPECT_EQ(readFile(report), "");
}

TEST(CrashReport, UnknownSignalAndNoInformation) {
  TempDir dir;
  std::string report = dir.file("report.txt");
  int status = inChild(dir.file("player"), [&] {
    stderrTo(report);
    prctl(PR_SET_NAME, reinterpret_cast<unsigned long>(""), 0, 0, 0);
    port::platform::crashSignal(SIGUSR1, nullptr, nullptr);
    _exit(20);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGUSR1);
  std::string text = readFile(report);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "ostrel: сбой — ? по адресу 0x0000000000000000, поток «», стек:\n");
}

namespace {

// Recursion without end (the depth is never negative): the stack runs out.
__attribute__((noinline)) int endless(volatile int* depth) {
  volatile char pad[256];
  pad[0] = static_cast<char>(*depth);
  *depth = *depth + 1;
  if (*depth < 0) return 0;
  return endless(depth) + pad[0];
}

class EndlessThread : public midp::Thread {
 public:
  void run() override {
    prctl(PR_SET_NAME, reinterpret_cast<unsigned long>("AppEngineThread"), 0, 0, 0);
    volatile int depth = 0;
    endless(&depth);
  }
};

}  // namespace

// A stack overflow still writes the report: the handler runs on a stack of its own, on the main
// thread and on the threads the runtime starts.
TEST(CrashReport, StackOverflowWritesTheReport) {
  struct Case {
    const char* where;
    const char* thread;
    std::function<void()> crash;
  } const cases[] = {
      {"main thread", "main",
       [] {
         prctl(PR_SET_NAME, reinterpret_cast<unsigned long>("main"), 0, 0, 0);
         volatile int depth = 0;
         endless(&depth);
       }},
      {"runtime thread", "AppEngineThread",
       [] {
         auto* t = new EndlessThread;
         midp::INCREF(t);
         t->start();
         testsupport::waitUntil([t] { return !t->isAlive(); });
         _exit(21);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    TempDir dir;
    std::string report = dir.file("report.txt");
    int status = inChild(dir.file("player"), [&] {
      stderrTo(report);
      port::platform::crashHandlers();
      c.crash();
      _exit(20);
    });
    std::string text = readFile(report);
    ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << text;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::string first = text.substr(0, text.find('\n') + 1);
    std::regex form(std::string("ostrel: сбой — SIGSEGV по адресу 0x[0-9a-f]{16}, поток «") + c.thread +
                    "», стек:\n");
    EXPECT_TRUE(std::regex_match(first, form)) << text;
    size_t frames = 0;
    for (char ch : text.substr(first.size()))
      if (ch == '\n') ++frames;
    EXPECT_EQ(frames, 64u) << "the overflowing stack is unwound as far as the report goes";
  }
}
