#pragma once
// Hands a link to the desktop's handler (xdg-open and the like); logs when it cannot.

namespace port::platform {

void openURL(const char* url);
// While off, openURL drops every link: a launcher window that only takes its screenshot opens no
// browser and no folder. On by default.
void setURLOpening(bool on);

}  // namespace port::platform
