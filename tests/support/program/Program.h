#pragma once
// The real program as a child of a test: one environment for every program test (its own player
// folder and home, English, the null sound driver, no leak check, nothing of the parent's scripts,
// recordings or shots, and the X display given, never SDL's offscreen driver), its standard output
// and error kept in files; and an X server of the test's own for it. Both end when the test ends,
// however it ends.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// An Xvfb of the caller's own, so that the keys and the input focus a test moves reach no other
// test's window. It never resets between clients: a reset while the program's video driver opens
// the display makes SDL fall back to its offscreen driver.
class OwnDisplay {
 public:
  explicit OwnDisplay(std::string const& screen = "1280x1024x24");
  ~OwnDisplay();
  OwnDisplay(OwnDisplay const&) = delete;
  OwnDisplay& operator=(OwnDisplay const&) = delete;
  // ":N", empty when Xvfb did not start.
  std::string const& name() const { return name_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

struct ProgramOptions {
  std::string program;  // the executable
  std::string display;  // DISPLAY; none when empty
  // Made when missing. HOME is folder/home, OSTREL_DATA folder/data, standard output folder/out.txt
  // and standard error folder/err.txt.
  std::string folder;
  std::string game;                                      // OSTREL_GAME, when not empty
  std::vector<std::string> unset;                        // further variables it goes without
  std::vector<std::pair<std::string, std::string>> env;  // further variables, set after unset
  std::vector<std::string> args = {"--no-launcher"};
};

class ProgramChild {
 public:
  ProgramChild() = default;
  ~ProgramChild() { stop(); }
  ProgramChild(ProgramChild const&) = delete;
  ProgramChild& operator=(ProgramChild const&) = delete;

  // Its process id, or −1.
  pid_t start(ProgramOptions const& options);
  pid_t pid() const { return pid_; }
  // What it wrote to standard error and standard output so far.
  std::string log() const;
  std::string out() const;
  // Whether it has ended by itself; does not wait.
  bool ended();
  // Waits up to bound for it to end by itself: its wait status, or −1 while it still runs.
  int wait(std::chrono::milliseconds bound);
  // SIGTERM, then SIGKILL when it has not ended within a generous bound; its wait status, or −1
  // when none was started.
  int stop();

 private:
  pid_t pid_ = -1;
  int status_ = -1;  // once it has ended
  std::string out_, err_;
};

// The exit status of a wait status, or 128 + the signal that ended the process.
int exitStatusOf(int waitStatus);

// The options of a run that opens no window to look at (previews, exports): on the test's X
// display when it has one, else on SDL's offscreen driver.
ProgramOptions windowlessRun(std::string program, std::string folder, std::vector<std::string> args);

// A run of the program to its end within bound (a failure when it did not end in time, and it is
// stopped): its exit status, −1 then, and what it wrote to standard error.
struct ProgramEnd {
  int status = -1;
  std::string log;
};
ProgramEnd runToEnd(ProgramOptions const& options, std::chrono::milliseconds bound);

}  // namespace testsupport
