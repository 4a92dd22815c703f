#include "support/program/Program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

namespace testsupport {

OwnDisplay::OwnDisplay(std::string const& screen) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  // SIGTERM when the test ends: the X server then removes its lock files.
  pid_ = forkChild();
  if (pid_ == 0) {
    ::close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(120);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
    ::_exit(121);
  }
  ::close(fds[1]);
  std::string number;
  char c = 0;
  // Xvfb writes the number once it accepts clients.
  while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

OwnDisplay::~OwnDisplay() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

namespace {

std::string readAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

pid_t ProgramChild::start(ProgramOptions const& o) {
  stop();
  status_ = -1;
  out_ = o.folder + "/out.txt";
  err_ = o.folder + "/err.txt";
  std::error_code ec;
  std::filesystem::create_directories(o.folder + "/home", ec);
  std::vector<std::string> argv = {o.program};
  argv.insert(argv.end(), o.args.begin(), o.args.end());
  // SIGTERM when the test ends: the program shuts down its own children.
  pid_ = forkChild();
  if (pid_ == 0) {
    for (const char* name :
         {"OSTREL_RECORD", "OSTREL_REPLAY", "OSTREL_TRACE", "OSTREL_SHOT", "OSTREL_SHOT_AT",
          "OSTREL_SHOT_DIR", "OSTREL_MAP_PREVIEW", "OSTREL_MAP_REGION", "OSTREL_SCRIPT", "OSTREL_GAME",
          "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR", "SDL_VIDEODRIVER", "WAYLAND_DISPLAY"})
      ::unsetenv(name);
    if (o.display.empty())
      ::unsetenv("DISPLAY");
    else
      ::setenv("DISPLAY", o.display.c_str(), 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("OSTREL_LANG", "en", 1);
    ::setenv("HOME", (o.folder + "/home").c_str(), 1);
    ::setenv("OSTREL_DATA", (o.folder + "/data").c_str(), 1);
    if (!o.game.empty()) ::setenv("OSTREL_GAME", o.game.c_str(), 1);
    ::setenv("OSTREL_WINDOW_SIZE", "1024x768", 1);
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    for (auto const& name : o.unset) ::unsetenv(name.c_str());
    for (auto const& [name, value] : o.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (!std::freopen(out_.c_str(), "w", stdout) || !std::freopen(err_.c_str(), "w", stderr)) ::_exit(120);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(121);
  }
  return pid_;
}

std::string ProgramChild::log() const { return readAll(err_); }

std::string ProgramChild::out() const { return readAll(out_); }

bool ProgramChild::ended() {
  if (status_ >= 0) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = status;
  return true;
}

int ProgramChild::wait(std::chrono::milliseconds bound) {
  waitUntil([&] { return ended() || pid_ <= 0; }, bound);
  return status_;
}

int ProgramChild::stop() {
  if (pid_ <= 0) return -1;
  if (!ended()) {
    ::kill(pid_, SIGTERM);
    if (!waitUntil([&] { return ended(); }, std::chrono::seconds(60))) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = status;
    }
  }
  pid_ = -1;
  return status_;
}

int exitStatusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

ProgramOptions windowlessRun(std::string program, std::string folder, std::vector<std::string> args) {
  ProgramOptions o;
  o.program = std::move(program);
  o.folder = std::move(folder);
  o.args = std::move(args);
  if (const char* display = std::getenv("DISPLAY"))
    o.display = display;
  else
    o.env.emplace_back("SDL_VIDEODRIVER", "offscreen");
  return o;
}

ProgramEnd runToEnd(ProgramOptions const& options, std::chrono::milliseconds bound) {
  ProgramChild child;
  ProgramEnd end;
  if (child.start(options) <= 0) {
    ADD_FAILURE() << "the program did not start";
    return end;
  }
  const int status = child.wait(bound);
  if (status >= 0)
    end.status = exitStatusOf(status);
  else
    ADD_FAILURE() << "the program did not end";
  child.stop();
  end.log = child.log();
  return end;
}

}  // namespace testsupport
