#pragma once
// The online account and the service's client, as the shell calls them.
#include <cstdint>
#include <string>
#include <vector>

#include "online/Http.h"

namespace port::online {

// Sign-in in the terminal and sign-out; each returns the process exit status.
int consoleSignIn();
int consoleSignOut();
// Decodes an encoded image into RGBA pixels.
bool decodeImage(const std::string& bytes, int* width, int* height, std::vector<uint8_t>* pixels);
// The service's address (the setting online_server, else OSTREL_ONLINE_SERVER); no trailing slash.
std::string serverUrl();
// Checks the online service in the background when OSTREL_ONLINE_CHECK asks for it.
void startCheck();
// The stored sign-in token (empty when signed out) and the signed-in user's name.
std::string token();
std::string userName();

// The signed-in account as the service describes it.
struct Account {
  std::string id;
  std::string userName;
  std::string avatar;
};
// Reads the account behind token; *unauthorised tells a refused token (status 401).
bool fetchAccount(const std::string& server, const std::string& token, Account* account,
                  bool* unauthorised = nullptr, std::string* error = nullptr);

}  // namespace port::online
