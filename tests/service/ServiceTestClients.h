#pragma once
// What the service's tests speak to it with besides the shared client: raw sockets for bytes no
// client library would send, the service's resident memory, and a browser that keeps its cookies
// and sends the sign-in form with the token of the last sign-in page it was shown.
#include "support/child/Start.h"
#include "support/service/ServiceProcess.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace servicetest {

// A string member of an answer, or "<none>" when it is missing or not a string.
inline std::string str(boost::json::value const& v, char const* key) {
  if (!v.is_object() || !v.as_object().contains(key) || !v.as_object().at(key).is_string()) return "<none>";
  return std::string(v.as_object().at(key).as_string());
}

// From another loopback address than 127.0.0.1 when one is given ("127.0.0.2").
inline int connectTo(int port, char const* from = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (from) {
    sockaddr_in b{};
    b.sin_family = AF_INET;
    inet_pton(AF_INET, from, &b.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads what the service sends until it closes the connection (or a minute passes).
inline std::string readToEnd(int fd) {
  std::string out;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, 60000) > 0) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Reads connections side by side, a piece from each in turn, until every one has closed (so a
// sender that holds one whole answer in memory would show); each piece goes to take(i, piece).
inline void readSideBySide(std::vector<int> fds, std::function<void(size_t, std::string_view)> const& take) {
  char buf[1 << 16];
  for (bool open = true; open;) {
    open = false;
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i] < 0) continue;
      ssize_t n = read(fds[i], buf, sizeof buf);
      if (n <= 0) {
        close(fds[i]);
        fds[i] = -1;
        continue;
      }
      open = true;
      take(i, std::string_view(buf, static_cast<size_t>(n)));
    }
  }
}

// False once the service has closed the connection (no SIGPIPE then).
// Whether the service reset the connection: what a peer that reads nothing learns of its end,
// as a plain close would wait in the kernel behind the bytes it never took.
inline bool resetUnder(int fd) {
  pollfd p{fd, POLLOUT, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP));
}

inline bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A request's header with a bearer token and a body of length bytes to follow.
inline std::string header(std::string const& method, std::string const& path, std::string const& token, size_t length) {
  return method + " " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nAuthorization: Bearer " + token +
         "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Reads until an answer's header has come whole (or 30 s pass); what came, body bytes included.
inline std::string readHeader(int fd) {
  std::string got;
  char buf[4096];
  for (pollfd p{fd, POLLIN, 0}; got.find("\r\n\r\n") == std::string::npos && poll(&p, 1, 30000) > 0;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// Runs a shell command line: what it wrote, and its exit status in status.
inline std::string commandOutput(std::string const& command, int& status) {
  std::string said;
  status = -1;
  FILE* p = testsupport::openCommand(command.c_str());
  if (!p) return said;
  char buf[512];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) said.append(buf, n);
  status = testsupport::closeCommand(p);
  return said;
}

// The status of a raw answer, 0 when it is none.
inline int statusOf(std::string const& answer) {
  return answer.size() > 12 && answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

// Bytes that differ along their length, so a piece lost, doubled or moved shows.
inline std::string pattern(size_t n, unsigned seed) {
  std::string out(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : out) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// Sends raw bytes and reads the answer until the service closes the connection.
inline std::string rawExchange(int port, std::string const& bytes, char const* from = nullptr) {
  int fd = connectTo(port, from);
  if (fd < 0) return {};
  (void)!write(fd, bytes.data(), bytes.size());
  std::string out = readToEnd(fd);
  close(fd);
  return out;
}

// A line of the process's status in KiB: "VmRSS" now, "VmHWM" its peak so far.
inline int64_t statusKiB(pid_t pid, std::string const& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
  return 0;
}
inline int64_t residentKiB(pid_t pid) { return statusKiB(pid, "VmRSS"); }
// Starts the peak ("VmHWM") again from the resident size now.
inline bool resetPeakResident(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// Under the address sanitizer freed blocks are held back from reuse, so the resident size would
// count memory the service gave back: a service started while this lives reuses them at once,
// and returns freed pages to the system soon, as the service's own heap trim does.
struct LiveMemoryOnly {
  std::string old;
  bool had = false;
  LiveMemoryOnly() {
    if (char const* v = std::getenv("ASAN_OPTIONS")) {
      old = v;
      had = true;
    }
    setenv("ASAN_OPTIONS",
           (old + (old.empty() ? "" : ":") +
            "quarantine_size_mb=0:thread_local_quarantine_size_kb=0:allocator_release_to_os_interval_ms=100")
               .c_str(),
           1);
  }
  ~LiveMemoryOnly() {
    if (had) setenv("ASAN_OPTIONS", old.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
  }
};

struct Browser {
  explicit Browser(testsupport::ServiceProcess& s) : svc(s) {}
  testsupport::ServiceProcess& svc;
  std::map<std::string, std::string> cookies;
  std::string csrf;
  testsupport::HttpResult go(std::string const& method, std::string const& path, std::string form = "",
                             std::vector<std::pair<std::string, std::string>> extra = {}) {
    if (method == "POST" && path == "/login") {
      if (csrf.empty()) go("GET", "/device");
      if (form.find("csrf=") == std::string::npos) form += "&csrf=" + csrf;
    }
    std::string jar;
    for (auto const& [k, v] : cookies) jar += (jar.empty() ? "" : "; ") + k + "=" + v;
    if (!jar.empty()) extra.emplace_back("Cookie", jar);
    if (!form.empty()) extra.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    auto r = svc.request(method, path, form, extra);
    if (auto it = r.headers.find("set-cookie"); it != r.headers.end()) {
      std::string c = it->second.substr(0, it->second.find(';'));
      auto eq = c.find('=');
      if (eq != std::string::npos) cookies[c.substr(0, eq)] = c.substr(eq + 1);
    }
    std::string const mark = "name=\"csrf\" value=\"";
    if (auto at = r.body.find(mark); at != std::string::npos)
      csrf = r.body.substr(at + mark.size(), r.body.find('"', at + mark.size()) - at - mark.size());
    return r;
  }
  testsupport::HttpResult login(std::string const& form, std::vector<std::pair<std::string, std::string>> extra = {}) {
    return go("POST", "/login", form, std::move(extra));
  }
};

}  // namespace servicetest
