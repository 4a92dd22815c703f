// The game scene's online states on an engine over a synthetic copy, against the real service:
// the offer to post the finished run, and a challenge sent from the friend list through the
// comment entry, with what each window answer does to the scene and what reaches the service.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "apple/objc/MainThread.h"
#include "game/AnimationBlender.h"
#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/Scene.h"
#include "game/ui/ChallengeWindows.h"
#include "game/ui/TextEntryWindows.h"
#include "game/ui/WindowStore.h"
#include "online/Brevon.h"
#include "runtime/display/TextField.h"
#include "runtime/file/File.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/child/RunIsolated.h"
#include "support/gameclient/GameClient.h"
#include "support/gamecopy/GameData.h"
#include "support/gamecopy/GameSceneRig.h"
#include "support/service/ServiceProcess.h"
#include "support/wait/WaitUntil.h"

namespace {

using Rig = gamecopy::GameSceneRig;

class Service : public ::testing::Environment {
 public:
  void SetUp() override { svc = std::make_unique<testsupport::ServiceProcess>(); }
  void TearDown() override { svc.reset(); }
  static std::unique_ptr<testsupport::ServiceProcess> svc;
};
std::unique_ptr<testsupport::ServiceProcess> Service::svc;
testing::Environment* const kService = testing::AddGlobalTestEnvironment(new Service);
testsupport::ServiceProcess& svc() { return *Service::svc; }

// Three chapters; the second is played as a speed run.
void playSecondChapter() {
  std::vector<gamecopy::LevelSpec> specs(3);
  for (int i = 0; i < 3; ++i) specs[static_cast<size_t>(i)].unique = "L" + std::to_string(i), specs[static_cast<size_t>(i)].nameId = 2049;
  const std::string bytes = gamecopy::levelTable(specs);
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) a[static_cast<int>(i)] = static_cast<signed char>(bytes[i]);
  midp::ReferenceCountedPointer<midp::InputStream> in(new midp::ByteArrayInputStream(a));
  ASSERT_TRUE(AppEngine::getLevelData()->loadData(in));
  ASSERT_TRUE(AppEngine::getLevelData()->setCurrentLevelByIndex(LevelData::MODE_SPEED_RUN, 1));
}

void isolated(std::function<void(Rig&)> const& body) {
  EXPECT_ISOLATED([&] {
    Rig rig;
    ASSERT_TRUE(rig.open());
    testsupport::useService(svc());
    playSecondChapter();
    body(rig);
    EXPECT_TRUE(testsupport::idle());
    resetGameHooks();
  });
}

// Names are the service's own keys and the service outlives a test (a repeated run too): each
// run, its own child process, names its users after itself.
std::string runName(const char* base) { return base + std::to_string(::getpid()); }

// Signs the engine in as a new user of the service.
testsupport::TestUser signedIn(Rig& rig, std::string const& name) {
  auto u = svc().createUser(name);
  testsupport::signIn(u.token);
  rig.engine->setBrevonSession(u.id, new Brevon::Token("", ""));
  EXPECT_TRUE(rig.engine->IsBrevonSessionValid());
  return u;
}

// The window the scene opened, once the store has taken it in and stepped it.
template <class T>
T* top(Rig& rig) {
  T* w = nullptr;
  testsupport::waitUntil([&] {
    rig.engine->runLoop(16);
    w = dynamic_cast<T*>(rig.engine->getWindowStore()->topmostOpenWindow());
    return w != nullptr;
  });
  if (w) rig.engine->runLoop(16);
  return w;
}

void tapOn(Rig& rig, UI::WindowElement const& e) {
  UI::WindowStore* store = rig.engine->getWindowStore();
  store->pointerPressed(e.getX() + e.getWidth() / 2, e.getY() + e.getHeight() / 2, 0);
  store->pointerReleased(e.getX() + e.getWidth() / 2, e.getY() + e.getHeight() / 2, 0);
}

// Frames until the scene is in state s.
bool reaches(Rig& rig, SceneGame::GameState s) {
  return testsupport::waitUntil([&] {
    rig.engine->runLoop(16);
    return rig.scene->getState() == s;
  });
}

// The level's ghost, as the game keeps it for the chapter played.
void writeGhost(std::string const& bytes) {
  midp::ReferenceCountedPointer<midp::String> path(midp::File::getDocumentsFilename(
      newGameString(GhostAnimation::getCurrentLevelGhostFilename(1).c_str())));
  const std::filesystem::path file(gameStringUtf8(path));
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
  ASSERT_EQ(std::filesystem::file_size(file), bytes.size()) << file;
}

// The board's entries of user u: earlier runs against the same service keep theirs there, ahead
// of u's on equal times, so the board is read as far as it is served.
std::vector<boost::json::value> boardEntriesOf(testsupport::TestUser const& u) {
  auto r = svc().get("/games/clovent/leaderboards/level-2?limit=100", u.token);
  EXPECT_EQ(r.status, 200) << r.body;
  auto j = r.json();
  std::vector<boost::json::value> mine;
  if (j.is_object() && j.as_object().contains("entries"))
    for (auto const& e : j.at("entries").as_array())
      if (e.is_object() && e.as_object().contains("userId") && e.at("userId") == boost::json::value(u.id))
        mine.push_back(e);
  return mine;
}

}  // namespace

TEST(GameOnlineStates, TheUploadOfferPostsTheRunOnYesAndFadesOutEitherWay) {
  isolated([](Rig& rig) {
    writeGhost("ghost of the run");
    auto u = signedIn(rig, runName("runner"));
    UI::WindowStore* store = rig.engine->getWindowStore();
    struct Case {
      const char* what;
      int answer;
      int entries;
    };
    for (Case c : {Case{"no", 2, 0}, Case{"yes", 1, 1}}) {
      SCOPED_TRACE(c.what);
      rig.scene->setExitState(SceneGame::STATE_EXIT);
      rig.scene->stateTransition(SceneGame::STATE_UPLOAD_OFFER);
      rig.engine->runLoop(16);
      auto* w = top<UI::UploadConfirmationWindow>(rig);
      ASSERT_NE(w, nullptr) << "the offer is open";
      if (c.answer == 2) {
        tapOn(rig, w->getNoButton());
      } else {
        // The window closes with 1 in the drawing after yes (its own test); here the scene's part.
        w->close(1);
      }
      rig.engine->runLoop(16);
      if (c.answer == 1) {
        EXPECT_EQ(rig.scene->getState(), SceneGame::STATE_ONLINE_WAIT);
        EXPECT_EQ(rig.scene->getOnlinePost(), SceneGame::POST_RUN);
        EXPECT_TRUE(store->getNetworkWaitEffect().isAnimating());
      }
      ASSERT_TRUE(reaches(rig, SceneGame::STATE_FADE_TO_EXIT));
      EXPECT_FALSE(store->getNetworkWaitEffect().isAnimating());
      EXPECT_EQ(rig.scene->getOnlineRequest(), nullptr);
      EXPECT_EQ(rig.scene->getExitState(), SceneGame::STATE_EXIT) << "the prompt's choice is kept";
      EXPECT_EQ(boardEntriesOf(u).size(), static_cast<size_t>(c.entries));
    }
    const auto mine = boardEntriesOf(u);
    ASSERT_EQ(mine.size(), 1u);
    auto const& entry = mine[0];
    EXPECT_EQ(entry.at("score").to_number<int64_t>(), rig.scene->getRaceTime());
    // Its ghost went with it.
    auto ghost = svc().get("/games/clovent/leaderboards/entries/" + std::string(entry.at("entryId").as_string()) +
                           "/replay", u.token);
    EXPECT_EQ(ghost.status, 200) << ghost.body;

    // Signed out, there is nothing to post to: no offer, straight to the fade.
    rig.engine->setBrevonSession("", nullptr);
    rig.scene->stateTransition(SceneGame::STATE_UPLOAD_OFFER);
    EXPECT_EQ(rig.scene->getState(), SceneGame::STATE_FADE_TO_EXIT);
  });
}

TEST(GameOnlineStates, AFailedPostIsSaidAndTheSceneStillFadesOut) {
  isolated([](Rig& rig) {
    signedIn(rig, runName("offline"));
    testsupport::fault(svc(), "/games/clovent/leaderboards/level-2", testsupport::answer(500, "{}"));
    rig.scene->stateTransition(SceneGame::STATE_UPLOAD_OFFER);
    rig.engine->runLoop(16);
    auto* w = top<UI::UploadConfirmationWindow>(rig);
    ASSERT_NE(w, nullptr);
    w->close(1);
    testing::internal::CaptureStderr();
    const bool faded = reaches(rig, SceneGame::STATE_FADE_TO_EXIT);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(faded);
    EXPECT_NE(err.find("результат забега не отправлен"), std::string::npos) << err;
  });
}

TEST(GameOnlineStates, AChallengeGoesFromTheFriendListThroughTheCommentToTheFriend) {
  isolated([](Rig& rig) {
    writeGhost("ghost to race");
    auto me = signedIn(rig, runName("sender"));
    auto friendUser = svc().createUser(runName("friend"));
    ASSERT_EQ(svc().control("POST", "/test/friends",
                            R"({"userId":")" + me.id + R"(","friendId":")" + friendUser.id + R"("})")
                  .status,
              200);
    UI::WindowStore* store = rig.engine->getWindowStore();

    // Back on the friend list: the level-complete state again.
    rig.scene->stateTransition(SceneGame::STATE_CHALLENGE_USERS);
    rig.engine->runLoop(16);
    auto* users = top<UI::ChallengeUserWindow>(rig);
    ASSERT_NE(users, nullptr);
    tapOn(rig, users->getBackButton());
    ASSERT_TRUE(reaches(rig, SceneGame::STATE_LEVEL_COMPLETE_RESULTS));

    rig.scene->stateTransition(SceneGame::STATE_CHALLENGE_USERS);
    rig.engine->runLoop(16);
    users = top<UI::ChallengeUserWindow>(rig);
    ASSERT_NE(users, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] {
      rig.engine->runLoop(16);
      return users->getListWindow().getList() != nullptr;
    }));
    ASSERT_EQ(users->getListWindow().getList()->getUserIds(), std::vector<std::string>{friendUser.id});
    // A tap on the first row picks the friend: on to the comment entry.
    store->pointerPressed(300, 80 + 10 + 20, 0);
    store->pointerReleased(300, 80 + 10 + 20, 0);
    ASSERT_TRUE(reaches(rig, SceneGame::STATE_CHALLENGE_COMMENT));
    EXPECT_EQ(rig.scene->challengeRecipient, friendUser.id);
    auto* comment = top<UI::ChallengeCommentEntry>(rig);
    ASSERT_NE(comment, nullptr);

    // Cancel goes back to the friend list; pick again.
    tapOn(rig, comment->getCancelButton());
    ASSERT_TRUE(reaches(rig, SceneGame::STATE_CHALLENGE_USERS));
    users = top<UI::ChallengeUserWindow>(rig);
    ASSERT_NE(users, nullptr);
    ASSERT_TRUE(testsupport::waitUntil([&] {
      rig.engine->runLoop(16);
      return users->getListWindow().getList() != nullptr;
    }));
    store->pointerPressed(300, 80 + 10 + 20, 0);
    store->pointerReleased(300, 80 + 10 + 20, 0);
    ASSERT_TRUE(reaches(rig, SceneGame::STATE_CHALLENGE_COMMENT));
    comment = top<UI::ChallengeCommentEntry>(rig);
    ASSERT_NE(comment, nullptr);
    rig.engine->runLoop(16);
    port::platform::textInput("Beat this");
    rig.engine->runLoop(16);
    tapOn(rig, comment->getOkButton());
    ASSERT_TRUE(reaches(rig, SceneGame::STATE_ONLINE_WAIT));
    EXPECT_EQ(rig.scene->getOnlinePost(), SceneGame::POST_CHALLENGE);
    EXPECT_EQ(rig.scene->challengeComment, "Beat this");
    // Sent: the prompt comes back for the choice of how to leave the level.
    ASSERT_TRUE(reaches(rig, SceneGame::STATE_LEVEL_COMPLETE_RESULTS));
    port::objc::runMainThreadQueue();

    auto r = svc().get("/games/clovent/challenges/incoming", friendUser.token);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto answer = r.json();
    auto const& list = answer.as_array();
    ASSERT_EQ(list.size(), 1u) << r.body;
    EXPECT_EQ(list[0].at("fromName").as_string(), me.name);
    EXPECT_EQ(list[0].at("comment").as_string(), "Beat this");
  });
}

TEST(GameOnlineStates, AChallengeWithoutAGhostIsRefusedAndThePromptComesBack) {
  isolated([](Rig& rig) {
    writeGhost("");  // an empty ghost is no ghost
    signedIn(rig, runName("noghost"));
    rig.scene->challengeRecipient = "2";
    rig.scene->stateTransition(SceneGame::STATE_CHALLENGE_COMMENT);
    rig.engine->runLoop(16);
    auto* comment = top<UI::ChallengeCommentEntry>(rig);
    ASSERT_NE(comment, nullptr);
    port::platform::textInput("x");
    rig.engine->runLoop(16);
    tapOn(rig, comment->getOkButton());
    testing::internal::CaptureStderr();
    const bool back = reaches(rig, SceneGame::STATE_LEVEL_COMPLETE_RESULTS);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(back);
    EXPECT_NE(err.find("вызов не отправлен"), std::string::npos) << err;
    port::objc::runMainThreadQueue();
  });
}

TEST(GameOnlineStates, TheNameEntryHandsTheNameOnOrCancelsAndTheSceneFadesOut) {
  isolated([](Rig& rig) {
    signedIn(rig, runName("named"));
    struct Case {
      const char* what;
      bool ok;
    };
    for (Case c : {Case{"cancel", false}, Case{"OK", true}}) {
      SCOPED_TRACE(c.what);
      rig.scene->stateTransition(SceneGame::STATE_DISPLAY_NAME);
      auto* w = top<UI::DisplayNameEntry>(rig);
      ASSERT_NE(w, nullptr);
      testing::internal::CaptureStderr();
      if (c.ok) {
        port::platform::textInput("Vessa");
        rig.engine->runLoop(16);
        tapOn(rig, w->getOkButton());
      } else {
        tapOn(rig, w->getCancelButton());
      }
      const bool faded = reaches(rig, SceneGame::STATE_FADE_TO_EXIT);
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_TRUE(faded);
      // The service's names are not changed through the game: the request is refused at once.
      EXPECT_EQ(err.find("имя игрока не отправлено") != std::string::npos, c.ok) << err;
      if (c.ok) {
        EXPECT_EQ(rig.scene->displayName, "Vessa");
      }
      port::objc::runMainThreadQueue();
    }
  });
}

namespace {

// The engine on its main menu, signed in, with challenges of other players waiting.
struct MenuRig {
  Rig rig;
  SceneMenu* menu = nullptr;
  testsupport::TestUser me, sender;
  bool open() {
    if (!rig.openEngine()) return false;
    testsupport::useService(svc());
    playSecondChapter();
    me = signedIn(rig, runName("receiver"));
    sender = svc().createUser(runName("ann"));
    midp::ReferenceCountedPointer<midp::String> queue(midp::File::getDocumentsFilename(newGameString("pendingChallenges")));
    std::filesystem::create_directories(std::filesystem::path(gameStringUtf8(queue)).parent_path());
    rig.engine->changeScene(Scene::SCENE_MENU);
    rig.engine->runLoop(16);
    menu = rig.engine->getSceneMenu();
    return menu != nullptr;
  }
  // A challenge on the second chapter with a 41 s time and its ghost, queued as received.
  std::string receive(const char* alert, const char* board = "level-2") {
    auto r = svc().control("POST", "/test/challenges",
                           R"({"fromUserId":")" + sender.id + R"(","toUserId":")" + me.id + R"(","board":")" + board +
                               R"(","score":41000,"comment":"hi","replay":"Z2hvc3RieXRlcw=="})");
    EXPECT_EQ(r.status, 200) << r.body;
    const std::string id(r.json().at("id").as_string());
    rig.engine->getPendingChallenges().push_back({id, alert});
    return id;
  }
};

void menuIsolated(std::function<void(MenuRig&)> const& body) {
  EXPECT_ISOLATED([&] {
    MenuRig m;
    ASSERT_TRUE(m.open());
    body(m);
    EXPECT_TRUE(testsupport::idle());
  });
}

}  // namespace

TEST(MenuPendingChallenges, DeclineShowsTheNextAndDeclineAllEmptiesTheQueue) {
  menuIsolated([](MenuRig& m) {
    m.receive("first");
    m.receive("second");
    m.receive("third");
    auto* w = top<UI::PendingChallengeWindow>(m.rig);
    ASSERT_NE(w, nullptr) << "the main menu shows what waits";
    EXPECT_EQ(m.menu->getMenuState(), SceneMenu::MENU_STATE_PENDING_CHALLENGES);
    const std::string firstId = w->getChallengeID();
    tapOn(m.rig, w->getDeclineButton());
    auto* next = top<UI::PendingChallengeWindow>(m.rig);
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next->getChallengeID(), firstId) << "the next one";
    EXPECT_EQ(m.rig.engine->getPendingChallengeCount(), 2);
    tapOn(m.rig, next->getDeclineAllButton());
    ASSERT_TRUE(testsupport::waitUntil([&] {
      m.rig.engine->runLoop(16);
      return m.menu->isMainMenu();
    }));
    EXPECT_EQ(m.rig.engine->getPendingChallengeCount(), 0);
    // The queue as saved holds none either.
    m.rig.engine->loadPendingChallenges();
    EXPECT_EQ(m.rig.engine->getPendingChallengeCount(), 0);
  });
}

TEST(MenuPendingChallenges, AcceptFetchesTheChallengeAndStartsItsChapterAgainstItsTime) {
  menuIsolated([](MenuRig& m) {
    const std::string id = m.receive("Ann challenges you");
    auto* w = top<UI::PendingChallengeWindow>(m.rig);
    ASSERT_NE(w, nullptr);
    tapOn(m.rig, w->getAcceptButton());
    ASSERT_TRUE(testsupport::waitUntil([&] {
      m.rig.engine->runLoop(16);
      return m.menu->isFadingIntoState();
    }));
    EXPECT_EQ(m.menu->getActiveChallengeId(), id);
    EXPECT_EQ(m.rig.engine->getPendingChallengeCount(), 0);
    EXPECT_EQ(m.rig.engine->getChallengeTime(), 41000);
    EXPECT_EQ(AppEngine::getLevelData()->getGameMode(), LevelData::MODE_CHALLENGE);
    EXPECT_EQ(AppEngine::getLevelData()->getCurrentLevelIndex(), 1);
    midp::ReferenceCountedPointer<midp::String> path(midp::File::getDocumentsFilename(newGameString("ChallengeGhost")));
    std::ifstream in(gameStringUtf8(path), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "ghostbytes");
  });
}

TEST(MenuPendingChallenges, AChallengeThatCannotBeFetchedOrNamesNoChapterIsSaidAndWaitsAgain) {
  for (bool unknownBoard : {false, true})
  menuIsolated([unknownBoard](MenuRig& m) {
    SCOPED_TRACE(unknownBoard ? "a board of no chapter" : "an id the service does not know");
    const std::string id = unknownBoard ? m.receive("gone", "level-0") : "999999";
    if (!unknownBoard) m.rig.engine->getPendingChallenges().push_back({id, "gone"});
    auto* w = top<UI::PendingChallengeWindow>(m.rig);
    ASSERT_NE(w, nullptr);
    testing::internal::CaptureStderr();
    tapOn(m.rig, w->getAcceptButton());
    // Through the launch (the fetch) and back to the waiting challenge's window.
    UI::PendingChallengeWindow* again = nullptr;
    bool launched = false;
    const bool back = testsupport::waitUntil([&] {
      m.rig.engine->runLoop(16);
      launched = launched || m.menu->getMenuState() == SceneMenu::MENU_STATE_LAUNCHING_CHALLENGE;
      again = dynamic_cast<UI::PendingChallengeWindow*>(m.rig.engine->getWindowStore()->topmostOpenWindow());
      return launched && m.menu->getMenuState() == SceneMenu::MENU_STATE_PENDING_CHALLENGES && again != nullptr;
    });
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(back) << "shown again";
    EXPECT_FALSE(m.menu->isFadingIntoState());
    EXPECT_EQ(again->getChallengeID(), id);
    EXPECT_NE(err.find("вызов " + id + " не получен"), std::string::npos) << err;
    m.rig.engine->loadPendingChallenges();
    ASSERT_EQ(m.rig.engine->getPendingChallengeCount(), 1) << "kept in the saved queue";
    EXPECT_EQ(m.rig.engine->getPendingChallenges().front().alert, "gone");
  });
}
