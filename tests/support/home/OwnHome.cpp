// Every test program gets a home and data folders of its own before anything runs: test programs
// run side by side, and one that signs in, writes settings or saves a ghost must not be read by
// another. Its temporary folders (TMPDIR) lie in the same folder, which goes with the process
// however it ends. A child started from a test keeps the folder its parent gave it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr char kOwnerVar[] = "CORVANTA_TEST_HOME";

// Removes folder once this process and every process it started (which may still write there)
// have ended, also after a kill: a detached grandchild waiting on a pipe whose write end they all
// inherit. Being no child of the test, it is invisible to the test's own waits.
void removeWhenEnded(std::string const& folder) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  std::fflush(nullptr);
  const pid_t first = ::fork();
  if (first == 0) {
    if (::fork() != 0) ::_exit(0);
    // Out of the test's session and deaf to its signals, so that an interrupt still cleans up.
    ::setsid();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_IGN);
    // Holds none of the test's descriptors: whoever reads the test's output sees it end with it.
    const int ended = ::fcntl(fds[0], F_DUPFD, 3);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    if (ended != 3) ::dup2(ended, 3);
    ::close_range(4, ~0U, 0);
    char c = 0;
    for (;;) {
      const ssize_t n = ::read(3, &c, 1);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    ::_exit(0);
  }
  ::close(fds[0]);
  if (first > 0) ::waitpid(first, nullptr, 0);
  // fds[1] stays open for the life of the process and passes to its children.
}

class OwnHome {
 public:
  OwnHome() {
    if (std::getenv(kOwnerVar) != nullptr) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/corvanta-test-home-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("test home");
      return;
    }
    path_ = pattern;
    owner_ = ::getpid();
    removeWhenEnded(path_);
    const std::string home = path_ + "/home", temp = path_ + "/tmp";
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    std::filesystem::create_directories(temp, ec);
    // Open to other users as /tmp is: a test may drop to another user on a folder it made there.
    ::chmod(path_.c_str(), 0755);
    ::chmod(temp.c_str(), 01777);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    ::setenv("TMPDIR", temp.c_str(), 1);
    ::setenv(kOwnerVar, path_.c_str(), 1);
  }
  ~OwnHome() {
    // A forked child leaves at exit too; the folder is its parent's.
    if (path_.empty() || ::getpid() != owner_) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  OwnHome(OwnHome const&) = delete;
  OwnHome& operator=(OwnHome const&) = delete;

 private:
  std::string path_;
  pid_t owner_ = 0;
};

// Ahead of every other initialiser of the program, so none reads the shared home.
__attribute__((init_priority(101))) OwnHome s_home;

}  // namespace
