#pragma once
// What the runtime's lifecycle and pointer routing need of the display. The display sits in the
// layer above the runtime, so it registers these when a display is made; until then the runtime
// has no display.

namespace midp {

class Display;
class Displayable;
class ReferenceCounted;

struct DisplayLink {
  Display* (*staticDisplay)();
  ReferenceCounted* (*counted)(Display* display);
  Displayable* (*current)(Display* display);
  void (*showNotify)(Display* display);
  void (*hideNotify)(Display* display);
  void (*serviceRepaints)(Display* display);
  void (*pointerPressed)(Displayable* d, int x, int y, int id, int taps);
  void (*pointerDragged)(Displayable* d, int x, int y, int id);
  void (*pointerReleased)(Displayable* d, int x, int y, int id);
  void (*setAccelerometerFilter)(float factor);
};

void setDisplayLink(const DisplayLink* link);
// The registered link, or null.
const DisplayLink* displayLink();

}  // namespace midp
