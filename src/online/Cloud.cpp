// Cloud sync is not part of this build yet: it is never allowed and nothing ever runs.
#include "online/Cloud.h"

#include <cstdio>

namespace port::online::cloud {

bool allowed() {
  std::fputs("ostrel: облачная сверка в этой сборке ещё не собрана\n", stderr);
  return false;
}

void applyDownloadedPrefs() {}
void markPlaying() {}
std::string status() { return {}; }
void syncNow(bool) {}
bool waitSync(int) { return false; }

}  // namespace port::online::cloud
