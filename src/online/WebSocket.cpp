// The WebSocket client: connect-only transfers of libcurl, read and written frame by frame.
#include "online/WebSocket.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "online/Curl.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::online {

namespace {

constexpr const char* kUserAgent = "ostrel-port";

void sleepMs(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Waits up to ms for the connection to take more bytes; without its socket, a short sleep.
void waitWritable(CURL* handle, long ms) {
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (curl::api().easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD) {
    sleepMs(std::min(ms, 2L));
    return;
  }
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, static_cast<int>(ms)) < 0 && errno == EINTR) {
  }
}

// The open's watch: ends the transfer once its time is up or its owner gave it up.
struct OpenWatch {
  int64_t deadline;
  std::atomic<bool>* abandon;
};

int openProgress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* w = static_cast<const OpenWatch*>(data);
  return w->abandon->load() || WebSocket::monotonicMs() >= w->deadline ? 1 : 0;
}

}  // namespace

int64_t WebSocket::monotonicMs() {
  timespec t{};
  port::clock::monotonicTime(&t);
  return (int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec) / 1000000LL;
}

WebSocket::~WebSocket() { close(); }

bool WebSocket::open(const std::string& url, const std::vector<std::string>& headerLines, std::string* error) {
  auto fail = [&](const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
  };
  close();
  if (!curl::load()) return fail(curl::reason());
  const curl::Api& c = curl::api();
  if (c.ws_recv == nullptr || c.ws_send == nullptr) return fail("libcurl без WebSocket (нужна 7.86 и новее)");
  const curl::UrlParts parts = curl::parseUrl(url);
  const std::string refused = curl::refusal(parts);
  if (!refused.empty()) return fail(refused);
  // A library built without WebSocket answers as for any unknown scheme; say which library it is.
  const char* scheme = parts.scheme == "ws" ? "ws" : "wss";
  if (!curl::hasProtocol(scheme))
    return fail(std::string(c.easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)) + " (libcurl " + curl::version() +
                " собрана без " + scheme + ")");
  CURL* h = c.easy_init();
  if (h == nullptr) return fail("curl_easy_init не удался");
  curl_slist* list = nullptr;
  for (const auto& line : headerLines) list = c.slist_append(list, line.c_str());
  c.easy_setopt(h, CURLOPT_URL, url.c_str());
  curl::onlySecure(h, url, true);
  if (list != nullptr) c.easy_setopt(h, CURLOPT_HTTPHEADER, list);
  c.easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  c.easy_setopt(h, CURLOPT_CONNECT_ONLY, 2L);
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  if (const char* ca = curl::caBundle()) c.easy_setopt(h, CURLOPT_CAINFO, ca);
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, std::min(10000L, openLimitMs));
  // The connect time-out does not cover the upgrade: the whole open has its own bound, and the
  // progress watch also ends it early when the owner gives it up.
  c.easy_setopt(h, CURLOPT_TIMEOUT_MS, openLimitMs);
  OpenWatch watch{monotonicMs() + openLimitMs, &abandonOpen};
  c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &openProgress);
  c.easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  CURLcode rc = abandonOpen.load() ? CURLE_ABORTED_BY_CALLBACK : c.easy_perform(h);
  c.easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, nullptr);
  c.easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
  if (rc == CURLE_ABORTED_BY_CALLBACK || rc == CURLE_OPERATION_TIMEDOUT) {
    c.easy_cleanup(h);
    c.slist_free_all(list);
    if (abandonOpen.load()) return fail("подключение прервано");
    return fail(std::string(c.easy_strerror(CURLE_OPERATION_TIMEDOUT)) + " (" + std::to_string(openLimitMs) +
                " мс)");
  }
  if (rc == CURLE_OK) {
    // The library reports success when the server closes before answering the upgrade at all.
    long status = 0;
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status != 101) rc = status == 0 ? CURLE_GOT_NOTHING : CURLE_HTTP_RETURNED_ERROR;
  }
  if (rc != CURLE_OK) {
    c.easy_cleanup(h);
    c.slist_free_all(list);
    return fail(c.easy_strerror(rc));
  }
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (sendBufferBytes > 0 && c.easy_getinfo(h, CURLINFO_ACTIVESOCKET, &fd) == CURLE_OK &&
      fd != CURL_SOCKET_BAD)
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBufferBytes, sizeof sendBufferBytes);
  handle = h;
  headers = list;
  pending.clear();
  pingSentMs = 0;
  rttMs = -1;
  broken = false;
  return true;
}

void WebSocket::close() {
  if (handle != nullptr) {
    const curl::Api& c = curl::api();
    // What is queued goes as far as the connection takes it at once; a close frame behind a
    // frame left partly sent would land inside it (as after a cut frame).
    if (!broken) push();
    size_t sent = 0;
    if (!broken && queue_.empty()) c.ws_send(handle, "", 0, &sent, 0, CURLWS_CLOSE);
    if (!broken) closeGracefully();
    c.easy_cleanup(handle);
  }
  if (headers != nullptr) curl::api().slist_free_all(headers);
  handle = nullptr;
  headers = nullptr;
  pending.clear();
  pingSentMs = 0;
  rttMs = -1;
  broken = false;
  dropQueue();
}

// A socket closed with input unread resets the connection, and the other end may lose what was
// still on its way to it, the close frame too. So: no more from this side, then what the other end
// still sends is read and dropped until it closes too, within closeDrainMs of clock and
// closeDrainBytes; only then does the library close the socket.
void WebSocket::closeGracefully() {
  curl_socket_t fd = CURL_SOCKET_BAD;
  if (curl::api().easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD)
    return;
  if (::shutdown(fd, SHUT_WR) != 0) return;
  const int64_t start = clock();
  size_t drained = 0;
  char buffer[16384];
  // The count of waits bounds it on the real clock too, whatever clock a test put in.
  for (int waits = 0; waits <= closeDrainMs / kCloseDrainPollMs;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n == 0) return;  // the other end closed: nothing is left unread
    if (n > 0) {
      drained += static_cast<size_t>(n);
      if (drained > closeDrainBytes) return;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return;
    const int64_t waited = clock() - start;
    if (waited >= closeDrainMs) return;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(std::min<int64_t>(kCloseDrainPollMs, closeDrainMs - waited)));
    ++waits;
  }
}

void WebSocket::dropWaiting() {
  while (queue_.size() > (frontStarted_ ? 1u : 0u)) {
    queuedBytes_ -= queue_.back().data.size();
    queue_.pop_back();
  }
}

void WebSocket::dropQueue() {
  queue_.clear();
  queuedBytes_ = 0;
  frontSent_ = 0;
  frontStarted_ = false;
}

void WebSocket::breakConnection(const char* why) {
  broken = true;
  port::log::print("ostrel: онлайн: WebSocket: %s — соединение закрыто\n", why);
  dropQueue();
}

bool WebSocket::push() {
  const curl::Api& c = curl::api();
  // The library may take part of a frame: the rest goes in later calls, each given what is still
  // unsent with the same flags; a would-block answer is repeated with the same bytes. Once any
  // of a frame may have gone out, giving up cuts it, and the connection can carry nothing more.
  while (!queue_.empty()) {
    Frame& f = queue_.front();
    const size_t left = f.data.size() - frontSent_;
    size_t sent = 0;
    // Even a would-block answer may leave part of the frame with the library: from the first
    // call on, the frame must be finished before any other.
    frontStarted_ = true;
    const CURLcode rc = c.ws_send(handle, f.data.data() + frontSent_, left, &sent, 0, f.flags);
    if (rc == CURLE_AGAIN) return true;
    if (rc != CURLE_OK) {
      breakConnection(c.easy_strerror(rc));
      return false;
    }
    sent = std::min(sent, left);
    frontSent_ += sent;
    if (sent > 0 || left == 0) lastProgress_ = clock();
    if (frontSent_ < f.data.size()) {
      if (sent == 0) return true;
      continue;
    }
    queuedBytes_ -= f.data.size();
    queue_.pop_front();
    frontSent_ = 0;
    frontStarted_ = false;
  }
  return true;
}

std::size_t WebSocket::systemUnsent() const {
  if (handle == nullptr) return 0;
  curl_socket_t fd = CURL_SOCKET_BAD;
  int unacknowledged = 0;
  if (curl::api().easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD ||
      ::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged < 0)
    return 0;
  return static_cast<std::size_t>(unacknowledged);
}

std::uint64_t WebSocket::systemAcked() const {
  if (handle == nullptr) return 0;
  curl_socket_t fd = CURL_SOCKET_BAD;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (curl::api().easy_getinfo(handle, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD ||
      ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0 ||
      size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
    return 0;
  return info.tcpi_bytes_acked;
}

bool WebSocket::allDelivered() const {
  if (handle == nullptr || broken || !queue_.empty()) return queue_.empty();
  return systemUnsent() == 0;
}

bool WebSocket::queue(std::string text) {
  if (handle == nullptr || broken || !queueRoom(text.size())) return false;
  if (queue_.empty()) startWaiting();
  queuedBytes_ += text.size();
  queue_.push_back(Frame{std::move(text), CURLWS_TEXT});
  return true;
}

void WebSocket::startWaiting() {
  // Bytes still with the system keep the link waiting since it last moved.
  lastUnsent_ = systemUnsent();
  lastAcked_ = systemAcked();
  if (lastUnsent_ == 0) lastProgress_ = clock();
}

bool WebSocket::flush() {
  if (handle == nullptr || broken) return false;
  const size_t before = queuedBytes_ - frontSent_;
  if (!push()) return false;
  // The library answers would-block until a frame it took is out, and a full system buffer frees
  // room in large steps: the other end acknowledging bytes (or the system's share shrinking) is
  // progress too, and what the system holds waits as much as the queue.
  const size_t unsent = systemUnsent();
  const std::uint64_t acked = systemAcked();
  const bool moved = queuedBytes_ - frontSent_ != before || unsent < lastUnsent_ || acked > lastAcked_;
  lastUnsent_ = unsent;
  lastAcked_ = acked;
  if (moved || (queue_.empty() && unsent == 0)) {
    lastProgress_ = clock();
    return true;
  }
  const int64_t waited = clock() - lastProgress_;
  if (waited < stallLimitMs) return true;
  char why[160];
  std::snprintf(why, sizeof why, "соединение не принимает данные %d мс (ждут %zu Б)", stallLimitMs,
                queuedBytes_ - frontSent_);
  breakConnection(why);
  return false;
}

bool WebSocket::sendFrame(const char* data, size_t size, unsigned flags) {
  if (handle == nullptr || broken) return false;
  if (queue_.empty()) startWaiting();
  queuedBytes_ += size;
  queue_.push_back(Frame{std::string(data, size), flags});
  // The wait itself is bounded on the real clock, whatever clock judges the stall in flush.
  int64_t lastMoved = monotonicMs();
  size_t left = queuedBytes_ - frontSent_;
  std::uint64_t acked = systemAcked();
  for (;;) {
    if (!flush()) return false;
    if (queue_.empty()) return true;
    const size_t leftNow = queuedBytes_ - frontSent_;
    const std::uint64_t ackedNow = systemAcked();
    if (leftNow < left || ackedNow > acked) lastMoved = monotonicMs();
    left = leftNow;
    acked = ackedNow;
    const int64_t waited = monotonicMs() - lastMoved;
    if (waited >= stallLimitMs) {
      char why[160];
      std::snprintf(why, sizeof why, "соединение не принимает данные %d мс (ждут %zu Б)", stallLimitMs, left);
      breakConnection(why);
      return false;
    }
    waitWritable(handle, std::max<long>(1, std::min<long>(50, stallLimitMs - waited)));
  }
}

bool WebSocket::send(const std::string& text) { return sendFrame(text.data(), text.size(), CURLWS_TEXT); }

bool WebSocket::ping() {
  if (handle == nullptr || broken) return false;
  const int64_t now = clock();
  if (pingSentMs != 0 && now - pingSentMs < 5000) return false;
  // A control frame may go between any two frames: it waits only for one partly sent.
  if (queue_.empty()) startWaiting();
  queue_.insert(queue_.begin() + (frontStarted_ ? 1 : 0), Frame{"qm", CURLWS_PING});
  queuedBytes_ += 2;
  if (!flush()) return false;
  pingSentMs = now;
  return true;
}

bool WebSocket::recv(std::string* out, bool* closed) {
  *closed = false;
  if (handle == nullptr || broken) {
    *closed = true;
    return false;
  }
  const curl::Api& c = curl::api();
  char buffer[4096];
  for (;;) {
    size_t n = 0;
    const curl_ws_frame* meta = nullptr;
    const CURLcode rc = c.ws_recv(handle, buffer, sizeof buffer, &n, &meta);
    if (rc == CURLE_AGAIN) return false;
    if (rc != CURLE_OK || meta == nullptr || (meta->flags & CURLWS_CLOSE) != 0) {
      *closed = true;
      return false;
    }
    if ((meta->flags & CURLWS_PONG) != 0) {
      if (pingSentMs != 0) {
        rttMs = static_cast<int32_t>(clock() - pingSentMs);
        pingSentMs = 0;
      }
      continue;
    }
    if ((meta->flags & CURLWS_PING) != 0) continue;  // the library answers it
    if (pending.size() + n > kMaxMessage) {
      port::log::print("ostrel: онлайн: сообщение WebSocket больше %zu байт — соединение закрыто\n",
                       kMaxMessage);
      pending.clear();
      *closed = true;
      return false;
    }
    pending.append(buffer, n);
    if (meta->bytesleft == 0 && (meta->flags & CURLWS_CONT) == 0) {
      *out = std::move(pending);
      pending.clear();
      return true;
    }
  }
}

}  // namespace port::online
