#pragma once
// The signalling rooms of /signal: a host opens a room and gets its code, one guest joins it, and
// the two relay signal messages to each other through the service, in order.
#include "service/Service.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace service {

class SignalHub {
 public:
  explicit SignalHub(Service& service) : service_(service) {}

  template <class Stream>
  boost::asio::awaitable<void> serve(Stream stream, HttpRequest req, std::string remote) {
    (void)stream;
    (void)req;
    (void)remote;
    co_return;
  }

 private:
  Service& service_;
};

}  // namespace service
