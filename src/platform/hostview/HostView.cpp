#include "platform/hostview/HostView.h"

#include "gfx/glstate/GLES.h"
#include "platform/geometry/Geometry.h"
#include "platform/present/Present.h"
#include "platform/window/Window.h"
#include "runtime/display/Display.h"

namespace port::platform {

namespace {
HostViewRecord v;
}  // namespace

HostViewRecord* view() { return &v; }

void bind() {
  acquireContext();
  beginFrame();
  // Through the GL object, so that its cached binding stays right.
  if (v.view.gles) v.view.gles->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<int>(framebuffer()));
}

void flush() {
  present();
  yieldContext();
}

void draw() {
  bind();
  if (v.display) v.display->refresh();
  flush();
}

void HostView::draw() { port::platform::draw(); }

}  // namespace port::platform
