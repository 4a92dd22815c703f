// Reads arbitrary bytes as a run recording, through a file as replays do.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/capture/RunRecording.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static int const fd = ::memfd_create("recording", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  static std::string const path = "/proc/self/fd/" + std::to_string(fd);
  std::vector<port::platform::capture::ReplayEvent> events;
  int64_t end = 0;
  port::platform::capture::RecordedLevel level;
  if (!port::platform::capture::readRecording(path.c_str(), &events, &end, &level)) return 0;
  if (level.mode < 0 || level.index < 0) std::abort();
  for (auto const& e : events) {
    // Pointer calls stay on the canvas; run directions name a player and a direction.
    if (e.type == 'p' && (e.x < 0 || e.x > 1023 || e.y < 0 || e.y > 767 || e.kind < 0 || e.kind > 2)) std::abort();
    if (e.type == 'm' && (e.kind < 0 || e.kind >= port::platform::capture::kFramePlayers || e.x < -1 || e.x > 1))
      std::abort();
  }
  return 0;
}
