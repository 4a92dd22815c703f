#include "apple/bundle/CFBundle.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "apple/files/Files.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/PlayerFolder.h"

namespace cf = port::cf;
using gamecopy::GameCopy;
using gamecopy::PlistValue;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

void clearLanguages() {
  for (char const* v : {"OSTREL_LANG", "LANGUAGE", "LC_ALL", "LANG"}) ::unsetenv(v);
}

std::vector<std::string> strings(CFArrayRef array) {
  std::vector<std::string> out;
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
    out.push_back(cf::utf8(CFArrayGetValueAtIndex(array, i)));
  return out;
}

// Opens the copy as the main bundle; each test gets its own archive.
class Bundle : public testing::Test {
 protected:
  void openCopy(GameCopy const& copy) {
    std::string ipa = copy.writeIpa(tmp_ / ("copy" + std::to_string(++n_) + ".ipa"));
    std::string err;
    ASSERT_TRUE(port::files::openGame(ipa, &err)) << err;
  }
  void TearDown() override { clearLanguages(); }

  gamecopy::TempDir tmp_;
  int n_ = 0;
};

std::string pathOf(CFURLRef url) { return cf::urlPath(url); }

}  // namespace

TEST(Languages, FromTheEnvironment) {
  struct Case {
    std::vector<std::pair<char const*, char const*>> env;
    std::vector<std::string> expected;
  } const cases[] = {
      {{}, {"en"}},
      {{{"LANGUAGE", "ru_RU.UTF-8:de"}, {"LANG", "C"}}, {"ru_RU", "ru", "de", "en"}},
      {{{"OSTREL_LANG", "fr@euro"}}, {"fr", "en"}},
      {{{"OSTREL_LANG", "de_AT"},
        {"LANGUAGE", "de:en_GB"},
        {"LC_ALL", "pt_BR.UTF-8"},
        {"LANG", "en_US.UTF-8"}},
       {"de_AT", "de", "en_GB", "en", "pt_BR", "pt", "en_US"}},
      {{{"LANGUAGE", "::POSIX:C.UTF-8:.x:@y"}, {"LANG", ""}}, {"en"}},
      {{{"LANG", "sr_RS@latin"}}, {"sr_RS", "sr", "en"}},
  };
  for (auto const& c : cases) {
    clearLanguages();
    for (auto const& [k, v] : c.env) ::setenv(k, v, 1);
    EXPECT_EQ(cf::preferredLanguages(), c.expected);
    CFArrayRef list = CFLocaleCopyPreferredLanguages();
    EXPECT_EQ(strings(list), c.expected);
    CFRelease(list);
  }
  clearLanguages();
}

TEST(Languages, CurrentLocale) {
  clearLanguages();
  ::setenv("LANG", "ru_RU.UTF-8", 1);
  CFLocaleRef locale = CFLocaleCopyCurrent();
  CFTypeRef code = CFLocaleGetValue(locale, kCFLocaleLanguageCode);
  EXPECT_EQ(cf::utf8(code), "ru");
  EXPECT_EQ(CFLocaleGetValue(locale, CFSTR("kCFLocaleLanguageCode")), code) << "one string per language";
  EXPECT_EQ(CFLocaleGetValue(locale, CFSTR("kCFLocaleCountryCode")), nullptr);
  EXPECT_EQ(CFLocaleGetValue(nullptr, kCFLocaleLanguageCode), nullptr);
  EXPECT_EQ(cf::utf8(locale), "<CFLocale>");
  CFRelease(locale);
  ::setenv("LANG", "en", 1);
  CFLocaleRef en = CFLocaleCopyCurrent();
  EXPECT_EQ(cf::utf8(CFLocaleGetValue(en, kCFLocaleLanguageCode)), "en");
  CFRelease(en);
  clearLanguages();
  EXPECT_EQ(cf::utf8(kCFBundleVersionKey), "CFBundleVersion");
  EXPECT_EQ(cf::utf8(kCFRunLoopCommonModes), "kCFRunLoopCommonModes");
}

TEST(Urls, PathComponents) {
  struct Case {
    char const* path;  // null: a null URL
    std::string deleted;
    std::string appended;  // with "c"
  } const cases[] = {
      {"/a/b/", "/a", "/a/b/c"}, {"/a", "/", "/a/c"},      {"a", ".", "a/c"},     {"/", "/", "/c"},
      {"//", "/", "//c"},        {"a/b//", "a", "a/b//c"}, {nullptr, ".", "./c"}, {"", ".", "/c"},
  };
  for (auto const& c : cases) {
    CFURLRef url = c.path ? reinterpret_cast<CFURLRef>(new cf::URLObject(c.path, false)) : nullptr;
    CFURLRef del = CFURLCreateCopyDeletingLastPathComponent(nullptr, url);
    CFURLRef app = CFURLCreateCopyAppendingPathComponent(nullptr, url, CFSTR("c"), false);
    EXPECT_EQ(pathOf(del), c.deleted) << (c.path ? c.path : "null");
    EXPECT_EQ(pathOf(app), c.appended) << (c.path ? c.path : "null");
    EXPECT_TRUE(static_cast<cf::URLObject const*>(static_cast<void const*>(del))->isDirectory);
    EXPECT_FALSE(static_cast<cf::URLObject const*>(static_cast<void const*>(app))->isDirectory);
    CFRelease(del);
    CFRelease(app);
    CFRelease(url);
  }
  CFURLRef url = reinterpret_cast<CFURLRef>(new cf::URLObject("/ab", true));
  EXPECT_EQ(cf::utf8(url), "file:///ab");
  CFURLRef dir = CFURLCreateCopyAppendingPathComponent(nullptr, url, CFSTR("\u00e9"), true);
  EXPECT_EQ(pathOf(dir), "/ab/\xc3\xa9");
  EXPECT_TRUE(static_cast<cf::URLObject const*>(static_cast<void const*>(dir))->isDirectory);
  CFRelease(dir);
  UInt8 buf[8];
  std::fill(std::begin(buf), std::end(buf), 'z');
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, buf, 3)) << "no room for the terminator";
  EXPECT_EQ(buf[0], 'z');
  EXPECT_TRUE(CFURLGetFileSystemRepresentation(url, true, buf, 4));
  EXPECT_STREQ(reinterpret_cast<char*>(buf), "/ab");
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, buf, 0));
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, nullptr, 8));
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(nullptr, true, buf, 8));
  EXPECT_FALSE(CFURLGetFileSystemRepresentation(reinterpret_cast<CFURLRef>(CFSTR("/ab")), true, buf, 8));
  CFRelease(url);
  EXPECT_EQ(cf::urlPath(CFSTR("/x")), "");
}

TEST(Objects, ArraysDictionariesNumbers) {
  CFNumberRef n = cf::makeNumber(-42);
  EXPECT_EQ(cf::utf8(n), "-42");
  EXPECT_EQ(cf::numberValue(n), -42);
  EXPECT_EQ(cf::numberValue(nullptr), 0);
  EXPECT_EQ(cf::numberValue(CFSTR("5")), 0);
  CFDictionaryRef d =
      cf::makeDictionary({{cf::makeString(std::string("k")), n},
                          {cf::makeString(std::string("k")), cf::makeNumber(2)},
                          {cf::makeString(std::string("s")), cf::makeString(std::string("v"))}});
  EXPECT_EQ(cf::dictionaryValue(d, CFSTR("k")), n) << "first pair wins";
  EXPECT_EQ(cf::utf8(cf::dictionaryValue(d, CFSTR("s"))), "v");
  EXPECT_EQ(cf::dictionaryValue(d, CFSTR("x")), nullptr);
  EXPECT_EQ(cf::dictionaryValue(n, CFSTR("k")), nullptr);
  EXPECT_EQ(cf::dictionaryValue(nullptr, CFSTR("k")), nullptr);
  EXPECT_EQ(cf::utf8(d), "<CFDictionary>");
  CFArrayRef a = cf::makeArray({cf::makeNumber(1), d});
  EXPECT_EQ(CFArrayGetCount(a), 2);
  EXPECT_EQ(CFArrayGetValueAtIndex(a, 1), d);
  EXPECT_EQ(CFArrayGetValueAtIndex(a, 2), nullptr);
  EXPECT_EQ(CFArrayGetValueAtIndex(a, -1), nullptr);
  EXPECT_EQ(CFArrayGetCount(nullptr), 0);
  EXPECT_EQ(CFArrayGetValueAtIndex(nullptr, 0), nullptr);
  EXPECT_EQ(CFArrayGetCount(reinterpret_cast<CFArrayRef>(d)), 0);
  EXPECT_EQ(cf::utf8(a), "<CFArray>");
  CFRelease(a);  // releases the dictionary and everything in it (the sanitizer build checks)
}

TEST_F(Bundle, InfoDictionaryFollowsTheCopy) {
  GameCopy first;
  first.info().set("Count", PlistValue::integer(7)).set("Flag", PlistValue::boolean(true));
  first.info().set("Name", PlistValue::string("\xd0\x98\xd0\xbc\xd1\x8f"));
  openCopy(first);
  CFTypeRef version = CFBundleGetValueForInfoDictionaryKey(CFBundleGetMainBundle(), kCFBundleVersionKey);
  EXPECT_EQ(cf::utf8(version), "1.1.48");
  EXPECT_EQ(cf::infoString("CFBundleVersion"), "1.1.48");
  EXPECT_EQ(cf::infoString("Name"), "\xd0\x98\xd0\xbc\xd1\x8f");
  EXPECT_EQ(cf::infoString("Count"), "") << "not a string";
  EXPECT_EQ(cf::infoString("Missing"), "");
  EXPECT_EQ(cf::numberValue(CFBundleGetValueForInfoDictionaryKey(nullptr, CFSTR("Count"))), 7);
  EXPECT_EQ(cf::numberValue(CFBundleGetValueForInfoDictionaryKey(nullptr, CFSTR("Flag"))), 1);
  EXPECT_EQ(CFBundleGetMainBundle(), CFBundleGetMainBundle());

  GameCopy second;
  second.info().set("CFBundleVersion", PlistValue::string("2.0"));
  openCopy(second);
  EXPECT_EQ(cf::infoString("CFBundleVersion"), "2.0");
  EXPECT_EQ(cf::utf8(version), "1.1.48") << "values of the earlier copy stay valid";

  struct Broken {
    char const* name;
    std::string bytes;
  } const broken[] = {
      {"XML", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"},
      {"top-level array", gamecopy::writeBinaryPlist(PlistValue::array({PlistValue::string("x")}))},
      {"truncated", gamecopy::writeBinaryPlist(second.info()).substr(0, 30)},
  };
  for (auto const& b : broken) {
    GameCopy copy;
    copy.setInfoPlistBytes(b.bytes);
    openCopy(copy);
    EXPECT_EQ(CFBundleGetValueForInfoDictionaryKey(nullptr, kCFBundleVersionKey), nullptr) << b.name;
    EXPECT_EQ(cf::infoString("CFBundleVersion"), "") << b.name;
  }
}

TEST_F(Bundle, Localizations) {
  GameCopy copy;
  copy.info().set("CFBundleLocalizations",
                  PlistValue::array({PlistValue::string("en"), PlistValue::string("xx"),
                                     PlistValue::string("en"), PlistValue::integer(3)}));
  for (char const* lang : {"ru", "en", "a"}) copy.addLocalized(lang, "Localizable.strings", "x");
  copy.addFile(".lproj/x", "too short a name");
  copy.addFile("Fr.LPROJ/x", "other case");
  openCopy(copy);
  CFArrayRef list = CFBundleCopyBundleLocalizations(nullptr);
  EXPECT_EQ(strings(list), (std::vector<std::string>{"en", "a", "ru"}));
  CFRelease(list);

  GameCopy none;
  none.info() = PlistValue::dict();
  none.addLocalized("zh_CN", "x", "x");
  none.addLocalized("de", "x", "x");
  openCopy(none);
  list = CFBundleCopyBundleLocalizations(nullptr);
  EXPECT_EQ(strings(list), (std::vector<std::string>{"de", "zh_CN"}));
  CFRelease(list);
}

TEST_F(Bundle, ResourceLookup) {
  GameCopy copy;
  copy.addFile("both.png", "root");
  copy.addLocalized("ru", "both.png", "ru");
  copy.addLocalized("ru", "only.txt", "ru");
  copy.addLocalized("de", "only.txt", "de");
  copy.addLocalized("en", "english.txt", "en");
  copy.addFile("sounds/jump.caf", "jump");
  copy.addLocalized("ru", "sounds/voice.caf", "voice");
  copy.addFolder("maps");
  copy.addFile("noext", "plain");
  openCopy(copy);
  std::string b = port::files::bundle();
  clearLanguages();
  ::setenv("LANGUAGE", "de:ru", 1);
  struct Case {
    CFStringRef name;
    CFStringRef type;
    CFStringRef sub;
    std::string expected;  // relative to the bundle; empty for none
    bool dir;
  } const cases[] = {
      {CFSTR("both"), CFSTR("png"), nullptr, "both.png", false},
      {CFSTR("only"), CFSTR("txt"), nullptr, "de.lproj/only.txt", false},
      {CFSTR("english"), CFSTR("txt"), nullptr, "en.lproj/english.txt", false},
      {CFSTR("jump"), CFSTR("caf"), CFSTR("sounds"), "sounds/jump.caf", false},
      {CFSTR("voice"), CFSTR("caf"), CFSTR("sounds"), "ru.lproj/sounds/voice.caf", false},
      {CFSTR("jump.caf"), nullptr, CFSTR("sounds"), "sounds/jump.caf", false},
      {CFSTR("jump"), CFSTR("caf"), CFSTR(""), "", false},
      {CFSTR("maps"), nullptr, nullptr, "maps", true},
      {CFSTR("NOEXT"), nullptr, nullptr, "NOEXT", false},
      {CFSTR("missing"), CFSTR("png"), nullptr, "", false},
      {nullptr, nullptr, CFSTR("sounds"), "sounds/", true},
  };
  for (auto const& c : cases) {
    CFURLRef url = CFBundleCopyResourceURL(nullptr, c.name, c.type, c.sub);
    std::string label = cf::utf8(c.name) + "." + cf::utf8(c.type) + " in " + cf::utf8(c.sub);
    if (c.expected.empty()) {
      EXPECT_EQ(url, nullptr) << label;
      continue;
    }
    ASSERT_NE(url, nullptr) << label;
    EXPECT_EQ(pathOf(url), b + "/" + c.expected) << label;
    EXPECT_EQ(static_cast<cf::URLObject const*>(static_cast<void const*>(url))->isDirectory, c.dir) << label;
    CFRelease(url);
  }
  // Reading through the URL's path gives the localised file.
  CFURLRef only = CFBundleCopyResourceURL(nullptr, CFSTR("only"), CFSTR("txt"), nullptr);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(port::files::read(cf::urlPath(only), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "de");
  CFRelease(only);

  CFURLRef root = CFBundleCopyBundleURL(nullptr);
  EXPECT_EQ(pathOf(root), b);
  EXPECT_TRUE(static_cast<cf::URLObject const*>(static_cast<void const*>(root))->isDirectory);
  CFRelease(root);
  CFURLRef file = cf::makeFileURL(b + "/both.png");
  CFURLRef folder = cf::makeFileURL(b + "/sounds");
  EXPECT_FALSE(static_cast<cf::URLObject const*>(static_cast<void const*>(file))->isDirectory);
  EXPECT_TRUE(static_cast<cf::URLObject const*>(static_cast<void const*>(folder))->isDirectory);
  EXPECT_EQ(cf::bundlePath(), b);
  CFRelease(file);
  CFRelease(folder);
}
