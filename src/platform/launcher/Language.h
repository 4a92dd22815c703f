#pragma once
// The language of the desktop texts: Russian or English, from the system's language variables.
#include <atomic>

namespace port::platform {

// True when the first non-empty of OSTREL_LANG, LANGUAGE, LC_ALL, LC_MESSAGES, LANG begins with "ru".
bool russianSystem();
// The same rule, read on every call.
bool launcherRussian();
// The launcher's choice, set from russianSystem by the command-line step; its pages read it.
extern std::atomic<bool> s_russian;

}  // namespace port::platform
