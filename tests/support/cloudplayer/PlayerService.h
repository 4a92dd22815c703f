#pragma once
// One player folder (OSTREL_DATA) and one running service for a whole test program of the cloud
// code; automation variables that would change a run are cleared first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

#include "online/cloud/CloudSync.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"

namespace testsupport {

class PlayerServiceEnvironment : public ::testing::Environment {
 public:
  // beforeService: more set-up (environment variables) once the player folder exists.
  explicit PlayerServiceEnvironment(std::function<void()> beforeService = {}) : before_(std::move(beforeService)) {}

  void SetUp() override {
    player = std::make_unique<TempDir>();
    ::setenv("OSTREL_DATA", player->path().c_str(), 1);
    for (const char* v : {"OSTREL_SCRIPT", "OSTREL_SHOT", "OSTREL_SKIN_PREVIEWS", "OSTREL_NO_CLOUD"}) ::unsetenv(v);
    if (before_) before_();
    service = std::make_unique<ServiceProcess>();
  }
  void TearDown() override {
    port::online::cloud::setPlayerDir("");
    service.reset();
    player.reset();
  }

  static inline std::unique_ptr<TempDir> player;
  static inline std::unique_ptr<ServiceProcess> service;

 private:
  std::function<void()> before_;
};

inline ServiceProcess& playerService() { return *PlayerServiceEnvironment::service; }

// The settings of an account signed in on that service, as the cloud code reads them.
inline void signInCloud(const ServiceProcess& service, const TestUser& user) {
  namespace settings = port::platform::settings;
  settings::set("online_server", service.baseUrl());
  settings::set("online_token", user.token);
  settings::set("online_token_server", service.baseUrl());
  settings::set("online_user", user.name);
}

}  // namespace testsupport
