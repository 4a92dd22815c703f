#include <cstdio>
#include <cstring>

#include "corvanta/Version.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("corvanta %s\n", CORVANTA_VERSION);
      return 0;
    }
  }
  std::fprintf(stderr, "ostrel: игра ещё не собрана в этой версии; доступны только тесты\n");
  return 1;
}
