#include "runtime/display/GraphicsCG.h"

#include <cmath>

#include "apple/cf/CFString.h"
#include "runtime/display/Font.h"
#include "runtime/display/Image.h"
#include "runtime/lang/String.h"

namespace midp {

namespace {

constexpr float kByteToUnit = 0.003921569f;
constexpr float kDegreesToRadians = 0.017453289f;

void applyAnchor(int anchor, int w, int h, int& x, int& y) {
  if (anchor & Graphics::RIGHT) x -= w;
  if (anchor & Graphics::HCENTER) x -= w / 2;
  if (anchor & Graphics::BOTTOM) y -= h;
  if (anchor & Graphics::VCENTER) y -= h / 2;
}

CGFloat f(int v) { return static_cast<CGFloat>(v); }

}  // namespace

void makeArcPath(CGContextRef ctx, int x, int y, int w, int h, int startAngle, int arcAngle) {
  float const rx = static_cast<float>(w) * 0.5f, ry = static_cast<float>(h) * 0.5f;
  float const cx = static_cast<float>(x) + rx, cy = static_cast<float>(y) + ry;
  float const a0 = static_cast<float>(startAngle) * kDegreesToRadians;
  float const a1 = static_cast<float>(startAngle + arcAngle) * kDegreesToRadians;
  CGContextBeginPath(ctx);
  float px = cx + std::cos(a0) * rx, py = cy + std::sin(a0) * ry, prev = a0;
  CGContextMoveToPoint(ctx, px, py);
  int const n = arcAngle / 90 + 1;
  for (int i = 1; i <= n; ++i) {
    float const t = static_cast<float>(i) / static_cast<float>(n);
    float const a = (1 - t) * a0 + t * a1;
    float const qx = cx + std::cos(a) * rx, qy = cy + std::sin(a) * ry;
    CGContextAddCurveToPoint(ctx, px - std::sin(prev) * 0.25f * rx, py + std::cos(prev) * 0.25f * ry,
                             qx + std::sin(a) * 0.25f * rx, qy - std::cos(a) * 0.25f * ry, qx, qy);
    px = qx;
    py = qy;
    prev = a;
  }
}

GraphicsIPhoneCG::GraphicsIPhoneCG(CGContextRef ctx) : context(CGContextRetain(ctx)) {
  if (context == nullptr) return;
  CGContextSaveGState(context);
  CGContextSetBlendMode(context, kCGBlendModeNormal);
  CGContextSetInterpolationQuality(context, kCGInterpolationNone);
  CGContextSetAllowsAntialiasing(context, false);
}

GraphicsIPhoneCG::~GraphicsIPhoneCG() {
  if (context == nullptr) return;
  CGContextRestoreGState(context);
  CGContextRelease(context);
}

void GraphicsIPhoneCG::setColor(int r, int g, int b, int a) {
  Graphics::setColor(r, g, b, a);
  if (context == nullptr) return;
  float const R = f(red) * kByteToUnit, G = f(green) * kByteToUnit, B = f(blue) * kByteToUnit,
              A = f(alpha) * kByteToUnit;
  CGContextSetRGBFillColor(context, R, G, B, A);
  CGContextSetRGBStrokeColor(context, R, G, B, A);
}

void GraphicsIPhoneCG::setClip(int x, int y, int w, int h) {
  Graphics::setClip(x, y, w, h);
  if (context != nullptr) CGContextClipToRect(context, CGRectMake(f(x), f(y), f(w), f(h)));
}

void GraphicsIPhoneCG::fillRect(int x, int y, int w, int h) {
  if (context == nullptr) return;
  CGContextBeginPath(context);
  CGContextMoveToPoint(context, f(x), f(y));
  CGContextAddLineToPoint(context, f(x), f(y + h));
  CGContextAddLineToPoint(context, f(x + w), f(y + h));
  CGContextAddLineToPoint(context, f(x + w), f(y));
  CGContextFillPath(context);
}

void GraphicsIPhoneCG::drawRect(int x, int y, int w, int h) {
  if (context != nullptr) CGContextStrokeRect(context, CGRectMake(f(x), f(y), f(w), f(h)));
}

void GraphicsIPhoneCG::drawLine(int x1, int y1, int x2, int y2) {
  if (context == nullptr) return;
  CGContextBeginPath(context);
  CGContextMoveToPoint(context, f(x1), f(y1));
  CGContextAddLineToPoint(context, f(x2), f(y2));
  CGContextStrokePath(context);
}

void GraphicsIPhoneCG::fillTriangle(int x1, int y1, int x2, int y2, int x3, int y3) {
  if (context == nullptr) return;
  CGContextBeginPath(context);
  CGContextMoveToPoint(context, f(x1), f(y1));
  CGContextAddLineToPoint(context, f(x2), f(y2));
  CGContextAddLineToPoint(context, f(x3), f(y3));
  CGContextFillPath(context);
}

void GraphicsIPhoneCG::drawArc(int x, int y, int w, int h, int startAngle, int arcAngle) {
  if (context == nullptr) return;
  makeArcPath(context, x, y, w, h, startAngle, arcAngle);
  CGContextStrokePath(context);
}

void GraphicsIPhoneCG::fillArc(int x, int y, int w, int h, int startAngle, int arcAngle) {
  if (context == nullptr) return;
  makeArcPath(context, x, y, w, h, startAngle, arcAngle);
  if (arcAngle < 360)
    CGContextAddLineToPoint(context, static_cast<float>(x) + f(w) * 0.5f,
                            static_cast<float>(y) + f(h) * 0.5f);
  CGContextFillPath(context);
}

void GraphicsIPhoneCG::drawImage(Image const* image, int x, int y, int anchor) {
  auto const* img = dynamic_cast<ImageIPhone const*>(image);
  if (context == nullptr || img == nullptr) return;
  applyAnchor(anchor, img->getWidth(), img->getHeight(), x, y);
  CGImageRef cg = CGImageRetain(img->getCGImageRef());
  CGContextDrawImage(context, CGRectMake(f(x), f(y), f(img->getWidth()), f(img->getHeight())), cg);
  CGImageRelease(cg);
}

void GraphicsIPhoneCG::drawRegion(Image const* image, int xSrc, int ySrc, int w, int h, int transform,
                                  int xDest, int yDest, int anchor) {
  auto const* img = dynamic_cast<ImageIPhone const*>(image);
  if (context == nullptr || img == nullptr) return;
  applyAnchor(anchor, w, h, xDest, yDest);
  if (transform != 0) return;
  int const s = img->getPixelScale();
  CGImageRef part = CGImageCreateWithImageInRect(img->getCGImageRef(),
                                                 CGRectMake(f(xSrc * s), f(ySrc * s), f(w * s), f(h * s)));
  CGContextDrawImage(context, CGRectMake(f(xDest), f(yDest), f(w), f(h)), part);
  CGImageRelease(part);
}

void GraphicsIPhoneCG::drawString(String* s, int x, int y, int anchor, int style) {
  ReferenceCountedHardReference hold(s);
  if (context == nullptr || s == nullptr || s->length() == 0 || font == nullptr) return;
  int const w = font->stringWidth(s);
  int offset = 0;
  if (anchor & HCENTER) offset = -(w / 2);
  if (anchor & RIGHT) offset = -w;
  CGContextSetAllowsAntialiasing(context, true);
  UIFontCalls const& ui = uiFontCalls();
  if (ui.pushContext) ui.pushContext(context);
  if (style & 2) {
    CGFloat const rgba[4] = {f((shadowColour >> 16) & 255) * kByteToUnit,
                             f((shadowColour >> 8) & 255) * kByteToUnit, f(shadowColour & 255) * kByteToUnit,
                             f(static_cast<int>(static_cast<unsigned>(shadowColour) >> 24)) * kByteToUnit};
    CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
    CGColorRef colour = CGColorCreate(rgb, rgba);
    CGContextSetShadowWithColor(context, CGSizeMake(f(shadowOffsetX), f(-shadowOffsetY)), f(shadowBlur),
                                colour);
    CGColorRelease(colour);
    CGColorSpaceRelease(rgb);
  }
  CGContextSetTextDrawingMode(context, (style >> 2) & 1 ? kCGTextStroke : kCGTextFill);
  font->drawStringAtPoint(context, CGPointMake(f(x + offset), f(y)), s->getCFString());
  if (ui.popContext) ui.popContext();
  CGContextSetAllowsAntialiasing(context, false);
}

void GraphicsIPhoneCG::drawSubstring(String* s, int offset, int length, int x, int y, int anchor, int style) {
  ReferenceCountedHardReference hold(s);
  if (s == nullptr || s->length() == 0) return;
  ReferenceCountedPointer<String> part(s->substring(offset, offset + length));
  drawString(part, x, y, anchor, style);
}

void GraphicsIPhoneCG::setFontDropShadowParameters(int offsetX, int offsetY, int blur, int colour) {
  shadowOffsetX = offsetX;
  shadowOffsetY = offsetY;
  shadowBlur = blur;
  shadowColour = colour;
}

}  // namespace midp
