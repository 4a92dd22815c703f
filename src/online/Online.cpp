// The online self-check is not part of this build yet.
#include "online/Online.h"

#include <cstdio>
#include <cstdlib>

namespace port::online {

void startCheck() {
  if (std::getenv("OSTREL_ONLINE_CHECK"))
    std::fputs("ostrel: проверка онлайн-службы в этой сборке ещё не собрана\n", stderr);
}

}  // namespace port::online
