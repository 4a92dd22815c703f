// The runtime's system fonts measured and drawn through UIKit's real fonts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apple/cf/CFString.h"
#include "apple/coregraphics/Context.h"
#include "apple/uikittext/Fonts.h"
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

// Each answer of a system font is the integer part of what UIKit's own font says, widths come from
// "sizeWithFont:", and drawing goes through the pushed context and leaves the stack as it was.
TEST(RuntimeSystemFonts, AnswersAreTheUIFontsTruncated) {
  port::uikit::registerRuntimeFonts();
  UIFont* ui = port::uikit::font("Helvetica", 15);
  ASSERT_NE(ui, nullptr);
  midp::ReferenceCountedPointer<midp::String> name(text("Helvetica"));
  midp::ReferenceCountedPointer<midp::Font> font(midp::Font::getFont(name, 15));
  auto* sys = dynamic_cast<midp::FontIPhoneUIFont*>(&*font);
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->getUIFont(), ui);
  EXPECT_EQ(font->getHeight(), int(ui->leading()));
  EXPECT_EQ(font->getBaselinePosition(), int(ui->ascender()));
  EXPECT_EQ(font->getLeading(), int(ui->leading() + ui->descender() - ui->ascender()));

  auto width = [ui](std::u16string const& t) {
    return int(port::uikit::measureOrDraw(t, ui, false, 0, 0).width);
  };
  midp::ReferenceCountedPointer<midp::String> hello(text("Hello, world"));
  EXPECT_EQ(font->stringWidth(hello), width(u"Hello, world"));
  EXPECT_EQ(font->substringWidth(hello, 7, 5), width(u"world"));
  EXPECT_EQ(font->charWidth('W'), width(u"W"));
  EXPECT_EQ(font->charWidth(0x0416), width(u"\u0416"));
  unsigned short const chars[2] = {'W', 'W'};
  EXPECT_EQ(font->charsWidth(chars, 0, 2), 0);
  int p[4] = {1, 1, 1, 1};
  font->getLayoutPadding(p[0], p[1], p[2], p[3]);
  EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{0, 0, 0, 0}));

  // A derived font is UIKit's font of the same name at the other size, held while it lives.
  UIFont* big = port::uikit::font("Helvetica", 30);
  int const held = big->retainCount.load();
  {
    midp::ReferenceCountedPointer<midp::Font> derived(sys->deriveFont(30));
    EXPECT_EQ(static_cast<midp::FontIPhoneUIFont*>(&*derived)->getUIFont(), big);
    EXPECT_EQ(big->retainCount.load(), held + 1);
    EXPECT_EQ(derived->getHeight(), int(big->leading()));
  }
  EXPECT_EQ(big->retainCount.load(), held);

  // Drawing: the same pixels as UIKit's own message into the pushed context, and nothing pushed
  // afterwards.
  std::vector<unsigned char> viaFont(120 * 30 * 4), direct(120 * 30 * 4);
  CGContextRef a =
      CGBitmapContextCreate(viaFont.data(), 120, 30, 8, 120 * 4, nullptr, kCGImageAlphaPremultipliedLast);
  CGContextRef b =
      CGBitmapContextCreate(direct.data(), 120, 30, 8, 120 * 4, nullptr, kCGImageAlphaPremultipliedLast);
  font->drawStringAtPoint(a, CGPointMake(3, 4), hello->getCFString());
  EXPECT_EQ(port::uikit::currentContext(), nullptr);
  UIGraphicsPushContext(b);
  port::uikit::measureOrDraw(u"Hello, world", ui, true, 3, 4);
  UIGraphicsPopContext();
  EXPECT_EQ(viaFont, direct);
  EXPECT_NE(viaFont, std::vector<unsigned char>(viaFont.size(), 0));
  CGContextRelease(a);
  CGContextRelease(b);

  midp::setUIFontCalls(nullptr);
}

}  // namespace
