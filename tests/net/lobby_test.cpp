// The lobby window over the real engine and a real session against the service: the code entry's
// filter, Enter with no code, Escape, back in each state, split screen, an error's text, and the
// lobby's text tables.
#include <gtest/gtest.h>

#include <string>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/Scene.h"
#include "game/ui/ChapterSelectWindows.h"
#include "game/ui/WindowStore.h"
#include "net/LobbyWindow.h"
#include "net/Race.h"
#include "net/RaceMessages.h"
#include "net/Session.h"
#include "online/Curl.h"
#include "platform/levels/LevelsMultiplayer.h"
#include "platform/levels/SoloBags.h"
#include "platform/settings/Settings.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/TextField.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/gamecopy/EngineData.h"
#include "support/gamecopy/LevelTable.h"
#include "support/netpeer/HandPeer.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace net = port::net;

TEST(LobbyTexts, CodesErrorsAndRivalsLimits) {
  EXPECT_EQ(net::lobby::codeOf("ab-c d12"), "ABCD12");
  EXPECT_EQ(net::lobby::codeOf("abcdefghij"), "ABCDEFGH");
  EXPECT_EQ(net::lobby::codeOf("é1\x01z"), "1Z");
  EXPECT_EQ(net::lobby::codeOf(""), "");
  const std::pair<int, int> errors[] = {{1, 2451}, {4, 2454}, {9, 2459}, {10, 2443}, {11, 2460},
                                        {12, 2490}, {0, 2443}, {13, 2443}, {-1, 2443}};
  for (const auto& [code, id] : errors) EXPECT_EQ(net::lobby::errorTextId(code), id) << code;
  const std::pair<int, int> limits[] = {{120000, 2382}, {120001, 2383}, {180000, 2383}, {299999, 2383}, {300000, 2384}};
  for (const auto& [ms, id] : limits) EXPECT_EQ(net::lobby::rivalsLimitTextId(ms), id) << ms;
  // Runtime strings and UTF-8 both ways.
  midp::ReferenceCountedPointer<midp::String> s(net::fromUtf8("Крыши"));
  EXPECT_EQ(net::utf8(static_cast<midp::String*>(s)), "Крыши");
  EXPECT_EQ(net::utf8(nullptr), "");
}

namespace {

class Lobby : public ::testing::Test {
 protected:
  void SetUp() override {
    static testsupport::TempDir root;
    setenv("OSTREL_DATA", root.file("player").c_str(), 1);
    setenv("OSTREL_GNS", root.file("no-such-library.so").c_str(), 1);
    port::platform::settings::set("online_server", service.baseUrl());
    CaptureHooks hooks = captureHooks();
    hooks.captureAutostart = [] { return true; };
    registerGameHooks(hooks);
    net::registerRaceHooks();
    engine = new AppEngine();
    ASSERT_TRUE(until([&] { return engine->getSceneId() == Scene::SCENE_MENU; }));
    lobby = net::createLobbyWindow();
    // Without the copy's button art the buttons have no size: give them one to press.
    for (int i = 0; i < net::LobbyWindow::buttonCount; ++i)
      if (lobby->button(i).getHeight() <= 0) lobby->button(i).setDimensions(200, 60);
    UI::MajorButton& back = lobby->button(net::LobbyWindow::backButton);
    back.setPosition(lobby->getWidth() - back.getWidth() - 69, lobby->getHeight() - back.getHeight() - 36);
    lobby->refresh(true);
  }
  void TearDown() override {
    delete lobby;
    lobby = nullptr;
    net::sessionClose();
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(testsupport::waitUntil([] { return !net::detail::sessionOpening(); }));
    engine = nullptr;
    resetGameHooks();
  }
  void frame() {
    engine->runLoop(16);
    net::raceFrame(16);
    lobby_update();
  }
  void lobby_update() {
    if (lobby && !lobby->isClosed()) lobby->update(16);
  }
  template <class Pred>
  bool until(Pred pred) {
    return testsupport::waitUntil([&] {
      if (pred()) return true;
      frame();
      return pred();
    });
  }
  // Hosts a room and lets a hand-spoken guest join it.
  void connectGuest(testsupport::HandPeer& peer) {
    click(net::LobbyWindow::hostButton);
    ASSERT_TRUE(until([&] { return !net::sessionInfo().code.empty(); }));
    ASSERT_TRUE(peer.open(service));
    peer.join(net::sessionInfo().code);
    ASSERT_TRUE(until([&] {
      peer.pump();
      return peer.count("id:") == 1;
    }));
    peer.hello();
    ASSERT_TRUE(until([&] { return net::raceOpponent(); }));
  }
  // A press and release in the middle of a button, in window coordinates.
  void click(int index) {
    UI::MajorButton& b = lobby->button(index);
    const int x = b.getX() + b.getWidth() / 2 + lobby->getClientX(), y = b.getY() + b.getHeight() / 2 + lobby->getClientY();
    lobby->pointerPressed(x, y, 0);
    lobby->pointerReleased(x, y, 0);
    lobby->update(16);
  }

  testsupport::ServiceProcess service;
  midp::ReferenceCountedPointer<AppEngine> engine;
  net::LobbyWindow* lobby = nullptr;
};

}  // namespace

TEST_F(Lobby, TheCodeEntryFiltersEnterNeedsACodeAndEscapeStaysInTheLobby) {
  EXPECT_EQ(lobby->statusId(), 2435);
  EXPECT_TRUE(lobby->shown(net::LobbyWindow::hostButton));
  EXPECT_TRUE(lobby->shown(net::LobbyWindow::splitButton));
  EXPECT_TRUE(lobby->shown(net::LobbyWindow::joinButton));
  EXPECT_FALSE(lobby->shown(net::LobbyWindow::continueButton));
  // The buttons stand right to left from the back button: join, host, split screen.
  EXPECT_LT(lobby->button(net::LobbyWindow::joinButton).getX(), lobby->button(net::LobbyWindow::backButton).getX());
  EXPECT_LT(lobby->button(net::LobbyWindow::hostButton).getX(), lobby->button(net::LobbyWindow::joinButton).getX());
  EXPECT_LT(lobby->button(net::LobbyWindow::splitButton).getX(), lobby->button(net::LobbyWindow::hostButton).getX());

  click(net::LobbyWindow::joinButton);
  ASSERT_TRUE(lobby->typing()) << lobby->button(net::LobbyWindow::joinButton).isEnabled() << " " << lobby->statusId()
                               << " " << lobby->button(net::LobbyWindow::joinButton).getX() << " "
                               << lobby->button(net::LobbyWindow::joinButton).getWidth() << " " << lobby->getClientX();
  EXPECT_FALSE(lobby->shown(net::LobbyWindow::confirmButton)) << "no code yet";
  // Enter with nothing typed does nothing.
  port::platform::textKey(13);
  lobby->update(16);
  EXPECT_TRUE(lobby->typing());
  EXPECT_EQ(net::sessionInfo().state, 0);
  // Lower case comes out upper case; a hyphen and a blank are dropped; 8 characters at most.
  port::platform::textInput("ab-c d");
  lobby->update(16);
  EXPECT_EQ(lobby->enteredCode(), "ABCD");
  EXPECT_TRUE(lobby->shown(net::LobbyWindow::confirmButton));
  port::platform::textInput("efghijk");
  lobby->update(16);
  EXPECT_EQ(lobby->enteredCode(), "ABCDEF") << "the line holds 8 characters, the hyphen and the blank among them";
  // Escape leaves the entry, not the lobby.
  port::platform::textKey(27);
  lobby->update(16);
  EXPECT_FALSE(lobby->typing());
  EXPECT_FALSE(lobby->isClosed());
  EXPECT_EQ(lobby->statusId(), 2435);
  // Back when idle closes with 2.
  click(net::LobbyWindow::backButton);
  EXPECT_TRUE(lobby->isClosed());
  EXPECT_EQ(lobby->getWindowResult(), 2);
}

TEST_F(Lobby, AWrongCodeShowsItsErrorAndBackReturnsToIdle) {
  click(net::LobbyWindow::joinButton);
  lobby->update(16);  // the entry line opens on the first frame of typing
  port::platform::textInput("zzzz9");
  lobby->update(16);
  click(net::LobbyWindow::confirmButton);
  EXPECT_FALSE(lobby->typing());
  ASSERT_TRUE(until([&] { return net::sessionInfo().state == 5; }));
  lobby->update(16);
  EXPECT_EQ(lobby->statusId(), net::lobby::errorTextId(static_cast<int>(net::sessionInfo().error)));
  EXPECT_TRUE(lobby->shown(net::LobbyWindow::hostButton));
  click(net::LobbyWindow::backButton);
  EXPECT_FALSE(lobby->isClosed());
  EXPECT_EQ(net::sessionInfo().state, 0);
  EXPECT_EQ(lobby->statusId(), 2435);
}

TEST_F(Lobby, HostingShowsTheCodeAndSplitScreenClosesWith3) {
  click(net::LobbyWindow::hostButton);
  ASSERT_TRUE(until([&] { return !net::sessionInfo().code.empty(); }));
  lobby->update(16);
  EXPECT_EQ(lobby->statusId(), 2437);
  EXPECT_FALSE(lobby->shown(net::LobbyWindow::hostButton));
  click(net::LobbyWindow::backButton);
  EXPECT_EQ(net::sessionInfo().state, 0);
  click(net::LobbyWindow::splitButton);
  EXPECT_TRUE(lobby->isClosed());
  EXPECT_EQ(lobby->getWindowResult(), 3);
  EXPECT_TRUE(net::splitScreenChosen());
  EXPECT_TRUE(raceHooks().splitScreenChosen());
}

// Connected as host: what the level choice looks at goes to the guest. Back then closes the
// session on this side, which brings no event of its own: the race must forget the opponent too,
// or the game would go on as if one were there (no pause, levels started for two).
TEST_F(Lobby, TheHostsChoiceGoesToTheGuestAndBackWhileConnectedForgetsTheOpponent) {
  testsupport::HandPeer peer;
  ASSERT_NO_FATAL_FAILURE(connectGuest(peer));
  lobby->update(16);
  EXPECT_EQ(lobby->statusId(), 2440);
  // The multiplayer level choice reports through the game's hook.
  std::vector<gamecopy::LevelSpec> specs(3);
  const std::string table = gamecopy::levelTable(specs);
  midp::array<signed char> bytes(static_cast<int>(table.size()));
  for (size_t i = 0; i < table.size(); ++i) bytes[static_cast<int>(i)] = static_cast<signed char>(table[i]);
  midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(bytes));
  ASSERT_TRUE(AppEngine::getLevelData()->loadData(in));
  raceHooks().raceBrowsing(false, AppEngine::getLevelData()->getLevel(2), 180000, false, "Крыши");
  net::HostBrowsing seen;
  ASSERT_TRUE(until([&] {
    peer.pump();
    for (const std::string& m : peer.messages) {
      const std::vector<uint8_t> b(m.begin(), m.end());
      net::Reader r(b);
      if (r.type() == net::msgHostBrowsing && net::readBrowsing(r, 3, &seen) && seen.level == 2) return true;
    }
    return false;
  }));
  EXPECT_FALSE(seen.raceMode);
  EXPECT_EQ(seen.timeLimitMs, 180000);
  EXPECT_EQ(seen.itemName, "Крыши");
  click(net::LobbyWindow::backButton);
  EXPECT_EQ(net::sessionInfo().state, 0);
  EXPECT_FALSE(lobby->isClosed());
  frame();
  EXPECT_FALSE(net::raceOpponent());
  EXPECT_FALSE(net::raceNoPause());
  EXPECT_FALSE(raceHooks().raceOpponent());
}

// The host sent to choose what comes next gets the two-player level choice even with a solo bag
// hunt left open: the network's ask closes it. Without the ask the solo hunt keeps its own choice.
TEST_F(Lobby, TheHostsNextLevelChoiceClosesAnOpenSoloBagHunt) {
  port::platform::registerMultiplayerLevelHooks();
  ASSERT_NO_FATAL_FAILURE(gamecopy::loadLevelTable({1, 2}, {}, 4));  // a race and an arena
  testsupport::HandPeer peer;
  ASSERT_NO_FATAL_FAILURE(connectGuest(peer));
  SceneMenu* menu = engine->getSceneMenu();
  ASSERT_NE(menu, nullptr);
  UI::WindowStore* store = engine->getWindowStore();
  // Opens the menu's two-player state as a level's end does; the level choice it lands in.
  auto twoPlayerMenu = [&]() -> UI::ChapterSelectMultiplayerWindow* {
    engine->requestTwoPlayerMenu();
    frame();
    frame();
    EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_CHAPTERS_MULTIPLAYER);
    EXPECT_EQ(menu->getLobbyWindow(), nullptr) << "no lobby on the way";
    return dynamic_cast<UI::ChapterSelectMultiplayerWindow*>(store->topmostOpenWindow());
  };
  ostrel_solo_bags_menu(1);
  net::raceChooseNext();
  UI::ChapterSelectMultiplayerWindow* choice = twoPlayerMenu();
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(ostrel_solo_bags_choosing(), 0);
  EXPECT_TRUE(choice->modeShown());
  EXPECT_TRUE(choice->isRaceAvailable()) << "the two-player form";
  EXPECT_EQ(choice->getModeScroller().getItemCount(), 4);
  EXPECT_FALSE(net::takeChooseNext()) << "the ask was taken";
  store->setWindowResult(3);
  frame();
  EXPECT_EQ(menu->getMenuState(), SceneMenu::MENU_STATE_MAIN);

  ostrel_solo_bags_menu(1);
  choice = twoPlayerMenu();
  ASSERT_NE(choice, nullptr);
  EXPECT_EQ(ostrel_solo_bags_choosing(), 1);
  EXPECT_FALSE(choice->modeShown());
  EXPECT_FALSE(choice->isRaceAvailable()) << "the solo form";
  EXPECT_EQ(choice->getModeScroller().getItemCount(), 1);
  store->setWindowResult(3);
  frame();
  ostrel_solo_bags_menu(0);
}

// Without the HTTP library the online buttons stand greyed: a press on one says why and starts
// nothing, and split screen still goes on. The library is loaded once a process, so in a child.
TEST(LobbyOffline, WithoutTheHttpLibraryHostAndJoinAreGreyedAndSayWhy) {
  EXPECT_EQ(testsupport::runSelf("LobbyOfflineChild.*", {}), 0);
}

namespace {
class LobbyOfflineChild : public Lobby {
 protected:
  void SetUp() override {
    if (!testsupport::inChild()) GTEST_SKIP() << "runs in a child process started by its parent test";
    ASSERT_FALSE(port::online::curl::loadFrom({"/nonexistent/libcurl.so.4", "libcurl-none.so.9"}));
    Lobby::SetUp();
  }
  void TearDown() override {
    if (testsupport::inChild()) Lobby::TearDown();
  }
};
}  // namespace

TEST_F(LobbyOfflineChild, HostAndJoin) {
  using W = net::LobbyWindow;
  EXPECT_EQ(lobby->statusId(), 2435);
  for (int b : {W::hostButton, W::joinButton}) {
    EXPECT_TRUE(lobby->shown(b)) << b;
    EXPECT_FALSE(lobby->button(b).isEnabled()) << b;
  }
  EXPECT_TRUE(lobby->button(W::splitButton).isEnabled());
  for (int b : {W::hostButton, W::joinButton}) {
    lobby->refresh(true);
    ASSERT_EQ(lobby->statusId(), 2435);
    click(b);
    EXPECT_EQ(lobby->statusId(), 2454) << b;
    EXPECT_EQ(lobby->statusText(), TextManager::getDefault()->getText(2454));
    EXPECT_FALSE(lobby->typing());
    EXPECT_FALSE(lobby->isClosed());
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(net::sessionInfo().state, 0) << "nothing started";
  }
  click(W::splitButton);
  EXPECT_TRUE(lobby->isClosed());
  EXPECT_EQ(lobby->getWindowResult(), 3);
  EXPECT_TRUE(net::splitScreenChosen());
}
