#include "game/ui/ChallengeWindows.h"

#include <algorithm>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/Scene.h"
#include "online/PlatformStubs.h"
#include "runtime/display/Graphics.h"
#include "runtime/thread/Thread.h"

namespace UI {

namespace {

constexpr int LEFT_TOP = 1 | 8, CENTRE_TOP = 2 | 8, LEFT_VCENTRE = 1 | 16;

int lineHeight(int font) {
  TextManager* text = TextManager::getDefault();
  return text ? text->getLineHeight(font) : 0;
}

UI::WindowStore* store() {
  AppEngine* e = AppEngine::getCanvas();
  return e ? e->getWindowStore() : nullptr;
}

// A row band: pale blue for the first, third, … row, white for the others, both half transparent.
void band(midp::Graphics* g, int row, int y, int width, int height) {
  if (row % 2 == 0)
    g->setColor(212, 232, 255, 127);
  else
    g->setColor(255, 255, 255, 127);
  g->fillRect(0, y, width, height);
}

// The first of the buttons that holds the point gets the press.
void pressFirst(std::initializer_list<MajorButton*> buttons, int x, int y, int pointer) {
  for (MajorButton* b : buttons)
    if (b->contains(x, y)) {
      b->pointerPressed(x, y, pointer);
      return;
    }
}

void unpressLeft(std::initializer_list<MajorButton*> buttons, int x, int y) {
  for (MajorButton* b : buttons)
    if (b->isPressed() && !b->contains(x, y)) b->unpress();
}

}  // namespace

// ---- the friend to challenge

ChallengeUserList::ChallengeUserList(ChallengeUserWindow& owner,
                                     midp::SafeReferenceCountedPointer<Brevon::GetUserListRequest> request, int width)
    : WindowElement(0, 0, width, 0), owner_(owner) {
  Brevon::GetUserListRequest* users = request.unsafeGetWrappedPointer();
  const int n = users ? users->Size() : 0;
  int count = 0;
  for (int i = 0; i < n; ++i)
    if (Brevon::User* u = users->GetBrevonUser(i); u && u->IsValid()) ++count;
  if (count == 0 || width <= 0) return;
  image_ = midp::Image::createImage(width, ROW * count);
  midp::ReferenceCountedPointer<midp::Graphics> g(image_->getGraphics());
  g->setClip(0, 0, width, ROW * count);
  TextManager* text = TextManager::getDefault();
  int row = 0;
  for (int i = 0; i < n; ++i) {
    Brevon::User* u = users->GetBrevonUser(i);
    if (u == nullptr || !u->IsValid()) continue;
    const int y0 = ROW * row;
    FBFriend const& social = FBConnection::GetFriend(i);
    if (!social.GetPicURL().empty()) {
      midp::ReferenceCountedPointer<midp::String> url(newGameString(social.GetPicURL()));
      pictures_.emplace_back(new midp::WebImage(url));
    } else {
      pictures_.emplace_back(nullptr);
    }
    std::string name = u->GetDisplayName();
    if (!social.GetName().empty()) name = social.GetName() + " (" + u->GetDisplayName() + ")";
    band(g, row, y0, width, ROW);
    if (text) {
      midp::ReferenceCountedPointer<midp::String> s(newGameString(name));
      text->drawString(g, s, FONT, TEXT_X, y0 + ROW / 2, LEFT_VCENTRE);
    }
    userIds_.push_back(u->GetBrevonID());
    ++row;
  }
  height_ = ROW * count;
}

void ChallengeUserList::render(midp::Graphics* g, int a, int b) {
  if (g == nullptr) return;
  UI::WindowStore* s = store();
  const bool bursting = s != nullptr && s->getButtonEffect().isAnimating();
  if (image_ && !(selected_ >= 0 && bursting)) {
    g->drawImage(image_, b, a, LEFT_TOP);
    for (size_t j = 0; j < pictures_.size(); ++j)
      if (pictures_[j] && pictures_[j]->GetResult() == midp::WebImage::kReady)
        g->drawImage(pictures_[j], b + 5, a + 3 + ROW * static_cast<int>(j), LEFT_TOP);
    const int focus = menuFocusHooks().challengeFocusRow();
    if (focus >= 0) {
      g->setColor(224, 32, 32, 96);
      g->fillRect(b, a + ROW * focus, width_, ROW);
    }
  }
  if (selected_ >= 0 && !effectStarted_ && s != nullptr) {
    s->getButtonEffect().play(b + x_ + width_ / 2, a + ROW * selected_ + y_ + ROW / 2);
    effectStarted_ = true;
  }
}

bool ChallengeUserList::pointerReleased(int, int y, int) {
  const int row = y / ROW;
  selected_ = row;
  if (row < 0 || row >= getRowCount()) return false;
  AppEngine* e = AppEngine::getCanvas();
  if (SceneGame* game = e ? e->getSceneGame() : nullptr) game->challengeRecipient = userIds_[static_cast<size_t>(row)];
  owner_.close(3);
  return true;
}

ChallengeUserListWindow::ChallengeUserListWindow(ChallengeUserWindow& owner, int x, int y, int width, int height)
    : Window(x, y, width, height), owner_(owner) {
  std::vector<int64_t> ids;
  FBConnection::GetFriendIDs(ids);
  request_.reset(new Brevon::GetUserListRequest(ids));
  if (UI::WindowStore* s = store()) s->getNetworkWaitEffect().play(x + width / 2, y + height / 2);
}

// A failed request keeps the wait effect going until the player goes back.
void ChallengeUserListWindow::update(int dt) {
  Window::update(dt);
  if (list_ != nullptr) return;
  if (request_ && request_->GetResult() == 1)
    userListFinishedLoading();
  else
    midp::Thread::yield();
}

void ChallengeUserListWindow::userListFinishedLoading() {
  list_ = new ChallengeUserList(owner_, request_, getClientWidth() - 32);
  addElement(list_);
  if (UI::WindowStore* s = store()) s->getNetworkWaitEffect().stop();
}

void ChallengeUserListWindow::render(midp::Graphics* g, int a, int b) {
  if (list_ != nullptr) Window::render(g, a, b);
}

ChallengeUserWindow::ChallengeUserWindow()
    : back_(BACK), frame_(50, 70, SCREEN_WIDTH - 100, SCREEN_HEIGHT - 140),
      list_(*this, 50, 80, SCREEN_WIDTH - 100, SCREEN_HEIGHT - 150) {
  back_.setPosition(width_ - back_.getWidth() - 5, height_ - back_.getHeight() - 5);
}

void ChallengeUserWindow::update(int dt) { list_.update(dt); }

void ChallengeUserWindow::render(midp::Graphics* g, int a, int b) {
  back_.render(g, a, b);
  frame_.render(g, a, b);
  if (TextManager* text = TextManager::getDefault(); text && g) {
    text->drawString(g, TITLE, 16, 5, lineHeight(17) + 7, LEFT_TOP);
    text->drawString(g, HINT, 2, width_ / 2, frame_.getY() + 5, CENTRE_TOP);
  }
  list_.render(g, a, b);
}

bool ChallengeUserWindow::pointerPressed(int x, int y, int pointer) {
  if (back_.contains(x, y)) back_.pointerPressed(x, y, pointer);
  if (list_.contains(x, y)) list_.pointerPressed(list_.toRelativeX(x), list_.toRelativeY(y), pointer);
  return true;
}

bool ChallengeUserWindow::pointerDragged(int x, int y, int pointer) {
  dragged_ = true;
  if (back_.isPressed() && !back_.contains(x, y)) back_.unpress();
  if (list_.contains(x, y)) list_.pointerDragged(list_.toRelativeX(x), list_.toRelativeY(y), pointer);
  return true;
}

bool ChallengeUserWindow::pointerReleased(int x, int y, int pointer) {
  if (back_.contains(x, y)) {
    back_.pointerReleased(x, y, pointer);
    close(2);
    if (UI::WindowStore* s = store(); s && s->getNetworkWaitEffect().isAnimating()) s->getNetworkWaitEffect().stop();
  } else if (back_.isPressed()) {
    back_.unpress();
  }
  if (list_.contains(x, y) && !dragged_ &&
      list_.pointerReleased(list_.toRelativeX(x), list_.toRelativeY(y), pointer))
    close(1);
  dragged_ = false;
  return true;
}

// ---- a received challenge

PendingChallengeWindow::PendingChallengeWindow(std::string challengeId, std::string const& alert)
    : challengeId_(std::move(challengeId)), frame_(50, 0, SCREEN_WIDTH - 100, 0), accept_(ACCEPT), decline_(DECLINE),
      declineAll_(DECLINE_ALL) {
  midp::ReferenceCountedPointer<midp::String> text(newGameString(alert));
  alert_.wrapString(text, FONT, frame_.getWidth() - 60);
  question_.wrapString(QUESTION, FONT, frame_.getWidth() - 60);
  const int h = alert_.getWrappedTextHeight() + question_.getWrappedTextHeight() + lineHeight(FONT) + 40;
  frame_.setDimensions(frame_.getWidth(), h);
  frame_.setY((height_ - h) / 2);
  declineAll_.setPosition(width_ - declineAll_.getWidth() - 10, height_ - declineAll_.getHeight() - 10);
  decline_.setPosition(declineAll_.getX() - 20 - decline_.getWidth(), declineAll_.getY());
  accept_.setPosition(decline_.getX() - 20 - accept_.getWidth(), declineAll_.getY());
}

midp::String* PendingChallengeWindow::countLine() {
  AppEngine* e = AppEngine::getCanvas();
  TextManager* text = TextManager::getDefault();
  const int more = e ? e->getPendingChallengeCount() - 1 : 0;
  if (more <= 0 || text == nullptr) return nullptr;
  midp::ReferenceCountedPointer<midp::String> n(midp::String::valueOf(more));
  return TextManager::replaceFirst(text->getString(COUNT_LINE), n);
}

void PendingChallengeWindow::render(midp::Graphics* g, int a, int b) {
  frame_.render(g, a, b);
  if (g != nullptr) {
    const int fy = frame_.getY(), ah = alert_.getWrappedTextHeight();
    alert_.draw(g, width_ / 2, fy + 10, CENTRE_TOP);
    question_.draw(g, width_ / 2, fy + ah + 30, CENTRE_TOP);
    midp::ReferenceCountedPointer<midp::String> line(countLine());
    if (TextManager* text = TextManager::getDefault(); text && line) {
      const int w = text->getStringWidth(line, FONT);
      text->drawString(g, line, FONT, frame_.getX() + frame_.getWidth() - w - 10,
                       fy + ah + question_.getWrappedTextHeight() + 40, LEFT_TOP);
    }
  }
  declineAll_.render(g, a, b);
  decline_.render(g, a, b);
  accept_.render(g, a, b);
}

bool PendingChallengeWindow::pointerPressed(int x, int y, int pointer) {
  pressFirst({&declineAll_, &decline_, &accept_}, x, y, pointer);
  return true;
}

bool PendingChallengeWindow::pointerDragged(int x, int y, int) {
  unpressLeft({&declineAll_, &decline_, &accept_}, x, y);
  return true;
}

bool PendingChallengeWindow::pointerReleased(int x, int y, int pointer) {
  struct Choice {
    MajorButton* button;
    int result;
  } const choices[] = {{&declineAll_, 3}, {&decline_, 2}, {&accept_, 1}};
  for (Choice const& c : choices)
    if (c.button->contains(x, y)) {
      c.button->pointerReleased(x, y, pointer);
      close(c.result);
      return true;
    }
  for (Choice const& c : choices)
    if (c.button->isPressed()) c.button->unpress();
  return true;
}

// ---- posting a run

UploadConfirmationWindow::UploadConfirmationWindow()
    : frame_(46, 0, SCREEN_WIDTH - 92, 0), no_(NO), yes_(YES), yes2_(YES) {
  text_.wrapString(TEXT, font_, width_ - 142);
  placeFrame();
  no_.setPosition(width_ - no_.getWidth() - 8, height_ - no_.getHeight() - 5);
  yes_.setPosition(width_ - no_.getWidth() - yes_.getWidth() - 16, no_.getY());
  yes2_.setPosition(-1000, -1000);
}

void UploadConfirmationWindow::placeFrame() {
  const int th = text_.getWrappedTextHeight();
  frame_.setY((height_ - th - 50) / 2);
  frame_.setHeight(th + 50);
}

void UploadConfirmationWindow::render(midp::Graphics* g, int a, int b) {
  if (answer_ == 0) {
    frame_.render(g, a, b);
    if (g) text_.draw(g, frame_.getX() + 20, frame_.getY() + 25, LEFT_TOP);
    no_.render(g, a, b);
    yes_.render(g, a, b);
    yes2_.render(g, a, b);
    return;
  }
  text_.wrapString(POSTING, font_, width_ - 142);
  placeFrame();
  frame_.render(g, a, b);
  if (g) text_.draw(g, width_ / 2, frame_.getY() + 25, CENTRE_TOP);
  close(1);
}

bool UploadConfirmationWindow::pointerPressed(int x, int y, int pointer) {
  pressFirst({&yes_, &yes2_, &no_}, x, y, pointer);
  return true;
}

bool UploadConfirmationWindow::pointerDragged(int x, int y, int) {
  unpressLeft({&yes_, &yes2_, &no_}, x, y);
  return true;
}

bool UploadConfirmationWindow::pointerReleased(int x, int y, int pointer) {
  if (yes_.contains(x, y)) {
    answer_ = 2;
    yes_.pointerReleased(x, y, pointer);
  } else if (yes2_.contains(x, y)) {
    answer_ = 3;
    yes2_.pointerReleased(x, y, pointer);
  } else if (no_.contains(x, y)) {
    no_.pointerReleased(x, y, pointer);
    close(2);
  } else {
    for (MajorButton* b : {&yes_, &yes2_, &no_})
      if (b->isPressed()) b->unpress();
  }
  return true;
}

}  // namespace UI
