#pragma once
// Every HTTP exchange of the program: a blocking request, a download to disk, and the one-line
// message a failed exchange shows the user. libcurl is opened at run time on first use; without
// it every call fails at once with one stored reason.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace port::online {

struct Response {
  int status = 0;     // of the last answer after redirects; 0 when none arrived
  std::string body;   // decoded; empty when the transfer failed
  std::string error;  // empty when an answer arrived, whatever its status
  bool tooLarge = false;  // the body went past the request's maxBody
};

// Larger answers than this fail: the body is held in memory.
constexpr std::size_t kMaxResponseBody = std::size_t(64) << 20;
// Largest file a download accepts.
constexpr long long kMaxDownloadBytes = 4294967296LL;

struct RequestOptions {
  std::size_t maxBody = kMaxResponseBody;
  // Asked repeatedly (about once a second while waiting, more often while data flows); true
  // aborts the transfer with "отменено".
  std::function<bool()> cancelled;
};

// True when networking can work; otherwise why receives the reason.
bool available(std::string* why = nullptr);

// A blocking request. headers are whole lines ("Authorization: Bearer ..."); a non-empty body
// gets "Content-Type: application/json" unless a line names one. Plain http only to this machine
// (localhost, 127.0.0.1, [::1]); redirects only to https.
Response request(const std::string& method, const std::string& url, const std::string& body,
                 const std::vector<std::string>& headers, int64_t timeoutMs,
                 const RequestOptions& options = {});

// Downloads url into the file at path (truncated first; a partial file stays on failure).
// progress(received, total or 0) returning false cancels. Plain http is allowed only with
// allowLocalHttp, to http://127.0.0.1:<port> or http://localhost:<port>.
using DownloadProgress = std::function<bool(long long now, long long total)>;
bool download(const std::string& url, const std::string& path, const DownloadProgress& progress,
              std::string* error, bool allowLocalHttp = false);
// The same with its own file-size limit in place of 4 GiB.
bool downloadLimited(const std::string& url, const std::string& path, const DownloadProgress& progress,
                     std::string* error, bool allowLocalHttp, long long maxBytes);

// The message for the user: the transport's text when nothing answered, else the answer's JSON
// "message", else "сервер ответил <status>".
std::string errorOf(int status, const std::string& body, const std::string& transportError);

}  // namespace port::online
