#include "platform/textline/TextLine.h"

namespace port::platform {

bool textLineActive() { return false; }

}  // namespace port::platform
