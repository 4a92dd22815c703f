// A temporary player folder for a whole test program. Including this header points OSTREL_DATA
// at it during static initialisation, before any test can ask for the player folder (which the
// program fixes on first use). Removed with everything in it when the program ends.
#pragma once

#include <stdlib.h>

#include "support/gamecopy/GameCopy.h"

namespace testsupport {

inline gamecopy::TempDir& playerFolder() {
    static gamecopy::TempDir dir;
    return dir;
}

inline int const playerFolderInEnvironment = [] {
    setenv("OSTREL_DATA", playerFolder().path().c_str(), 1);
    return 0;
}();

}  // namespace testsupport
