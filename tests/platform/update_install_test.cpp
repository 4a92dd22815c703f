// The self-update install against releases the real service serves, signed with a key pair made
// for this run: the AppImage replaced in one step and the restart into it, a program folder filled
// from a zip with everything put back on failure, and the checks that keep a bad file out. Also the
// SHA-512 and Ed25519 checks on their published test vectors.
#include <gtest/gtest.h>
#include <sodium.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "online/Http.h"
#include "online/Json.h"
#include "platform/update/Signature.h"
#include "platform/update/Update.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunIsolated.h"
#include "support/files/Files.h"
#include "support/gamecopy/Zip.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

namespace update = port::platform::update;
namespace online = port::online;
namespace fs = std::filesystem;

namespace {

std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

TEST(UpdateCrypto, Sha512OnTheNistVectors) {
  struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"abc", "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {std::string(1000000, 'a'),
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  testsupport::TempDir dir;
  for (const auto& c : cases) {
    EXPECT_EQ(update::hex(update::sha512(c.message.data(), c.message.size())), c.digest) << c.message.size();
    testsupport::writeFile(dir / "m", c.message);
    update::Sha512Digest d;
    ASSERT_TRUE(update::sha512File(dir / "m", &d));
    EXPECT_EQ(update::hex(d), c.digest) << c.message.size();
  }
  // Files across the 1 MiB blocks: the streamed digest equals the one-shot digest.
  for (size_t size : {size_t(1) << 20, (size_t(1) << 20) + 1, (size_t(3) << 20) + 5}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + (i >> 9));
    testsupport::writeFile(dir / "big", data);
    update::Sha512Digest d;
    ASSERT_TRUE(update::sha512File(dir / "big", &d));
    EXPECT_EQ(d, update::sha512(data.data(), data.size())) << size;
  }
  update::Sha512Digest d;
  EXPECT_FALSE(update::sha512File(dir / "absent", &d));
  EXPECT_FALSE(update::sha512File(dir.path(), &d)) << "a folder is not a file";
  EXPECT_EQ(update::checksumLine(update::sha512("abc", 3), "a.AppImage"),
            std::string(cases[1].digest) + "  a.AppImage\n");
}

TEST(UpdateCrypto, Ed25519OnTheRfc8032Vectors) {
  struct {
    const char *key, *message, *signature;
  } cases[] = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 32> key;
    ASSERT_TRUE(update::keyFromHex(c.key, &key));
    const std::string message = unhex(c.message), signature = unhex(c.signature);
    EXPECT_TRUE(update::ed25519Check(signature, key, message)) << c.key;
    // Any changed bit of the message, the signature or the key is refused.
    std::string m = message + "x";
    EXPECT_FALSE(update::ed25519Check(signature, key, m));
    for (size_t at : {size_t(0), size_t(31), size_t(32), size_t(63)}) {
      std::string s = signature;
      s[at] = static_cast<char>(s[at] ^ 1);
      EXPECT_FALSE(update::ed25519Check(s, key, message)) << at;
    }
    auto other = key;
    other[5] ^= 0x10;
    EXPECT_FALSE(update::ed25519Check(signature, other, message));
    EXPECT_FALSE(update::ed25519Check(signature.substr(0, 63), key, message));
    EXPECT_FALSE(update::ed25519Check(signature + "x", key, message));
  }
  std::array<uint8_t, 32> key;
  const std::string good = cases[0].key;
  EXPECT_TRUE(update::keyFromHex("D75A980182B10AB7D54BFED3C964073A0EE172F3DAA62325AF021A68F707511A", &key));
  EXPECT_FALSE(update::keyFromHex(good.substr(0, 63), &key));
  EXPECT_FALSE(update::keyFromHex(good + "0", &key));
  EXPECT_FALSE(update::keyFromHex("g" + good.substr(1), &key));
  EXPECT_FALSE(update::keyFromHex("", &key));
}

TEST(UpdateKey, TheEnvironmentKeyCountsOnlyWithTheFeedAddress) {
  unsetenv("OSTREL_UPDATE_URL");
  unsetenv("OSTREL_UPDATE_KEY");
  const std::string builtIn = update::keyHex();
  std::array<uint8_t, 32> key;
  EXPECT_TRUE(update::keyFromHex(builtIn, &key)) << builtIn;
  setenv("OSTREL_UPDATE_KEY", "00", 1);
  EXPECT_EQ(update::keyHex(), builtIn);
  setenv("OSTREL_UPDATE_URL", "http://127.0.0.1:1/feed", 1);
  EXPECT_EQ(update::keyHex(), "00");
  setenv("OSTREL_UPDATE_KEY", "", 1);
  EXPECT_EQ(update::keyHex(), builtIn);
  unsetenv("OSTREL_UPDATE_URL");
  unsetenv("OSTREL_UPDATE_KEY");
}

// --- reading the program folder's zip ---

std::string zipOf(const std::vector<std::pair<std::string, std::string>>& files, gamecopy::ZipEntryOptions o = {}) {
  gamecopy::ZipWriter w;
  for (const auto& [name, data] : files) {
    if (!name.empty() && name.back() == '/')
      w.addFolder(name);
    else
      w.add(name, data, o);
  }
  return w.bytes();
}

TEST(UpdateZip, ReadsTheFilesUnderTheTopFolder) {
  gamecopy::ZipWriter w;
  w.addFolder("corvanta-1.7.0/");
  gamecopy::ZipEntryOptions exe;
  exe.mode = 0100755;
  w.add("corvanta-1.7.0/corvanta", "program", exe);
  gamecopy::ZipEntryOptions stored;
  stored.deflate = false;
  w.add("corvanta-1.7.0\\data\\a.txt", "stored text", stored);
  gamecopy::ZipEntryOptions later;
  later.dataDescriptor = true;
  w.add("corvanta-1.7.0/lib/deep/b.so", std::string(100000, 'b'), later);
  gamecopy::ZipEntryOptions dos;
  dos.madeBy = 0x0014;  // made on DOS: no Unix mode
  dos.mode = 0100777;
  w.add("corvanta-1.7.0/readme.txt", "", dos);
  w.setComment("release 1.7.0");
  std::vector<update::Entry> entries;
  ASSERT_TRUE(update::readZip(w.bytes(), &entries));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "corvanta");
  EXPECT_EQ(entries[0].data, "program");
  EXPECT_EQ(entries[0].mode, 0755u);
  EXPECT_EQ(entries[1].name, "data/a.txt");
  EXPECT_EQ(entries[1].data, "stored text");
  EXPECT_EQ(entries[1].mode, 0644u);
  EXPECT_EQ(entries[2].name, "lib/deep/b.so");
  EXPECT_EQ(entries[2].data, std::string(100000, 'b'));
  EXPECT_EQ(entries[3].name, "readme.txt");
  EXPECT_EQ(entries[3].data, "");
  EXPECT_EQ(entries[3].mode, 0u);
}

TEST(UpdateZip, RefusesArchivesThatCouldWriteElsewhereOrDoNotAddUp) {
  struct Case {
    const char* what;
    std::string archive;
  };
  gamecopy::ZipEntryOptions bzip2, lyingSize, bomb, storedShort, badOffset;
  bzip2.method = 12;
  lyingSize.size = 5;  // inflating ends with other than this many bytes
  bomb.size = 0xFFFFFFF0u;
  storedShort.deflate = false;
  storedShort.size = 3;
  badOffset.offset = 1u << 30;
  const std::string good = zipOf({{"top/a", "aaaa"}});
  std::string noSignature = good;
  noSignature[0] = 'X';
  std::vector<Case> cases = {
      {"dot dot", zipOf({{"top/a", "a"}, {"top/../b", "b"}})},
      {"dot dot at the start", zipOf({{"../top/a", "a"}})},
      {"dot dot in a name", zipOf({{"top/a..b", "a"}})},
      {"colon", zipOf({{"top/c:x", "a"}})},
      {"leading slash", zipOf({{"/top/a", "a"}})},
      {"backslash root", zipOf({{"\\top\\a", "a"}})},
      {"a second top folder", zipOf({{"top/a", "a"}, {"other/b", "b"}})},
      {"a file beside the top folder", zipOf({{"top/a", "a"}, {"loose", "b"}})},
      {"no folder at all", zipOf({{"loose", "b"}})},
      {"nothing under the top folder", zipOf({{"top/", ""}, {"top//x", "x"}})},
      {"only folders", zipOf({{"top/", ""}, {"top/sub/", ""}})},
      {"method 12", zipOf({{"top/a", "aaaa"}}, bzip2)},
      {"wrong size", zipOf({{"top/a", "aaaa"}}, lyingSize)},
      {"a bomb by its size", zipOf({{"top/a", "aaaa"}}, bomb)},
      {"stored size mismatch", zipOf({{"top/a", "aaaa"}}, storedShort)},
      {"local header outside", zipOf({{"top/a", "aaaa"}}, badOffset)},
      {"empty", ""},
      {"not a zip", "just some text that is longer than twenty-two bytes"},
      {"central directory cut", good.substr(0, good.size() - 30) + good.substr(good.size() - 22)},
      {"truncated to its end record", good.substr(good.size() - 22)},
      {"local signature", noSignature},
  };
  for (size_t cut = 1; cut < good.size(); cut += 7) cases.push_back({"truncated", good.substr(0, good.size() - cut)});
  // Huge values in zip64 extra blocks, and an empty stored entry that claims a big size.
  const auto zip64 = [](auto set) {
    gamecopy::ZipEntryOptions o;
    o.zip64Extra = true;
    set(o);
    return o;
  };
  cases.push_back({"zip64 size", zipOf({{"top/a", "aaaa"}}, zip64([](auto& o) { o.size = uint64_t(1) << 63; }))});
  cases.push_back({"zip64 packed size", zipOf({{"top/a", "aaaa"}}, zip64([](auto& o) { o.packedSize = ~uint64_t(0); }))});
  cases.push_back({"zip64 offset", zipOf({{"top/a", "aaaa"}}, zip64([](auto& o) { o.offset = ~uint64_t(0) - 10; }))});
  cases.push_back({"empty stored entry claiming a size",
                   zipOf({{"top/a", ""}}, zip64([](auto& o) { o.deflate = false, o.size = uint64_t(1) << 40; }))});
  cases.push_back({"empty deflated entry claiming a size",
                   zipOf({{"top/a", ""}}, zip64([](auto& o) { o.size = uint64_t(1) << 40; }))});
  for (const Case& c : cases) {
    std::vector<update::Entry> entries;
    EXPECT_FALSE(update::readZip(c.archive, &entries)) << c.what;
  }
  std::string nul = zipOf({{std::string("top/a\0b", 7), "a"}});
  std::vector<update::Entry> entries;
  EXPECT_FALSE(update::readZip(nul, &entries));
}

TEST(UpdateZip, KeepsOnlyTheExecutableBitOfAFile) {
  struct {
    uint32_t mode;
    uint32_t installed;
  } cases[] = {{0100777, 0755}, {0100666, 0644}, {0104755, 0755}, {0100700, 0755}, {0100600, 0644}, {0100001, 0755},
               {0000644, 0644}};
  for (const auto& c : cases) {
    gamecopy::ZipEntryOptions o;
    o.mode = c.mode;
    std::vector<update::Entry> entries;
    ASSERT_TRUE(update::readZip(zipOf({{"top/a", "a"}}, o), &entries)) << std::oct << c.mode;
    EXPECT_EQ(entries[0].mode, c.installed) << std::oct << c.mode;
  }
}

// Archives signed like any release that would still break the folder: every one is refused whole.
// Each with what the refusal says of it.
struct HostileZip {
  const char* what;
  std::string zip;
  std::string why;
};
std::vector<HostileZip> hostileZips() {
  gamecopy::ZipEntryOptions link, fifo, device, socket, folderType;
  link.mode = 0120777;
  fifo.mode = 0010644;
  device.mode = 0020644;
  socket.mode = 0140755;
  folderType.mode = 0040755;
  std::vector<HostileZip> out = {
      {"one name twice", zipOf({{"top/corvanta", "new"}, {"top/lib/a.so", "1"}, {"top/corvanta", "again"}}), "\"top/corvanta\" is named twice"},
      {"one name twice after backslashes", zipOf({{"top/lib/a.so", "1"}, {"top\\lib\\a.so", "2"}}), "\"top/lib/a.so\" is named twice"},
      {"one name twice in other letter case", zipOf({{"top/Corvanta", "1"}, {"top/corvanta", "2"}}), "\"top/corvanta\" is named twice"},
      {"a file where a folder goes", zipOf({{"top/lib", "1"}, {"top/lib/a.so", "2"}}), "\"top/lib\" is both a file and a folder"},
      {"a folder where a file goes", zipOf({{"top/lib/a.so", "1"}, {"top/lib", "2"}}), "\"top/lib\" is both a file and a folder"},
      {"the install's .new name", zipOf({{"top/corvanta", "new"}, {"top/corvanta.new", "x"}}), "\"top/corvanta.new\" is a name the install uses itself"},
      {"the install's .old name", zipOf({{"top/corvanta", "new"}, {"top/corvanta.old", "x"}}), "\"top/corvanta.old\" is a name the install uses itself"},
      {"a .NEW name", zipOf({{"top/corvanta.NEW", "x"}}), "\"top/corvanta.NEW\" is a name the install uses itself"},
      {"a download's name", zipOf({{"top/corvanta-windows-x64-1.7.0.zip.download", "x"}}), "\"top/corvanta-windows-x64-1.7.0.zip.download\" is a name the install uses itself"},
      {"the journal's name", zipOf({{"top/corvanta", "new"}, {std::string("top/") + update::kJournalName, "x"}}), "\"top/corvanta-update.journal\" is a name the install uses itself"},
      {"the journal's temporary name", zipOf({{"top/corvanta", "new"}, {std::string("top/") + update::kJournalName + ".part", "x"}}),
       "\"top/corvanta-update.journal.part\" is a name the install uses itself"},
      {"the journal's name in other letter case", zipOf({{"top/Corvanta-Update.Journal.PART", "x"}}),
       "\"top/Corvanta-Update.Journal.PART\" is a name the install uses itself"},
      {"the probe's name", zipOf({{std::string("top/") + update::kProbeName, "x"}}), "\"top/.corvanta-update-probe\" is a name the install uses itself"},
      // A folder under such a name: the journal could not name it, nor a swap tell it from a file's own.
      {"a folder named like a new file", zipOf({{"top/corvanta", "new"}, {"top/plug.new/x", "x"}}), "\"top/plug.new/x\" is a name the install uses itself"},
      {"a folder named like an old file", zipOf({{"top/lib.OLD/x", "x"}}), "\"top/lib.OLD/x\" is a name the install uses itself"},
      {"a folder under the journal's temporary name", zipOf({{"top/corvanta", "new"}, {std::string("top/") + update::kJournalName + ".part/x", "x"}}),
       "\"top/corvanta-update.journal.part/x\" is a name the install uses itself"},
      {"an empty part", zipOf({{"top/lib//a.so", "x"}}), "unsafe path \"top/lib//a.so\""},
      {"a dot part", zipOf({{"top/lib/./a.so", "x"}}), "unsafe path \"top/lib/./a.so\""},
      {"a line feed", zipOf({{"top/a\nb", "x"}}), "unsafe path \"top/a?b\""},
      {"a symlink", zipOf({{"top/corvanta", "new"}, {"top/link", "/etc/passwd"}}, link), "\"top/corvanta\" is a link, device or other non-file"},
      {"a fifo", zipOf({{"top/pipe", ""}}, fifo), "\"top/pipe\" is a link, device or other non-file"},
      {"a device", zipOf({{"top/dev", ""}}, device), "\"top/dev\" is a link, device or other non-file"},
      {"a socket", zipOf({{"top/sock", ""}}, socket), "\"top/sock\" is a link, device or other non-file"},
      {"a folder type on a file name", zipOf({{"top/dir", ""}}, folderType), "\"top/dir\" is a link, device or other non-file"},
  };
  {
    // Two entries whose directory records point at the same bytes.
    gamecopy::ZipWriter w;
    w.add("top/a", std::string(4000, 'a'));
    gamecopy::ZipEntryOptions same;
    same.offset = 0;
    w.add("top/b", std::string(4000, 'a'), same);
    out.push_back({"entries that overlap", w.bytes(), "entries share their bytes"});
  }
  {
    // 64 MiB of zeros packs about 1000 to 1.
    out.push_back({"a bomb of one entry", zipOf({{"top/corvanta", std::string(64u << 20, '\0')}}), "\"top/corvanta\" unpacks too large"});
    // Many entries each small enough on its own.
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 40; ++i) many.push_back({"top/f" + std::to_string(i), std::string(1u << 20, '\0')});
    out.push_back({"a bomb of many entries", zipOf(many), "\"top/f5\" unpacks too large"});
    // A directory that claims a small size for a stream that inflates far past it.
    gamecopy::ZipEntryOptions small;
    small.size = 1000;
    // Found out only while it is written: the file is named.
    out.push_back({"a stream past its size", zipOf({{"top/corvanta", std::string(8u << 20, 'z')}}, small), "corvanta"});
  }
  return out;
}

TEST(UpdateZip, RefusesArchivesThatWouldBreakTheFolder) {
  for (const HostileZip& z : hostileZips()) {
    std::vector<update::Entry> entries;
    EXPECT_FALSE(update::readZip(z.zip, &entries)) << z.what;
  }
  // Near the limits, a real release still goes through: a 1 MiB file of blanks, and links as
  // plain copies made on another system.
  std::vector<update::Entry> entries;
  EXPECT_TRUE(update::readZip(zipOf({{"top/blank", std::string(1u << 20, ' ')}, {"top/lib/a.so", "x"}}), &entries));
  gamecopy::ZipEntryOptions dos;
  dos.madeBy = 0x0014;
  dos.mode = 0120777;
  EXPECT_TRUE(update::readZip(zipOf({{"top/a", "a"}}, dos), &entries));
}

TEST(UpdateZip, ReadsAsTheGameCopyReaderDoes) {
  // The one archive reader behind the game copy, the update and the HD textures: zip64 records
  // are read, and a file whose bytes do not give their CRC-32 is refused.
  gamecopy::ZipWriter wide;
  wide.setZip64(true);
  gamecopy::ZipEntryOptions extra;
  extra.zip64Extra = true;
  wide.add("top/corvanta", "program", extra);
  std::vector<update::Entry> entries;
  ASSERT_TRUE(update::readZip(wide.bytes(), &entries));
  EXPECT_EQ(entries[0].data, "program");
  for (bool deflate : {true, false}) {
    gamecopy::ZipEntryOptions wrongCrc;
    wrongCrc.deflate = deflate;
    wrongCrc.crc = 0x12345678;
    EXPECT_FALSE(update::readZip(zipOf({{"top/corvanta", "program"}}, wrongCrc), &entries)) << deflate;
  }
}

TEST(UpdateZip, TheJournalReaderTakesOnlyWellFormedSafeLines) {
  update::Journal j;
  ASSERT_TRUE(update::readJournal("corvanta-update 1\nphase swap\nd lib\n1 corvanta\n0 lib/a.so\n", &j));
  EXPECT_EQ(j.phase, "swap");
  EXPECT_EQ(j.folders, std::vector<std::string>{"lib"});
  ASSERT_EQ(j.files.size(), 2u);
  EXPECT_TRUE(j.files[0].hadOld);
  EXPECT_EQ(j.files[1].name, "lib/a.so");
  for (const char* bad : {"", "corvanta-update 1\n", "corvanta-update 2\nphase swap\n", "corvanta-update 1\nphase x\n",
                          "corvanta-update 1\nphase swap\n1 ../x\n", "corvanta-update 1\nphase swap\n1 /etc/x\n",
                          "corvanta-update 1\nphase swap\n2 a\n", "corvanta-update 1\nphase swap\n1 a",
                          "corvanta-update 1\nphase write\nd a.new\n"})
    EXPECT_FALSE(update::readJournal(bad, &j)) << bad;
}

// The journal of a release of 18,500 files under one long folder path is longer than the start
// reads back, so the install refuses it before writing; one of the most the start reads is read
// back whole.
TEST(UpdateZip, AJournalTheStartCouldNotReadIsTooLong) {
  std::string folder;
  for (int i = 0; i < 15; ++i) folder += std::string(250, static_cast<char>('a' + i)) + "/";
  update::Journal plan;
  plan.phase = "write";
  for (size_t at = folder.find('/'); at != std::string::npos; at = folder.find('/', at + 1))
    plan.folders.push_back(folder.substr(0, at));
  for (int i = 0; i < 18500; ++i) plan.files.push_back({folder + "f" + std::to_string(i), false});
  EXPECT_GT(update::journalText(plan).size(), update::kMaxJournalBytes);

  // Trimmed to what fits: the start reads every line of it.
  const size_t line = update::journalText(plan).size() / plan.files.size() + 1;
  ASSERT_LT(update::kMaxJournalBytes / line, plan.files.size());
  plan.files.resize(update::kMaxJournalBytes / line);
  const std::string text = update::journalText(plan);
  ASSERT_LE(text.size(), update::kMaxJournalBytes);
  update::Journal back;
  ASSERT_TRUE(update::readJournal(text, &back));
  EXPECT_EQ(back.folders.size(), plan.folders.size());
  ASSERT_EQ(back.files.size(), plan.files.size());
  EXPECT_EQ(back.files.back().name, plan.files.back().name);
}

// --- installs against the service ---

class Service : public ::testing::Environment {
 public:
  void SetUp() override {
    static testsupport::TempDir data;
    setenv("OSTREL_DATA", data.path().c_str(), 1);
    svc = std::make_unique<testsupport::ServiceProcess>();
  }
  void TearDown() override { svc.reset(); }
  static inline std::unique_ptr<testsupport::ServiceProcess> svc;
};
[[maybe_unused]] auto* const s_env = ::testing::AddGlobalTestEnvironment(new Service);

testsupport::ServiceProcess& svc() { return *Service::svc; }
std::string releases() { return svc().dataDir() + "/releases"; }
std::string feedUrl() { return svc().baseUrl() + "/repos/corvanta/corvanta/releases/latest"; }
const std::string kAppImage = "corvanta-linux-x64-1.7.0.AppImage";
const std::string kZip = "corvanta-windows-x64-1.7.0.zip";

struct KeyPair {
  std::array<uint8_t, 32> pub;
  std::array<uint8_t, 64> secret;
  std::string hex;
};

KeyPair makeKeys() {
  KeyPair k;
  EXPECT_EQ(sodium_init() >= 0, true);
  crypto_sign_keypair(k.pub.data(), k.secret.data());
  static const char digits[] = "0123456789abcdef";
  for (uint8_t b : k.pub) {
    k.hex += digits[b >> 4];
    k.hex += digits[b & 15];
  }
  return k;
}

// The detached signature over the checksum line of bytes as asset, computed here on its own.
std::string sign(const KeyPair& k, const std::string& asset, const std::string& bytes) {
  unsigned char digest[64];
  crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char digits[] = "0123456789abcdef";
  std::string line;
  for (unsigned char b : digest) {
    line += digits[b >> 4];
    line += digits[b & 15];
  }
  line += "  " + asset + "\n";
  unsigned char sig[64];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(line.data()), line.size(), k.secret.data());
  return std::string(reinterpret_cast<char*>(sig), 64);
}

void publish(const std::string& asset, const std::string& bytes, const std::string& signature) {
  fs::remove_all(releases());
  testsupport::writeFile(releases() + "/v1.7.0/" + asset, bytes);
  testsupport::writeFile(releases() + "/v1.7.0/" + asset + ".sig", signature);
}

std::vector<std::string> requestPaths() {
  online::Json log;
  EXPECT_TRUE(online::parseJson(svc().control("GET", "/test/requests").body, &log));
  std::vector<std::string> out;
  for (const auto& r : log.items()) out.push_back(r["path"].str());
  return out;
}

// The check of a fresh process for target with key, which must offer an installable 1.7.0.
void offer(const std::string& target, const std::string& key, std::vector<const char*> args = {"corvanta"}) {
  unsetenv("APPIMAGE");
  setenv("OSTREL_UPDATE_URL", feedUrl().c_str(), 1);
  setenv("OSTREL_UPDATE_TARGET", target.c_str(), 1);
  setenv("OSTREL_UPDATE_KEY", key.c_str(), 1);
  update::resetForTest();
  update::setup(static_cast<int>(args.size()), const_cast<char**>(args.data()), "1.6.2");
  testsupport::StderrCapture quiet;
  update::check(false);
  ASSERT_TRUE(testsupport::waitUntil([] { return update::status().state != 1; }));
  ASSERT_EQ(update::status().state, 3) << quiet.text();
  ASSERT_TRUE(update::status().canInstall) << quiet.text();
  svc().control("DELETE", "/test/requests");
}

struct Installed {
  update::Status status;
  std::string log;
};

Installed installNow(bool russian = false) {
  testsupport::StderrCapture err;
  update::install(russian);
  EXPECT_TRUE(testsupport::waitUntil([] {
    const int s = update::status().state;
    return s == 6 || s == 7;
  }));
  return {update::status(), err.text()};
}

std::string modeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "none";
  char buf[8];
  std::snprintf(buf, sizeof buf, "%o", st.st_mode & 07777);
  return buf;
}

TEST(UpdateInstall, AGoodAppImageReplacesTheTargetAndTheRestartRunsIt) {
  const KeyPair keys = makeKeys();
  testsupport::TempDir dir;
  const std::string target = dir / "Corvanta.AppImage";
  testsupport::writeFile(target, "old program");
  const std::string record = dir / "argv.txt";
  const std::string program = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record + "'\n";
  publish(kAppImage, program, sign(keys, kAppImage, program));
  offer("appimage:" + target, keys.hex, {"corvanta", "--game", "my copy.ipa", "--launcher"});

  EXPECT_FALSE(update::restart()) << "nothing installed yet";
  const Installed r = installNow();
  EXPECT_EQ(r.status.state, 6) << r.status.message;
  EXPECT_EQ(r.status.message, "");
  EXPECT_EQ(r.log, "ostrel: обновление: 1.7.0 поставлено, подпись сошлась\n");
  EXPECT_EQ(testsupport::readFile(target), program);
  EXPECT_EQ(modeOf(target), "755");
  EXPECT_FALSE(fs::exists(target + ".download"));
  EXPECT_EQ(r.status.done, static_cast<int64_t>(program.size()));
  EXPECT_EQ(r.status.total, static_cast<int64_t>(program.size()));
  EXPECT_EQ(requestPaths(), (std::vector<std::string>{"/corvanta/corvanta/releases/download/v1.7.0/" + kAppImage + ".sig",
                                                     "/corvanta/corvanta/releases/download/v1.7.0/" + kAppImage}));
  // A second install while state 6 stands does nothing.
  update::install(false);
  EXPECT_EQ(update::status().state, 6);

  // The restart replaces the process: in a child, which becomes the new program.
  EXPECT_EQ(testsupport::runIsolated([] {
              update::restart();
              ADD_FAILURE() << "restart returned";
            }),
            0);
  EXPECT_EQ(testsupport::readFile(record), target + "\n--game\nmy copy.ipa\n--launcher\n");
}

TEST(UpdateInstall, ABadSignatureOrDownloadLeavesTheTargetAsItWas) {
  const KeyPair keys = makeKeys(), stranger = makeKeys();
  testsupport::TempDir dir;
  const std::string target = dir / "Corvanta.AppImage";
  const std::string old = "old program \x01\x02";
  testsupport::writeFile(target, old);
  ::chmod(target.c_str(), 0700);
  const std::string program(200000, 'p');
  const std::string good = sign(keys, kAppImage, program);
  std::string changed = program;
  changed[123456] = 'q';
  const std::string assetPath = "/corvanta/corvanta/releases/download/v1.7.0/" + kAppImage;
  struct Case {
    const char* what;
    std::string served, signature, key;
    bool removeAsset;
    bool russian;
    std::string message;
    bool assetAsked;
  } cases[] = {
      {"63-byte signature", program, good.substr(0, 63), keys.hex, false, false,
       "could not download the update's signature", false},
      {"65-byte signature", program, good + "x", keys.hex, false, true, "не скачать подпись обновления", false},
      {"wrong key", program, good, stranger.hex, false, false,
       "the update's signature does not match — it was not installed", true},
      {"one changed byte", changed, good, keys.hex, false, true, "подпись обновления не сходится — оно не поставлено",
       true},
      {"signed for another name", program, sign(keys, "corvanta-linux-x64-1.7.1.AppImage", program), keys.hex, false,
       false, "the update's signature does not match — it was not installed", true},
      {"asset gone", program, good, keys.hex, true, false, "could not download the update: сервер ответил 404", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    publish(kAppImage, c.served, c.signature);
    // A key the check takes (64 hexadecimal digits) that the file's signer did not use.
    offer("appimage:" + target, c.key);
    if (c.removeAsset) fs::remove(releases() + "/v1.7.0/" + kAppImage);
    const Installed r = installNow(c.russian);
    EXPECT_EQ(r.status.state, 7);
    EXPECT_EQ(r.status.message, c.message);
    EXPECT_EQ(r.log, "ostrel: обновление: " + c.message + "\n");
    EXPECT_EQ(r.status.done, 0);
    EXPECT_EQ(r.status.total, 0);
    EXPECT_EQ(testsupport::readFile(target), old);
    EXPECT_EQ(modeOf(target), "700");
    EXPECT_FALSE(fs::exists(target + ".download"));
    const auto paths = requestPaths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), assetPath), c.assetAsked ? 1 : 0);
    EXPECT_FALSE(update::restart());
  }
  // A failed install may be started again: with the file put right, it goes through.
  publish(kAppImage, program, good);
  const Installed again = installNow();
  EXPECT_EQ(again.status.state, 6) << again.status.message;
  EXPECT_EQ(testsupport::readFile(target), program);
}

TEST(UpdateInstall, AnAppImageThatCannotBeRenamedIsReported) {
  const KeyPair keys = makeKeys();
  testsupport::TempDir dir;
  // The target is a folder that is not empty: the verified file cannot be renamed onto it.
  const std::string target = dir / "Corvanta.AppImage";
  testsupport::writeFile(target + "/inside", "x");
  publish(kAppImage, "new", sign(keys, kAppImage, "new"));
  offer("appimage:" + target, keys.hex);
  const Installed r = installNow();
  EXPECT_EQ(r.status.state, 7);
  EXPECT_EQ(r.status.message, "could not replace " + target);
  EXPECT_FALSE(fs::exists(target + ".download"));
  EXPECT_EQ(testsupport::readFile(target + "/inside"), "x");
}

// Every file under dir with its bytes, for comparing folders before and after.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    out.push_back({rel, e.is_regular_file() ? testsupport::readFile(e.path().string()) : std::string("<dir>")});
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(UpdateInstall, AProgramFolderIsFilledFromTheZip) {
  const KeyPair keys = makeKeys();
  testsupport::TempDir dir;
  const std::string target = dir / "Corvanta";
  testsupport::writeFile(target + "/corvanta", "old program");
  testsupport::writeFile(target + "/data/a.txt", "old a");
  testsupport::writeFile(target + "/data/a.txt.old", "from an earlier update");
  testsupport::writeFile(target + "/keep.txt", "not in the release");
  gamecopy::ZipWriter w;
  w.addFolder("corvanta-1.7.0/");
  gamecopy::ZipEntryOptions exe;
  exe.mode = 0100755;
  w.add("corvanta-1.7.0/corvanta", "new program", exe);
  w.add("corvanta-1.7.0/data/a.txt", "new a");
  w.add("corvanta-1.7.0/new/sub/b.txt", "new b");
  const std::string zip = w.bytes();
  publish(kZip, zip, sign(keys, kZip, zip));
  offer("zip:" + target, keys.hex);
  const Installed r = installNow();
  EXPECT_EQ(r.status.state, 6) << r.status.message;
  EXPECT_EQ(r.log, "ostrel: обновление: 1.7.0 поставлено, подпись сошлась\n");
  EXPECT_EQ(snapshot(target), (std::vector<std::pair<std::string, std::string>>{
                                  {"corvanta", "new program"},
                                  {"data", "<dir>"},
                                  {"data/a.txt", "new a"},
                                  {"keep.txt", "not in the release"},
                                  {"new", "<dir>"},
                                  {"new/sub", "<dir>"},
                                  {"new/sub/b.txt", "new b"},
                              }));
  EXPECT_EQ(modeOf(target + "/corvanta"), "755");
  EXPECT_EQ(modeOf(target + "/new/sub"), "755");
  EXPECT_FALSE(update::restart()) << "a folder is not restarted";
}

TEST(UpdateInstall, AnUnsafeOrDamagedZipWritesNothing) {
  const KeyPair keys = makeKeys();
  testsupport::TempDir dir;
  const std::string target = dir / "Corvanta";
  testsupport::writeFile(target + "/corvanta", "old program");
  const auto before = snapshot(target);
  gamecopy::ZipEntryOptions bzip2;
  bzip2.method = 12;
  const std::string good = zipOf({{"top/corvanta", "new"}});
  struct Case {
    const char* what;
    std::string zip;
    const char* why;
  } cases[] = {
      {"../", zipOf({{"top/corvanta", "new"}, {"top/../../escape", "x"}}), "unsafe path \"top/../../escape\""},
      {":", zipOf({{"top/corvanta", "new"}, {"top/C:evil", "x"}}), "unsafe path \"top/C:evil\""},
      {"leading /", zipOf({{"/tmp/corvanta", "new"}}), "unsafe path \"/tmp/corvanta\""},
      {"two top folders", zipOf({{"top/corvanta", "new"}, {"other/x", "x"}}), "\"other/x\" is outside the one top folder"},
      {"method 12", zipOf({{"top/corvanta", "new"}}, bzip2), "\"top/corvanta\" is packed in a way that is not read"},
      {"truncated", good.substr(0, good.size() - 10), "the archive cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    publish(kZip, c.zip, sign(keys, kZip, c.zip));
    offer("zip:" + target, keys.hex);
    const Installed r = installNow();
    EXPECT_EQ(r.status.state, 7);
    EXPECT_EQ(r.status.message, std::string("could not replace the game's files: ") + c.why);
    EXPECT_EQ(snapshot(target), before);
    EXPECT_FALSE(fs::exists(dir / "escape"));
  }
}

// Every entry under dir with its bytes and mode, links as links: what "byte-identical" compares.
std::vector<std::string> fingerprint(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    char mode[16];
    std::snprintf(mode, sizeof mode, " %o ", st.st_mode);
    out.push_back(rel + mode + (S_ISREG(st.st_mode) ? testsupport::readFile(e.path().string()) : std::string()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// An installed program folder: a program, a library in a subfolder, a file from an earlier update.
std::string installedFolder(const testsupport::TempDir& dir) {
  const std::string target = dir / "Corvanta";
  testsupport::writeFile(target + "/corvanta", "old program");
  ::chmod((target + "/corvanta").c_str(), 0755);
  testsupport::writeFile(target + "/lib/a.so", "old library");
  testsupport::writeFile(target + "/corvanta.old", "from an earlier update");
  return target;
}

TEST(UpdateInstall, AHostileZipIsRefusedInTheWindowsLanguageWithTheFolderUntouched) {
  const KeyPair keys = makeKeys();
  testsupport::TempDir dir;
  const std::string target = installedFolder(dir);
  const auto before = fingerprint(target);
  bool russian = false;
  for (const HostileZip& z : hostileZips()) {
    SCOPED_TRACE(z.what);
    publish(kZip, z.zip, sign(keys, kZip, z.zip));
    offer("zip:" + target, keys.hex);
    const Installed r = installNow(russian);
    EXPECT_EQ(r.status.state, 7);
    if (russian) {
      // The same entry, named in the Russian message's own quotes.
      const size_t open = z.why.find('"'), close = z.why.rfind('"');
      const std::string entry = open == close ? "" : "«" + z.why.substr(open + 1, close - open - 1) + "»";
      EXPECT_EQ(r.status.message.rfind("не заменить файлы игры: ", 0), 0u) << r.status.message;
      EXPECT_NE(r.status.message.find(entry), std::string::npos) << r.status.message;
    } else {
      EXPECT_EQ(r.status.message, "could not replace the game's files: " + z.why);
    }
    EXPECT_EQ(r.log, "ostrel: обновление: " + r.status.message + "\n");
    EXPECT_EQ(fingerprint(target), before);
    russian = !russian;
  }
}

TEST(UpdateInstall, InstalledFilesAreNeverWritableByOthers) {
  const KeyPair keys = makeKeys();
  testsupport::TempDir dir;
  const std::string target = installedFolder(dir);
  gamecopy::ZipWriter w;
  gamecopy::ZipEntryOptions open, plain;
  open.mode = 0100777;
  plain.mode = 0100666;
  w.add("corvanta-1.7.0/corvanta", "new program", open);
  w.add("corvanta-1.7.0/lib/a.so", "new library", plain);
  const std::string zip = w.bytes();
  publish(kZip, zip, sign(keys, kZip, zip));
  offer("zip:" + target, keys.hex);
  const mode_t mask = ::umask(0);
  const Installed r = installNow();
  ::umask(mask);
  EXPECT_EQ(r.status.state, 6) << r.status.message;
  EXPECT_EQ(modeOf(target + "/corvanta"), "755");
  EXPECT_EQ(modeOf(target + "/lib/a.so"), "644");
}

// A release of many files replacing some, adding others in new folders.
std::string manyFilesZip(int count) {
  gamecopy::ZipWriter w;
  gamecopy::ZipEntryOptions exe;
  exe.mode = 0100755;
  w.add("corvanta-1.7.0/corvanta", "new program", exe);
  w.add("corvanta-1.7.0/lib/a.so", "new library");
  for (int i = 0; i < count; ++i)
    w.add("corvanta-1.7.0/data/d" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".txt", "new " + std::to_string(i));
  return w.bytes();
}

// The folder a whole install of zip leaves, from a fresh copy of the installed folder.
std::vector<std::string> afterInstall(const std::string& zipPath) {
  testsupport::TempDir other;
  const std::string target = installedFolder(other);
  EXPECT_EQ(update::installFolder(target, zipPath), "");
  return fingerprint(target);
}

// A release of files on disk, and the folder its whole install leaves.
struct Release {
  testsupport::TempDir dir;
  std::string zipPath = dir / "release.zip";
  std::vector<std::string> whole;
  explicit Release(int files) {
    testsupport::writeFile(zipPath, manyFilesZip(files));
    whole = afterInstall(zipPath);
  }
};

// Restarting the program: setup finds what the ended process left.
void startAgain(const std::string& target) {
  setenv("OSTREL_UPDATE_TARGET", ("zip:" + target).c_str(), 1);
  const char* args[] = {"corvanta"};
  update::setup(1, const_cast<char**>(args), "1.6.2");
}

TEST(UpdateInstall, AProcessEndedDuringTheSwapLeavesTheFolderWholeAtTheNextStart) {
  const Release release(30);
  const std::string& zipPath = release.zipPath;
  const auto& whole = release.whole;
  // Renames: two for each of the two files that replace one, one for each new file.
  for (size_t killAt : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(17), size_t(33)}) {
    SCOPED_TRACE(killAt);
    testsupport::TempDir run;
    const std::string target = installedFolder(run);
    const int ended = testsupport::runIsolated([&] {
      update::setSwapHook([killAt](size_t step) {
        if (step == killAt) ::raise(SIGKILL);
      });
      update::installFolder(target, zipPath);
    });
    ASSERT_EQ(ended, 128 + SIGKILL);
    ASSERT_TRUE(fs::exists(target + "/" + update::kJournalName));
    testsupport::StderrCapture err;
    startAgain(target);
    EXPECT_EQ(err.text(), "ostrel: обновление: прерванная установка закончена\n");
    EXPECT_EQ(fingerprint(target), whole);
  }
}

TEST(UpdateInstall, AProcessEndedWhileWritingNewFilesLeavesTheOldFolderAtTheNextStart) {
  // Ended right after the journal, after some new files, and inside one.
  for (int written : {0, 1, 2}) {
    SCOPED_TRACE(written);
    testsupport::TempDir run;
    const std::string target = installedFolder(run);
    const auto old = fingerprint(target);
    testsupport::writeFile(target + "/" + update::kJournalName,
                           "corvanta-update 1\nphase write\nd data\nd data/d0\n1 corvanta\n1 lib/a.so\n0 data/d0/f0.txt\n");
    fs::create_directories(target + "/data/d0");
    if (written > 0) testsupport::writeFile(target + "/corvanta.new", "new program");
    if (written > 1) testsupport::writeFile(target + "/lib/a.so.new", "new li");
    testsupport::StderrCapture err;
    startAgain(target);
    EXPECT_EQ(err.text(), "ostrel: обновление: прерванная установка отменена — файлы не менялись\n");
    EXPECT_EQ(fingerprint(target), old);
  }
}

TEST(UpdateInstall, AProcessKilledAtAnyMomentLeavesTheFolderEntirelyOldOrEntirelyNew) {
  const Release release(3000);
  const std::string& zipPath = release.zipPath;
  const auto& whole = release.whole;
  testsupport::TempDir first;
  const auto old = fingerprint(installedFolder(first));
  // Killed as soon as the journal shows each phase: while new files are written, while they are swapped.
  for (const char* phase : {"phase write", "phase swap"}) {
    SCOPED_TRACE(phase);
    testsupport::TempDir run;
    const std::string target = installedFolder(run);
    const std::string journal = target + "/" + update::kJournalName;
    std::fflush(nullptr);
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
      update::installFolder(target, zipPath);
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    testsupport::waitUntil([&] {
      int status;
      if (::waitpid(child, &status, WNOHANG) == child) return true;
      return testsupport::readFile(journal).find(phase) != std::string::npos;
    });
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    testsupport::StderrCapture quiet;
    startAgain(target);
    const auto now = fingerprint(target);
    EXPECT_TRUE(now == whole || now == old) << quiet.text() << [&] {
      std::string d;
      for (const auto& l : now)
        if (std::find(old.begin(), old.end(), l) == old.end()) d += "+ " + l.substr(0, 60) + "\n";
      for (const auto& l : old)
        if (std::find(now.begin(), now.end(), l) == now.end()) d += "- " + l.substr(0, 60) + "\n";
      return d;
    }();
    EXPECT_FALSE(fs::exists(journal));
  }
}

TEST(UpdateInstall, ASecondProcessStartingDuringAnInstallLeavesItAlone) {
  const Release release(10);
  const std::string& zipPath = release.zipPath;
  const auto& whole = release.whole;
  testsupport::TempDir run;
  const std::string target = installedFolder(run);
  // The install stops in the middle of its swaps while another process starts.
  update::setSwapHook([&](size_t step) {
    if (step != 3) return;
    testsupport::StderrCapture quiet;
    EXPECT_EQ(testsupport::runIsolated([&] { startAgain(target); }), 0);
    EXPECT_EQ(quiet.text(), "");
  });
  EXPECT_EQ(update::installFolder(target, zipPath), "");
  update::setSwapHook(nullptr);
  EXPECT_EQ(fingerprint(target), whole);
}

TEST(UpdateInstall, TheInstallsPeakMemoryStaysNearItsBuffersOnA150MegabyteZip) {
  testsupport::TempDir dir;
  const std::string target = installedFolder(dir);
  const std::string zipPath = dir / "release.zip";
  EXPECT_ISOLATED([&] {
    {
      // 15 files of 10 MiB that do not pack, one of them deflated.
      gamecopy::ZipWriter w;
      uint64_t x = 88172645463325252ull;
      for (int i = 0; i < 15; ++i) {
        std::string data(10u << 20, '\0');
        for (size_t k = 0; k + 8 <= data.size(); k += 8) {
          x ^= x << 13, x ^= x >> 7, x ^= x << 17;
          std::memcpy(&data[k], &x, 8);
        }
        gamecopy::ZipEntryOptions o;
        o.deflate = i == 0;
        o.level = 1;
        w.add("corvanta-1.7.0/part" + std::to_string(i), data, o);
      }
      ASSERT_TRUE(w.writeTo(zipPath));
    }
    ASSERT_GE(fs::file_size(zipPath), 150u << 20);
    auto kib = [](const char* field) {
      const std::string status = testsupport::readFile("/proc/self/status");
      const size_t at = status.find(field);
      return at == std::string::npos ? -1L : std::atol(status.c_str() + at + std::strlen(field));
    };
    testsupport::writeFile("/proc/self/clear_refs", "5");  // the peak starts again from here
    const long before = kib("VmRSS:");
    ASSERT_EQ(update::installFolder(target, zipPath), "");
    const long peak = kib("VmHWM:");
    EXPECT_LT(peak - before, 32L << 10);
    EXPECT_EQ(fs::file_size(target + "/part3"), 10u << 20);
    // Beside it, the archive and its files held in memory at once.
    testsupport::writeFile("/proc/self/clear_refs", "5");
    const long beforeHeld = kib("VmRSS:");
    {
      std::vector<update::Entry> entries;
      ASSERT_TRUE(update::readZip(testsupport::readFile(zipPath), &entries));
    }
    const long peakHeld = kib("VmHWM:");
    std::printf("peak memory of the install: %ld KiB streamed, %ld KiB held in memory\n", peak - before,
                peakHeld - beforeHeld);
  });
}

TEST(UpdateInstall, ClosingWaitsForAFolderInstallInTheMiddleOfItsSwaps) {
  const KeyPair keys = makeKeys();
  testsupport::TempDir dir;
  const std::string target = installedFolder(dir);
  const std::string zip = manyFilesZip(10);
  publish(kZip, zip, sign(keys, kZip, zip));
  offer("zip:" + target, keys.hex);
  std::atomic<bool> reached{false}, release{false}, finished{false};
  update::setSwapHook([&](size_t step) {
    if (step != 2) return;
    reached = true;
    testsupport::waitUntil([&] { return release.load(); });
  });
  testsupport::StderrCapture quiet;
  update::install(false);
  ASSERT_TRUE(testsupport::waitUntil([&] { return reached.load(); }));
  EXPECT_TRUE(update::installing());
  std::thread closing([&] {
    update::finishInstall();
    finished = true;
  });
  EXPECT_FALSE(finished.load()) << "the swaps are not done";
  release = true;
  closing.join();
  update::setSwapHook(nullptr);
  EXPECT_FALSE(update::installing());
  EXPECT_EQ(update::status().state, 6) << update::status().message;
  EXPECT_FALSE(fs::exists(target + "/" + update::kJournalName));
  EXPECT_TRUE(fs::exists(target + "/data/d3/f3.txt"));
  EXPECT_FALSE(fs::exists(target + "/" + kZip + ".download"));
}

TEST(UpdateInstall, ClosingDuringAnAppImageDownloadLeavesNoPartialFile) {
  const KeyPair keys = makeKeys();
  testsupport::TempDir dir;
  const std::string target = dir / "Corvanta.AppImage";
  testsupport::writeFile(target, "old program");
  const std::string program(64u << 20, 'p');
  publish(kAppImage, program, sign(keys, kAppImage, program));
  offer("appimage:" + target, keys.hex);
  testsupport::StderrCapture quiet;
  update::install(false);
  ASSERT_TRUE(testsupport::waitUntil([] {
    const update::Status s = update::status();
    return s.done > 0 || s.state == 6 || s.state == 7;
  }));
  update::finishInstall();
  EXPECT_FALSE(update::installing());
  const update::Status s = update::status();
  EXPECT_FALSE(fs::exists(target + ".download"));
  if (s.state == 7) {
    EXPECT_EQ(s.message, "could not download the update: отменено");
    EXPECT_EQ(testsupport::readFile(target), "old program");
  } else {
    EXPECT_EQ(s.state, 6) << s.message;
    EXPECT_EQ(fs::file_size(target), program.size());
  }
  // A download an ended process left beside the program goes at the next start.
  testsupport::writeFile(target + ".download", "part of a download");
  setenv("OSTREL_UPDATE_TARGET", ("appimage:" + target).c_str(), 1);
  const char* args[] = {"corvanta"};
  update::setup(1, const_cast<char**>(args), "1.6.2");
  EXPECT_FALSE(fs::exists(target + ".download"));
}

// Answers each request on a loopback port with a redirect to location, until destroyed.
// Answers every request with a redirect to location, or to itself when location is empty.
class Redirector {
 public:
  explicit Redirector(std::string location) : location_(std::move(location)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string request;
        char buf[4096];
        ssize_t got;
        while (request.find("\r\n\r\n") == std::string::npos && (got = ::read(c, buf, sizeof buf)) > 0)
          request.append(buf, static_cast<size_t>(got));
        const std::string to = location_.empty() ? url("/again") : location_;
        const std::string reply = "HTTP/1.1 302 Found\r\nLocation: " + to +
                                  "\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved";
        if (::write(c, reply.data(), reply.size()) < 0) {}
        ::close(c);
      }
    });
  }
  ~Redirector() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  std::string location_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(UpdateInstall, AssetRedirectsGoOnlyToHttpsOrToThisMachine) {
  testsupport::TempDir dir;
  const std::string file = dir / "asset.download";
  std::string error;
  // The test feed's own loopback server may send the asset on, also through a redirect.
  svc().control("PUT", "/test/files/asset.bin", "release bytes");
  ASSERT_TRUE(online::download(svc().baseUrl() + "/test/files/moved.bin?redirect=asset.bin", file, {}, &error, true))
      << error;
  EXPECT_EQ(testsupport::readFile(file), "release bytes");
  {
    // On to plain http elsewhere: refused before anything is asked there.
    Redirector away("http://example.invalid:8080/corvanta.AppImage");
    EXPECT_FALSE(online::download(away.url("/asset"), file, {}, &error, true));
    EXPECT_EQ(error, "переадресация не на https://: http://example.invalid:8080/corvanta.AppImage");
    EXPECT_NE(testsupport::readFile(file), "moved") << "the redirect's own body is no part of the file";
  }
  {
    // On to the service over loopback http: followed.
    Redirector local(svc().baseUrl() + "/test/files/asset.bin");
    ASSERT_TRUE(online::download(local.url("/asset"), file, {}, &error, true)) << error;
    EXPECT_EQ(testsupport::readFile(file), "release bytes");
  }
  {
    // On to https: followed (here nothing listens, so the connection fails, not the rule).
    Redirector secure("https://127.0.0.1:1/asset");
    EXPECT_FALSE(online::download(secure.url("/asset"), file, {}, &error, true));
    EXPECT_EQ(error.find("переадресация"), std::string::npos) << error;
  }
  // Addresses that only look like this machine, and a redirect to itself without end.
  for (const std::string to : {"http://127.0.0.1.example.invalid:8080/a", "http://localhost.:8080/a",
                               "http://[::1]@example.invalid:8080/a", "http://127.0.0.1:8080@example.invalid/a",
                               "http://127.0.0.1:8080\\@example.invalid/a", "http://[::1].example.invalid:8080/a",
                               ""}) {
    SCOPED_TRACE(to);
    Redirector away(to);
    EXPECT_FALSE(online::download(away.url("/asset"), file, {}, &error, true));
    EXPECT_EQ(error, to.empty() ? "слишком много переадресаций" : "переадресация не на https://: " + to);
  }
}

TEST(UpdateInstall, AFailedSwapPutsEveryFileBack) {
  const KeyPair keys = makeKeys();
  testsupport::TempDir dir;
  const std::string target = dir / "Corvanta";
  testsupport::writeFile(target + "/a.txt", "old a");
  testsupport::writeFile(target + "/b.txt", "old b");
  testsupport::writeFile(target + "/c.txt", "old c");
  // c.txt cannot be moved aside: its ".old" name is taken by a folder that is not empty.
  testsupport::writeFile(target + "/c.txt.old/stuck", "x");
  const auto before = snapshot(target);
  const std::string zip = zipOf({{"top/a.txt", "new a"}, {"top/new.txt", "new file"}, {"top/b.txt", "new b"},
                                 {"top/c.txt", "new c"}, {"top/d.txt", "new d"}});
  publish(kZip, zip, sign(keys, kZip, zip));
  offer("zip:" + target, keys.hex);
  const Installed r = installNow(true);
  EXPECT_EQ(r.status.state, 7);
  EXPECT_EQ(r.status.message, "не заменить файлы игры: c.txt");
  EXPECT_EQ(snapshot(target), before) << "every swapped file is back and no new file is left";
}

// Links someone put in the program folder: the install, its journal, its download and the recovery
// at the next start never write, move or remove anything outside the folder through them.
TEST(UpdateInstall, NothingOutsideTheFolderIsTouchedThroughALinkInIt) {
  const std::string release = zipOf({{"top/corvanta", "new program"}, {"top/lib/a.so", "new library"}});
  struct Case {
    const char* what;
    const char* link;  // made in the program folder, to the folder outside
    const char* aim;   // under the folder outside, or "" for the folder itself
    std::string expected;  // what the install answers
    const char* journal;   // a journal the ended process left, or none: a fresh install
  } cases[] = {
      {"a linked folder an entry goes into", "lib", "", "lib/a.so", nullptr},
      {"a link named like an entry", "corvanta", "/victim", "", nullptr},
      {"a linked journal being written", update::kJournalName, "/victim", "", nullptr},
      {"a journal with a file in a linked folder", "lib", "",  "",
       "corvanta-update 1\nphase write\n0 lib/a.so\n"},
      {"a journal with a folder in a linked folder", "lib", "", "",
       "corvanta-update 1\nphase write\nd lib/inner\n0 lib/inner/x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const std::string target = installedFolder(dir);
    const std::string outside = dir / "outside";
    testsupport::writeFile(outside + "/victim", "not the program's");
    testsupport::writeFile(outside + "/a.so", "not the program's");
    testsupport::writeFile(outside + "/a.so.new", "not the program's");
    fs::create_directories(outside + "/inner");
    fs::remove_all(target + "/" + c.link);
    std::string link = target + "/" + c.link;
    if (std::string(c.link) == update::kJournalName) link += ".part";
    ASSERT_EQ(::symlink((outside + c.aim).c_str(), link.c_str()), 0);
    const auto before = fingerprint(outside);
    testsupport::StderrCapture quiet;
    if (c.journal != nullptr) {
      testsupport::writeFile(target + "/" + update::kJournalName, c.journal);
      startAgain(target);
    } else {
      const std::string zipPath = dir / "release.zip";
      testsupport::writeFile(zipPath, release);
      EXPECT_EQ(update::installFolder(target, zipPath), c.expected);
    }
    EXPECT_EQ(fingerprint(outside), before);
  }
  // A link where the download goes.
  const KeyPair keys = makeKeys();
  testsupport::TempDir dir;
  const std::string target = dir / "Corvanta.AppImage";
  testsupport::writeFile(target, "old program");
  testsupport::writeFile(dir / "victim", "not the program's");
  const std::string program = "new program";
  publish(kAppImage, program, sign(keys, kAppImage, program));
  offer("appimage:" + target, keys.hex);
  ASSERT_EQ(::symlink((dir / "victim").c_str(), (target + ".download").c_str()), 0);
  const std::string mode = modeOf(dir / "victim");
  const Installed r = installNow();
  EXPECT_EQ(r.status.state, 7);
  EXPECT_EQ(testsupport::readFile(dir / "victim"), "not the program's");
  EXPECT_EQ(modeOf(dir / "victim"), mode);
  EXPECT_EQ(testsupport::readFile(target), "old program");
}

// Someone who swaps another file in under the download's name once its signature matched gets
// nothing of theirs installed: what is installed is the file that was checked, or nothing.
TEST(UpdateInstall, AFileSwappedInAfterTheSignatureCheckIsNeverInstalled) {
  const KeyPair keys = makeKeys();
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "folder" : "AppImage");
    testsupport::TempDir dir;
    const std::string target = folder ? installedFolder(dir) : dir / "Corvanta.AppImage";
    if (!folder) testsupport::writeFile(target, "old program");
    const std::string asset = folder ? kZip : kAppImage;
    const std::string good = folder ? zipOf({{"top/corvanta", "signed program"}}) : "signed program";
    const std::string other = folder ? zipOf({{"top/corvanta", "unsigned program"}}) : "unsigned program";
    publish(asset, good, sign(keys, asset, good));
    offer((folder ? "zip:" : "appimage:") + target, keys.hex);
    const std::string swapped = dir / "swapped";
    testsupport::writeFile(swapped, other);
    update::setCheckedHook([&](const std::string& file) { ASSERT_EQ(std::rename(swapped.c_str(), file.c_str()), 0); });
    const Installed r = installNow();
    update::setCheckedHook(nullptr);
    const std::string program = testsupport::readFile(folder ? target + "/corvanta" : target);
    EXPECT_NE(program, "unsigned program");
    if (r.status.state == 6) {
      EXPECT_EQ(program, "signed program");
    }
  }
}

// Runs run in a child that is killed at step at of the swaps, their undoing and the clean-up:
// 128 + SIGKILL, or 0 when it ran to its end first.
int killedAt(size_t at, const std::function<void()>& run) {
  return testsupport::runIsolated([&] {
    port::platform::update::setSwapHook([at](size_t step) {
      if (step == at) ::raise(SIGKILL);
    });
    testsupport::StderrCapture quiet;
    run();
  });
}

// A swap that fails puts every file back; a process killed at any rename or removal of that, and
// again at any step of the recovery at the next start, still leaves the old folder whole.
TEST(UpdateInstall, AProcessKilledWhilePuttingBackAFailedSwapOrItsRecoveryLeavesTheOldFolder) {
  testsupport::TempDir files;
  const std::string zipPath = files / "release.zip";
  // A file replaced, one added, one that fails, one after it.
  testsupport::writeFile(zipPath, zipOf({{"top/a.txt", "new a"}, {"top/new.txt", "new file"}, {"top/c.txt", "new c"},
                                          {"top/d.txt", "new d"}}));
  auto folder = [](const testsupport::TempDir& dir) {
    const std::string target = dir / "Corvanta";
    testsupport::writeFile(target + "/a.txt", "old a");
    testsupport::writeFile(target + "/c.txt", "old c");
    // c.txt cannot be moved aside: its ".old" name is taken by a folder that is not empty.
    testsupport::writeFile(target + "/c.txt.old/stuck", "x");
    return target;
  };
  testsupport::TempDir first;
  const auto old = fingerprint(folder(first));
  // The install killed at each step, or at its first rename and its recovery then killed at each
  // step, then a start that runs to its end.
  for (const bool inRecovery : {false, true}) {
    for (size_t at = 0;; ++at) {
      SCOPED_TRACE((inRecovery ? "recovery killed at " : "install killed at ") + std::to_string(at));
      testsupport::TempDir run;
      const std::string target = folder(run);
      const int installed = killedAt(inRecovery ? 0 : at, [&] { update::installFolder(target, zipPath); });
      const int recovered = inRecovery ? killedAt(at, [&] { startAgain(target); }) : 0;
      testsupport::StderrCapture quiet;
      startAgain(target);
      ASSERT_EQ(fingerprint(target), old);
      EXPECT_FALSE(fs::exists(target + "/" + update::kJournalName));
      if ((inRecovery ? recovered : installed) == 0) break;
    }
  }
}

// A finished install leaves no "*.old" beside the new files; a process killed at any step of the
// swaps or of that clean-up, and its recovery killed at any step too, still ends wholly new.
TEST(UpdateInstall, TheOldFilesGoOnceTheInstallFinishedAndAKillDuringThatStillEndsWhole) {
  const Release release(4);
  const std::string& zipPath = release.zipPath;
  const auto& whole = release.whole;
  auto leftovers = [](const std::string& target) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(target)) {
      const std::string name = e.path().filename().string();
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0) out.push_back(name);
    }
    return out;
  };
  {
    testsupport::TempDir run;
    const std::string target = installedFolder(run);
    ASSERT_FALSE(leftovers(target).empty()) << "the folder had an old file to begin with";
    ASSERT_EQ(update::installFolder(target, zipPath), "");
    EXPECT_EQ(leftovers(target), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(target + "/" + update::kJournalName));
  }
  size_t cleanups = 0;
  for (const bool inRecovery : {false, true}) {
    for (size_t at = 0;; ++at) {
      SCOPED_TRACE((inRecovery ? "recovery killed at " : "install killed at ") + std::to_string(at));
      testsupport::TempDir run;
      const std::string target = installedFolder(run);
      const std::string journal = target + "/" + update::kJournalName;
      // The recovery is killed after an install killed in its clean-up (its last step).
      const int installed = killedAt(inRecovery ? cleanups : at, [&] { update::installFolder(target, zipPath); });
      if (!inRecovery && installed != 0 && testsupport::readFile(journal).find("phase done") != std::string::npos) cleanups = at;
      const int recovered = inRecovery ? killedAt(at, [&] { startAgain(target); }) : 0;
      testsupport::StderrCapture quiet;
      startAgain(target);
      ASSERT_EQ(fingerprint(target), whole);
      EXPECT_FALSE(fs::exists(journal));
      if ((inRecovery ? recovered : installed) == 0) break;
    }
    ASSERT_GT(cleanups, 0u) << "some kill fell into the clean-up";
  }
}

// Something other than a journal an install wrote, left under its name: the next start neither
// hangs on it nor reads without end, and leaves the folder as it is.
TEST(UpdateInstall, AJournalThatIsAPipeALinkOrHugeIsNotRead) {
  const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
      {"a pipe", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"a link to endless bytes", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
      {"a file of a terabyte", [](const std::string& path) {
         testsupport::writeFile(path, "corvanta-update 1\nphase write\n");
         ASSERT_EQ(::truncate(path.c_str(), off_t(1) << 40), 0);
       }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    testsupport::TempDir dir;
    const std::string target = installedFolder(dir);
    const std::string journal = target + "/" + update::kJournalName;
    const auto before = fingerprint(target);
    make(journal);
    testsupport::StderrCapture err;
    startAgain(target);
    EXPECT_EQ(err.text(), "ostrel: обновление: журнал прерванной установки не читается — " + journal + "\n");
    ASSERT_TRUE(fs::remove(journal));
    EXPECT_EQ(fingerprint(target), before);
  }
}

}  // namespace
