#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apple/cf/CFString.h"
#include "support/files/Files.h"
#include "support/child/Start.h"

namespace {

using port::cf::fromUtf8;
using port::cf::toUtf8;

// Exactly sized heap copy, so the sanitizer sees any read past the input.
struct Exact {
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size;
  explicit Exact(std::vector<unsigned char> const& v)
      : bytes(new unsigned char[v.size() ? v.size() : 1]), size(v.size()) {
    if (size) std::memcpy(bytes.get(), v.data(), size);
  }
  char const* chars() const { return reinterpret_cast<char const*>(bytes.get()); }
};

struct Released {
  void operator()(void const* p) const { CFRelease(p); }
};
using Owned = std::unique_ptr<void const, Released>;

Owned own(void const* p) { return Owned(p); }

CFStringRef str(std::u16string const& t) { return port::cf::makeString(t); }

std::u16string textOf(void const* p) { return port::cf::text(p); }

// ---- objects ----

int g_destroyed = 0;
void countDestroy(port::cf::Object* o) {
  ++g_destroyed;
  delete o;
}
std::u16string describeFixed(port::cf::Object const*) { return u"fixed"; }

port::cf::Class const kCounted = {"Counted", countDestroy, nullptr};
port::cf::Class const kArrayLike = {"CFArray", nullptr, nullptr};
port::cf::Class const kDescribed = {"Described", nullptr, describeFixed};

TEST(CFObject, RetainReleaseDestroysOnceAtZero) {
  g_destroyed = 0;
  auto* o = new port::cf::Object(&kCounted);
  EXPECT_EQ(o->retainCount.load(), 1);
  EXPECT_EQ(CFRetain(o), o);
  EXPECT_EQ(o->retainCount.load(), 2);
  CFRelease(o);
  EXPECT_EQ(g_destroyed, 0);
  CFRelease(o);
  EXPECT_EQ(g_destroyed, 1);

  EXPECT_EQ(CFRetain(nullptr), nullptr);
  CFRelease(nullptr);

  // No class or no destroy function: the count drops, nothing is freed.
  port::cf::Object bare(nullptr);
  CFRelease(&bare);
  EXPECT_EQ(bare.retainCount.load(), 0);
  port::cf::Object arr(&kArrayLike);
  CFRelease(&arr);
  EXPECT_EQ(arr.retainCount.load(), 0);
}

TEST(CFObject, CountIsAtomicAcrossThreads) {
  g_destroyed = 0;
  auto* o = new port::cf::Object(&kCounted);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([o] {
      for (int i = 0; i < 20000; ++i) {
        CFRetain(o);
        CFRelease(o);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(o->retainCount.load(), 1);
  CFRelease(o);
  EXPECT_EQ(g_destroyed, 1);
}

TEST(CFObject, DescriptionsAndShow) {
  port::cf::Object arr(&kArrayLike), bare(nullptr), described(&kDescribed);
  Owned s = own(str(u"h\u00E9"));
  struct Case {
    void const* obj;
    std::u16string expected;
  } const cases[] = {
      {nullptr, u"(null)"},   {&arr, u"<CFArray>"},  {&bare, u"<?>"},
      {&described, u"fixed"}, {s.get(), u"h\u00E9"}, {CFSTR("konst"), u"konst"},
  };
  for (auto const& c : cases) EXPECT_EQ(port::cf::describe(c.obj), c.expected);

  // Anything that is not a string reads as its description.
  EXPECT_EQ(textOf(&arr), u"<CFArray>");
  EXPECT_TRUE(port::cf::isString(s.get()));
  EXPECT_TRUE(port::cf::isString(CFSTR("x")));
  EXPECT_FALSE(port::cf::isString(&arr));
  EXPECT_FALSE(port::cf::isString(nullptr));

  testing::internal::CaptureStderr();
  CFShow(s.get());
  CFShow(nullptr);
  CFShow(&arr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "h\xC3\xA9\n(null)\n<CFArray>\n");
}

// ---- constant strings ----

port::cf::ConstantString const kUtf16Record = {__CFConstantStringClassReference, port::cf::kConstantUtf16, 0,
                                               u"\u0416a\u00E9", 3};

void expectConstantReads(CFStringRef s, std::u16string const& expected, bool utf16) {
  SCOPED_TRACE(toUtf8(expected));
  auto const* rec = reinterpret_cast<port::cf::ConstantString const*>(s);
  port::cf::ConstantString const before = *rec;
  EXPECT_EQ(CFStringGetLength(s), static_cast<CFIndex>(expected.size()));
  EXPECT_EQ(textOf(s), expected);
  EXPECT_EQ(CFRetain(s), s);
  CFRelease(s);
  CFRelease(s);
  EXPECT_EQ(std::memcmp(&before, rec, sizeof before), 0);
  if (utf16) {
    EXPECT_EQ(static_cast<void const*>(CFStringGetCharactersPtr(s)), rec->chars);
    EXPECT_EQ(CFStringGetCStringPtr(s, kCFStringEncodingUTF8), nullptr);
  } else {
    EXPECT_EQ(CFStringGetCharactersPtr(s), nullptr);
    EXPECT_EQ(static_cast<void const*>(CFStringGetCStringPtr(s, kCFStringEncodingASCII)), rec->chars);
  }
  Owned copy = own(CFStringCreateCopy(nullptr, s));
  EXPECT_EQ(textOf(copy.get()), expected);
  EXPECT_EQ(CFStringCompare(static_cast<CFStringRef>(copy.get()), s, 0), kCFCompareEqualTo);
}

TEST(CFStringConstant, MacroRecordsReadInPlace) {
  CFStringRef narrow = CFSTR("h\xC3\xA9llo");
  auto const* rec = reinterpret_cast<port::cf::ConstantString const*>(narrow);
  EXPECT_EQ(rec->flags, 0x7C8u);
  EXPECT_EQ(rec->length, 6u);  // bytes of UTF-8
  expectConstantReads(narrow, u"h\u00E9llo", false);
  expectConstantReads(CFSTR(u"\u0416\U0001F600"), u"\u0416\U0001F600", true);
  expectConstantReads(reinterpret_cast<CFStringRef>(&kUtf16Record), u"\u0416a\u00E9", true);
  expectConstantReads(CFSTR(""), u"", false);
}

// The source tree: from the file name when it is absolute, else from the build's CMake cache.
std::filesystem::path sourceDir() {
  namespace fs = std::filesystem;
  fs::path const file = __FILE__;
  if (file.is_absolute()) return file.parent_path().parent_path().parent_path() / "src";
  std::error_code ec;
  fs::path const exe = fs::read_symlink("/proc/self/exe", ec);
  for (fs::path dir = exe.parent_path(); !ec && !dir.empty() && dir != dir.root_path();
       dir = dir.parent_path()) {
    std::ifstream cache(dir / "CMakeCache.txt");
    std::string line;
    while (std::getline(cache, line))
      if (line.rfind("CMAKE_HOME_DIRECTORY:INTERNAL=", 0) == 0) {
        fs::path const src = fs::path(line.substr(line.find('=') + 1)) / "src";
        if (fs::exists(src / "apple/cf/CFString.h")) return src;
      }
  }
  return {};
}

// Builds a shared object with clang, whose own constant-string builtin emits the records, and
// reads them here. The class word is bound to this process's class reference at link time.
TEST(CFStringConstant, CompilerBuiltRecordsReadInPlace) {
  if (testsupport::runCommand("command -v clang++ >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "clang++ not installed";
  std::filesystem::path const src = sourceDir();
  if (src.empty()) GTEST_SKIP() << "source tree not found";
  testsupport::TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  std::filesystem::path const dir = tmp.path();
  {
    std::ofstream f(dir / "lit.cpp");
    f << "#include \"apple/cf/CFString.h\"\n"
         "#ifndef CORVANTA_CF_BUILTIN_CFSTR\n#error no builtin\n#endif\n"
         "extern \"C\" CFStringRef plainLiteral() { return CFSTR(\"plain text\"); }\n"
         "extern \"C\" CFStringRef wideLiteral() { return CFSTR(\"\\u0416\\u00E9!\"); }\n"
         "extern \"C\" CFStringRef emptyLiteral() { return CFSTR(\"\"); }\n";
  }
  char addr[32];
  std::snprintf(addr, sizeof addr, "%p", static_cast<void*>(__CFConstantStringClassReference));
  std::string const cmd = "clang++ -std=c++20 -shared -fPIC -O1 -I'" + src.string() + "' -o '" +
                          (dir / "lit.so").string() + "' '" + (dir / "lit.cpp").string() +
                          "' -Wl,--defsym=__CFConstantStringClassReference=" + addr;
  ASSERT_EQ(testsupport::runCommand(cmd.c_str()), 0) << cmd;
  void* lib = dlopen((dir / "lit.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Fn = CFStringRef (*)();
  auto plain = reinterpret_cast<Fn>(dlsym(lib, "plainLiteral"));
  auto wide = reinterpret_cast<Fn>(dlsym(lib, "wideLiteral"));
  auto empty = reinterpret_cast<Fn>(dlsym(lib, "emptyLiteral"));
  ASSERT_TRUE(plain && wide && empty);

  EXPECT_TRUE(port::cf::isConstantString(plain()));
  expectConstantReads(plain(), u"plain text", false);
  EXPECT_EQ(reinterpret_cast<port::cf::ConstantString const*>(wide())->flags, 0x7D0u);
  expectConstantReads(wide(), u"\u0416\u00E9!", true);
  expectConstantReads(empty(), u"", false);
  dlclose(lib);
}

// Both kinds of string keep their character pointer and count at the same offsets.
TEST(CFStringConstant, DynamicStringsExposeUnitsAtConstantOffsets) {
  Owned s = own(str(u"abc\u0416"));
  auto const* raw = reinterpret_cast<unsigned char const*>(s.get());
  void const* units;
  std::uint64_t count;
  std::memcpy(&units, raw + offsetof(port::cf::ConstantString, chars), sizeof units);
  std::memcpy(&count, raw + offsetof(port::cf::ConstantString, length), sizeof count);
  EXPECT_EQ(units, static_cast<void const*>(CFStringGetCharactersPtr(static_cast<CFStringRef>(s.get()))));
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(CFStringGetCharactersPtr(static_cast<CFStringRef>(s.get()))[4], 0);  // kept terminated
}

using StringChangeDeathTest = testing::Test;

TEST(StringChangeDeathTest, ChangingAnythingButADynamicStringEndsTheProcess) {
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  char const* const msg = "ostrel: изменение неизменяемой строки CF\n";
  auto target = reinterpret_cast<CFMutableStringRef>(const_cast<__CFString*>(CFSTR("fixed")));
  static port::cf::Object other(&kArrayLike);
  auto otherTarget = reinterpret_cast<CFMutableStringRef>(&other);
  EXPECT_EXIT(CFStringAppend(target, CFSTR("x")), testing::KilledBySignal(SIGABRT), msg);
  EXPECT_EXIT(CFStringAppendCString(target, "x", kCFStringEncodingUTF8), testing::KilledBySignal(SIGABRT),
              msg);
  EXPECT_EXIT(CFStringDelete(target, CFRangeMake(0, 1)), testing::KilledBySignal(SIGABRT), msg);
  EXPECT_EXIT(CFStringUppercase(target, nullptr), testing::KilledBySignal(SIGABRT), msg);
  EXPECT_EXIT(CFStringAppendFormat(target, nullptr, CFSTR("%d"), 1), testing::KilledBySignal(SIGABRT), msg);
  EXPECT_EXIT(CFStringAppend(nullptr, CFSTR("x")), testing::KilledBySignal(SIGABRT), msg);
  EXPECT_EXIT(CFStringAppend(otherTarget, CFSTR("x")), testing::KilledBySignal(SIGABRT), msg);
  // A null C string changes nothing, so it is no change of a constant either.
  CFStringAppendCString(target, nullptr, kCFStringEncodingUTF8);
  EXPECT_EQ(textOf(target), u"fixed");
}

// ---- UTF-8 and UTF-16 ----

TEST(CFText, Utf8DecodingTable) {
  struct Case {
    char const* name;
    std::vector<unsigned char> in;
    std::u16string out;
  } const cases[] = {
      {"ascii", {'a', 'b'}, u"ab"},
      {"two bytes", {0xC3, 0xA9}, u"\u00E9"},
      {"three bytes", {0xE2, 0x82, 0xAC}, u"\u20AC"},
      {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},
      {"lone continuation", {0x80}, u"\uFFFD"},
      {"continuations in a row", {'a', 0xBF, 0x80, 'b'}, u"a\uFFFD\uFFFDb"},
      {"cut by a non-continuation", {0xE2, 0x82, 0x41}, {0x0082, 0x0041}},
      {"truncated at end", {0xC3}, {0x0003}},
      {"truncated three at end", {0x41, 0xE2, 0x82}, {0x0041, 0x0082}},
      {"truncated four at end", {0xF0, 0x9F, 0x98}, {0x07D8}},
      {"overlong slash", {0xC0, 0xAF}, u"/"},
      {"overlong nul", {0xC0, 0x80}, std::u16string(1, u'\0')},
      {"overlong three", {0xE0, 0x80, 0xAF}, u"/"},
      {"encoded high surrogate", {0xED, 0xA0, 0x80}, {0xD800}},
      {"encoded low surrogate", {0xED, 0xBF, 0xBF}, {0xDFFF}},
      {"beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {0xDC00, 0xDC00}},
      {"lead F8 keeps three bits", {0xF8, 0x80, 0x80, 0x80}, std::u16string(1, u'\0')},
      {"lead FF", {0xFF, 0xBF, 0xBF, 0xBF}, {0xDFBF, 0xDFFF}},
      {"lead then lead", {0xC3, 0xC3, 0xA9}, {0x0003, 0x00E9}},
      {"overlong four", {0xF0, 0x80, 0x80, 0xAF}, u"/"},
      {"four bytes then ascii", {0xF0, 0x90, 0x80, 0x80, 'z'}, u"\U00010000z"},
      {"empty", {}, u""},
  };
  for (auto const& c : cases) {
    Exact e(c.in);
    EXPECT_EQ(fromUtf8(e.chars(), e.size), c.out) << c.name;
    // The creation path reads the same bytes the same way.
    Owned s = own(CFStringCreateWithBytes(nullptr, e.bytes.get(), static_cast<CFIndex>(e.size),
                                          kCFStringEncodingUTF8, false));
    EXPECT_EQ(textOf(s.get()), c.out) << c.name;
    // An 8-bit constant record holding the same bytes reads the same, length included.
    port::cf::ConstantString const rec = {__CFConstantStringClassReference, port::cf::kConstantUtf8, 0,
                                          e.bytes.get(), e.size};
    auto const k = reinterpret_cast<CFStringRef>(&rec);
    EXPECT_EQ(CFStringGetLength(k), static_cast<CFIndex>(c.out.size())) << c.name;
    EXPECT_EQ(textOf(k), c.out) << c.name;
    if (!c.out.empty()) {
      EXPECT_EQ(CFStringGetCharacterAtIndex(k, static_cast<CFIndex>(c.out.size() - 1)), c.out.back())
          << c.name;
    }
  }
}

TEST(CFText, Utf8EncodingTable) {
  struct Case {
    std::u16string in;
    std::string out;
  } const cases[] = {
      {u"a", "a"},
      {{0x7F}, "\x7F"},
      {{0x80}, "\xC2\x80"},
      {{0x7FF}, "\xDF\xBF"},
      {{0x800}, "\xE0\xA0\x80"},
      {{0xFFFF}, "\xEF\xBF\xBF"},
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},
      {{0xD800}, "\xED\xA0\x80"},
      {{0xD800, 0x41},
       "\xED\xA0\x80"
       "A"},
      {{0xDC00}, "\xED\xB0\x80"},
      {{0xDC00, 0xD800}, "\xED\xB0\x80\xED\xA0\x80"},
      {{0xD800, 0xD800, 0xDC00}, "\xED\xA0\x80\xF0\x90\x80\x80"},
      {std::u16string(1, u'\0'), std::string(1, '\0')},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(toUtf8(c.in), c.out);
    // CFStringGetCString measures before it writes: exactly enough room, and one byte short.
    Owned s = own(str(c.in));
    std::unique_ptr<char[]> buf(new char[c.out.size() + 1]);
    EXPECT_TRUE(CFStringGetCString(static_cast<CFStringRef>(s.get()), buf.get(),
                                   static_cast<CFIndex>(c.out.size() + 1), kCFStringEncodingUTF8));
    EXPECT_EQ(std::string(buf.get(), c.out.size()), c.out);
    EXPECT_EQ(buf[c.out.size()], 0);
    EXPECT_FALSE(CFStringGetCString(static_cast<CFStringRef>(s.get()), buf.get(),
                                    static_cast<CFIndex>(c.out.size()), kCFStringEncodingUTF8));
    EXPECT_EQ(buf[0], 0);
  }

  // Every scalar value survives a round trip.
  std::u16string all;
  for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 1 : 97)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    if (cp <= 0xFFFF) {
      all.push_back(static_cast<char16_t>(cp));
    } else {
      all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  std::string const bytes = toUtf8(all);
  EXPECT_EQ(fromUtf8(bytes.data(), bytes.size()), all);
}

TEST(CFText, DecodingByEncodingTable) {
  struct Case {
    char const* name;
    CFStringEncoding enc;
    std::vector<unsigned char> in;
    std::u16string out;
  } const cases[] = {
      {"ascii plain", kCFStringEncodingASCII, {'h', 'i'}, u"hi"},
      {"ascii holding UTF-8", kCFStringEncodingASCII, {0xC3, 0xA9}, u"\u00E9"},
      {"ascii holding Latin-1", kCFStringEncodingASCII, {0xE9, 0x41}, {0x00E9, 0x0041}},
      {"ascii truncated UTF-8", kCFStringEncodingASCII, {0x41, 0xC3}, {0x0041, 0x00C3}},
      {"ascii F8 fails the check",
       kCFStringEncodingASCII,
       {0xF8, 0x80, 0x80, 0x80},
       {0xF8, 0x80, 0x80, 0x80}},
      {"ascii four-byte UTF-8", kCFStringEncodingASCII, {0xF0, 0x9F, 0x98, 0x80}, u"\U0001F600"},
      {"ascii 7-bit control", kCFStringEncodingASCII, {0x01, 0x7F}, {0x01, 0x7F}},
      {"unicode BE mark", kCFStringEncodingUnicode, {0xFE, 0xFF, 0x00, 0x41}, u"A"},
      {"unicode LE mark", kCFStringEncodingUnicode, {0xFF, 0xFE, 0x41, 0x00}, u"A"},
      {"unicode no mark", kCFStringEncodingUnicode, {0x41, 0x00}, u"A"},
      {"unicode odd count", kCFStringEncodingUnicode, {0x41, 0x00, 0x42}, u"A"},
      {"unicode single byte", kCFStringEncodingUnicode, {0x41}, u""},
      {"unicode mark only", kCFStringEncodingUnicode, {0xFE, 0xFF}, u""},
      {"unicode BE mark odd", kCFStringEncodingUnicode, {0xFE, 0xFF, 0x04, 0x16, 0x00}, u"\u0416"},
      {"BE ignores marks", kCFStringEncodingUTF16BE, {0xFF, 0xFE, 0x04, 0x16}, {0xFFFE, 0x0416}},
      {"LE ignores marks", kCFStringEncodingUTF16LE, {0xFF, 0xFE, 0x16, 0x04}, {0xFEFF, 0x0416}},
      {"LE odd count", kCFStringEncodingUTF16LE, {0x3D, 0xD8, 0x00, 0xDE, 0x99}, {0xD83D, 0xDE00}},
      {"mac roman", kCFStringEncodingMacRoman, {0x8E, 0xFF}, {0x8E, 0xFF}},
      {"latin1", kCFStringEncodingISOLatin1, {0xE9, 0x00, 0xC3, 0xA9}, {0xE9, 0x00, 0xC3, 0xA9}},
      {"windows latin1", kCFStringEncodingWindowsLatin1, {0x80}, {0x80}},
      {"nextstep", kCFStringEncodingNextStepLatin, {0xC3, 0xA9}, {0xC3, 0xA9}},
      {"unknown number", 0x0C01, {0xD0, 0x96}, {0xD0, 0x96}},
      {"utf8", kCFStringEncodingUTF8, {0xD0, 0x96}, u"\u0416"},
  };
  for (auto const& c : cases) {
    Exact e(c.in);
    Owned s = own(CFStringCreateWithBytes(nullptr, e.bytes.get(), static_cast<CFIndex>(e.size), c.enc, true));
    EXPECT_EQ(textOf(s.get()), c.out) << c.name;
  }
  EXPECT_EQ(CFStringCreateWithBytes(nullptr, nullptr, 3, kCFStringEncodingUTF8, false), nullptr);
  Owned empty = own(CFStringCreateWithBytes(nullptr, nullptr, 0, kCFStringEncodingUTF8, false));
  ASSERT_NE(empty.get(), nullptr);
  EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(empty.get())), 0);
}

TEST(CFText, CreationFromCStrings) {
  EXPECT_EQ(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8), nullptr);
  EXPECT_EQ(CFStringCreateWithCStringNoCopy(nullptr, nullptr, kCFStringEncodingUTF8, nullptr), nullptr);
  Owned a = own(CFStringCreateWithCString(nullptr, "\xC3\xA9t\xC3\xA9", kCFStringEncodingUTF8));
  EXPECT_EQ(textOf(a.get()), u"\u00E9t\u00E9");
  Owned b = own(CFStringCreateWithCString(nullptr, "\xC3\xA9", kCFStringEncodingISOLatin1));
  EXPECT_EQ(textOf(b.get()), (std::u16string{0xC3, 0xA9}));

  // The default deallocator hands the buffer to free (the leak checker sees if it does not);
  // kCFAllocatorNull leaves it to the caller.
  char* owned = strdup("given away");
  Owned c = own(CFStringCreateWithCStringNoCopy(nullptr, owned, kCFStringEncodingUTF8, kCFAllocatorDefault));
  EXPECT_EQ(textOf(c.get()), u"given away");
  char* kept = strdup("kept");
  Owned d = own(CFStringCreateWithCStringNoCopy(nullptr, kept, kCFStringEncodingUTF8, kCFAllocatorNull));
  EXPECT_STREQ(kept, "kept");
  kept[0] = 'K';
  EXPECT_EQ(textOf(d.get()), u"kept");
  std::free(kept);

  Owned e = own(port::cf::makeString(std::string("\xD0\x96")));
  EXPECT_EQ(textOf(e.get()), u"\u0416");
  CFRelease(CFStringCreateMutable(nullptr, 0));
  EXPECT_EQ(CFStringGetSystemEncoding(), 0x08000100u);
}

// ---- conversion back to bytes ----

struct BytesCase {
  char const* name;
  std::u16string text;
  CFRange range;
  CFStringEncoding enc;
  UInt8 loss;
  bool external;
  CFIndex maxBytes;
  CFIndex converted;
  std::vector<unsigned char> bytes;
};

TEST(CFText, GetBytesTable) {
  BytesCase const cases[] = {
      {"ascii lossless stops", {0xE9}, {0, 1}, kCFStringEncodingASCII, 0, false, 16, 0, {}},
      {"ascii loss byte", {0xE9}, {0, 1}, kCFStringEncodingASCII, '?', false, 16, 1, {'?'}},
      {"ascii stops midway", {'a', 0xE9, 'b'}, {0, 3}, kCFStringEncodingASCII, 0, false, 16, 1, {'a'}},
      {"latin1 keeps E9",
       {'a', 0xE9, 0x416},
       {0, 3},
       kCFStringEncodingISOLatin1,
       '*',
       false,
       16,
       3,
       {'a', 0xE9, '*'}},
      {"mac roman as latin", {0xFF, 0x100}, {0, 2}, kCFStringEncodingMacRoman, 0, false, 16, 1, {0xFF}},
      {"unicode external",
       u"ABC",
       {0, 3},
       kCFStringEncodingUnicode,
       0,
       true,
       8,
       3,
       {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00, 0x43, 0x00}},
      {"unicode external cut",
       u"ABC",
       {0, 3},
       kCFStringEncodingUnicode,
       0,
       true,
       5,
       2,
       {0x41, 0x00, 0x42, 0x00}},
      {"unicode internal", u"AB", {0, 2}, kCFStringEncodingUnicode, 0, false, 8, 2, {0x41, 0, 0x42, 0}},
      {"utf16 BE", {0x416, 'a'}, {0, 2}, kCFStringEncodingUTF16BE, 0, true, 8, 2, {0x04, 0x16, 0x00, 0x61}},
      {"utf16 LE", {0x416}, {0, 1}, kCFStringEncodingUTF16LE, 0, true, 8, 1, {0x16, 0x04}},
      {"utf8 whole", {0xE9, 'x'}, {0, 2}, kCFStringEncodingUTF8, 0, false, 8, 2, {0xC3, 0xA9, 'x'}},
      {"utf8 cut between units", {'a', 0xE9, 'x'}, {0, 3}, kCFStringEncodingUTF8, 0, false, 2, 1, {'a'}},
      {"utf8 pair does not fit", {'a', 0xD83D, 0xDE00}, {0, 3}, kCFStringEncodingUTF8, 0, false, 3, 1, {'a'}},
      {"utf8 pair kept whole",
       {'a', 0xD83D, 0xDE00, 'b'},
       {0, 4},
       kCFStringEncodingUTF8,
       0,
       false,
       5,
       3,
       {'a', 0xF0, 0x9F, 0x98, 0x80}},
      {"utf8 lone high surrogate",
       {0xD83D, 'b', 'c'},
       {0, 3},
       kCFStringEncodingUTF8,
       0,
       false,
       4,
       2,
       {0xED, 0xA0, 0xBD, 'b'}},
      {"range inside", u"abcdef", {2, 2}, kCFStringEncodingASCII, 0, false, 8, 2, {'c', 'd'}},
      {"range past end", u"abcdef", {4, 100}, kCFStringEncodingASCII, 0, false, 8, 2, {'e', 'f'}},
      {"range beyond text", u"abc", {7, 2}, kCFStringEncodingASCII, 0, false, 8, 0, {}},
      {"negative location", u"abc", {-1, 2}, kCFStringEncodingASCII, 0, false, 8, 0, {}},
      {"zero max", u"abc", {0, 3}, kCFStringEncodingASCII, 0, false, 0, 0, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    Owned s = own(str(c.text));
    auto ref = static_cast<CFStringRef>(s.get());
    // A measuring call first, as callers do.
    CFIndex need = -1;
    CFIndex const measured = CFStringGetBytes(ref, c.range, c.enc, c.loss, c.external, nullptr, 0, &need);
    // One spare byte past the limit shows whether anything is written beyond it.
    std::vector<UInt8> buf(static_cast<std::size_t>(c.maxBytes) + 1, 0xAA);
    CFIndex used = -1;
    CFIndex const got =
        CFStringGetBytes(ref, c.range, c.enc, c.loss, c.external, buf.data(), c.maxBytes, &used);
    EXPECT_EQ(buf[static_cast<std::size_t>(c.maxBytes)], 0xAA);
    EXPECT_EQ(got, c.converted);
    EXPECT_EQ(used, static_cast<CFIndex>(c.bytes.size()));
    buf.resize(static_cast<std::size_t>(used));
    EXPECT_EQ(buf, c.bytes);
    EXPECT_GE(need, used);
    EXPECT_GE(measured, got);
  }
}

TEST(CFText, GetCStringAndItsBuffer) {
  Owned s = own(str(u"h\u00E9"));  // 3 bytes in UTF-8
  auto ref = static_cast<CFStringRef>(s.get());
  char buf[8];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_FALSE(CFStringGetCString(ref, buf, 3, kCFStringEncodingUTF8));
  EXPECT_EQ(buf[0], 0);
  EXPECT_TRUE(CFStringGetCString(ref, buf, 4, kCFStringEncodingUTF8));
  EXPECT_STREQ(buf, "h\xC3\xA9");
  EXPECT_TRUE(CFStringGetCString(ref, buf, 3, kCFStringEncodingISOLatin1));
  EXPECT_STREQ(buf, "h\xE9");
  std::memset(buf, 'x', sizeof buf);
  EXPECT_FALSE(CFStringGetCString(ref, buf, 8, kCFStringEncodingASCII));
  EXPECT_EQ(buf[0], 0);
  buf[0] = 'x';
  EXPECT_FALSE(CFStringGetCString(ref, buf, 0, kCFStringEncodingUTF8));
  EXPECT_FALSE(CFStringGetCString(ref, buf, -1, kCFStringEncodingUTF8));
  EXPECT_EQ(buf[0], 'x');
  EXPECT_FALSE(CFStringGetCString(ref, nullptr, 8, kCFStringEncodingUTF8));
  EXPECT_TRUE(CFStringGetCString(nullptr, buf, 1, kCFStringEncodingUTF8));
  EXPECT_STREQ(buf, "");
  EXPECT_TRUE(CFStringGetCString(CFSTR("k\xC3\xA9"), buf, 4, kCFStringEncodingUTF8));
  EXPECT_STREQ(buf, "k\xC3\xA9");
}

TEST(CFText, CStringPtrCache) {
  CFMutableStringRef s = port::cf::makeString(std::u16string(u"\u00E9"));
  EXPECT_EQ(CFStringGetCStringPtr(s, kCFStringEncodingASCII), nullptr);
  char const* p = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "\xC3\xA9");
  // One cache per string: a later accepted encoding gets the cached form.
  EXPECT_EQ(CFStringGetCStringPtr(s, kCFStringEncodingASCII), p);
  EXPECT_EQ(CFStringGetCStringPtr(s, kCFStringEncodingUnicode), nullptr);
  EXPECT_EQ(CFStringGetCStringPtr(s, kCFStringEncodingUTF16BE), nullptr);
  // Every change empties it.
  CFStringAppendCString(s, "!", kCFStringEncodingUTF8);
  p = CFStringGetCStringPtr(s, kCFStringEncodingISOLatin1);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "\xE9!");
  CFStringUppercase(s, nullptr);
  EXPECT_STREQ(CFStringGetCStringPtr(s, kCFStringEncodingUTF8), "\xC3\x89!");
  CFStringDelete(s, CFRangeMake(0, 1));
  EXPECT_STREQ(CFStringGetCStringPtr(s, kCFStringEncodingMacRoman), "!");
  CFStringAppend(s, CFSTR("\xD0\x96"));
  EXPECT_EQ(CFStringGetCStringPtr(s, kCFStringEncodingWindowsLatin1), nullptr);
  EXPECT_STREQ(CFStringGetCStringPtr(s, kCFStringEncodingNextStepLatin), nullptr);
  EXPECT_STREQ(CFStringGetCStringPtr(s, kCFStringEncodingUTF8), "!\xD0\x96");
  CFRelease(s);

  port::cf::Object arr(&kArrayLike);
  EXPECT_EQ(CFStringGetCStringPtr(reinterpret_cast<CFStringRef>(&arr), kCFStringEncodingUTF8), nullptr);
  EXPECT_EQ(CFStringGetCStringPtr(nullptr, kCFStringEncodingUTF8), nullptr);
  EXPECT_EQ(CFStringGetCStringPtr(CFSTR("k"), kCFStringEncodingUnicode), nullptr);
  EXPECT_STREQ(CFStringGetCStringPtr(CFSTR("k\xC3\xA9"), kCFStringEncodingMacRoman), "k\xC3\xA9");
}

// ---- changes, queries, search ----

TEST(CFString, ChangesAndRanges) {
  CFMutableStringRef s = CFStringCreateMutable(nullptr, 3);
  CFStringAppend(s, CFSTR("abc"));
  CFStringAppend(s, s);
  EXPECT_EQ(textOf(s), u"abcabc");
  CFStringAppend(s, nullptr);
  CFStringAppendCString(s, nullptr, kCFStringEncodingUTF8);
  EXPECT_EQ(textOf(s), u"abcabc");
  port::cf::Object arr(&kArrayLike);
  CFStringAppend(s, reinterpret_cast<CFStringRef>(&arr));
  EXPECT_EQ(textOf(s), u"abcabc<CFArray>");

  struct Case {
    CFRange range;
    std::u16string rest;
  } const deletes[] = {
      {{0, 0}, u"abcdef"}, {{1, 2}, u"adef"},    {{4, 100}, u"abcd"},  {{6, 1}, u"abcdef"},
      {{9, 1}, u"abcdef"}, {{-2, 3}, u"abcdef"}, {{2, -1}, u"abcdef"},
  };
  for (auto const& d : deletes) {
    CFMutableStringRef t = port::cf::makeString(std::u16string(u"abcdef"));
    CFStringDelete(t, d.range);
    EXPECT_EQ(textOf(t), d.rest) << d.range.location << "," << d.range.length;
    Owned sub = own(CFStringCreateWithSubstring(nullptr, CFSTR("abcdef"), d.range));
    std::u16string const all = u"abcdef";
    std::size_t const removed = all.size() - d.rest.size();
    EXPECT_EQ(textOf(sub.get()), removed ? all.substr(d.range.location, removed) : u"");
    CFRelease(t);
  }
  Owned tail = own(CFStringCreateWithSubstring(nullptr, CFSTR("abcdef"), CFRangeMake(3, 50)));
  EXPECT_EQ(textOf(tail.get()), u"def");
  CFRelease(s);
}

TEST(CFString, UppercaseTable) {
  struct Case {
    char16_t in, out;
  } const cases[] = {
      // ASCII and Latin-1
      {u'a', u'A'},
      {u'z', u'Z'},
      {u'A', u'A'},
      {u'{', u'{'},
      {u'`', u'`'},
      {0xE0, 0xC0},
      {0xE9, 0xC9},
      {0xFE, 0xDE},
      {0xF7, 0xF7},
      {0xFF, 0x178},
      {0xDF, 0xDF},
      {0xB5, 0xB5},
      {0xC9, 0xC9},
      {0xAA, 0xAA},
      // Latin Extended-A
      {0x100, 0x100},
      {0x101, 0x100},
      {0x107, 0x106},
      {0x130, 0x130},
      {0x131, 0x49},
      {0x133, 0x132},
      {0x137, 0x136},
      {0x138, 0x138},
      {0x139, 0x139},
      {0x13A, 0x139},
      {0x142, 0x141},
      {0x148, 0x147},
      {0x149, 0x149},
      {0x14A, 0x14A},
      {0x14B, 0x14A},
      {0x153, 0x152},
      {0x177, 0x176},
      {0x178, 0x178},
      {0x179, 0x179},
      {0x17A, 0x179},
      {0x17E, 0x17D},
      {0x17F, 0x53},
      // Cyrillic
      {0x430, 0x410},
      {0x436, 0x416},
      {0x44F, 0x42F},
      {0x450, 0x400},
      {0x451, 0x401},
      {0x45F, 0x40F},
      {0x410, 0x410},
      {0x461, 0x460},
      {0x481, 0x480},
      {0x482, 0x482},
      {0x489, 0x489},
      {0x48B, 0x48A},
      {0x4BF, 0x4BE},
      {0x4C0, 0x4C0},
      {0x4C1, 0x4C1},
      {0x4C2, 0x4C1},
      {0x4CE, 0x4CD},
      {0x4CF, 0x4C0},
      {0x4D1, 0x4D0},
      {0x52F, 0x52E},
      {0x530, 0x530},
      // untouched elsewhere
      {0x3B1, 0x3B1},
      {0xFF41, 0xFF41},
      {0xD83D, 0xD83D},
  };
  std::u16string in, out;
  for (auto const& c : cases) {
    EXPECT_EQ(port::cf::upper(c.in), c.out) << std::hex << int(c.in);
    in.push_back(c.in);
    out.push_back(c.out);
  }
  CFMutableStringRef s = port::cf::makeString(in);
  CFStringUppercase(s, nullptr);
  EXPECT_EQ(textOf(s), out);
  CFRelease(s);
}

TEST(CFString, QueriesOnAnyObject) {
  Owned s = own(str(u"x\u0416"));
  auto ref = static_cast<CFStringRef>(s.get());
  EXPECT_EQ(CFStringGetCharacterAtIndex(ref, 1), 0x416);
  EXPECT_EQ(CFStringGetCharacterAtIndex(ref, -1), 0);
  EXPECT_EQ(CFStringGetCharacterAtIndex(ref, 2), 0);
  EXPECT_EQ(CFStringGetCharacterAtIndex(nullptr, 0), 0);
  EXPECT_EQ(CFStringGetLength(nullptr), 0);
  EXPECT_EQ(CFStringGetCharactersPtr(nullptr), nullptr);
  port::cf::Object arr(&kArrayLike);
  EXPECT_EQ(CFStringGetCharactersPtr(reinterpret_cast<CFStringRef>(&arr)), nullptr);
  EXPECT_EQ(CFStringGetLength(reinterpret_cast<CFStringRef>(&arr)), 9);  // "<CFArray>"

  struct Int {
    char const* text;
    SInt32 value;
  } const ints[] = {
      {" -42x", -42},
      {"abc", 0},
      {"", 0},
      {"+17", 17},
      {"\t\n 8", 8},
      {"12 34", 12},
      {"0x1F", 0},
      {"007", 7},
      {"4294967297", 1},
      {"-2147483648", -2147483647 - 1},
      {"\xD0\x96"
       "5",
       0},
  };
  for (auto const& i : ints) {
    Owned t = own(CFStringCreateWithCString(nullptr, i.text, kCFStringEncodingUTF8));
    EXPECT_EQ(CFStringGetIntValue(static_cast<CFStringRef>(t.get())), i.value) << i.text;
  }
  EXPECT_EQ(CFStringGetIntValue(nullptr), 0);
  EXPECT_EQ(CFStringGetIntValue(CFSTR("  99 bottles")), 99);
}

TEST(CFString, InlineBufferReads) {
  Owned s = own(str(u"abcdef"));
  auto ref = static_cast<CFStringRef>(s.get());
  midp::CFStringInlineBuffer b{};
  b.theString = ref;
  b.directBuffer = CFStringGetCharactersPtr(ref);
  b.rangeStart = 2;
  b.rangeLength = 3;
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&b, 0), u'c');
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&b, 2), u'e');
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&b, 3), 0);
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&b, -1), 0);
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(nullptr, 0), 0);
  b.rangeLength = 10;  // a range past the text reads 0, never beyond the units
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&b, 3), u'f');
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&b, 4), 0);
  b.rangeStart = -1;
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&b, 0), 0);
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&b, 1), u'a');
  // Without a direct pointer the text is read, and positions outside it give 0.
  midp::CFStringInlineBuffer c{};
  c.theString = CFSTR("k\xC3\xA9y");
  c.rangeStart = 1;
  c.rangeLength = 5;
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&c, 0), 0xE9);
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&c, 1), u'y');
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&c, 2), 0);
  c.rangeStart = -3;
  EXPECT_EQ(CFStringGetCharacterFromInlineBuffer(&c, 0), 0);
}

TEST(CFString, FindWithEveryOptionMix) {
  constexpr CFOptionFlags I = kCFCompareCaseInsensitive, B = kCFCompareBackwards, A = kCFCompareAnchored;
  struct Case {
    std::u16string text, search;
    CFOptionFlags options;
    CFIndex location, length;
  } const cases[] = {
      {u"abab", u"ab", 0, 0, 2},
      {u"abab", u"ab", B, 2, 2},
      {u"abab", u"ab", A, 0, 2},
      {u"abab", u"ab", A | B, 2, 2},
      {u"xab", u"AB", I, 1, 2},
      {u"xab", u"AB", 0, -1, 0},
      {u"xAbab", u"aB", I | B, 3, 2},
      {u"xAbab", u"aB", I | A, -1, 0},
      {u"xAbab", u"aB", I | A | B, 3, 2},
      {u"ABx", u"ab", I | A, 0, 2},
      {u"abx", u"ab", A | B, -1, 0},
      {u"abc", u"", 0, -1, 0},
      {u"", u"", 0, -1, 0},
      {u"", u"a", B, -1, 0},
      {u"ab", u"abc", 0, -1, 0},
      {u"abc", u"abc", A | B, 0, 3},
      {u"aaa", u"aa", 0, 0, 2},
      {u"aaa", u"aa", B, 1, 2},
      {u"\u00E9\u00C9", u"\u00C9", I, 1, 1},  // only A-Z fold
      {u"\u0416\u0436", u"\u0436", I, 1, 1},
      {u"x\U0001F600y", u"\U0001F600", 0, 1, 2},
      {u"abAB", u"ab", I | B | kCFCompareNumerically | 0x1000, 2, 2},  // unknown bits ignored
  };
  for (auto const& c : cases) {
    Owned t = own(str(c.text)), s = own(str(c.search));
    CFRange r = CFStringFind(static_cast<CFStringRef>(t.get()), static_cast<CFStringRef>(s.get()), c.options);
    EXPECT_EQ(r.location, c.location) << toUtf8(c.text) << " / " << toUtf8(c.search) << " opt " << c.options;
    EXPECT_EQ(r.length, c.length) << toUtf8(c.text) << " / " << toUtf8(c.search) << " opt " << c.options;
  }
  CFRange r = CFStringFind(nullptr, CFSTR("a"), 0);
  EXPECT_EQ(r.location, kCFNotFound);
  r = CFStringFind(CFSTR("caf\xC3\xA9!"), CFSTR("\xC3\xA9"), 0);
  EXPECT_EQ(r.location, 3);
  EXPECT_EQ(r.length, 1);
}

}  // namespace
