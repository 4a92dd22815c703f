#pragma once
// The runtime's 2D drawing surface: colour, translation, clip and font, and the drawing operations
// the game calls. The display's GL surfaces and the Core Graphics surface of mutable images
// implement it.
#include <atomic>
#include <cstdint>

#include "runtime/core/Class.h"

namespace midp {

class Display;
class Font;
class GLES;
class Image;
class String;

class Graphics : public Object {
 public:
  // Anchor bits of every operation that takes one.
  static constexpr int LEFT = 1, HCENTER = 2, RIGHT = 4, TOP = 8, VCENTER = 16, BOTTOM = 32, BASELINE = 64;

  Graphics();
  ~Graphics() override;

  virtual void fillRect(int x, int y, int w, int h) { (void)x, (void)y, (void)w, (void)h; }
  virtual void setClip(int x, int y, int w, int h);
  // Red, green and blue from bits 16-23, 8-15 and 0-7; the top byte is ignored.
  virtual void setColor(int rgb) { setColor((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }
  virtual void clipRect(int x, int y, int w, int h);
  virtual void drawArc(int x, int y, int w, int h, int startAngle, int arcAngle) {
    (void)x, (void)y, (void)w, (void)h, (void)startAngle, (void)arcAngle;
  }
  virtual void drawLine(int x1, int y1, int x2, int y2) { (void)x1, (void)y1, (void)x2, (void)y2; }
  virtual void drawRect(int x, int y, int w, int h) { (void)x, (void)y, (void)w, (void)h; }
  virtual void drawRegion(Image const* image, int xSrc, int ySrc, int width, int height, int transform,
                          int xDest, int yDest, int anchor) {
    (void)image, (void)xSrc, (void)ySrc, (void)width, (void)height, (void)transform, (void)xDest, (void)yDest,
        (void)anchor;
  }
  virtual void fillArc(int x, int y, int w, int h, int startAngle, int arcAngle) {
    (void)x, (void)y, (void)w, (void)h, (void)startAngle, (void)arcAngle;
  }
  virtual void fillTriangle(int x1, int y1, int x2, int y2, int x3, int y3) {
    (void)x1, (void)y1, (void)x2, (void)y2, (void)x3, (void)y3;
  }
  virtual void setColor(int r, int g, int b) { setColor(r, g, b, 255); }
  virtual int getClipHeight() const { return clip_[3]; }
  virtual int getClipWidth() const { return clip_[2]; }
  virtual int getClipX() const { return clip_[0]; }
  virtual int getClipY() const { return clip_[1]; }
  virtual void setFontDropShadowParameters(int offsetX, int offsetY, int blur, int colour) {
    (void)offsetX, (void)offsetY, (void)blur, (void)colour;
  }
  virtual void drawString(String* s, int x, int y, int anchor, int style) {
    (void)s, (void)x, (void)y, (void)anchor, (void)style;
  }
  virtual void drawSubstring(String* s, int offset, int length, int x, int y, int anchor, int style) {
    (void)s, (void)offset, (void)length, (void)x, (void)y, (void)anchor, (void)style;
  }
  virtual void drawImage(Image const* image, int x, int y, int anchor);
  // Red, green, blue and alpha, each kept to its low 8 bits.
  virtual void setColor(int r, int g, int b, int a);
  virtual void translate(int dx, int dy) {
    translateX += dx;
    translateY += dy;
  }
  // Marks the surface for a fresh 2D set-up before its next drawing.
  virtual void bind2D() { needs2D_.store(true); }
  virtual Class* getClass() const;
  virtual int getAlphaComponent() const { return alpha; }
  virtual int getBlueComponent() const { return blue; }
  virtual int getGreenComponent() const { return green; }
  virtual int getRedComponent() const { return red; }
  virtual int getColor() const {  // 0xAARRGGBB
    return static_cast<int>((static_cast<unsigned>(alpha) << 24) | (static_cast<unsigned>(red) << 16) |
                            (static_cast<unsigned>(green) << 8) | static_cast<unsigned>(blue));
  }
  virtual int getTranslateX() const { return translateX; }
  virtual int getTranslateY() const { return translateY; }
  virtual void setGrayScale(int v) { setColor(v, v, v, 255); }

  Font* getFont() const { return font; }
  // Null selects the default font.
  void setFont(Font* f);

  bool needs2DSetup() const { return needs2D_.load(); }

 protected:
  int red = 255, green = 255, blue = 255, alpha = 255;
  int translateX = 0, translateY = 0;
  Font* font = nullptr;  // counted
  int clip_[4] = {0, 0, 0, 0};
  std::atomic<bool> needs2D_{true};
};

// The shared base of the two GL surfaces of a display: the clip and the sub-view placement of
// split views, (x, y) -> (a x + c y + offsetX, b x + d y + offsetY).
class GraphicsIPhoneGLES : public Graphics {
 public:
  GraphicsIPhoneGLES(Display* display, GLES* gl) : display_(display), gl_(gl) {}
  Display* getDisplay() const { return display_; }
  GLES* getGL() const { return gl_; }

  // The deferred 2D set-up; true when it ran.
  virtual bool actualBind2D() = 0;
  // A new 3D renderer for this target (count 0), or null.
  virtual Object* createRenderer() = 0;

  // No text on the GL surfaces, as on the device.
  void drawString(String*, int, int, int, int) override {}
  void drawSubstring(String*, int, int, int, int, int, int) override {}

  virtual int getDisplayColor(int c) const { return c; }
  virtual int getGrayScale() const { return 0; }
  virtual int getStrokeStyle() const { return 0; }
  virtual void setStrokeStyle(int) {}

  void setViewport(int x, int y, int orientation);
  void clearViewport() { setViewport(0, 0, 0); }
  // A point through the sub-view placement, and a rectangle filled between two placed corners
  // (drawn as they are, not placed again).
  void mapToView(int x, int y, int& outX, int& outY) const { place(x, y, outX, outY); }
  void fillPlacedRect(int x0, int y0, int x1, int y1) {
    const int ox = viewOffsetX, oy = viewOffsetY, a = viewA, b = viewB, c = viewC, d = viewD;
    viewOffsetX = viewOffsetY = 0, viewA = 1, viewB = 0, viewC = 0, viewD = 1;
    fillRect(x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x1 > x0 ? x1 - x0 : x0 - x1, y1 > y0 ? y1 - y0 : y0 - y1);
    viewOffsetX = ox, viewOffsetY = oy, viewA = a, viewB = b, viewC = c, viewD = d;
  }

  // Lines, triangles and arcs are the same on both GL versions: vertices handed to drawFlat.
  void drawArc(int x, int y, int w, int h, int startAngle, int arcAngle) override;
  void drawLine(int x1, int y1, int x2, int y2) override;
  void fillArc(int x, int y, int w, int h, int startAngle, int arcAngle) override;
  void fillTriangle(int x1, int y1, int x2, int y2, int x3, int y3) override;

 protected:
  // Draws count 2D vertices (x, y pairs in canvas units) in the current colour.
  virtual void drawFlat(int mode, const float* vertices, int count) = 0;

  // The 2D state both versions start a 2D pass with: no culling, depth or polygon offset, colour
  // writes, source-alpha blending.
  void shared2DState();
  // The end of the deferred set-up: the scissor on, the clip of the whole displayable, the
  // translation applied again. Answers true.
  bool finishBind2D();
  // The clip as both versions take it: an empty size stays empty, the corners are placed in the
  // view, the set-up is made and the clip stored. The placed box and the displayable's size.
  struct PlacedClip {
    int x, y, width, height;  // placed
    int viewWidth, viewHeight;
  };
  PlacedClip placeClip(int x, int y, int w, int h);
  // The strip of an image region from (x, y), w x h, of the image's (xSrc, ySrc), mirrored across
  // for transform 2: four placed corners, each x, y, s, t.
  void regionStrip(int x, int y, int w, int h, int xSrc, int ySrc, int transform, int16_t* v) const;

  bool bindPending = false;
  bool flatDirty = false;
  void place(int x, int y, int& outX, int& outY) const {
    outX = viewA * x + viewC * y + viewOffsetX;
    outY = viewB * x + viewD * y + viewOffsetY;
  }

  Display* display_;  // not counted: the display owns this surface
  GLES* gl_;
  int viewOffsetX = 0, viewOffsetY = 0;
  int viewA = 1, viewB = 0, viewC = 0, viewD = 1;
};

class ImageIPhone;
struct StockShader;

// The display's GL ES 2.0 surface: flat and textured stock programs, one draw per primitive, the
// quarter turn of the frame and the wide-screen extra in the projection. Draws no text.
class GraphicsIPhoneGLES20 : public GraphicsIPhoneGLES {
 public:
  GraphicsIPhoneGLES20(Display* display, GLES* gl);
  ~GraphicsIPhoneGLES20() override;

  void fillRect(int x, int y, int w, int h) override;
  void setClip(int x, int y, int w, int h) override;
  void drawRect(int x, int y, int w, int h) override;
  void drawRegion(Image const* image, int xSrc, int ySrc, int width, int height, int transform, int xDest,
                  int yDest, int anchor) override;
  void setColor(int r, int g, int b, int a) override;
  using Graphics::setColor;
  void translate(int dx, int dy) override;
  void bind2D() override;
  bool actualBind2D() override;
  Object* createRenderer() override;


  const float* colourF() const { return colourF_; }
  const float* wvp() const { return wvp_; }
  bool isBindPending() const { return bindPending; }

 private:
  void flatSetup();
  void texturedSetup(ImageIPhone const* image);
  void drawFlat(int mode, const float* vertices, int count) override;
  void uploadMatrix();

  ImageIPhone const* boundImage = nullptr;  // not counted
  StockShader* shader = nullptr;            // the stock program in use, or null
  StockShader* flat_;
  StockShader* textured_;
  float colourF_[4] = {0, 0, 0, 0};
  float world_[16];  // row-major
  float wvp_[16] = {};
  int scissorX = 0, scissorY = 0, scissorWidth = 0, scissorHeight = 0;
};

// The GL ES 1.1 surface, for a host view of that version: the same drawing as the 2.0 surface
// through fixed-function calls, without render scale or wide-screen extra.
class GraphicsIPhoneGLES11 : public GraphicsIPhoneGLES {
 public:
  GraphicsIPhoneGLES11(Display* display, GLES* gl) : GraphicsIPhoneGLES(display, gl) {}
  ~GraphicsIPhoneGLES11() override;

  void fillRect(int x, int y, int w, int h) override;
  void setClip(int x, int y, int w, int h) override;
  void drawRect(int x, int y, int w, int h) override;
  void drawRegion(Image const* image, int xSrc, int ySrc, int width, int height, int transform, int xDest,
                  int yDest, int anchor) override;
  void setColor(int r, int g, int b, int a) override;
  using Graphics::setColor;
  void translate(int dx, int dy) override;
  void bind2D() override;
  bool actualBind2D() override;
  Object* createRenderer() override;


 private:
  void flatSetup();
  void texturedSetup(ImageIPhone const* image);
  void drawFlat(int mode, const float* vertices, int count) override;

  ImageIPhone* boundImage = nullptr;  // counted
};

// Made by the 3D engine for a GL ES 1.1 surface; registered by the engine like the 2.0 one.
using GLES11RendererFactory = Object* (*)(GLES* gl, int units);
void registerGLES11RendererFactory(GLES11RendererFactory factory);

using GraphicsClass = NamedClass<"javax.microedition.lcdui.Graphics">;

}  // namespace midp
