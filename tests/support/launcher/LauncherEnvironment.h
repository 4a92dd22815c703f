#pragma once
// The launcher tests' process set-up: a player folder, SDL's offscreen driver with its software
// renderer, no cloud; by default also a synthetic game copy (copy.ipa, the resource table it
// passes) and the real service as the online server.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/gamecopy/GameCopy.h"
#include "support/service/ServiceProcess.h"

namespace testlauncher {

struct LauncherOptions {
  bool copyAndService = true;     // the copies folder, the good copy and the service
  bool unsetWayland = false;      // keep SDL off a Wayland desktop the tests were started from
  bool childKeepsPlayer = false;  // a child started by runSelf keeps its parent's player folder
};

class LauncherEnvironment : public ::testing::Environment {
 public:
  explicit LauncherEnvironment(LauncherOptions options = {}) : options_(options) {}
  void SetUp() override;
  void TearDown() override;

  static inline std::unique_ptr<gamecopy::TempDir> player, copies;
  static inline std::unique_ptr<testsupport::ServiceProcess> service;
  static inline std::string good;  // the synthetic copy's path

 private:
  LauncherOptions options_;
};

// The synthetic copy written at path, with the resource table it passes set; its path.
std::string writeGoodCopy(const std::string& path);

std::string readText(const std::string& path);  // empty when unreadable
void writeText(const std::string& path, const std::string& text);  // makes parent folders
// Screenshots go to the player folder, or to CORVANTA_TEST_SHOTS when set, to be looked at.
std::string shotDir();
std::string shotIn(const std::string& name);

}  // namespace testlauncher
