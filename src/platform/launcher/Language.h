#pragma once
// The language of the desktop texts: Russian or English, from the system's language variables.
#include <atomic>

#include "ui/LauncherLook.h"  // launcherRussian: the same rule, read on every call

namespace port::platform {

// True when the first non-empty of OSTREL_LANG, LANGUAGE, LC_ALL, LC_MESSAGES, LANG begins with "ru".
bool russianSystem();
// The launcher's choice, set from russianSystem by the command-line step; its pages read it.
extern std::atomic<bool> s_russian;

}  // namespace port::platform
