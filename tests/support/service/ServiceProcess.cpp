#include "support/service/ServiceProcess.h"
#include "support/child/Start.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/ssl.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

std::string serviceProgram(bool plainAllocator) {
  if (char const* p = std::getenv("CORVANTA_SERVICE_PROGRAM"); p && *p) return p;
#ifdef CORVANTA_SERVICE_PLAIN_BIN
  if (plainAllocator) return CORVANTA_SERVICE_PLAIN_BIN;
#else
  (void)plainAllocator;
#endif
#ifdef CORVANTA_SERVICE_BIN
  return CORVANTA_SERVICE_BIN;
#else
  return "corvanta-service";
#endif
}

boost::json::value HttpResult::json() const {
  boost::json::parse_options opt;
  opt.allow_invalid_utf8 = true;
  boost::system::error_code ec;
  auto v = boost::json::parse(body, ec, {}, opt);
  return ec ? boost::json::value() : v;
}

static int runQuiet(std::string const& cmd) {
  return testsupport::runCommand((cmd + " >/dev/null 2>&1").c_str());
}

bool makeTestCertificates(std::string const& dir, std::string& caFile, std::string& certFile, std::string& keyFile) {
  caFile = dir + "/ca.pem";
  certFile = dir + "/localhost.pem";
  keyFile = dir + "/localhost.key";
  std::string d = "'" + dir + "'";
  std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  if (runQuiet("openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
               "/ca.pem -days 2 -subj '/CN=Corvanta test CA'"
               " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign") != 0)
    return false;
  if (runQuiet("openssl req" + ec + " -keyout " + d + "/localhost.key -out " + d + "/localhost.csr -subj /CN=localhost") != 0)
    return false;
  {
    FILE* f = std::fopen((dir + "/ext.cnf").c_str(), "w");
    if (!f) return false;
    std::fputs("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
               "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n", f);
    std::fclose(f);
  }
  return runQuiet("openssl x509 -req -in " + d + "/localhost.csr -CA " + d + "/ca.pem -CAkey " + d +
                  "/ca.key -CAcreateserial -out " + d + "/localhost.pem -days 2 -extfile " + d + "/ext.cnf") == 0;
}

ServiceProcess::ServiceProcess() : ServiceProcess(Options{}) {}

ServiceProcess::ServiceProcess(Options options) : options_(std::move(options)) {
  char const* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvanta-service-XXXXXX";
  std::vector<char> name(base.begin(), base.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
  ownDir_ = name.data();
  dataDir_ = options_.dataDir.empty() ? ownDir_ + "/data" : options_.dataDir;
  if (options_.tls) {
    if (!makeTestCertificates(ownDir_, caFile_, certFile_, keyFile_)) {
      fs::remove_all(ownDir_);
      throw std::runtime_error("openssl could not make the test certificates");
    }
    if (options_.exportCaFile) {
      if (char const* old = std::getenv("SSL_CERT_FILE")) {
        hadCertEnv_ = true;
        oldCertEnv_ = old;
      }
      setenv("SSL_CERT_FILE", caFile_.c_str(), 1);
    }
  }
  try {
    start();
  } catch (...) {
    std::error_code ec;
    fs::remove_all(ownDir_, ec);
    throw;
  }
}

ServiceProcess::~ServiceProcess() {
  stop();
  if (options_.tls && options_.exportCaFile) {
    if (hadCertEnv_) setenv("SSL_CERT_FILE", oldCertEnv_.c_str(), 1);
    else unsetenv("SSL_CERT_FILE");
  }
  std::error_code ec;
  fs::remove_all(ownDir_, ec);
}

void ServiceProcess::start() {
  if (pid_ > 0) return;
  const int port = options_.samePort ? port_ : 0;
  std::vector<std::string> args{serviceProgram(options_.plainAllocator), "--data", dataDir_, "--listen", "127.0.0.1:" + std::to_string(port)};
  if (options_.tls) args.insert(args.end(), {"--tls-cert", certFile_, "--tls-key", keyFile_});
  if (options_.testControl) args.push_back("--test-control");
  args.insert(args.end(), options_.args.begin(), options_.args.end());
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = getpid();
  pid_t pid = testsupport::forkChild();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The service ends with the test, even when the test crashes (also before the signal was set).
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(126);
    dup2(fds[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  pid_ = pid;
  stdoutFd_ = fds[0];
  // The first line names the address: "listening on http://127.0.0.1:40123".
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    pollfd p{stdoutFd_, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    char buf[256];
    ssize_t n = read(stdoutFd_, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  auto colon = line.rfind(':');
  if (line.find('\n') == std::string::npos || colon == std::string::npos) {
    kill();
    throw std::runtime_error("corvanta-service did not start: " + line);
  }
  port_ = std::atoi(line.c_str() + colon + 1);
  baseUrl_ = std::string(options_.tls ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

static int waitFor(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 && errno != EINTR) return -1;
    usleep(10000);
  }
  return -2;
}

int ServiceProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = waitFor(pid_, 30);
  if (status == -2) {
    ::kill(pid_, SIGKILL);
    status = waitFor(pid_, 30);
  }
  pid_ = -1;
  if (stdoutFd_ >= 0) close(stdoutFd_);
  stdoutFd_ = -1;
  return status;
}

void ServiceProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitFor(pid_, 30);
  pid_ = -1;
  if (stdoutFd_ >= 0) close(stdoutFd_);
  stdoutFd_ = -1;
}

namespace {

template <class Stream>
asio::awaitable<void> exchange(Stream& stream, http::request<http::string_body>& req, HttpResult& out) {
  constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
  auto [wec, wn] = co_await http::async_write(stream, req, tuple);
  if (wec) {
    out.error = wec.message();
    co_return;
  }
  beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  parser.body_limit(1024ull * 1024 * 1024);
  auto [rec, rn] = co_await http::async_read(stream, buf, parser, tuple);
  if (rec) {
    out.error = rec.message();
    co_return;
  }
  auto& res = parser.get();
  out.status = static_cast<int>(res.result_int());
  out.body = res.body();
  for (auto const& f : res) {
    std::string name(f.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = std::string(f.value());
  }
}

}  // namespace

HttpResult ServiceProcess::request(std::string const& method, std::string const& path, std::string const& body,
                                   std::vector<std::pair<std::string, std::string>> const& headers) const {
  HttpResult out;
  http::request<http::string_body> req;
  req.method_string(method);
  req.target(path);
  req.version(11);
  req.set(http::field::host, (options_.tls ? "localhost:" : "127.0.0.1:") + std::to_string(port_));
  bool typed = false;
  for (auto const& [k, v] : headers) {
    req.set(k, v);
    if (beast::iequals(k, "content-type")) typed = true;
  }
  if (!body.empty() && !typed) req.set(http::field::content_type, "application/json");
  req.body() = body;
  req.prepare_payload();
  req.keep_alive(false);

  asio::io_context io;
  ssl::context ctx(ssl::context::tls_client);
  auto run = [&]() -> asio::awaitable<void> {
    constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
    beast::tcp_stream tcpStream(io);
    tcpStream.expires_after(std::chrono::seconds(60));
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_));
    auto [cec] = co_await tcpStream.async_connect(ep, tuple);
    if (cec) {
      out.error = cec.message();
      co_return;
    }
    if (!options_.tls) {
      co_await exchange(tcpStream, req, out);
      co_return;
    }
    ctx.load_verify_file(caFile_);
    ctx.set_verify_mode(ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(std::move(tcpStream), ctx);
    SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
    stream.set_verify_callback(ssl::host_name_verification("localhost"));
    auto [hec] = co_await stream.async_handshake(ssl::stream_base::client, tuple);
    if (hec) {
      out.error = hec.message();
      co_return;
    }
    co_await exchange(stream, req, out);
  };
  asio::co_spawn(io, run(), asio::detached);
  io.run();
  return out;
}

static std::vector<std::pair<std::string, std::string>> bearer(std::string const& token) {
  if (token.empty()) return {};
  return {{"Authorization", "Bearer " + token}};
}

HttpResult ServiceProcess::get(std::string const& path, std::string const& token) const {
  return request("GET", path, "", bearer(token));
}

HttpResult ServiceProcess::post(std::string const& path, std::string const& body, std::string const& token) const {
  return request("POST", path, body, bearer(token));
}

HttpResult ServiceProcess::put(std::string const& path, std::string const& body, std::string const& token,
                               std::string const& contentType) const {
  auto h = bearer(token);
  h.emplace_back("Content-Type", contentType);
  return request("PUT", path, body, h);
}

HttpResult ServiceProcess::del(std::string const& path, std::string const& token) const {
  return request("DELETE", path, "", bearer(token));
}

HttpResult ServiceProcess::control(std::string const& method, std::string const& path, std::string const& body) const {
  return request(method, path, body);
}

TestUser ServiceProcess::createUser(std::string const& name) {
  boost::json::object o{{"userName", name}};
  auto r = control("POST", "/test/users", boost::json::serialize(o));
  auto v = r.json();
  TestUser u;
  if (r.status != 200 || !v.is_object()) throw std::runtime_error("cannot make the test user " + name + ": " + r.body);
  auto const& obj = v.as_object();
  u.id = std::string(obj.at("id").as_string());
  u.name = std::string(obj.at("userName").as_string());
  u.token = std::string(obj.at("token").as_string());
  return u;
}

}  // namespace testsupport
