#pragma once
// The real online service (corvanta-service) started for a test, and a small HTTP client for it.
//
//   testsupport::ServiceProcess svc;                  // http://127.0.0.1:<free port>, --test-control on
//   testsupport::ServiceProcess::Options o;
//   o.tls = true;                                     // https://localhost:<port>, certificate made now
//   testsupport::ServiceProcess tls(o);
//
//   svc.baseUrl()   "http://127.0.0.1:40123" or "https://localhost:40123" (no trailing slash)
//   svc.gameUrl()   baseUrl() + "/games/clovent"
//   svc.caFile()    PEM file of the throw-away CA that signed the certificate (TLS only, else "");
//                   with o.exportCaFile (the default) SSL_CERT_FILE names it while the object lives
//   svc.port(), svc.dataDir() (a temporary folder unless o.dataDir names one), svc.pid()
//   svc.stop()      SIGTERM, waits for the end (the destructor does it too); returns the exit status
//   svc.kill()      SIGKILL, waits; svc.start() starts it again on the same folder and a new port
//                   (with o.samePort on the same port, so the addresses a client recorded hold)
//
// Every start takes a free port (--listen 127.0.0.1:0) and reads the address from the first line
// the service writes to stdout. o.args adds command-line options (--max-file-bytes 10, ...).
//
// The client (one connection per call, plain or TLS checked against caFile()):
//   auto r = svc.request("GET", "/account/me", "", {{"Authorization", "Bearer " + token}});
//   r.status, r.body, r.headers ("content-type" etc., lowercase names), r.json() (parsed, or null)
//   svc.get(path, token), svc.post(path, body, token), svc.put(...), svc.del(...): the same with a
//   bearer token when not empty; paths starting with "/games/" or not, as given.
//
// Test control (needs o.testControl, the default):
//   auto u = svc.createUser("ann");   // u.id, u.name, u.token (a signed-in account)
//   svc.control("POST", "/test/friends", R"({"userId":"1","friendId":"2"})");
#include <boost/json.hpp>

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

struct HttpResult {
  int status = 0;  // 0: no answer (connection failed or dropped)
  std::string body;
  std::map<std::string, std::string> headers;  // lowercase names
  std::string error;                           // transport failure text
  boost::json::value json() const;             // null when the body is not JSON
};

struct TestUser {
  std::string id, name, token;
};

class ServiceProcess {
 public:
  struct Options {
    bool tls = false;
    bool testControl = true;
    bool exportCaFile = true;
    std::string dataDir;            // empty: a temporary folder of its own
    std::vector<std::string> args;  // further options
    bool samePort = false;          // start() after kill() or stop() listens on the port it had
    // The service built without the sanitizers, where this build has one: what memory the C
    // library's allocator gives back is seen only there.
    bool plainAllocator = false;
  };

  ServiceProcess();
  explicit ServiceProcess(Options options);
  ~ServiceProcess();
  ServiceProcess(ServiceProcess const&) = delete;
  ServiceProcess& operator=(ServiceProcess const&) = delete;

  void start();  // throws std::runtime_error when it does not come up
  int stop();    // SIGTERM; exit status (-1 when not running)
  void kill();   // SIGKILL
  bool running() const { return pid_ > 0; }

  std::string const& baseUrl() const { return baseUrl_; }
  std::string gameUrl() const { return baseUrl_ + "/games/clovent"; }
  std::string const& caFile() const { return caFile_; }
  std::string const& dataDir() const { return dataDir_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  HttpResult request(std::string const& method, std::string const& path, std::string const& body = "",
                     std::vector<std::pair<std::string, std::string>> const& headers = {}) const;
  HttpResult get(std::string const& path, std::string const& token = "") const;
  HttpResult post(std::string const& path, std::string const& body, std::string const& token = "") const;
  HttpResult put(std::string const& path, std::string const& body, std::string const& token = "",
                 std::string const& contentType = "application/json") const;
  HttpResult del(std::string const& path, std::string const& token = "") const;

  TestUser createUser(std::string const& name);
  HttpResult control(std::string const& method, std::string const& path, std::string const& body = "") const;

 private:
  Options options_;
  std::string ownDir_;  // removed at the end
  std::string dataDir_, caFile_, certFile_, keyFile_;
  std::string baseUrl_;
  std::string oldCertEnv_;
  bool hadCertEnv_ = false;
  int port_ = 0;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
};

// The service program this build made (its build without the sanitizers, where asked and made).
std::string serviceProgram(bool plainAllocator = false);
// Makes a CA and a leaf for localhost and 127.0.0.1 with openssl in `dir`; the three file names.
bool makeTestCertificates(std::string const& dir, std::string& caFile, std::string& certFile, std::string& keyFile);

}  // namespace testsupport
