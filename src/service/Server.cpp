#include "service/Server.h"

#include "service/Crypto.h"
#include "service/Signal.h"

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace service {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

bool isLoopback(std::string const& host) {
  boost::system::error_code ec;
  auto addr = asio::ip::make_address(host, ec);
  if (ec) return host == "localhost";
  return addr.is_loopback();
}

// A request body as it is read: in memory while small, in a file of the incoming folder past
// that, so a large upload holds a small buffer however long it is. The file goes with the body,
// whatever ends the request.
struct SpoolingBody {
  struct value_type {
    std::string folder;          // where a large body goes
    uint64_t inMemoryBytes = 0;  // the most kept in memory
    std::string memory;
    std::string file;  // empty while in memory
    int fd = -1;
    uint64_t size = 0;

    value_type() = default;
    value_type(value_type&& o) noexcept
        : folder(std::move(o.folder)), inMemoryBytes(o.inMemoryBytes), memory(std::move(o.memory)),
          file(std::exchange(o.file, {})), fd(std::exchange(o.fd, -1)), size(o.size) {}
    value_type& operator=(value_type&& o) noexcept {
      if (this != &o) {
        drop();
        folder = std::move(o.folder);
        inMemoryBytes = o.inMemoryBytes;
        memory = std::move(o.memory);
        file = std::exchange(o.file, {});
        fd = std::exchange(o.fd, -1);
        size = o.size;
      }
      return *this;
    }
    ~value_type() { drop(); }
    void drop() {
      if (fd >= 0) ::close(fd);
      fd = -1;
      if (!file.empty()) ::unlink(file.c_str());
      file.clear();
    }
    bool spill() {
      std::string name = folder + "/body-" + randomHex(12);
      fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) return false;
      file = std::move(name);
      bool ok = writeAll(memory.data(), memory.size());
      std::string().swap(memory);
      return ok;
    }
    bool writeAll(char const* data, size_t n) {
      while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
      }
      return true;
    }
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(boost::optional<uint64_t> const& length, boost::system::error_code& ec) {
      ec = {};
      // A declared length past the memory's share goes to a file at once.
      if (length && *length > body_.inMemoryBytes) {
        if (!body_.spill()) ec = make_error_code(boost::system::errc::io_error);
      } else if (length) {
        body_.memory.reserve(static_cast<size_t>(*length));
      }
    }
    template <class Buffers>
    size_t put(Buffers const& buffers, boost::system::error_code& ec) {
      ec = {};
      size_t n = 0;
      for (auto b : beast::buffers_range_ref(buffers)) {
        auto const* data = static_cast<char const*>(b.data());
        if (body_.fd < 0 && body_.memory.size() + b.size() > body_.inMemoryBytes && !body_.spill()) {
          ec = make_error_code(boost::system::errc::io_error);
          return n;
        }
        if (body_.fd >= 0) {
          if (!body_.writeAll(data, b.size())) {
            ec = make_error_code(boost::system::errc::io_error);
            return n;
          }
        } else {
          body_.memory.append(data, b.size());
        }
        n += b.size();
        body_.size += b.size();
      }
      return n;
    }
    void finish(boost::system::error_code& ec) {
      ec = {};
      if (body_.fd >= 0 && ::close(std::exchange(body_.fd, -1)) != 0) ec = make_error_code(boost::system::errc::io_error);
    }

   private:
    value_type& body_;
  };
};

// The cores this process may run on (fallback when it cannot tell).
static int usableCores(int fallback) {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  return sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : fallback;
}

// Workers unless told: one a core this process may run on, two to four. More threads than cores
// only take turns at the database and at the cores, and pay for it in switches between them.
static size_t workerCount(Config const& config) {
  if (config.workerThreads > 0) return static_cast<size_t>(config.workerThreads);
  return static_cast<size_t>(std::clamp(usableCores(4), 2, 4));
}

// Raises value to at least to; other threads may raise it meanwhile.
static void raiseTo(std::atomic<uint64_t>& value, uint64_t to) {
  uint64_t old = value.load();
  while (to > old && !value.compare_exchange_weak(old, to)) {
  }
}

// A connection's socket is touched on its shard's thread only; the rest is read from others.
struct Connection {
  explicit Connection(asio::io_context& h) : home(h) {}
  asio::io_context& home;
  beast::tcp_stream* stream = nullptr;  // home thread only; null before and after serving
  bool closeAsked = false;              // home thread only
  std::atomic<bool> busy{false};        // between reading a request and writing its answer
  std::atomic<std::chrono::steady_clock::time_point> idleSince{std::chrono::steady_clock::now()};
  // Ends it on its own thread: at once when still idle there, else once its answer is out (a
  // request may have come since another thread chose it).
  static void close(std::shared_ptr<Connection> const& c) {
    asio::post(c->home, [c] {
      c->closeAsked = true;
      boost::system::error_code ec;
      if (c->stream && !c->busy) c->stream->socket().close(ec);
    });
  }
};

struct Server::Impl {
  Service& service;
  // Database work and password hashing: the I/O threads only move bytes.
  asio::thread_pool workers;
  // Before the io contexts: connections still waiting when the stop gives up are destroyed with
  // them, and each takes itself off this list and gives back its place and body bytes as it goes.
  // What every shard shares: under stateMutex, never held across a suspension.
  std::mutex stateMutex;
  std::list<std::shared_ptr<Connection>> connections;
  std::map<std::string, int> perAddress;  // open connections by remote address
  std::atomic<int64_t> bodyBytes{0};      // bytes of the large bodies being read now, as they arrived
  std::map<int64_t, int64_t> accountBodyBytes;  // the same by the account sending them
  // Small bodies whose sender is not yet known, and strangers' bodies, held in memory as they
  // trickle: together a share of their own, so strangers cannot fill the players' budget.
  std::atomic<int64_t> unsignedBodyBytes{0};
  static constexpr int64_t kUnsignedBodyBytes = int64_t{32} << 20;
  static constexpr size_t kHeaderBytes = 16 * 1024;         // the longest request header taken
  static constexpr size_t kBufferBytes = 128 * 1024;        // a connection's read buffer at most
  static constexpr size_t kSmallBodyReadBytes = 16 * 1024;  // the read buffer a small body gets
  struct DurableWaiter {
    uint64_t commit;
    asio::steady_timer* timer;
    bool* ok;
  };
  // Connections are spread over shards, each an I/O thread of its own with its own reactor, so
  // reading, handling and answering run on as many cores. Shard 0 runs on the thread that calls
  // run() and also holds the listening socket, the signals, the stop and the signalling rooms.
  struct Shard {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> keep = asio::make_work_guard(io);
    std::vector<DurableWaiter> durableWaiters;  // its thread only
    bool syncKickPending = false;               // its thread only
  };
  std::vector<std::unique_ptr<Shard>> shards;
  static thread_local Shard* current;  // the shard whose thread this is
  asio::io_context& io;                // shard 0's
  size_t nextShard = 0;                // the accepting coroutine's
  tcp::acceptor acceptor{io};
  std::optional<ssl::context> tls;
  asio::signal_set signals{io, SIGTERM, SIGINT};
  std::atomic<bool> stopping{false};
  // Connections being served, listed or not (one made room for another may finish its answer):
  // the stop waits for them.
  std::atomic<size_t> serving{0};
  std::string url;
  SignalHub hub;                         // shard 0's: a room's two players meet on one thread
  size_t maxConnections = 1000;          // all together, below the descriptor limit

  // Writes wait for the database's log to reach the disk; one sync serves every write before it.
  std::thread syncer;
  std::mutex syncMutex;
  std::condition_variable syncWake;
  uint64_t syncWanted = 0;  // under syncMutex
  bool syncStop = false;    // under syncMutex
  uint64_t failedHere = 0;  // under syncMutex: the last commit a shard's own sync failed for
  std::atomic<uint64_t> synced{0};
  std::atomic<uint64_t> syncFailed{0};  // the last commit a failed sync was for
  int64_t reopenPause = 0;              // seconds; the syncer's own
  std::atomic<bool> failed{false};      // stopped because the data could not be kept

  static std::vector<std::unique_ptr<Shard>> makeShards(int wanted) {
    size_t count = static_cast<size_t>(std::max(wanted, 0));
    // One per core the service may run on, up to a few: past that the database's lock is the limit.
    if (count == 0) count = static_cast<size_t>(std::clamp(usableCores(1), 1, 4));
    std::vector<std::unique_ptr<Shard>> made;
    for (size_t i = 0; i < count; ++i) made.push_back(std::make_unique<Shard>());
    return made;
  }

  explicit Impl(Service& s)
      : service(s),
        workers(workerCount(s.config())),
        shards(makeShards(s.config().ioThreads)),
        io(shards.front()->io),
        hub(s) {
    service.batchWrites(true);
    hub.shareReceiving(bodyBytes);
    service.onClockChange([this] {
      std::lock_guard<std::mutex> lock(syncMutex);
      syncWake.notify_one();
    });
    syncer = std::thread([this] { syncLoop(); });
  }
  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(syncMutex);
      syncStop = true;
    }
    syncWake.notify_one();
    syncer.join();
    workers.join();
    service.onClockChange({});
    service.batchWrites(false);
  }

  void syncLoop() {
    for (;;) {
      uint64_t wanted = 0;
      uint64_t failedByShard = 0;  // the last commit a shard's own sync failed for
      {
        std::unique_lock<std::mutex> lock(syncMutex);
        syncWake.wait(lock, [&] { return syncStop || syncWanted > synced.load() || failedHere > 0; });
        if (syncStop) return;
        wanted = syncWanted;
        failedByShard = std::exchange(failedHere, 0);
      }
      uint64_t covered = 0;
      if (failedByShard > syncFailed.load()) {
        wanted = std::max(wanted, failedByShard);  // failed already: the database is read again
      } else if (wanted <= synced.load()) {
        continue;  // only a failure handled before woke it
      } else {
        covered = service.syncLog(wanted);
      }
      if (covered == 0) {
        std::cerr << "corvanta-service: the database's log could not be synced to disk; writes are refused "
                     "until it is "
                     "read again\n";
        failThrough(wanted);
        if (!reopenAfterFailedSync()) return;
        continue;
      }
      reopenPause = 0;
      raiseTo(synced, covered);
      wakeEveryShard();
    }
  }
  // The writes up to commit are answered as failed, whatever syncs after.
  void failThrough(uint64_t commit) {
    raiseTo(syncFailed, commit);
  }
  // A sync that succeeds after a failed one may leave pages the failure lost missing, and the log
  // would drop every commit after them at the next start: the database is read again from its
  // file before another write is taken. Tried at once, then after pauses that double to a minute;
  // a failure soon after a reopening waits the pause it had. False once the server stops.
  bool reopenAfterFailedSync() {
    service.refuseWrites();
    for (;;) {
      if (reopenPause > 0) {
        service.setReopenPause(reopenPause);
        if (!pauseSyncs(reopenPause)) return false;
      }
      std::string error;
      // Failed before the reopening lets a shard's own sync succeed again.
      auto const result =
          service.reopenDatabase([this](uint64_t lastBefore) { failThrough(lastBefore); }, error);
      wakeEveryShard();
      reopenPause = reopenPause == 0 ? 1 : std::min<int64_t>(reopenPause * 2, 60);
      if (result == Service::Reopened::done) {
        service.setReopenPause(0);
        std::cerr << "corvanta-service: the database was read again from its file; writes are taken again\n";
        return true;
      }
      if (result == Service::Reopened::failed) {
        std::cerr << "corvanta-service: the database could not be opened again after its log failed to sync ("
                  << error << "); stopping\n";
        failed = true;
        asio::post(io, [this] { beginStop(); });
        return false;
      }
      if (!error.empty())
        std::cerr << "corvanta-service: the database could not be read again yet (" << error
                  << "); trying again in " << reopenPause << " s\n";
    }
  }
  // Waits on the service's clock (the test clock when one is set); false at a stop.
  bool pauseSyncs(int64_t seconds) {
    std::unique_lock<std::mutex> lock(syncMutex);
    if (service.testClockSet()) {
      int64_t const due = service.now() + seconds;
      syncWake.wait(lock, [&] { return syncStop || service.now() >= due; });
    } else {
      syncWake.wait_for(lock, std::chrono::seconds(seconds), [&] { return syncStop; });
    }
    return !syncStop;
  }
  void wakeEveryShard() {
    for (auto& shard : shards) asio::post(shard->io, [this, s = shard.get()] { wakeDurable(*s); });
  }
  void wakeDurable(Shard& shard) {
    uint64_t const done = synced.load(), failed = syncFailed.load();
    auto& waiters = shard.durableWaiters;
    for (auto it = waiters.begin(); it != waiters.end();) {
      if (it->commit <= done || it->commit <= failed) {
        // A sync that failed with the commit in the log fails it, whatever synced after.
        *it->ok = it->commit <= done && it->commit > failed;
        it->timer->cancel();
        it = waiters.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Commits the writes waited for and starts their sync, once the shard's thread has handled what
  // was ready beside the first of them: those share the commit and the sync, and the syncer takes
  // no lock a request holds while it is handled. Writes that come while the sync runs share the
  // next one, so the disk's wait overlaps the handling of the writes behind it.
  void kickSync(Shard& shard) {
    shard.syncKickPending = false;
    uint64_t wanted = 0;
    for (auto const& w : shard.durableWaiters) wanted = std::max(wanted, w.commit);
    if (wanted <= synced.load()) return;
    // While a worker has the database the syncer commits, once it can.
    service.commitWritesIfFree();
    if (service.syncsAreQuick() && syncHere(shard, wanted)) return;
    {
      std::lock_guard<std::mutex> lock(syncMutex);
      syncWanted = std::max(syncWanted, wanted);
    }
    syncWake.notify_one();
  }
  // The sync made on the shard's thread: true when it ran, succeeded or not (a failure goes to the
  // syncer, which reads the database again; the log fails every sync after one that failed, until
  // then, so none that follows counts what the failure may have lost as on disk).
  bool syncHere(Shard& shard, uint64_t wanted) {
    bool failedNow = false;
    uint64_t const covered = service.syncLogIfReady(wanted, failedNow);
    if (failedNow) {
      {
        std::lock_guard<std::mutex> lock(syncMutex);
        failedHere = std::max(failedHere, wanted);
        syncWanted = std::max(syncWanted, wanted);
      }
      syncWake.notify_one();
      return true;
    }
    // Not committed yet, or the lock the work after the sync needs was busy: the syncer's.
    if (covered < wanted) return false;
    raiseTo(synced, covered);
    for (auto& other : shards)
      if (other.get() != &shard) asio::post(other->io, [this, s = other.get()] { wakeDurable(*s); });
    wakeDurable(shard);
    return true;
  }
  // Whether the log reached the disk with the commit in it.
  awaitable<bool> waitDurable(uint64_t commit) {
    if (syncFailed.load() >= commit) co_return false;
    if (synced.load() >= commit) co_return true;
    Shard& shard = *current;
    asio::steady_timer t(shard.io, asio::steady_timer::time_point::max());
    bool ok = false;
    shard.durableWaiters.push_back(DurableWaiter{commit, &t, &ok});
    if (!shard.syncKickPending) {
      shard.syncKickPending = true;
      asio::post(shard.io, [this, &shard] { kickSync(shard); });
    }
    co_await t.async_wait(tuple);
    std::erase_if(shard.durableWaiters, [&](auto const& w) { return w.timer == &t; });
    co_return ok;
  }

  // Runs f on a worker thread; the coroutine goes on on its shard's thread with its result.
  template <class F>
  awaitable<std::invoke_result_t<F&>> onWorker(F f) {
    using R = std::invoke_result_t<F&>;
    co_return co_await asio::co_spawn(
        workers, [f = std::move(f)]() mutable -> awaitable<R> { co_return f(); }, use_awaitable);
  }
  static constexpr uint64_t kSmallFileBytes = 64 * 1024;
  // How long a request handled on its connection's thread waits for the database's lock before
  // it goes to a worker: most requests hold it far less than a hand-over to a worker and back
  // costs, and a long one holds up this thread's other connections no longer than this.
  static constexpr std::chrono::microseconds kLockWaitHere{500};
  // Whether a request's handling takes long: a password check, a large body to parse, a file to store.
  static bool heavy(HttpRequest const& req, uint64_t bodySize) {
    if (bodySize > kSmallFileBytes) return true;
    std::string_view target = req.target();
    std::string_view path = target.substr(0, target.find('?'));
    if (req.method() == http::verb::post && (path == "/login" || path == "/test/users")) return true;
    // A stored file is synced to disk before it is answered.
    return req.method() == http::verb::put &&
           (path == "/account/avatar" || path.substr(0, 22) == "/games/clovent/storage");
  }
  // One place per address: taken at accept, given back when the connection ends.
  struct Slot {
    Impl* impl = nullptr;
    std::string address;
    Slot() = default;
    Slot(Impl* i, std::string a) : impl(i), address(std::move(a)) {
      std::lock_guard<std::mutex> lock(impl->stateMutex);
      ++impl->perAddress[address];
    }
    Slot(Slot&& o) noexcept : impl(o.impl), address(std::move(o.address)) { o.impl = nullptr; }
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
      if (!impl) return;
      std::lock_guard<std::mutex> lock(impl->stateMutex);
      auto it = impl->perAddress.find(address);
      if (it != impl->perAddress.end() && --it->second <= 0) impl->perAddress.erase(it);
    }
  };

  static Reply busyReply(bool accountFull) {
    Reply busy = accountFull ? errorReply(503, "This account is already sending as much as it may at once; try again when an upload has ended")
                             : errorReply(503, "The service is busy receiving other uploads; try again");
    busy.res.set(http::field::retry_after, "5");
    return busy;
  }
  awaitable<void> acceptLoop();
  // The reactor keeps a record of every socket it has held at once, for reuse, as long as the
  // service runs. Made one by one as a crowd comes, each lies among its connection's buffers,
  // and when the crowd leaves those few live bytes keep the freed pages around them from going
  // back to the system (8,000 connections kept 33 MiB). Made here together they lie apart.
  void warmReactor(asio::io_context& reactor, size_t count);
  void closeLongestIdle();  // under stateMutex
  void unlist(Connection* c) {
    std::lock_guard<std::mutex> lock(stateMutex);
    connections.remove_if([c](auto const& p) { return p.get() == c; });
  }
  void closeIdle();
  int64_t accountHeld(int64_t sender) {
    std::lock_guard<std::mutex> lock(stateMutex);
    auto const it = accountBodyBytes.find(sender);
    return it != accountBodyBytes.end() ? it->second : 0;
  }
  // What connections that ended held goes back to the system a moment later, not kept in the
  // heap after the strangers who made the service hold it have left. Once a second at most: a
  // trim walks the whole heap, while an allocator that maps every large buffer on its own pays
  // on every request.
  void trimSoon();
  std::atomic<bool> trimPending{false};
  asio::steady_timer trimTimer{io};
  template <class Stream>
  awaitable<void> serve(Stream stream, std::string remote, Slot slot, std::shared_ptr<Connection> connection);
  // drain: how much of what the peer still sends is read and dropped (a client that sends its
  // whole body before it reads the answer then still gets it).
  template <class Stream>
  awaitable<void> refuse(Stream& stream, Reply& reply, uint64_t drain = uint64_t{4} << 20);
  template <class Stream>
  awaitable<bool> answer(Stream& stream, Reply& reply, bool keepAlive);
  // A whole answer from memory.
  template <class Stream>
  awaitable<bool> answerWhole(Stream& stream, HttpResponse& res, bool keepAlive);
  // A request's body as it is received, charged against the upload budgets while it lasts.
  struct BodyCharge {
    explicit BodyCharge(Impl& i) : impl(i) {}
    BodyCharge(BodyCharge const&) = delete;
    BodyCharge& operator=(BodyCharge const&) = delete;
    ~BodyCharge() { release(); }
    Impl& impl;
    std::optional<int64_t> sender;  // the account sending it, when one is
    int64_t held = 0;
    int64_t buffered = 0;   // the read buffer it has, in the service's budget only
    int64_t unsigned_ = 0;  // held in memory for a sender not known to be signed in
    void add(int64_t bytes);
    void buffer(int64_t bytes);
    void unsignedMemory(int64_t bytes);
    void release();  // a refused body's bytes are drained, not kept: they leave the budgets
  };
  // A refused request's bytes are not kept while the refusal is sent and the rest drained: they
  // leave the budgets with it.
  static void dropHeld(beast::flat_buffer& buffer, http::request_parser<SpoolingBody>& parser) {
    buffer.clear();
    buffer.shrink_to_fit();
    std::string().swap(parser.get().body().memory);
  }
  static std::optional<Reply> headerReadRefusal(boost::system::error_code const& ec, beast::flat_buffer const& buffer);
  static std::optional<Reply> headerRefusal(http::request_header<> const& head);
  template <class Stream>
  awaitable<bool> receiveBody(Stream& stream, beast::flat_buffer& buffer, http::request_parser<SpoolingBody>& parser,
                              BodyCharge& charge);
  template <class Stream>
  awaitable<bool> upgrade(Stream& stream, HttpRequest& req, std::string const& remote, std::string const& counted,
                          Connection& conn);
  template <class Stream>
  awaitable<bool> respond(Stream& stream, HttpRequest const& req, std::string const& counted, SpoolingBody::value_type const& body);
  void settle(Reply& reply, bool synced);  // a write's answer once waitDurable() is done, or why it is not
  template <class Stream>
  awaitable<void> rawWebSocket(Stream& stream, HttpRequest const& req, std::string const& script);
  void beginStop();
  awaitable<void> drain();
};

Server::Server(Service& service) : impl_(std::make_unique<Impl>(service)) {}
Server::~Server() = default;

void Server::start() {
  auto& c = impl_->service.config();
  bool loopback = isLoopback(c.listenHost);
  impl_->service.listensOnLoopback = loopback;
  bool useTls = !c.tlsCert.empty();
  if (!useTls && !loopback)
    throw std::runtime_error("plain HTTP is served on loopback addresses only: give --tls-cert and --tls-key to listen on " +
                             c.listenHost);
  if (useTls) {
    impl_->tls.emplace(ssl::context::tls_server);
    auto& ctx = *impl_->tls;
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    boost::system::error_code ec;
    ctx.use_certificate_chain_file(c.tlsCert, ec);
    if (ec) throw std::runtime_error(c.tlsCert + ": " + ec.message());
    ctx.use_private_key_file(c.tlsKey, ssl::context::pem, ec);
    if (ec) throw std::runtime_error(c.tlsKey + ": " + ec.message());
  }
  // Many idle clients each hold a descriptor: take what the system allows.
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  // Room is kept for the database, stored files and the answer that turns a connection away.
  if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY)
    impl_->maxConnections = lim.rlim_cur > 256 ? static_cast<size_t>(lim.rlim_cur) - 128 : static_cast<size_t>(lim.rlim_cur) / 2;
  else
    impl_->maxConnections = 1000000;
  if (c.maxConnections > 0)
    impl_->maxConnections = std::min(impl_->maxConnections, static_cast<size_t>(c.maxConnections));
  // Every TLS connection stays on shard 0: its session cannot move to another reactor when it
  // becomes a signalling socket.
  if (useTls) impl_->shards.resize(1);
  // Each I/O thread allocates from a heap of its own, and a large buffer one of them freed would
  // stay in its heap, unused by the others: buffers past a MiB are mapped, so they go back at once.
  if (impl_->shards.size() > 1) mallopt(M_MMAP_THRESHOLD, 1 << 20);
  // A heap's free top is given back only past this: a body freed after every request would
  // otherwise be returned to the system and asked for again each time. What piles up goes back
  // at the trim after a connection ends.
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  size_t const warm = std::min<size_t>(impl_->maxConnections + 64, 16384);
  for (auto& shard : impl_->shards) impl_->warmReactor(shard->io, warm / impl_->shards.size() + 64);
  std::string host = c.listenHost == "localhost" ? "127.0.0.1" : c.listenHost;
  boost::system::error_code ec;
  auto addr = asio::ip::make_address(host, ec);
  if (ec) throw std::runtime_error("not an address: " + c.listenHost);
  tcp::endpoint ep(addr, c.listenPort);
  auto& acc = impl_->acceptor;
  acc.open(ep.protocol());
  acc.set_option(asio::socket_base::reuse_address(true));
  acc.bind(ep, ec);
  if (ec) throw std::runtime_error("cannot listen on " + c.listenHost + ":" + std::to_string(c.listenPort) + ": " + ec.message());
  acc.listen(asio::socket_base::max_listen_connections);
  auto bound = acc.local_endpoint();
  std::string shownHost = bound.address().is_v6() ? "[" + bound.address().to_string() + "]" : bound.address().to_string();
  impl_->url = std::string(useTls ? "https://" : "http://") + shownHost + ":" + std::to_string(bound.port());
  impl_->service.setPublicUrl(c.publicUrl.empty() ? impl_->url : c.publicUrl);
  if (c.publicUrl.empty() && addr.is_unspecified())
    std::cerr << "corvanta-service: listening on all addresses without --public-url: players are sent to "
              << impl_->url << ", which they cannot reach; give --public-url\n";
}

std::string Server::url() const { return impl_->url; }

bool Server::failed() const { return impl_->failed.load(); }

void Server::stop() {
  asio::post(impl_->io, [impl = impl_.get()] { impl->beginStop(); });
}

thread_local Server::Impl::Shard* Server::Impl::current = nullptr;

void Server::run() {
  auto* impl = impl_.get();
  impl->signals.async_wait([impl](boost::system::error_code ec, int) {
    if (!ec) impl->beginStop();
  });
  asio::co_spawn(impl->io, impl->acceptLoop(), asio::detached);
  std::vector<std::thread> others;
  for (size_t i = 1; i < impl->shards.size(); ++i)
    others.emplace_back([shard = impl->shards[i].get()] {
      Impl::current = shard;
      shard->io.run();
    });
  struct Join {
    std::vector<std::thread>& threads;
    ~Join() {
      for (auto& t : threads) t.join();
    }
  } const join{others};
  Impl::current = impl->shards.front().get();
  impl->io.run();
}

void Server::Impl::beginStop() {
  if (stopping) return;
  stopping = true;
  boost::system::error_code ec;
  acceptor.close(ec);
  signals.cancel(ec);
  // Idle connections end now; busy ones after the answer they are working on.
  closeIdle();
  hub.closeAll();
  asio::co_spawn(io, drain(), asio::detached);
}

void Server::Impl::closeIdle() {
  std::lock_guard<std::mutex> lock(stateMutex);
  for (auto const& c : connections)
    if (!c->busy) Connection::close(c);
}

awaitable<void> Server::Impl::drain() {
  asio::steady_timer t(io);
  auto const listed = [this] {
    std::lock_guard<std::mutex> lock(stateMutex);
    return connections.size();
  };
  for (int i = 0; i < 500 && (listed() > 0 || serving > 0 || hub.connections() > 0); ++i) {
    t.expires_after(std::chrono::milliseconds(20));
    co_await t.async_wait(tuple);
    closeIdle();
    hub.closeAll();
  }
  for (auto& shard : shards) shard->io.stop();
}

void Server::Impl::trimSoon() {
  if (stopping || trimPending.exchange(true)) return;
  asio::post(io, [this] {
    trimTimer.expires_after(std::chrono::seconds(1));
    trimTimer.async_wait([this](boost::system::error_code) {
      trimPending = false;
      malloc_trim(0);
    });
  });
}

void Server::Impl::warmReactor(asio::io_context& reactor, size_t count) {
  // Descriptors of /dev/null, which the reactor takes without polling them.
  std::vector<asio::posix::stream_descriptor> held;
  held.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    boost::system::error_code ec;
    held.emplace_back(reactor).assign(fd, ec);
    if (ec) {
      ::close(fd);
      break;
    }
  }
}  // closed together: their records wait in the reactor's pool for the connections

void Server::Impl::closeLongestIdle() {
  auto oldest = connections.end();
  for (auto it = connections.begin(); it != connections.end(); ++it)
    if (!(*it)->busy &&
        (oldest == connections.end() || (*it)->idleSince.load() < (*oldest)->idleSince.load()))
      oldest = it;
  if (oldest == connections.end()) return;
  // Off the list at once: its coroutine ends on its next turn, and the place is the new client's.
  Connection::close(*oldest);
  connections.erase(oldest);
}

awaitable<void> Server::Impl::acceptLoop() {
  while (!stopping) {
    Shard& home = *shards[nextShard++ % shards.size()];
    auto [ec, sock] = co_await acceptor.async_accept(home.io, tuple);
    if (ec) {
      if (stopping || ec == asio::error::operation_aborted) break;
      // Out of descriptors or similar: wait a little rather than spin.
      asio::steady_timer t(io, std::chrono::milliseconds(50));
      co_await t.async_wait(tuple);
      continue;
    }
    boost::system::error_code rec;
    auto ep = sock.remote_endpoint(rec);
    std::string remote = rec ? std::string() : ep.address().to_string();
    std::string counted = addressForLimits(remote);
    bool full = false;
    {
      // Only this coroutine adds places and connections: what it finds here cannot grow before it takes one.
      std::lock_guard<std::mutex> lock(stateMutex);
      auto held = perAddress.find(counted);
      int fromThere = held == perAddress.end() ? 0 : held->second;
      // At the cap the longest-idle connection between requests makes room: kept-alive clients
      // that only wait cannot hold every place.
      if (fromThere < service.config().maxConnectionsPerAddress &&
          connections.size() + hub.connections() >= maxConnections)
        closeLongestIdle();
      full = fromThere >= service.config().maxConnectionsPerAddress ||
             connections.size() + hub.connections() >= maxConnections;
    }
    if (full) {
      // Turned away at once, so one address cannot hold every descriptor. A plain-text peer is
      // told why; the few bytes fit the empty send buffer, so the write cannot block.
      if (!tls) {
        std::string body = "{\"message\":\"Too many connections from this address\"}";
        std::string bytes = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nConnection: close\r\n"
                            "Retry-After: 5\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        sock.non_blocking(true, rec);
        sock.write_some(asio::buffer(bytes), rec);
        sock.shutdown(tcp::socket::shutdown_send, rec);
      }
      sock.close(rec);
      continue;
    }
    sock.set_option(tcp::no_delay(true), rec);
    // Answers are first written at once without waiting (answerWhole).
    sock.non_blocking(true, rec);
    Slot slot(this, counted);
    // Listed here, not once it starts on its shard, so the next accept counts it.
    auto connection = std::make_shared<Connection>(home.io);
    {
      std::lock_guard<std::mutex> lock(stateMutex);
      connections.push_back(connection);
    }
    if (tls) {
      asio::co_spawn(home.io,
                     serve(beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(sock)), *tls),
                           remote, std::move(slot), std::move(connection)),
                     asio::detached);
    } else {
      asio::co_spawn(
          home.io, serve(beast::tcp_stream(std::move(sock)), remote, std::move(slot), std::move(connection)),
          asio::detached);
    }
  }
}

template <class Stream>
static constexpr bool isTls = !std::is_same_v<Stream, beast::tcp_stream>;

namespace {

// While an answer goes out, a peer whose write times out is reset: a plain close would leave
// the rest queued in the kernel behind the close for minutes, as the peer still takes nothing.
struct ResetIfAbandoned {
  tcp::socket& socket;
  explicit ResetIfAbandoned(tcp::socket& s) : socket(s) { linger(true); }
  ~ResetIfAbandoned() {
    if (socket.is_open()) linger(false);
  }
  void linger(bool reset) {
    boost::system::error_code ec;
    socket.set_option(asio::socket_base::linger(reset, 0), ec);
  }
};

}  // namespace

template <class Stream>
awaitable<bool> Server::Impl::answerWhole(Stream& stream, HttpResponse& res, bool keepAlive) {
  http::response_serializer<http::string_body> sr{res};
  if constexpr (!isTls<Stream>) {
    // Most answers fit the socket's send buffer: written here at once, no write is left to time
    // out, and the reset needs no setting. The socket is non-blocking: a full buffer stops this.
    boost::system::error_code wec;
    http::write(beast::get_lowest_layer(stream).socket(), sr, wec);
    if (!wec) co_return keepAlive;
    if (wec != asio::error::would_block && wec != asio::error::try_again) co_return false;
  }
  ResetIfAbandoned const resetIfAbandoned{beast::get_lowest_layer(stream).socket()};
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(120));
  auto [ec, n] = co_await http::async_write(stream, sr, tuple);
  co_return !ec && keepAlive;
}

template <class Stream>
awaitable<bool> Server::Impl::answer(Stream& stream, Reply& reply, bool keepAlive) {
  auto& res = reply.res;
  // A header value that holds a line break would start a header of the sender's choosing.
  for (auto const& f : res) {
    auto v = f.value();
    if (v.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
      reply = errorReply(500, "An answer header held a line break");
      break;
    }
  }
  res.keep_alive(keepAlive);
  res.set(http::field::server, "corvanta-service");
  if (reply.delayMs > 0) {
    asio::steady_timer t(current->io, std::chrono::milliseconds(reply.delayMs));
    co_await t.async_wait(tuple);
  }
  if (reply.fault == Reply::Fault::drop) co_return false;
  if (!reply.headOnly && reply.fault == Reply::Fault::none && !reply.file && reply.stallMs <= 0) {
    if (reply.chunked) res.chunked(true);
    co_return co_await answerWhole(stream, res, keepAlive);
  }
  ResetIfAbandoned const resetIfAbandoned{beast::get_lowest_layer(stream).socket()};
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(120));
  if (reply.headOnly) {
    // The length stays what the body's would be; a body sent after it would be read as the next answer.
    if (reply.chunked) res.chunked(true);
    http::response<http::empty_body> head{res.result(), 11};
    for (auto const& f : res) head.set(f.name_string(), f.value());
    head.keep_alive(keepAlive);
    http::response_serializer<http::empty_body> sr{head};
    auto [ec, n] = co_await http::async_write_header(stream, sr, tuple);
    co_return !ec && keepAlive;
  }
  if (reply.fault == Reply::Fault::cutBody) {
    // The header promises the whole body; half of it comes, then the connection ends.
    res.prepare_payload();
    std::string half = res.body().substr(0, res.body().size() / 2);
    http::response<http::empty_body> head{res.result(), 11};
    for (auto const& f : res) head.set(f.name_string(), f.value());
    head.keep_alive(false);
    http::response_serializer<http::empty_body> sr{head};
    auto [ec1, n1] = co_await http::async_write_header(stream, sr, tuple);
    if (!ec1) co_await asio::async_write(stream, asio::buffer(half), tuple);
    co_return false;
  }
  if (reply.file) {
    // From disk, a piece at a time: a large download holds a small buffer, not the whole file.
    http::response<http::empty_body> head{res.result(), 11};
    for (auto const& f : res) head.set(f.name_string(), f.value());
    head.keep_alive(keepAlive);
    http::response_serializer<http::empty_body> sr{head};
    // Each piece must go within the idle time, however long the whole takes.
    auto const idle = std::chrono::seconds(service.config().idleTimeoutSeconds);
    auto& lowest = beast::get_lowest_layer(stream);
    lowest.expires_after(idle);
    if (auto [ec, n] = co_await http::async_write_header(stream, sr, tuple); ec) co_return false;
    if (!reply.filePrefix.empty()) {
      lowest.expires_after(idle);
      if (auto [ec, n] = co_await asio::async_write(stream, asio::buffer(reply.filePrefix), tuple); ec) co_return false;
    }
    auto& file = reply.file->file();
    std::vector<char> piece(64 * 1024);
    for (uint64_t left = reply.file->size(); left > 0;) {
      boost::system::error_code rec;
      size_t got = file.read(piece.data(), static_cast<size_t>(std::min<uint64_t>(left, piece.size())), rec);
      // A file that came out shorter than its size cannot fill the length the header promised.
      if (rec || got == 0) co_return false;
      left -= got;
      lowest.expires_after(idle);
      if (auto [ec, n] = co_await asio::async_write(stream, asio::buffer(piece.data(), got), tuple); ec) co_return false;
    }
    if (!reply.fileSuffix.empty()) {
      lowest.expires_after(idle);
      if (auto [ec, n] = co_await asio::async_write(stream, asio::buffer(reply.fileSuffix), tuple); ec) co_return false;
    }
    co_return keepAlive;
  }
  // Left: a stalled answer. The header and half the body, then silence (cut short by a stop),
  // then the rest.
  if (reply.chunked) res.chunked(true);
  std::string body = std::move(res.body());
  size_t half = body.size() / 2;
  http::response<http::empty_body> head{res.result(), 11};
  for (auto const& f : res) head.set(f.name_string(), f.value());
  head.keep_alive(false);
  http::response_serializer<http::empty_body> sr{head};
  auto [ec1, n1] = co_await http::async_write_header(stream, sr, tuple);
  if (ec1) co_return false;
  auto [ec2, n2] = co_await asio::async_write(stream, asio::buffer(body.data(), half), tuple);
  if (ec2) co_return false;
  asio::steady_timer t(current->io);
  for (int waited = 0; waited < reply.stallMs && !stopping; waited += 20) {
    t.expires_after(std::chrono::milliseconds(20));
    co_await t.async_wait(tuple);
  }
  if (!stopping) co_await asio::async_write(stream, asio::buffer(body.data() + half, body.size() - half), tuple);
  co_return false;
}

// A refusal sent before the body was read: the answer, then what the peer still sends is read
// and dropped for a moment, so that closing does not reset the connection under the answer.
template <class Stream>
awaitable<void> Server::Impl::refuse(Stream& stream, Reply& reply, uint64_t drain) {
  co_await answer(stream, reply, false);
  // What is drained is thrown away: a small sink, as every refused connection has its own.
  char sink[2048];
  size_t drained = 0;
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
  while (drained < drain && !stopping) {
    auto [ec, n] = co_await beast::get_lowest_layer(stream).async_read_some(asio::buffer(sink), tuple);
    if (ec) break;
    drained += n;
  }
}

namespace {

// Whether a request's header, as received, has an Authorization line holding a byte no field
// value may (a NUL, a control character).
bool unreadableAuthorization(std::string_view raw) {
  constexpr std::string_view name = "authorization:";
  for (size_t at = 0; at < raw.size();) {
    size_t end = raw.find('\n', at);
    std::string_view line = raw.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return false;  // the header's end
    if (line.size() >= name.size() && beast::iequals(line.substr(0, name.size()), name))
      return std::any_of(line.begin() + name.size(), line.end(),
                         [](char c) { return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f; });
    if (end == std::string_view::npos) return false;
    at = end + 1;
  }
  return false;
}

bool validWebSocketKey(std::string_view key) {
  auto raw = base64Decode(key);
  return raw && raw->size() == 16;
}

}  // namespace

template <class Stream>
awaitable<void> Server::Impl::serve(Stream stream, std::string remote, Slot slot,
                                    std::shared_ptr<Connection> connection) {
  Slot const place = std::move(slot);  // this address's place, until the connection ends
  std::string const& counted = place.address;  // the address limits count this peer under
  Connection& conn = *connection;
  conn.stream = &beast::get_lowest_layer(stream);
  struct Unregister {
    Impl& impl;
    Connection& c;
    ~Unregister() {
      c.stream = nullptr;
      impl.unlist(&c);
      --impl.serving;
      impl.trimSoon();
    }
  } unregister{*this, conn};
  ++serving;
  if (conn.closeAsked) co_return;  // made room for another before it started
  auto const& config = service.config();
  auto idle = std::chrono::seconds(config.idleTimeoutSeconds);

  if constexpr (isTls<Stream>) {
    beast::get_lowest_layer(stream).expires_after(idle);
    auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, tuple);
    if (ec) co_return;
  }

  // Bounded: a chunk's size line that never ends is refused rather than held.
  beast::flat_buffer buffer(kBufferBytes);
  while (!stopping && !conn.closeAsked) {
    http::request_parser<SpoolingBody> parser;
    parser.get().body().folder = service.incomingDir();
    parser.get().body().inMemoryBytes = static_cast<uint64_t>(std::max<int64_t>(config.inMemoryBodyBytes, 0));
    parser.header_limit(kHeaderBytes);
    parser.body_limit(static_cast<uint64_t>(config.maxBodyBytes));
    beast::get_lowest_layer(stream).expires_after(idle);
    // The header is read into a buffer of at most kHeaderBytes, held for a sender not yet known,
    // so it counts with the strangers' bodies from the first byte.
    buffer.max_size(std::max(kHeaderBytes, buffer.size()));
    boost::system::error_code hec;
    bool headerBusy = false;
    {
      BodyCharge headerCharge(*this);
      while (!hec && !parser.is_header_done()) {
        auto [ec, n] = co_await http::async_read_some(stream, buffer, parser, tuple);
        hec = ec;
        headerCharge.unsignedMemory(static_cast<int64_t>(buffer.capacity()));
        headerBusy =
            !hec && unsignedBodyBytes > kUnsignedBodyBytes && unsignedBodyBytes > headerCharge.unsigned_;
        if (headerBusy) break;
      }
    }
    buffer.max_size(kBufferBytes);
    if (hec || headerBusy) {
      conn.busy = true;
      auto refusal = headerBusy ? std::optional<Reply>(busyReply(false)) : headerReadRefusal(hec, buffer);
      dropHeld(buffer, parser);
      if (refusal) co_await refuse(stream, *refusal);
      break;
    }
    conn.busy = true;
    if (auto refusal = headerRefusal(parser.get())) {
      co_await refuse(stream, *refusal);
      break;
    }
    BodyCharge charge(*this);
    if (!co_await receiveBody(stream, buffer, parser, charge)) break;
    // The body's file, when it has one, lasts until the answer is sent.
    SpoolingBody::value_type body = std::move(parser.get().body());
    HttpRequest req(std::move(parser.get().base()), std::move(body.memory));
    if (websocket::is_upgrade(req)) {
      // A client sends frames once it has the handshake's answer; bytes read behind the request
      // would never reach the socket, so they are refused rather than dropped unread.
      if (buffer.size() > 0) {
        Reply early = errorReply(400, "A WebSocket client sends nothing before the handshake's answer");
        dropHeld(buffer, parser);
        co_await refuse(stream, early);
        break;
      }
      // The signalling socket takes the stream over, and this connection is done with it.
      buffer.shrink_to_fit();
      if (co_await upgrade(stream, req, remote, counted, conn)) co_return;
      break;
    }
    bool more = co_await respond(stream, req, counted, body);
    conn.busy = false;
    conn.idleSince = std::chrono::steady_clock::now();
    if (!more) break;
    // A connection waiting for its next request keeps only a small buffer.
    if (buffer.size() == 0 && buffer.capacity() > 4096) buffer.shrink_to_fit();
  }
  boost::system::error_code ec;
  if constexpr (isTls<Stream>) {
    beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(2));
    if (!stopping) co_await stream.async_shutdown(tuple);
  }
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ec);
}

// Why a request whose header could not be read is refused; none when the peer went or idled.
std::optional<Reply> Server::Impl::headerReadRefusal(boost::system::error_code const& ec, beast::flat_buffer const& buffer) {
  if (ec == http::error::body_limit) return errorReply(413, "Request body over the limit");
  if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
    return errorReply(431, "Request header fields too large");
  if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
      ec == asio::error::connection_reset || ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
    return std::nullopt;
  // A token no header can carry is no token: answered as a missing one is.
  if (unreadableAuthorization(std::string_view(static_cast<char const*>(buffer.data().data()), buffer.size())))
    return errorReply(401, "Sign in first");
  return errorReply(400, "Bad request");
}

std::optional<Reply> Server::Impl::headerRefusal(http::request_header<> const& head) {
  if (head.version() >= 11 && head.find(http::field::host) == head.end()) return errorReply(400, "A request names its Host");
  // Only chunked is spoken; a body in another coding could not be read as sent.
  if (auto te = head.find(http::field::transfer_encoding); te != head.end() && !beast::iequals(te->value(), "chunked"))
    return errorReply(501, "Only the chunked transfer coding is taken");
  return std::nullopt;
}

void Server::Impl::BodyCharge::buffer(int64_t bytes) {
  impl.bodyBytes += bytes - buffered;
  buffered = bytes;
}

void Server::Impl::BodyCharge::unsignedMemory(int64_t bytes) {
  impl.unsignedBodyBytes += bytes - unsigned_;
  unsigned_ = bytes;
}

void Server::Impl::BodyCharge::release() {
  impl.unsignedBodyBytes -= std::exchange(unsigned_, 0);
  impl.bodyBytes -= held + std::exchange(buffered, 0);
  int64_t const was = std::exchange(held, 0);
  if (!sender || was == 0) return;
  std::lock_guard<std::mutex> lock(impl.stateMutex);
  auto it = impl.accountBodyBytes.find(*sender);
  if (it != impl.accountBodyBytes.end() && (it->second -= was) <= 0) impl.accountBodyBytes.erase(it);
}

void Server::Impl::BodyCharge::add(int64_t bytes) {
  held += bytes;
  impl.bodyBytes += bytes;
  if (!sender || bytes == 0) return;
  std::lock_guard<std::mutex> lock(impl.stateMutex);
  impl.accountBodyBytes[*sender] += bytes;
}

void Server::Impl::settle(Reply& reply, bool synced) {
  if (!synced) reply = errorReply(500, "Database error: the write could not be synced to disk");
  else if (service.writeLost(reply.syncCommit)) reply = errorReply(500, "Database error: the write could not be committed");
}

// The token is checked before any of the body is read: a stranger sends only a small one.
// Every large body takes room in the budgets only for what has arrived, so one that trickles
// holds nearly nothing; a stated length that could never fit is refused from the header.
// False when the request was refused or the body did not come.
template <class Stream>
awaitable<bool> Server::Impl::receiveBody(Stream& stream, beast::flat_buffer& buffer, http::request_parser<SpoolingBody>& parser,
                                          BodyCharge& charge) {
  auto const& config = service.config();
  auto const idle = std::chrono::seconds(config.idleTimeoutSeconds);
  auto const& head = parser.get();
  auto const declared = parser.content_length();
  bool const smallBody = !parser.chunked() && declared.value_or(0) <= static_cast<uint64_t>(config.strangerBodyBytes);
  if (!smallBody) {
    auto allowance = co_await onWorker([this, &head] { return service.bodyAllowance(head); });
    charge.sender = allowance.sender;
    int64_t const room = std::min(config.accountBodyBytesInFlight, config.bodyBytesInFlight);
    bool const overEndpoint = declared && static_cast<int64_t>(*declared) > allowance.limit;
    if (overEndpoint || (charge.sender && declared && static_cast<int64_t>(*declared) > room)) {
      Reply refusal = !charge.sender ? errorReply(401, "Sign in first: a body of more than " + std::to_string(config.strangerBodyBytes) +
                                                           " bytes is taken from a signed-in account only")
                      : overEndpoint ? errorReply(413, allowance.overLimit)
                                     : errorReply(413, "Request body larger than the service receives at once");
      co_await refuse(stream, refusal, std::max<uint64_t>(uint64_t{4} << 20, std::min<uint64_t>(*declared, config.maxBodyBytes)));
      co_return false;
    }
    parser.body_limit(static_cast<uint64_t>(allowance.limit));
    // What has arrived already leaves no room for this one: told at once rather than part way.
    if (charge.sender && declared) {
      int64_t const mine = accountHeld(*charge.sender);
      auto const length = static_cast<int64_t>(*declared);
      bool const accountFull = mine + length > config.accountBodyBytesInFlight;
      if (accountFull || bodyBytes + length > config.bodyBytesInFlight) {
        Reply busy = busyReply(accountFull);
        co_await refuse(stream, busy);
        co_return false;
      }
    }
  }
  if (beast::iequals(head[http::field::expect], "100-continue") && head.version() >= 11 && !parser.is_done()) {
    // The client waits for this before it sends the body; the refusals above went instead.
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    beast::get_lowest_layer(stream).expires_after(idle);
    auto [cec, cn] = co_await asio::async_write(stream, asio::buffer(kContinue), tuple);
    if (cec) co_return false;
  }
  // Room to read a signed-in player's large body in large pieces, charged with it; given back
  // after the request. A stranger's body, small at most, is read through the buffer it has.
  bool const bigBody = !smallBody && charge.sender.has_value();
  if (bigBody && buffer.capacity() < 65536) buffer.reserve(65536);
  // Any other body of some size is read in pieces of 16 KiB, not in the few hundred bytes a
  // buffer that held only a header gives: the pieces, not the bytes, cost the time.
  if (!bigBody && declared.value_or(0) > 8192 && buffer.capacity() < kSmallBodyReadBytes)
    buffer.reserve(kSmallBodyReadBytes);
  // The body comes at the least rate, measured over the last idle time: within the idle time of
  // its start plus a second for every minBodyBytesPerSecond that came, and no part later than the
  // idle time after the last.
  // Each byte buys 1/rate s, and no more than the idle time can be bought ahead: a body sent
  // fast and then trickled falls behind within that time, as one trickled from the start does.
  auto const rate = std::max<int64_t>(config.minBodyBytesPerSecond, 1);
  auto due = std::chrono::steady_clock::now() + idle;
  int64_t counted = static_cast<int64_t>(parser.get().body().size);
  while (!parser.is_done()) {
    beast::get_lowest_layer(stream).expires_at(due);
    auto [bec, bn] = co_await http::async_read_some(stream, buffer, parser, tuple);
    auto const arrived = static_cast<int64_t>(parser.get().body().size);
    due = std::min(due + std::chrono::microseconds((arrived - counted) * 1000000 / rate),
                   std::chrono::steady_clock::now() + idle);
    counted = arrived;
    if (smallBody || !charge.sender) {
      charge.unsignedMemory(static_cast<int64_t>(parser.get().body().memory.capacity() + buffer.capacity()));
      if (!bec && unsignedBodyBytes > kUnsignedBodyBytes && unsignedBodyBytes > charge.unsigned_) {
        Reply busy = busyReply(false);
        charge.release();
        dropHeld(buffer, parser);
        co_await refuse(stream, busy);
        co_return false;
      }
    }
    if (!smallBody) {
      // The read buffer the body has is held as surely as what arrived.
      charge.buffer(bigBody ? static_cast<int64_t>(buffer.capacity()) : 0);
      charge.add(static_cast<int64_t>(parser.get().body().size) - charge.held);
      int64_t const fromAccount = charge.sender ? accountHeld(*charge.sender) : 0;
      bool const accountFull = fromAccount > config.accountBodyBytesInFlight && fromAccount > charge.held;
      if (!bec && (accountFull ||
                   (bodyBytes > config.bodyBytesInFlight && bodyBytes > charge.held + charge.buffered))) {
        Reply busy = busyReply(accountFull);
        charge.release();
        dropHeld(buffer, parser);
        co_await refuse(stream, busy);
        co_return false;
      }
    }
    if (!bec) continue;
    if (bec == http::error::body_limit) {
      Reply refusal = errorReply(413, "Request body over the limit");
      charge.release();
      dropHeld(buffer, parser);
      co_await refuse(stream, refusal);
    } else if (bec == boost::system::errc::io_error) {
      // The data folder took no more of the body (a full disk): the sender may try again later.
      Reply refusal = errorReply(503, "The upload could not be kept; try again");
      refusal.res.set(http::field::retry_after, "30");
      charge.release();
      dropHeld(buffer, parser);
      co_await refuse(stream, refusal);
    } else if (bec != beast::error::timeout && bec != asio::error::operation_aborted && bec != asio::error::connection_reset &&
               bec != asio::error::eof && bec != http::error::end_of_stream && bec != http::error::partial_message &&
               bec != asio::ssl::error::stream_truncated) {
      Reply refusal = errorReply(400, "Malformed request body");
      charge.release();
      dropHeld(buffer, parser);
      co_await refuse(stream, refusal);
    }
    co_return false;
  }
  if (buffer.size() == 0 && (bigBody || buffer.capacity() > kSmallBodyReadBytes)) {
    buffer.shrink_to_fit();
    charge.buffer(0);
  }
  co_return true;
}

// A WebSocket upgrade: true once the signalling socket has had the stream.
template <class Stream>
awaitable<bool> Server::Impl::upgrade(Stream& stream, HttpRequest& req, std::string const& remote, std::string const& counted,
                                      Connection& conn) {
  std::string target(req.target());
  std::string path = target.substr(0, target.find('?'));
  if (path == "/signal") {
    if (req[http::field::sec_websocket_version] != "13") {
      Reply r = errorReply(426, "A WebSocket of version 13 is wanted");
      r.res.set(http::field::sec_websocket_version, "13");
      co_await answer(stream, r, false);
      co_return false;
    }
    if (!validWebSocketKey(req[http::field::sec_websocket_key])) {
      Reply r = errorReply(400, "The WebSocket handshake lacks a valid key");
      co_await answer(stream, r, false);
      co_return false;
    }
    std::string name = co_await onWorker([this, &req] {
      auto auth = req[http::field::authorization];
      if (auth.size() > 7 && auth.substr(0, 7) == "Bearer ")
        if (auto n = service.userNameForToken(std::string(auth.substr(7)))) return *n;
      return std::string();
    });
    beast::get_lowest_layer(stream).expires_never();
    unlist(&conn);
    if constexpr (isTls<Stream>) {
      co_await hub.serve(std::move(stream), std::move(req), remote, std::move(name));  // already on shard 0
    } else if (current == shards.front().get()) {
      co_await hub.serve(std::move(stream), std::move(req), remote, std::move(name));
    } else {
      // The rooms are shard 0's: the socket moves to its reactor. Nothing is read behind the
      // request, so no byte is left behind. This coroutine keeps the address's place meanwhile.
      auto& from = stream.socket();
      boost::system::error_code ec;
      auto const protocol = from.local_endpoint(ec).protocol();
      if (ec) co_return true;
      int const fd = from.release(ec);
      if (ec) co_return true;
      tcp::socket moved(io);
      moved.assign(protocol, fd, ec);
      if (ec) {
        ::close(fd);
        co_return true;
      }
      co_await asio::co_spawn(
          io, hub.serve(beast::tcp_stream(std::move(moved)), std::move(req), remote, std::move(name)),
          use_awaitable);
    }
    co_return true;
  }
  Reply r = co_await onWorker([this, &req, &counted] { return service.handle(req, counted); });
  if (r.syncCommit) {
    bool const synced = co_await waitDurable(r.syncCommit);
    settle(r, synced);
  }
  if (!r.rawWebSocketScript.empty()) {
    conn.busy = false;  // a stop ends it at once
    co_await rawWebSocket(stream, req, r.rawWebSocketScript);
    co_return false;
  }
  co_await answer(stream, r, false);
  co_return false;
}

// The request handled and answered: whether the connection goes on.
template <class Stream>
awaitable<bool> Server::Impl::respond(Stream& stream, HttpRequest const& req, std::string const& counted,
                                      SpoolingBody::value_type const& body) {
  // Short work is done here at once; a password to hash or a large body goes to a worker, so
  // it holds up no other connection, and so does a request that would wait for the database
  // longer than a moment while another thread has it.
  Reply reply;
  std::optional<Reply> quick;
  Service::StoredBody prepared;
  if (!heavy(req, body.size) && body.file.empty())
    quick = service.handleIfFree(req, counted, kLockWaitHere);
  else if (body.file.empty() && body.size <= kSmallFileBytes && Service::storesFile(req) &&
           service.syncsAreQuick())
    // Where the disk syncs in no time a small file is stored here too: handing it to a worker
    // and back would take longer.
    quick = service.storeAndHandleIfFree(req, counted, prepared, kLockWaitHere);
  if (quick)
    reply = std::move(*quick);
  else
    reply = co_await onWorker([this, &req, &counted, &body, &prepared] {
      return service.handle(req, counted, body.file, body.size, std::move(prepared));
    });
  if (reply.syncCommit) {
    bool const synced = co_await waitDurable(reply.syncCommit);
    settle(reply, synced);
  }
  bool keep = req.keep_alive() && !stopping;
  reply.headOnly = req.method() == http::verb::head;
  co_return co_await answer(stream, reply, keep);
}

}  // namespace service

namespace service {

// The scripted endpoint of the test control: a WebSocket spoken by hand on the upgraded socket, so
// that a client meets fragments, long frames, frames back to back, close frames and late pongs.
// The script is steps separated by ';':
//   text:T        one text frame          fragments:T  T in three frames (text, continuation x2)
//   big:N         one text frame of N bytes of 'x'
//   pair:A|B      two text frames in one write
//   close:CODE    a close frame with that status
//   pong:MS       answer pings after MS ms from now on; pong:never stops answering them
//   wait:MS       pause
// After the script the socket stays open, answering pings, until the client closes it (60 s at most).
namespace {

std::string frame(unsigned opcode, std::string_view payload, bool fin = true) {
  std::string out;
  out += static_cast<char>((fin ? 0x80 : 0) | opcode);
  size_t n = payload.size();
  if (n < 126) {
    out += static_cast<char>(n);
  } else if (n < 65536) {
    out += static_cast<char>(126);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 255);
  } else {
    out += static_cast<char>(127);
    for (int i = 7; i >= 0; --i) out += static_cast<char>((static_cast<uint64_t>(n) >> (8 * i)) & 255);
  }
  out.append(payload);
  return out;
}

std::string acceptKey(std::string_view key) {
  std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), md, &len, EVP_sha1(), nullptr);
  return base64Encode(std::string_view(reinterpret_cast<char const*>(md), len));
}

}  // namespace

template <class Stream>
awaitable<void> Server::Impl::rawWebSocket(Stream& stream, HttpRequest const& req, std::string const& script) {
  using namespace asio::experimental::awaitable_operators;
  beast::get_lowest_layer(stream).expires_never();
  std::string hello = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                      acceptKey(req[http::field::sec_websocket_key]) + "\r\n\r\n";
  std::deque<std::string> out;
  bool done = false;
  int pongDelay = 0;  // < 0: never
  asio::steady_timer wake(current->io);
  auto send = [&](std::string bytes) {
    out.push_back(std::move(bytes));
    wake.cancel();
  };
  send(hello);

  auto writer = [&]() -> awaitable<void> {
    for (;;) {
      while (out.empty() && !done) {
        wake.expires_at(asio::steady_timer::time_point::max());
        co_await wake.async_wait(tuple);
      }
      if (out.empty()) co_return;
      std::string bytes = std::move(out.front());
      out.pop_front();
      auto [ec, n] = co_await asio::async_write(stream, asio::buffer(bytes), tuple);
      if (ec) co_return;
    }
  };
  auto reader = [&]() -> awaitable<void> {
    std::string buf;
    char chunk[8192];
    asio::steady_timer limit(current->io);
    for (;;) {
      // A client frame: header, 4-byte mask, payload.
      while (true) {
        if (buf.size() >= 2) {
          size_t len = static_cast<unsigned char>(buf[1]) & 127, head = 2;
          if (len == 126) head = 4;
          if (len == 127) head = 10;
          if (buf.size() >= head) {
            if (len == 126) len = (static_cast<unsigned char>(buf[2]) << 8) | static_cast<unsigned char>(buf[3]);
            if (len == 127) {
              len = 0;
              for (int i = 2; i < 10; ++i) len = (len << 8) | static_cast<unsigned char>(buf[i]);
            }
            bool masked = static_cast<unsigned char>(buf[1]) & 128;
            size_t total = head + (masked ? 4 : 0) + len;
            if (len > (1u << 24)) co_return;
            if (buf.size() >= total) {
              unsigned opcode = static_cast<unsigned char>(buf[0]) & 15;
              std::string payload = buf.substr(head + (masked ? 4 : 0), len);
              if (masked)
                for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ buf[head + (i & 3)]);
              buf.erase(0, total);
              if (opcode == 8) {
                send(frame(8, payload.substr(0, 2)));
                co_return;
              }
              if (opcode == 9 && pongDelay >= 0) {
                if (pongDelay > 0) {
                  limit.expires_after(std::chrono::milliseconds(pongDelay));
                  co_await limit.async_wait(tuple);
                }
                send(frame(10, payload));
              }
              continue;
            }
          }
        }
        break;
      }
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(chunk), tuple);
      if (ec) co_return;
      buf.append(chunk, n);
    }
  };
  auto steps = [&]() -> awaitable<void> {
    std::string_view rest = script;
    asio::steady_timer t(current->io);
    while (!rest.empty()) {
      auto semi = rest.find(';');
      std::string_view step = rest.substr(0, semi);
      rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
      auto colon = step.find(':');
      std::string_view kind = step.substr(0, colon);
      std::string arg(colon == std::string_view::npos ? std::string_view() : step.substr(colon + 1));
      int number = std::atoi(arg.c_str());
      if (kind == "text") {
        send(frame(1, arg));
      } else if (kind == "fragments") {
        size_t a = arg.size() / 3, b = 2 * arg.size() / 3;
        send(frame(1, std::string_view(arg).substr(0, a), false));
        send(frame(0, std::string_view(arg).substr(a, b - a), false));
        send(frame(0, std::string_view(arg).substr(b), true));
      } else if (kind == "big") {
        send(frame(1, std::string(static_cast<size_t>(std::max(number, 0)), 'x')));
      } else if (kind == "pair") {
        auto bar = arg.find('|');
        send(frame(1, std::string_view(arg).substr(0, bar)) +
             frame(1, bar == std::string::npos ? std::string_view() : std::string_view(arg).substr(bar + 1)));
      } else if (kind == "close") {
        std::string code{static_cast<char>((number >> 8) & 255), static_cast<char>(number & 255)};
        send(frame(8, code));
      } else if (kind == "pong") {
        pongDelay = arg == "never" ? -1 : std::max(number, 0);
      } else if (kind == "wait") {
        t.expires_after(std::chrono::milliseconds(std::max(number, 0)));
        co_await t.async_wait(tuple);
      }
    }
    t.expires_after(std::chrono::seconds(60));
    co_await t.async_wait(tuple);
  };
  auto run = [&]() -> awaitable<void> {
    co_await (reader() || steps());
    done = true;
    wake.cancel();
  };
  co_await (run() && writer());
}

}  // namespace service
