// Every start of an SDL subsystem in the program, and the session bus environment it needs.
//
// SDL_InitSubSystem opens the D-Bus session bus (screen saver, input methods). With no bus address
// in the environment and none at $XDG_RUNTIME_DIR/bus, libdbus then forks to run
// "dbus-launch --autolaunch"; forking while other threads run leaves the child to allocate before
// its exec with an allocator lock another thread may hold, and it hangs. Where no bus can be found,
// the program is given an address libdbus refuses at once (and hides it from its own children), set
// before main while the process has one thread.
#pragma once

#include <SDL.h>

#include <string>

namespace port::platform {

// The address set when no session bus is to be found: no transport of libdbus has this name, so
// opening it fails without a fork.
inline constexpr char kNoSessionBus[] = "disabled:";

// The value DBUS_SESSION_BUS_ADDRESS should be given so that libdbus never autolaunches, from the
// present address (null when unset) and XDG_RUNTIME_DIR (null when unset); empty when it is to be
// left as it is: an address of the player's own, or the user bus socket libdbus finds by itself.
std::string sessionBusAddressToSet(const char* address, const char* runtimeDir);

// True for the "DBUS_SESSION_BUS_ADDRESS=..." entry this program set itself, which children do not
// inherit: they see the environment we were given. Kept with the child starter (Process.cpp), which
// every reader of the environment for a child links; markOwnSessionBus says the entry was set.
bool isOwnSessionBusEntry(const char* entry);
void markOwnSessionBus();

// SDL_InitSubSystem(flags): 0 on success, as SDL answers.
int startSdl(Uint32 flags);

}  // namespace port::platform
