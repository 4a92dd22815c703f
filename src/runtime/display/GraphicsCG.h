#pragma once
// The Graphics of mutable images: draws into a Core Graphics context and is the only surface that
// draws text. Coordinates are the context's user space; the translation is kept but not applied.
#include "apple/coregraphics/CoreGraphics.h"
#include "runtime/display/Graphics.h"

namespace midp {

class GraphicsIPhoneCG : public Graphics {
 public:
  explicit GraphicsIPhoneCG(CGContextRef context);
  ~GraphicsIPhoneCG() override;

  void setColor(int r, int g, int b, int a) override;
  using Graphics::setColor;
  void setClip(int x, int y, int w, int h) override;
  void fillRect(int x, int y, int w, int h) override;
  void drawRect(int x, int y, int w, int h) override;
  void drawLine(int x1, int y1, int x2, int y2) override;
  void fillTriangle(int x1, int y1, int x2, int y2, int x3, int y3) override;
  void drawArc(int x, int y, int w, int h, int startAngle, int arcAngle) override;
  void fillArc(int x, int y, int w, int h, int startAngle, int arcAngle) override;
  void drawImage(Image const* image, int x, int y, int anchor) override;
  void drawRegion(Image const* image, int xSrc, int ySrc, int w, int h, int transform, int xDest, int yDest,
                  int anchor) override;
  // Style bit 1 casts the drop shadow (which then stays set on the context); bit 2 strokes.
  void drawString(String* s, int x, int y, int anchor, int style) override;
  void drawSubstring(String* s, int offset, int length, int x, int y, int anchor, int style) override;
  void setFontDropShadowParameters(int offsetX, int offsetY, int blur, int colour) override;
  void bind2D() override {}

  virtual void copyArea(int, int, int, int, int, int, int) {}
  virtual void drawChar(char, int, int, int) {}
  virtual void drawChars(char*, int, int, int, int, int) {}
  virtual void drawRGB(int const*, int, int, int, int, int, int, bool) {}
  virtual void drawRoundRect(int, int, int, int, int, int) {}
  virtual void fillRoundRect(int, int, int, int, int, int) {}
  virtual int getDisplayColor(int c) { return c; }
  virtual int getGrayScale() { return 0; }
  virtual int getStrokeStyle() { return 0; }
  virtual void setStrokeStyle(int) {}

  CGContextRef getContext() const { return context; }

 private:
  CGContextRef context;
  int shadowOffsetX = 0, shadowOffsetY = 0, shadowBlur = 0, shadowColour = 0;
};

// The path of an arc as cubic Bezier curves, arc / 90 + 1 of them, angles in degrees.
void makeArcPath(CGContextRef ctx, int x, int y, int w, int h, int startAngle, int arcAngle);

}  // namespace midp
