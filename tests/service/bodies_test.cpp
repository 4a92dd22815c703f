// Large bodies against the running service: a request's read into a file of the data folder
// rather than memory, stored or parsed from there, and the file gone after every end of the
// request; level maps kept in files and sent from there.
#include "service/Database.h"
#include "service/ServiceTestClients.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"
#include "support/child/Start.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using servicetest::connectTo;
using servicetest::header;
using servicetest::pattern;
using servicetest::LiveMemoryOnly;
using servicetest::readSideBySide;
using servicetest::readToEnd;
using servicetest::residentKiB;
using servicetest::resetPeakResident;
using servicetest::sendAll;
using servicetest::statusOf;
using servicetest::statusKiB;
using testsupport::ServiceProcess;
using testsupport::waitUntil;
namespace fs = std::filesystem;

namespace {

using servicetest::str;

size_t filesIn(std::string const& dir) {
  std::error_code ec;
  size_t n = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

uintmax_t bytesIn(std::string const& dir) {
  std::error_code ec;
  uintmax_t n = 0;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) n += it->file_size(ec);
  return n;
}

std::string base64Letters(size_t n, unsigned seed) {
  static char const alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = pattern(n, seed);
  for (auto& c : out) c = alphabet[static_cast<unsigned char>(c) & 63];
  return out;
}

}  // namespace

TEST(ServiceBodies, LargeBodiesAreTakenWholeAndTheirFilesGoWhateverTheAnswer) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::string const incoming = svc.dataDir() + "/incoming";
  ASSERT_TRUE(fs::is_directory(incoming));
  std::string const save = pattern(5 << 20, 1);
  std::string avatar = "\x89PNG\r\n\x1a\n" + pattern((3 << 20) / 2, 2);
  std::string const mapText = base64Letters(3 << 20, 3);
  std::string const level = R"({"name":"big","data":")" + mapText + "\"}";
  std::string const longReplay = R"({"score":5,"replay":")" + base64Letters((1 << 20) + 8, 4) + "\"}";
  struct Case {
    char const* what;
    std::string method, path, body;
    int status;
  } const cases[] = {
      {"a stored file", "PUT", "/games/clovent/storage/save/file?path=big.sav", save, 200},
      {"an avatar", "PUT", "/account/avatar", avatar, 200},
      {"a level", "POST", "/games/clovent/levels", level, 201},
      {"a file for no bucket", "PUT", "/games/clovent/storage/nope/file?path=x", save, 404},
      {"a file past the storage's limit", "PUT", "/games/clovent/storage/save/file?path=huge", pattern(17 << 20, 5), 413},
      {"a replay past its limit", "PUT", "/games/clovent/leaderboards/level-1", longReplay, 413},
      {"a picture that is none", "PUT", "/account/avatar", pattern(2 << 20, 6), 415},
  };
  std::string levelId;
  for (auto const& c : cases) {
    auto r = svc.request(c.method, c.path, c.body, {{"Authorization", "Bearer " + ann.token}});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body.substr(0, 200);
    if (c.status == 201) levelId = str(r.json(), "id");
    EXPECT_TRUE(waitUntil([&] { return filesIn(incoming) == 0; })) << c.what;
  }

  auto back = svc.get("/games/clovent/storage/save/file?path=big.sav", ann.token);
  EXPECT_EQ(back.status, 200);
  EXPECT_TRUE(back.body == save);
  auto me = svc.get("/account/me", ann.token);
  auto picture = svc.get("/avatars/" + ann.id);
  EXPECT_EQ(picture.status, 200) << me.body;
  EXPECT_EQ(picture.headers["content-type"], "image/png");
  EXPECT_EQ(picture.headers["content-length"], std::to_string(avatar.size()));
  EXPECT_TRUE(picture.body == avatar);
  ASSERT_FALSE(levelId.empty());
  auto file = svc.get("/games/clovent/levels/" + levelId + "/file");
  EXPECT_EQ(file.status, 200);
  EXPECT_TRUE(str(file.json(), "data") == mapText);
}

TEST(ServiceBodies, AChunkedBodyMovesToAFileOnceItOutgrowsMemory) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::string const incoming = svc.dataDir() + "/incoming";
  std::string const content = pattern(3 << 20, 7);
  int fd = connectTo(svc.port());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendAll(fd, "PUT /games/clovent/storage/skins/file?path=chunked HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                          "Authorization: Bearer " + ann.token + "\r\nTransfer-Encoding: chunked\r\n\r\n"));
  auto chunk = [&](size_t from, size_t n) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    return sendAll(fd, size) && sendAll(fd, std::string_view(content).substr(from, n)) && sendAll(fd, "\r\n");
  };
  size_t const piece = 256 << 10;
  size_t at = 0;
  for (; at < content.size() / 2; at += piece) ASSERT_TRUE(chunk(at, piece));
  // Past the memory's share the body is in a file before it is whole.
  EXPECT_TRUE(waitUntil([&] { return filesIn(incoming) == 1; }));
  for (; at < content.size(); at += piece) ASSERT_TRUE(chunk(at, piece));
  ASSERT_TRUE(sendAll(fd, "0\r\n\r\n"));
  std::string answer = readToEnd(fd);
  close(fd);
  EXPECT_EQ(statusOf(answer), 200) << answer.substr(0, 300);
  EXPECT_TRUE(waitUntil([&] { return filesIn(incoming) == 0; }));
  auto back = svc.get("/games/clovent/storage/skins/file?path=chunked", ann.token);
  EXPECT_TRUE(back.body == content);
}

TEST(ServiceBodies, ABodyCutShortLeavesNoFileNorAfterAKill) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::string const incoming = svc.dataDir() + "/incoming";
  std::string const path = "/games/clovent/storage/save/file?path=cut";
  auto startUpload = [&] {
    int fd = connectTo(svc.port());
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(sendAll(fd, header("PUT", path, ann.token, 8 << 20)));
    EXPECT_TRUE(sendAll(fd, pattern(2 << 20, 8)));
    EXPECT_TRUE(waitUntil([&] { return filesIn(incoming) == 1; }));
    return fd;
  };
  // The client goes away halfway.
  close(startUpload());
  EXPECT_TRUE(waitUntil([&] { return filesIn(incoming) == 0; }));
  EXPECT_EQ(svc.get(path, ann.token).status, 404);

  // The service is killed halfway: the next start clears what was being read.
  int fd = startUpload();
  svc.kill();
  close(fd);
  EXPECT_EQ(filesIn(incoming), 1u);
  svc.start();
  EXPECT_EQ(filesIn(incoming), 0u);
  EXPECT_EQ(svc.get(path, ann.token).status, 404);

  // With nowhere to keep a large body the upload is refused as one to try again, and the
  // service goes on.
  fs::remove_all(incoming);
  std::ofstream(incoming) << "";
  auto refused = svc.put(path, pattern(2 << 20, 9), ann.token, "application/octet-stream");
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(refused.headers["retry-after"], "30");
  EXPECT_EQ(svc.put(path, "small", ann.token, "application/octet-stream").status, 200);
}

TEST(ServiceBodies, SeveralLargeUploadsAtOnceHoldLittleMemory) {
  LiveMemoryOnly live;
  ServiceProcess::Options o;
  o.plainAllocator = true;
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann");
  // The test control's request log would keep every body.
  ASSERT_EQ(svc.control("POST", "/test/settings", R"({"logRequests":false})").status, 200);
  size_t const each = 15 << 20;
  int const clients = 4;
  // Stored files, and player levels whose maps are read, checked and written as they come.
  for (bool const levels : {false, true}) {
    std::vector<std::string> contents;
    std::vector<int> fds;
    for (int i = 0; i < clients; ++i) {
      contents.push_back(levels ? R"({"name":"Big","data":")" + base64Letters(each, 20 + static_cast<unsigned>(i)) + "\"}"
                                : pattern(each, 20 + static_cast<unsigned>(i)));
      int fd = connectTo(svc.port());
      ASSERT_GE(fd, 0);
      std::string const path = levels ? "/games/clovent/levels" : "/games/clovent/storage/save/file?path=f" + std::to_string(i);
      ASSERT_TRUE(sendAll(fd, header(levels ? "POST" : "PUT", path, ann.token, contents.back().size())));
      fds.push_back(fd);
    }
    int64_t before = residentKiB(svc.pid());
    ASSERT_TRUE(resetPeakResident(svc.pid()));
    size_t const piece = 256 << 10;
    for (size_t at = 0; at < contents[0].size(); at += piece)
      for (int i = 0; i < clients; ++i) ASSERT_TRUE(sendAll(fds[i], std::string_view(contents[i]).substr(at, piece)));
    std::vector<std::string> ids;
    for (int i = 0; i < clients; ++i) {
      std::string answer = readToEnd(fds[i]);
      close(fds[i]);
      EXPECT_EQ(statusOf(answer), levels ? 201 : 200) << i << ": " << answer.substr(0, 300);
      auto const json = answer.find("\r\n\r\n");
      if (levels && json != std::string::npos) ids.push_back(str(boost::json::parse(answer.substr(json + 4)), "id"));
    }
    int64_t peak = statusKiB(svc.pid(), "VmHWM");
    // Held in memory the four would take 60 MiB, and a level's map several times that.
    EXPECT_LT(peak - before, 16 * 1024) << levels << ": " << before << " KiB before, peak " << peak << " KiB";
    for (int i = 0; i < clients && !levels; ++i)
      EXPECT_TRUE(svc.get("/games/clovent/storage/save/file?path=f" + std::to_string(i), ann.token).body == contents[i]) << i;
    for (size_t i = 0; i < ids.size(); ++i) {
      auto map = svc.get("/games/clovent/levels/" + ids[i] + "/file").json();
      // Each is one of the four sent (they may have come in any order).
      std::string const data = str(map, "data");
      EXPECT_TRUE(std::any_of(contents.begin(), contents.end(),
                              [&](std::string const& c) { return c.find("\"" + data + "\"") != std::string::npos; }))
          << i;
    }
    EXPECT_EQ(ids.size(), levels ? size_t{clients} : 0u);
  }
}

TEST(ServiceBodies, LevelMapsAreSentFromDiskAndGoWithTheirVersion) {
  LiveMemoryOnly live;
  ServiceProcess::Options o;
  o.plainAllocator = true;
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann");
  ASSERT_EQ(svc.control("POST", "/test/settings", R"({"logRequests":false})").status, 200);
  std::string const maps = svc.dataDir() + "/levels";
  std::string mapText = base64Letters(40 << 20, 30);
  auto made = svc.post("/games/clovent/levels", R"({"name":"huge","data":")" + mapText + "\"}", ann.token);
  ASSERT_EQ(made.status, 201) << made.body.substr(0, 200);
  std::string const id = str(made.json(), "id");
  EXPECT_EQ(filesIn(maps), 1u);

  // Four downloads at once, read slowly; the service's memory stays near where it was.
  int64_t before = residentKiB(svc.pid());
  ASSERT_TRUE(resetPeakResident(svc.pid()));
  std::vector<int> fds;
  std::vector<std::string> got(4);
  for (int i = 0; i < 4; ++i) {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "GET /games/clovent/levels/" + id + "/file HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    fds.push_back(fd);
  }
  readSideBySide(fds, [&](size_t i, std::string_view piece) { got[i].append(piece); });
  int64_t peak = statusKiB(svc.pid(), "VmHWM");
  EXPECT_LT(peak - before, 16 * 1024) << before << " KiB before, peak " << peak << " KiB";
  for (auto const& answer : got) {
    ASSERT_EQ(statusOf(answer), 200) << answer.substr(0, 300);
    auto at = answer.find("\r\n\r\n");
    ASSERT_NE(at, std::string::npos);
    boost::system::error_code ec;
    auto v = boost::json::parse(std::string_view(answer).substr(at + 4), ec);
    ASSERT_FALSE(ec);
    EXPECT_TRUE(str(v, "data") == mapText);
    EXPECT_EQ(v.at("version").as_int64(), 1);
  }
  // A new version replaces the map's file; the level's end takes it along.
  std::string const next = base64Letters(1000, 31);
  ASSERT_EQ(svc.put("/games/clovent/levels/" + id, R"({"name":"huge","data":")" + next + "\"}", ann.token).status, 200);
  EXPECT_EQ(filesIn(maps), 1u);
  auto file = svc.get("/games/clovent/levels/" + id + "/file");
  EXPECT_EQ(str(file.json(), "data"), next);
  EXPECT_EQ(file.json().at("version").as_int64(), 2);
  EXPECT_EQ(file.headers["content-type"], "application/json");
  ASSERT_EQ(svc.del("/games/clovent/levels/" + id, ann.token).status, 200);
  EXPECT_EQ(filesIn(maps), 0u);
}

// A database that kept maps in its rows has them moved to files at the next start, and a map
// file no level names (its upload cut short by a kill) goes.
TEST(ServiceBodies, MapsKeptInRowsMoveToFiles) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::string const maps = svc.dataDir() + "/levels";
  auto made = svc.post("/games/clovent/levels", R"({"name":"old","data":"AAEC"})", ann.token);
  ASSERT_EQ(made.status, 201) << made.body;
  std::string const id = str(made.json(), "id");
  svc.stop();
  for (auto const& e : fs::directory_iterator(maps)) fs::remove(e.path());
  {
    service::Database db;
    db.open(svc.dataDir() + "/service.db");
    db.exec("ALTER TABLE levels DROP COLUMN map_file; UPDATE levels SET data='AAECAw==';");
  }
  // A map an upload left when the process ended, named as the service names them.
  std::string const leftBehind = maps + "/" + std::string(24, 'e');
  std::ofstream(leftBehind) << "\"AAEC\"";
  svc.start();
  EXPECT_EQ(filesIn(maps), 1u);
  EXPECT_FALSE(fs::exists(leftBehind));
  auto file = svc.get("/games/clovent/levels/" + id + "/file");
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(str(file.json(), "data"), "AAECAw==");
  {
    service::Database db;
    db.open(svc.dataDir() + "/service.db");
    auto st = db.prepare("SELECT data FROM levels");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "");
  }
}

TEST(ServiceBodies, LargeReplaysAreSentFromDiskAsTheyWereSent) {
  LiveMemoryOnly live;
  ServiceProcess::Options o;
  o.plainAllocator = true;
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob");
  ASSERT_EQ(svc.control("POST", "/test/settings", R"({"logRequests":false,"maxReplayBytes":8388608})").status, 200);
  std::string const replay = base64Letters(6 << 20, 40);
  ASSERT_EQ(svc.put("/games/clovent/leaderboards/level-1", R"({"score":5,"replay":")" + replay + "\"}", ann.token).status, 200);
  auto board = svc.get("/games/clovent/leaderboards/level-1").json();
  std::string const entry = str(board.at("entries").as_array().at(0), "entryId");
  std::string const expected =
      boost::json::serialize(boost::json::object{{"replay", replay}, {"board", "level-1"}, {"score", 5}, {"entryId", entry}});

  // Four downloads at once, read side by side; the service's memory stays near where it was.
  int64_t before = residentKiB(svc.pid());
  ASSERT_TRUE(resetPeakResident(svc.pid()));
  std::vector<int> fds;
  for (int i = 0; i < 4; ++i) {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, "GET /games/clovent/leaderboards/entries/" + entry +
                                "/replay HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    fds.push_back(fd);
  }
  std::vector<std::string> got(fds.size());
  readSideBySide(fds, [&](size_t i, std::string_view piece) { got[i].append(piece); });
  int64_t peak = statusKiB(svc.pid(), "VmHWM");
  EXPECT_LT(peak - before, 16 * 1024) << before << " KiB before, peak " << peak << " KiB";
  for (auto const& answer : got) {
    ASSERT_EQ(statusOf(answer), 200) << answer.substr(0, 300);
    EXPECT_TRUE(answer.substr(answer.find("\r\n\r\n") + 4) == expected);
  }

  // A challenge's replay, large or small, and one with letters JSON escapes (only the test
  // control stores such), each as it was stored.
  struct Case {
    char const* what;
    std::string replay;
    bool throughControl;
  } const cases[] = {
      {"large", base64Letters((1 << 20) + 4, 41), false},
      {"small", "AAECAwQF", false},
      {"escaped", "\"quoted\"\\" + std::string(100000, 'A') + "\n", true},
  };
  for (auto const& c : cases) {
    std::string id;
    boost::json::object sent{{"toUserId", bob.id}, {"board", "level-2"}, {"score", 77}, {"replay", c.replay}};
    if (c.throughControl) {
      sent["fromUserId"] = ann.id;
      id = str(svc.control("POST", "/test/challenges", boost::json::serialize(sent)).json(), "id");
    } else {
      id = str(svc.post("/games/clovent/challenges", boost::json::serialize(sent), ann.token).json(), "id");
    }
    ASSERT_NE(id, "<none>") << c.what;
    auto r = svc.get("/games/clovent/challenges/" + id, bob.token);
    EXPECT_EQ(r.status, 200) << c.what;
    EXPECT_EQ(r.headers["content-type"], "application/json") << c.what;
    EXPECT_TRUE(r.body == boost::json::serialize(boost::json::object{{"replay", c.replay}, {"board", "level-2"}, {"score", 77}}))
        << c.what << ": " << r.body.substr(0, 200);
  }
  EXPECT_EQ(filesIn(svc.dataDir() + "/incoming"), 0u);
}

// One service serves a folder: a second one started on it is refused and clears nothing, and an
// operator's command run beside the service leaves its uploads alone. So it stays when the lock
// file is removed or replaced behind the service's back.
TEST(ServiceBodies, AnotherProcessOnTheFolderLeavesLiveUploadsAlone) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::string const incoming = svc.dataDir() + "/incoming";
  std::string const lockFile = svc.dataDir() + "/service.lock";
  std::vector<std::pair<std::string, std::string>> stored;  // path, content
  for (std::string lock : {"kept", "removed", "replaced"}) {
    if (lock == "removed") fs::remove(lockFile);
    if (lock == "replaced") {
      std::ofstream(svc.dataDir() + "/other") << "x";
      fs::rename(svc.dataDir() + "/other", lockFile);
    }
    std::string const path = "/games/clovent/storage/save/file?path=live-" + lock;
    std::string const content = pattern(4 << 20, static_cast<int>(40 + stored.size()));
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, header("PUT", path, ann.token, content.size())));
    ASSERT_TRUE(sendAll(fd, std::string_view(content).substr(0, 2 << 20)));
    ASSERT_TRUE(waitUntil([&] { return filesIn(incoming) == 1; })) << lock;

    std::string cmd = testsupport::serviceProgram() + " --data '" + svc.dataDir() + "' unhide-level " +
                      std::string(24, 'f') + " >/dev/null 2>&1";
    EXPECT_NE(testsupport::runCommand(cmd.c_str()), 0);
    EXPECT_EQ(filesIn(incoming), 1u) << "an operator's command, lock file " << lock;
    // A second service is refused, naming the process that serves the folder when the lock file
    // can still tell it, and clears nothing.
    std::string second =
        testsupport::serviceProgram() + " --data '" + svc.dataDir() + "' --listen 127.0.0.1:0 2>&1";
    int status = 0;
    std::string const said = servicetest::commandOutput(second, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << lock << ": " << said;
    EXPECT_NE(said.find("is served by another service"), std::string::npos) << lock << ": " << said;
    if (lock == "kept") {
      EXPECT_NE(said.find("process " + std::to_string(svc.pid())), std::string::npos) << said;
    }
    EXPECT_EQ(said.find("listening"), std::string::npos) << lock << ": " << said;
    EXPECT_EQ(filesIn(incoming), 1u) << "a second service, lock file " << lock;

    ASSERT_TRUE(sendAll(fd, std::string_view(content).substr(2 << 20)));
    std::string answer = readToEnd(fd);
    close(fd);
    EXPECT_EQ(statusOf(answer), 200) << answer.substr(0, 300);
    EXPECT_EQ(filesIn(incoming), 0u);
    stored.emplace_back(path, content);
    // Every file answered so far reads back whole.
    for (auto const& [at, bytes] : stored) {
      auto back = svc.get(at, ann.token);
      EXPECT_TRUE(back.status == 200 && back.body == bytes)
          << at << ": " << back.status << " " << back.body.substr(0, 200);
    }
  }
}

// An operator may point `incoming` at a folder on another disk: a start clears only the bodies
// the service itself left there, and large uploads land there and are stored from it (copied
// where the store is on another file system and cannot link them).
TEST(ServiceBodies, AnIncomingFolderElsewhereKeepsWhatElseItHolds) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::string const incoming = svc.dataDir() + "/incoming";
  std::vector<std::string> places{fs::absolute(svc.dataDir() + "/../elsewhere").lexically_normal().string()};
  struct stat shm {}, data {};
  if (::stat("/dev/shm", &shm) == 0 && ::stat(svc.dataDir().c_str(), &data) == 0 && shm.st_dev != data.st_dev)
    places.push_back("/dev/shm/corvanta-incoming-" + std::to_string(::getpid()));
  unsigned seed = 41;
  for (auto const& elsewhere : places) {
    svc.stop();
    fs::create_directories(elsewhere + "/kept");
    std::ofstream(elsewhere + "/notes.txt") << "mine";
    std::ofstream(elsewhere + "/kept/more.txt") << "mine too";
    std::ofstream(elsewhere + "/body-0123456789abcdef01234567") << "a body a kill left";
    fs::remove_all(incoming);
    fs::create_directory_symlink(elsewhere, incoming);
    svc.start();
    EXPECT_TRUE(fs::exists(elsewhere + "/notes.txt")) << elsewhere;
    EXPECT_TRUE(fs::exists(elsewhere + "/kept/more.txt")) << elsewhere;
    EXPECT_FALSE(fs::exists(elsewhere + "/body-0123456789abcdef01234567")) << elsewhere;
    std::string const path = "/games/clovent/storage/save/file?path=far" + std::to_string(seed);
    std::string const content = pattern(3 << 20, seed++);
    auto put = svc.put(path, content, ann.token, "application/octet-stream");
    EXPECT_EQ(put.status, 200) << elsewhere << ": " << put.body;
    EXPECT_TRUE(svc.get(path, ann.token).body == content) << elsewhere;
    EXPECT_EQ(filesIn(elsewhere), 2u) << elsewhere;
    fs::remove_all(elsewhere);
  }
}

// A level's map is read only from its own file: one gone, or a link put in its place, answers as
// a map that is missing rather than sending whatever the link names.
TEST(ServiceBodies, ALevelMapThatIsNotItsOwnFileIsNotSent) {
  ServiceProcess svc;
  auto ann = svc.createUser("ann");
  std::string const maps = svc.dataDir() + "/levels";
  std::string const outside = svc.dataDir() + "/../outside.json";
  std::ofstream(outside) << "\"c2VjcmV0\"";
  auto made = svc.post("/games/clovent/levels", R"({"name":"one","data":"AAEC"})", ann.token);
  ASSERT_EQ(made.status, 201) << made.body;
  std::string const file = "/games/clovent/levels/" + str(made.json(), "id") + "/file";
  ASSERT_EQ(filesIn(maps), 1u);
  fs::path const map = fs::directory_iterator(maps)->path();
  struct Case {
    char const* what;
    std::function<void()> plant;
  } const cases[] = {
      {"a link to a file elsewhere", [&] { fs::create_symlink(fs::absolute(outside), map); }},
      {"no file", [] {}},
  };
  for (auto const& c : cases) {
    fs::remove(map);
    c.plant();
    auto r = svc.get(file);
    EXPECT_EQ(r.status, 500) << c.what << ": " << r.body;
    EXPECT_EQ(str(r.json(), "message"), "The level's map is missing") << c.what;
  }
}

// Clients that start large bodies and never finish them hold at most the budget for bodies being
// received, on disk as in memory, by what they sent: one whose stated length does not fit beside
// it is told to come back, so is a chunked one once it streams past the room, and one that could
// never fit is refused from its header; the files go with them.
TEST(ServiceBodies, UnfinishedLargeBodiesHoldNoMoreThanTheBudget) {
  ServiceProcess::Options o;
  o.args = {"--max-receiving", std::to_string(13 << 20)};
  ServiceProcess svc(o);
  std::vector<testsupport::TestUser> users;
  for (int i = 0; i < 9; ++i) users.push_back(svc.createUser("u" + std::to_string(i)));
  std::string const incoming = svc.dataDir() + "/incoming";
  // Eight begun hold 12 MiB: each of them fits beside the others, a ninth does not.
  size_t const each = 2 << 20, sent = 3 << 19;
  std::vector<int> held;
  for (int i = 0; i < 8; ++i) {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, header("PUT", "/games/clovent/storage/save/file?path=u", users[static_cast<size_t>(i)].token, each)));
    ASSERT_TRUE(sendAll(fd, pattern(sent, 50 + static_cast<unsigned>(i))));
    held.push_back(fd);
  }
  ASSERT_TRUE(waitUntil([&] { return filesIn(incoming) == 8 && bytesIn(incoming) == 8 * sent; }));
  auto const& last = users[8].token;
  std::string answer = servicetest::rawExchange(svc.port(), header("PUT", "/games/clovent/storage/save/file?path=u", last, each));
  EXPECT_EQ(statusOf(answer), 503) << answer.substr(0, 300);
  EXPECT_NE(answer.find("\r\nRetry-After: 5\r\n"), std::string::npos) << answer.substr(0, 300);
  EXPECT_NE(answer.find("{\"message\":\"The service is busy receiving other uploads; try again\"}"), std::string::npos) << answer;
  {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0);
    std::string chunked = "PUT /games/clovent/storage/save/file?path=u HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + last +
                          "\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string const piece = pattern(64 << 10, 58);
    for (int i = 0; i < 64 && sendAll(fd, chunked + "10000\r\n" + piece + "\r\n"); ++i) chunked.clear();
    std::string streamed = readToEnd(fd);
    close(fd);
    EXPECT_EQ(statusOf(streamed), 503) << streamed.substr(0, 300);
  }
  std::string never = servicetest::rawExchange(svc.port(), header("PUT", "/games/clovent/storage/save/file?path=u", last, 14 << 20));
  EXPECT_EQ(statusOf(never), 413) << never.substr(0, 300);
  EXPECT_NE(never.find("{\"message\":\"Request body larger than the service receives at once\"}"), std::string::npos) << never;
  EXPECT_EQ(filesIn(incoming), 8u);
  for (int fd : held) close(fd);
  EXPECT_TRUE(waitUntil([&] { return filesIn(incoming) == 0; }));
  std::string const content = pattern(3 << 20, 59);
  EXPECT_EQ(svc.put("/games/clovent/storage/save/file?path=u", content, last, "application/octet-stream").status, 200);
}

// One account's unfinished uploads take at most its share of that budget by what they sent: its
// next is told to come back while another account's goes through, and once one of its own ends
// it may send again.
TEST(ServiceBodies, OneAccountsUploadsTakeNoMoreThanItsShare) {
  ServiceProcess::Options o;
  o.args = {"--max-receiving-per-account", std::to_string(5 << 20)};
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob");
  std::string const incoming = svc.dataDir() + "/incoming";
  size_t const each = 2 << 20;  // two nearly sent fill most of ann's 5 MiB, a third does not fit
  std::vector<int> held;
  for (int i = 0; i < 2; ++i) {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, header("PUT", "/games/clovent/storage/save/file?path=a" + std::to_string(i), ann.token, each)));
    ASSERT_TRUE(sendAll(fd, pattern(each - 1, 70 + static_cast<unsigned>(i))));
    held.push_back(fd);
  }
  ASSERT_TRUE(waitUntil([&] { return filesIn(incoming) == 2 && bytesIn(incoming) == 2 * (each - 1); }));
  std::string const third = pattern(each, 72);
  auto refused = svc.put("/games/clovent/storage/save/file?path=a2", third, ann.token, "application/octet-stream");
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_EQ(str(refused.json(), "message"),
            "This account is already sending as much as it may at once; try again when an upload has ended");
  auto others = svc.put("/games/clovent/storage/save/file?path=b", third, bob.token, "application/octet-stream");
  EXPECT_EQ(others.status, 200) << others.body;
  auto never = svc.put("/games/clovent/storage/save/file?path=b", pattern(6 << 20, 73), bob.token, "application/octet-stream");
  EXPECT_EQ(never.status, 413) << never.body;
  close(held[0]);
  EXPECT_TRUE(waitUntil([&] { return filesIn(incoming) == 1; }));
  auto again = svc.put("/games/clovent/storage/save/file?path=a2", third, ann.token, "application/octet-stream");
  EXPECT_EQ(again.status, 200) << again.body;
  close(held[1]);
  EXPECT_TRUE(waitUntil([&] { return filesIn(incoming) == 0; }));
}

// A body refused part way gives its room back as the refusal is sent, not once what follows
// it has been drained: the account's next upload that fits beside the others is taken.
TEST(ServiceBodies, ARefusedBodyGivesItsShareBackAtTheRefusal) {
  ServiceProcess::Options o;
  o.args = {"--max-receiving-per-account", std::to_string(10 << 20), "--max-file-bytes",
            std::to_string(4 << 20)};
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann");
  std::string const incoming = svc.dataDir() + "/incoming";
  int held = connectTo(svc.port());
  ASSERT_GE(held, 0);
  ASSERT_TRUE(sendAll(held, header("PUT", "/games/clovent/storage/save/file?path=held", ann.token, 4 << 20)));
  ASSERT_TRUE(sendAll(held, pattern(3 << 20, 80)));
  ASSERT_TRUE(waitUntil([&] { return bytesIn(incoming) == (3 << 20); }));
  // Chunked, past the endpoint's bound: refused once 4 MiB have come.
  int over = connectTo(svc.port());
  ASSERT_GE(over, 0);
  ASSERT_TRUE(sendAll(
      over, "PUT /games/clovent/storage/save/file?path=over HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                ann.token + "\r\nTransfer-Encoding: chunked\r\n\r\n"));
  std::string const piece = pattern(1 << 20, 81);
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(sendAll(over, std::string(size) + piece + "\r\n"));
  std::string const answer = servicetest::readHeader(over);
  EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 200);
  // The refused body is still being drained (its connection open); its room is free already.
  auto fits = svc.put("/games/clovent/storage/save/file?path=fits", pattern(4 << 20, 82), ann.token,
                      "application/octet-stream");
  EXPECT_EQ(fits.status, 200) << fits.body;
  close(over);
  close(held);
  EXPECT_TRUE(waitUntil([&] { return filesIn(incoming) == 0; }));
}

// A stop waits for the uploads being sent only so long; those it gives up on end with it, and the
// process still stops cleanly (what they held is given back as they go).
TEST(ServiceBodies, AStopThatGivesUpOnUnfinishedUploadsEndsCleanly) {
  ServiceProcess::Options o;
  o.args = {"--idle-timeout", "600"};  // the stop, not the idle time, ends them
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann");
  std::string const incoming = svc.dataDir() + "/incoming";
  std::vector<int> held;
  for (int i = 0; i < 2; ++i) {
    int fd = connectTo(svc.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendAll(fd, header("PUT", "/games/clovent/storage/save/file?path=s" + std::to_string(i), ann.token, 4 << 20)));
    ASSERT_TRUE(sendAll(fd, pattern(1 << 20, 80 + static_cast<unsigned>(i))));
    held.push_back(fd);
  }
  ASSERT_TRUE(waitUntil([&] { return filesIn(incoming) == 2; }));
  EXPECT_EQ(svc.stop(), 0);
  for (int fd : held) close(fd);
}

// Uploads from two accounts on every I/O thread at once, whole, cut short and refused, against
// both budgets: once they have all ended each budget is whole again, for one account and for all.
TEST(ServiceBodies, UploadsOnEveryIoThreadGiveTheirBudgetsBack) {
  ServiceProcess::Options o;
  o.args = {
      "--io-threads",         "4", "--max-receiving", std::to_string(8 << 20), "--max-receiving-per-account",
      std::to_string(6 << 20)};
  ServiceProcess svc(o);
  auto ann = svc.createUser("ann"), bob = svc.createUser("bob");
  std::string const incoming = svc.dataDir() + "/incoming";
  size_t const each = 3 << 19;
  std::string const whole = pattern(each, 90);
  std::atomic<int> taken{0};
  std::vector<std::thread> senders;
  for (unsigned t = 0; t < 8; ++t)
    senders.emplace_back([&, t] {
      auto const& token = t % 2 ? bob.token : ann.token;
      for (unsigned i = 0; i < 12; ++i) {
        int fd = connectTo(svc.port());
        if (fd < 0) continue;
        std::string const path = "/games/clovent/storage/save/file?path=s" + std::to_string(t);
        sendAll(fd, header("PUT", path, token, each));
        if ((i + t) % 3 == 0) {
          sendAll(fd, std::string_view(whole).substr(0, each / 2));  // cut short
        } else {
          sendAll(fd, whole);
          if (statusOf(servicetest::readHeader(fd)) == 200) ++taken;
        }
        close(fd);
      }
    });
  for (auto& s : senders) s.join();
  EXPECT_GT(taken, 0);
  ASSERT_TRUE(waitUntil([&] { return filesIn(incoming) == 0; }));
  // All of one account's share, then nearly all of the service's, each taken alone.
  std::string const big = pattern(5 << 20, 91);
  EXPECT_EQ(
      svc.put("/games/clovent/storage/save/file?path=big", big, ann.token, "application/octet-stream").status,
      200);
  EXPECT_EQ(
      svc.put("/games/clovent/storage/save/file?path=big", big, bob.token, "application/octet-stream").status,
      200);
  EXPECT_EQ(svc.stop(), 0);
}
