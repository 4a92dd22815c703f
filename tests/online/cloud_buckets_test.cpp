// Every bucket against the real service, two computers on one account: a second writer saving
// levels (the editor's way, under the level folder's lock) and skin files while the levels and
// skins downloads are slowed; files this computer cannot read; a level folder that is a link; a
// staging folder removed during a save download; a game starting while another process's swap is
// killed halfway; a lock file that cannot be opened.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "apple/files/Files.h"
#include "online/Cloud.h"
#include "online/cloud/CloudSync.h"
#include "platform/levels/LevelFile.h"
#include "platform/settings/Settings.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunSelf.h"
#include "support/child/Start.h"
#include "support/cloudplayer/PlayerService.h"
#include "support/cloudplayer/TransferWriter.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"

namespace cloud = port::online::cloud;
namespace levels = port::platform;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

[[maybe_unused]] auto* const s_environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::PlayerServiceEnvironment);

testsupport::ServiceProcess& svc() { return testsupport::playerService(); }

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

using Files = std::map<std::string, std::string>;

// The plain files of a folder and of its folders, by relative path.
Files treeFiles(const std::string& root) {
  Files out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && !it->is_symlink())
      out[std::filesystem::relative(it->path(), root).string()] = readFile(it->path().string());
  return out;
}

// The files a bucket syncs (hidden ".part" leftovers and marks aside).
Files synced(const std::string& root, const cloud::Filter& filter) {
  Files out;
  for (const auto& [path, bytes] : treeFiles(root))
    if (filter(path)) out[path] = bytes;
  return out;
}

levels::LevelInfo card(const std::string& name) {
  levels::LevelInfo info;
  info.name = name;
  info.hasName = true;
  info.origin = "empty";
  return info;
}

// Without the capabilities that let root read any file: a file of mode 0000 then cannot be
// opened, as for any other player. Only the calling thread (a forked child's only one) and the
// threads it starts lose them.
bool dropReadAnything() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  return ::syscall(SYS_capset, &header, data) == 0;
}

// Runs body in a child process that cannot read files of mode 0000; its exit status.
int inChildThatCannotReadAnything(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = testsupport::forkChild();
  if (child == 0) {
    if (!dropReadAnything()) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Puts a file straight into the account's levels bucket, as another computer's sync would; the
// answer's status.
int putLevelFile(const std::string& token, const std::string& path, const std::string& bytes) {
  return svc()
      .put("/games/clovent/storage/levels/file?path=" + path, bytes, token, "application/octet-stream")
      .status;
}

// count files "big/part<n>.dat" of size bytes each, each of other bytes.
Files largeFiles(int count, size_t size) {
  Files out;
  for (int i = 0; i < count; ++i) {
    std::string bytes(size, static_cast<char>('a' + i % 26));
    bytes[0] = static_cast<char>(i);
    out["big/part" + std::to_string(i) + ".dat"] = bytes;
  }
  return out;
}

// Runs body in a child process where dir is a new tmpfs of the given size ("size=160k"); its exit
// status, 90 when this system gives no mount namespace.
int inChildOnASmallDisk(const std::string& dir, const char* size, const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = testsupport::forkChild();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.c_str(), "tmpfs", 0, size) != 0)
      ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class CloudBuckets : public ::testing::Test {
 protected:
  void SetUp() override {
    static int users = 0;
    user_ = svc().createUser("buckets" + std::to_string(++users));
    testsupport::signInCloud(svc(), user_);
    cloud::capture();
    svc().control("DELETE", "/test/faults");
    svc().control("POST", "/test/settings", R"({"maxFileBytes":1048576,"logRequests":false,"clock":null})");
    // Computer D is the program's own player folder, where the level writers write.
    d_ = testsupport::PlayerServiceEnvironment::player->path();
    std::error_code ec;
    for (const char* name : {"levels", "skins", "Documents", "backups", "cache"})
      std::filesystem::remove_all(d_ + "/" + name, ec);
  }
  void TearDown() override {
    cloud::setTransferPoint(nullptr);
    cloud::setExchangeSwap(true);
    cloud::releaseSave();
    svc().control("DELETE", "/test/faults");
    cloud::setPlayerDir("");
  }

  static bool syncLevels(const std::string& computer, cloud::Outcome* o) {
    cloud::setPlayerDir(computer);
    return cloud::syncFiles("levels", computer + "/levels", cloud::keepLevel, false, o);
  }
  static bool syncSkins(const std::string& computer, cloud::Outcome* o) {
    cloud::setPlayerDir(computer);
    cloud::makeDirs(computer + "/skins");
    return cloud::syncSkinFolders(computer + "/skins", o);
  }
  static bool syncSave(const std::string& computer, cloud::Outcome* o) {
    cloud::setPlayerDir(computer);
    return cloud::syncSave(cloud::Newer, o);
  }
  void slow(const std::string& bucket, int delayMs) {
    const std::string body = "{\"method\":\"GET\",\"path\":\"/games/clovent/storage/" + bucket +
                             "/file\",\"times\":-1,\"delayMs\":" + std::to_string(delayMs) + "}";
    ASSERT_EQ(svc().control("POST", "/test/faults", body).status, 200) << body;
  }
  std::string inAccount(const std::string& bucket, const std::string& path) {
    const auto r = svc().get("/games/clovent/storage/" + bucket + "/file?path=" + path, user_.token);
    return r.status == 200 ? r.body : "<" + std::to_string(r.status) + ">";
  }
  // Every file written is in place or in one of the backups with the bytes written.
  void expectKept(const std::string& folder, const Files& written) {
    std::vector<Files> places{treeFiles(folder)};
    for (const std::string& b : port::files::list(d_ + "/backups"))
      if (b != "." && b != "..") places.push_back(treeFiles(d_ + "/backups/" + b));
    for (const auto& [file, bytes] : written) {
      bool found = false;
      for (const Files& place : places) found = found || (place.count(file) && place.at(file) == bytes);
      EXPECT_TRUE(found) << file << " lost";
    }
  }

  testsupport::TestUser user_;
  testsupport::TempDir c_;
  std::string d_;
};

// C changes one level and deletes another, and changes a skin; D's downloads of them are slowed
// and D's editor saves both levels and the skin's files are written meanwhile. Every file D wrote
// is in place or in a backup, and the next syncs of both computers converge on D's edits.
TEST_F(CloudBuckets, WritesDuringSlowedLevelsAndSkinsDownloadsAreKeptAndTheNextSyncsAgree) {
  testsupport::TempDir fresh;
  const std::string cdir = fresh.path();
  {
    cloud::setPlayerDir(d_);
    ASSERT_TRUE(levels::writeLevelFiles("lva", "map one", card("A")));
    ASSERT_TRUE(levels::writeLevelFiles("lvb", "map b", card("B")));
    ASSERT_TRUE(writeFile(d_ + "/skins/skin-one/model.glb", "model one"));
    ASSERT_TRUE(writeFile(d_ + "/skins/skin-one/skin.json", "{}"));
    cloud::Outcome o;
    ASSERT_TRUE(syncLevels(d_, &o)) << o.error;
    ASSERT_TRUE(syncSkins(d_, &o)) << o.error;
    o = {};
    ASSERT_TRUE(syncLevels(cdir, &o)) << o.error;
    ASSERT_TRUE(syncSkins(cdir, &o)) << o.error;
    // C: lva changed as a pair, lvb deleted, the skin's model changed.
    ASSERT_TRUE(writeFile(cdir + "/levels/lva/level.bin", "map two from C"));
    ASSERT_TRUE(writeFile(cdir + "/levels/lva/level.json", "{\"name\": \"C's\"}"));
    std::filesystem::remove_all(cdir + "/levels/lvb");
    ASSERT_TRUE(writeFile(cdir + "/skins/skin-one/model.glb", "model from C"));
    o = {};
    ASSERT_TRUE(syncLevels(cdir, &o)) << o.error;
    ASSERT_TRUE(syncSkins(cdir, &o)) << o.error;

    Files levelsWritten, skinsWritten;
    auto editorSaves = [&] {
      ASSERT_TRUE(levels::writeLevelFiles("lva", "map three from D", card("D's")));
      ASSERT_TRUE(levels::writeLevelFiles("lvb", "map b edited on D", card("B on D")));
      for (const std::string id : {"lva", "lvb"})
        for (const char* file : {"level.bin", "level.json"})
          levelsWritten[id + "/" + file] = readFile(d_ + "/levels/" + id + "/" + file);
    };
    auto skinWrites = [&] {
      ASSERT_TRUE(writeFile(d_ + "/skins/skin-one/model.glb", "model from D"));
      skinsWritten["skin-one/model.glb"] = "model from D";
    };
    ASSERT_NO_FATAL_FAILURE(slow("levels", 300));
    testsupport::TransferWriter wl;
    wl.startAt = "fetch";
    wl.waitAt = "relisted";
    wl.writes = editorSaves;
    o = {};
    wl.beside([&] { return syncLevels(d_, &o); });
    svc().control("DELETE", "/test/faults");
    ASSERT_NO_FATAL_FAILURE(slow("skins", 300));
    testsupport::TransferWriter ws;
    ws.startAt = "fetch";
    ws.waitAt = "relisted";
    ws.writes = skinWrites;
    cloud::Outcome os;
    ws.beside([&] { return syncSkins(d_, &os); });
    svc().control("DELETE", "/test/faults");
    expectKept(d_ + "/levels", levelsWritten);
    expectKept(d_ + "/skins", skinsWritten);
    // No map beside another version's card.
    EXPECT_EQ(readFile(d_ + "/levels/lva/level.bin") == "map three from D",
              readFile(d_ + "/levels/lva/level.json") == levelsWritten["lva/level.json"]);

    for (int round = 0; round < 2; ++round)
      for (const std::string& computer : {d_, cdir}) {
        cloud::Outcome again;
        EXPECT_TRUE(syncLevels(computer, &again)) << again.error;
        again = {};
        EXPECT_TRUE(syncSkins(computer, &again)) << again.error;
      }
    EXPECT_EQ(synced(d_ + "/levels", cloud::keepLevel), synced(cdir + "/levels", cloud::keepLevel));
    EXPECT_EQ(synced(d_ + "/skins", cloud::keepSkin), synced(cdir + "/skins", cloud::keepSkin));
    for (const auto& [path, bytes] : levelsWritten)
      EXPECT_EQ(readFile(cdir + "/levels/" + path), bytes) << path;
    EXPECT_EQ(readFile(cdir + "/skins/skin-one/model.glb"), "model from D");
  }
}

// A save file and a level file D cannot read (mode 0000, the sync run without the power to read
// any file): neither is taken as deleted. The steps fail naming them, the account keeps both, and
// C keeps its copies through its next syncs.
TEST_F(CloudBuckets, UnreadableSaveAndLevelFilesStayInTheAccountAndOnTheOtherComputer) {
  ASSERT_TRUE(writeFile(d_ + "/Documents/LevelProgress", "progress"));
  ASSERT_TRUE(writeFile(d_ + "/Documents/Ghost1", "ghost"));
  cloud::setPlayerDir(d_);
  ASSERT_TRUE(levels::writeLevelFiles("lv", "the map", card("L")));
  cloud::Outcome o;
  ASSERT_TRUE(syncSave(d_, &o)) << o.error;
  ASSERT_TRUE(syncLevels(d_, &o)) << o.error;
  o = {};
  ASSERT_TRUE(syncSave(c_.path(), &o)) << o.error;
  ASSERT_TRUE(syncLevels(c_.path(), &o)) << o.error;
  // D: a new ghost to send, and two files that cannot be read.
  ASSERT_TRUE(writeFile(d_ + "/Documents/Ghost2", "another"));
  ASSERT_TRUE(writeFile(d_ + "/levels/lv2/level.bin", "second map"));
  // Changed since the last sync, so that the scan has to read them.
  ASSERT_TRUE(writeFile(d_ + "/Documents/LevelProgress", "progress, later"));
  ASSERT_TRUE(writeFile(d_ + "/levels/lv/level.bin", "the map, later"));
  ASSERT_EQ(::chmod((d_ + "/Documents/LevelProgress").c_str(), 0), 0);
  ASSERT_EQ(::chmod((d_ + "/levels/lv/level.bin").c_str(), 0), 0);
  const std::string d = d_;
  const int status = inChildThatCannotReadAnything([d] {
    std::string probe;
    if (cloud::readFile(d + "/Documents/LevelProgress", &probe)) return 91;  // still readable: no test
    cloud::Outcome save, lv;
    const bool saved = syncSave(d, &save);
    const bool synced = syncLevels(d, &lv);
    std::fprintf(stderr, "save: %s\nlevels: %s\n", save.error.c_str(), lv.error.c_str());
    if (saved || save.error.find("LevelProgress") == std::string::npos) return 1;
    if (synced || lv.error.find("lv/level.bin") == std::string::npos) return 2;
    return lv.uploaded == 1 ? 0 : 3;
  });
  ASSERT_EQ(::chmod((d_ + "/Documents/LevelProgress").c_str(), 0644), 0);
  ASSERT_EQ(::chmod((d_ + "/levels/lv/level.bin").c_str(), 0644), 0);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(inAccount("save", "LevelProgress"), "progress");
  EXPECT_EQ(inAccount("levels", "lv/level.bin"), "the map");
  EXPECT_EQ(inAccount("levels", "lv2/level.bin"), "second map");
  for (int round = 0; round < 2; ++round) {
    o = {};
    EXPECT_TRUE(syncSave(c_.path(), &o)) << o.error;
    EXPECT_TRUE(syncLevels(c_.path(), &o)) << o.error;
  }
  EXPECT_EQ(readFile(c_ / "Documents/LevelProgress"), "progress");
  EXPECT_EQ(readFile(c_ / "levels/lv/level.bin"), "the map");
  EXPECT_EQ(readFile(c_ / "levels/lv2/level.bin"), "second map");
  // Readable again, D syncs as before.
  o = {};
  EXPECT_TRUE(syncSave(d_, &o)) << o.error;
  EXPECT_TRUE(syncLevels(d_, &o)) << o.error;
  EXPECT_EQ(inAccount("save", "Ghost2"), "another");
  EXPECT_EQ(inAccount("save", "LevelProgress"), "progress, later");
  EXPECT_EQ(inAccount("levels", "lv/level.bin"), "the map, later");
}

// A level or skin folder that is a link to a folder elsewhere: nothing in it is sent, the
// account's folder of that name is not written through it, and its deletion in the account
// empties nothing.
TEST_F(CloudBuckets, ALinkedLevelOrSkinFolderIsNeverReadWrittenOrEmptied) {
  const struct {
    const char* bucket;
    const char* folder;
    bool (*sync)(const std::string& computer, cloud::Outcome* o);
  } cases[] = {{"levels", "lnk", &CloudBuckets::syncLevels}, {"skins", "skin-lnk", &CloudBuckets::syncSkins}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bucket);
    const std::string bucket = c.bucket, folder = c.folder;
    testsupport::TempDir outside;
    const Files theirs{{"notes.txt", "the player's notes"}, {"level.json", "outside card"}};
    for (const auto& [name, bytes] : theirs) ASSERT_TRUE(writeFile(outside / name, bytes));
    // C sends a folder of that name first.
    ASSERT_TRUE(writeFile(c_ / (bucket + "/" + folder + "/level.json"), "C's card"));
    ASSERT_TRUE(writeFile(c_ / (bucket + "/" + folder + "/level.bin"), "C's map"));
    cloud::Outcome o;
    ASSERT_TRUE(c.sync(c_.path(), &o)) << o.error;
    cloud::makeDirs(d_ + "/" + bucket);
    ASSERT_EQ(::symlink(outside.path().c_str(), (d_ + "/" + bucket + "/" + folder).c_str()), 0);
    for (bool deletedOnC : {false, true}) {
      if (deletedOnC) {
        std::filesystem::remove_all(c_ / (bucket + "/" + folder));
        o = {};
        ASSERT_TRUE(c.sync(c_.path(), &o)) << o.error;
      }
      o = {};
      testsupport::StderrCapture err;
      EXPECT_TRUE(c.sync(d_, &o)) << o.error;
      EXPECT_NE(
          err.text().find("/" + bucket + "/" + folder + " — ссылка: оставлено как есть здесь и в аккаунте\n"),
          std::string::npos)
          << err.text();
      EXPECT_EQ(treeFiles(outside.path()), theirs);
      EXPECT_EQ(inAccount(bucket, folder + "/notes.txt"), "<404>");
      EXPECT_EQ(inAccount(bucket, folder + "/level.json"), deletedOnC ? "<404>" : "C's card");
    }
  }
}

// The staging folder of a save download is removed (and made again, part filled) meanwhile: the
// swap does not take it, Documents keeps the old save whole, and the next sync downloads it all.
TEST_F(CloudBuckets, AStagingFolderRemovedDuringADownloadLeavesTheOldSaveWhole) {
  const std::string cdir = c_.path();
  for (const char* file : {"LevelProgress", "Ghost1", "Ghost2"})
    ASSERT_TRUE(writeFile(cdir + "/Documents/" + file, "C's"));
  cloud::Outcome o;
  ASSERT_TRUE(syncSave(cdir, &o)) << o.error;
  ASSERT_TRUE(writeFile(d_ + "/Documents/LevelProgress", "D's old"));
  const struct {
    const char* name;
    const char* at;
    bool makeAgain;
  } cases[] = {{"removed before the swap", "swap", false},
               {"removed and made again", "swap", true},
               {"removed during the fetches", "fetch", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string staging = d_ + "/Documents.incoming";
    int fetches = 0;
    static std::function<void(const char*)> s_at;
    s_at = [&](const char* where) {
      if (std::string(where) != c.at || ++fetches != 2) return;
      std::error_code ec;
      std::filesystem::remove_all(staging, ec);
      if (c.makeAgain) {
        ASSERT_TRUE(writeFile(staging + "/Ghost1", "a cleaner's"));
      }
    };
    if (std::string(c.at) == "swap") fetches = 1;
    cloud::setTransferPoint([](const char* where) { s_at(where); });
    o = {};
    cloud::setPlayerDir(d_);
    EXPECT_FALSE(cloud::syncSave(cloud::TakeAccount, &o));
    cloud::setTransferPoint(nullptr);
    EXPECT_NE(o.error.find("Documents.incoming"), std::string::npos) << o.error;
    EXPECT_EQ(treeFiles(d_ + "/Documents"), (Files{{"LevelProgress", "D's old"}}));
    // Nothing of the step is left beside the save; a folder made again under the staging name
    // may stay (or go, where it got the removed one's inode number), with only what it held.
    if (!c.makeAgain) {
      EXPECT_FALSE(exists(staging));
    }
    if (exists(staging)) {
      EXPECT_EQ(treeFiles(staging), (Files{{"Ghost1", "a cleaner's"}}));
    }
    std::filesystem::remove_all(staging);
    // Nothing of the failed step's own backup is left.
    EXPECT_TRUE(treeFiles(d_ + "/backups").empty());
  }
  o = {};
  ASSERT_TRUE(cloud::syncSave(cloud::TakeAccount, &o)) << o.error;
  EXPECT_EQ(synced(d_ + "/Documents", cloud::keepSave), synced(cdir + "/Documents", cloud::keepSave));
}

// Another process's swap by two renames is killed halfway while a game starts and waits for it:
// the game's start puts the save moved aside back, so the game opens the real save.
TEST_F(CloudBuckets, AGameStartedDuringAKilledTwoRenameSwapOpensTheRealSave) {
  ASSERT_TRUE(writeFile(c_ / "Documents/LevelProgress", "C's"));
  cloud::Outcome o;
  ASSERT_TRUE(syncSave(c_.path(), &o)) << o.error;
  ASSERT_TRUE(writeFile(d_ + "/Documents/LevelProgress", "D's"));
  ASSERT_TRUE(writeFile(d_ + "/Documents/Ghost1", "D's ghost"));
  cloud::setPlayerDir(d_);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  std::fflush(nullptr);
  const pid_t child = testsupport::forkChild();
  if (child == 0) {
    static int s_ready = ready[1];
    cloud::setExchangeSwap(false);
    cloud::setTransferPoint([](const char* where) {
      if (std::string(where) != "swap-halfway") return;
      (void)!::write(s_ready, "x", 1);
      for (;;) ::pause();
    });
    cloud::Outcome killed;
    cloud::syncSave(cloud::TakeAccount, &killed);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_FALSE(exists(d_ + "/Documents"));
  // The game waits for the swap, which is killed meanwhile.
  std::thread game([] { cloud::holdSave(); });
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  game.join();
  EXPECT_EQ(treeFiles(d_ + "/Documents"), (Files{{"LevelProgress", "D's"}, {"Ghost1", "D's ghost"}}));
  EXPECT_FALSE(exists(d_ + "/Documents.previous"));
  cloud::releaseSave();
}

// Something that cannot be opened as the game's lock (a folder there): no swap, one line saying
// why, and the save stays as it is.
TEST_F(CloudBuckets, AGameLockThatCannotBeOpenedStopsTheSwap) {
  ASSERT_TRUE(writeFile(c_ / "Documents/LevelProgress", "C's"));
  cloud::Outcome o;
  ASSERT_TRUE(syncSave(c_.path(), &o)) << o.error;
  ASSERT_TRUE(writeFile(d_ + "/Documents/LevelProgress", "D's"));
  cloud::makeDirs(d_ + "/cache/cloud-game.lock");
  o = {};
  cloud::setPlayerDir(d_);
  EXPECT_FALSE(cloud::syncSave(cloud::TakeAccount, &o));
  EXPECT_NE(o.error.find("cloud-game.lock"), std::string::npos) << o.error;
  EXPECT_EQ(treeFiles(d_ + "/Documents"), (Files{{"LevelProgress", "D's"}}));
  EXPECT_TRUE(treeFiles(d_ + "/backups").empty());
}

// Read-only folders of the player's in Documents (Mods 0555, Documents itself 0555) do not keep
// the account's save out: with the sync run without the power to write anywhere, the save arrives,
// the folders keep their modes and contents, and nothing of the swap is left beside the save.
TEST_F(CloudBuckets, ReadOnlyFoldersOfThePlayersDoNotBlockADownload) {
  ASSERT_TRUE(writeFile(c_ / "Documents/LevelProgress", "C's"));
  cloud::Outcome o;
  ASSERT_TRUE(syncSave(c_.path(), &o)) << o.error;
  ASSERT_TRUE(writeFile(d_ + "/Documents/LevelProgress", "D's"));
  ASSERT_TRUE(writeFile(d_ + "/Documents/Mods/mod.txt", "a mod"));
  ASSERT_EQ(::chmod((d_ + "/Documents/Mods").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((d_ + "/Documents").c_str(), 0555), 0);
  const std::string d = d_;
  const int status = inChildThatCannotReadAnything([d] {
    cloud::setPlayerDir(d);
    cloud::Outcome take;
    const bool ok = cloud::syncSave(cloud::TakeAccount, &take);
    std::fprintf(stderr, "save: %s\n", take.error.c_str());
    return ok ? 0 : 1;
  });
  struct stat documents {
  }, mods{};
  ASSERT_EQ(::stat((d_ + "/Documents").c_str(), &documents), 0);
  ASSERT_EQ(::stat((d_ + "/Documents/Mods").c_str(), &mods), 0);
  ::chmod((d_ + "/Documents").c_str(), 0755);
  ::chmod((d_ + "/Documents/Mods").c_str(), 0755);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(documents.st_mode & 07777, 0555u);
  EXPECT_EQ(mods.st_mode & 07777, 0555u);
  EXPECT_EQ(treeFiles(d_ + "/Documents"), (Files{{"LevelProgress", "C's"}, {"Mods/mod.txt", "a mod"}}));
  for (const std::string& name : port::files::list(d_))
    EXPECT_EQ(name.find("Documents."), std::string::npos) << name;
}

// A sync whose levels step fails fails as a whole (the console's sync exits with an error), also
// when the save step succeeds.
TEST_F(CloudBuckets, AFailedLevelsStepFailsTheSync) {
  ASSERT_TRUE(writeFile(c_ / "levels/l/level.json", "C's"));
  ASSERT_TRUE(writeFile(c_ / "levels/m/level.json", "C's other"));
  cloud::Outcome o;
  ASSERT_TRUE(syncLevels(c_.path(), &o)) << o.error;
  ASSERT_TRUE(writeFile(d_ + "/levels/l", "a file in the level folder's place"));
  cloud::setPlayerDir(d_);
  EXPECT_FALSE(cloud::runSync(false, cloud::Newer, true));
  EXPECT_NE(cloud::status().find("Levels are not synced"), std::string::npos) << cloud::status();
  // The file in the way holds back its own folder only.
  EXPECT_EQ(readFile(d_ + "/levels/m/level.json"), "C's other");
  EXPECT_EQ(readFile(d_ + "/levels/l"), "a file in the level folder's place");
  ASSERT_EQ(::unlink((d_ + "/levels/l").c_str()), 0);
  EXPECT_TRUE(cloud::runSync(false, cloud::Newer, true)) << cloud::status();
}

// Documents is a link to a folder on another file system (here a memory one): a save file the
// game writes after the last look, before the swap, is in the old save that the swap takes out;
// that save cannot be renamed into backups, so it is copied there whole instead of removed.
TEST_F(CloudBuckets, AWriteAfterTheLastLookIntoALinkedDocumentsElsewhereIsKept) {
  char pattern[] = "/dev/shm/corvanta-saves-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string elsewhere = pattern;
  struct stat here {
  }, there{};
  ASSERT_EQ(::stat(d_.c_str(), &here), 0);
  ASSERT_EQ(::stat(elsewhere.c_str(), &there), 0);
  if (here.st_dev == there.st_dev) GTEST_SKIP() << "no second file system here";
  ASSERT_TRUE(writeFile(c_ / "Documents/LevelProgress", "C's"));
  cloud::Outcome o;
  ASSERT_TRUE(syncSave(c_.path(), &o)) << o.error;
  ASSERT_TRUE(writeFile(elsewhere + "/saves/LevelProgress", "D's"));
  ASSERT_EQ(::symlink((elsewhere + "/saves").c_str(), (d_ + "/Documents").c_str()), 0);
  testsupport::TransferWriter w;
  w.startAt = "relisted";
  w.waitAt = "relisted";
  w.writes = [&] { ASSERT_TRUE(writeFile(d_ + "/Documents/Ghost9", "a run just now")); };
  o = {};
  cloud::setPlayerDir(d_);
  EXPECT_TRUE(w.beside([&] { return cloud::syncSave(cloud::TakeAccount, &o); })) << o.error;
  EXPECT_EQ(readFile(d_ + "/Documents/LevelProgress"), "C's");
  bool kept = false;
  for (const std::string& b : port::files::list(d_ + "/backups"))
    kept = kept || readFile(d_ + "/backups/" + b + "/Ghost9") == "a run just now";
  EXPECT_TRUE(kept);
  std::error_code ec;
  std::filesystem::remove_all(elsewhere, ec);
}

// A download of a level's map and card killed at each rename and removal of its pair save: the
// next lock of that folder (any level writer's or reader's, or the next sync's) finds them of one
// version, the old pair or the new one, never one of each.
TEST_F(CloudBuckets, ALevelPairDownloadKilledAnywhereIsOneVersion) {
  ASSERT_TRUE(writeFile(c_ / "levels/lv/level.bin", "map one"));
  ASSERT_TRUE(writeFile(c_ / "levels/lv/level.json", "card one"));
  cloud::Outcome o;
  ASSERT_TRUE(syncLevels(c_.path(), &o)) << o.error;
  ASSERT_TRUE(syncLevels(d_, &o)) << o.error;
  ASSERT_TRUE(writeFile(c_ / "levels/lv/level.bin", "map two, longer"));
  ASSERT_TRUE(writeFile(c_ / "levels/lv/level.json", "card two, longer"));
  o = {};
  ASSERT_TRUE(syncLevels(c_.path(), &o)) << o.error;
  const std::string cardOne = readFile(d_ + "/levels/lv/level.json");
  ASSERT_EQ(cardOne, "card one");
  bool finished = false;
  int kills = 0;
  for (size_t killAt = 0; !finished && killAt < 20; ++killAt) {
    SCOPED_TRACE(killAt);
    // Back to the old pair here, and to a record of it.
    ASSERT_TRUE(levels::writeLevelPairAt(
        levels::LevelLock(d_ + "/levels", "lv", levels::LevelLock::Exclusive).folder(), "map one",
        "card one"));
    const std::string record = d_ + "/cache/cloud-levels.json";
    const std::string kept = readFile(record);
    std::fflush(nullptr);
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
      static size_t s_killAt = killAt;
      levels::setLevelSaveStepHook([](size_t step) {
        if (step == s_killAt) ::raise(SIGKILL);
      });
      cloud::Outcome killed;
      ::_exit(syncLevels(d_, &killed) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    finished = !WIFSIGNALED(status);
    levels::LevelLock settled(d_ + "/levels", "lv", levels::LevelLock::Exclusive);
    ASSERT_TRUE(settled.held());
    const std::string map = readFile(d_ + "/levels/lv/level.bin"),
                      card = readFile(d_ + "/levels/lv/level.json");
    EXPECT_TRUE((map == "map one" && card == "card one") ||
                (map == "map two, longer" && card == "card two, longer"))
        << map << " / " << card;
    if (!finished) {
      ++kills;
      ASSERT_TRUE(writeFile(record, kept));
    }
  }
  EXPECT_TRUE(finished);
  // Each rename of the pair and of its note, and the removals after them.
  EXPECT_GE(kills, 4);
}

// Documents is a mount point (bound onto itself here, in a mount namespace of the child's own):
// it cannot be swapped, and the step says so in the player's words, leaving the save as it is
// and nothing of the swap beside it.
TEST_F(CloudBuckets, ADocumentsThatIsAMountPointIsSaidToBeOne) {
  ASSERT_TRUE(writeFile(c_ / "Documents/LevelProgress", "C's"));
  cloud::Outcome o;
  ASSERT_TRUE(syncSave(c_.path(), &o)) << o.error;
  ASSERT_TRUE(writeFile(d_ + "/Documents/LevelProgress", "D's"));
  const std::string d = d_;
  std::fflush(nullptr);
  const pid_t child = testsupport::forkChild();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount((d + "/Documents").c_str(), (d + "/Documents").c_str(), nullptr, MS_BIND, nullptr) != 0)
      ::_exit(90);
    cloud::setPlayerDir(d);
    cloud::Outcome take;
    const bool ok = cloud::syncSave(cloud::TakeAccount, &take);
    std::fprintf(stderr, "save: %s\n", take.error.c_str());
    ::_exit(!ok && take.error.find("точка монтирования") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 90) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(treeFiles(d_ + "/Documents"), (Files{{"LevelProgress", "D's"}}));
  for (const std::string& name : port::files::list(d_))
    EXPECT_EQ(name.find("Documents."), std::string::npos) << name;
  EXPECT_FALSE(exists(d_ + "/cache/cloud-swap"));
}

// Settings the account's sync brought are applied only over what the sync copied: a setting or
// lut.png the player changed while the sync ran stays, and the rest arrives when unchanged.
TEST_F(CloudBuckets, SettingsChangedDuringASyncAreNotReplaced) {
  namespace settings = port::platform::settings;
  const struct {
    const char* name;
    bool changeSetting, changeLut;
  } cases[] = {{"nothing changed", false, false}, {"a setting changed", true, false}, {"lut.png changed", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cloud::setPlayerDir(d_);
    settings::set("volume", "0.5");
    ASSERT_TRUE(writeFile(d_ + "/lut.png", "the player's lut"));
    cloud::writePrefs();
    // What a sync downloaded meanwhile.
    ASSERT_TRUE(writeFile(cloud::prefsDir() + "/prefs.json", "{\"volume\": \"0.1\"}\n"));
    ASSERT_TRUE(writeFile(cloud::prefsDir() + "/lut.png", "the account's lut"));
    cloud::s_prefsChanged = true;
    if (c.changeSetting) settings::set("volume", "0.7");
    if (c.changeLut) {
      ASSERT_TRUE(writeFile(d_ + "/lut.png", "the player's newer lut"));
    }
    cloud::applyPrefs();
    EXPECT_EQ(settings::get("volume", ""), c.changeSetting ? "0.7" : "0.1");
    EXPECT_EQ(readFile(d_ + "/lut.png"), c.changeLut ? "the player's newer lut" : "the account's lut");
  }
  cloud::s_prefsChanged = false;
}

// Both computers changed a level file and the account's is newer: D's copy goes under backups
// before it is replaced. A download that fails again and again keeps no copy of its own each
// time (the file is still in place), and the one that gets through keeps one.
TEST_F(CloudBuckets, FailedLevelsAndSkinsDownloadsLeaveNoBackupsOfTheirOwn) {
  const struct {
    const char* bucket;
    const char* file;
    bool (*sync)(const std::string& computer, cloud::Outcome* o);
  } cases[] = {{"levels", "lv/level.json", &CloudBuckets::syncLevels},
               {"skins", "skin-a/skin.json", &CloudBuckets::syncSkins}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bucket);
    const std::string bucket = c.bucket, file = c.file;
    std::error_code ec;
    std::filesystem::remove_all(d_ + "/backups", ec);
    testsupport::TempDir cdir;
    ASSERT_TRUE(writeFile(d_ + "/" + bucket + "/" + file, "first"));
    cloud::Outcome o;
    ASSERT_TRUE(c.sync(d_, &o)) << o.error;
    ASSERT_TRUE(c.sync(cdir.path(), &o)) << o.error;
    ASSERT_TRUE(writeFile(d_ + "/" + bucket + "/" + file, "D's older edit"));
    const timespec older[2] = {{::time(nullptr) - 600, 0}, {::time(nullptr) - 600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (d_ + "/" + bucket + "/" + file).c_str(), older, 0), 0);
    ASSERT_TRUE(writeFile(cdir / (bucket + "/" + file), "C's newer edit"));
    o = {};
    ASSERT_TRUE(c.sync(cdir.path(), &o)) << o.error;
    const std::string fault = "{\"method\":\"GET\",\"path\":\"/games/clovent/storage/" + bucket +
                              "/file\",\"times\":-1,\"status\":500}";
    ASSERT_EQ(svc().control("POST", "/test/faults", fault).status, 200);
    for (int round = 0; round < 3; ++round) {
      o = {};
      EXPECT_FALSE(c.sync(d_, &o));
    }
    svc().control("DELETE", "/test/faults");
    EXPECT_EQ(readFile(d_ + "/" + bucket + "/" + file), "D's older edit");
    int copies = 0;
    for (const std::string& b : port::files::list(d_ + "/backups"))
      if (b != "." && b != "..") copies += static_cast<int>(treeFiles(d_ + "/backups/" + b).size());
    EXPECT_EQ(copies, 0);
    o = {};
    EXPECT_TRUE(c.sync(d_, &o)) << o.error;
    EXPECT_EQ(readFile(d_ + "/" + bucket + "/" + file), "C's newer edit");
    expectKept(d_ + "/" + bucket, {{file, "D's older edit"}});
  }
}

// A level's or skin's file that D replaced by a folder of the same name is no deletion: as with
// the save, the account's file and C's copy stay, the step names the folder, and D's files
// beside it still sync.
TEST_F(CloudBuckets, AFolderInAFilesPlaceDeletesNothing) {
  const struct {
    const char* bucket;
    const char* folder;
    bool (*sync)(const std::string& computer, cloud::Outcome* o);
  } cases[] = {{"levels", "lv", &CloudBuckets::syncLevels}, {"skins", "skin-a", &CloudBuckets::syncSkins}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bucket);
    const std::string root = std::string(c.bucket) + "/" + c.folder;
    testsupport::TempDir cdir;
    ASSERT_TRUE(writeFile(d_ + "/" + root + "/model.glb", "the model"));
    ASSERT_TRUE(writeFile(d_ + "/" + root + "/level.json", "the card"));
    cloud::Outcome o;
    ASSERT_TRUE(c.sync(d_, &o)) << o.error;
    ASSERT_TRUE(c.sync(cdir.path(), &o)) << o.error;
    ASSERT_EQ(::unlink((d_ + "/" + root + "/model.glb").c_str()), 0);
    ASSERT_TRUE(writeFile(d_ + "/" + root + "/model.glb/inside", "a folder now"));
    ASSERT_TRUE(writeFile(d_ + "/" + root + "/level.json", "the card, later"));
    for (int round = 0; round < 2; ++round) {
      o = {};
      testsupport::StderrCapture err;
      EXPECT_TRUE(c.sync(d_, &o)) << o.error;
      EXPECT_NE(err.text().find("/" + root +
                                "/model.glb: здесь папка с именем файла из аккаунта, файл не записан\n"),
                std::string::npos)
          << err.text();
      o = {};
      EXPECT_TRUE(c.sync(cdir.path(), &o)) << o.error;
    }
    EXPECT_EQ(inAccount(c.bucket, std::string(c.folder) + "/model.glb"), "the model");
    EXPECT_EQ(readFile(cdir / (root + "/model.glb")), "the model");
    EXPECT_EQ(readFile(cdir / (root + "/level.json")), "the card, later");
    EXPECT_EQ(readFile(d_ + "/" + root + "/model.glb/inside"), "a folder now");
  }
}

// A cleaner takes part of the staging folder, not the folder: the player's own files that do not
// travel (a mod folder, a file beside the save) carried into it. The swap would leave them out of
// the new save and remove the old one that holds them; it stops, and Documents keeps them.
TEST_F(CloudBuckets, FilesCarriedIntoTheStagingFolderAndRemovedThereAreNotLost) {
  const std::string cdir = c_.path();
  ASSERT_TRUE(writeFile(cdir + "/Documents/LevelProgress", "C's"));
  cloud::Outcome o;
  ASSERT_TRUE(syncSave(cdir, &o)) << o.error;
  const Files mine{
      {"LevelProgress", "D's old"}, {"Mods/mod.txt", "the player's mod"}, {"notes.part", "notes"}};
  for (const auto& [path, bytes] : mine) ASSERT_TRUE(writeFile(d_ + "/Documents/" + path, bytes));
  for (const char* taken : {"Mods/mod.txt", "Mods", "notes.part"}) {
    SCOPED_TRACE(taken);
    static std::string s_taken;
    s_taken = d_ + "/Documents.incoming/" + taken;
    cloud::setTransferPoint([](const char* where) {
      if (std::string(where) != "swap") return;
      std::error_code ec;
      std::filesystem::remove_all(s_taken, ec);
    });
    o = {};
    cloud::setPlayerDir(d_);
    EXPECT_FALSE(cloud::syncSave(cloud::TakeAccount, &o));
    cloud::setTransferPoint(nullptr);
    EXPECT_NE(o.error.find("Documents.incoming"), std::string::npos) << o.error;
    EXPECT_EQ(treeFiles(d_ + "/Documents"), mine);
    EXPECT_FALSE(exists(d_ + "/Documents.incoming"));
  }
  o = {};
  ASSERT_TRUE(cloud::syncSave(cloud::TakeAccount, &o)) << o.error;
  EXPECT_EQ(readFile(d_ + "/Documents/LevelProgress"), "C's");
  EXPECT_EQ(readFile(d_ + "/Documents/Mods/mod.txt"), "the player's mod");
  EXPECT_EQ(readFile(d_ + "/Documents/notes.part"), "notes");
}

// A setting the player changed during the sync keeps the player's value, and only that one: the
// other settings the account brought are applied, not held back until the next sync sends this
// computer's older values over them.
TEST_F(CloudBuckets, ASettingChangedDuringASyncKeepsOnlyItself) {
  namespace settings = port::platform::settings;
  cloud::setPlayerDir(d_);
  settings::set("volume", "0.5");
  settings::set("language", "en");
  cloud::writePrefs();
  ASSERT_TRUE(writeFile(cloud::prefsDir() + "/prefs.json", "{\"volume\": \"0.1\", \"language\": \"ru\"}\n"));
  cloud::s_prefsChanged = true;
  settings::set("volume", "0.7");
  testsupport::StderrCapture err;
  EXPECT_TRUE(cloud::applyPrefs());
  EXPECT_EQ(settings::get("volume", ""), "0.7");
  EXPECT_EQ(settings::get("language", ""), "ru");
  EXPECT_NE(err.text().find("volume"), std::string::npos) << err.text();
  cloud::s_prefsChanged = false;
  settings::erase("language");
}

// A level or skin folder, or the levels, skins or save folder itself, that D cannot list or look
// into is no deletion of its files: the step fails naming it, the account keeps the files and C
// its copies; readable again, D syncs as before.
TEST_F(CloudBuckets, AnUnlistableFolderDeletesNothing) {
  const struct {
    const char* place;
    const char* folder;
    mode_t mode;  // 0: not listed; 0444: listed, its entries not looked at
    bool (*sync)(const std::string& computer, cloud::Outcome* o);
  } cases[] = {
      {"levels", "lv", 0, &CloudBuckets::syncLevels},   {"levels", "lv", 0444, &CloudBuckets::syncLevels},
      {"levels", "", 0, &CloudBuckets::syncLevels},     {"levels", "", 0444, &CloudBuckets::syncLevels},
      {"skins", "skin-a", 0, &CloudBuckets::syncSkins}, {"skins", "skin-a", 0444, &CloudBuckets::syncSkins},
      {"skins", "", 0, &CloudBuckets::syncSkins},       {"skins", "", 0444, &CloudBuckets::syncSkins},
      {"Documents", "", 0, &CloudBuckets::syncSave},    {"Documents", "", 0444, &CloudBuckets::syncSave}};
  for (const auto& c : cases) {
    const std::string place = c.place, folder = c.folder;
    const std::string bucket = place == "Documents" ? "save" : place;
    SCOPED_TRACE(place + "/" + folder + " " + std::to_string(c.mode));
    testsupport::TempDir cdir;
    std::error_code ec;
    std::filesystem::remove_all(d_ + "/" + place, ec);
    const std::string file = bucket == "save"
                                 ? "LevelProgress"
                                 : (bucket == "levels" ? "lv/" : "skin-a/") + std::string("model.glb");
    ASSERT_TRUE(writeFile(d_ + "/" + place + "/" + file, "the model"));
    cloud::Outcome o;
    ASSERT_TRUE(c.sync(d_, &o)) << o.error;
    ASSERT_TRUE(c.sync(cdir.path(), &o)) << o.error;
    const std::string locked = d_ + "/" + place + (folder.empty() ? "" : "/" + folder);
    ASSERT_EQ(::chmod(locked.c_str(), c.mode), 0);
    const std::string d = d_;
    auto sync = c.sync;
    const std::string probe = d_ + "/" + place + "/" + file;
    const int status = inChildThatCannotReadAnything([d, sync, probe] {
      struct stat st {};
      if (::stat(probe.c_str(), &st) == 0) return 91;  // still reachable: no test
      cloud::Outcome mine;
      const bool ok = sync(d, &mine);
      std::fprintf(stderr, "%s\n", mine.error.c_str());
      return ok ? 1 : 0;
    });
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(inAccount(bucket, file), "the model");
    o = {};
    EXPECT_TRUE(c.sync(cdir.path(), &o)) << o.error;
    EXPECT_EQ(readFile(cdir / (place + "/" + file)), "the model");
    o = {};
    EXPECT_TRUE(c.sync(d_, &o)) << o.error;
    EXPECT_EQ(inAccount(bucket, file), "the model");
  }
}

// A skin file's replace killed right after the old file goes aside, or right after the new one
// is in place, then the next sync: the account's version in place, nothing of the replace left
// beside it, and no copy of the old version, which the account held before.
TEST_F(CloudBuckets, ASkinFileReplaceKilledAnywhereLeavesNothingBehind) {
  for (const char* at : {"aside", "placed"}) {
    SCOPED_TRACE(at);
    std::error_code ec;
    std::filesystem::remove_all(d_ + "/backups", ec);
    const std::string file = "skin-" + std::string(at) + "/model.glb";
    testsupport::TempDir cdir;
    ASSERT_TRUE(writeFile(cdir / ("skins/" + file), "model one"));
    cloud::Outcome o;
    ASSERT_TRUE(syncSkins(cdir.path(), &o)) << o.error;
    ASSERT_TRUE(syncSkins(d_, &o)) << o.error;
    ASSERT_TRUE(writeFile(cdir / ("skins/" + file), "model two"));
    o = {};
    ASSERT_TRUE(syncSkins(cdir.path(), &o)) << o.error;
    std::fflush(nullptr);
    const pid_t child = testsupport::forkChild();
    if (child == 0) {
      static std::string s_at = at;
      cloud::setTransferPoint([](const char* where) {
        if (where == s_at) ::raise(SIGKILL);
      });
      cloud::Outcome killed;
      ::_exit(syncSkins(d_, &killed) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    o = {};
    EXPECT_TRUE(syncSkins(d_, &o)) << o.error;
    EXPECT_EQ(treeFiles(d_ + "/skins/skin-" + at), (Files{{"model.glb", "model two"}}));
    EXPECT_TRUE(treeFiles(d_ + "/backups").empty());
  }
}

// The editor saves a level again while its previous save is being sent: the account gets one
// save's map and card, never the map of one beside the card of the other, and the next sync
// sends the later save.
TEST_F(CloudBuckets, ALevelSavedDuringItsUploadReachesTheAccountAsOnePair) {
  cloud::setPlayerDir(d_);
  ASSERT_TRUE(levels::writeLevelFiles("lv", "map one", card("one")));
  cloud::Outcome o;
  ASSERT_TRUE(syncLevels(d_, &o)) << o.error;
  ASSERT_TRUE(levels::writeLevelFiles("lv", "map two, longer", card("two")));
  const std::string cardTwo = readFile(d_ + "/levels/lv/level.json");
  testsupport::TransferWriter w;
  w.startAt = "put";
  w.waitAt = "put";
  w.writes = [] { ASSERT_TRUE(levels::writeLevelFiles("lv", "map three, longer still", card("three"))); };
  o = {};
  EXPECT_TRUE(w.beside([&] { return syncLevels(d_, &o); })) << o.error;
  const std::string cardThree = readFile(d_ + "/levels/lv/level.json");
  const std::string map = inAccount("levels", "lv/level.bin"), sent = inAccount("levels", "lv/level.json");
  EXPECT_TRUE((map == "map two, longer" && sent == cardTwo) ||
              (map == "map three, longer still" && sent == cardThree))
      << map << " / " << sent;
  o = {};
  EXPECT_TRUE(syncLevels(d_, &o)) << o.error;
  EXPECT_EQ(inAccount("levels", "lv/level.bin"), "map three, longer still");
  EXPECT_EQ(inAccount("levels", "lv/level.json"), cardThree);
}

// A level download onto a disk that fills: the step fails with a line naming the file, the level
// here stays whole as it was with nothing of the replace beside it, and with room again the next
// sync brings the account's version.
TEST_F(CloudBuckets, ALevelDownloadOntoAFullDiskLeavesTheLevelAsItWas) {
  testsupport::TempDir small;
  const std::string p = small.path(), c = c_.path();
  const int status = inChildOnASmallDisk(p, "size=160k", [&] {
    cloud::Outcome o;
    if (!writeFile(c + "/levels/lv/level.bin", "map one") ||
        !writeFile(c + "/levels/lv/level.json", "card one") || !syncLevels(c, &o) || !syncLevels(p, &o))
      return 91;
    if (!writeFile(c + "/levels/lv/level.bin", std::string(120 * 1024, 'x')) ||
        !writeFile(c + "/levels/lv/level.json", "card two") || !syncLevels(c, &o))
      return 92;
    // Most of the room taken by something else.
    if (!writeFile(p + "/filler", std::string(100 * 1024, 'f'))) return 93;
    o = {};
    if (syncLevels(p, &o)) return 1;
    std::fprintf(stderr, "levels: %s\n", o.error.c_str());
    if (o.error.find("не записать") == std::string::npos) return 2;
    if (treeFiles(p + "/levels") != Files{{"lv/level.bin", "map one"}, {"lv/level.json", "card one"}})
      return 3;
    if (!treeFiles(p + "/backups").empty()) return 4;
    ::unlink((p + "/filler").c_str());
    o = {};
    if (!syncLevels(p, &o)) return 5;
    if (readFile(p + "/levels/lv/level.json") != "card two") return 6;
    return 0;
  });
  if (status == 90) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(status, 0);
}

// A listing naming many large files in one level folder: they arrive whole, while the fetched
// files held in memory at once stay within the bound and one file more; the rest wait on disk, and
// nothing of the spool is left. Also onto a disk without room for the spool: the level here stays
// as it was.
TEST_F(CloudBuckets, ManyLargeFilesOfOneFolderArriveWholeWithinTheMemoryBound) {
  constexpr size_t kFileBytes = 2u << 20;
  constexpr int kFiles = 24;
  svc().control("POST", "/test/settings", R"({"maxFileBytes":4194304})");
  Files account = largeFiles(kFiles, kFileBytes);
  account["big/level.bin"] = "map";
  account["big/level.json"] = "card";
  for (const auto& [path, bytes] : account) ASSERT_EQ(putLevelFile(user_.token, path, bytes), 200) << path;
  const std::string p = c_.path();
  cloud::Incoming::resetPeakHeld();
  cloud::Outcome o;
  ASSERT_TRUE(syncLevels(p, &o)) << o.error;
  EXPECT_EQ(o.downloaded, kFiles + 2);
  EXPECT_TRUE(treeFiles(p + "/levels") == account);
  const size_t peak = cloud::Incoming::peakHeld();
  std::printf("fetched files held at most: %zu B of %zu B listed in the folder\n", peak,
              static_cast<size_t>(kFiles) * kFileBytes);
  EXPECT_GT(peak, 0u);
  EXPECT_LE(peak, cloud::Incoming::kHeldBytes + kFileBytes);
  EXPECT_TRUE(treeFiles(p + "/cache/cloud-incoming").empty());

  // The account's version changes; the next download finds no room for its spool.
  testsupport::TempDir small;
  const std::string q = small.path();
  const int status = inChildOnASmallDisk(q, "size=4m", [&] {
    cloud::Outcome first;
    if (!writeFile(q + "/levels/big/level.bin", "map") || !writeFile(q + "/levels/big/level.json", "card"))
      return 91;
    for (int i = 0; i < kFiles; ++i) {
      const std::string path = "big/part" + std::to_string(i) + ".dat";
      if (svc().del("/games/clovent/storage/levels/file?path=" + path, user_.token).status != 200) return 92;
    }
    if (!syncLevels(q, &first)) return 93;
    // Back in the account, more than memory holds and the room here takes.
    for (int i = 0; i < 8; ++i)
      if (putLevelFile(user_.token, "big/more" + std::to_string(i) + ".dat", std::string(kFileBytes, 'm')) !=
          200)
        return 94;
    if (putLevelFile(user_.token, "big/level.json", "card two") != 200) return 95;
    cloud::Outcome o2;
    if (syncLevels(q, &o2)) return 1;
    std::fprintf(stderr, "levels: %s\n", o2.error.c_str());
    if (o2.error.find("не записать") == std::string::npos) return 2;
    if (treeFiles(q + "/levels") != Files{{"big/level.bin", "map"}, {"big/level.json", "card"}}) return 3;
    if (!treeFiles(q + "/cache/cloud-incoming").empty()) return 4;
    return 0;
  });
  if (status == 90) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(status, 0);
}

// The same measured as the process's peak memory, in a child whose allocator hands freed blocks
// back at once: a download of 80 MiB of one folder's files raises the peak by far less than that.
TEST(CloudBucketsMemory, ManyLargeFilesOfOneFolderLeaveThePeakMemoryLow) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0";
  EXPECT_EQ(testsupport::runSelf("CloudBucketsMemoryChild.PeakOfADownload", {{"ASAN_OPTIONS", options}}), 0);
}

TEST(CloudBucketsMemoryChild, PeakOfADownload) {
  SKIP_UNLESS_CHILD();
  constexpr size_t kFileBytes = 2u << 20;
  constexpr int kFiles = 40;
  const testsupport::TestUser user = svc().createUser("peak");
  testsupport::signInCloud(svc(), user);
  cloud::capture();
  svc().control("POST", "/test/settings", R"({"maxFileBytes":4194304,"logRequests":false})");
  for (const auto& [path, bytes] : largeFiles(kFiles, kFileBytes))
    ASSERT_EQ(putLevelFile(user.token, path, bytes), 200) << path;
  testsupport::TempDir computer;
  cloud::setPlayerDir(computer.path());
  // The peak from now on: the system's high-water mark of resident memory, set back to what is
  // resident now.
  auto residentKiB = [](const char* field) {
    std::string status = readFile("/proc/self/status");
    const size_t at = status.find(field);
    return at == std::string::npos ? -1L : std::atol(status.c_str() + at + std::strlen(field));
  };
  const int clear = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(clear, 0);
  ASSERT_EQ(::write(clear, "5", 1), 1);
  ::close(clear);
  const long before = residentKiB("VmRSS:");
  cloud::Outcome o;
  ASSERT_TRUE(cloud::syncFiles("levels", computer.path() + "/levels", cloud::keepLevel, false, &o))
      << o.error;
  const long peak = residentKiB("VmHWM:");
  cloud::setPlayerDir("");
  EXPECT_EQ(o.downloaded, kFiles);
  ASSERT_GT(before, 0);
  const long grewKiB = peak - before;
  std::printf("peak memory grew by %ld KiB during a download of %zu KiB in one folder\n", grewKiB,
              kFiles * kFileBytes / 1024);
  EXPECT_LT(grewKiB, static_cast<long>(kFiles * kFileBytes / 1024 / 2));
}

// What a sync cut short left in the spool goes with the next sync, also one that has nothing to
// fetch; a link, a FIFO or a file standing at the spool's name is taken away (never what a link
// names), and a folder of more files than memory holds then arrives.
TEST_F(CloudBuckets, WhatAKilledSyncLeftInTheSpoolGoesWithTheNextSyncWhateverStandsThere) {
  const std::string p = c_.path();
  const std::string spool = p + "/cache/cloud-incoming";
  ASSERT_TRUE(writeFile(spool + "/levels-1.part", std::string(1 << 20, 'x')));
  ASSERT_TRUE(writeFile(spool + "/levels-2.part.tmp.abcdefghijkl", "cut short"));
  cloud::Outcome o;
  ASSERT_TRUE(syncLevels(p, &o)) << o.error;
  EXPECT_EQ(o.downloaded, 0);
  EXPECT_TRUE(treeFiles(spool).empty()) << "left after a sync with nothing to fetch";

  constexpr size_t kFileBytes = 2u << 20;
  svc().control("POST", "/test/settings", R"({"maxFileBytes":4194304})");
  const Files account = largeFiles(5, kFileBytes);
  for (const auto& [path, bytes] : account) ASSERT_EQ(putLevelFile(user_.token, path, bytes), 200) << path;
  testsupport::TempDir elsewhere;
  ASSERT_TRUE(writeFile(elsewhere.path() + "/keep.txt", "not the spool's"));
  const std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> planted{
      {"a link to a folder",
       [&](const std::string& at) { return ::symlink(elsewhere.path().c_str(), at.c_str()) == 0; }},
      {"a FIFO", [](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; }},
      {"a file", [](const std::string& at) { return writeFile(at, "stray"); }},
      // Folders at every name a spool file of this process may take next.
      {"folders at the spool files' names",
       [](const std::string& at) {
         for (int n = 1; n <= 400; ++n)
           if (::mkdir(at.c_str(), 0755),
               !writeFile(at + "/levels-" + std::to_string(n) + ".part/x", "in the way"))
             return false;
         return true;
       }},
  };
  // In the program's own player folder, where a link below it is never gone through.
  const std::string q = d_;
  for (const auto& [what, plant] : planted) {
    SCOPED_TRACE(what);
    std::error_code ec;
    for (const char* name : {"levels", "cache"}) std::filesystem::remove_all(q + "/" + name, ec);
    cloud::makeDirs(q + "/cache");
    ASSERT_TRUE(plant(q + "/cache/cloud-incoming"));
    cloud::Outcome got;
    ASSERT_TRUE(syncLevels(q, &got)) << got.error;
    EXPECT_TRUE(treeFiles(q + "/levels") == account);
    struct stat st {};
    ASSERT_EQ(::lstat((q + "/cache/cloud-incoming").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    for (const auto& [name, bytes] : treeFiles(q + "/cache/cloud-incoming"))
      EXPECT_EQ(bytes, "in the way") << name << " left in the spool";
  }
  EXPECT_EQ(readFile(elsewhere.path() + "/keep.txt"), "not the spool's");
}

// A file fetch the service refuses with a message longer than the file's listed size: the sync
// fails with the service's own word, not with the file said to be damaged; for the save too.
TEST_F(CloudBuckets, AFetchRefusedWithALongerMessageThanTheFileSaysTheServicesWord) {
  const std::string message = "Сервис перегружен, попробуйте позже";
  for (const char* bucket : {"levels", "save"}) {
    SCOPED_TRACE(bucket);
    if (std::string(bucket) == "levels") {
      ASSERT_EQ(putLevelFile(user_.token, "tiny/level.bin", "m"), 200);
      ASSERT_EQ(putLevelFile(user_.token, "tiny/level.json", "c"), 200);
    } else {
      ASSERT_TRUE(writeFile(d_ + "/Documents/a.dat", "s"));
      cloud::Outcome up;
      ASSERT_TRUE(syncSave(d_, &up)) << up.error;
    }
    const std::string fault = std::string("{\"method\":\"GET\",\"path\":\"/games/clovent/storage/") + bucket +
                              "/file\",\"status\":503,\"times\":-1,\"body\":\"{\\\"message\\\":\\\"" +
                              message + "\\\"}\"}";
    ASSERT_EQ(svc().control("POST", "/test/faults", fault).status, 200) << fault;
    testsupport::TempDir computer;
    cloud::Outcome o;
    const bool ok =
        std::string(bucket) == "levels" ? syncLevels(computer.path(), &o) : syncSave(computer.path(), &o);
    svc().control("DELETE", "/test/faults");
    EXPECT_FALSE(ok);
    EXPECT_NE(o.error.find(message), std::string::npos) << o.error;
    EXPECT_EQ(o.error.find("повреждённым"), std::string::npos) << o.error;
  }
}

// Account entries under folder names the level layer takes for no level (a dot, 65 letters): no
// such folder is made, written or emptied here, each is named in one line, and the other levels
// arrive; one made here is not sent. A folder of such a name the account no longer has keeps its
// files.
TEST_F(CloudBuckets, LevelFoldersTheLevelLayerRefusesAreNeitherWrittenNorRemoved) {
  const std::vector<std::string> refused{"my.level", std::string(65, 'a')};
  const std::string p = c_.path();
  for (const std::string& id : refused) {
    ASSERT_TRUE(writeFile(p + "/levels/" + id + "/level.bin", "kept map"));
    ASSERT_TRUE(writeFile(p + "/levels/" + id + "/level.json", "kept card"));
  }
  ASSERT_TRUE(writeFile(p + "/levels/up.load/level.bin", "made here"));
  auto put = [&](const std::string& path, const std::string& bytes) {
    ASSERT_EQ(putLevelFile(user_.token, path, bytes), 200) << path;
  };
  put("good/level.bin", "good map");
  put("good/level.json", "good card");
  for (const std::string& id : refused) {
    put(id + "/level.bin", "kept map");
    put(id + "/level.json", "kept card");
    put("new" + id.substr(0, 3) + ".x/level.bin", "never here");
  }
  cloud::Outcome o;
  {
    testsupport::StderrCapture err;
    ASSERT_TRUE(syncLevels(p, &o)) << o.error;
    EXPECT_EQ(readFile(p + "/levels/good/level.json"), "good card");
    for (const std::string& id : refused) {
      const std::string named = "new" + id.substr(0, 3) + ".x";
      EXPECT_FALSE(exists(p + "/levels/" + named)) << named;
      const std::string line =
          "/levels/" + named + ": имя не годится для папки уровня — не записано и не удалено\n";
      const size_t at = err.text().find(line);
      EXPECT_NE(at, std::string::npos) << err.text();
      EXPECT_EQ(err.text().find(line, at + 1), std::string::npos) << "said once: " << err.text();
    }
    EXPECT_EQ(inAccount("levels", "up.load/level.bin"), "<404>");
    EXPECT_NE(err.text().find("/levels/up.load: имя не годится для папки уровня — в аккаунт не отправлено\n"),
              std::string::npos)
        << err.text();
  }
  // Gone from the account: here the folders stay whole.
  for (const std::string& id : refused)
    for (const char* name : {"/level.bin", "/level.json"})
      ASSERT_EQ(svc().del("/games/clovent/storage/levels/file?path=" + id + name, user_.token).status, 200);
  {
    testsupport::StderrCapture err;
    o = {};
    ASSERT_TRUE(syncLevels(p, &o)) << o.error;
    for (const std::string& id : refused) {
      EXPECT_EQ(readFile(p + "/levels/" + id + "/level.bin"), "kept map") << id;
      EXPECT_EQ(readFile(p + "/levels/" + id + "/level.json"), "kept card") << id;
      EXPECT_NE(err.text().find("/levels/" + id + ": имя не годится для папки уровня"), std::string::npos)
          << err.text();
    }
  }
}

}  // namespace
