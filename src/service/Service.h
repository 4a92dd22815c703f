#pragma once
// The service's request handling: one object holding the database, the stored files and the
// settings, answering one parsed request at a time (the server calls it from one thread).
#include "service/Config.h"
#include "service/Database.h"
#include "service/Http.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace service {

class Service {
 public:
  explicit Service(Config config);
  ~Service();

  // Makes the data folder, opens the database and its tables, reads the catalogue; throws on failure.
  void open();
  void close();
  // The address players reach this service by (pages, verification and avatar addresses).
  void setPublicUrl(std::string url) { publicUrl_ = std::move(url); }
  std::string const& publicUrl() const { return publicUrl_; }
  Config& config() { return config_; }
  bool listensOnLoopback = true;

  Reply handle(HttpRequest const& req, std::string const& remote);
  // The user name of a valid token, for the signalling socket.
  std::optional<std::string> userNameForToken(std::string const& token);

  // A signal relayed between the players of a room, kept for the test control's /test/signals.
  void logSignal(std::string const& room, bool fromHost, std::string const& data);

  // Operator commands (`corvanta-service unhide-level ID`): 0 on success, a message otherwise.
  int runCommand(std::vector<std::string> const& args, std::string& message);

  int64_t now() const;  // seconds since the epoch, the test clock when one is set
  static std::string stamp(int64_t seconds);  // YYYY-MM-DDTHH:MM:SSZ

 private:
  struct Fault {
    std::string method, path;
    int status = 0;
    std::string body;
    int delayMs = 0;
    bool drop = false, cut = false;
    int times = 1;  // < 0: every time
    std::string location;  // a Location header on the answer (redirects)
  };
  struct LoggedRequest {
    std::string method, path, query, body;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  Reply dispatch(Call& call);
  bool authenticate(Call& call);  // fills call.userId from the bearer token
  std::string userIdText(int64_t id) const { return std::to_string(id); }
  json::object accountJson(int64_t userId);
  std::string avatarUrl(int64_t userId, std::string const& sha);

  // Stored files, named by their SHA-256.
  std::string blobPath(std::string const& sha) const;
  std::string storeBlob(std::string const& bytes);  // the hash; throws on failure
  std::optional<std::string> readBlob(std::string const& sha) const;
  void dropBlobIfUnused(std::string const& sha);

  Reply account(Call& call);
  Reply boards(Call& call);
  Reply challenges(Call& call);
  Reply achievements(Call& call);
  Reply storage(Call& call);
  Reply levels(Call& call);
  Reply avatars(Call& call);
  Reply pages(Call& call);
  Reply control(Call& call);
  Reply testFiles(Call& call);  // /test/files/<name>: download fixtures
  bool isReleasePath(Call const& call) const;
  Reply releases(Call& call);   // the program's releases and change log

  int64_t makeUser(std::string const& name, std::string const& password);  // 0 when the name is taken
  std::string issueToken(int64_t userId, std::string const& deviceName);   // the token; only its hash is kept
  std::optional<int64_t> userIdOf(json::value const* v) const;               // "17" or 17
  json::object levelJson(Statement& row);
  std::string webSessionUser(Call& call, int64_t& userId);

  Config config_;
  std::string publicUrl_;
  Database db_;
  std::set<std::string> catalogue_;
  bool catalogueLoaded_ = false;  // without a catalogue every well-formed key is taken
  std::optional<int64_t> testClock_;
  std::vector<Fault> faults_;
  bool logRequests_ = true;
  std::deque<LoggedRequest> requestLog_;
  size_t requestLogBytes_ = 0;  // bodies kept, bounded so a run of large uploads cannot exhaust memory
  struct LoggedSignal {
    std::string room, from, data;
  };
  std::deque<LoggedSignal> signalLog_;
  size_t signalLogBytes_ = 0;  // bounded like the request log
  std::map<std::string, std::deque<int64_t>> deviceStarts_;  // remote address -> start times
  std::map<std::string, std::string> testFiles_;  // test control's file area: name -> bytes
};

bool validId(std::string_view id);
bool validLevelId(std::string_view id);
bool validStoragePath(std::string_view path);
// Adds to an older database the storage columns it lacks.
void upgradeStorageSchema(Database& db);
bool validBoard(std::string_view board);

}  // namespace service
