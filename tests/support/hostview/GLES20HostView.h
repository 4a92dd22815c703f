#pragma once
// The shell's host view as a display drawing offscreen needs it: GL ES 2.0 over the GL object the
// caller sets, nothing of its own to draw.
#include "runtime/display/HostView.h"

namespace testsupport {

class GLES20HostView : public midp::HostView {
 public:
  int getGLESMajorVersion() override { return 2; }
  int getGLESMinorVersion() override { return 0; }
  midp::GLES* getGL() override { return gl; }
  void draw() override {}
  midp::GLES* gl = nullptr;
};

}  // namespace testsupport
