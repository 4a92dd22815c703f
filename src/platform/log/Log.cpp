#include "platform/log/Log.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apple/files/Files.h"

namespace port::platform {

void logToFile() {
  if (std::getenv("OSTREL_LOG_FILE")) return;
  // Children and a re-executed launcher inherit the decision.
  setenv("OSTREL_LOG_FILE", "-", 1);
  if (isatty(2)) return;
  struct stat st {};
  if (fstat(2, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode))) return;

  // The player folder is made private (0700) by its first use.
  const std::string& dir = port::files::dataDir();
  std::string log = dir + "/ostrel.log";
  std::string prev = dir + "/ostrel.prev.log";
  rename(log.c_str(), prev.c_str());
  // No close-on-exec: with standard error closed this may be descriptor 2 itself.
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return;
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(fd, 1);
  dup2(fd, 2);
  // With every standard stream closed the log lands on descriptor 0, which
  // must not stay behind as a write-only standard input.
  if (fd != 1 && fd != 2) close(fd);
  setvbuf(stdout, nullptr, _IOLBF, 0);
  setenv("OSTREL_LOG_FILE", log.c_str(), 1);
}

namespace {

const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void put(const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = write(2, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

void put(const char* text) { put(text, std::strlen(text)); }

}  // namespace

void crashHandlers() {
  // The first backtrace loads the unwinder; doing that inside a handler
  // would allocate.
  void* one[1];
  backtrace(one, 1);
  struct sigaction sa {};
  sa.sa_sigaction = crashSignal;
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kCrashSignals) sigaction(sig, &sa, nullptr);
}

void crashSignal(int signal, siginfo_t* information, void* /*context*/) {
  const char* name = signal == SIGILL    ? "SIGILL"
                     : signal == SIGABRT ? "SIGABRT"
                     : signal == SIGBUS  ? "SIGBUS"
                     : signal == SIGFPE  ? "SIGFPE"
                     : signal == SIGSEGV ? "SIGSEGV"
                                         : "?";
  char thread[17] = {0};
  prctl(PR_GET_NAME, reinterpret_cast<unsigned long>(thread), 0, 0, 0);
  thread[16] = 0;
  char address[19];
  uintptr_t a = information ? reinterpret_cast<uintptr_t>(information->si_addr) : 0;
  address[0] = '0';
  address[1] = 'x';
  for (int i = 0; i < 16; ++i) address[2 + i] = "0123456789abcdef"[(a >> (60 - 4 * i)) & 0xF];
  address[18] = 0;

  put("ostrel: сбой — ");
  put(name);
  put(" по адресу ");
  put(address, 18);
  put(", поток «");
  put(thread);
  put("», стек:\n");
  void* frames[64];
  int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, 2);

  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace port::platform
