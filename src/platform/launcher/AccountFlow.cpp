// The sign-in job, the check of a stored sign-in and the avatar fetch. Each job keeps the record
// alive through its own reference. A sign-in job ends as soon as it sees a newer generation, so an
// older job never overwrites a newer sign-in; the check writes only while the state is still 0;
// an avatar is kept only while the record still shows the account and address it was fetched for.
#include "platform/launcher/AccountFlow.h"

#include <chrono>
#include <thread>

#include "online/Http.h"
#include "orvo/Image.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/WebPage.h"
#include "runtime/thread/Worker.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::platform {

std::shared_ptr<AccountFlow> s_account = std::make_shared<AccountFlow>();

namespace {

constexpr int64_t kAvatarTimeoutMs = 15000;

std::mutex s_hooksMutex;
AccountJobHooks s_hooks;

AccountJobHooks hooks() {
  std::lock_guard<std::mutex> lock(s_hooksMutex);
  return s_hooks;
}

int64_t nowMs(const AccountJobHooks& h) {
  if (h.nowMs) return h.nowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(port::clock::now().time_since_epoch()).count();
}

void pause(const AccountJobHooks& h, int ms) {
  if (h.sleep)
    h.sleep(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ended(const AccountJobHooks& h, const char* job) {
  if (h.ended) h.ended(job);
}

void fetchAvatarFor(std::shared_ptr<AccountFlow> flow, const std::string& address, const std::string& accountId) {
  if (address.empty()) return;
  if (!webAddressAllowed(address)) {
    port::log::print("ostrel: аватар не https — не качаю: %s\n", address.c_str());
    return;
  }
  port::threads::startDetached("аватар", [flow = std::move(flow), address, accountId] {
    const AccountJobHooks h = hooks();
    online::RequestOptions options;
    options.maxBody = kMaxAvatarBytes;
    const online::Response r = online::request("GET", address, "", {}, kAvatarTimeoutMs, options);
    if (r.status == 200 && !r.body.empty()) {
      std::lock_guard<std::mutex> lock(flow->mutex);
      // A slow picture of an earlier account (or an earlier picture) is not this account's.
      if (flow->account.id == accountId && flow->account.avatar == address) {
        flow->avatarBytes = r.body;
        flow->avatarReady = true;
      }
    }
    ended(h, "avatar");
  });
}

void runSignIn(std::shared_ptr<AccountFlow> flow, std::string server, int32_t generation, std::string device) {
  const AccountJobHooks h = hooks();
  online::DeviceCode code;
  code.expiresIn = 0;
  code.interval = 5;
  std::string error;
  const bool started = online::startSignIn(server, device, &code, &error);
  int64_t deadline = 0;
  int32_t interval = 5;
  {
    std::lock_guard<std::mutex> lock(flow->mutex);
    if (flow->generation != generation) return ended(h, "sign-in");
    if (!started) {
      flow->message = error;
      flow->state = 1;
      return ended(h, "sign-in");
    }
    flow->deviceCode = code.deviceCode;
    flow->userCode = code.userCode;
    flow->verificationUrl = code.verificationUrl;
    flow->verificationLink = code.verificationUrlComplete;
    flow->lifetime = code.expiresIn;
    flow->interval = code.interval;
    flow->state = 3;
    flow->openPage = true;
    interval = code.interval;
  }
  deadline = nowMs(h) + static_cast<int64_t>(code.expiresIn) * 1000;
  while (true) {
    for (int64_t step = 0; step < static_cast<int64_t>(interval) * 4; ++step) {
      pause(h, 250);
      std::lock_guard<std::mutex> lock(flow->mutex);
      if (flow->generation != generation) return ended(h, "sign-in");
    }
    std::string token;
    online::Account account;
    error.clear();
    const int result = online::pollSignIn(server, code.deviceCode, &token, &account, &error);
    std::string avatar, accountId;
    {
      std::lock_guard<std::mutex> lock(flow->mutex);
      if (flow->generation != generation) return ended(h, "sign-in");
      if (result == 2) {
        flow->message = error;
        flow->state = 1;
        return ended(h, "sign-in");
      }
      if (result == 1) {
        flow->token = token;
        flow->account = account;
        flow->savePending = true;
        flow->offline = false;
        flow->state = 4;
        avatar = account.avatar;
        accountId = account.id;
      } else if (deadline - nowMs(h) <= 0) {
        flow->message = s_russian.load() ? "Код истёк — войдите снова" : "The code has expired — sign in again";
        flow->state = 1;
        return ended(h, "sign-in");
      }
    }
    if (result == 1) {
      fetchAvatarFor(flow, avatar, accountId);
      return ended(h, "sign-in");
    }
  }
}

}  // namespace

void setAccountJobHooks(AccountJobHooks h) {
  std::lock_guard<std::mutex> lock(s_hooksMutex);
  s_hooks = std::move(h);
}

void startSignIn(bool signUp) {
  std::shared_ptr<AccountFlow> flow = s_account;
  int32_t generation;
  std::string server;
  {
    std::lock_guard<std::mutex> lock(flow->mutex);
    flow->state = 2;
    flow->signUp = signUp;
    flow->message.clear();
    generation = ++flow->generation;
    server = flow->server;
  }
  port::threads::startDetached(
      "вход", [flow, server = std::move(server), generation, device = online::deviceName()] { runSignIn(flow, server, generation, device); },
      [flow, generation](const std::string& why) {
        std::lock_guard<std::mutex> lock(flow->mutex);
        if (flow->generation != generation) return;
        flow->state = 1;
        flow->message = why;
      });
}

void cancelSignIn() {
  std::shared_ptr<AccountFlow> flow = s_account;
  std::lock_guard<std::mutex> lock(flow->mutex);
  ++flow->generation;
  if (flow->state == 2 || flow->state == 3) flow->state = 1;
}

void startAccountCheck(std::shared_ptr<AccountFlow> flow, const std::string& server, const std::string& token) {
  port::threads::startDetached("проверка аккаунта", [flow = std::move(flow), server, token] {
    const AccountJobHooks h = hooks();
    online::Account account;
    bool unauthorised = false;
    const bool ok = online::fetchAccount(server, token, &account, &unauthorised);
    std::string avatar, accountId;
    {
      std::lock_guard<std::mutex> lock(flow->mutex);
      // A sign-in or sign-out meanwhile has the last word.
      if (flow->state == 0) {
        if (ok) {
          flow->account = account;
          flow->state = 4;
          avatar = account.avatar;
          accountId = account.id;
        } else if (unauthorised) {
          flow->revoked = true;
          flow->state = 1;
        } else {
          flow->offline = true;
          flow->state = 4;
        }
      }
    }
    fetchAvatarFor(flow, avatar, accountId);
    ended(h, "check");
  });
}

void fetchAvatar(std::shared_ptr<AccountFlow> flow, const std::string& address) {
  if (address.empty()) return;
  std::string accountId;
  {
    std::lock_guard<std::mutex> lock(flow->mutex);
    accountId = flow->account.id;
  }
  fetchAvatarFor(std::move(flow), address, accountId);
}

bool takeAvatar(AccountFlow& flow, int32_t* width, int32_t* height, std::vector<uint8_t>* rgba) {
  std::string bytes;
  {
    std::lock_guard<std::mutex> lock(flow.mutex);
    if (!flow.avatarReady) return false;
    flow.avatarReady = false;
    bytes = std::move(flow.avatarBytes);
    flow.avatarBytes.clear();
  }
  return online::decodeImage(bytes, width, height, rgba);
}

}  // namespace port::platform
