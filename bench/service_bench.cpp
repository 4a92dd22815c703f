// The online service under load on loopback: 16 keep-alive clients reading board entries, posting
// them, both in turn, and uploading 64 KiB files, beside a bare single-thread Beast server that answers 200 OK
// to the same clients sending the same requests in the same run (ratio_to_bare is the service's
// rate over the bare one's, the bare server measured just before in the same repetition); and the memory that 1,000 idle signalling sockets take,
// on a service of its own in every repetition. The service's data folder is under TMPDIR: run it
// once on disk and once with TMPDIR=/dev/shm to see what waiting for the disk costs a write.
#include "support/service/ServiceProcess.h"
#include "support/service/WebSocketClient.h"

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kClients = 16;
constexpr auto kRunTime = std::chrono::seconds(3);

// A server that answers every request with 200 OK and keeps the connection: the floor.
class BareServer {
 public:
  BareServer() : acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~BareServer() {
    io_.stop();
    thread_.join();
  }
  int port() const { return port_; }

 private:
  asio::awaitable<void> accept() {
    for (;;) {
      auto [ec, sock] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      sock.set_option(tcp::no_delay(true));
      asio::co_spawn(io_, serve(beast::tcp_stream(std::move(sock))), asio::detached);
    }
  }
  static asio::awaitable<void> serve(beast::tcp_stream stream) {
    constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
    // Room for a whole upload at once: a buffer left to grow by itself takes a body 512 bytes
    // a read.
    beast::flat_buffer buf;
    buf.reserve(64 * 1024);
    for (;;) {
      http::request_parser<http::string_body> parser;
      parser.body_limit(1 << 20);
      auto [ec, n] = co_await http::async_read(stream, buf, parser, tuple);
      if (ec) co_return;
      http::response<http::string_body> res{http::status::ok, 11};
      res.set(http::field::content_type, "application/json");
      res.body() = "{}";
      res.keep_alive(true);
      res.prepare_payload();
      auto [wec, wn] = co_await http::async_write(stream, res, tuple);
      if (wec) co_return;
    }
  }
  asio::io_context io_{1};
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::thread thread_;
};

struct Fixture {
  std::unique_ptr<testsupport::ServiceProcess> svc;
  std::vector<testsupport::TestUser> users;
  std::unique_ptr<BareServer> bare;
  Fixture() {
    testsupport::ServiceProcess::Options o;
    o.args = {"--max-file-bytes", "1048576"};
    svc = std::make_unique<testsupport::ServiceProcess>(o);
    svc->control("POST", "/test/settings", R"({"logRequests":false})");
    for (int i = 0; i < kClients; ++i) users.push_back(svc->createUser("bench" + std::to_string(i)));
    bare = std::make_unique<BareServer>();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

enum class Mix { reads, writes, boards, uploads, mixed };

struct Result {
  int64_t requests = 0, failures = 0;
  double seconds = 0, p99ms = 0, p50ms = 0;
};

Result runLoad(int port, Mix mix) {
  auto& f = fixture();
  std::vector<std::vector<float>> latencies(kClients);
  std::atomic<int64_t> failures{0};
  auto deadline = Clock::now() + kRunTime;
  auto start = Clock::now();
  std::vector<std::thread> threads;
  std::string const file(64 * 1024, 'f');
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      asio::io_context io;
      beast::tcp_stream stream(io);
      boost::system::error_code ec;
      stream.socket().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)), ec);
      if (ec) {
        ++failures;
        return;
      }
      stream.socket().set_option(tcp::no_delay(true));
      beast::flat_buffer buf;
      std::string const auth = "Bearer " + f.users[c].token;
      for (int n = 0; Clock::now() < deadline; ++n) {
        http::request<http::string_body> req;
        req.version(11);
        req.set(http::field::host, "127.0.0.1");
        req.set(http::field::authorization, auth);
        int kind = mix == Mix::reads     ? 0
                   : mix == Mix::writes  ? 1
                   : mix == Mix::boards  ? (n + c) % 2
                   : mix == Mix::uploads ? 2
                                         : (n + c) % 3;
        std::string board = "level-" + std::to_string(1 + (n + c) % 100);
        if (kind == 0) {
          req.method(http::verb::get);
          req.target("/games/clovent/leaderboards/" + board + "?limit=10");
        } else if (kind == 1) {
          req.method(http::verb::put);
          req.target("/games/clovent/leaderboards/" + board);
          req.set(http::field::content_type, "application/json");
          req.body() = "{\"score\":" + std::to_string(100000 - n) + ",\"replay\":\"AAECAwQF\"}";
        } else {
          req.method(http::verb::put);
          req.target("/games/clovent/storage/save/file?path=bench/f" + std::to_string(n % 50));
          req.set(http::field::content_type, "application/octet-stream");
          req.body() = file;
          req.body()[0] = static_cast<char>('a' + n % 26);
        }
        req.prepare_payload();
        auto t0 = Clock::now();
        http::write(stream, req, ec);
        http::response<http::string_body> res;
        if (!ec) http::read(stream, buf, res, ec);
        auto t1 = Clock::now();
        if (ec) {
          ++failures;
          return;
        }
        if (res.result_int() != 200) ++failures;
        latencies[c].push_back(std::chrono::duration<float, std::milli>(t1 - t0).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  Result r;
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<float> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  r.requests = static_cast<int64_t>(all.size());
  r.failures = failures;
  if (!all.empty()) {
    r.p99ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    r.p50ms = all[all.size() / 2];
  }
  return r;
}

void report(benchmark::State& state, Result const& r, Result const* bare = nullptr) {
  double rate = static_cast<double>(r.requests) / r.seconds;
  state.counters["requests_per_s"] = rate;
  state.counters["p50_ms"] = r.p50ms;
  state.counters["p99_ms"] = r.p99ms;
  state.counters["failures"] = static_cast<double>(r.failures);
  state.counters["clients"] = kClients;
  if (bare && bare->requests > 0) {
    double bareRate = static_cast<double>(bare->requests) / bare->seconds;
    state.counters["bare_requests_per_s"] = bareRate;
    state.counters["ratio_to_bare"] = rate / bareRate;
  }
}

// The bare server just before the service, in every repetition, sent the same requests: the
// machine's load at the time and the clients' own work weigh on both alike.
void againstBare(benchmark::State& state, Mix mix) {
  for (auto _ : state) {
    Result bare = runLoad(fixture().bare->port(), mix);
    Result r = runLoad(fixture().svc->port(), mix);
    report(state, r, &bare);
  }
}

void BM_BareBeast200(benchmark::State& state) {
  for (auto _ : state) report(state, runLoad(fixture().bare->port(), Mix::reads));
}
void BM_ServiceBoardReads(benchmark::State& state) { againstBare(state, Mix::reads); }
void BM_ServiceBoardPosts(benchmark::State& state) { againstBare(state, Mix::writes); }
void BM_ServiceBoardReadsAndPosts(benchmark::State& state) { againstBare(state, Mix::boards); }
void BM_ServiceUploads64KiB(benchmark::State& state) { againstBare(state, Mix::uploads); }
void BM_ServiceMixed(benchmark::State& state) { againstBare(state, Mix::mixed); }

int64_t residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return 0;
}

void BM_IdleSignalSockets1000(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh service each time: one that had the sockets before keeps their memory for reuse,
    // and a second measurement on it would show next to nothing.
    state.PauseTiming();
    testsupport::ServiceProcess::Options o;
    o.args = {"--max-connections-per-address", "5000"};
    testsupport::ServiceProcess svc(o);
    svc.control("POST", "/test/settings", R"({"logRequests":false})");
    state.ResumeTiming();
    int64_t before = residentKiB(svc.pid());
    std::vector<std::unique_ptr<testsupport::WebSocketClient>> sockets;
    for (int i = 0; i < 1000; ++i) {
      auto ws = std::make_unique<testsupport::WebSocketClient>();
      if (!ws->connect(svc.port(), "/signal")) {
        state.SkipWithError("a signalling socket did not open");
        return;
      }
      sockets.push_back(std::move(ws));
    }
    // Each is answered once, so all are set up on the service's side.
    sockets.back()->send(R"({"type":"leave"})");
    sockets.back()->send(R"({"type":"bogus"})");
    sockets.back()->receive();
    int64_t after = residentKiB(svc.pid());
    state.counters["rss_before_KiB"] = static_cast<double>(before);
    state.counters["rss_with_1000_KiB"] = static_cast<double>(after);
    state.counters["KiB_per_socket"] = static_cast<double>(after - before) / 1000.0;
    for (auto& s : sockets) s->close();
  }
}

}  // namespace

BENCHMARK(BM_BareBeast200)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServiceBoardReads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServiceBoardPosts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServiceBoardReadsAndPosts)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServiceUploads64KiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServiceMixed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleSignalSockets1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
