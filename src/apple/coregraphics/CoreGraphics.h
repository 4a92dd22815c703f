#pragma once
// The part of Core Graphics that the game and the runtime's 2D classes call: bitmap contexts,
// images, data providers, colours and fonts, drawn with cairo and FreeType. Names and C
// signatures follow the platform's so game code compiles unchanged; CGFloat is a float, as on
// the tablets the game was written for.

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef float CGFloat;
typedef std::uint16_t CGGlyph;
typedef std::uint32_t CGBitmapInfo;

struct CGPoint {
  CGFloat x;
  CGFloat y;
};
struct CGSize {
  CGFloat width;
  CGFloat height;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
struct CGAffineTransform {
  CGFloat a, b, c, d;
  CGFloat tx, ty;
};

inline CGPoint CGPointMake(CGFloat x, CGFloat y) { return CGPoint{x, y}; }
inline CGSize CGSizeMake(CGFloat w, CGFloat h) { return CGSize{w, h}; }
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return CGRect{{x, y}, {w, h}}; }
inline CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx,
                                               CGFloat ty) {
  return CGAffineTransform{a, b, c, d, tx, ty};
}

typedef struct CGContext* CGContextRef;
typedef struct CGImage* CGImageRef;
typedef struct CGDataProvider* CGDataProviderRef;
typedef struct CGColorSpace* CGColorSpaceRef;
typedef struct CGColor* CGColorRef;
typedef struct CGFont* CGFontRef;

enum CGImageAlphaInfo : std::uint32_t {
  kCGImageAlphaNone = 0,
  kCGImageAlphaPremultipliedLast = 1,
  kCGImageAlphaPremultipliedFirst = 2,
  kCGImageAlphaLast = 3,
  kCGImageAlphaFirst = 4,
  kCGImageAlphaNoneSkipLast = 5,
  kCGImageAlphaNoneSkipFirst = 6,
  kCGImageAlphaOnly = 7,
};
enum : std::uint32_t { kCGBitmapAlphaInfoMask = 0x1F };

enum CGBlendMode : std::int32_t {
  kCGBlendModeNormal = 0,
  kCGBlendModeClear = 16,
  kCGBlendModeCopy = 17,
};

enum CGTextDrawingMode : std::int32_t {
  kCGTextFill = 0,
  kCGTextStroke = 1,
  kCGTextFillStroke = 2,
  kCGTextInvisible = 3,
  kCGTextFillClip = 4,
  kCGTextStrokeClip = 5,
  kCGTextFillStrokeClip = 6,
  kCGTextClip = 7,
};

enum CGInterpolationQuality : std::int32_t {
  kCGInterpolationDefault = 0,
  kCGInterpolationNone = 1,
  kCGInterpolationLow = 2,
  kCGInterpolationHigh = 3,
};

enum CGColorRenderingIntent : std::int32_t {
  kCGRenderingIntentDefault = 0,
};

typedef size_t (*CGDataProviderGetBytesCallback)(void* info, void* buffer, size_t count);
typedef off_t (*CGDataProviderSkipForwardCallback)(void* info, off_t count);
typedef void (*CGDataProviderRewindCallback)(void* info);
typedef void (*CGDataProviderReleaseInfoCallback)(void* info);

struct CGDataProviderSequentialCallbacks {
  unsigned int version;
  CGDataProviderGetBytesCallback getBytes;
  CGDataProviderSkipForwardCallback skipForward;
  CGDataProviderRewindCallback rewind;
  CGDataProviderReleaseInfoCallback releaseInfo;
};

extern "C" {

// Bitmap contexts: 8-bit premultiplied R, G, B, A memory, row 0 at the top, user space y-up.
CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, std::uint32_t bitmapInfo);
CGImageRef CGBitmapContextCreateImage(CGContextRef context);
CGContextRef CGContextRetain(CGContextRef context);
void CGContextRelease(CGContextRef context);

void CGContextSaveGState(CGContextRef context);
void CGContextRestoreGState(CGContextRef context);
void CGContextTranslateCTM(CGContextRef context, CGFloat tx, CGFloat ty);
void CGContextScaleCTM(CGContextRef context, CGFloat sx, CGFloat sy);
// Scales the CTM by the resolution multiplier of a context made scale times its point size.
void ostrel_cg_base_scale(CGContextRef context, CGFloat scale);

void CGContextSetBlendMode(CGContextRef context, CGBlendMode mode);
void CGContextSetInterpolationQuality(CGContextRef context, CGInterpolationQuality quality);
void CGContextSetAllowsAntialiasing(CGContextRef context, bool allows);
void CGContextSetRGBFillColor(CGContextRef context, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextSetRGBStrokeColor(CGContextRef context, CGFloat r, CGFloat g, CGFloat b, CGFloat a);
void CGContextClipToRect(CGContextRef context, CGRect rect);

void CGContextBeginPath(CGContextRef context);
void CGContextMoveToPoint(CGContextRef context, CGFloat x, CGFloat y);
void CGContextAddLineToPoint(CGContextRef context, CGFloat x, CGFloat y);
void CGContextAddCurveToPoint(CGContextRef context, CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y,
                              CGFloat x, CGFloat y);
void CGContextFillPath(CGContextRef context);
void CGContextStrokePath(CGContextRef context);
void CGContextStrokeRect(CGContextRef context, CGRect rect);

void CGContextSetShadowWithColor(CGContextRef context, CGSize offset, CGFloat blur, CGColorRef color);

void CGContextSetTextDrawingMode(CGContextRef context, CGTextDrawingMode mode);
void CGContextSetFont(CGContextRef context, CGFontRef font);
void CGContextSetFontSize(CGContextRef context, CGFloat size);
void CGContextSetTextMatrix(CGContextRef context, CGAffineTransform t);
void CGContextShowGlyphsAtPoint(CGContextRef context, CGFloat x, CGFloat y, CGGlyph const* glyphs,
                                size_t count);

// Images: premultiplied R, G, B, A pixels, rows top first and tightly packed.
CGImageRef CGImageRetain(CGImageRef image);
void CGImageRelease(CGImageRef image);
size_t CGImageGetWidth(CGImageRef image);
size_t CGImageGetHeight(CGImageRef image);
CGImageRef CGImageCreateWithPNGDataProvider(CGDataProviderRef source, CGFloat const* decode,
                                            bool shouldInterpolate, CGColorRenderingIntent intent);
CGImageRef CGImageCreateWithImageInRect(CGImageRef image, CGRect rect);
// Image row 0 lands at the top of the rectangle. Small images drawn enlarged are first enlarged
// with a Catmull-Rom filter; see DrawImage.h.
void CGContextDrawImage(CGContextRef context, CGRect rect, CGImageRef image);

CGDataProviderRef CGDataProviderCreateSequential(void* info,
                                                 CGDataProviderSequentialCallbacks const* callbacks);
void CGDataProviderRelease(CGDataProviderRef provider);

// Device RGB is the only colour space; every function taking one ignores it.
CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
void CGColorSpaceRelease(CGColorSpaceRef space);
CGColorRef CGColorCreate(CGColorSpaceRef space, CGFloat const* components);
void CGColorRelease(CGColorRef color);

// Fonts: metrics in font units.
CGFontRef CGFontCreateWithDataProvider(CGDataProviderRef provider);
CGFontRef CGFontRetain(CGFontRef font);
void CGFontRelease(CGFontRef font);
int CGFontGetUnitsPerEm(CGFontRef font);
int CGFontGetAscent(CGFontRef font);
int CGFontGetDescent(CGFontRef font);
int CGFontGetLeading(CGFontRef font);
CGRect CGFontGetFontBBox(CGFontRef font);
bool CGFontGetGlyphAdvances(CGFontRef font, CGGlyph const* glyphs, size_t count, int* advances);

}  // extern "C"
