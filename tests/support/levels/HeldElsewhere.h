#pragma once
// Another process holding a level folder's lock (flock on the folder, as a level's writers take it)
// until letGo() or the holder's end; a holder whose owner dies lets go with it.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/child/Start.h"
#include "support/wait/WaitUntil.h"

namespace testsupport {

struct HeldElsewhere {
  pid_t pid = -1;
  int release = -1;
  explicit HeldElsewhere(std::string const& folder) {
    int go[2], ready[2];
    if (::pipe(go) != 0 || ::pipe(ready) != 0) return;
    pid = forkChild();
    if (pid == 0) {
      ::close(go[1]);
      ::close(ready[0]);
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(go[0], &c, 1);  // until the owner lets go or ends
      ::_exit(0);
    }
    ::close(go[0]);
    ::close(ready[1]);
    release = go[1];
    char ok = 'n';
    if (::read(ready[0], &ok, 1) != 1 || ok != 'y') pid = -1;
    ::close(ready[0]);
  }
  HeldElsewhere(HeldElsewhere const&) = delete;
  HeldElsewhere& operator=(HeldElsewhere const&) = delete;
  void letGo() {
    if (release >= 0) ::close(release);
    release = -1;
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    pid = -1;
  }
  ~HeldElsewhere() { letGo(); }
};

// A child that writes one byte to the pipe whose read end is drawing once it has drawn while it
// waits on a held level: *drawn says whether the byte came; the child is then sent SIGTERM and
// reaped. Its wait status, -1 when it did not end.
inline int sigtermOnceDrawing(pid_t child, int drawing, bool* drawn) {
  char c = 0;
  *drawn = ::read(drawing, &c, 1) == 1;
  ::close(drawing);
  ::kill(child, SIGTERM);
  int status = -1;
  if (!waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; })) return -1;
  return status;
}

}  // namespace testsupport
