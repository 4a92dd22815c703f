#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/Settings.h"
#include "runtime/thread/Worker.h"
#include "support/files/Files.h"
#include "support/wait/Fifos.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

using port::platform::settings::Document;
using port::platform::settings::Store;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::waitUntil;
using testsupport::writeFile;

namespace {

const std::string kAbsent =
    "\x01"
    "absent";

std::vector<std::string> tempFilesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    std::string name = e.path().filename();
    if (name.find(".tmp") != std::string::npos) out.push_back(name);
  }
  return out;
}

}  // namespace

// The file as written, byte for byte: members in first-seen order, values of
// other JSON types written back as read, escapes of the quoting rules.
TEST(SettingsFile, GoldenSave) {
  TempDir dir;
  std::string file = dir.file("settings.json");
  ASSERT_TRUE(writeFile(file,
                        "{ \"volume\": 5, \"list\" : [\"a]\", {\"b\": \"}\"}],\n"
                        "\t\"skin\": \"old\", \"flag\": true, \"skin\": \"new\" }"));
  Store s(file);
  s.set("language", "ru");
  s.set("odd", std::string("tab\tquote\"back\\one\x01"
                           "bs\bff\f del\x7f \xd0\xb4"));
  s.set("empty", "");
  ASSERT_TRUE(s.save());
  EXPECT_EQ(readFile(file),
            "{\n"
            "  \"volume\": 5,\n"
            "  \"list\": [\"a]\", {\"b\": \"}\"}],\n"
            "  \"skin\": \"new\",\n"
            "  \"flag\": true,\n"
            "  \"language\": \"ru\",\n"
            "  \"odd\": \"tab\\tquote\\\"back\\\\one\\u0001bs\\u0008ff\\u000c del\x7f \xd0\xb4\",\n"
            "  \"empty\": \"\"\n"
            "}\n");
  // A second store reads back exactly what was set; other types read as absent.
  Store again(file);
  EXPECT_EQ(again.get("odd", kAbsent), std::string("tab\tquote\"back\\one\x01"
                                                   "bs\bff\f del\x7f \xd0\xb4"));
  EXPECT_EQ(again.get("empty", "fallback"), "");
  EXPECT_EQ(again.get("skin", kAbsent), "new");
  EXPECT_EQ(again.get("volume", kAbsent), kAbsent);
  EXPECT_EQ(again.get("list", kAbsent), kAbsent);
  EXPECT_EQ(again.get("flag", kAbsent), kAbsent);
}

TEST(SettingsFile, EmptyStoreAndEmptyObject) {
  TempDir dir;
  for (const char* start : {"", "{}", " \r\n\t{ }\n", static_cast<const char*>(nullptr)}) {
    std::string file = dir.file("settings.json");
    std::filesystem::remove(file);
    if (start) {
      ASSERT_TRUE(writeFile(file, start));
    }
    Store s(file);
    ASSERT_TRUE(s.save()) << (start ? start : "(missing)");
    EXPECT_EQ(readFile(file), "{\n}\n");
  }
}

// The reader's tolerance rules: what each file text leaves in the store.
TEST(SettingsFile, ReaderRules) {
  struct Case {
    const char* text;
    std::vector<std::pair<const char*, std::string>> expect;  // kAbsent for absent
    std::vector<std::string> order;
    bool complete;
  };
  const std::vector<Case> cases = {
      {"{\"a\":\"1\",\"b\":\"2\",}", {{"a", "1"}, {"b", "2"}}, {"a", "b"}, false},
      {"{\"a\":\"1\",\"a\":\"2\",\"b\":\"3\"}", {{"a", "2"}, {"b", "3"}}, {"a", "b"}, true},
      {"{\"a\":\"1\"", {{"a", "1"}}, {"a"}, false},
      {"{\"a\":\"1\" \"b\":\"2\"}", {{"a", "1"}, {"b", kAbsent}}, {"a"}, false},
      {"{\"a\":\"1\",\"b\":}", {{"a", "1"}, {"b", kAbsent}}, {"a"}, false},
      {"{\"a\":\"1\",\"b\":\"x\\u12\"}", {{"a", "1"}, {"b", kAbsent}}, {"a"}, false},
      {"{\"a\":\"unterminated", {{"a", kAbsent}}, {}, false},
      {"{\"a\":\"\\ud83d\\ude00\"}", {{"a", "\xf0\x9f\x98\x80"}}, {"a"}, true},
      {"{\"a\":\"\\ud83d\"}", {{"a", "\xed\xa0\xbd"}}, {"a"}, true},
      {"{\"a\":\"\\u00e9\\/\\q\\b\\f\"}", {{"a", "\xc3\xa9/q\b\f"}}, {"a"}, true},
      {"{\"a\":\"\\u00zzy\"}", {{"a", std::string("\0y", 2)}}, {"a"}, true},
      {"{\"k\\u0041\\n\":\"v\"}", {{"kA\n", "v"}}, {"kA\n"}, true},
      {"[\"a\",\"b\"]", {{"a", kAbsent}}, {}, false},
      {"\xef\xbb\xbf{\"a\":\"1\"}", {{"a", kAbsent}}, {}, false},
      {"{\"n\":-1.5e300,\"z\":null,\"t\":false}", {{"n", kAbsent}, {"z", kAbsent}}, {"n", "z", "t"}, true},
      {"{\"a\":[1,[2,{\"x\":\"]]\"}]],\"b\":\"2\"}", {{"a", kAbsent}, {"b", "2"}}, {"a", "b"}, true},
      {"{\"a\":[1,2,\"b\":\"2\"}", {{"b", kAbsent}}, {"a"}, false},
      {"{\"a\":[\"bad \\u1\"]}", {{"a", kAbsent}}, {}, false},
      {"{\"a\" \n:\n \"1\"\n,\n\"b\"\t:\"2\"\n}\n\n", {{"a", "1"}, {"b", "2"}}, {"a", "b"}, true},
      {"{\"a\":\"1\"}trailing", {{"a", "1"}}, {"a"}, false},
      {"{\"a\"\f:\"1\"}", {{"a", kAbsent}}, {}, false},
  };
  for (const Case& c : cases) {
    Document d;
    EXPECT_EQ(d.parse(c.text), c.complete) << c.text;
    EXPECT_EQ(d.order, c.order) << c.text;
    TempDir dir;
    std::string file = dir.file("settings.json");
    ASSERT_TRUE(writeFile(file, c.text));
    Store s(file);
    for (auto& [key, want] : c.expect) EXPECT_EQ(s.get(key, kAbsent), want) << c.text << " key " << key;
  }
}

TEST(SettingsFile, QuoteRoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(char(b));
  all.push_back('\0');
  std::string q = port::platform::settings::quote(all);
  for (unsigned char c : q) EXPECT_GE(c, 0x20) << "raw control byte in the quoted text";
  std::string back;
  ASSERT_TRUE(port::platform::settings::decodeString(q, 0, &back));
  EXPECT_EQ(back, all);
}

TEST(SettingsStore, EraseAndOrder) {
  TempDir dir;
  std::string file = dir.file("settings.json");
  ASSERT_TRUE(writeFile(file, "{\"a\":\"1\",\"b\":\"2\",\"c\":\"3\"}"));
  Store s(file);
  s.erase("missing");
  s.erase("a");
  s.set("a", "again");
  s.set("b", "two");
  EXPECT_EQ(s.get("a", kAbsent), "again");
  ASSERT_TRUE(s.save());
  EXPECT_EQ(readFile(file), "{\n  \"b\": \"two\",\n  \"c\": \"3\",\n  \"a\": \"again\"\n}\n");
  s.erase("c");
  ASSERT_TRUE(s.save());
  EXPECT_EQ(readFile(file), "{\n  \"b\": \"two\",\n  \"a\": \"again\"\n}\n");
}

TEST(SettingsStore, SaveWritesPrivateFileAndLeavesNoTemporary) {
  TempDir dir;
  std::string file = dir.file("settings.json");
  ASSERT_TRUE(writeFile(file, "{\"online_token\":\"old\"}"));
  chmod(file.c_str(), 0644);
  Store s(file);
  s.set("online_token", "secret");
  ASSERT_TRUE(s.save());
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(tempFilesIn(dir.path()).empty());
}

// A save killed before its rename leaves a temporary file: the next start removes it, and only
// the settings' own; while another save holds the lock, nothing is removed.
TEST(SettingsStore, StaleTemporaryFilesAreRemovedAtStart) {
  TempDir dir;
  std::string file = dir.file("settings.json");
  ASSERT_TRUE(writeFile(file, "{\"a\":\"1\"}"));
  for (char const* name : {"settings.json.tmp.AbC123", "settings.json.tmp.zzzzzz", "other.json.tmp.AbC123",
                           "settings.json.tmp.long-name"})
    ASSERT_TRUE(writeFile(dir.file(name), "{"));
  {
    int held = open(file.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Store busy(file);
    EXPECT_EQ(busy.get("a", ""), "1");
    EXPECT_EQ(tempFilesIn(dir.path()).size(), 4u);
    close(held);
  }
  Store s(file);
  EXPECT_EQ(s.get("a", ""), "1");
  std::vector<std::string> left = tempFilesIn(dir.path());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"other.json.tmp.AbC123", "settings.json.tmp.long-name"}));

  // Without a settings file a first save may be writing one: only old files go.
  TempDir bare;
  ASSERT_TRUE(writeFile(bare.file("settings.json.tmp.old123"), "{"));
  ASSERT_TRUE(writeFile(bare.file("settings.json.tmp.new123"), "{"));
  struct timeval old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
  ASSERT_EQ(utimes(bare.file("settings.json.tmp.old123").c_str(), old), 0);
  Store first(bare.file("settings.json"));
  EXPECT_EQ(first.get("a", "none"), "none");
  EXPECT_EQ(tempFilesIn(bare.path()), std::vector<std::string>{"settings.json.tmp.new123"});
}

// A real save cut off mid-write (here by the file size limit, as a full disk or a kill would)
// leaves the writer's own temporary; the next start finds it as the settings' and removes it.
TEST(SettingsStore, ATemporaryLeftByACutSaveIsRemovedAtStart) {
  TempDir dir;
  const std::string file = dir.file("settings.json");
  ASSERT_TRUE(writeFile(file, "{\"a\":\"1\"}"));
  const pid_t child = testsupport::forkChild();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit none{0, 0}, small{8, 8};
    setrlimit(RLIMIT_CORE, &none);
    setrlimit(RLIMIT_FSIZE, &small);
    Store s(file);
    s.set("b", std::string(4096, 'x'));
    s.save();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  ASSERT_EQ(tempFilesIn(dir.path()).size(), 1u) << "the cut save left no temporary";
  Store s(file);
  EXPECT_EQ(s.get("a", ""), "1");
  EXPECT_TRUE(tempFilesIn(dir.path()).empty()) << tempFilesIn(dir.path()).front();
}

// Two processes (here two stores on one file) that each loaded before the
// other saved keep each other's changes.
TEST(SettingsStore, SaveKeepsOtherWritersKeys) {
  TempDir dir;
  std::string file = dir.file("settings.json");
  ASSERT_TRUE(writeFile(file, "{\"shared\":\"0\",\"gone\":\"x\"}"));
  Store launcher(file), game(file);
  EXPECT_EQ(launcher.get("shared", kAbsent), "0");
  EXPECT_EQ(game.get("shared", kAbsent), "0");
  launcher.set("window", "fullscreen");
  launcher.erase("gone");
  ASSERT_TRUE(launcher.save());
  game.set("language", "en");
  ASSERT_TRUE(game.save());
  EXPECT_EQ(readFile(file),
            "{\n  \"shared\": \"0\",\n  \"window\": \"fullscreen\",\n  \"language\": \"en\"\n}\n");
  // The saving store now sees the other's change too.
  EXPECT_EQ(game.get("window", kAbsent), "fullscreen");
  EXPECT_EQ(game.get("gone", kAbsent), kAbsent);
}

// A store follows the file another writer saved: its keys as that writer left them, with this
// store's own unsaved changes on top; a file that does not read as a whole object changes nothing.
TEST(SettingsStore, FollowSeesAnotherWritersSaveUnderItsOwnChanges) {
  TempDir dir;
  std::string file = dir.file("settings.json");
  ASSERT_TRUE(writeFile(file, "{\"online_token\":\"t1\",\"online_user\":\"ann\"}"));
  Store game(file), other(file);
  EXPECT_EQ(game.get("online_token", kAbsent), "t1");
  game.set("music", "off");  // not saved
  game.follow();
  EXPECT_EQ(game.get("online_token", kAbsent), "t1") << "nothing changed on disk";
  other.set("online_token", "");
  other.erase("online_user");
  ASSERT_TRUE(other.save());
  EXPECT_EQ(game.get("online_token", kAbsent), "t1") << "read again only when followed";
  game.follow();
  EXPECT_EQ(game.get("online_token", kAbsent), "");
  EXPECT_EQ(game.get("online_user", kAbsent), kAbsent);
  EXPECT_EQ(game.get("music", kAbsent), "off");
  ASSERT_TRUE(game.save());
  EXPECT_EQ(readFile(file), "{\n  \"online_token\": \"\",\n  \"music\": \"off\"\n}\n");
  // A half file in place: what the store holds stays; the whole file after it is read.
  ASSERT_TRUE(writeFile(file, "{\"online_token\":\"t2\""));
  game.follow();
  EXPECT_EQ(game.get("online_token", kAbsent), "");
  ASSERT_TRUE(writeFile(file, "{\"online_token\":\"t3\"}"));
  game.follow();
  EXPECT_EQ(game.get("online_token", kAbsent), "t3");
  EXPECT_EQ(game.get("music", kAbsent), kAbsent) << "saved before, gone from the file now";
}

// Another process's save seen while this one's save waits for the file lock: what this process
// is saving stays in what it reads.
TEST(SettingsStore, FollowDuringThisProcesssSaveKeepsWhatItSaves) {
  TempDir dir;
  std::string file = dir.file("settings.json");
  ASSERT_TRUE(writeFile(file, "{\"online_token\":\"t1\"}"));
  Store game(file);
  game.set("music", "off");
  const int held = open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::atomic<pid_t> saver{0};
  std::atomic<bool> saved{false};
  std::thread t([&] {
    saver = gettid();
    saved = game.save();
  });
  // The save has taken its changes and waits in flock.
  ASSERT_TRUE(waitUntil([&] {
    const pid_t tid = saver;
    if (tid == 0) return false;
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string number;
    f >> number;
    return number == std::to_string(SYS_flock);
  }));
  ASSERT_TRUE(writeFile(file, "{\"online_token\":\"\"}"));
  game.follow();
  EXPECT_EQ(game.get("online_token", kAbsent), "");
  EXPECT_EQ(game.get("music", kAbsent), "off") << "being saved, so still this process's";
  close(held);
  t.join();
  EXPECT_TRUE(saved);
  EXPECT_EQ(readFile(file), "{\n  \"online_token\": \"\",\n  \"music\": \"off\"\n}\n");
}

// A settings file replaced by a FIFO, a link to an endless device, a huge file or an empty one:
// follow returns at once and the store keeps what it holds; a save replaces only the empty one.
TEST(SettingsStore, FollowNeverWaitsOnAFileThatIsNoSettings) {
  TempDir dir;
  std::string file = dir.file("settings.json");
  ASSERT_TRUE(writeFile(file, "{\"online_token\":\"t1\"}"));
  Store game(file);
  ASSERT_EQ(game.get("online_token", kAbsent), "t1");
  struct Case {
    const char* what;
    std::function<bool()> make;
  };
  const Case cases[] = {
      {"fifo", [&] { return mkfifo(file.c_str(), 0600) == 0; }},
      {"link to /dev/zero", [&] { return symlink("/dev/zero", file.c_str()) == 0; }},
      {"huge",
       [&] {
         const int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
         const bool ok = fd >= 0 && ftruncate(fd, off_t(1) << 32) == 0;
         if (fd >= 0) close(fd);
         return ok;
       }},
      // Last: the save of this one replaces it with what is on disk, an empty object.
      {"empty, as a writer that truncates first leaves it", [&] { return writeFile(file, " \n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(file.c_str());
    ASSERT_TRUE(c.make());
    EXPECT_TRUE(testsupport::returnsBesideFifos([&] { game.follow(); }, {file}));
    EXPECT_EQ(game.get("online_token", kAbsent), "t1");
    // Nor is what stands there read whole or replaced by a save; an empty file is a settings file.
    struct stat before {}, after {};
    ASSERT_EQ(lstat(file.c_str(), &before), 0);
    const bool empty = before.st_size == 2 && S_ISREG(before.st_mode);
    EXPECT_EQ(game.save(), empty);
    ASSERT_EQ(lstat(file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino == after.st_ino, !empty);
  }
}

// A first load and a save where the settings file should be find a FIFO or a link to a file that
// does not exist: the load never waits on the FIFO, and the save's lock creates nothing through the
// link, outside the folder or in it.
TEST(SettingsStore, LoadAndSaveNeverWaitOnNorCreateThroughWhatIsPlanted) {
  TempDir dir, outside;
  const std::string file = dir.file("settings.json"), target = outside.file("made");
  struct Case {
    const char* what;
    std::function<bool()> make;
  } const cases[] = {
      {"fifo", [&] { return mkfifo(file.c_str(), 0600) == 0; }},
      {"link to a missing file outside", [&] { return symlink(target.c_str(), file.c_str()) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(file.c_str());
    ASSERT_TRUE(c.make());
    bool saved = true;
    EXPECT_TRUE(testsupport::returnsBesideFifos(
        [&] {
          Store fresh(file);
          EXPECT_EQ(fresh.get("online_token", kAbsent), kAbsent);
          fresh.set("online_token", "t2");
          saved = fresh.save();
        },
        {file}));
    EXPECT_FALSE(saved) << "what cannot be read is not replaced";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
  }
}

// Real processes saving at once: no update of another process is lost.
TEST(SettingsStore, ConcurrentProcessesLoseNothing) {
  TempDir dir;
  std::string file = dir.file("settings.json");
  const int kProcs = 4, kRounds = 40;
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = testsupport::forkChild();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Store s(file);
      bool ok = true;
      for (int r = 0; r < kRounds; ++r) {
        s.set(("proc" + std::to_string(p)).c_str(), std::to_string(r));
        ok = s.save() && ok;
      }
      _exit(ok ? 0 : 1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Store check(file);
  for (int p = 0; p < kProcs; ++p)
    EXPECT_EQ(check.get(("proc" + std::to_string(p)).c_str(), kAbsent), std::to_string(kRounds - 1));
  EXPECT_TRUE(tempFilesIn(dir.path()).empty());
}

TEST(SettingsStore, ThreadsSetAndSaveAtOnce) {
  TempDir dir;
  std::string file = dir.file("settings.json");
  Store s(file);
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&s, t] {
      std::string key = "thread" + std::to_string(t);
      for (int r = 0; r < 30; ++r) {
        s.set(key.c_str(), std::to_string(r));
        EXPECT_EQ(s.get(key.c_str(), kAbsent), std::to_string(r));
        if (r % 3 == 0)
          s.erase("scratch");
        else
          s.set("scratch", key);
        EXPECT_TRUE(s.save());
      }
    });
  }
  for (auto& t : threads) t.join();
  Store check(file);
  for (int t = 0; t < 3; ++t) EXPECT_EQ(check.get(("thread" + std::to_string(t)).c_str(), kAbsent), "29");
}

// A folder we may not write: the save fails, the old file stays whole and the
// store keeps its values. Run as an unprivileged user when we are root, since
// root ignores folder permissions.
TEST(SettingsStore, SaveIntoReadOnlyFolderFails) {
  TempDir dir;
  std::string folder = dir.file("player");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string file = folder + "/settings.json";
  const std::string old = "{\n  \"game\": \"/games/a.ipa\"\n}\n";
  ASSERT_TRUE(writeFile(file, old));
  chmod(file.c_str(), 0644);
  chmod(dir.path().c_str(), 0755);
  if (geteuid() != 0) chmod(folder.c_str(), 0555);
  pid_t pid = testsupport::forkChild();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    Store s(file);
    s.set("game", "/games/b.ipa");
    if (s.save()) _exit(1);
    if (s.get("game", "") != "/games/b.ipa") _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  chmod(folder.c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readFile(file), old);
  EXPECT_TRUE(tempFilesIn(folder).empty());
}

TEST(SettingsStore, SaveWhereFolderIsAFileFails) {
  TempDir dir;
  ASSERT_TRUE(writeFile(dir.file("notafolder"), "x"));
  Store s(dir.file("notafolder") + "/settings.json");
  s.set("a", "b");
  EXPECT_FALSE(s.save());
  EXPECT_EQ(s.get("a", kAbsent), "b");
  EXPECT_EQ(readFile(dir.file("notafolder")), "x");
}

// Damaged files never crash or hang the reader; a damaged file is kept aside
// byte for byte before a save replaces it with what could be read plus the change.
TEST(SettingsStore, DamagedFilesAreKeptAside) {
  std::vector<std::string> corpus = {
      "{",
      "{\"a\":\"1\",",
      "{\"a\":\"1\",\"b\"",
      "{\"a\":\"1\",\"b\":\"\\",
      "{\"a\":\"\\u",
      "{\"a\":\"\\uD83D\\u",
      "{\"a\":\"1\",\"b\":[\"\\x\"",
      "{\"a\":99999999999999999999999999999999999999999999999999e999999,\"b\":\"2\"",
      "{\"a\":\"1\"}}}",
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR",
      std::string(200000, '['),
      "{\"a\":" + std::string(200000, '[') + std::string(100000, ']'),
      "{\"a\":" + std::string(100000, '{') + "\"",
      std::string("{\"a\":\"1\"\0,\"b\":\"2\"}", 18),
      "{\"a\"" + std::string(100000, ' '),
      "{" + std::string(300000, ','),
  };
  for (size_t i = 0; i < corpus.size(); ++i) {
    TempDir dir;
    std::string file = dir.file("settings.json");
    ASSERT_TRUE(writeFile(file, corpus[i]));
    Store s(file);
    (void)s.get("a", "");
    s.set("fresh", "1");
    ASSERT_TRUE(s.save()) << "case " << i;
    EXPECT_EQ(readFile(file + ".bad"), corpus[i]) << "case " << i;
    Document d;
    EXPECT_TRUE(d.parse(readFile(file))) << "case " << i << ": " << readFile(file).substr(0, 200);
    EXPECT_EQ(Store(file).get("fresh", kAbsent), "1");
  }
}

TEST(SettingsStore, UnreadableFileIsNotOverwritten) {
  TempDir dir;
  std::string file = dir.file("settings.json");
  ASSERT_EQ(mkdir(file.c_str(), 0700), 0);  // a folder where the file should be
  Store s(file);
  s.set("a", "b");
  EXPECT_FALSE(s.save());
  EXPECT_TRUE(std::filesystem::is_directory(file));
}

namespace {

// Whether some process waits for a whole-file lock on the file with this inode.
bool lockWaiterOn(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string tail = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(tail) != std::string::npos) return true;
  return false;
}

}  // namespace

// A save that waits for another process's lock on the file holds no lock that reads and sets
// need: they go on at once, and a value set meanwhile is neither lost nor undone by the save.
TEST(SettingsStore, ReadsAndSetsDoNotWaitForASaveBlockedByAnotherProcess) {
  TempDir dir;
  std::string file = dir.file("settings.json");
  Store s(file);
  s.set("level", "3");
  ASSERT_TRUE(s.save());
  s.set("level", "4");

  // Another writer holds the lock, as a save of a second copy of the program does.
  const int other = open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  struct stat st {};
  ASSERT_EQ(fstat(other, &st), 0);

  std::atomic<bool> saved{false};
  bool saveResult = false;
  std::thread saver([&] {
    saveResult = s.save();
    saved = true;
  });
  EXPECT_TRUE(waitUntil([&] { return lockWaiterOn(st.st_ino); })) << "the save waits for the lock";

  std::atomic<bool> read{false};
  std::string level;
  std::thread game([&] {
    level = s.get("level", kAbsent);
    s.set("speed", "fast");
    s.set("level", "5");
    read = true;
  });
  const bool readWhileLocked = waitUntil([&] { return read.load(); });
  EXPECT_FALSE(saved.load());
  flock(other, LOCK_UN);
  close(other);
  game.join();
  saver.join();
  EXPECT_TRUE(readWhileLocked) << "get() waited for the other process's lock";
  EXPECT_EQ(level, "4");
  EXPECT_TRUE(saveResult);

  // The value set during the save stays in force and goes to the file with the next save.
  EXPECT_EQ(s.get("level", kAbsent), "5");
  EXPECT_EQ(s.get("speed", kAbsent), "fast");
  Store between(file);
  EXPECT_EQ(between.get("level", kAbsent), "4");
  ASSERT_TRUE(s.save());
  Store after(file);
  EXPECT_EQ(after.get("level", kAbsent), "5");
  EXPECT_EQ(after.get("speed", kAbsent), "fast");
}

// A window's thread saving the player's settings while another program holds their file's lock:
// the save does not wait there (the window would stop drawing and taking input), the change is in
// force at once and reaches the file from a worker once the lock is let go; a later change made
// meanwhile goes with it.
TEST(SettingsStore, ASaveFromAThreadThatDrawsNeverWaitsOnAnotherProgramsLock) {
  namespace settings = port::platform::settings;
  settings::set("held_first", "1");
  ASSERT_TRUE(settings::save());
  const std::string file = settings::path();
  const int other = open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  std::atomic<int> saved{0};
  std::thread window([&] {
    const port::threads::DrawingThread draws;
    settings::set("held_first", "2");
    if (settings::save()) ++saved;
    settings::set("held_second", "3");
    if (settings::save()) ++saved;
  });
  EXPECT_TRUE(waitUntil([&] { return saved.load() == 2; })) << "the window's thread waited";
  EXPECT_EQ(settings::get("held_first", kAbsent), "2");
  EXPECT_EQ(Store(file).get("held_first", kAbsent), "1") << "written while held";
  flock(other, LOCK_UN);
  close(other);
  window.join();
  EXPECT_TRUE(waitUntil([&] {
    Store now(file);
    return now.get("held_first", kAbsent) == "2" && now.get("held_second", kAbsent) == "3";
  }));
}
