#pragma once

namespace midp {
class GLES;
class DisplayIPhone;
}  // namespace midp

namespace port::platform {

// The display's host: it offers a GL ES version and GL object, and draws one whole frame when the
// display services its repaints.
struct HostView {
    int major = 0;
    int minor = 0;
    midp::GLES* gles = nullptr;

    int getGLESMajorVersion() const { return major; }
    int getGLESMinorVersion() const { return minor; }
    midp::GLES* getGL() const { return gles; }
    void draw();
};

struct HostViewRecord {
    HostView view;
    midp::DisplayIPhone* display = nullptr;
};

HostViewRecord* view();
// One frame: take the context, bind the game framebuffer, let the display paint, present, yield.
void bind();
void flush();
void draw();

}  // namespace port::platform
