// The online account is not part of this build yet: nobody is signed in, and the console tasks
// say so.
#include "online/Online.h"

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

std::string serverUrl() { return {}; }

void startCheck() {
  if (std::getenv("OSTREL_ONLINE_CHECK"))
    std::fputs("ostrel: проверка онлайн-службы в этой сборке ещё не собрана\n", stderr);
}

std::string token() { return {}; }
std::string userName() { return {}; }

}  // namespace port::online
