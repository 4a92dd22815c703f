#include "service/Http.h"

#include <boost/asio/ip/address.hpp>

#include <fstream>
#include <sstream>

namespace service {

std::string addressForLimits(std::string const& address) {
  boost::system::error_code ec;
  auto a = boost::asio::ip::make_address(address, ec);
  if (ec || !a.is_v6()) return address;
  auto v6 = a.to_v6();
  if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
  auto bytes = v6.to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

Reply rawReply(unsigned status, std::string body, std::string const& contentType) {
  Reply r;
  r.res.result(status);
  r.res.version(11);
  r.res.set(http::field::content_type, contentType);
  r.res.set(http::field::cache_control, "no-store");
  r.res.body() = std::move(body);
  r.res.prepare_payload();
  return r;
}

std::optional<Reply> fileReply(std::string const& path, std::string const& contentType, std::string prefix,
                               std::string suffix) {
  auto file = std::make_shared<http::file_body::value_type>();
  boost::system::error_code ec;
  file->open(path.c_str(), boost::beast::file_mode::scan, ec);
  if (ec) return std::nullopt;
  return openFileReply(std::move(file), contentType, std::move(prefix), std::move(suffix));
}

Reply openFileReply(std::shared_ptr<http::file_body::value_type> file, std::string const& contentType, std::string prefix,
                    std::string suffix) {
  Reply r = rawReply(200, "", contentType);
  r.res.content_length(prefix.size() + file->size() + suffix.size());
  r.file = std::move(file);
  r.filePrefix = std::move(prefix);
  r.fileSuffix = std::move(suffix);
  return r;
}

Reply jsonReply(unsigned status, json::value const& body) {
  return rawReply(status, json::serialize(body), "application/json");
}

Reply errorReply(unsigned status, std::string const& message) {
  return jsonReply(status, json::object{{"message", message}});
}

std::optional<json::value> parseBody(std::string const& body) {
  json::parse_options opt;
  opt.allow_invalid_utf8 = true;
  opt.max_depth = 64;
  boost::system::error_code ec;
  json::value v = json::parse(body, ec, {}, opt);
  if (ec) return std::nullopt;
  return v;
}

std::string const& Call::body() const {
  if (bodyFile.empty()) return req.body();
  if (!loadedBody) {
    std::ifstream in(bodyFile, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    loadedBody = std::move(text).str();
  }
  return *loadedBody;
}

std::optional<json::value> parseBody(Call const& call) {
  if (call.bodyFile.empty() || call.loadedBody) return parseBody(call.body());
  std::ifstream in(call.bodyFile, std::ios::binary);
  if (!in) return std::nullopt;
  json::parse_options opt;
  opt.allow_invalid_utf8 = true;
  opt.max_depth = 64;
  json::stream_parser parser({}, opt);
  std::string piece(64 * 1024, '\0');
  boost::system::error_code ec;
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    auto n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    parser.write(piece.data(), n, ec);
    if (ec) return std::nullopt;
  }
  parser.finish(ec);
  if (ec) return std::nullopt;
  return parser.release();
}

std::string bodyHead(Call const& call, size_t n) {
  if (call.bodyFile.empty() || call.loadedBody) return call.body().substr(0, n);
  std::ifstream in(call.bodyFile, std::ios::binary);
  std::string head(n, '\0');
  in.read(head.data(), static_cast<std::streamsize>(n));
  head.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

static int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int h = hexValue(text[i + 1]), l = hexValue(text[i + 2]);
      if (h >= 0 && l >= 0) {
        out += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    out += c == '+' ? ' ' : c;
  }
  return out;
}

std::map<std::string, std::string> parseQuery(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    auto eq = pair.find('=');
    std::string key = percentDecode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

std::string htmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace service
