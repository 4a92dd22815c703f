#pragma once
// The windows of the online challenges and of posting a run: the friend to challenge (a list of
// the account's friends on the service), the confirmation of a challenge from a leaderboard, a
// challenge another player sent (accept, decline, decline all) and the offer to post a time.
// They only ask and choose; the scenes act on their results.
#include <string>
#include <vector>

#include "game/TextManager.h"
#include "game/ui/ConfirmationWindow.h"
#include "game/ui/Controls.h"
#include "game/ui/Window.h"
#include "online/Brevon.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Image.h"

namespace UI {

class ChallengeUserWindow;

// The valid users of the friends list, one 56-pixel row each, drawn once into an image.
class ChallengeUserList : public WindowElement {
 public:
  static constexpr int ROW = 56, FONT = 2, TEXT_X = 60;
  ChallengeUserList(ChallengeUserWindow& owner, midp::SafeReferenceCountedPointer<Brevon::GetUserListRequest> request,
                    int width);
  ~ChallengeUserList() override = default;
  void update(int) override {}
  void render(midp::Graphics* g, int a, int b) override;
  bool pointerReleased(int x, int y, int pointer) override;
  int getRowCount() const { return static_cast<int>(userIds_.size()); }
  std::vector<std::string> const& getUserIds() const { return userIds_; }
  int getSelectedRow() const { return selected_; }
  midp::Image* getImage() const { return image_; }

 private:
  ChallengeUserWindow& owner_;
  midp::ReferenceCountedPointer<midp::Image> image_;
  std::vector<midp::ReferenceCountedPointer<midp::WebImage>> pictures_;
  int selected_ = -1;
  bool effectStarted_ = false;
  std::vector<std::string> userIds_;
};

class ChallengeUserListWindow : public Window {
 public:
  ChallengeUserListWindow(ChallengeUserWindow& owner, int x, int y, int width, int height);
  ~ChallengeUserListWindow() override = default;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  void userListFinishedLoading();
  ChallengeUserList* getList() const { return list_; }

 private:
  ChallengeUserWindow& owner_;
  ChallengeUserList* list_ = nullptr;  // the window's element once built
  midp::SafeReferenceCountedPointer<Brevon::GetUserListRequest> request_;
};

// Picking a friend closes with 1 (the recipient is in the game scene); back closes with 2.
class ChallengeUserWindow : public Window {
 public:
  static constexpr int BACK = 2095, TITLE = 2349, HINT = 2398;
  ChallengeUserWindow();
  ~ChallengeUserWindow() override = default;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  MajorButton& getBackButton() { return back_; }
  BorderedElement& getFrame() { return frame_; }
  ChallengeUserListWindow& getListWindow() { return list_; }

 private:
  MajorButton back_;
  BorderedElement frame_;
  ChallengeUserListWindow list_;
  bool dragged_ = false;
};

// Yes (1) plays the challenge from a leaderboard, no (2) goes back to it.
class ChallengeConfirm : public ConfirmationWindow {
 public:
  ChallengeConfirm() : ConfirmationWindow(2412, 2053, 2054) {}
  ~ChallengeConfirm() override = default;
};

// A received challenge: accept (1), decline (2) or decline all waiting (3).
class PendingChallengeWindow : public Window {
 public:
  static constexpr int QUESTION = 2407, ACCEPT = 2408, DECLINE = 2409, DECLINE_ALL = 2410, COUNT_LINE = 2406,
                       FONT = 2;
  PendingChallengeWindow(std::string challengeId, std::string const& alert);
  ~PendingChallengeWindow() override = default;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  std::string const& getChallengeID() const { return challengeId_; }
  BorderedElement& getFrame() { return frame_; }
  MajorButton& getAcceptButton() { return accept_; }
  MajorButton& getDeclineButton() { return decline_; }
  MajorButton& getDeclineAllButton() { return declineAll_; }
  // The line saying how many more wait, null when none does.
  midp::String* countLine();

 private:
  std::string challengeId_;
  BorderedElement frame_;
  WrappedString alert_, question_;
  MajorButton accept_, decline_, declineAll_;
};

// Whether to post the run: yes answers, shows the posting text for one drawing and closes with 1
// there; no closes with 2.
class UploadConfirmationWindow : public Window {
 public:
  static constexpr int TEXT = 2341, POSTING = 2346, YES = 2053, NO = 2054;
  UploadConfirmationWindow();
  ~UploadConfirmationWindow() override = default;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  int getAnswer() const { return answer_; }
  BorderedElement& getFrame() { return frame_; }
  MajorButton& getYesButton() { return yes_; }
  MajorButton& getNoButton() { return no_; }
  WrappedString const& getText() const { return text_; }

 private:
  void placeFrame();
  BorderedElement frame_;
  int font_ = 2;
  WrappedString text_;
  MajorButton no_, yes_, yes2_;
  int answer_ = 0;
};

}  // namespace UI
