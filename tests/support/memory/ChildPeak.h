#pragma once
// Runs a piece of work in a forked child and tells how much resident memory it took above what
// the child started with (its peak, from /proc), so that a test can hold a case to a bound of
// memory without the rest of the test process counting.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "support/child/Start.h"

namespace testsupport {

struct ChildPeak {
  bool ran = false;  // the child ended normally
  bool ok = false;   // and its work answered true
  long long peakMiB = 0;
};

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it is missing.
inline long long statusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::atoll(line.c_str() + n + 1);
  return -1;
}

inline ChildPeak peakInChild(const std::function<bool()>& work) {
  ChildPeak m;
  int ends[2];
  if (::pipe(ends) != 0) return m;
  std::fflush(nullptr);
  const pid_t pid = testsupport::forkChild();
  if (pid == 0) {
    ::close(ends[0]);
    const long long start = statusKiB("VmRSS");
    const bool ok = work();
    const long long peak = statusKiB("VmHWM") - start;
    if (::write(ends[1], &peak, sizeof peak) != sizeof peak) ::_exit(2);
    ::_exit(ok ? 0 : 1);
  }
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    return m;
  }
  long long peak = 0;
  const bool told = ::read(ends[0], &peak, sizeof peak) == sizeof peak;
  ::close(ends[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !told) return m;
  m.ran = WIFEXITED(status);
  m.ok = m.ran && WEXITSTATUS(status) == 0;
  m.peakMiB = peak / 1024;
  std::printf("peak %lld MiB above the start\n", m.peakMiB);
  return m;
}

}  // namespace testsupport
