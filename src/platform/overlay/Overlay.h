#pragma once
// The in-game overlay: the start-up splash and the toasts.
#include <string>

namespace port::platform {

// Requests the splash at start-up when it is to be shown.
void splashBegin();
// (Whether the splash shows is splashActive, with presentation's other services for now.)
// Ends the splash; true when one was requested or showing.
bool splashSkip();
// Queues a toast; icon is the icon file's bytes (empty for none).
void notify(const std::string& title, const std::string& text, const std::string& icon, float seconds);

}  // namespace port::platform
