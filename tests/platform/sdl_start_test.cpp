// Starting SDL where no session bus can be found: libdbus would fork its launcher from inside
// SDL_InitSubSystem, and a fork while another thread allocates can leave the child stuck before its
// exec. Each start runs in a process of its own (the address is set before main), whose environment
// is the one a fresh machine with an X display and no D-Bus session has.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/process/OpenURL.h"
#include "platform/process/Process.h"
#include "platform/process/SdlStart.h"
#include "support/files/Files.h"
#include "support/wait/WaitUntil.h"

namespace pp = port::platform;

namespace {

constexpr char kBus[] = "DBUS_SESSION_BUS_ADDRESS";

TEST(SdlStart, TheAddressIsSetOnlyWhenLibdbusWouldFindNoBus) {
  testsupport::TempDir withSocket, withFile, empty;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  const std::string socketPath = withSocket / "bus";
  ASSERT_LT(socketPath.size(), sizeof at.sun_path);
  std::strcpy(at.sun_path, socketPath.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  testsupport::writeFile(withFile / "bus", "");

  struct Case {
    const char* name;
    const char* address;
    const char* runtimeDir;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"the player's own address", "unix:path=/run/user/1000/bus", nullptr, ""},
      {"an address beside a user bus", "tcp:host=localhost,port=1", withSocket.path().c_str(), ""},
      {"none at all", nullptr, nullptr, pp::kNoSessionBus},
      {"an empty address is none", "", nullptr, pp::kNoSessionBus},
      {"the user bus socket libdbus finds itself", nullptr, withSocket.path().c_str(), ""},
      {"a plain file named bus is no bus", nullptr, withFile.path().c_str(), pp::kNoSessionBus},
      {"a runtime folder without a bus", nullptr, empty.path().c_str(), pp::kNoSessionBus},
      {"an empty runtime folder name", nullptr, "", pp::kNoSessionBus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pp::sessionBusAddressToSet(c.address, c.runtimeDir), c.expected);
  }
  ::close(fd);
}

std::atomic<int> s_forks{0};

class SdlStartDeathTest : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child is started anew with this environment: no bus address, no user bus, a display. It
    // runs this too, after its own start-up has looked at the environment: it must leave it alone.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return;
    saved_ = std::getenv(kBus) ? std::make_unique<std::string>(std::getenv(kBus)) : nullptr;
    ::unsetenv(kBus);
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    if (std::getenv("DISPLAY") == nullptr) ::setenv("DISPLAY", ":0", 1);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  void TearDown() override {
    if (saved_)
      ::setenv(kBus, saved_->c_str(), 1);
    else
      ::unsetenv(kBus);
  }
  testsupport::TempDir runtime_;
  std::unique_ptr<std::string> saved_;
};

// With another thread allocating all along, as the exit sync's is while its window starts.
TEST_F(SdlStartDeathTest, StartingVideoForksNoChild) {
  EXPECT_EXIT(
      {
        // A fork is the fault itself; the child leaves at once rather than risk hanging.
        ::pthread_atfork([] { ::_exit(3); }, nullptr, nullptr);
        std::atomic<bool> stop{false};
        std::thread busy([&] {
          while (!stop) delete[] new char[64];
        });
        const bool started = pp::startSdl(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
        stop = true;
        busy.join();
        const bool asSet =
            std::getenv(kBus) != nullptr && std::string(std::getenv(kBus)) == pp::kNoSessionBus;
        ::_exit(!started ? 2 : !asSet ? 4 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// The environment a child of ours sees: the address the program was given, not one set here.
std::string childEnvironment() {
  const pp::process::PipedChild child = pp::process::spawnPiped({"env"}, STDOUT_FILENO, false);
  if (child.fd < 0) ::_exit(2);
  std::string seen = "\n";
  char buf[4096];
  for (ssize_t n; (n = ::read(child.fd, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
  ::close(child.fd);
  if (pp::process::wait(child.pid) != 0) ::_exit(2);
  return seen;
}

TEST_F(SdlStartDeathTest, ChildrenSeeTheAddressTheProgramWasGiven) {
  EXPECT_EXIT(
      {
        const char* own = std::getenv(kBus);
        if (own == nullptr || std::string(own) != pp::kNoSessionBus) ::_exit(4);
        ::_exit(childEnvironment().find(std::string("\n") + kBus + "=") == std::string::npos ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
  ::setenv(kBus, "unix:path=/nonexistent/bus", 1);
  EXPECT_EXIT(
      {
        const bool kept = childEnvironment().find(std::string("\n") + kBus +
                                                  "=unix:path=/nonexistent/bus\n") != std::string::npos;
        ::_exit(kept ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
}

// The desktop's handler of a link (xdg-open, and the file manager or browser it starts) is a child
// of ours too: it sees the player's environment, not the address set here.
TEST_F(SdlStartDeathTest, TheLinkHandlerSeesTheAddressTheProgramWasGiven) {
  testsupport::TempDir bin;
  const std::string seen = bin / "seen.txt";
  ASSERT_TRUE(testsupport::writeFile(
      bin / "xdg-open", "#!/bin/sh\nenv > '" + seen + ".part'\nmv '" + seen + ".part' '" + seen + "'\n"));
  ASSERT_EQ(::chmod((bin / "xdg-open").c_str(), 0755), 0);
  const std::string path = bin.path() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EXIT(
      {
        const char* own = std::getenv(kBus);
        if (own == nullptr || std::string(own) != pp::kNoSessionBus) ::_exit(4);
        pp::openURL("https://example.org/");
        if (!testsupport::waitUntil([&] { return ::access(seen.c_str(), F_OK) == 0; })) ::_exit(2);
        const std::string env = "\n" + testsupport::readFile(seen);
        ::_exit(env.find(std::string("\n") + kBus + "=") == std::string::npos ? 0 : 5);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
