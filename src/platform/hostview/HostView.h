#pragma once
// The shell's host view: the display asks it for a GL ES version and GL object, and has it draw
// one whole frame on the game thread when the display services its repaints.

#include "runtime/display/HostView.h"

namespace midp {
class DisplayIPhone;
}  // namespace midp

namespace port::platform {

class HostView : public midp::HostView {
 public:
  int major = 0;
  int minor = 0;
  midp::GLES* gles = nullptr;

  int getGLESMajorVersion() override { return major; }
  int getGLESMinorVersion() override { return minor; }
  midp::GLES* getGL() override { return gles; }
  void draw() override;
};

// The process-wide record start-up fills: the view and the display it serves.
struct HostViewRecord {
  HostView view;
  midp::DisplayIPhone* display = nullptr;
};

HostViewRecord* view();
// The first half of a frame: take the context, begin the frame, bind the game framebuffer.
void bind();
// The second half: present, then yield the context.
void flush();
// One whole frame (the same as the view's draw).
void draw();

}  // namespace port::platform
