// Kept apart from the display so that using a display does not need the application classes.
#include "runtime/app/MIDlet.h"
#include "runtime/display/Display.h"

midp::Display* midp::Display::getDisplay(MIDlet* midlet) {
  return midlet != nullptr ? midlet->getDisplay() : nullptr;
}
