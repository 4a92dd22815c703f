#pragma once
// The online account and the service's HTTP client, as the shell calls them.
#include <cstdint>
#include <string>
#include <vector>

namespace port::online {

struct Response {
  int status = 0;
  std::string error;  // empty when the server answered
  std::string body;
};

// Blocking request; headers are "Name: value" lines.
Response request(const std::string& method, const std::string& url, const std::string& body,
                 const std::vector<std::string>& headers, int timeoutMs);
// Sign-in in the terminal and sign-out; each returns the process exit status.
int consoleSignIn();
int consoleSignOut();
// Decodes an encoded image into RGBA pixels.
bool decodeImage(const std::string& bytes, int* width, int* height, std::vector<uint8_t>* pixels);
std::string serverUrl();
// Checks the online service in the background when OSTREL_ONLINE_CHECK asks for it.
void startCheck();
// The stored sign-in token (empty when signed out) and the signed-in user's name.
std::string token();
std::string userName();

}  // namespace port::online
