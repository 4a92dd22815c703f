// The lobby window drawn by the GL ES 2.0 Graphics into an offscreen framebuffer of Mesa, on a
// synthetic game copy with the lobby's texts: a host's room code on screen, kept as a screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "apple/uikittext/RuntimeFonts.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/QuadManager.h"
#include "game/TextManager.h"
#include "game/ui/ConfirmationWindow.h"
#include "game/ui/Controls.h"
#include "game/ui/NotchedSlider.h"
#include "game/ui/Window.h"
#include "game/ui/WindowStore.h"
#include "gfx/glstate/GLES.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Display.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/HostView.h"
#include "runtime/file/File.h"
#include "scene3d/ShaderSupport.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/gamewindow/WindowQuads.h"
#include "support/gamewindow/WindowWorld.h"
#include "support/glwindow/GLContext.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/service/ServiceProcess.h"
#include "support/netpeer/HandPeer.h"
#include "net/RaceDisplay.h"
#include "support/wait/WaitUntil.h"
#include "net/LobbyWindow.h"
#include "net/Race.h"
#include "net/Net.h"
#include "net/Session.h"
#include "platform/settings/Settings.h"

namespace {

using namespace testsupport;  // the window quads' colours

// The copy's strings: pool 1 holds ids 2048 and up.
std::vector<std::string> pool1(bool russian) {
  std::vector<std::string> p(600, "");
  auto set = [&](int id, const char* en, const char* ru) { p[static_cast<size_t>(id - 2048)] = russian ? ru : en; };
  set(2352, "Multiplayer", "Setevaya igra");
  set(2432, "Host", "Sozdat");
  set(2492, "Split screen", "Na odnom ekrane");
  set(2433, "Join", "Voiti");
  set(2434, "Continue", "Dalshe");
  set(2436, "Your room code", "Kod komnaty");
  set(2437, "Tell your friend this code and wait here.", "Skazhite kod drugu.");
  set(2525, "Server {ms} ms", "Server {ms} ms");
  set(2526, "{name}: {ms} ms", "{name}: {ms} ms");
  set(2440, "{name} is here.", "{name} zdes.");
  set(2441, "You host: choose the level.", "Vy vybiraete.");
  set(2053, "Yes", "Da");
  set(2054, "No", "Net");
  set(2067, "Tap to continue", "Nazhmite");
  set(2094, "Ok", "Ladno");
  set(2095, "Close", "Zakryt");
  set(2100, "Options", "Nastroiki");
  set(2101, "First chapter", "Glava odin");
  set(2102, "Second chapter", "Glava dva");
  set(2103, "Third chapter", "Glava tri");
  set(2316, "Leave the game and open the browser?", "Vyiti iz igry?");
  set(2346, "Please wait while the service answers.", "Podozhdite.");
  set(2379, "Retry", "Snova");
  set(2417, "Sharing is on.", "Vklyucheno.");
  set(2423,
      "There is not enough storage space on this device to save your progress. Free some space and start the game "
      "again; until then nothing you do is kept, and every chapter you finish has to be played once more later.",
      "Net mesta.");
  return p;
}

struct World : testsupport::WindowWorld {
  bool open() {
    return WindowWorld::open([](gamecopy::GameCopy& copy) {
      copy.addFile("res/strings/en.lproj/text0.bin", gamecopy::stringPool({"English"}));
      copy.addFile("res/strings/en.lproj/text1.bin", gamecopy::stringPool(pool1(false)));
      copy.addFile("res/strings/ru.lproj/text0.bin", gamecopy::stringPool({"Russkii"}));
      copy.addFile("res/strings/ru.lproj/text1.bin", gamecopy::stringPool(pool1(true)));
      std::vector<std::pair<int, std::string>> fonts(18, {22, ""});
      fonts[16] = {34, ""};
      copy.addFile("res/strings/fonts.bin", gamecopy::fontTable(fonts));
      copy.addFile("res/quads.bin", gamecopy::quadTable(windowQuadTable()));
    });
  }
};

World& world() {
  static World* w = [] {
    auto* w = new World;
    if (!w->open()) std::fprintf(stderr, "lobby test world did not open: %s\n", w->ctx.error.c_str());
    return w;
  }();
  return *w;
}

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

}  // namespace

// The drawing runs in a child without the leak check: the check's tracer has crashed now and then
// on the threads Mesa and the network leave running at exit, here where both are in one process.
TEST(LobbyDraw, TheHostsRoomCodeAndTheConnectedLobbyOnScreen) {
  testsupport::TempDir shots;
  EXPECT_EQ(testsupport::runSelf("LobbyDrawChild.Screens",
                                 {{"OSTREL_SHOT_DIR", shots.path()},
                                  {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0:detect_stack_use_after_return=0"}}),
            0);
  EXPECT_TRUE(std::filesystem::exists(shots / "lobby.png"));
  EXPECT_TRUE(std::filesystem::exists(shots / "lobby_connected.png"));
  // Kept for looking at when a folder is named.
  if (const char* dir = std::getenv("OSTREL_SHOT_DIR")) {
    for (const char* f : {"lobby.png", "lobby_connected.png"}) {
      std::error_code ec;
      std::filesystem::copy_file(shots / f, std::filesystem::path(dir) / f,
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
  }
}

TEST(LobbyDrawChild, Screens) {
  SKIP_UNLESS_CHILD();
  World& w = world();
  ASSERT_TRUE(w.calibrated) << "the copy, the engine or GL did not open";
  testsupport::ServiceProcess service;
  port::platform::settings::set("online_server", service.baseUrl());
  ::setenv("OSTREL_GNS", "/nonexistent/libGameNetworkingSockets.so", 1);
  std::unique_ptr<port::net::LobbyWindow> lobby(port::net::createLobbyWindow());
  ASSERT_TRUE(port::net::sessionHost());
  ASSERT_TRUE(testsupport::waitUntil([&] {
    port::net::raceFrame(16);
    return !port::net::sessionInfo().code.empty();
  }));
  lobby->update(16);
  EXPECT_EQ(lobby->statusId(), 2437);
  w.clear();
  lobby->render(w.g());
  w.read();
  const std::string path = testsupport::shotPath("lobby.png");
  EXPECT_TRUE(w.screenshot(path)) << path;
  // The back button's face where it stands, bottom right.
  UI::MajorButton& back = lobby->button(port::net::LobbyWindow::backButton);
  EXPECT_EQ(w.at(back.getX() + lobby->getClientX() + 20, back.getY() + lobby->getClientY() + 20), static_cast<int>(FACE & 0xFFFFFF));
  // The guest joins: the lobby says so, and the race display's server plate stands top left with
  // the pause button placed below it.
  testsupport::HandPeer peer;
  ASSERT_TRUE(peer.open(service));
  peer.join(port::net::sessionInfo().code);
  ASSERT_TRUE(testsupport::waitUntil([&] {
    port::net::raceFrame(16);
    peer.pump();
    return peer.count("id:") == 1;
  }));
  peer.hello();
  ASSERT_TRUE(testsupport::waitUntil([&] {
    port::net::raceFrame(16);
    peer.pump();
    return port::net::raceOpponent() && port::net::sessionInfo().signalPing >= 0;
  }));
  lobby->update(16);
  EXPECT_EQ(lobby->statusId(), 2440);
  EXPECT_TRUE(lobby->shown(port::net::LobbyWindow::continueButton));
  w.clear();
  lobby->render(w.g());
  port::net::renderRace(w.g());
  w.read();
  const std::string racePath = testsupport::shotPath("lobby_connected.png");
  EXPECT_TRUE(w.screenshot(racePath)) << racePath;
  EXPECT_GT(port::net::pingBottom(), 16);
  EXPECT_LT(w.at(20, 20) & 0xFF, w.at(600, 20) & 0xFF) << "the plate darkens what lies under it";
  lobby.reset();
  port::net::sessionClose();
  ASSERT_TRUE(testsupport::waitUntil([] {
    port::net::raceFrame(16);
    return !port::net::detail::sessionOpening() && port::net::sessionInfo().state == 0;
  }));
  port::net::shutdown();
}
