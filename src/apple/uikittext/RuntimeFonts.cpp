#include "apple/uikittext/RuntimeFonts.h"

#include <string>

#include "apple/cf/CFString.h"
#include "apple/uikittext/Fonts.h"
#include "runtime/display/Font.h"

namespace port::uikit {

namespace {

std::u16string units(__CFString const* text) {
  std::u16string out;
  if (!text) return out;
  const CFIndex n = CFStringGetLength(text);
  out.reserve(n > 0 ? static_cast<size_t>(n) : 0);
  for (CFIndex i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(CFStringGetCharacterAtIndex(text, i)));
  return out;
}

UIFont* asFont(void* font) { return static_cast<UIFont*>(font); }

midp::UIFontCalls const kCalls = [] {
  midp::UIFontCalls c;
  c.fontWithNameSize = [](char const* name, float size) -> void* { return font(name ? name : "", size); };
  c.fontWithSize = [](void* f, float size) -> void* { return f ? asFont(f)->fontWithSize(size) : nullptr; };
  c.retain = [](void* f) {
    if (f) CFRetain(f);
  };
  c.release = [](void* f) {
    if (f) CFRelease(f);
  };
  c.ascender = [](void* f) { return f ? asFont(f)->ascender() : 0.0f; };
  c.descender = [](void* f) { return f ? asFont(f)->descender() : 0.0f; };
  c.leading = [](void* f) { return f ? asFont(f)->leading() : 0.0f; };
  c.sizeWithFontWidth = [](__CFString const* text, void* f) {
    return static_cast<float>(measureOrDraw(units(text), asFont(f), false, 0, 0).width);
  };
  c.pushContext = [](CGContextRef ctx) { UIGraphicsPushContext(ctx); };
  c.popContext = [] { UIGraphicsPopContext(); };
  c.drawAtPoint = [](__CFString const* text, CGPoint point, void* f) {
    measureOrDraw(units(text), asFont(f), true, static_cast<float>(point.x), static_cast<float>(point.y));
  };
  return c;
}();

}  // namespace

void registerRuntimeFonts() { midp::setUIFontCalls(&kCalls); }

}  // namespace port::uikit
