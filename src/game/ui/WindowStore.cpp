#include "game/ui/WindowStore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/ui/AboutWindows.h"
#include "game/ui/AchievementWindow.h"
#include "game/ui/ChallengeWindows.h"
#include "game/ui/ChapterSelectWindows.h"
#include "game/ui/ConfirmationWindow.h"
#include "game/ui/EndOfLevelPrompts.h"
#include "game/ui/LeaderboardWindow.h"
#include "game/ui/OptionsWindows.h"
#include "game/ui/TextEntryWindows.h"
#include "game/ui/UnlockableWindow.h"
#include "platform/log/Print.h"

namespace UI {

namespace {
thread_local int t_dispatchMouse = -1;
}  // namespace

int WindowStore::dispatchedFromMouse() { return t_dispatchMouse; }

WindowStore::WindowStore() { waitEffect_.setBurst(&buttonEffect_); }

WindowStore::~WindowStore() {
  for (Window* w : windows_) delete w;
  for (Window* w : pending_) delete w;
}

Window* WindowStore::createWindow(int type, int x, int y, int width, int height) {
  Window* w = nullptr;
  switch (type) {
    case WINDOW: w = new Window(x, y, width, height); break;
    case WINDOW_WITH_BACKGROUND: w = new WindowWithBackground(x, y, width, height); break;
    case GAME_OPTIONS: w = new GameOptions(); break;
    case SOUND_OPTIONS: w = new SoundOptions(); break;
    case ACHIEVEMENTS: w = new AchievementWindow(); break;
    case ABOUT_MENU: w = new AboutMenu(); break;
    case ABOUT: w = new AboutWindow(); break;
    case HELP: w = new HelpWindow(); break;
    case UNLOCKABLES: w = new UnlockableWindow(); break;
    case STORY_END_OF_LEVEL: w = new StoryEndOfLevelPrompt(); break;
    case SPEED_RUN_END_OF_LEVEL: w = new SpeedRunEndOfLevelPrompt(); break;
    case CHALLENGE_END_OF_LEVEL: w = new ChallengeEndOfLevelPrompt(); break;
    case END_OF_GAME_RESULTS: w = new EndOfGameResultsWindow(); break;
    case CHAPTER_SELECT_STORY: w = new ChapterSelectStoryWindow(); break;
    case CHAPTER_SELECT_SPEEDRUN: w = new ChapterSelectSpeedrunWindow(); break;
    case CHAPTER_SELECT_MULTIPLAYER: w = new ChapterSelectMultiplayerWindow(); break;
    case LANGUAGE: w = new LanguageWindow(); break;
    case DISPLAY_NAME_ENTRY: w = new DisplayNameEntry(); break;
    case CHALLENGE_CONFIRM: w = new ChallengeConfirm(); break;
    case UPLOAD_CONFIRMATION: w = new UploadConfirmationWindow(); break;
    case CHALLENGE_USER: w = new ChallengeUserWindow(); break;
    case LEADERBOARD: w = new LeaderboardWindow(); break;
    case CHALLENGE_COMMENT_ENTRY: w = new ChallengeCommentEntry(); break;
    case EXIT_TO_BROWSER_CONFIRM: w = new ExitToBrowserConfirm(); break;
    case NEW_GAME_CONFIRM: w = new NewGameConfirm(); break;
    case TUTORIAL_CONFIRM: w = new TutorialConfirm(); break;
    case ENABLE_SHARE_DATA_CONFIRM: w = new EnableShareDataConfirm(); break;
    case DISABLE_SHARE_DATA_CONFIRM: w = new DisableShareDataConfirm(); break;
    case SHARE_DATA_ENABLED_CONFIRM: w = new ShareDataEnabledConfirm(); break;
    case SHARE_DATA_DISABLED_CONFIRM: w = new ShareDataDisabledConfirm(); break;
    case PLEASE_WAIT: w = new PleaseWaitWindow(); break;
    case NO_STORAGE: w = new NoStorage(); break;
    default:
      return nullptr;
  }
  logOpened(type, w);
  return pushWindow(w);
}

void WindowStore::logOpened(int type, Window* w) {
  if (const char* d = std::getenv("OSTREL_DEBUG"); d && *d && std::strcmp(d, "0") != 0) {
    midp::String* shown = nullptr;
    if (auto* titled = dynamic_cast<TitledWindow*>(w))
      shown = titled->getTitle();
    else if (auto* board = dynamic_cast<LeaderboardWindow*>(w))
      shown = board->getTitle();
    const std::string title = shown ? gameStringUtf8(shown) : std::string();
    port::log::print("ostrel: окно %d: «%s»\n", type, title.c_str());
  }
}

Window* WindowStore::pushWindow(Window* w) {
  if (w == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(pendingMu_);
  pending_.push_back(w);
  return w;
}

void WindowStore::remove(Window* w) {
  {
    std::lock_guard<std::mutex> lock(listMu_);
    std::erase(windows_, w);
  }
  std::lock_guard<std::mutex> lock(pendingMu_);
  std::erase(pending_, w);
}

bool WindowStore::contains(Window const* w) {
  std::lock_guard<std::mutex> lock(listMu_);
  return std::find(windows_.begin(), windows_.end(), w) != windows_.end();
}

Window* WindowStore::topmostOpenWindow() {
  std::lock_guard<std::mutex> lock(listMu_);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if (*it != nullptr && !(*it)->isClosed()) return *it;
  return nullptr;
}

int WindowStore::getWindowCount() {
  std::lock_guard<std::mutex> lock(listMu_);
  return static_cast<int>(windows_.size());
}

void WindowStore::note(Kind kind, int x, int y, int pointer) {
  if (waiting_.load() != 0) return;
  const bool mouse = inputHooks().pointerMouse();
  std::lock_guard<std::mutex> lock(eventsMu_);
  events_.push_back({kind, x, y, pointer, mouse});
}

void WindowStore::dispatch(Event const& e) {
  t_dispatchMouse = e.mouse ? 1 : 0;
  bool thumb = false;
  if (e.kind == PRESS)
    thumbPressed(e.x, e.y);
  else
    thumb = thumbMoved(e.x, e.y, e.kind == RELEASE);
  if (!thumb) {
    // Every window under the point, oldest first; what each answers does not stop the others.
    for (size_t i = 0; i < windows_.size(); ++i) {
      Window* w = windows_[i];
      if (!w->contains(e.x, e.y)) continue;
      const int rx = e.x - w->getX(), ry = e.y - w->getY();
      if (e.kind == PRESS)
        w->pointerPressed(rx, ry, e.pointer);
      else if (e.kind == DRAG)
        w->pointerDragged(rx, ry, e.pointer);
      else
        w->pointerReleased(rx, ry, e.pointer);
    }
  }
  t_dispatchMouse = -1;
}

bool WindowStore::onDeleteWindow(Window* w) {
  if (!w->isClosed()) return false;
  result_.store(w->getWindowResult());
  if (w->deleteOnClosed()) delete w;
  return true;
}

void WindowStore::update(int dt) {
  std::lock_guard<std::mutex> lock(listMu_);
  lastDt_.store(dt);
  {
    std::lock_guard<std::mutex> events(eventsMu_);
    taken_.swap(events_);
  }
  for (Event const& e : taken_) dispatch(e);
  taken_.clear();
  for (size_t i = 0; i < windows_.size(); ++i) windows_[i]->update(dt);
  std::erase_if(windows_, [this](Window* w) { return onDeleteWindow(w); });
  {
    std::lock_guard<std::mutex> pending(pendingMu_);
    windows_.insert(windows_.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  buttonEffect_.update(dt);
  waitEffect_.update(dt);
}

void WindowStore::render(midp::Graphics* g) {
  std::lock_guard<std::mutex> lock(listMu_);
  for (Window* w : windows_) w->render(g);
}

void WindowStore::setWaitingForMainThread() {
  if (waiting_.load() == 0) waiting_.fetch_add(1);
}

void WindowStore::unsetWaitingForMainThread() {
  if (waiting_.load() != 0) waiting_.fetch_sub(1);
}

}  // namespace UI
