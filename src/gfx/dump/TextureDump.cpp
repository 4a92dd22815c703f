// The texture dump is not part of this build yet.
#include "gfx/dump/TextureDump.h"

#include <cstdio>

namespace port::gfx {

int dumpTextures() {
  std::fputs("ostrel: выгрузка текстур в этой сборке ещё не собрана\n", stderr);
  return 1;
}

}  // namespace port::gfx
