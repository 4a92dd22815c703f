#include "game/ui/LeaderboardWindow.h"

#include <algorithm>
#include <cstdio>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameStrings.h"
#include "game/Scene.h"
#include "online/PlatformStubs.h"
#include "runtime/display/Graphics.h"
#include "runtime/stream/Stream.h"
#include "runtime/thread/Thread.h"

namespace UI {

namespace {

constexpr int LEFT_TOP = 1 | 8, LEFT_BOTTOM = 1 | 32, LEFT_VCENTRE = 1 | 16, LEFT_BASELINE = 1 | 64, CENTRE = 2 | 16;

UI::WindowStore* store() {
  AppEngine* e = AppEngine::getCanvas();
  return e ? e->getWindowStore() : nullptr;
}

std::string statCode(int slot) {
  char code[32];
  std::snprintf(code, sizeof code, "highscore_level%d", slot + 1);
  return code;
}

bool offered(LevelData* data, int j) {
  Level* l = data->getLevel(j);
  return l != nullptr && l->getType() != 2 && (j == 0 || j < data->getNumUnlockedLevels() || l->isLevelComplete());
}

void stopWait() {
  if (UI::WindowStore* s = store()) s->getNetworkWaitEffect().stop();
}

}  // namespace

void clearRequest(BoardRequest& request) { request.reset(); }

void storeChallengeGhost(uint8_t const* bytes, int32_t count) {
  if (count <= 0 || bytes == nullptr) return;
  midp::ReferenceCountedPointer<midp::String> name(newGameString("ChallengeGhost"));
  midp::ReferenceCountedPointer<midp::OutputStream> out(midp::OutputStream::getResourceAsStream(name));
  if (out) {
    out->write(bytes, count);
    out->close();
  }
}

void showWait(AppEngine* engine) {
  if (engine == nullptr) return;
  const int w = engine->getWidth() > 0 ? engine->getWidth() : Window::SCREEN_WIDTH;
  const int h = engine->getHeight() > 0 ? engine->getHeight() : Window::SCREEN_HEIGHT;
  engine->getWindowStore()->getNetworkWaitEffect().play(w / 2, h / 2);
}

// ---- chapter items

LeaderboardChapterItem::LeaderboardChapterItem(Level const& level) : WindowElement(0, 0, WIDTH, HEIGHT), level_(&level) {
  if (TextManager* text = TextManager::getDefault())
    if (midp::String* s = text->getString(level.getName())) name_ = s->toUpperCase();
}

void LeaderboardChapterItem::render(midp::Graphics* g, int a, int b) {
  TextManager* text = TextManager::getDefault();
  if (g == nullptr || text == nullptr) return;
  const int x = b + x_, y = a + y_;
  if (name_) text->drawString(g, name_, NAME_FONT, x + 4, y + 5, LEFT_TOP);
  if (AppEngine* e = AppEngine::getCanvas())
    e->drawStatString(g, STAT_FONT, BEST_LABEL, AppEngine::STAT_TIME_OR_NONE, level_->getBestSpeedRunTimeMillis(), x + 4,
                      y + height_ + 25, LEFT_BASELINE);
}

// ---- one board

std::string LeaderboardList::rowName(std::string const& displayName, std::string const& id) {
  if (!displayName.empty()) return displayName;
  return id.size() > ID_CHARS ? id.substr(id.size() - ID_CHARS) : id;
}

LeaderboardList::LeaderboardList(LeaderboardWindow& owner, int levelIndex, BoardRequest request, int width)
    : WindowElement(0, 0, width, 0), owner_(owner), levelIndex_(levelIndex), request_(request) {
  height_ = cache() * ROW;
}

// The ids are those of the rows drawn, so drawing again starts them afresh.
int LeaderboardList::cache() {
  entryIds_.clear();
  Brevon::GetLeaderboardRequest* board = request_.unsafeGetWrappedPointer();
  const int n = board ? std::min(board->Size(), MAX_ROWS) : 0;
  if (n <= 0 || width_ <= 0) return 0;
  midp::ReferenceCountedPointer<midp::Image> image(midp::Image::createImage(width_, ROW * n));
  midp::ReferenceCountedPointer<midp::Graphics> g(image->getGraphics());
  g->setClip(0, 0, width_, ROW * n);
  TextManager* text = TextManager::getDefault();
  AppEngine* e = AppEngine::getCanvas();
  for (int i = 0; i < n; ++i) {
    const int y0 = ROW * i, ty = y0 + 17;
    Brevon::User* user = board->GetUser(i);
    Brevon::Stat* stat = board->GetStat(i);
    if (i % 2 == 0)
      g->setColor(212, 232, 255, 127);
    else
      g->setColor(255, 255, 255, 127);
    g->fillRect(0, y0, width_, ROW);
    if (text) {
      midp::ReferenceCountedPointer<midp::String> rank(midp::String::valueOf(i + 1));
      text->drawString(g, rank, FONT, 17, ty, LEFT_VCENTRE);
      const std::string name = user ? rowName(user->GetDisplayName(), user->GetBrevonID()) : std::string();
      midp::ReferenceCountedPointer<midp::String> shown(newGameString(name));
      text->drawString(g, shown, FONT, 90, ty, LEFT_VCENTRE);
      const int ms = e && stat ? e->brevonScoreToTime(stat->GetValue(), levelIndex_) : 0;
      midp::StringBuffer* time = text->clearStringBuffer();
      TextManager::appendMillisTimeToBuffer(time, ms, 2);
      text->drawString(g, time, FONT, 720, ty, LEFT_VCENTRE);
    }
    entryIds_.push_back(stat ? stat->GetStatID() : std::string());
  }
  image_ = image;
  return n;
}

void LeaderboardList::render(midp::Graphics* g, int a, int b) {
  if (!image_) cache();
  if (g != nullptr && image_) g->drawImage(image_, b, a, LEFT_TOP);
  if (selected_ < 0 || challengeStarted_) return;
  UI::WindowStore* s = store();
  if (!effectStarted_) {
    if (s) s->getButtonEffect().play(x_ + b + width_ / 2, ROW * selected_ + a + y_ + 17);
    effectStarted_ = true;
    return;
  }
  if ((s && s->getButtonEffect().isAnimating()) || !replay_ || replay_->GetResult() != 1) return;
  challengeStarted_ = true;
  uint8_t const* bytes = nullptr;
  const int32_t n = replay_->GetDecodedData(&bytes);
  storeChallengeGhost(bytes, n);
  AppEngine* e = AppEngine::getCanvas();
  AppEngine::getLevelData()->setCurrentLevelByIndex(2, levelIndex_);
  if (SceneMenu* menu = e ? e->getSceneMenu() : nullptr) menu->stateTransition(SceneMenu::MENU_STATE_CHALLENGE_CONFIRM);
  Brevon::Stat* stat = request_ ? request_->GetStat(selected_) : nullptr;
  if (e && stat) e->setChallengeTime(e->brevonScoreToTime(stat->GetValue(), levelIndex_));
  owner_.close(3);
}

// A row outside the drawn ones selects nothing.
bool LeaderboardList::pointerReleased(int, int y, int) {
  if (selected_ >= 0) return false;
  const int row = y / ROW;
  if (row < 0 || row >= static_cast<int>(entryIds_.size())) return false;
  selected_ = row;
  replay_.reset(new Brevon::GetStatRequest(entryIds_[static_cast<size_t>(row)], true));
  return true;
}

// ---- the list window

LeaderboardListWindow::LeaderboardListWindow(LeaderboardWindow& owner, int x, int y, int width, int height)
    : Window(x, y, width, height), owner_(owner) {
  const size_t n = static_cast<size_t>(LeaderboardWindow::getItemCount());
  global_.assign(n, nullptr);
  friendLists_.assign(n, nullptr);
  globalRequests_.resize(n);
  friendRequests_.resize(n);
  failure_.wrapString(FAILURE, 2, width - 30);
}

// The shown list is also the window's element, deleted with it; the others are deleted here.
LeaderboardListWindow::~LeaderboardListWindow() {
  WindowElement* shown = getElement(0);
  for (auto* lists : {&global_, &friendLists_})
    for (LeaderboardList* l : *lists)
      if (l != shown) delete l;
}

LeaderboardList* LeaderboardListWindow::getList(int index, bool friends) const {
  auto const& lists = friends ? friendLists_ : global_;
  return index >= 0 && index < static_cast<int>(lists.size()) ? lists[static_cast<size_t>(index)] : nullptr;
}

void LeaderboardListWindow::SetListIdx(int index, bool friends) {
  if (WindowElement* shown = getElement(0)) {
    if (auto* list = dynamic_cast<LeaderboardList*>(shown)) list->uncache();
    removeElement(shown);
  }
  setClientOffsetX(0);
  setClientOffsetY(0);
  index_ = index;
  friends_ = friends;
  failed_ = false;
  const int n = static_cast<int>(global_.size());
  if (index >= 0 && index < n) {
    const size_t i = static_cast<size_t>(index);
    auto& lists = friends ? friendLists_ : global_;
    auto& requests = friends ? friendRequests_ : globalRequests_;
    if (lists[i] != nullptr) {
      addElement(lists[i]);
    } else if (!requests[i]) {
      AppEngine* e = AppEngine::getCanvas();
      Brevon::Token* token = e ? e->getBrevonToken() : nullptr;
      if (friends) {
        std::vector<int64_t> ids;
        FBConnection::GetFriendIDs(ids);
        requests[i].reset(new Brevon::GetLeaderboardRequest(token, statCode(index), ids));
      } else {
        requests[i].reset(new Brevon::GetLeaderboardRequest(token, statCode(index), LeaderboardList::MAX_ROWS));
      }
      showWait(e);
    }
  }
  setClientOffsetY(0);
  adjustClientArea();
}

void LeaderboardListWindow::update(int dt) {
  Window::update(dt);
  for (size_t i = 0; i < global_.size(); ++i) {
    if (global_[i] == nullptr && globalRequests_[i]) {
      if (globalRequests_[i]->GetResult() != 0)
        leaderboardFinishedLoading(static_cast<int>(i));
      else
        midp::Thread::yield();
    }
    if (friendLists_[i] == nullptr && friendRequests_[i]) {
      if (friendRequests_[i]->GetResult() != 0)
        friendboardFinishedLoading(static_cast<int>(i));
      else
        midp::Thread::yield();
    }
  }
}

void LeaderboardListWindow::leaderboardFinishedLoading(int index) { finished(index, false); }
void LeaderboardListWindow::friendboardFinishedLoading(int index) { finished(index, true); }

void LeaderboardListWindow::finished(int index, bool friends) {
  const size_t i = static_cast<size_t>(index);
  auto& lists = friends ? friendLists_ : global_;
  auto& requests = friends ? friendRequests_ : globalRequests_;
  if (requests[i] && requests[i]->GetResult() == 1) {
    lists[i] = new LeaderboardList(owner_, index, requests[i], getClientWidth() - 32);
    if (index == index_ && friends == friends_) addElement(lists[i]);
  } else {
    clearRequest(requests[i]);
    failed_ = true;
    setClientOffsetY(0);
    adjustClientArea();
  }
  stopWait();
}

void LeaderboardListWindow::render(midp::Graphics* g, int a, int b) {
  if (failed_) {
    failure_.draw(g, b + width_ / 2, a + 442, CENTRE);
    return;
  }
  if (getList(index_, friends_) == nullptr) return;
  Window::render(g, a, b);
  if (TextManager* text = TextManager::getDefault(); text && g) {
    AppEngine* e = AppEngine::getCanvas();
    const int h = e && e->getHeight() > 0 ? e->getHeight() : SCREEN_HEIGHT;
    text->drawString(g, FOOTER, 9, 30, h - 50, LEFT_BASELINE);
  }
}

// ---- the window

int LeaderboardWindow::getItemCount() {
  LevelData* data = AppEngine::getLevelData();
  int n = 0;
  for (int j = 0; j < data->getLevelNum(); ++j) n += offered(data, j) ? 1 : 0;
  return n;
}

LeaderboardWindow::LeaderboardWindow()
    : Window(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT), close_(CLOSE), friendsButton_(FRIENDS), globalButton_(GLOBAL),
      frame_(16, 220, SCREEN_WIDTH - 32, 412), list_(*this, 38, 280, SCREEN_WIDTH - 56, 350) {
  close_.setPosition(width_ - close_.getWidth() - 69, height_ - close_.getHeight() - 36);
  friendsButton_.setPosition(-3000, -3000);
  globalButton_.setPosition(-3000, -3000);
  if (TextManager* text = TextManager::getDefault()) {
    if (midp::String* t = text->getString(TITLE)) title_ = t->toUpperCase();
    if (midp::String* s = text->getString(SUBTITLE)) subtitle_ = s->toUpperCase();
  }
  const int notch = width_ - 310;
  slider_.setLooped(false);
  slider_.setDimensions(notch, 155);
  slider_.setNotchWidth(notch);
  slider_.setRenderExtra(1);
  slider_.setPosition((width_ - notch) / 2, 64);
  LevelData* data = AppEngine::getLevelData();
  for (int j = 0; j < data->getLevelNum(); ++j)
    if (offered(data, j)) {
      slider_.addItem(new LeaderboardChapterItem(*data->getLevel(j)));
      levels_.push_back(j);
    }
  const int sy = slider_.getY(), sh = slider_.getHeight();
  left_.setPosition(slider_.getX() - 64 - left_.getWidth(), sy + (sh - left_.getHeight()) / 2);
  right_.setPosition(slider_.getX() + slider_.getWidth() + 64, sy + (sh - right_.getHeight()) / 2);
  left_.setEnabled(slider_.canPrev());
  right_.setEnabled(slider_.canNext());
  // The first chapter's board is asked for as the window opens.
  if (!levels_.empty()) list_.SetListIdx(0, friends_);
}

int LeaderboardWindow::levelOfNotch(int notch) const {
  return notch >= 0 && notch < static_cast<int>(levels_.size()) ? levels_[static_cast<size_t>(notch)] : -1;
}

void LeaderboardWindow::update(int dt) {
  slider_.update(dt);
  left_.setEnabled(slider_.canPrev());
  right_.setEnabled(slider_.canNext());
  list_.update(dt);
  if (slider_.getSelectedNotch() != shown_) {
    shown_ = slider_.getSelectedNotch();
    list_.SetListIdx(shown_, friends_);
  }
}

void LeaderboardWindow::render(midp::Graphics* g, int a, int b) {
  close_.render(g, a, b);
  friendsButton_.render(g, a, b);
  globalButton_.render(g, a, b);
  TextManager* text = TextManager::getDefault();
  if (text && g) {
    if (title_) text->drawString(g, title_, 16, 155, 80, LEFT_TOP);
    if (subtitle_) text->drawString(g, subtitle_, 17, 155, 73, LEFT_BOTTOM);
  }
  slider_.render(g, a, b);
  left_.render(g, a, b);
  right_.render(g, a, b);
  frame_.render(g, a, b);
  if (slider_.isIdle()) list_.render(g, a, b);
  if (text && g) {
    const int y = frame_.getY() + 24, x = list_.getX();
    text->drawString(g, HEAD_RANK, HEAD_FONT, x + 20, y, LEFT_TOP);
    text->drawString(g, HEAD_NAME, HEAD_FONT, x + 100, y, LEFT_TOP);
    text->drawString(g, HEAD_TIME, HEAD_FONT, x + 730, y, LEFT_TOP);
  }
}

bool LeaderboardWindow::pointerPressed(int x, int y, int pointer) {
  if (slider_.contains(x, y)) {
    slider_.pointerPressed(slider_.toRelativeX(x), y, pointer);
  } else {
    for (Button* button : std::initializer_list<Button*>{&left_, &right_, &close_, &globalButton_, &friendsButton_})
      if (button->contains(x, y)) {
        button->pointerPressed(x, y, pointer);
        break;
      }
  }
  if (list_.contains(x, y)) list_.pointerPressed(list_.toRelativeX(x), list_.toRelativeY(y), pointer);
  return true;
}

bool LeaderboardWindow::pointerDragged(int x, int y, int pointer) {
  dragged_ = true;
  if (slider_.contains(x, y))
    slider_.pointerDragged(slider_.toRelativeX(x), y, pointer);
  else if (slider_.isDragging())
    slider_.pointerReleased(slider_.toRelativeX(x), y, pointer);
  for (Button* button : std::initializer_list<Button*>{&left_, &right_, &close_, &globalButton_, &friendsButton_})
    if (button->isPressed() && !button->contains(x, y)) {
      button->unpress();
      break;
    }
  if (list_.contains(x, y)) list_.pointerDragged(list_.toRelativeX(x), list_.toRelativeY(y), pointer);
  return true;
}

bool LeaderboardWindow::pointerReleased(int x, int y, int pointer) {
  if (slider_.contains(x, y)) slider_.pointerReleased(slider_.toRelativeX(x), y, pointer);
  if (left_.contains(x, y)) {
    slider_.prev();
    left_.pointerReleased(x, y, pointer);
  } else if (left_.isPressed()) {
    left_.unpress();
  }
  if (right_.contains(x, y)) {
    slider_.next();
    right_.pointerReleased(x, y, pointer);
  } else if (right_.isPressed()) {
    right_.unpress();
  }
  if (close_.contains(x, y)) {
    close_.pointerReleased(x, y, pointer);
    close(3);
  }
  if (globalButton_.contains(x, y) || friendsButton_.contains(x, y)) {
    friends_ = friendsButton_.contains(x, y);
    list_.SetListIdx(0, friends_);
    slider_.setTargetNotch(0);
  }
  if (list_.contains(x, y) && !dragged_) list_.pointerReleased(list_.toRelativeX(x), list_.toRelativeY(y), pointer);
  dragged_ = false;
  return true;
}

}  // namespace UI
