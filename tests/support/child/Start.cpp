#include "support/child/Start.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace testsupport {

pid_t forkChild(int signal) {
  std::fflush(nullptr);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0 && (::prctl(PR_SET_PDEATHSIG, signal) != 0 || ::getppid() != parent)) ::_exit(122);
  return pid;
}

int runCommand(const std::string& command) {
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

namespace {
std::mutex& commandsLock() {
  static std::mutex lock;
  return lock;
}
std::map<FILE*, pid_t>& commands() {
  static std::map<FILE*, pid_t> started;
  return started;
}
}  // namespace

FILE* openCommand(const std::string& command) {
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
  std::lock_guard<std::mutex> hold(commandsLock());
  commands()[out] = pid;
  return out;
}

int closeCommand(FILE* out) {
  pid_t pid = -1;
  {
    std::lock_guard<std::mutex> hold(commandsLock());
    auto found = commands().find(out);
    if (found != commands().end()) {
      pid = found->second;
      commands().erase(found);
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
