#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <string>

#include "apple/bundle/CFBundle.h"
#include "apple/files/Files.h"
#include "apple/foundation/Foundation.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/System.h"
#include "support/gamecopy/GameCopy.h"
#include "support/child/RunIsolated.h"

using gamecopy::GameCopy;
using gamecopy::TempDir;

namespace {

NSString* ns(std::string const& utf8) {
  return reinterpret_cast<NSString*>(const_cast<void*>(foundationAutorelease(port::cf::makeString(utf8))));
}
std::string str(void const* s) { return port::cf::utf8(s); }

void clearEnv() {
  for (char const* v : {"OSTREL_DATA", "XDG_DATA_HOME", "OSTREL_GAME", "OSTREL_BUNDLE", "OSTREL_LANG",
                        "LANGUAGE", "LC_ALL", "LANG"})
    ::unsetenv(v);
}

// A copy with a resource in the root, one in a folder, one only in ru.lproj and one in both.
std::string writeCopy(TempDir const& tmp) {
  GameCopy copy;
  copy.info().set("Greeting", gamecopy::PlistValue::string("привет"));
  copy.info().set("Count", gamecopy::PlistValue::integer(3));
  copy.addFile("root.txt", "root");
  copy.addFile("sound/jump.caf", "jump");
  copy.addLocalized("ru", "menu.png", "ru menu");
  copy.addFile("both.txt", "root both");
  copy.addLocalized("ru", "both.txt", "ru both");
  return copy.writeApp(tmp / "copy");
}

}  // namespace

TEST(FoundationBundle, InfoValuesAndResourcePaths) {
  TempDir tmp;
  std::string const app = writeCopy(tmp);
  EXPECT_ISOLATED([&] {
    clearEnv();
    ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
    ::setenv("OSTREL_LANG", "ru_RU", 1);
    std::string err;
    ASSERT_TRUE(port::files::openGame(app, &err)) << err;
    NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
    NSBundle* bundle = NSBundle::mainBundle();
    ASSERT_EQ(static_cast<void*>(bundle), static_cast<void*>(CFBundleGetMainBundle()));
    EXPECT_EQ(str(bundle->objectForInfoDictionaryKey(CFSTR("CFBundleVersion"))), "1.1.48");
    EXPECT_EQ(str(bundle->objectForInfoDictionaryKey(CFSTR("Greeting"))), "привет");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey(CFSTR("Missing")), nullptr);

    std::string const root = port::files::bundle();
    struct Case {
      char const* name;
      char const* type;
      char const* dir;
      std::string want;  // empty: no such resource
    } const cases[] = {
        {"root", "txt", nullptr, root + "/root.txt"},
        {"root.txt", nullptr, nullptr, root + "/root.txt"},
        {"jump", "caf", "sound", root + "/sound/jump.caf"},
        {"jump", "caf", "", ""},
        {"menu", "png", nullptr, root + "/ru.lproj/menu.png"},
        {"both", "txt", nullptr, root + "/both.txt"},  // the root comes before any language folder
        {"nothing", "txt", nullptr, ""},
    };
    for (auto const& c : cases) {
      NSString* path = bundle->pathForResource_ofType_inDirectory(
          c.name ? ns(c.name) : nullptr, c.type ? ns(c.type) : nullptr, c.dir ? ns(c.dir) : nullptr);
      if (c.want.empty()) {
        EXPECT_EQ(path, nullptr) << c.name;
      } else {
        ASSERT_NE(path, nullptr) << c.name;
        EXPECT_EQ(str(path), c.want);
        EXPECT_TRUE(NSFileManager::defaultManager()->fileExistsAtPath_(path)) << c.want;
        NSData* data = NSData::dataWithContentsOfURL(NSURL::fileURLWithPath(path));
        ASSERT_NE(data, nullptr) << c.want;
        EXPECT_EQ(data->length(), port::files::stat(c.want).size);
      }
    }
    pool->release();
  });
}

TEST(FoundationBundle, SystemProperties) {
  TempDir tmp;
  std::string const app = writeCopy(tmp);
  struct Case {
    char const* lang;
    char const* locale;
  } const cases[] = {{"ru_RU", "ru_RU"}, {nullptr, "en"}, {"de", "de"}};
  for (auto const& c : cases) {
    EXPECT_ISOLATED([&] {
      clearEnv();
      ::setenv("OSTREL_DATA", (tmp / "data").c_str(), 1);
      if (c.lang) ::setenv("OSTREL_LANG", c.lang, 1);
      std::string err;
      ASSERT_TRUE(port::files::openGame(app, &err)) << err;
      using Str = midp::ReferenceCountedPointer<midp::String>;
      Str locale = midp::System::getProperty(new midp::String("microedition.locale"));
      ASSERT_NE(locale.operator->(), nullptr);
      EXPECT_EQ(str(locale->getCFString()), c.locale);
      Str version = midp::System::getProperty(new midp::String("CFBundleVersion"));
      ASSERT_NE(version.operator->(), nullptr);
      EXPECT_EQ(str(version->getCFString()), "1.1.48");
      EXPECT_EQ(midp::System::getProperty(new midp::String("no.such.key")), nullptr);
      EXPECT_EQ(midp::System::getProperty(nullptr), nullptr);
    });
  }
}

TEST(FoundationFiles, UrlsDataAndFileManager) {
  TempDir tmp;
  ASSERT_TRUE(gamecopy::writeFile(tmp / "a.bin", std::string("\x00\x01\xff", 3)));
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  struct Url {
    std::string text;
    std::string path;
  } const urls[] = {
      {"file://" + tmp.path() + "/a.bin", tmp.path() + "/a.bin"},
      {tmp.path() + "/a.bin", tmp.path() + "/a.bin"},
      {"http://example.com/x", "http://example.com/x"},  // every URL is a file URL
      {"file://", ""},
  };
  for (auto const& u : urls) EXPECT_EQ(port::cf::urlPath(NSURL::URLWithString(ns(u.text))), u.path) << u.text;
  EXPECT_EQ(port::cf::urlPath(NSURL::fileURLWithPath(ns("/tmp/a"))), "/tmp/a");

  NSData* data = NSData::dataWithContentsOfURL(NSURL::URLWithString(ns("file://" + tmp.path() + "/a.bin")));
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->length(), 3u);
  EXPECT_EQ(std::string(static_cast<char const*>(data->bytes()), 3), std::string("\x00\x01\xff", 3));
  EXPECT_EQ(NSData::dataWithContentsOfURL(NSURL::fileURLWithPath(ns(tmp / "missing"))), nullptr);

  NSFileManager* fm = NSFileManager::defaultManager();
  EXPECT_EQ(fm, NSFileManager::defaultManager());
  EXPECT_TRUE(fm->fileExistsAtPath_(ns(tmp / "a.bin")));
  EXPECT_TRUE(fm->fileExistsAtPath_(ns(tmp.path())));
  EXPECT_FALSE(fm->fileExistsAtPath_(ns(tmp / "missing")));

  NSError* error = reinterpret_cast<NSError*>(&error);  // must be cleared on failure
  EXPECT_EQ(fm->attributesOfFileSystemForPath_error(ns(tmp / "missing/deeper"), &error), nullptr);
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(fm->attributesOfFileSystemForPath_error(ns(tmp / "missing"), nullptr), nullptr);
  NSDictionary* attrs = fm->attributesOfFileSystemForPath_error(ns(tmp.path()), &error);
  ASSERT_NE(attrs, nullptr);
  auto* freeSize =
      reinterpret_cast<NSNumber*>(const_cast<void*>(attrs->objectForKey(ns("NSFileSystemFreeSize"))));
  ASSERT_NE(freeSize, nullptr);
  struct statvfs fs {};
  ASSERT_EQ(statvfs(tmp.path().c_str(), &fs), 0);
  unsigned long long const expect = static_cast<unsigned long long>(fs.f_frsize) * fs.f_bavail;
  // Other programs write meanwhile; the figure is the same statvfs product, within a margin.
  EXPECT_NEAR(static_cast<double>(freeSize->unsignedLongLongValue()), static_cast<double>(expect),
              64.0 * 1024 * 1024);
  EXPECT_GT(freeSize->unsignedLongLongValue(), 0u);
  EXPECT_EQ(attrs->objectForKey(ns("NSFileSystemSize")), nullptr);
  pool->release();
}
