#include "orvo/Account.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "online/Http.h"
#include "online/Json.h"
#include "online/ServerText.h"
#include "platform/settings/Settings.h"

namespace port::online {

namespace settings = port::platform::settings;

namespace {

// Used when neither the setting nor OSTREL_ONLINE_SERVER names a service.
constexpr const char* kBuiltInServer = "https://online.corvanta.invalid";
constexpr int64_t kExchangeTimeoutMs = 15000;
constexpr int64_t kSignOutTimeoutMs = 5000;

std::string bearer(const std::string& token) { return "Authorization: Bearer " + token; }

void readAccount(const Json& j, Account* account) {
  account->id = j["id"].str();
  account->userName = printable(j["userName"].str());
  account->avatar = j["avatar"].str();
}

// A whole number of seconds from the answer, kept within 32 bits.
int32_t seconds(const Json& v, int32_t fallback) {
  if (v.type() != Json::Number) return fallback;
  const int64_t n = v.integer(fallback);
  if (n == INT64_MIN) return v.number() < 0 ? INT32_MIN : INT32_MAX;
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

}  // namespace

std::string serverUrl() {
  const char* env = std::getenv("OSTREL_ONLINE_SERVER");
  std::string url = settings::get("online_server", env != nullptr && *env != 0 ? env : kBuiltInServer);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string storedToken(std::string* issuer) {
  // The sign-in as stored now: another process of this player folder may have signed in or out.
  settings::follow();
  if (issuer) *issuer = settings::get("online_token_server", "");
  return settings::get("online_token", "");
}

std::string token() {
  std::string issuer;
  std::string stored = storedToken(&issuer);
  // A token goes only to the service that issued it: another address, from the settings or the
  // environment, sees a signed-out program.
  if (stored.empty() || issuer.empty() || issuer != serverUrl()) return {};
  return stored;
}

std::string userName() {
  if (token().empty()) return {};
  return settings::get("online_user", "");
}

void saveAccount(const std::string& tokenValue, const std::string& user) {
  settings::set("online_token", tokenValue);
  settings::set("online_user", tokenValue.empty() ? std::string() : user);
  settings::set("online_token_server", tokenValue.empty() ? std::string() : serverUrl());
  settings::save();
}

std::string deviceNameFor(const std::string& hostName) {
  std::string label = "PC (Linux";
  if (!hostName.empty()) label += ", " + hostName;
  label += ")";
  if (label.size() > 64) label.resize(64);
  return label;
}

std::string deviceName() {
  char host[64] = {};
  if (gethostname(host, 63) != 0) host[0] = 0;
  host[63] = 0;
  return deviceNameFor(host);
}

bool startSignIn(const std::string& server, const std::string& device, DeviceCode* code, std::string* error) {
  const Response r =
      request("POST", server + "/account/device", "{\"deviceName\":" + jsonString(device) + "}", {}, kExchangeTimeoutMs);
  Json j;
  if (r.status == 200 && parseJson(r.body, &j) && !printable(j["userCode"].str()).empty()) {
    code->deviceCode = j["deviceCode"].str();
    // Shown in the terminal and the launcher as they are: nothing in them may steer a terminal.
    code->userCode = printable(j["userCode"].str());
    code->verificationUrl = printable(j["verificationUrl"].str());
    code->verificationUrlComplete = printable(j["verificationUrlComplete"].str(code->verificationUrl));
    code->expiresIn = seconds(j["expiresIn"], 600);
    const int32_t interval = seconds(j["interval"], 5);
    code->interval = interval > 0 ? interval : 5;
    // No wait between polls outlasts the code itself, in the terminal or in the launcher.
    if (code->expiresIn > 0 && code->interval > code->expiresIn) code->interval = code->expiresIn;
    return true;
  }
  if (error) *error = errorOf(r.status, r.body, r.error);
  return false;
}

int pollSignIn(const std::string& server, const std::string& deviceCode, std::string* tokenOut, Account* account,
               std::string* error) {
  const Response r = request("POST", server + "/account/device/token",
                             "{\"deviceCode\":" + jsonString(deviceCode) + "}", {}, kExchangeTimeoutMs);
  Json j;
  if (r.status == 200 && parseJson(r.body, &j)) {
    const std::string status = j["status"].str();
    if (status == "pending") return 0;
    const std::string issued = j["token"].str();
    if (status == "approved" && !issued.empty()) {
      *tokenOut = issued;
      readAccount(j["account"], account);
      return 1;
    }
  }
  // No answer or a server error may pass: the caller polls again.
  if (r.status == 0 || r.status >= 500) return 0;
  if (error) *error = errorOf(r.status, r.body, r.error);
  return 2;
}

bool fetchAccount(const std::string& server, const std::string& tokenValue, Account* account, bool* unauthorised,
                  std::string* error) {
  if (unauthorised) *unauthorised = false;
  const Response r = request("GET", server + "/account/me", "", {bearer(tokenValue)}, kExchangeTimeoutMs);
  Json j;
  if (r.status == 200 && parseJson(r.body, &j)) {
    readAccount(j, account);
    return true;
  }
  if (unauthorised) *unauthorised = r.status == 401;
  if (error) *error = errorOf(r.status, r.body, r.error);
  return false;
}

void signOut(const std::string& server, const std::string& tokenValue) {
  request("POST", server + "/account/sign-out", "", {bearer(tokenValue)}, kSignOutTimeoutMs);
}

}  // namespace port::online
