#include "support/launcher/LauncherEnvironment.h"

#include <stdlib.h>

#include <cstdlib>
#include <vector>

#include "platform/launcher/GameCopyCheck.h"
#include "platform/settings/Settings.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"

namespace testlauncher {

namespace check = port::platform::copycheck;

void LauncherEnvironment::SetUp() {
  if (!options_.childKeepsPlayer || !testsupport::inChild()) {
    player = std::make_unique<gamecopy::TempDir>();
    ::setenv("OSTREL_DATA", player->path().c_str(), 1);
  }
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ::setenv("SDL_RENDER_DRIVER", "software", 1);
  ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
  ::setenv("OSTREL_NO_CLOUD", "1", 1);
  if (options_.unsetWayland) ::unsetenv("WAYLAND_DISPLAY");
  if (!options_.copyAndService) return;
  copies = std::make_unique<gamecopy::TempDir>();
  good = writeGoodCopy(*copies / "copy.ipa");
  service = std::make_unique<testsupport::ServiceProcess>();
  port::platform::settings::set("online_server", service->baseUrl());
}

void LauncherEnvironment::TearDown() {
  service.reset();
  player.reset();
  copies.reset();
}

std::string writeGoodCopy(const std::string& path) {
  check::setResourceTable([] { return std::vector<check::ResourceEntry>{{"a.bin", 3}}; });
  gamecopy::GameCopy copy;
  copy.info().set("CFBundleVersion", gamecopy::PlistValue::string("1.1.48"));
  copy.info().set("CFBundleShortVersionString", gamecopy::PlistValue::string("1.1.48"));
  copy.info().set("CFBundleIdentifier", gamecopy::PlistValue::string("com.example.skyrend.ipad"));
  copy.info().set("CFBundleDisplayName", gamecopy::PlistValue::string("Skyrend"));
  copy.addFile("res/a.bin", "abc");
  return copy.writeIpa(path);
}

std::string readText(const std::string& path) { return testsupport::readFile(path); }

void writeText(const std::string& path, const std::string& text) { testsupport::writeFile(path, text); }

std::string shotDir() {
  const char* keep = std::getenv("CORVANTA_TEST_SHOTS");
  return keep != nullptr && *keep ? std::string(keep) : LauncherEnvironment::player->path();
}

std::string shotIn(const std::string& name) { return shotDir() + "/" + name; }

}  // namespace testlauncher
