#include "runtime/display/Font.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "apple/cf/CFString.h"
#include "runtime/display/FontTTF.h"
#include "runtime/display/Image.h"
#include "runtime/lang/String.h"
#include "runtime/stream/Stream.h"

namespace midp {

namespace {

UIFontCalls const kNoUIFontCalls;
// Registered once by the UIKit text emulation, read by whichever thread draws.
std::atomic<UIFontCalls const*> s_uiFontCalls{&kNoUIFontCalls};
constexpr float kSystemFontSize = 14.0f;

// A one-unit CF string, for measuring one character by the system font.
CFStringRef oneCharString(unsigned short c) {
  UInt8 const bytes[2] = {static_cast<UInt8>(c & 0xFF), static_cast<UInt8>(c >> 8)};
  return CFStringCreateWithBytes(nullptr, bytes, 2, kCFStringEncodingUTF16LE, false);
}

}  // namespace

Class* Font::getClass() const { return new FontClass(); }

void setUIFontCalls(UIFontCalls const* calls) { s_uiFontCalls.store(calls ? calls : &kNoUIFontCalls); }
UIFontCalls const& uiFontCalls() { return *s_uiFontCalls.load(); }

Font* Font::getFont(InputStream* in, float size) {
  ReferenceCountedHardReference hold(in);
  if (in == nullptr) return new FontIPhoneCGFont(nullptr, size, nullptr);
  in->mark(0);
  FontIPhoneCGTTF* map = FontIPhoneCGTTF::createFromStream(in);
  in->reset();
  CGDataProviderRef provider = CGDataProviderCreateWithInputStream(in);
  CGFontRef cg = CGFontCreateWithDataProvider(provider);
  // Without a face there is nothing to draw the map's glyphs with.
  if (!cg && map) {
    INCREF(map);
    DECREF(map);
    map = nullptr;
  }
  auto* font = new FontIPhoneCGFont(cg, size, map);
  CGFontRelease(cg);
  CGDataProviderRelease(provider);
  return font;
}

Font* Font::getFont(ReferenceCountedPointer<String> name, float size) {
  void* ui = nullptr;
  if (uiFontCalls().fontWithNameSize != nullptr && name) {
    std::string const utf8 = port::cf::utf8(name->getCFString());
    ui = uiFontCalls().fontWithNameSize(utf8.c_str(), size);
  }
  return new FontIPhoneUIFont(ui);
}

Font* Font::getDefaultFont() {
  return getFont(ReferenceCountedPointer<String>(new String("Helvetica")), kSystemFontSize);
}

// ---- TrueType fonts

FontIPhoneCGFont::FontIPhoneCGFont(CGFontRef font, float size, FontIPhoneCGTTF* glyphMap)
    : font_(CGFontRetain(font)), size_(size), glyphMap_(glyphMap) {
  INCREF(glyphMap_);
  scale_ = size / static_cast<float>(CGFontGetUnitsPerEm(font_));
  int const a = CGFontGetAscent(font_), d = CGFontGetDescent(font_), g = CGFontGetLeading(font_);
  int const b = static_cast<int>(CGFontGetFontBBox(font_).size.height);
  height_ = convertGlyphUnitToPixels(a - d) + 2;
  baseline_ = convertGlyphUnitToPixels(a);
  padding3_ = convertGlyphUnitToPixels(d - g) + convertGlyphUnitToPixels(g) + convertGlyphUnitToPixels(b);
  padding4_ = std::max(0, -height_ - convertGlyphUnitToPixels(d - g));
  reserve(16);
}

FontIPhoneCGFont::~FontIPhoneCGFont() {
  CGFontRelease(font_);
  DECREF(glyphMap_);
  std::free(glyphs_);
  std::free(advances_);
}

int FontIPhoneCGFont::convertGlyphUnitToPixels(int units) const {
  float const p = static_cast<float>(units) * scale_;
  int const t = static_cast<int>(p);
  return static_cast<float>(t) != p ? t + 1 : t;
}

void FontIPhoneCGFont::reserve(int n) const {
  if (capacity_ >= n) return;
  std::free(glyphs_);
  std::free(advances_);
  glyphs_ = static_cast<std::uint16_t*>(std::calloc(static_cast<size_t>(n), sizeof *glyphs_));
  advances_ = static_cast<int*>(std::calloc(static_cast<size_t>(n), sizeof *advances_));
  capacity_ = n;
}

void FontIPhoneCGFont::glyphsOf(__CFString const* text, int from, int n) const {
  reserve(n);
  UniChar const* direct = CFStringGetCharactersPtr(text);
  for (int i = 0; i < n; ++i) {
    unsigned short const c = direct ? direct[from + i] : CFStringGetCharacterAtIndex(text, from + i);
    glyphs_[i] = glyphMap_ ? static_cast<std::uint16_t>(glyphMap_->charToGlyph(c)) : 0;
  }
}

void FontIPhoneCGFont::glyphsOf(unsigned short const* chars, int n) const {
  reserve(n);
  for (int i = 0; i < n; ++i)
    glyphs_[i] = glyphMap_ ? static_cast<std::uint16_t>(glyphMap_->charToGlyph(chars[i])) : 0;
}

int FontIPhoneCGFont::sumAdvances(int n, bool perGlyph) const {
  CGFontGetGlyphAdvances(font_, glyphs_, static_cast<size_t>(n), advances_);
  int sum = 0;
  for (int i = 0; i < n; ++i) sum += perGlyph ? convertGlyphUnitToPixels(advances_[i]) : advances_[i];
  return perGlyph ? sum : convertGlyphUnitToPixels(sum);
}

int FontIPhoneCGFont::charWidth(unsigned short c) const {
  glyphsOf(&c, 1);
  return sumAdvances(1, true);
}

int FontIPhoneCGFont::charsWidth(unsigned short const* chars, int offset, int length) const {
  if (length < 1 || chars == nullptr) return 0;
  glyphsOf(chars + offset, length);
  return sumAdvances(length, true);
}

int FontIPhoneCGFont::stringWidth(String* s) const {
  if (s == nullptr || s->getCFString() == nullptr) return 0;
  int const n = s->length();
  if (n == 0) return 0;
  glyphsOf(s->getCFString(), 0, n);
  return sumAdvances(n, false);
}

int FontIPhoneCGFont::substringWidth(String* s, int offset, int length) {
  if (s == nullptr || s->getCFString() == nullptr) return 0;
  int const total = s->length();
  if (offset < 0 || offset >= total) return 0;
  if (total - offset < length) length = total - offset;
  if (length < 1) return 0;
  glyphsOf(s->getCFString(), offset, length);
  return sumAdvances(length, true);
}

int FontIPhoneCGFont::getLeading() { return convertGlyphUnitToPixels(CGFontGetLeading(font_)); }

void FontIPhoneCGFont::getLayoutPadding(int& p1, int& p2, int& p3, int& p4) {
  p1 = 0;
  p2 = 0;
  p3 = padding3_;
  p4 = padding4_;
}

bool FontIPhoneCGFont::canRenderChar(unsigned short c) {
  return glyphMap_ != nullptr && glyphMap_->charToGlyph(c) != 0;
}

bool FontIPhoneCGFont::canRenderString(String* s) {
  return glyphMap_ != nullptr ? glyphMap_->canRenderString(s) : s == nullptr || s->length() == 0;
}

void FontIPhoneCGFont::drawStringAtPoint(CGContext* ctx, CGPoint point, __CFString const* text) const {
  if (text == nullptr || ctx == nullptr) return;
  int const n = static_cast<int>(CFStringGetLength(text));
  if (n == 0) return;
  glyphsOf(text, 0, n);
  CGContextSetFont(ctx, font_);
  CGContextSetTextMatrix(ctx, CGAffineTransformMake(1, 0, 0, -1, 0, 0));
  CGContextSetFontSize(ctx, size_);
  CGContextShowGlyphsAtPoint(ctx, point.x, point.y + static_cast<float>(baseline_), glyphs_,
                             static_cast<size_t>(n));
}

FontIPhoneCGFont* FontIPhoneCGFont::deriveFont(float size) const {
  return new FontIPhoneCGFont(font_, size, glyphMap_);
}

// ---- System fonts

FontIPhoneUIFont::FontIPhoneUIFont(void* uiFont) : font_(uiFont) {
  if (font_ != nullptr && uiFontCalls().retain) uiFontCalls().retain(font_);
}

FontIPhoneUIFont::~FontIPhoneUIFont() {
  if (font_ != nullptr && uiFontCalls().release) uiFontCalls().release(font_);
}

namespace {
float metric(float (*call)(void*), void* font) { return font != nullptr && call ? call(font) : 0.0f; }
}  // namespace

int FontIPhoneUIFont::getHeight() const { return static_cast<int>(metric(uiFontCalls().leading, font_)); }
int FontIPhoneUIFont::getBaselinePosition() const {
  return static_cast<int>(metric(uiFontCalls().ascender, font_));
}
int FontIPhoneUIFont::getLeading() {
  return static_cast<int>(metric(uiFontCalls().leading, font_) + metric(uiFontCalls().descender, font_) -
                          metric(uiFontCalls().ascender, font_));
}

int FontIPhoneUIFont::stringWidth(String* s) const {
  if (font_ == nullptr || s == nullptr || s->getCFString() == nullptr || !uiFontCalls().sizeWithFontWidth)
    return 0;
  return static_cast<int>(uiFontCalls().sizeWithFontWidth(s->getCFString(), font_));
}

int FontIPhoneUIFont::substringWidth(String* s, int offset, int length) {
  if (s == nullptr) return 0;
  ReferenceCountedPointer<String> part(s->substring(offset, offset + length));
  return stringWidth(part);
}

int FontIPhoneUIFont::charWidth(unsigned short c) const {
  if (font_ == nullptr || !uiFontCalls().sizeWithFontWidth) return 0;
  CFStringRef one = oneCharString(c);
  int const w = static_cast<int>(uiFontCalls().sizeWithFontWidth(one, font_));
  CFRelease(one);
  return w;
}

void FontIPhoneUIFont::drawStringAtPoint(CGContext* ctx, CGPoint point, __CFString const* text) const {
  UIFontCalls const& ui = uiFontCalls();
  if (font_ == nullptr || text == nullptr || !ui.drawAtPoint) return;
  if (ui.pushContext) ui.pushContext(ctx);
  ui.drawAtPoint(text, point, font_);
  if (ui.popContext) ui.popContext();
}

FontIPhoneUIFont* FontIPhoneUIFont::deriveFont(float size) const {
  void* other =
      font_ != nullptr && uiFontCalls().fontWithSize ? uiFontCalls().fontWithSize(font_, size) : nullptr;
  return new FontIPhoneUIFont(other);
}

}  // namespace midp
