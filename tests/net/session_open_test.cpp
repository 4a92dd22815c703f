// The session's signalling open against a server that takes the connection and never answers the
// upgrade: the open has its own bound, a session closed meanwhile gives the open up at once, and
// stopping the network waits for it and leaves no socket behind.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/Net.h"
#include "net/Session.h"
#include "net/Transport.h"
#include "net/signal/Signal.h"
#include "online/WebSocket.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"
#include "support/netpeer/Loopback.h"
#include "support/netpeer/RelayOnly.h"
#include "support/wait/WaitUntil.h"

namespace net = port::net;
namespace online = port::online;

namespace {

// A listening socket nobody accepts on: connections complete in the kernel's backlog and then hear
// nothing.
class SilentListener {
 public:
  SilentListener() {
    int port = 0;
    fd_ = testsupport::listenOnLoopback(&port);
    url_ = "http://127.0.0.1:" + std::to_string(port);
  }
  ~SilentListener() { ::close(fd_); }
  const std::string& url() const { return url_; }

 private:
  int fd_ = -1;
  std::string url_;
};

class SessionOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::relayOnlyProcess();
    port::platform::settings::set("online_server", listener.url());
  }
  void TearDown() override {
    net::sessionClose();
    net::shutdown();
    net::signalSocket().openLimitMs = online::WebSocket::kOpenLimitMs;
  }
  SilentListener listener;
};

}  // namespace

TEST_F(SessionOpen, AnUnansweredUpgradeEndsWithinTheOpenLimit) {
  online::WebSocket ws;
  ws.openLimitMs = 300;
  std::string error;
  EXPECT_FALSE(ws.open("ws" + listener.url().substr(4) + "/signal", {}, &error));
  EXPECT_NE(error.find("(300 мс)"), std::string::npos) << error;
  EXPECT_FALSE(ws.isOpen());

  // The session turns it into its error 4.
  net::signalSocket().openLimitMs = 300;
  ASSERT_TRUE(net::sessionJoin("ABCD"));
  ASSERT_TRUE(testsupport::waitUntil([] {
    net::sessionFrame();
    return net::sessionInfo().state == 5;
  }));
  EXPECT_EQ(net::sessionInfo().error, net::SessionError::signalUnreachable);
}

TEST_F(SessionOpen, ClosingTheSessionGivesTheOpenUpAndStoppingLeavesNoSocket) {
  // Only giving up can end this open before the wait's own limit.
  net::signalSocket().openLimitMs = 10 * 60 * 1000;
  for (const bool viaShutdown : {false, true}) {
    SCOPED_TRACE(viaShutdown ? "network stopped" : "session closed");
    ASSERT_TRUE(net::sessionJoin("ABCD"));
    net::sessionFrame();
    ASSERT_TRUE(net::detail::sessionOpening());
    if (viaShutdown) {
      net::shutdown();
      EXPECT_FALSE(net::detail::sessionOpening());
    } else {
      net::sessionClose();
      ASSERT_TRUE(testsupport::waitUntil([] { return !net::detail::sessionOpening(); }));
      net::sessionFrame();
    }
    EXPECT_FALSE(net::signalSocket().isOpen());
    EXPECT_EQ(net::sessionInfo().state, 0);
  }
}
