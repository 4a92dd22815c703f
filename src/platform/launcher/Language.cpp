#include "platform/launcher/Language.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

namespace port::platform {

std::atomic<bool> s_russian{false};

bool russianSystem() { return launcherRussian(); }

}  // namespace port::platform
