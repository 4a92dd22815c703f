#pragma once
// The one way a test starts a process (scripts/check_test_children.py finds any other): the child
// is sent a signal when the test ends, however it ends, so a test killed with -9 leaves no process
// of its own behind; a test already gone before the signal was set ends the child at once.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace testsupport {

// fork(): in the child, signal (SIGTERM: a program the child becomes shuts down its own children)
// arrives when the test ends. Buffered output is written out first, so it is not written twice.
inline pid_t forkChild(int signal = SIGTERM) {
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0 && (::prctl(PR_SET_PDEATHSIG, signal) != 0 || ::getppid() != parent)) ::_exit(122);
  return pid;
}

// std::system(command): /bin/sh -c command, waited for; its wait status, -1 when it did not start.
inline int runCommand(const std::string& command) {
  const pid_t pid = forkChild();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0) return -1;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

namespace detail {
inline std::mutex& commandsLock() {
  static std::mutex lock;
  return lock;
}
inline std::map<FILE*, pid_t>& commands() {
  static std::map<FILE*, pid_t> started;
  return started;
}
}  // namespace detail

// popen(command, "r"): the command's standard output to read; nullptr when it did not start.
inline FILE* openCommand(const std::string& command) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return nullptr;
  const pid_t pid = forkChild();
  if (pid == 0) {
    if (::dup2(fds[1], STDOUT_FILENO) < 0) ::_exit(127);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  FILE* out = pid > 0 ? ::fdopen(fds[0], "r") : nullptr;
  if (!out) {
    ::close(fds[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(detail::commandsLock());
  detail::commands()[out] = pid;
  return out;
}

// pclose(): closes what openCommand gave and waits for the command; its wait status, or -1.
inline int closeCommand(FILE* out) {
  pid_t pid = -1;
  {
    std::lock_guard<std::mutex> hold(detail::commandsLock());
    auto found = detail::commands().find(out);
    if (found != detail::commands().end()) {
      pid = found->second;
      detail::commands().erase(found);
    }
  }
  if (out) std::fclose(out);
  int status = 0;
  if (pid <= 0) return -1;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return status;
}

}  // namespace testsupport
