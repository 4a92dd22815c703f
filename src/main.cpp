#include <cstdio>
#include <cstring>

#include "corvanta/Version.h"
#include "platform/startup/Startup.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("corvanta %s\n", CORVANTA_VERSION);
      return 0;
    }
  }
  return port::platform::runProgram(argc, argv);
}
