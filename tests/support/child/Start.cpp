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

namespace {

// The group of the command a keeper runs, for its signal handler.
volatile sig_atomic_t s_commandGroup = 0;

void endCommandGroup(int) {
  ::kill(-static_cast<pid_t>(s_commandGroup), SIGKILL);
  ::_exit(128 + SIGTERM);
}

// In a forkChild child: runs /bin/sh -c command (its output to out, when not -1) in a process group
// of its own and ends the whole group, the command's own children too (a pipeline, a list, a job
// left in the background), when the test ends or once the shell is done; exits as the shell did.
[[noreturn]] void keepCommand(const char* command, int out) {
  ::setpgid(0, 0);
  s_commandGroup = ::getpid();
  struct sigaction end = {};
  end.sa_handler = endCommandGroup;
  ::sigaction(SIGTERM, &end, nullptr);
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::signal(SIGTERM, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (out >= 0 && ::dup2(out, STDOUT_FILENO) < 0) ::_exit(127);
    ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (shell > 0 && ::waitpid(shell, &status, 0) < 0 && errno == EINTR) {}
  // What the command left running ends with it; the keeper stays to report the shell's status.
  ::signal(SIGTERM, SIG_IGN);
  ::kill(-::getpid(), SIGTERM);
  if (shell < 0) ::_exit(127);
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::kill(::getpid(), WTERMSIG(status));
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

}  // namespace

int runCommand(const std::string& command) {
  const pid_t pid = forkChild();
  if (pid == 0) keepCommand(command.c_str(), -1);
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
  if (pid == 0) keepCommand(command.c_str(), fds[1]);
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
