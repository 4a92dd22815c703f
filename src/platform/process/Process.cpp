#include "platform/process/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/process/SdlStart.h"

extern char** environ;

namespace port::platform::process {

std::string selfPath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<size_t>(n));
  // Once the running file has been replaced (a self-update renames a new one over it) the link
  // reads "<path> (deleted)"; the path started from is the one to answer, unless a file of that
  // very name is the one running.
  static const std::string kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() &&
      path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    struct stat named {
    }, running{};
    const bool same = ::stat(path.c_str(), &named) == 0 && ::stat("/proc/self/exe", &running) == 0 &&
                      named.st_dev == running.st_dev && named.st_ino == running.st_ino;
    if (!same) path.resize(path.size() - kDeleted.size());
  }
  return path;
}

namespace {

std::string nameOf(char const* entry) {
  char const* eq = std::strchr(entry, '=');
  return eq ? std::string(entry, static_cast<size_t>(eq - entry)) : std::string(entry);
}

// The one place a child process is made. A tied child dies with the thread that started it
// (PR_SET_PDEATHSIG), also when that one is killed outright, so no job of ours runs on under
// PID 1; its owner stops it when it ends in the ordinary way. Between fork and exec only
// async-signal-safe calls are made: every buffer is built before.
struct Redirect {
  int target;    // a standard stream of the child
  int from;      // a descriptor of ours to dup2 onto it, or -1
  bool devNull;  // open /dev/null onto it instead
};

pid_t startChild(char const* program, char* const* argv, char* const* envp,
                 std::vector<Redirect> const& redirects, Lifetime lifetime) {
  const pid_t parent = ::getpid();
  // The child reports a failed exec through this pipe; it closes unread on success.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return 0;
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return 0;
  }
  if (pid == 0) {
    if (lifetime == Lifetime::Tied) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The parent may have ended before the call above.
      if (::getppid() != parent) ::_exit(127);
    }
    for (Redirect const& r : redirects) {
      const int fd = r.devNull ? ::open("/dev/null", O_RDWR) : r.from;
      if (fd < 0 || ::dup2(fd, r.target) < 0) ::_exit(127);
      if (r.devNull) ::close(fd);
    }
    ::execve(program, argv, envp);
    const int failure = errno;
    (void)!::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  ::close(report[1]);
  int failure = 0;
  ssize_t n;
  do n = ::read(report[0], &failure, sizeof failure);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return 0;
  }
  return pid;
}

}  // namespace

std::vector<char*> childEnvironment(std::vector<std::string> const& extra) {
  std::set<std::string> overridden;
  for (auto const& e : extra) overridden.insert(nameOf(e.c_str()));
  std::vector<char*> envp;
  for (char** e = environ; e && *e; ++e)
    if (!overridden.count(nameOf(*e)) && !isOwnSessionBusEntry(*e)) envp.push_back(*e);
  for (auto const& e : extra)
    if (e.find('=') != std::string::npos) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  return envp;
}

pid_t spawn(std::vector<std::string> const& arguments, std::vector<std::string> const& extraEnvironment,
            Output output, Lifetime lifetime) {
  if (arguments.empty() || arguments[0].empty()) return 0;

  std::vector<char*> argv;
  for (auto const& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<char*> envp = childEnvironment(extraEnvironment);
  std::vector<Redirect> redirects;
  if (output == Output::Discarded) redirects = {{STDOUT_FILENO, -1, true}, {STDERR_FILENO, -1, true}};
  return startChild(argv[0], argv.data(), envp.data(), redirects, lifetime);
}

int poll(pid_t pid) {
  if (pid <= 0) return 1;
  int status = 0;
  pid_t r = ::waitpid(pid, &status, WNOHANG);
  if (r == 0) return -1;
  if (r < 0) return errno == EINTR ? -1 : 1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 1;
}

std::string findProgram(std::string const& name) {
  if (name.empty()) return {};
  auto runnable = [](std::string const& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
  char const* env = std::getenv("PATH");
  std::string const path = env ? env : "/usr/local/bin:/usr/bin:/bin";
  for (size_t at = 0;;) {
    size_t const colon = path.find(':', at);
    std::string dir = path.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    // An empty entry is the current folder, as in the shell.
    std::string const candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (runnable(candidate)) return candidate;
    if (colon == std::string::npos) return {};
    at = colon + 1;
  }
}

PipedChild spawnPiped(std::vector<std::string> const& arguments, int stream, bool quietErrors) {
  PipedChild child;
  if (arguments.empty() || (stream != STDIN_FILENO && stream != STDOUT_FILENO)) return child;
  std::string const program = findProgram(arguments[0]);
  if (program.empty()) return child;

  std::vector<char*> argv;
  for (auto const& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return child;
  int const ours = stream == STDIN_FILENO ? ends[1] : ends[0];
  int const theirs = stream == STDIN_FILENO ? ends[0] : ends[1];

  // dup2 drops close-on-exec on the copy; both pipe ends themselves close at exec.
  std::vector<Redirect> redirects{{stream, theirs, false}};
  if (quietErrors) redirects.push_back({STDERR_FILENO, -1, true});
  std::vector<char*> envp = childEnvironment({});
  pid_t const pid = startChild(program.c_str(), argv.data(), envp.data(), redirects, Lifetime::Tied);
  ::close(theirs);
  if (pid == 0) {
    ::close(ours);
    return child;
  }
  child.pid = pid;
  child.fd = ours;
  return child;
}

int wait(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  for (;;) {
    pid_t const r = ::waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string pathArgument(std::string const& path) { return path.rfind('-', 0) == 0 ? "./" + path : path; }

}  // namespace port::platform::process

namespace port::platform {

namespace {
// Constant-initialised: the start-up code that sets the entry may run before this file's own.
bool s_ownSessionBus = false;
}  // namespace

void markOwnSessionBus() { s_ownSessionBus = true; }

bool isOwnSessionBusEntry(const char* entry) {
  constexpr char kVariable[] = "DBUS_SESSION_BUS_ADDRESS";
  const size_t n = sizeof kVariable - 1;
  return s_ownSessionBus && std::strncmp(entry, kVariable, n) == 0 && entry[n] == '=' &&
         std::strcmp(entry + n + 1, kNoSessionBus) == 0;
}

}  // namespace port::platform
