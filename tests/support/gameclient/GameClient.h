#pragma once
// The game's online client against the real service: where it points, who is signed in, and
// what the service saw.
//
//   testsupport::useService(svc);            // serverUrl() names svc
//   testsupport::signIn(user.token);         // token() answers it; signOut() forgets it
//   testsupport::settle(request);            // waits until GetResult() is not 0; the result
//   testsupport::seen(svc)                   // the requests since the last call (logRequests on)
//   testsupport::idle()                      // waits until no worker of the client runs
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "online/BrevonRecords.h"
#include "online/Json.h"
#include "online/Online.h"
#include "platform/settings/Settings.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace testsupport {

inline void useService(ServiceProcess& s) {
  port::platform::settings::set("online_server", s.baseUrl());
  s.control("POST", "/test/settings", R"({"logRequests":true})");
  s.control("DELETE", "/test/requests");
  s.control("DELETE", "/test/faults");
}

inline void signIn(std::string const& token) {
  port::platform::settings::set("online_token", token);
  port::platform::settings::set("online_token_server", port::online::serverUrl());
}

inline void signOut() { port::platform::settings::erase("online_token"); }

template <class R>
int settle(R* request) {
  EXPECT_TRUE(waitUntil([&] { return request->GetResult() != 0; })) << "the request never finished";
  return request->GetResult();
}

inline bool idle() { return Brevon::detail::waitForWorkers(kWaitLimit); }

inline port::online::Json seen(ServiceProcess& s) {
  port::online::Json j;
  const auto r = s.control("GET", "/test/requests");
  EXPECT_TRUE(port::online::parseJson(r.body, &j)) << r.body;
  s.control("DELETE", "/test/requests");
  return j;
}

// Makes the service answer path as extra says (status, body, delayMs, drop, cutBody) `times` times.
inline void fault(ServiceProcess& s, std::string const& path, std::string const& extra, int times = 1) {
  const std::string body = "{\"path\":" + port::online::jsonString(path) + ",\"times\":" + std::to_string(times) +
                           (extra.empty() ? "" : "," + extra) + "}";
  ASSERT_EQ(s.control("POST", "/test/faults", body).status, 200) << body;
}

inline std::string answer(int status, std::string const& body) {
  return "\"status\":" + std::to_string(status) + ",\"body\":" + port::online::jsonString(body);
}

}  // namespace testsupport
