#pragma once
// Opening a page the service named (the sign-in page, a release page) in the browser, and the
// rule for fetching pictures it names: only https, or plain http to this machine.
#include <functional>
#include <string>

namespace port::platform {

// True for https://host… and for http:// to 127.0.0.1, localhost or [::1]; false for any other
// scheme, an address with user information, or one holding blanks or control characters.
bool webAddressAllowed(const std::string& url);
// Hands an allowed address to the desktop's browser; refuses (false, one log line) any other.
bool openWebPage(const std::string& url);
// Who opens the page (the desktop handler by default); for tests.
void setWebPageOpener(std::function<void(const std::string&)> opener);

}  // namespace port::platform
