#include <cstdio>
#include <cstring>

#include "corvanta/Version.h"
#include "platform/startup/Startup.h"
#include "runtime/app/MIDlet.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("corvanta %s\n", CORVANTA_VERSION);
      return 0;
    }
  }
  midp::setApplicationFactory(&implementation_getMIDlet);
  return port::platform::runProgram(argc, argv);
}
