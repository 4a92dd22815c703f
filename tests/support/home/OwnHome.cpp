// Every test program gets a home and data folders of its own before anything runs: test programs
// run side by side, and one that signs in, writes settings or saves a ghost must not be read by
// another. A child started from a test keeps the home its parent gave it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr char kOwnerVar[] = "CORVANTA_TEST_HOME";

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
    const std::string home = path_ + "/home";
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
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
