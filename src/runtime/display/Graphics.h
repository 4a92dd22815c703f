#pragma once
// The display's drawing surface: clip, colour and filled shapes in the game's canvas coordinates.
#include <atomic>

#include "runtime/core/Class.h"

namespace midp {

class Display;
class GLES;

class Graphics : public Object {
 public:
  Graphics() = default;
  ~Graphics() override = default;
  virtual Class* getClass() const;

  // Marks the surface for a fresh 2D set-up before its next drawing.
  virtual void bind2D() { needs2D_.store(true); }
  bool needs2DSetup() const { return needs2D_.load(); }

  virtual int getClipX() const { return clip_[0]; }
  virtual int getClipY() const { return clip_[1]; }
  virtual int getClipWidth() const { return clip_[2]; }
  virtual int getClipHeight() const { return clip_[3]; }
  virtual void setClip(int x, int y, int w, int h);
  // Red, green, blue and alpha, each 0 to 255.
  virtual void setColor(int r, int g, int b, int a);
  int getColor() const { return color_; }  // 0xAARRGGBB
  virtual void fillRect(int x, int y, int w, int h) { (void)x, (void)y, (void)w, (void)h; }
  virtual void fillArc(int x, int y, int w, int h, int startAngle, int arcAngle) {
    (void)x, (void)y, (void)w, (void)h, (void)startAngle, (void)arcAngle;
  }

 protected:
  int clip_[4] = {0, 0, 0, 0};
  int color_ = static_cast<int>(0xFFFFFFFFu);  // opaque white until the first setColor
  std::atomic<bool> needs2D_{true};
};

// The GL ES 2.0 surface of a display, bound to the display and its GL object. Its drawing is the
// 2D back end's; here it keeps the clip, colour and set-up state.
class GraphicsIPhoneGLES20 : public Graphics {
 public:
  GraphicsIPhoneGLES20(Display* display, GLES* gl) : display_(display), gl_(gl) {}
  Display* getDisplay() const { return display_; }
  GLES* getGL() const { return gl_; }

 private:
  Display* display_;  // not counted: the display owns this surface
  GLES* gl_;
};

// The GL ES 1.1 surface, for a host view of that version.
class GraphicsIPhoneGLES11 : public Graphics {
 public:
  GraphicsIPhoneGLES11(Display* display, GLES* gl) : display_(display), gl_(gl) {}
  Display* getDisplay() const { return display_; }
  GLES* getGL() const { return gl_; }

 private:
  Display* display_;
  GLES* gl_;
};

using GraphicsClass = NamedClass<"javax.microedition.lcdui.Graphics">;

}  // namespace midp
