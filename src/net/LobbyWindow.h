#pragma once
// The lobby: the game window of the multiplayer menu. The player picks split screen on this
// machine, hosts an online room and reads its code out, or types a friend's code to join; the
// window tells the session's state in words, the opponent, the pings and, for the guest, what the
// host looks at and how far its player level has come. Runs on the game thread.
#include <cstdint>
#include <string>

#include "game/TextManager.h"
#include "game/ui/Window.h"

namespace port::net {

class LobbyWindow : public UI::TitledWindow {
 public:
  LobbyWindow();
  ~LobbyWindow() override;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using UI::TitledWindow::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;

  // For tests: the status text and the buttons shown.
  std::string statusText() const { return status_; }
  // The text id the status begins with (-1 none).
  int statusId() const { return statusId_; }
  bool typing() const { return typing_; }
  const std::string& enteredCode() const { return code_; }
  enum ButtonIndex { hostButton, splitButton, joinButton, continueButton, confirmButton, backButton, buttonCount };
  UI::MajorButton& button(int index) { return *buttons_[index]; }
  bool shown(int index) const { return shown_[index]; }
  void refresh(bool force);

 private:
  void showButtons(bool hostAndSplit, bool join, bool cont, bool confirm);
  void place(int index, bool show);
  void setStatus(int id, const std::string& text);
  void back();
  void stopTyping();
  std::string extraLine() const;

  UI::MajorButton* buttons_[buttonCount] = {};
  bool shown_[buttonCount] = {};
  bool typing_ = false;
  int caretMs_ = 0;
  int disabledReason_ = -1;
  int statusId_ = -1;
  std::string code_;
  int lastState_ = -1;
  std::string lastCode_, lastPeer_, lastExtra_;
  int lastError_ = -1;
  std::string lastBottom_;
  std::string heading_, codeLine_, status_, bottom_;
  midp::ReferenceCountedPointer<midp::String> headingString_, codeString_, bottomString_;
  WrappedString wrapped_;
};

// Makes the lobby (split screen not chosen).
LobbyWindow* createLobbyWindow();
bool splitScreenChosen();

// A runtime string and back, in UTF-8.
std::string utf8(midp::String* text);
midp::String* fromUtf8(const std::string& bytes);

// The lobby's texts, open to tests.
namespace lobby {
// What typing leaves of a code: ASCII letters and digits, upper-cased, at most 8.
std::string codeOf(const std::string& typed);
// The status text id of a session error (1 to 12; 2443 for any other).
int errorTextId(int error);
// The rivals time limit's text id.
int rivalsLimitTextId(int32_t ms);
}  // namespace lobby

}  // namespace port::net
