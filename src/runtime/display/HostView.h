#pragma once
// What the runtime's display needs of the shell's host view: the GL ES version it was set to, its
// GL object, and one frame drawn and presented on the calling thread.
namespace midp {

class GLES;

class HostView {
 public:
  virtual ~HostView() = default;
  virtual int getGLESMajorVersion() = 0;
  virtual int getGLESMinorVersion() = 0;
  virtual GLES* getGL() = 0;
  // Takes the GL context, begins a frame, binds the game framebuffer, calls the registered
  // display's refresh(), presents and yields the context.
  virtual void draw() = 0;
};

}  // namespace midp
