#pragma once
// The launcher's account: one record for the process that the sign-in job, the check of a stored
// sign-in and the avatar fetch fill on their own threads, and that the window reads every frame.
// Every field is read and written under the record's mutex.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orvo/Account.h"

namespace port::platform {

struct AccountFlow {
  std::mutex mutex;
  // 0 checking the stored sign-in, 1 signed out, 2 getting a code, 3 waiting for the player's
  // confirmation, 4 signed in.
  int32_t state = 1;
  std::string server;  // the service's address, filled by the window
  std::string deviceCode, userCode;
  std::string verificationUrl;   // where the code can be typed
  std::string verificationLink;  // the page with the code filled in (browser, QR code)
  int32_t lifetime = 0;          // seconds the code stays valid
  int32_t interval = 5;          // seconds between polls
  online::Account account;
  std::string token;         // just obtained
  bool savePending = false;  // token and user name wait for the window to store them
  bool revoked = false;      // the service rejected the stored sign-in
  bool offline = false;      // the check failed without a 401; the stored name is shown
  std::string message;       // why the last attempt failed, for the signed-out state
  std::string avatarBytes;   // the fetched picture file, undecoded
  bool avatarReady = false;  // avatarBytes are new and wait for the window
  bool signUp = false;       // started with "Create an account"
  bool openPage = false;     // a code arrived: the window opens the sign-in page
  int32_t generation = 0;    // every new sign-in, and the window's cancel, move it on
};

// Created at program start; each job holds its own reference as well.
extern std::shared_ptr<AccountFlow> s_account;

// Begins a device-code sign-in of s_account with its server and returns at once.
void startSignIn(bool signUp);
// The player or the closing window abandons a sign-in in progress: the running job ends within
// one 250 ms step without writing anything.
void cancelSignIn();
// Checks the stored sign-in (the window has set state 0); returns at once.
void startAccountCheck(std::shared_ptr<AccountFlow> flow, const std::string& server, const std::string& token);
// Fetches the picture of flow's signed-in account from address (https, or plain http to this
// machine, at most 2 MiB); nothing for an empty or refused address. Call without holding the
// record's mutex.
void fetchAvatar(std::shared_ptr<AccountFlow> flow, const std::string& address);
// Decodes new avatar bytes (under the decoder's size limit) and clears avatarReady; false when
// nothing new is there or the picture cannot be read.
bool takeAvatar(AccountFlow& flow, int32_t* width, int32_t* height, std::vector<uint8_t>* rgba);

// The pictures the avatar fetch takes at most.
constexpr std::size_t kMaxAvatarBytes = std::size_t(2) << 20;

// The jobs' clock and their 250 ms wait, and a call when a job ends ("sign-in", "check",
// "avatar"); the defaults are the steady clock, a real sleep and nothing. For tests.
struct AccountJobHooks {
  std::function<int64_t()> nowMs;
  std::function<void(int milliseconds)> sleep;
  std::function<void(const char* job)> ended;
};
void setAccountJobHooks(AccountJobHooks hooks);

}  // namespace port::platform
