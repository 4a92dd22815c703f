// HD textures in the terminal follow the job's status until it ends.
#include "platform/launcher/Launcher.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/textures/HdTextures.h"
#include "platform/launcher/Language.h"

namespace port::platform {

int hdTexturesInTerminal(const std::string& path, const HdTerminalIo& io) {
  hd::start(path, s_russian.load());
  std::string last;
  hd::Status s;
  while (true) {
    s = hd::status();
    std::string line = s.total != 0 ? std::to_string(s.done) + "/" + std::to_string(s.total) + " " + s.message : s.message;
    if (!line.empty() && line != last) {
      std::fprintf(io.out, "%s\n", line.c_str());
      std::fflush(io.out);
      last = std::move(line);
    }
    if (!s.running) break;
    if (io.wait)
      io.wait(500);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (!s.error.empty()) std::fprintf(io.err, "ostrel: %s\n", s.error.c_str());
  hd::stop(true);
  return s.error.empty() ? 0 : 1;
}

int hdTexturesInTerminal(const std::string& path) { return hdTexturesInTerminal(path, HdTerminalIo{}); }

}  // namespace port::platform
