#pragma once
// The online account: the service's address, the stored token and user name, and the device-code
// sign-in. The exchanges block for their whole length; call them from a worker thread or before
// the game starts. The token is kept with the address of the service that issued it and is handed
// out only while serverUrl() still names that service.
#include <cstdint>
#include <string>

namespace port::online {

// The signed-in account as the service describes it.
struct Account {
  std::string id;
  std::string userName;
  std::string avatar;  // address of the account's picture; may be empty
};

// One sign-in attempt.
struct DeviceCode {
  std::string deviceCode;  // sent back when polling
  std::string userCode;    // typed by the player in the browser
  std::string verificationUrl;
  std::string verificationUrlComplete;  // the page with the code filled in
  int32_t expiresIn = 0;                // seconds
  int32_t interval = 5;                 // seconds between polls
};

// The setting online_server, else OSTREL_ONLINE_SERVER when not empty, else the built-in address;
// without trailing slashes.
std::string serverUrl();
// The stored token when it was issued by serverUrl(), else empty (signed out); as the settings
// file holds it now, whichever process wrote it.
std::string token();
// The stored user name, empty whenever token() is.
std::string userName();
// The stored token whatever serverUrl() names now, and in *issuer the address that issued it
// (empty when unknown); for signing out at the service the token belongs to.
std::string storedToken(std::string* issuer);
// Stores the token, the user name (empty with an empty token) and the issuing address
// (serverUrl()), then saves the settings file. An empty token forgets the account.
void saveAccount(const std::string& token, const std::string& user);

// "PC (Linux, <host>)" or "PC (Linux)", cut after 64 bytes.
std::string deviceName();
// The same label for a given host name.
std::string deviceNameFor(const std::string& hostName);

// Opens an attempt; true when the service gave a user code. On false *error (when given) says why
// and *code is untouched.
bool startSignIn(const std::string& server, const std::string& device, DeviceCode* code,
                 std::string* error = nullptr);
// 0 still waiting (or a fault that may pass: no answer, 5xx), 1 signed in (*tokenOut and
// *account filled), 2 the attempt is over (*error says why).
int pollSignIn(const std::string& server, const std::string& deviceCode, std::string* tokenOut,
               Account* account, std::string* error = nullptr);
// Reads the account behind token; *unauthorised tells a rejected token (status 401).
bool fetchAccount(const std::string& server, const std::string& token, Account* account,
                  bool* unauthorised = nullptr, std::string* error = nullptr);
// Tells the service to forget the token; the outcome is not reported.
void signOut(const std::string& server, const std::string& token);

}  // namespace port::online
