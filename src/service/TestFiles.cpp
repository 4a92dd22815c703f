// Test control's file area: files a test puts in and then downloads, plainly or the awkward ways a
// file server may answer. Served only with --test-control on a loopback address.
//
//   PUT    /test/files/<name>   the request body becomes the file
//   DELETE /test/files/<name>
//   GET    /test/files/<name>   the file; 404 when there is none. Query:
//     redirect=<other>   a 302 to /test/files/<other>
//     nosize=1           no Content-Length (chunked)
//     stall=<ms>         half the file, then nothing for that long, then the rest
#include "service/Service.h"

#include <algorithm>
#include <cstdlib>

namespace service {

Reply Service::testFiles(Call& call) {
  if (!listensOnLoopback) return errorReply(403, "Test control is served on loopback addresses only");
  auto const& p = call.parts;
  if (p.size() != 3 || p[2].empty() || p[2] == "." || p[2] == "..") return errorReply(404, "Not found");
  std::string const& name = p[2];

  if (call.method == "PUT") {
    testFiles_[name] = call.body();
    Reply r = rawReply(204, "", "text/plain");
    return r;
  }
  if (call.method == "DELETE") {
    testFiles_.erase(name);
    return rawReply(204, "", "text/plain");
  }
  if (call.method != "GET" && call.method != "HEAD") return errorReply(405, "Method not allowed");

  auto option = [&](char const* key) {
    auto it = call.query.find(key);
    return it == call.query.end() ? std::string() : it->second;
  };
  std::string target = option("redirect");
  if (!target.empty()) {
    Reply r = rawReply(302, "", "text/plain");
    r.res.set(http::field::location, "/test/files/" + target);
    return r;
  }
  auto it = testFiles_.find(name);
  if (it == testFiles_.end()) return errorReply(404, "Not found");
  Reply r = rawReply(200, it->second, "application/octet-stream");
  r.chunked = option("nosize") == "1";
  std::string stall = option("stall");
  if (!stall.empty()) r.stallMs = std::clamp(std::atoi(stall.c_str()), 0, 600000);
  return r;
}

}  // namespace service
