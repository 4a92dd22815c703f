// The service's handling of one HTTP request from the network: Beast's parser as the server runs
// it, then routing, query and path checks, the JSON bodies of every endpoint and the database. A
// signed-in account's token is put in when the input asks for it (its first byte is odd), so the
// endpoints behind the token are reached too.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "service/Service.h"

namespace http = boost::beast::http;

namespace {

struct Fixture {
  std::string dir;
  std::unique_ptr<service::Service> svc;
  std::string token;
  Fixture() {
    // In memory where there is a tmpfs: the database writes on every run.
    char shm[] = "/dev/shm/service-fuzz-XXXXXX";
    char tmp[] = "/tmp/service-fuzz-XXXXXX";
    char const* made = mkdtemp(shm);
    dir = made ? made : mkdtemp(tmp);
    service::Config c;
    c.dataDir = dir;
    c.testControl = true;
    c.maxFileBytes = 1 << 20;
    svc = std::make_unique<service::Service>(c);
    svc->open();
    svc->setPublicUrl("http://127.0.0.1:1");
    service::HttpRequest req{http::verb::post, "/test/users", 11};
    req.body() = R"({"userName":"fuzz"})";
    auto r = svc->handle(req, "127.0.0.1");
    auto v = service::parseBody(r.res.body());
    if (!v || !v->is_object()) std::abort();
    token = std::string(v->as_object().at("token").as_string());
  }
  ~Fixture() {
    svc.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static Fixture f;
  if (size == 0) return 0;
  bool withToken = data[0] & 1;
  std::string text(reinterpret_cast<char const*>(data + 1), size - 1);
  http::request_parser<http::string_body> parser;
  parser.eager(true);
  parser.header_limit(64 * 1024);
  parser.body_limit(1 << 20);
  boost::system::error_code ec;
  size_t used = 0;
  // As the server's reads feed it: after "need more" the parser sees the same bytes again only
  // with new ones after them, and this input has no more.
  while (used < text.size() && !parser.is_done()) {
    size_t n = parser.put(boost::asio::buffer(text.data() + used, text.size() - used), ec);
    used += n;
    if (ec == http::error::need_more) {
      ec = {};
      break;
    }
    if (ec || n == 0) break;
  }
  if (!ec && !parser.is_done() && parser.got_some()) parser.put_eof(ec);
  if (ec || !parser.is_done()) return 0;
  service::HttpRequest req = parser.release();
  if (withToken) req.set(http::field::authorization, "Bearer " + f.token);
  // Faults and the raw socket script only shape how the server answers; nothing to run here.
  service::Reply r = f.svc->handle(req, "127.0.0.1");
  unsigned status = r.res.result_int();
  if (status < 100 || status > 599) std::abort();
  // Every error answer carries a message.
  if (status >= 400 && r.res[http::field::content_type] == "application/json") {
    auto v = service::parseBody(r.res.body());
    if (!v || !v->is_object() || !v->as_object().contains("message")) std::abort();
  }
  return 0;
}
