// UIKit fonts on the installed system fonts: names to Fontconfig patterns (checked against
// fc-match), the font cache, per-character fallback faces, measuring and drawing.
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apple/cf/CFString.h"
#include "apple/coregraphics/CoreGraphics.h"
#include "apple/coregraphics/Images.h"
#include "apple/uikittext/Fonts.h"
#include "apple/uikittext/SavedPictures.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/child/Start.h"

namespace {

struct Asked {
  std::string family, lang, file;
  std::vector<std::string> families;
  int weight = -1, slant = -1;
  bool hasCharset = false;
};
std::vector<Asked> g_asked;

}  // namespace

extern "C" FcPattern* __real_FcFontMatch(FcConfig* config, FcPattern* p, FcResult* result);
extern "C" FcPattern* __wrap_FcFontMatch(FcConfig* config, FcPattern* p, FcResult* result) {
  Asked a;
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, FC_FAMILY, 0, &s) == FcResultMatch) a.family = reinterpret_cast<char*>(s);
  for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &s) == FcResultMatch; ++i)
    a.families.push_back(reinterpret_cast<char*>(s));
  if (FcPatternGetString(p, FC_LANG, 0, &s) == FcResultMatch) a.lang = reinterpret_cast<char*>(s);
  FcPatternGetInteger(p, FC_WEIGHT, 0, &a.weight);
  FcPatternGetInteger(p, FC_SLANT, 0, &a.slant);
  FcCharSet* cs = nullptr;
  a.hasCharset = FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) == FcResultMatch;
  FcPattern* found = __real_FcFontMatch(config, p, result);
  if (found && FcPatternGetString(found, FC_FILE, 0, &s) == FcResultMatch)
    a.file = reinterpret_cast<char*>(s);
  g_asked.push_back(a);
  return found;
}

namespace {

std::string fcMatch(std::string const& pattern) {
  std::string cmd = "fc-match --format='%{file}' '" + pattern + "'";
  FILE* p = testsupport::openCommand(cmd.c_str());
  std::string out;
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  if (p) testsupport::closeCommand(p);
  return out;
}

// Test strings live to the end of the program, like the game's constant strings.
CFStringRef cf(std::u16string const& s) {
  static std::vector<CFStringRef>* held = new std::vector<CFStringRef>;
  held->push_back(port::cf::makeString(s));
  return held->back();
}

CGSize sizeOf(CFStringRef text, UIFont* font) {
  CGSize size{-1, -1};
  objc_msgSend_stret(&size, const_cast<void*>(static_cast<void const*>(text)), "sizeWithFont:", font);
  return size;
}

CGSize drawAt(CFStringRef text, float x, float y, UIFont* font) {
  CGSize size{-1, -1};
  objc_msgSend_stret(&size, const_cast<void*>(static_cast<void const*>(text)),
                     "drawAtPoint:withFont:", double(x), double(y), font);
  return size;
}

// A y-down context, as UIKit gives its drawing code.
CGContextRef flippedContext(int w, int h) {
  CGColorSpaceRef rgb = CGColorSpaceCreateDeviceRGB();
  CGContextRef c = CGBitmapContextCreate(nullptr, w, h, 8, w * 4, rgb, kCGImageAlphaPremultipliedLast);
  CGColorSpaceRelease(rgb);
  CGContextTranslateCTM(c, 0, float(h));
  CGContextScaleCTM(c, 1, -1);
  return c;
}

int alphaAt(CGContextRef c, int x, int y) {
  CGImageRef image = CGBitmapContextCreateImage(c);
  int const a = port::gfx::imagePixels(image)[(y * port::gfx::imageWidth(image) + x) * 4 + 3];
  CGImageRelease(image);
  return a;
}

// Ink in the rows [y0, y1) of a context.
int inkRows(CGContextRef c, int y0, int y1) {
  CGImageRef image = CGBitmapContextCreateImage(c);
  int const w = port::gfx::imageWidth(image);
  unsigned char const* px = port::gfx::imagePixels(image);
  int ink = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < w; ++x) ink += px[(y * w + x) * 4 + 3] > 0;
  CGImageRelease(image);
  return ink;
}

class UIKitFonts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static testsupport::TempDir data;
    setenv("OSTREL_DATA", data.path().c_str(), 1);
    unsetenv("OSTREL_LANG");
  }
};

TEST_F(UIKitFonts, NamesBecomeTheFontconfigPatternsThatFcMatchAnswersAlike) {
  struct Case {
    char const* name;
    char const* family;
    int weight, slant;
  } const cases[] = {
      {"Helvetica", "Nimbus Sans", 80, 0},
      {"Helvetica-Bold", "Nimbus Sans", 200, 0},
      {"HelveticaNeue-Italic", "Nimbus Sans", 80, 100},
      {"Helvetica-BoldOblique", "Nimbus Sans", 200, 100},
      {"MarkerFelt-Thin", "Marker Felt", 80, 0},
      {"ArialMT", "Arial MT", 80, 0},
      {"Times-BoldItalic", "Times", 200, 100},
      {"DejaVuSans-Bold", "Deja Vu Sans", 200, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    g_asked.clear();
    testsupport::StderrCapture err;
    UIFont* f = port::uikit::font(c.name, 17);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(g_asked.size(), 1u);
    EXPECT_EQ(g_asked[0].family, c.family);
    EXPECT_EQ(g_asked[0].weight, c.weight);
    EXPECT_EQ(g_asked[0].slant, c.slant);
    std::string const expected = fcMatch(std::string(c.family) + ":weight=" + std::to_string(c.weight) +
                                         ":slant=" + std::to_string(c.slant));
    EXPECT_EQ(g_asked[0].file, expected);
    EXPECT_NE(err.stop().find(std::string("ostrel: шрифт ") + c.name + " -> " + expected + "\n"),
              std::string::npos);
  }
  // Helvetica's metric twin is the URW face.
  EXPECT_NE(fcMatch("Nimbus Sans:weight=200:slant=0").find("NimbusSans-Bold"), std::string::npos);
}

TEST_F(UIKitFonts, OneObjectPerNameAndSizeAndOneFacePerName) {
  g_asked.clear();
  UIFont* a = port::uikit::font("Helvetica-Oblique", 14);
  UIFont* b = UIFont::fontWithName_size(cf(u"Helvetica-Oblique"), 14);
  UIFont* c = port::uikit::font("Helvetica-Oblique", 20);
  EXPECT_EQ(a, b);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(a, c);
  EXPECT_EQ(a->face(), c->face());
  EXPECT_EQ(g_asked.size(), 1u);  // one Fontconfig query for the name, whatever the sizes
  EXPECT_EQ(UIFont::systemFontOfSize(14), port::uikit::font("Helvetica", 14));
  EXPECT_EQ(UIFont::systemFontSize(), 14.0f);

  // The messages: metrics scale with the size, "fontWithSize:" keeps the name.
  EXPECT_EQ(objc_msgSend(a, "fontWithSize:", 20.0), c);
  EXPECT_FLOAT_EQ(port::uikit::floatResult(objc_msgSend(c, "pointSize")), 20.0f);
  float const asc = port::uikit::floatResult(objc_msgSend(c, "ascender"));
  float const desc = port::uikit::floatResult(objc_msgSend(c, "descender"));
  float const lead = port::uikit::floatResult(objc_msgSend(c, "leading"));
  EXPECT_GT(asc, 0);
  EXPECT_LT(desc, 0);
  EXPECT_NEAR(lead, asc - desc, 1e-4) << "the line gap counts above the ascender";
  EXPECT_FLOAT_EQ(port::uikit::floatResult(objc_msgSend(c, "lineHeight")), lead);
  EXPECT_FLOAT_EQ(port::uikit::floatResult(objc_msgSend(a, "ascender")) * 20 / 14, asc);
}

TEST_F(UIKitFonts, CjkCharactersGetTheLanguageTagOfTheirScript) {
  struct Case {
    unsigned long cp;
    char const* language;
    char const* tag;
  } const cases[] = {
      {0xAC00, nullptr, "ko"},    {0x1100, "zh_CN", "ko"},    {0x3042, nullptr, "ja"},
      {0x31F0, "ko", "ja"},       {0x4E00, nullptr, "ja"},    {0x4E00, "zh-Hant", "zh-tw"},
      {0x4E00, "zh_TW", "zh-tw"}, {0x4E00, "zh_HK", "zh-tw"}, {0x4E00, "zh_CN", "zh-cn"},
      {0x4E00, "ko", "ko"},       {0x3001, "ja", "ja"},       {0xFF01, "zh", "zh-cn"},
      {0x0416, "zh_CN", ""},      {0x41, nullptr, ""},
  };
  for (auto const& c : cases)
    EXPECT_EQ(port::uikit::scriptTag(c.cp, c.language), c.tag)
        << std::hex << c.cp << " " << (c.language ? c.language : "-");
}

TEST_F(UIKitFonts, FallbackFacesComeFromNotoCjkAndFontconfigIsAskedOncePerKey) {
  UIFont* f = port::uikit::font("Helvetica", 16);
  ASSERT_NE(f, nullptr);
  g_asked.clear();
  testsupport::StderrCapture err;
  CGSize const ja = sizeOf(cf(u"日本"), f);
  ASSERT_GE(g_asked.size(), 1u);
  EXPECT_TRUE(g_asked[0].hasCharset);
  // Fontconfig's substitutions add preferred families around the one asked for.
  EXPECT_NE(std::find(g_asked[0].families.begin(), g_asked[0].families.end(), "sans-serif"),
            g_asked[0].families.end());
  EXPECT_EQ(g_asked[0].lang, "ja");
  EXPECT_NE(g_asked[0].file.find("NotoSansCJK"), std::string::npos) << g_asked[0].file;
  EXPECT_EQ(g_asked[0].file, fcMatch("sans-serif:lang=ja:charset=65e5:weight=80:slant=0:scalable=true"));
  EXPECT_GT(ja.width, 16);  // two wide glyphs, not glyph 0 of Nimbus Sans
  // The second character of the script was found through the script's face.
  EXPECT_EQ(g_asked.size(), 1u);
  EXPECT_NE(err.stop().find("ostrel: шрифт CJK -> " + g_asked[0].file), std::string::npos);

  // Korean asks with its own tag; measuring again asks nothing.
  g_asked.clear();
  sizeOf(cf(u"한국어"), f);
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].lang, "ko");
  EXPECT_NE(g_asked[0].file.find("NotoSansCJK"), std::string::npos);
  sizeOf(cf(u"日本 한국어"), f);
  EXPECT_EQ(g_asked.size(), 1u);

  // A character that no face has is looked up once, then measured with the font's glyph 0.
  g_asked.clear();
  CGSize const a = sizeOf(cf(u"\U0010FFFD"), f);
  CGSize const b = sizeOf(cf(u"\U0010FFFD"), f);
  EXPECT_LE(g_asked.size(), 1u);
  EXPECT_EQ(a.width, b.width);

  // The game language fixed outside the game chooses the Han variant.
  setenv("OSTREL_LANG", "zh-Hant", 1);
  g_asked.clear();
  sizeOf(cf(u"龍"), f);
  unsetenv("OSTREL_LANG");
  ASSERT_GE(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].lang, "zh-tw");
  EXPECT_NE(g_asked[0].file.find("NotoSansCJK"), std::string::npos) << g_asked[0].file;
}

TEST_F(UIKitFonts, MeasuresCodePointsRunsAndLineHeight) {
  UIFont* f = port::uikit::font("DejaVuSans", 20);
  ASSERT_NE(f, nullptr);
  float width = 0;
  // A surrogate pair is one code point, so one glyph; a lone surrogate stands for itself.
  auto runs = port::uikit::layout(*f, u"A\U0001F600B", &width);
  std::size_t glyphs = 0;
  for (auto const& r : runs) glyphs += r.glyphs.size();
  EXPECT_EQ(glyphs, 3u);
  runs = port::uikit::layout(*f, std::u16string(1, char16_t(0xD83D)) + u"B", &width);
  glyphs = 0;
  for (auto const& r : runs) glyphs += r.glyphs.size();
  EXPECT_EQ(glyphs, 2u);
  // Faces change between runs: Latin, CJK, Latin.
  runs = port::uikit::layout(*f, u"ab日本cd", &width);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].face, f->face());
  EXPECT_NE(runs[1].face, f->face());
  EXPECT_EQ(runs[2].face, f->face());
  EXPECT_FLOAT_EQ(runs[0].width + runs[1].width + runs[2].width, width);

  CGSize const s = sizeOf(cf(u"ab日本cd"), f);
  EXPECT_EQ(s.width, std::ceil(width));
  EXPECT_EQ(s.height, std::ceil(f->leading()));
  CGSize const empty = sizeOf(cf(u""), f);
  EXPECT_EQ(empty.width, 0);
  EXPECT_EQ(empty.height, std::ceil(f->leading()));
  CGSize const none = sizeOf(cf(u"ab"), nullptr);
  EXPECT_EQ(none.width, 0);
  EXPECT_EQ(none.height, 0);
}

TEST_F(UIKitFonts, DrawsInkAboveTheBaselineOnlyIntoAPushedContext) {
  UIFont* f = port::uikit::font("Helvetica", 24);
  ASSERT_NE(f, nullptr);
  CGContextRef c = flippedContext(160, 70);
  CGContextSetRGBFillColor(c, 0, 0, 0, 1);
  CFStringRef text = cf(u"HHHH");

  // No context pushed: the size comes back, nothing is drawn.
  CGSize const unpushed = drawAt(text, 10, 20, f);
  EXPECT_GT(unpushed.width, 0);
  EXPECT_EQ(inkRows(c, 0, 70), 0);
  UIGraphicsPopContext();  // empty stack: nothing happens

  UIGraphicsPushContext(c);
  CGSize const drawn = drawAt(text, 10, 20, f);
  UIGraphicsPopContext();
  EXPECT_EQ(drawn.width, unpushed.width);
  int const baseline = int(20 + f->ascender());
  // Capital H sits on the baseline: ink right above it, none below it.
  EXPECT_GT(inkRows(c, baseline - 3, baseline), 0);
  EXPECT_EQ(inkRows(c, baseline + 1, 70), 0);
  EXPECT_EQ(inkRows(c, 0, baseline - 24), 0);  // nothing higher than an em
  EXPECT_EQ(alphaAt(c, 5, baseline - 2), 0);   // left of the point
  CGContextRelease(c);
}

TEST_F(UIKitFonts, SampleTextPicture) {
  // A picture to look at: Latin, Cyrillic, Japanese and Korean in a few of the game's fonts.
  CGContextRef c = flippedContext(520, 150);
  CGContextSetRGBFillColor(c, 1, 1, 1, 1);
  CGContextBeginPath(c);
  CGContextMoveToPoint(c, 0, 0);
  CGContextAddLineToPoint(c, 520, 0);
  CGContextAddLineToPoint(c, 520, 150);
  CGContextAddLineToPoint(c, 0, 150);
  CGContextFillPath(c);
  CGContextSetRGBFillColor(c, 0.1f, 0.1f, 0.4f, 1);
  UIGraphicsPushContext(c);
  drawAt(cf(u"Helvetica: Skyrend — Привет!"), 8, 6, port::uikit::font("Helvetica", 24));
  drawAt(cf(u"Bold: 日本語 한국어 中文"), 8, 40, port::uikit::font("Helvetica-Bold", 24));
  drawAt(cf(u"Italic: Wallpaper saved ←→ ↑"), 8, 76, port::uikit::font("HelveticaNeue-Italic", 24));
  drawAt(cf(u"Marker Felt stand-in: A\U0001F600B"), 8, 112, port::uikit::font("MarkerFelt-Thin", 22));
  UIGraphicsPopContext();
  CGImageRef image = CGBitmapContextCreateImage(c);
  auto const png = port::uikit::encodePng(port::gfx::imagePixels(image), 520, 150);
  EXPECT_TRUE(
      testsupport::writeFile(testsupport::shotPath("uikit_text_sample.png"),
                             std::string_view(reinterpret_cast<char const*>(png.data()), png.size())));
  EXPECT_GT(inkRows(c, 40, 72), 0);
  CGImageRelease(image);
  CGContextRelease(c);
}

// Without any font configured no face is found: one message for the name, null at every size.
TEST_F(UIKitFonts, UnknownNameIsReportedOnceAndCached) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "fonts.conf", "<?xml version=\"1.0\"?><fontconfig></fontconfig>\n");
  EXPECT_EQ(testsupport::runSelf("UIKitFontsChild.*", {{"FONTCONFIG_FILE", dir / "fonts.conf"}}), 0);
}

TEST(UIKitFontsChild, NoFace) {
  SKIP_UNLESS_CHILD();
  testsupport::StderrCapture err;
  g_asked.clear();
  EXPECT_EQ(port::uikit::font("NoSuchFont-Bold", 12), nullptr);
  EXPECT_EQ(port::uikit::font("NoSuchFont-Bold", 13), nullptr);
  EXPECT_EQ(port::uikit::font("NoSuchFont-Bold", 12), nullptr);
  EXPECT_EQ(g_asked.size(), 1u);
  std::string const text = err.stop();
  std::string const line = "ostrel: нет шрифта для NoSuchFont-Bold\n";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos);
}

}  // namespace
