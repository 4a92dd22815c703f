#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>

#include "apple/files/Files.h"
#include "support/gamecopy/GameCopy.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/child/Start.h"

namespace files = port::files;
using gamecopy::ZipEntryOptions;
using gamecopy::ZipWriter;

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

std::string const kApp = "Payload/Skyrend.app/";

std::string str(std::vector<uint8_t> const& v) { return std::string(v.begin(), v.end()); }

class Zip : public testing::Test {
 protected:
  // Writes the archive and opens it; the error text is kept.
  bool open(ZipWriter const& zip, std::string const& name = "t.ipa") {
    path_ = tmp_ / name;
    zip.writeTo(path_);
    error_.clear();
    return files::openGame(path_, &error_);
  }
  bool openBytes(std::string const& bytes) {
    path_ = tmp_ / "raw.ipa";
    gamecopy::writeFile(path_, bytes);
    error_.clear();
    return files::openGame(path_, &error_);
  }
  std::string in(std::string const& key) const { return files::bundle() + "/" + key; }
  std::string readOk(std::string const& key) {
    std::vector<uint8_t> out;
    EXPECT_TRUE(files::read(in(key), out)) << key;
    return str(out);
  }
  static ZipWriter basic() {
    ZipWriter z;
    z.add(kApp + "Info.plist", "bplist00 not really");
    return z;
  }

  gamecopy::TempDir tmp_;
  std::string path_;
  std::string error_;
};

}  // namespace

TEST_F(Zip, StoredDeflatedDescriptorsAndZip64Extras) {
  std::string text(100000, 'q');
  std::string noise;
  for (int i = 0; i < 5000; ++i) noise += static_cast<char>(i * 7919 % 251);
  ZipEntryOptions stored, deflated, descriptor, z64, z64desc;
  stored.deflate = false;
  descriptor.dataDescriptor = true;
  z64.zip64Extra = true;
  z64desc.zip64Extra = true;
  z64desc.dataDescriptor = true;
  deflated.level = 9;
  ZipWriter z = basic();
  z.add(kApp + "stored.bin", noise, stored);
  z.add(kApp + "deflated.txt", text, deflated);
  z.add(kApp + "descriptor.txt", text, descriptor);
  z.add(kApp + "zip64.txt", text, z64);
  z.add(kApp + "zip64desc.bin", noise, z64desc);
  z.add(kApp + "empty-stored", "", stored);
  z.add(kApp + "empty-deflated", "", deflated);
  z.add(kApp + "empty-zip64", "", z64);
  for (bool zip64End : {false, true}) {
    SCOPED_TRACE(zip64End);
    z.setZip64(zip64End);
    ASSERT_TRUE(open(z)) << error_;
    EXPECT_EQ(readOk("stored.bin"), noise);
    EXPECT_EQ(readOk("deflated.txt"), text);
    EXPECT_EQ(readOk("descriptor.txt"), text);
    EXPECT_EQ(readOk("zip64.txt"), text);
    EXPECT_EQ(readOk("zip64desc.bin"), noise);
    EXPECT_EQ(files::stat(in("zip64.txt")).size, 100000);
    for (char const* e : {"empty-stored", "empty-deflated", "empty-zip64"}) {
      EXPECT_EQ(readOk(e), "") << e;
      FILE* f = files::open(in(e));
      ASSERT_NE(f, nullptr) << e;
      EXPECT_EQ(std::fgetc(f), EOF);
      std::fclose(f);
    }
  }
}

TEST_F(Zip, ArchiveCommentsAndTheEndRecordSearch) {
  for (size_t len : {size_t(0), size_t(1), size_t(1000), size_t(65535)}) {
    ZipWriter z = basic();
    z.add(kApp + "a.txt", "A");
    // A comment that itself looks like an end record must not be taken for one.
    std::string comment(len, 'c');
    if (len >= 1000) comment.replace(500, 4, "PK\x05\x06");
    z.setComment(comment);
    ASSERT_TRUE(open(z)) << len << ": " << error_;
    EXPECT_EQ(readOk("a.txt"), "A");
  }
  // The record lies one byte further from the end than a 65,535-byte comment allows.
  ZipWriter z = basic();
  z.setComment(std::string(65535, 'c'));
  std::string bytes = z.bytes() + "!";
  EXPECT_FALSE(openBytes(bytes));
  EXPECT_EQ(error_, "это не .ipa (не zip-архив)");
}

TEST_F(Zip, ApplicationAndTree) {
  ZipWriter z;
  z.add("iTunesMetadata.plist", "meta");
  z.add(kApp + "Watch/Bar.app/Info.plist", "watch");
  z.add("Payload/Skyrend.app/Info.plist", "main");
  z.addFolder(kApp + "Folder");
  z.add(kApp + "implicit/deeper/file.txt", "deep");
  z.add("Payload/Other.app/Info.plist", "other");
  z.addFolder(kApp);  // the app folder's own entry adds nothing
  ASSERT_TRUE(open(z)) << error_;
  EXPECT_EQ(files::bundle().substr(files::bundle().rfind('/') + 1), "Skyrend.app");
  EXPECT_EQ(readOk("Info.plist"), "main");
  EXPECT_EQ(files::list(files::bundle()),
            (std::vector<std::string>{"Folder", "Info.plist", "Watch", "implicit"}));
  for (char const* folder : {"Folder", "implicit", "implicit/deeper", "Watch/Bar.app"}) {
    files::Stat s = files::stat(in(folder));
    EXPECT_TRUE(s.exists && s.isDir) << folder;
  }
  EXPECT_EQ(readOk("Watch/Bar.app/Info.plist"), "watch");
  EXPECT_FALSE(files::stat(files::bundle() + "/../Other.app/Info.plist").exists);
}

TEST_F(Zip, OpeningErrors) {
  std::string good = basic().bytes();
  auto withEnd = [](std::string bytes, size_t field, uint64_t value, int width) {
    size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    for (int i = 0; i < width; ++i) bytes[end + field + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
  };
  ZipWriter noApp;
  noApp.add("Payload/Skyrend.app/Other.plist", "x");
  noApp.add("Payload/Info.plist", "x");
  noApp.add("Skyrend.app/Info.plist", "x");
  struct Case {
    char const* name;
    std::string bytes;
    char const* error;
  } const cases[] = {
      {"empty file", "", "файл не читается или это не .ipa"},
      {"shorter than an end record", "PK\x05\x06" + std::string(10, '\0'),
       "файл не читается или это не .ipa"},
      {"not a zip", std::string(5000, 'z'), "это не .ipa (не zip-архив)"},
      {"zip64 marks without a locator", withEnd(good, 10, 0xFFFF, 2), "повреждённый zip64"},
      {"zip64 offset marker", withEnd(good, 16, 0xFFFFFFFF, 4), "повреждённый zip64"},
      {"directory larger than the file", withEnd(good, 12, 0x7FFFFFF0, 4),
       "повреждённый .ipa: нет каталога файлов"},
      {"directory past the end", withEnd(good, 16, good.size() - 10, 4),
       "повреждённый .ipa: нет каталога файлов"},
      {"more entries than the directory holds", withEnd(good, 10, 5, 2),
       "повреждённый .ipa: каталог файлов обрывается"},
      {"name runs past the directory", withEnd(good, 12, 50, 4),
       "повреждённый .ipa: каталог файлов обрывается"},
      {"no application", noApp.bytes(), "в .ipa нет приложения (Payload/*.app)"},
  };
  ZipWriter current = basic();
  current.add(kApp + "keep.txt", "kept");
  ASSERT_TRUE(open(current, "current.ipa"));
  std::string source = files::gameSource();
  for (auto const& c : cases) {
    EXPECT_FALSE(openBytes(c.bytes)) << c.name;
    EXPECT_EQ(error_, c.error) << c.name;
    EXPECT_EQ(files::gameSource(), source) << c.name;
  }
  EXPECT_EQ(readOk("keep.txt"), "kept");
}

TEST_F(Zip, Zip64RecordsAreUsedOnlyWhenMarked) {
  ZipWriter z = basic();
  z.add(kApp + "a.txt", "A");
  z.setZip64(true);
  std::string bytes = z.bytes();
  ASSERT_TRUE(openBytes(bytes)) << error_;
  // Damage the zip64 record: with the plain record marked the archive is now refused ...
  size_t rec = bytes.rfind(std::string("PK\x06\x06", 4));
  std::string broken = bytes;
  broken[rec] = 'X';
  EXPECT_FALSE(openBytes(broken));
  EXPECT_EQ(error_, "повреждённый zip64");
  // ... but once the plain record carries real values the zip64 record is not read at all.
  ZipWriter plain = basic();
  plain.add(kApp + "a.txt", "A");
  std::string p = plain.bytes();
  size_t end = p.rfind(std::string("PK\x05\x06", 4));
  std::string tail = broken.substr(rec, broken.rfind(std::string("PK\x05\x06", 4)) - rec);
  std::string mixed = p.substr(0, end) + tail + p.substr(end);
  // The central directory offset is unchanged, since the records sit after it.
  ASSERT_TRUE(openBytes(mixed)) << error_;
  EXPECT_EQ(readOk("a.txt"), "A");
}

TEST_F(Zip, DamagedEntriesFailWithALogLine) {
  ZipEntryOptions badCrc, stored;
  badCrc.crc = 0x12345678;
  stored.deflate = false;
  ZipWriter z = basic();
  z.add(kApp + "crc.txt", std::string(3000, 'k'), badCrc);
  z.add(kApp + "stored.txt", "stored contents here", stored);
  z.add(kApp + "good.txt", "good");
  std::string bytes = z.bytes();
  // One byte changed inside the stored entry's data.
  size_t at = bytes.find("stored contents here");
  bytes[at + 3] ^= 0x20;
  ASSERT_TRUE(openBytes(bytes)) << error_;
  for (char const* key : {"crc.txt", "stored.txt"}) {
    std::vector<uint8_t> out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(files::read(in(key), out)) << key;
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(files::open(in(key)), nullptr) << key;
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, std::string("ostrel: не прочитать ") + key + " из " + path_ + "\n");
    EXPECT_TRUE(files::stat(in(key)).exists);
  }
  EXPECT_EQ(readOk("good.txt"), "good");
}

// Sizes and offsets come from the archive; a crafted archive must not make the reader allocate
// what the file cannot hold, nor read outside it.
TEST_F(Zip, ImplausibleEntriesAreRefusedBeforeAllocating) {
  std::string big(4096, 'w');
  auto opt = [](auto set) {
    ZipEntryOptions o;
    set(o);
    return o;
  };
  struct Case {
    char const* name;
    ZipEntryOptions options;
    bool logged;
  } const cases[] = {
      {"inflated size of 60 GB", opt([](ZipEntryOptions& o) {
         o.size = 60ull << 30;
         o.zip64Extra = true;
       }),
       true},
      {"inflated size of 4 GB", opt([](ZipEntryOptions& o) { o.size = 0xFFFFFFF0ull; }), true},
      {"packed size past the end", opt([](ZipEntryOptions& o) {
         o.packedSize = 1ull << 40;
         o.zip64Extra = true;
       }),
       true},
      {"stored sizes disagree", opt([](ZipEntryOptions& o) {
         o.deflate = false;
         o.size = 10;
       }),
       true},
      {"stored, both sizes huge", opt([](ZipEntryOptions& o) {
         o.deflate = false;
         o.size = o.packedSize = 3ull << 32;
         o.zip64Extra = true;
       }),
       true},
      {"offset past the end", opt([](ZipEntryOptions& o) {
         o.offset = 1ull << 33;
         o.zip64Extra = true;
       }),
       true},
      {"offset at a wrong place", opt([](ZipEntryOptions& o) { o.offset = 3; }), false},
      {"inflated size too small", opt([](ZipEntryOptions& o) { o.size = 100; }), false},
      {"inflated size too large", opt([](ZipEntryOptions& o) { o.size = 5000; }), false},
      {"unknown method", opt([](ZipEntryOptions& o) { o.method = 12; }), false},
  };
  ZipWriter z = basic();
  for (auto const& c : cases) z.add(kApp + c.name, big, c.options);
  z.add(kApp + "fine", big);
  ASSERT_TRUE(open(z)) << error_;
  for (auto const& c : cases) {
    std::vector<uint8_t> out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(files::read(in(c.name), out)) << c.name;
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.empty()) << c.name;
    if (c.logged) {
      EXPECT_NE(log.find(std::string("ostrel: запись ") + c.name), std::string::npos) << c.name << log;
    } else {
      EXPECT_EQ(log, "") << c.name;
    }
  }
  EXPECT_EQ(readOk("fine"), big);
}

// A declared size is a claim the data has to back: an entry declaring 1 GiB (within the deflate
// ratio of its 1 MiB of data) that inflates to 1 MiB must fail without the memory of its claim.
// Entries whose output grows far past the first guess still read whole.
TEST_F(Zip, OutputGrowsWithTheDataNotWithTheDeclaredSize) {
  std::string noise(1u << 20, '\0');
  uint32_t seed = 1;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
  ZipWriter z = basic();
  ZipEntryOptions claim;
  claim.size = 1ull << 30;
  z.add(kApp + "claims a gigabyte", noise, claim);
  std::string zeros(24u << 20, '\0');
  z.add(kApp + "zeros", zeros);
  z.add(kApp + "empty", "");
  ASSERT_TRUE(open(z)) << error_;
  auto failedRead = [&] {
    auto peakKiB = [] {
      rusage u{};
      ::getrusage(RUSAGE_SELF, &u);
      return u.ru_maxrss;
    };
    long before = peakKiB();
    std::vector<uint8_t> out;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(files::read(in("claims a gigabyte"), out));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(out.capacity(), 0u);
    EXPECT_LT(peakKiB() - before, 256 * 1024) << "KiB of peak memory for one failed read";
  };
  EXPECT_ISOLATED(failedRead);
  EXPECT_EQ(readOk("zeros"), zeros);
  EXPECT_EQ(readOk("empty"), "");
}

// Names thousands of folders deep cost memory by their length, not by length times depth, and
// the folders they imply are still there to stat and list.
TEST_F(Zip, DeepNamesCostTheirLengthOnce) {
  std::string deep;
  for (int i = 0; i < 6000; ++i) deep += i % 2 ? "b/" : "a/";
  ZipWriter z = basic();
  z.add(kApp + deep + "file", "deep");
  z.add(kApp + deep.substr(0, 6) + "Side.txt", "side");
  auto opening = [&] {
    auto peakKiB = [] {
      rusage u{};
      ::getrusage(RUSAGE_SELF, &u);
      return u.ru_maxrss;
    };
    long before = peakKiB();
    ASSERT_TRUE(open(z)) << error_;
    EXPECT_LT(peakKiB() - before, 32 * 1024) << "KiB of peak memory for opening";
    EXPECT_EQ(readOk(deep + "file"), "deep");
    for (std::string folder : {std::string("a"), std::string("A/B/a"), deep.substr(0, 4000)}) {
      files::Stat st = files::stat(in(folder));
      EXPECT_TRUE(st.exists && st.isDir) << folder.size();
    }
    EXPECT_EQ(files::list(in("a/b/a")), (std::vector<std::string>{"Side.txt", "b"}));
    EXPECT_EQ(files::list(files::bundle()), (std::vector<std::string>{"Info.plist", "a"}));
    EXPECT_FALSE(files::stat(in("a/c")).exists);
  };
  EXPECT_ISOLATED(opening);
}

// The reader and the fixture writer were made together; another writer and another reader keep
// them honest: archives from Python's zipfile open here, and zipfile accepts the fixtures.
TEST_F(Zip, AgreesWithPythonsZipfile) {
  if (testsupport::runCommand("python3 -c 'import zipfile, zlib' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no python3";
  std::string script = tmp_ / "zips.py";
  gamecopy::writeFile(script, R"PY(
import sys, zipfile
mode, path = sys.argv[1], sys.argv[2]
if mode == "write":
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.comment = b"written by zipfile"
        z.writestr("iTunesMetadata.plist", b"meta")
        z.writestr("Payload/", b"")
        z.writestr("Payload/Game.app/", b"")
        z.writestr("Payload/Game.app/Info.plist", b"bplist00 stand-in")
        z.writestr("Payload/Game.app/data/words.txt", b"runner roof jump " * 5000)
        z.writestr(zipfile.ZipInfo("Payload/Game.app/stored.bin"), bytes(range(256)) * 3,
                   compress_type=zipfile.ZIP_STORED)
        z.writestr("Payload/Game.app/empty", b"")
        # A zip64 extra block in the local header, which the reader must step over.
        with z.open("Payload/Game.app/big64.txt", "w", force_zip64=True) as f:
            f.write(b"z64 " * 30000)
else:
    with zipfile.ZipFile(path) as z:
        bad = z.testzip()
        if bad is not None:
            print("bad entry", bad)
            sys.exit(1)
        for info in z.infolist():
            print(info.filename, info.file_size)
)PY");
  std::string foreign = tmp_ / "foreign.ipa";
  ASSERT_EQ(testsupport::runCommand(("python3 " + script + " write " + foreign).c_str()), 0);
  error_.clear();
  ASSERT_TRUE(files::openGame(foreign, &error_)) << error_;
  EXPECT_EQ(files::bundle().substr(files::bundle().rfind('/') + 1), "Game.app");
  EXPECT_EQ(readOk("Info.plist"), "bplist00 stand-in");
  std::string words;
  for (int i = 0; i < 5000; ++i) words += "runner roof jump ";
  EXPECT_EQ(readOk("data/words.txt"), words);
  std::string stored;
  for (int r = 0; r < 3; ++r)
    for (int i = 0; i < 256; ++i) stored += static_cast<char>(i);
  EXPECT_EQ(readOk("stored.bin"), stored);
  EXPECT_EQ(readOk("empty"), "");
  std::string big;
  for (int i = 0; i < 30000; ++i) big += "z64 ";
  EXPECT_EQ(readOk("big64.txt"), big);
  EXPECT_EQ(files::list(files::bundle()),
            (std::vector<std::string>{"Info.plist", "big64.txt", "data", "empty", "stored.bin"}));

  // Every kind of entry and end record the fixture writer makes, checked by zipfile.
  ZipEntryOptions stored0, descriptor, z64, z64desc;
  stored0.deflate = false;
  descriptor.dataDescriptor = true;
  z64.zip64Extra = true;
  z64desc.zip64Extra = true;
  z64desc.dataDescriptor = true;
  for (bool zip64End : {false, true}) {
    SCOPED_TRACE(zip64End);
    ZipWriter z = basic();
    z.addFolder(kApp + "folder");
    z.add(kApp + "stored", "stored bytes", stored0);
    z.add(kApp + "descriptor", std::string(5000, 'd'), descriptor);
    z.add(kApp + "zip64", std::string(5000, '6'), z64);
    z.add(kApp + "zip64desc", std::string(5000, '7'), z64desc);
    z.add(kApp + "empty", "", z64);
    z.setComment(std::string(300, 'c'));
    z.setZip64(zip64End);
    std::string mine = tmp_ / "mine.ipa";
    ASSERT_TRUE(z.writeTo(mine));
    EXPECT_EQ(testsupport::runCommand(("python3 " + script + " check " + mine + " >/dev/null").c_str()), 0);
  }
}
