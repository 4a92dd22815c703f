// The online account is not part of this build yet: nobody is signed in, and the console tasks
// say so.
#include "online/Online.h"

#include "online/Json.h"
#include "platform/settings/Settings.h"

#include <cstdio>
#include <cstdlib>

namespace port::online {

int consoleSignIn() {
  std::fputs("ostrel: вход в аккаунт в этой сборке ещё не собран\n", stderr);
  return 1;
}

int consoleSignOut() {
  std::fputs("ostrel: выход из аккаунта в этой сборке ещё не собран\n", stderr);
  return 1;
}

bool decodeImage(const std::string&, int*, int*, std::vector<uint8_t>*) {
  static bool told = false;
  if (!told) std::fputs("ostrel: разбор картинок в этой сборке ещё не собран\n", stderr);
  told = true;
  return false;
}

// Until sign-in exists the account is only what the settings hold.
std::string serverUrl() {
  const char* env = std::getenv("OSTREL_ONLINE_SERVER");
  std::string url = port::platform::settings::get("online_server", env != nullptr ? env : "");
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

bool fetchAccount(const std::string& server, const std::string& token, Account* account, bool* unauthorised,
                  std::string* error) {
  const Response r = request("GET", server + "/account/me", "", {"Authorization: Bearer " + token}, 15000);
  if (unauthorised != nullptr) *unauthorised = r.status == 401;
  Json j;
  if (r.status != 200 || !parseJson(r.body, &j) || j.type != Json::Object) {
    if (error != nullptr) *error = errorOf(r.status == 200 ? 0 : r.status, r.body, r.status == 200 ? "не тот ответ" : r.error);
    return false;
  }
  account->id = j["id"].str();
  account->userName = j["userName"].str();
  account->avatar = j["avatar"].str();
  return true;
}

void startCheck() {
  if (std::getenv("OSTREL_ONLINE_CHECK"))
    std::fputs("ostrel: проверка онлайн-службы в этой сборке ещё не собрана\n", stderr);
}

std::string token() { return port::platform::settings::get("online_token", ""); }
std::string userName() { return {}; }

}  // namespace port::online
