#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "apple/cf/CFString.h"

namespace {

struct Released {
  void operator()(void const* p) const { CFRelease(p); }
};
using Owned = std::unique_ptr<void const, Released>;

CFStringRef cf(char const* utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

template <class... T>
std::u16string format(char const* fmt, T... args) {
  Owned f(cf(fmt));
  Owned s(CFStringCreateWithFormat(nullptr, nullptr, static_cast<CFStringRef>(f.get()), args...));
  return port::cf::text(s.get());
}

// What the C library prints for the same format and arguments, cut where one conversion is cut.
template <class... T>
std::string libc(char const* fmt, T... args) {
  char buf[2048];
  int n = std::snprintf(buf, sizeof buf, fmt, args...);
  return std::string(buf, static_cast<std::size_t>(std::min(n, 511)));
}

using Value = std::variant<int, unsigned, long long, unsigned long long, double, long double>;

struct NumericCase {
  char const* cfFormat;
  char const* libcFormat;  // null: the same text
  std::vector<Value> values;
};

std::vector<NumericCase> numericCases() {
  std::vector<Value> const ints = {0, 1, -1, 42, 255, -4096, INT_MAX, INT_MIN};
  std::vector<Value> const uints = {0u, 7u, 0x80000000u, UINT_MAX};
  std::vector<Value> const wides = {0LL, -1LL, 1LL << 40, LLONG_MAX, LLONG_MIN, -1234567890123LL};
  std::vector<Value> const uwides = {0ULL, ULLONG_MAX, 1ULL << 63, 1234567890123ULL};
  std::vector<Value> const doubles = {0.0,     -0.0,     3.14159,   -2.5, 1e300,         1e-300, 5e-324,
                                      DBL_MAX, INFINITY, -INFINITY, NAN,  123456789.125, 0.5,    1.0 / 3};
  std::vector<Value> const longDoubles = {0.0L,     3.14159265358979323846L,           -1e4000L, 1e-4000L,
                                          LDBL_MAX, static_cast<long double>(INFINITY)};
  std::vector<NumericCase> out;
  for (char const* f : {"%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%10.4d", "%-+8.3i", "%hd",
                        "%hhd", "%'d", "%0-6d|", "%+ 07d", "%.0d", "[%12d]"})
    out.push_back({f, nullptr, ints});
  for (char const* f : {"%u", "%x", "%#x", "%X", "%#X", "%o", "%#o", "%hx", "%hhu", "%#10.6x", "%-#12o|"})
    out.push_back({f, nullptr, uints});
  for (char const* f : {"%ld", "%lld", "%jd", "%zd", "%td", "%li", "%20lld", "%+.25lld", "%-22ld|"})
    out.push_back({f, nullptr, wides});
  out.push_back({"%qd", "%lld", wides});
  out.push_back({"%qi", "%lli", wides});
  for (char const* f : {"%lu", "%llx", "%#llX", "%lo", "%zu", "%jx", "%-#24llo|"})
    out.push_back({f, nullptr, uwides});
  out.push_back({"%qu", "%llu", uwides});
  out.push_back({"%qx", "%llx", uwides});
  for (char const* f : {"%f",    "%.0f",   "%#.0f",    "%e",     "%E",      "%g",    "%G",       "%a",
                        "%A",    "%10.3e", "%-12.5g|", "%+.2f",  "%015.3f", "%.10g", "%#g",      "%F",
                        "%.17g", "% .3e",  "%.0e",     "%.400f", "%#.3a",   "%5.2f", "%-+10.1f|"})
    out.push_back({f, nullptr, doubles});
  // A length modifier other than L is dropped for floating conversions.
  out.push_back({"%lf", "%f", doubles});
  out.push_back({"%hg", "%g", doubles});
  for (char const* f : {"%Lf", "%Le", "%.20Lg", "%La", "%LG", "%20.3LE"})
    out.push_back({f, nullptr, longDoubles});
  return out;
}

TEST(CFFormat, NumericConversionsMatchTheCLibrary) {
  for (auto const& c : numericCases()) {
    char const* lf = c.libcFormat ? c.libcFormat : c.cfFormat;
    for (auto const& v : c.values) {
      std::string want;
      std::u16string got;
      std::visit(
          [&](auto x) {
            want = libc(lf, x);
            got = format(c.cfFormat, x);
          },
          v);
      EXPECT_EQ(port::cf::toUtf8(got), want) << c.cfFormat << " value index " << v.index();
      if (std::string(c.cfFormat) == "%.400f" && std::holds_alternative<double>(v) &&
          std::get<double>(v) == 1e300) {
        EXPECT_EQ(got.size(), 511u);  // one conversion is cut at 511 bytes
      }
    }
  }
}

TEST(CFFormat, StarWidthsAndTextConversionsMatchTheCLibrary) {
  EXPECT_EQ(port::cf::toUtf8(format("%*d|", 4, 7)), libc("%*d|", 4, 7));
  EXPECT_EQ(format("%*d|", 4, 7), u"   7|");
  EXPECT_EQ(format("%*d|", -4, 7), u"7   |");
  EXPECT_EQ(port::cf::toUtf8(format("%.*f", 2, 3.14159)), libc("%.*f", 2, 3.14159));
  EXPECT_EQ(port::cf::toUtf8(format("%*.*e|", -14, 3, 2.5e10)), libc("%*.*e|", -14, 3, 2.5e10));
  EXPECT_EQ(port::cf::toUtf8(format("%-*lld|", 9, -5LL)), libc("%-*lld|", 9, -5LL));
  for (char const* f : {"%s", "%10s|", "%-10s|", "%.3s", "%5.2s|", "%.0s|"})
    EXPECT_EQ(port::cf::toUtf8(format(f, "hello")), libc(f, "hello")) << f;
  int x = 0;
  EXPECT_EQ(port::cf::toUtf8(format("%p", &x)), libc("%p", static_cast<void*>(&x)));
  // Flags and width do not apply to %p.
  EXPECT_EQ(port::cf::toUtf8(format("%-20p|", &x)), libc("%p|", static_cast<void*>(&x)));
  EXPECT_EQ(port::cf::toUtf8(format("%p", static_cast<void*>(nullptr))),
            libc("%p", static_cast<void*>(nullptr)));
}

port::cf::Class const kArrayLike = {"CFArray", nullptr, nullptr};
std::u16string minusTwelve(port::cf::Object const*) { return u"-12"; }
port::cf::Class const kNumberLike = {"CFNumber", nullptr, minusTwelve};

TEST(CFFormat, CfConversionsAndOddFormats) {
  port::cf::Object array(&kArrayLike), number(&kNumberLike);
  Owned str(cf("caf\xC3\xA9"));
  char16_t const units[] = {0x416, 0xD83D, 0xDE00, 0};
  struct Case {
    char const* name;
    std::u16string got, want;
  } const cases[] = {
      {"percent", format("%d%%", 5), u"5%"},
      {"precision", format("%5.2f", 3.14159), u" 3.14"},
      {"positions ignored", format("%2$d %1$d", 1, 2), u"1 2"},
      {"%@ null", format("[%@]", static_cast<void*>(nullptr)), u"[(null)]"},
      {"%@ string", format("<%@>", str.get()), u"<caf\u00E9>"},
      {"%@ constant", format("%@", CFSTR("k")), u"k"},
      {"%@ array", format("%@", &array), u"<CFArray>"},
      {"%@ number", format("%@", &number), u"-12"},
      {"%@ ignores width", format("%10@|", &number), u"-12|"},
      {"%s null", format("%s", static_cast<char*>(nullptr)), u"(null)"},
      {"%s UTF-8", format("%s!", "\xD0\x96"), u"\u0416!"},
      {"%-4s counts bytes", format("%-4s|", "\xC3\xA9"), u"\u00E9  |"},
      {"%S null", format("[%S]", static_cast<UniChar*>(nullptr)), u"[]"},
      {"%S units", format("%5S|", units), u"\u0416\U0001F600|"},
      {"%c low byte", format("%c", 0x1E9), u"\u00E9"},
      {"%C unit", format("%C", 0x1E9), u"\u01E9"},
      {"%C high bits dropped", format("%C", 0x10416), u"\u0416"},
      {"%lc", format("%lc", 'A'), u"A"},
      {"%ls is 8-bit", format("%ls", "abc"), u"abc"},
      {"%hhs", format("%hhs", "abc"), u"abc"},
      {"%n consumes nothing", format("%n|%d", 5), u"%n|5"},
      {"%D", format("%D%d", 6), u"%D6"},
      {"%U", format("%U%d", 7), u"%U7"},
      {"%O", format("%5O%d", 8), u"%5O8"},
      {"%k", format("%k%d", 9), u"%k9"},
      {"width then %", format("%5%%d", 3), u"%5%3"},
      {"non-ASCII conversion", format("%\xC3\xA9%d", 4),
       u"%\u00E9"
       u"4"},
      {"lone % at end", format("abc%"), u"abc%"},
      {"bare modifier at end", format("x%l"), u"x%l"},
      {"modifiers at end", format("x%-08.3ll"), u"x%-08.3ll"},
      {"dot at end", format("%5."), u"%5."},
      {"flag at end", format("%-"), u"%-"},
      {"position at end", format("%2$"), u"%2$"},
      {"star at end", format("[%*", 3), u"[%*"},
      {"text around", format("\xD0\x96 %d \xD0\xB6", 3), u"\u0416 3 \u0436"},
      {"64-bit into %d", format("%d", 0x100000005LL), u"5"},
      {"%qd and %lld", format("%qd", -1234567890123LL), format("%lld", -1234567890123LL)},
      {"width cut", std::u16string(format("%600d", 1).size(), u'x'), std::u16string(511, u'x')},
      {"empty", format(""), u""},
  };
  for (auto const& c : cases) EXPECT_EQ(c.got, c.want) << c.name << ": " << port::cf::toUtf8(c.got);
}

TEST(CFFormat, FormatObjectsOfEveryKind) {
  port::cf::Object number(&kNumberLike);
  port::cf::ConstantString const wide = {__CFConstantStringClassReference, port::cf::kConstantUtf16, 0,
                                         u"\u0416%d", 3};
  Owned a(CFStringCreateWithFormat(nullptr, nullptr, reinterpret_cast<CFStringRef>(&wide), 5));
  EXPECT_EQ(port::cf::text(a.get()), u"\u04165");
  // Any object serves as format through its description.
  Owned b(CFStringCreateWithFormat(nullptr, nullptr, reinterpret_cast<CFStringRef>(&number)));
  EXPECT_EQ(port::cf::text(b.get()), u"-12");
  Owned c(CFStringCreateWithFormat(nullptr, nullptr, nullptr));  // a null format reads as empty text
  EXPECT_EQ(port::cf::text(c.get()), u"");
  Owned d(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%s-%d"), "x", 2));
  EXPECT_EQ(port::cf::text(d.get()), u"x-2");
}

CFStringRef viaArguments(CFStringRef fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  CFStringRef s = CFStringCreateWithFormatAndArguments(nullptr, nullptr, fmt, ap);
  va_end(ap);
  return s;
}

TEST(CFFormat, ArgumentListsAndAppending) {
  Owned a(viaArguments(CFSTR("%d/%s/%C"), 1, "two", 0x33));
  EXPECT_EQ(port::cf::text(a.get()), u"1/two/3");

  CFMutableStringRef s = port::cf::makeString(std::string("n="));
  EXPECT_STREQ(CFStringGetCStringPtr(s, kCFStringEncodingUTF8), "n=");
  CFStringAppendFormat(s, nullptr, CFSTR("%03d;"), 7);
  EXPECT_EQ(port::cf::text(s), u"n=007;");
  EXPECT_STREQ(CFStringGetCStringPtr(s, kCFStringEncodingUTF8), "n=007;");  // cache was emptied
  // The target may be its own format.
  CFMutableStringRef self = port::cf::makeString(std::string("ab%d"));
  CFStringAppendFormat(self, nullptr, self, 1);
  EXPECT_EQ(port::cf::text(self), u"ab%dab1");
  CFRelease(self);
  // Its own units, description and C-string form may be arguments too, though the append
  // moves its text to a bigger buffer.
  std::u16string const long40(40, u'\u0416');
  CFMutableStringRef own = port::cf::makeString(long40);
  CFStringAppendFormat(own, nullptr, CFSTR("%S"), CFStringGetCharactersPtr(own));
  EXPECT_EQ(port::cf::text(own), long40 + long40);
  CFStringAppendFormat(own, nullptr, CFSTR("|%@"), own);
  EXPECT_EQ(port::cf::text(own), long40 + long40 + u"|" + long40 + long40);
  CFStringDelete(own, CFRangeMake(40, 200));
  CFStringAppendFormat(own, nullptr, CFSTR("%s"), CFStringGetCStringPtr(own, kCFStringEncodingUTF8));
  EXPECT_EQ(port::cf::text(own), long40 + long40);
  CFRelease(own);
  CFRelease(s);

  std::u16string out = u"x";
  struct {
    static void run(std::u16string& o, char16_t const* f, ...) {
      va_list ap;
      va_start(ap, f);
      port::cf::formatInto(o, std::u16string_view(f), ap);
      va_end(ap);
    }
  } helper;
  helper.run(out, u"%d,%@", 4, CFSTR("y"));
  EXPECT_EQ(out, u"x4,y");
}

TEST(CFCompare, EveryOptionMix) {
  constexpr CFOptionFlags I = kCFCompareCaseInsensitive, N = kCFCompareNumerically;
  struct Case {
    std::u16string a, b;
    CFOptionFlags options;
    CFIndex want;
  } const cases[] = {
      {u"a", u"B", 0, 1},
      {u"a", u"B", I, -1},
      {u"a", u"B", N, 1},
      {u"a", u"B", I | N, -1},
      {u"abc", u"ABC", I, 0},
      {u"abc", u"ABD", I, -1},
      {u"file9", u"file10", N, -1},
      {u"file9", u"file10", 0, 1},
      {u"File9", u"file10", I | N, -1},
      {u"File9", u"file10", N, -1},  // 'F' < 'f' decides before the digits
      {u"007", u"7", N, 0},
      {u"007", u"7", 0, -1},
      {u"x2y", u"x02y", N, 0},
      {u"a10b", u"a10c", N, -1},
      {u"123", u"99", N, 1},
      {u"123", u"99", 0, -1},
      {u"0", u"00", N, 0},
      {u"a0", u"a", N, 1},
      {u"1.5", u"1.10", N, -1},
      {u"v1.2.10", u"v1.2.9", N, 1},
      {u"12a", u"12", N, 1},
      {u"", u"", 0, 0},
      {u"", u"a", 0, -1},
      {u"", u"0", N, -1},
      {u"ab", u"abc", 0, -1},
      {u"ab", u"abc", I | N, -1},
      {u"\U0001F600", u"\uE000", 0, -1},  // code-unit order
      {u"\u00C9", u"\u00E9", I, -1},      // only A-Z fold
      {u"\u0416", u"\u0436", I, -1},
      {u"b", u"a", kCFCompareBackwards | kCFCompareAnchored | 0x100, 1},
  };
  for (auto const& c : cases) {
    Owned a(port::cf::makeString(c.a)), b(port::cf::makeString(c.b));
    auto ra = static_cast<CFStringRef>(a.get()), rb = static_cast<CFStringRef>(b.get());
    std::string const what =
        port::cf::toUtf8(c.a) + " vs " + port::cf::toUtf8(c.b) + " opt " + std::to_string(c.options);
    EXPECT_EQ(CFStringCompare(ra, rb, c.options), c.want) << what;
    EXPECT_EQ(CFStringCompare(rb, ra, c.options), -c.want) << what << " (swapped)";
    EXPECT_EQ(port::cf::compare(c.a, c.b, c.options), c.want) << what;
  }
  EXPECT_EQ(CFStringCompare(nullptr, CFSTR(""), 0), kCFCompareEqualTo);
  EXPECT_EQ(CFStringCompare(CFSTR("a"), nullptr, 0), kCFCompareGreaterThan);
}

TEST(CFCompare, RangeOfTheFirstText) {
  struct Case {
    CFRange range;
    CFIndex want;
  } const cases[] = {
      {{1, 2}, 0},  {{1, 10}, 1}, {{1, 1}, -1},  {{0, 2}, -1},
      {{4, 2}, -1}, {{9, 1}, -1}, {{-1, 3}, -1}, {{2, 0}, -1},
  };
  for (auto const& c : cases)
    EXPECT_EQ(CFStringCompareWithOptions(CFSTR("abcd"), CFSTR("bc"), c.range, 0), c.want)
        << c.range.location << "," << c.range.length;
  EXPECT_EQ(CFStringCompareWithOptions(CFSTR("xFILE10"), CFSTR("file9"), CFRangeMake(1, 6),
                                       kCFCompareCaseInsensitive | kCFCompareNumerically),
            kCFCompareGreaterThan);
}

}  // namespace
