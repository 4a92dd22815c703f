// The online self-check at start-up: each step's line on standard error, against a dead address
// and against the real service.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "online/Json.h"
#include "online/Online.h"
#include "online/SelfCheck.h"
#include "online/WebSocket.h"
#include "net/signal/Signal.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace online = port::online;

namespace {

const char* kEnd[] = {"сигнальный сервер — нет: ", "сигнальный сервер — комната ", "комнату не создал за 5 с",
                      "онлайн: недоступен — "};

bool finished(const std::string& text) {
  for (const char* end : kEnd) {
    const std::size_t at = text.find(end);
    if (at != std::string::npos && text.find('\n', at) != std::string::npos) return true;
  }
  return false;
}

// Runs the check in this child and answers its lines.
std::string runCheck() {
  testsupport::StderrCapture capture;
  online::startCheck();
  EXPECT_TRUE(testsupport::waitUntil([&] { return finished(capture.text()); }));
  return capture.stop();
}

// The check's thread is detached and may still be closing its socket: the child ends without
// destroying the statics that thread uses, as a program that exits during the check would not
// wait for it either.
void endChild() {
  std::fflush(nullptr);
  _exit(::testing::Test::HasFailure() ? 1 : 0);
}

// The child's player folder and server, then the check in it.
int inChild(const std::string& test, const std::string& server) {
  static testsupport::TempDir data;
  return testsupport::runSelf("SelfCheckChild." + test,
                              {{"OSTREL_ONLINE_CHECK", ""}, {"OSTREL_DATA", data.path()}, {"OSTREL_ONLINE_SERVER", server}});
}

}  // namespace

TEST(SelfCheck, UnsetVariableStartsNothing) {
  unsetenv("OSTREL_ONLINE_CHECK");
  testsupport::StderrCapture capture;
  online::startCheck();
  EXPECT_EQ(capture.stop(), "");
}

TEST(SelfCheck, DeadServer) { EXPECT_EQ(inChild("DeadServer", "http://127.0.0.1:1/"), 0); }

TEST(SelfCheckChild, DeadServer) {
  SKIP_UNLESS_CHILD();
  EXPECT_EQ(runCheck(),
            "ostrel: онлайн: http://127.0.0.1:1/health — 0 Could not connect to server\n"
            "ostrel: онлайн: таблица level-1 — 0, записей -1\n"
            "ostrel: онлайн: сигнальный сервер — нет: Could not connect to server\n");
  endChild();
}

TEST(SelfCheck, HealthCutAndEmptyBoard) {
  testsupport::ServiceProcess service;
  const std::string longBody = "{\"status\":\"ok\",\"note\":\"" + std::string(200, 'x') + "\"}";
  service.control("POST", "/test/faults",
                  "{\"path\":\"/health\",\"status\":200,\"body\":" + online::jsonString(longBody) + "}");
  service.control("POST", "/test/faults", R"({"path":"/games/clovent/leaderboards/level-1","status":200,"body":"{}"})");
  setenv("CHECK_SERVICE_URL", service.baseUrl().c_str(), 1);
  setenv("CHECK_HEALTH_CUT", longBody.substr(0, 80).c_str(), 1);
  EXPECT_EQ(inChild("HealthCutAndEmptyBoard", service.baseUrl() + "///"), 0);
}

TEST(SelfCheckChild, HealthCutAndEmptyBoard) {
  SKIP_UNLESS_CHILD();
  const std::string url = std::getenv("CHECK_SERVICE_URL");
  const std::string text = runCheck();
  EXPECT_EQ(text.substr(0, text.find("ostrel: онлайн: сигнальный")),
            "ostrel: онлайн: " + url + "/health — 200 " + std::getenv("CHECK_HEALTH_CUT") +
                "\n"
                "ostrel: онлайн: таблица level-1 — 200, записей 0\n")
      << text;
  endChild();
}

TEST(SelfCheck, RoomHostedBySignalling) {
  testsupport::ServiceProcess service;
  EXPECT_EQ(inChild("RoomHosted", service.baseUrl()), 0);
}

TEST(SelfCheckChild, RoomHosted) {
  SKIP_UNLESS_CHILD();
  const std::string text = runCheck();
  const std::string prefix = "ostrel: онлайн: сигнальный сервер — комната ";
  const std::size_t at = text.find(prefix);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GT(text.find('\n', at), at + prefix.size()) << text;  // a code follows
  EXPECT_NE(text.find("таблица level-1 — 200, записей "), std::string::npos) << text;
  endChild();
}

TEST(SelfCheck, NoRoomWhenTheServiceNeverAnswers) {
  testsupport::ServiceProcess service;
  // The signalling address is the server's address and "/signal": here a silent scripted
  // socket, whose query takes the appended path as a value of its own.
  const std::string silent = "%70%6F%6E%67%3A%6E%65%76%65%72%3B%77%61%69%74%3A%31%30%30%30%30%30";  // pong:never;wait:100000
  EXPECT_EQ(inChild("NoRoom", service.baseUrl() + "/test/raw-ws?script=" + silent + "&rest="), 0);
}

TEST(SelfCheckChild, NoRoom) {
  SKIP_UNLESS_CHILD();
  online::setCheckSleep([](long) {});  // the 500 waits of 10 ms, without the wall clock
  // The health and board requests go to the silent socket's address too: they fail at once
  // instead of after their 15 s each.
  online::setCheckRequestTimeout(200);
  const std::string text = runCheck();
  EXPECT_NE(text.find("ostrel: онлайн: сигнальный сервер — комнату не создал за 5 с\n"), std::string::npos) << text;
  EXPECT_NE(text.find("/health — 0 "), std::string::npos) << "the health request timed out " << text;
  endChild();
}

// Nothing that can steer a terminal: no control byte but the line ends, no DEL, no C1 control.
bool tame(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0) return false;
  }
  return true;
}

std::string percentEncoded(const std::string& text) {
  std::string out;
  char hex[4];
  for (unsigned char c : text) {
    std::snprintf(hex, sizeof hex, "%%%02X", c);
    out += hex;
  }
  return out;
}

// A hostile service: escape sequences, a bell and a C1 control in its health answer, its
// transport error and its room code reach the terminal as plain text.
TEST(SelfCheck, HostileServicePrintsNoControlCharacter) {
  testsupport::ServiceProcess service;
  service.control("POST", "/test/faults",
                  R"({"path":"/health","status":503,"body":"down\u001b[2J\u001b]0;owned\u0007\u009b31m now"})");
  EXPECT_EQ(inChild("HostileHealth", service.baseUrl()), 0);
  // One step of the script: no ';' in it.
  const std::string hosted = "text:{\"type\":\"hosted\",\"code\":\"AB\\u001b[2J\\u0007\\u009b31mCD\"}";
  EXPECT_EQ(inChild("HostileRoom", service.baseUrl() + "/test/raw-ws?script=" + percentEncoded(hosted) + "&rest="), 0);
}

TEST(SelfCheckChild, HostileHealth) {
  SKIP_UNLESS_CHILD();
  const std::string text = runCheck();
  EXPECT_NE(text.find("/health — 503 down"), std::string::npos) << text;
  EXPECT_TRUE(tame(text)) << text;
  endChild();
}

TEST(SelfCheckChild, HostileRoom) {
  SKIP_UNLESS_CHILD();
  online::setCheckRequestTimeout(200);
  const std::string text = runCheck();
  EXPECT_NE(text.find("ostrel: онлайн: сигнальный сервер — комната AB"), std::string::npos) << text;
  EXPECT_TRUE(tame(text)) << text;
  endChild();
}

TEST(SelfCheck, LeavesTheSessionsSignallingAlone) {
  testsupport::ServiceProcess service;
  setenv("CHECK_SIGNAL_URL", ("ws" + service.baseUrl().substr(4) + "/signal").c_str(), 1);
  EXPECT_EQ(inChild("LeavesTheSessionsSignallingAlone", service.baseUrl()), 0);
}

// A game hosted a room before the check got to its own: the check's open and close must not
// take over or end the game's signalling connection.
TEST(SelfCheckChild, LeavesTheSessionsSignallingAlone) {
  SKIP_UNLESS_CHILD();
  namespace net = port::net;
  std::string error;
  ASSERT_TRUE(net::signalOpen(&error)) << error;
  ASSERT_TRUE(net::signalHost(27015));
  net::SignalReceived hosted;
  ASSERT_TRUE(testsupport::waitUntil([&] { return net::signalPoll(&hosted); }));
  ASSERT_EQ(hosted.type, net::SignalReceived::Hosted);

  const std::string text = runCheck();
  EXPECT_NE(text.find("ostrel: онлайн: сигнальный сервер — комната "), std::string::npos) << text;

  // The game's room still answers a guest on the game's socket.
  ASSERT_TRUE(net::signalSocket().isOpen());
  online::WebSocket guest;
  ASSERT_TRUE(guest.open(std::getenv("CHECK_SIGNAL_URL"), {}, &error)) << error;
  ASSERT_TRUE(guest.send("{\"type\":\"join\",\"code\":" + online::jsonString(hosted.code) + ",\"port\":0}"));
  net::SignalReceived peer;
  ASSERT_TRUE(testsupport::waitUntil([&] { return net::signalPoll(&peer); }));
  EXPECT_EQ(peer.type, net::SignalReceived::Peer);
  EXPECT_EQ(peer.code, hosted.code);
  guest.close();
  net::signalClose();
  endChild();
}
