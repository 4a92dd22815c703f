#pragma once
// UIKit's fonts and string drawing for the runtime's fonts: faces found through Fontconfig and
// loaded with FreeType, per-character fallback faces for text the chosen face lacks (Korean,
// Japanese and Chinese above all), the string messages "sizeWithFont:" and
// "drawAtPoint:withFont:" and the per-thread stack of current graphics contexts.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apple/cf/CFString.h"
#include "apple/coregraphics/CoreGraphics.h"
#include "apple/coregraphics/FontData.h"
#include "apple/objc/Runtime.h"

// A font of one name and size. Made once per (name, size) and kept until exit by the font cache;
// a caller that keeps one retains it.
class UIFont : public port::objc::Object {
 public:
  static float systemFontSize();
  static UIFont* systemFontOfSize(float size);
  // Null when no face is found for the name.
  static UIFont* fontWithName_size(CFStringRef name, float size);

  float ascender() const;
  float descender() const;  // negative
  float leading() const;    // the whole line height
  float lineHeight() const { return leading(); }
  float pointSize() const { return size_; }
  UIFont* fontWithSize(float size) const;

  std::shared_ptr<port::gfx::FontData> const& face() const { return face_; }

  UIFont(std::shared_ptr<port::gfx::FontData> face, float size);

 private:
  std::shared_ptr<port::gfx::FontData> face_;  // never empty
  float size_;
};

extern port::objc::Class const kUIFont;

extern "C" {
void UIGraphicsPushContext(CGContextRef context);
// Nothing on an empty stack.
void UIGraphicsPopContext(void);
}

namespace port::uikit {

using FontObject = UIFont;

// The font of a name and size, under textMutex; null (and one message per name) without a face.
UIFont* font(std::string const& name, float size);

// A float answer of the font messages, carried in the pointer-sized result.
inline float floatResult(void* result) {
  float f;
  auto bits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(result));
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// How a font name is asked of Fontconfig.
struct FontRequest {
  std::string family;
  bool bold = false;
  bool italic = false;
};
FontRequest requestFor(std::string const& name);

// The language tag that chooses a fallback face for a code point ("ko", "ja", "zh-tw", "zh-cn"),
// empty for none; language is the game's language (null for none).
std::string scriptTag(unsigned long codePoint, char const* language);

// One stretch of text drawn with one face.
struct GlyphRun {
  std::shared_ptr<port::gfx::FontData> face;
  std::vector<std::uint16_t> glyphs;
  float width = 0;
};

// The runs of a text in a font, with the total width in points (not rounded).
std::vector<GlyphRun> layout(UIFont const& font, std::u16string_view text, float* width);

// The string messages: the size of text in font (ceilinged), drawn at (x, y) into the top
// context of the calling thread when draw is set and a context is pushed.
CGSize measureOrDraw(std::u16string_view text, UIFont const* font, bool draw, float x, float y);

// The calling thread's current context, null when none is pushed.
CGContextRef currentContext();

}  // namespace port::uikit
