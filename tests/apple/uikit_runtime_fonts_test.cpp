// The runtime's system fonts measured and drawn through UIKit's real fonts.
#include <gtest/gtest.h>

#include "apple/cf/CFString.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Font.h"
#include "runtime/lang/String.h"

namespace {

midp::String* text(char const* utf8) {
  return new midp::String(CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8));
}

TEST(RuntimeSystemFonts, MeasureThroughUIKitOnceRegistered) {
  midp::ReferenceCountedPointer<midp::String> hello(text("Hello, world"));
  midp::ReferenceCountedPointer<midp::String> wider(text("Hello, world and more"));
  {
    // Nothing answers before the UIKit fonts are handed to the runtime.
    midp::ReferenceCountedPointer<midp::Font> before(midp::Font::getDefaultFont());
    EXPECT_EQ(before->stringWidth(hello), 0);
  }
  port::uikit::registerRuntimeFonts();
  midp::ReferenceCountedPointer<midp::Font> font(midp::Font::getDefaultFont());
  const int w = font->stringWidth(hello);
  EXPECT_GT(w, 40) << "twelve characters of a 14 pt face";
  EXPECT_LT(w, 14 * 12);
  EXPECT_GT(font->stringWidth(wider), w);
  EXPECT_GE(font->getHeight(), 14);
  midp::setUIFontCalls(nullptr);
}

}  // namespace
