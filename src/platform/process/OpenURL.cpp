#include "platform/process/OpenURL.h"
#include "platform/log/Print.h"
#include "platform/process/Process.h"

#include <atomic>
#include <cstdio>

namespace port::platform {

namespace {

std::atomic<bool> s_opening{true};

}  // namespace

void openURL(const char* url) {
  if (!s_opening.load()) return;
  // Through the one starter, so the handler (and the browser or file manager it starts) gets the
  // player's environment, not what the program set for itself; SDL_OpenURL would hand it ours. The
  // shell puts the handler in the background and ends at once, leaving it detached as SDL does,
  // and LD_PRELOAD is left out as SDL leaves it out.
  const pid_t shell = process::spawn({"/bin/sh", "-c", "xdg-open \"$1\" &", "sh", url}, {"LD_PRELOAD"},
                                     process::Output::Discarded, process::Lifetime::Own);
  if (shell == 0 || process::wait(shell) != 0)
    port::log::print("ostrel: не открыть %s: xdg-open не запущен\n", url);
}

void setURLOpening(bool on) { s_opening.store(on); }

}  // namespace port::platform
