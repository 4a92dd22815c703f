// The race messages' byte layout, the reader's handling of short and odd messages, the dispatch by
// type and side, and the checks on a peer's hello and host browsing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "net/RaceMessages.h"
#include "support/capture/StderrCapture.h"

namespace net = port::net;

namespace {

std::vector<uint8_t> payload(const net::Writer& w) { return {w.data().begin() + 2, w.data().end()}; }

net::Received messageOf(std::vector<uint8_t> bytes) {
  net::Received r;
  r.kind = net::Event::message;
  r.connection = 7;
  r.bytes = std::move(bytes);
  return r;
}

}  // namespace

TEST(RaceCodec, FieldsAreLittleEndianWithoutPadding) {
  struct Case {
    const char* name;
    net::Writer w;
    std::vector<uint8_t> bytes;
  };
  const float half = 0.5f;  // 0x3F000000
  const std::vector<Case> cases = {
      {"u16", std::move(net::Writer(6).u16(0x1234)), {0x34, 0x12}},
      {"level -1", std::move(net::Writer(4).i32(-1)), {0xFF, 0xFF, 0xFF, 0xFF}},
      {"u32", std::move(net::Writer(4).u32(0x01020304)), {4, 3, 2, 1}},
      {"f32", std::move(net::Writer(2).f32(half)), {0, 0, 0, 0x3F}},
      {"u64", std::move(net::Writer(16).u64(0x0102030405060708ull)), {8, 7, 6, 5, 4, 3, 2, 1}},
      {"string", std::move(net::Writer(12).str("ab")), {2, 0, 'a', 'b'}},
      {"empty string", std::move(net::Writer(12).str("")), {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.w.data()[1], net::kRaceVersion);
    EXPECT_EQ(payload(c.w), c.bytes);
  }
  // A runner frame is 31 bytes: clock, level, x y z, visual, weight, bags, flags.
  net::Writer frame(net::msgRunnerFrame);
  frame.u32(1000).i32(3).f32(1).f32(2).f32(3).u16(9).f32(0.25f).u16(4).u8(3);
  EXPECT_EQ(frame.size(), 31u);
  // A text over 65535 bytes goes cut, count and bytes alike.
  net::Writer longText(19);
  longText.str(std::string(70000, 'q'));
  EXPECT_EQ(longText.size(), 2u + 2 + 65535);
  EXPECT_EQ(longText.data()[2], 0xFF);
  EXPECT_EQ(longText.data()[3], 0xFF);
}

TEST(RaceCodec, ReaderRoundTripsAndMarksTruncatedFields) {
  net::Writer w(net::msgLookAnnounce);
  w.str("skin").u32(10).u32(0xDEADBEEF).u32(0).u32(0).u8(1).u16(2).u64(77).f32(-2.5f);
  {
    net::Reader r(w.data());
    EXPECT_EQ(r.type(), net::msgLookAnnounce);
    EXPECT_EQ(r.str(), "skin");
    EXPECT_EQ(r.u32(), 10u);
    EXPECT_EQ(r.u32(), 0xDEADBEEFu);
    r.u32();
    r.u32();
    EXPECT_EQ(r.u8(), 1);
    EXPECT_EQ(r.u16(), 2);
    EXPECT_EQ(r.u64(), 77u);
    EXPECT_EQ(r.f32(), -2.5f);
    EXPECT_TRUE(r.ok());
    EXPECT_TRUE(r.finite());
    EXPECT_EQ(r.u8(), 0);
    EXPECT_FALSE(r.ok());
  }
  // A truncated u32 gives its present bytes with zeros above them.
  {
    const std::vector<uint8_t> bytes = {4, 4, 0x78, 0x56};
    net::Reader r(bytes);
    EXPECT_EQ(r.u32(), 0x5678u);
    EXPECT_FALSE(r.ok());
  }
  // A string whose count passes the end: the bytes present, and incomplete.
  {
    const std::vector<uint8_t> bytes = {12, 4, 5, 0, 'a', 'b'};
    net::Reader r(bytes);
    EXPECT_EQ(r.str(), "ab");
    EXPECT_FALSE(r.ok());
  }
  // A string without its whole count is empty.
  {
    const std::vector<uint8_t> bytes = {12, 4, 5};
    net::Reader r(bytes);
    EXPECT_EQ(r.str(), "");
    EXPECT_FALSE(r.ok());
  }
  // Not a number or an infinity is marked.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    net::Writer f(net::msgHit);
    f.f32(bad);
    net::Reader r(f.data());
    r.f32();
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(r.finite());
  }
  EXPECT_EQ(net::fnv1a("", 0), 0u);
  EXPECT_EQ(net::fnv1a("a", 1), 0xE40C292Cu);
  EXPECT_EQ(net::fnv1a("foobar", 6), 0xBF9CF968u);
}

TEST(RaceCodec, ReceiveChecksVersionLengthTypeAndSide) {
  std::vector<int> seen;
  for (int t = 1; t <= net::kRaceMessageTypes; ++t)
    net::setRaceHandler(static_cast<uint8_t>(t), [&seen, t](net::Reader&) { seen.push_back(t); });
  struct Case {
    std::vector<uint8_t> bytes;
    bool host;
    bool taken;
  };
  const uint8_t v = net::kRaceVersion;
  const std::vector<Case> cases = {
      {{4, v, 1, 0, 0, 0}, true, true},
      {{4, uint8_t(v - 1), 1, 0, 0, 0}, true, false},  // the version before
      {{4, uint8_t(v + 1), 1, 0, 0, 0}, false, false},  // the version after
      {{4}, true, false},                  // one byte
      {{}, true, false},
      {{0, v}, true, false},   // no such type
      {{21, v}, true, false},  // no such type
      {{16, v}, true, false},  // the host takes no level announce,
      {{17, v}, true, false},  // no level part,
      {{19, v}, true, false},  // no host browsing
      {{16, v}, false, true},
      {{19, v}, false, true},
      {{18, v}, false, false},  // the guest takes no level file request,
      {{20, v}, false, false},  // no level state
      {{18, v}, true, true},
      {{20, v}, true, true},
      {{9, v}, false, true},
  };
  for (const Case& c : cases) {
    seen.clear();
    net::receive(messageOf(c.bytes), c.host);
    EXPECT_EQ(seen.size(), c.taken ? 1u : 0u) << (c.bytes.empty() ? -1 : c.bytes[0]) << " host " << c.host;
  }
  // Other events are never messages.
  net::Received closed = messageOf({4, v});
  closed.kind = net::Event::closed;
  seen.clear();
  net::receive(closed, true);
  EXPECT_TRUE(seen.empty());
  for (int t = 1; t <= net::kRaceMessageTypes; ++t) net::setRaceHandler(static_cast<uint8_t>(t), nullptr);
  net::receive(messageOf({4, v}), true);  // no handler: nothing happens
}

TEST(RaceCodec, MessagesOfAnotherVersionAreRefusedWithOneLineAConnection) {
  int taken = 0;
  net::setRaceHandler(net::msgAtStart, [&](net::Reader&) { ++taken; });
  testsupport::StderrCapture err;
  const std::string line = "гонка: у соперника версия сообщений " + std::to_string(net::kRaceVersion - 1) + ", у меня " +
                           std::to_string(net::kRaceVersion);
  auto lines = [&] {
    size_t n = 0;
    for (size_t at = err.text().find(line); at != std::string::npos; at = err.text().find(line, at + 1)) ++n;
    return n;
  };
  for (const uint32_t connection : {7u, 8u}) {
    net::setRaceConnection(connection);
    for (int i = 0; i < 3; ++i) net::receive(messageOf({net::msgAtStart, uint8_t(net::kRaceVersion - 1), 1, 0, 0, 0}), true);
    net::receive(messageOf({net::msgAtStart, net::kRaceVersion, 1, 0, 0, 0}), true);
  }
  EXPECT_EQ(lines(), 2u) << err.text();
  EXPECT_EQ(taken, 2);
  net::setRaceConnection(0);
  net::setRaceHandler(net::msgAtStart, nullptr);
}

TEST(RaceCodec, HelloAndBrowsingAreTakenOnlyWholeWithLevelsOfTheGame) {
  testsupport::StderrCapture err;
  net::Hello h;
  h.level = 3;
  h.mode = 4;
  h.timeLimitMs = 180000;
  h.combat = true;
  h.loading = true;
  const net::Writer hello = net::helloMessage(h);
  EXPECT_EQ(hello.size(), 14u);
  {
    net::Reader r(hello.data());
    net::Hello got;
    ASSERT_TRUE(net::readHello(r, 10, &got));
    EXPECT_EQ(got.level, 3);
    EXPECT_EQ(got.mode, 4);
    EXPECT_EQ(got.timeLimitMs, 180000);
    EXPECT_TRUE(got.combat);
    EXPECT_FALSE(got.sharedLevel);
    EXPECT_TRUE(got.loading);
  }
  // A truncated hello is not taken at all: it would otherwise send the guest to level 0.
  for (size_t cut = 2; cut < hello.size(); ++cut) {
    std::vector<uint8_t> shorter(hello.data().begin(), hello.data().begin() + static_cast<std::ptrdiff_t>(cut));
    net::Reader r(shorter);
    net::Hello got;
    got.level = 99;
    EXPECT_FALSE(net::readHello(r, 10, &got)) << cut;
    EXPECT_EQ(got.level, 99);
  }
  // Level indices: -1 and the game's levels stay, the rest become -1.
  struct Level {
    int32_t sent, taken;
  };
  for (const Level& l : {Level{-1, -1}, Level{0, 0}, Level{9, 9}, Level{10, -1}, Level{-5, -1}, Level{100000, -1},
                         Level{std::numeric_limits<int32_t>::min(), -1}}) {
    net::Hello s;
    s.level = l.sent;
    const net::Writer w = net::helloMessage(s);
    net::Reader r(w.data());
    net::Hello got;
    ASSERT_TRUE(net::readHello(r, 10, &got));
    EXPECT_EQ(got.level, l.taken) << l.sent;

    net::HostBrowsing b;
    b.level = l.sent;
    b.itemName = "Крыши";
    const net::Writer bw = net::browsingMessage(b);
    net::Reader br(bw.data());
    net::HostBrowsing gotB;
    ASSERT_TRUE(net::readBrowsing(br, 10, &gotB));
    EXPECT_EQ(gotB.level, l.taken) << l.sent;
    EXPECT_EQ(gotB.itemName, "Крыши");
  }
  EXPECT_NE(err.text().find("гонка: уровень 100000 в приветствии вне таблицы уровней (10) — как «нет уровня»"),
            std::string::npos)
      << err.text();
  // A browsing record whose name is cut short is not taken.
  net::HostBrowsing b;
  b.itemName = "long name";
  const net::Writer bw = net::browsingMessage(b);
  std::vector<uint8_t> cut(bw.data().begin(), bw.data().end() - 1);
  net::Reader br(cut);
  net::HostBrowsing got;
  EXPECT_FALSE(net::readBrowsing(br, 10, &got));
  // Only time trial and rivals are raced over the network.
  for (int mode : {0, 2, 3, 255, -1}) EXPECT_FALSE(net::raceMode(mode)) << mode;
  EXPECT_TRUE(net::raceMode(1));
  EXPECT_TRUE(net::raceMode(4));
}

TEST(RaceCodec, SendHelpersNeedAConnection) {
  net::setRaceConnection(0);
  const float at[3] = {1, 2, 3};
  EXPECT_FALSE(net::sendLevel(net::msgAtStart, 2));
  EXPECT_FALSE(net::sendBag(net::msgBagTaken, 2));
  EXPECT_FALSE(net::sendPlain(net::msgHostFinished));
  EXPECT_FALSE(net::sendEvent(2, 100, at));
  // The relay handle goes to the session, which has no relay up: refused too.
  net::setRaceConnection(net::kRelayConnection);
  EXPECT_EQ(net::raceConnection(), net::kRelayConnection);
  EXPECT_FALSE(net::sendLevel(net::msgAtStart, 2));
  net::setRaceConnection(0);
}
