#include "platform/process/SdlStart.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace port::platform {

namespace {

constexpr char kVariable[] = "DBUS_SESSION_BUS_ADDRESS";

// Before main, so before any thread: setenv then races no reader of the environment.
[[maybe_unused]] const bool s_kept = [] {
  const std::string address = sessionBusAddressToSet(std::getenv(kVariable), std::getenv("XDG_RUNTIME_DIR"));
  if (!address.empty() && ::setenv(kVariable, address.c_str(), 1) == 0) markOwnSessionBus();
  return true;
}();

}  // namespace

std::string sessionBusAddressToSet(const char* address, const char* runtimeDir) {
  // libdbus takes an empty address for none.
  if (address != nullptr && *address != '\0') return {};
  // libdbus's own look-up when the address is unset: a socket of this user named "bus" there.
  if (runtimeDir != nullptr && *runtimeDir != '\0') {
    const std::string bus = std::string(runtimeDir) + "/bus";
    struct stat st {};
    if (::lstat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid()) return {};
  }
  return kNoSessionBus;
}

int startSdl(Uint32 flags) { return SDL_InitSubSystem(flags); }

}  // namespace port::platform
