#pragma once
// Hands a link to the desktop's handler (xdg-open and the like); logs when it cannot.

namespace port::platform {

void openURL(const char* url);

}  // namespace port::platform
