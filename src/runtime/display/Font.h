#pragma once
// The runtime's fonts: TrueType files of the game copy measured and drawn through Core Graphics,
// and named system fonts measured and drawn by the UIKit text emulation. Metrics are whole pixels.
#include <cstdint>

#include "apple/coregraphics/CoreGraphics.h"
#include "runtime/core/Class.h"
#include "runtime/core/ReferenceCountedPointer.h"

struct __CFString;

namespace midp {

class FontIPhoneCGTTF;
class InputStream;
class String;

class Font : public Object {
 public:
  virtual int charsWidth(unsigned short const* chars, int offset, int length) const = 0;
  virtual int charWidth(unsigned short c) const = 0;
  virtual int getBaselinePosition() const = 0;
  virtual int getHeight() const = 0;
  virtual int stringWidth(String* s) const = 0;
  virtual int substringWidth(String* s, int offset, int length) = 0;
  virtual int getLeading() = 0;
  virtual void getLayoutPadding(int& p1, int& p2, int& p3, int& p4) { p1 = p2 = p3 = p4 = 0; }
  virtual bool canRenderString(String*) { return true; }
  virtual bool canRenderChar(unsigned short) { return true; }
  virtual void drawStringAtPoint(CGContext* ctx, CGPoint point, __CFString const* text) const = 0;
  virtual Class* getClass() const;

  // A font from a TrueType stream positioned at the file's first byte.
  static Font* getFont(InputStream* in, float size);
  // A named system font.
  static Font* getFont(ReferenceCountedPointer<String> name, float size);
  // The system font at the system font size (14).
  static Font* getDefaultFont();
};

class FontIPhone : public Font {};

class FontIPhoneCGFont : public FontIPhone {
 public:
  FontIPhoneCGFont(CGFontRef font, float size, FontIPhoneCGTTF* glyphMap);
  ~FontIPhoneCGFont() override;

  int charsWidth(unsigned short const* chars, int offset, int length) const override;
  int charWidth(unsigned short c) const override;
  int getBaselinePosition() const override { return baseline_; }
  int getHeight() const override { return height_; }
  int stringWidth(String* s) const override;
  int substringWidth(String* s, int offset, int length) override;
  int getLeading() override;
  void getLayoutPadding(int& p1, int& p2, int& p3, int& p4) override;
  bool canRenderString(String* s) override;
  bool canRenderChar(unsigned short c) override;
  void drawStringAtPoint(CGContext* ctx, CGPoint point, __CFString const* text) const override;

  FontIPhoneCGFont* deriveFont(float size) const;
  CGFontRef getCGFont() const { return font_; }
  // Font units to pixels: truncated, plus one when there was a fraction.
  int convertGlyphUnitToPixels(int units) const;
  int bufferCapacity() const { return capacity_; }

 private:
  // Glyphs of units 0 .. n-1 of the text into the shared buffer; the glyph map's lookups.
  void glyphsOf(__CFString const* text, int from, int n) const;
  void glyphsOf(unsigned short const* chars, int n) const;
  void reserve(int n) const;
  int sumAdvances(int n, bool perGlyph) const;

  CGFontRef font_;
  float size_;
  int height_ = 0;
  int padding3_ = 0, padding4_ = 0;
  float scale_;
  // Shared by every measurement and drawing: a font is used by one thread at a time.
  mutable std::uint16_t* glyphs_ = nullptr;
  mutable int* advances_ = nullptr;
  mutable int capacity_ = 0;
  int baseline_ = 0;
  FontIPhoneCGTTF* glyphMap_;  // counted; null for a file without a format 4 map
};

// What the UIKit text emulation answers for its UIFont objects. Until it registers these the
// system fonts resolve to no UIFont.
struct UIFontCalls {
  void* (*fontWithNameSize)(char const* name, float size) = nullptr;
  void* (*fontWithSize)(void* font, float size) = nullptr;
  void (*retain)(void* font) = nullptr;
  void (*release)(void* font) = nullptr;
  float (*ascender)(void* font) = nullptr;
  float (*descender)(void* font) = nullptr;
  float (*leading)(void* font) = nullptr;
  float (*sizeWithFontWidth)(__CFString const* text, void* font) = nullptr;
  void (*pushContext)(CGContextRef ctx) = nullptr;
  void (*popContext)() = nullptr;
  // Draws into the context on top of the UIKit context stack.
  void (*drawAtPoint)(__CFString const* text, CGPoint point, void* font) = nullptr;
};
// The table must outlive its use; null goes back to no UIFont.
void setUIFontCalls(UIFontCalls const* calls);
UIFontCalls const& uiFontCalls();

class FontIPhoneUIFont : public FontIPhone {
 public:
  explicit FontIPhoneUIFont(void* uiFont);
  ~FontIPhoneUIFont() override;

  int charsWidth(unsigned short const*, int, int) const override { return 0; }
  int charWidth(unsigned short c) const override;
  int getBaselinePosition() const override;
  int getHeight() const override;
  int stringWidth(String* s) const override;
  int substringWidth(String* s, int offset, int length) override;
  int getLeading() override;
  void drawStringAtPoint(CGContext* ctx, CGPoint point, __CFString const* text) const override;

  FontIPhoneUIFont* deriveFont(float size) const;
  void* getUIFont() const { return font_; }

 private:
  void* font_;
};

using FontClass = NamedClass<"javax.microedition.lcdui.Font">;

}  // namespace midp
