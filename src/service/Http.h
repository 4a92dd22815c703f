#pragma once
// What a handler gets and gives back: the parsed request, and the answer with the faults a test
// may ask the connection to show.
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace service {

namespace http = boost::beast::http;
namespace json = boost::json;

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;

// The address limits count a peer under: an IPv6 peer by its /64, as one subscriber is given
// the whole of one; an IPv4 peer, mapped into IPv6 or not, by its own address.
std::string addressForLimits(std::string const& address);

struct Call {
  HttpRequest const& req;
  std::string remote;  // the peer's address, as limits count it
  std::string method;
  std::string path;    // without the query
  std::string rawQuery;
  std::vector<std::string> parts;  // path split at '/', without empty ones
  std::map<std::string, std::string> query;  // decoded
  int64_t userId = 0;              // the token's account, once checked
  // A large body is not in req: the server read it into this file, which goes after the request.
  std::string bodyFile;
  uint64_t bodyFileSize = 0;
  // The SHA-256 of a body to be stored, taken before the database's lock (none: not taken yet).
  std::optional<std::string> bodySha;
  // The body stored already under bodySha, held in the storing set until the handler takes it;
  // or a store tried before that failed.
  bool bodyStored = false;
  bool bodyStoreFailed = false;

  uint64_t bodySize() const { return bodyFile.empty() ? req.body().size() : bodyFileSize; }
  // The whole body as text; one read into a file is loaded on first use.
  std::string const& body() const;
  mutable std::optional<std::string> loadedBody;  // body()'s copy of the file
};

struct Reply {
  HttpResponse res;
  int delayMs = 0;
  enum class Fault { none, drop, cutBody } fault = Fault::none;
  bool chunked = false;  // sent without a length
  int stallMs = 0;       // > 0: half the body, then this long nothing, then the rest
  std::string rawWebSocketScript;  // non-empty: the socket is handed to the scripted endpoint
  // Set: the body is this file, opened when the answer was made, sent from disk piece by piece
  // between filePrefix and fileSuffix.
  std::shared_ptr<http::file_body::value_type> file;
  std::string filePrefix, fileSuffix;
  uint64_t syncCommit = 0;  // > 0: sent once the database's log is on disk up to this commit
  bool headOnly = false;    // an answer to HEAD: its header, with the length the body would have
};

Reply jsonReply(unsigned status, json::value const& body);
Reply errorReply(unsigned status, std::string const& message);
Reply rawReply(unsigned status, std::string body, std::string const& contentType);
// 200 with the file at path as its body, read while it is sent (after prefix, before suffix);
// opened now, so a file removed meanwhile is still sent whole; nullopt when it cannot be opened.
std::optional<Reply> fileReply(std::string const& path, std::string const& contentType, std::string prefix = {},
                               std::string suffix = {});
// The same for a file already open, read from where it stands.
Reply openFileReply(std::shared_ptr<http::file_body::value_type> file, std::string const& contentType, std::string prefix,
                    std::string suffix);

// Strict JSON with the client's bytes: anything >= 0x80 is taken as sent.
std::optional<json::value> parseBody(std::string const& body);
// The same for a request's body, parsed a piece at a time from its file when it has one.
std::optional<json::value> parseBody(Call const& call);
// The first bytes of a request's body (up to n), from its file when it has one.
std::string bodyHead(Call const& call, size_t n);
std::string percentDecode(std::string_view text);
std::map<std::string, std::string> parseQuery(std::string_view query);
std::string htmlEscape(std::string_view text);

}  // namespace service
