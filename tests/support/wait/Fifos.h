#pragma once
// Work that may meet a FIFO planted where a file should be: whether it returned by itself. When it
// did not, the FIFOs are opened from either side until it does (a reader or a writer stuck in
// open() goes on), so a regression fails instead of hanging.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/wait/WaitUntil.h"

namespace testsupport {

inline bool returnsBesideFifos(std::function<void()> const& work, std::vector<std::string> const& fifos) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  const bool returned = waitUntil([&] { return done.load(); });
  if (!returned)
    waitUntil([&] {
      for (std::string const& fifo : fifos)
        for (const int side : {O_RDONLY, O_WRONLY})
          if (const int fd = ::open(fifo.c_str(), side | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
      return done.load();
    });
  worker.join();
  return returned;
}

}  // namespace testsupport
