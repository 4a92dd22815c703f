#include "platform/log/Log.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apple/files/Files.h"
#include "runtime/thread/Thread.h"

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

// Room for the report's backtrace; the lowest page is a guard.
const size_t kAltStackSize = std::max<size_t>(SIGSTKSZ, 128 * 1024);

// One thread's alternate signal stack; given up and unmapped when the thread ends.
struct AltStack {
  void* base = nullptr;
  size_t size = 0;
  ~AltStack() {
    if (base == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(base, size);
  }
};

thread_local AltStack t_altStack;

}  // namespace

void crashStackForThisThread() {
  if (t_altStack.base != nullptr) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = (kAltStackSize + page - 1) / page * page + page;
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return;
  mprotect(base, page, PROT_NONE);
  stack_t ss{};
  ss.ss_sp = static_cast<char*>(base) + page;
  ss.ss_size = size - page;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(base, size);
    return;
  }
  t_altStack.base = base;
  t_altStack.size = size;
}

void crashHandlers() {
  // The first backtrace loads the unwinder; doing that inside a handler
  // would allocate.
  void* one[1];
  backtrace(one, 1);
  struct sigaction sa {};
  sa.sa_sigaction = crashSignal;
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  crashStackForThisThread();
  midp::setThreadStartHook(crashStackForThisThread);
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
