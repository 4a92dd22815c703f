#pragma once
// What the player-levels tests against the real service share: the player folder and service as
// the process's environment (no cloud), the engine over the window's copy, opened once, and JSON
// answers parsed with a failure that shows the text.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "online/Json.h"
#include "support/cloudplayer/PlayerService.h"
#include "support/levelswindow/WindowCopy.h"

namespace levelswindow {

// For one global environment of a test program.
inline ::testing::Environment* addServiceEnvironment() {
  return ::testing::AddGlobalTestEnvironment(
      new testsupport::PlayerServiceEnvironment([] { ::setenv("OSTREL_NO_CLOUD", "1", 1); }));
}

// `who` names the test program in the message when the copy does not open.
inline Engine& sharedEngine(const char* who) {
  static Engine* e = [who] {
    auto* e = new Engine;
    if (!e->open()) std::fprintf(stderr, "the %s test's copy did not open\n", who);
    return e;
  }();
  return *e;
}

inline port::online::Json parsed(const std::string& text) {
  port::online::Json j;
  EXPECT_TRUE(port::online::parseJson(text, &j)) << text;
  return j;
}

// The requests the service saw since the last call, which forgets them.
inline std::vector<port::online::Json> takeRequests() {
  port::online::Json j = parsed(testsupport::playerService().control("GET", "/test/requests").body);
  testsupport::playerService().control("DELETE", "/test/requests");
  return j.items();
}

}  // namespace levelswindow
