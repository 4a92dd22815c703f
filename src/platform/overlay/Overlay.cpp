// The overlay is not part of this build yet: no splash is shown and toasts only reach the log.
#include "platform/overlay/Overlay.h"

#include <cstdio>

namespace port::platform {

void splashBegin() {}
bool splashSkip() { return false; }

void notify(const std::string& title, const std::string& text, const std::string&, float) {
  std::fprintf(stderr, "ostrel: уведомления в этой сборке не показываются: %s%s%s\n", title.c_str(),
               text.empty() ? "" : " — ", text.c_str());
}

}  // namespace port::platform
