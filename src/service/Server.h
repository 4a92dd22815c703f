#pragma once
// The network side: one listening port for HTTP/1.1 and WebSocket, plain or TLS, served by a few
// threads of coroutines; SIGTERM and SIGINT finish the requests in flight and stop.
#include "service/Service.h"

#include <memory>
#include <string>

namespace service {

class Server {
 public:
  explicit Server(Service& service);
  ~Server();
  Server(Server const&) = delete;
  Server& operator=(Server const&) = delete;

  // Binds the listening port; throws with a message on failure (a bad address, a port in use,
  // plain HTTP on a non-loopback address, unreadable certificate files).
  void start();
  // The bound address as a base URL (http://127.0.0.1:40123).
  std::string url() const;
  // Serves until stop() or a termination signal; returns once every connection has ended.
  void run();
  void stop();  // thread-safe
  // Whether run() ended because the data could no longer be kept (the database not opened again).
  bool failed() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

bool isLoopback(std::string const& host);

}  // namespace service
