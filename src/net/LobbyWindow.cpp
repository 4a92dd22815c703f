// The lobby window over the session: its texts by state, the code entry, the buttons and the
// guest's line about the host's choice and player level.
#include "net/LobbyWindow.h"

#include <cctype>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameStrings.h"
#include "game/Scene.h"
#include "net/LevelTransfer.h"
#include "net/Race.h"
#include "net/RaceDisplay.h"
#include "net/Session.h"
#include "net/Transport.h"
#include "online/Http.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/TextField.h"

namespace port::net {

namespace {

constexpr int kTitle = 2352;
constexpr int kButtonText[LobbyWindow::buttonCount] = {2432, 2492, 2433, 2434, 2094, 2095};
constexpr int kIdle = 2435, kCodeHeading = 2436, kHostWaiting = 2437, kTypingHeading = 2438, kConnecting = 2439,
              kConnected = 2440, kYouHost = 2441, kYouGuest = 2442, kUnknownError = 2443, kOffline = 2454;
constexpr int kErrorTexts[12] = {2451, 2452, 2453, 2454, 2455, 2456, 2457, 2458, 2459, 2443, 2460, 2490};
constexpr int kHostRace = 2369, kHostRivals = 2370, kLevelComing = 2505, kLevelFailed = 2506;
constexpr int kServerPing = 2525, kPeerPing = 2526;
constexpr int kFont = 2, kCodeFont = 28, kCodeLimit = 8;
constexpr int kEnter = 13, kEscape = 27;
constexpr int kResultChoose = 3, kResultBack = 2, kResultJoined = 0;

bool s_splitScreen = false;

std::string text(int id) {
  TextManager* t = TextManager::getDefault();
  return t ? t->getText(id) : std::string();
}

}  // namespace

namespace lobby {

std::string codeOf(const std::string& typed) {
  std::string out;
  for (unsigned char c : typed) {
    if (c >= 0x80 || !std::isalnum(c)) continue;
    if (out.size() >= static_cast<size_t>(kCodeLimit)) break;
    out.push_back(static_cast<char>(std::toupper(c)));
  }
  return out;
}

int errorTextId(int error) { return error >= 1 && error <= 12 ? kErrorTexts[error - 1] : kUnknownError; }

int rivalsLimitTextId(int32_t ms) { return ms <= 120000 ? 2382 : ms < 300000 ? 2383 : 2384; }

}  // namespace lobby

std::string utf8(midp::String* t) { return t ? gameStringUtf8(t) : std::string(); }
midp::String* fromUtf8(const std::string& bytes) { return newGameString(bytes); }

LobbyWindow::LobbyWindow() : UI::TitledWindow(kTitle, -1), wrapped_(TextManager::getDefault()) {
  closeButton_.setPosition(-3000, -3000);
  frame_.setPosition(70, 190);
  frame_.setDimensions(getWidth() - 140, getHeight() - 350);
  for (int i = 0; i < buttonCount; ++i) buttons_[i] = new UI::MajorButton(kButtonText[i]);
  buttons_[backButton]->setPosition(getWidth() - buttons_[backButton]->getWidth() - 69,
                                    getHeight() - buttons_[backButton]->getHeight() - 36);
  place(backButton, true);
  s_splitScreen = false;
  refresh(true);
}

LobbyWindow::~LobbyWindow() {
  ostrel_line_close(this);
  for (int i = 0; i < buttonCount; ++i) {
    if (shown_[i]) removeElement(buttons_[i]);
    delete buttons_[i];
  }
}

void LobbyWindow::place(int index, bool show) {
  if (shown_[index] == show) return;
  shown_[index] = show;
  if (show) addElement(buttons_[index]);
  else removeElement(buttons_[index]);
}

void LobbyWindow::showButtons(bool hostAndSplit, bool join, bool cont, bool confirm) {
  if (hostAndSplit || join) {
    const bool online = port::online::available();
    buttons_[hostButton]->setEnabled(online);
    buttons_[joinButton]->setEnabled(online);
    disabledReason_ = online ? -1 : kOffline;
  }
  buttons_[splitButton]->setEnabled(true);
  place(hostButton, hostAndSplit);
  place(splitButton, hostAndSplit);
  place(joinButton, join);
  place(continueButton, cont);
  place(confirmButton, confirm);
  place(backButton, true);
  int x = buttons_[backButton]->getX();
  const int y = buttons_[backButton]->getY();
  for (int i : {confirmButton, continueButton, joinButton, hostButton, splitButton}) {
    if (!shown_[i]) continue;
    x -= buttons_[i]->getWidth() + 16;
    buttons_[i]->setPosition(x, y);
  }
}

void LobbyWindow::setStatus(int id, const std::string& t) {
  statusId_ = id;
  status_ = t;
  midp::ReferenceCountedPointer<midp::String> s(fromUtf8(t));
  wrapped_.wrapString(static_cast<midp::String*>(s), kFont, getWidth() - 80);
}

std::string LobbyWindow::extraLine() const {
  const SessionInfo info = sessionInfo();
  if (info.host || info.state != 4) return {};
  std::string extra;
  HostBrowsing b;
  LevelData* data = AppEngine::getLevelData();
  if (raceHostBrowsing(&b) && data && b.level < data->getLevelNum()) {
    extra = text(b.raceMode ? kHostRace : kHostRivals) + " — ";
    if (!b.itemName.empty()) {
      extra += b.itemName;
    } else if (Level* l = data->getLevel(b.level)) {
      extra += text(l->getName());
    }
    if (!b.raceMode && b.timeLimitMs > 0) extra += " — " + text(lobby::rivalsLimitTextId(b.timeLimitMs));
  }
  int percent = -1;
  bool failed = false;
  if (raceGettingLevel(&percent, &failed)) {
    std::string line = failed ? text(kLevelFailed) : text(kLevelComing);
    if (!failed && percent >= 0) {
      line += ' ';
      line += std::to_string(percent);
      line += '%';
    }
    extra += (extra.empty() ? "" : "\n") + line;
  }
  return extra;
}

void LobbyWindow::refresh(bool force) {
  const SessionInfo info = sessionInfo();
  const std::string extra = extraLine();
  const int error = static_cast<int>(info.error);
  if (!force && info.state == lastState_ && info.code == lastCode_ && info.peerName == lastPeer_ &&
      error == lastError_ && extra == lastExtra_)
    return;
  if (typing_) {
    heading_ = text(kTypingHeading);
    codeLine_ = code_;
    setStatus(-1, "");
    showButtons(false, false, false, !code_.empty());
  } else {
    lastState_ = info.state, lastCode_ = info.code, lastPeer_ = info.peerName, lastError_ = error, lastExtra_ = extra;
    heading_.clear();
    codeLine_.clear();
    switch (info.state) {
      case 0:
        setStatus(kIdle, text(kIdle));
        showButtons(true, true, false, false);
        break;
      case 1:
      case 2:
        if (info.host && !info.code.empty()) {
          heading_ = text(kCodeHeading);
          codeLine_ = info.code;
          setStatus(kHostWaiting, text(kHostWaiting));
        } else {
          setStatus(kConnecting, text(kConnecting));
        }
        showButtons(false, false, false, false);
        break;
      case 3:
        setStatus(kConnecting, text(kConnecting));
        showButtons(false, false, false, false);
        break;
      case 4: {
        std::string s = replaced(text(kConnected), "{name}", info.peerName) + "\n" + text(info.host ? kYouHost : kYouGuest);
        if (!extra.empty()) s += "\n" + extra;
        setStatus(kConnected, s);
        showButtons(false, false, info.host, false);
        break;
      }
      default:
        setStatus(lobby::errorTextId(error), text(lobby::errorTextId(error)));
        showButtons(true, true, false, false);
        break;
    }
  }
  headingString_ = heading_.empty() ? nullptr : fromUtf8(heading_);
  codeString_ = codeLine_.empty() ? nullptr : fromUtf8(codeLine_);
}

void LobbyWindow::stopTyping() {
  typing_ = false;
  ostrel_line_close(this);
}

void LobbyWindow::back() {
  if (typing_) {
    stopTyping();
    refresh(true);
  } else if (sessionInfo().state != 0) {
    sessionClose();
    refresh(true);
  } else {
    close(kResultBack);
  }
}

void LobbyWindow::update(int dt) {
  auto activated = [&](int i) {
    if (!shown_[i] || !buttons_[i]->isActivated()) return false;
    buttons_[i]->reset();
    return true;
  };
  if (activated(backButton)) {
    back();
    return;
  }
  if (typing_) {
    caretMs_ += dt;
    int key = 0;
    const char* line = ostrel_line(this, kCodeLimit, &key);
    const std::string code = lobby::codeOf(line ? line : "");
    if (code != code_) {
      code_ = code;
      caretMs_ = 0;
      refresh(true);
    }
    if (activated(confirmButton) || key == kEnter) {
      if (!code_.empty()) {
        stopTyping();
        sessionJoin(code_);
        refresh(true);
      }
    } else if (key == kEscape) {
      back();
    }
    return;
  }
  if (activated(hostButton)) {
    sessionHost();
  } else if (activated(splitButton)) {
    sessionClose();
    s_splitScreen = true;
    close(kResultChoose);
    return;
  } else if (activated(joinButton)) {
    typing_ = true;
    code_.clear();
    caretMs_ = 0;
    refresh(true);
    return;
  } else if (activated(continueButton)) {
    s_splitScreen = false;
    close(kResultChoose);
    return;
  }
  const SessionInfo info = sessionInfo();
  RaceChoice choice;
  if (info.state == 4 && info.host) {
    raceBrowsing(true, nullptr, 0, false, "");
  } else if (info.state == 4 && raceChoiceToJoin(&choice)) {
    raceJoined();
    raceApplyChoice(choice);
    if (AppEngine* e = AppEngine::getCanvas())
      if (SceneMenu* menu = e->getSceneMenu()) menu->stateTransitionFade(SceneMenu::MENU_STATE_START_GAME);
    close(kResultJoined);
    return;
  }
  refresh(false);
}

void LobbyWindow::render(midp::Graphics* g, int a, int b) {
  UI::TitledWindow::render(g, a, b);
  TextManager* t = TextManager::getDefault();
  if (!g || !t) return;
  const int centre = getWidth() / 2;
  int statusY = 230;
  g->setColor(255, 255, 255, 255);
  if (headingString_) {
    t->drawString(g, static_cast<midp::String*>(headingString_), kFont, centre, 230, 10);
    const int codeY = t->getLineHeight(kFont) + 238;
    if (codeString_) t->drawString(g, static_cast<midp::String*>(codeString_), kCodeFont, centre, codeY, 10);
    if (typing_ && (caretMs_ / 500) % 2 == 0) {
      const int w = codeString_ ? t->getStringWidth(static_cast<midp::String*>(codeString_), kCodeFont) : 0;
      g->setColor(0, 0, 0, 255);
      g->fillRect(centre + w / 2 + 3, codeY, 3, t->getLineHeight(kCodeFont));
      g->setColor(255, 255, 255, 255);
    }
    statusY = t->getLineHeight(kFont) + t->getLineHeight(kCodeFont) + 262;
  }
  wrapped_.draw(g, centre, statusY, 10);
  std::string bottom;
  if (!typing_) {
    const SessionInfo info = sessionInfo();
    std::string server, peer;
    if (info.signalPing >= 0) server = replaced(text(kServerPing), "{ms}", std::to_string(info.signalPing));
    if (info.ping >= 0)
      peer = replaced(replaced(text(kPeerPing), "{name}", info.peerName.empty() ? "?" : info.peerName), "{ms}",
                      std::to_string(info.ping));
    bottom = server + (!server.empty() && !peer.empty() ? "     " : "") + peer;
  }
  if (bottom != lastBottom_ || !bottomString_) {
    lastBottom_ = bottom;
    bottomString_ = fromUtf8(bottom);
  }
  if (!bottom.empty()) t->drawString(g, static_cast<midp::String*>(bottomString_), kFont, centre, getHeight() - 176, 34);
  UI::Window::render(g, a, b);
}

// Buttons are drawn in the client area: points are taken there too.
bool LobbyWindow::pointerPressed(int x, int y, int pointer) {
  x -= getClientX(), y -= getClientY();
  for (int i = 0; i < buttonCount; ++i) {
    if (!shown_[i] || !buttons_[i]->contains(x, y)) continue;
    if (!buttons_[i]->isEnabled() && disabledReason_ >= 0) {
      setStatus(disabledReason_, text(disabledReason_));
      return true;
    }
    buttons_[i]->pointerPressed(x, y, pointer);
    return true;
  }
  return false;
}

bool LobbyWindow::pointerReleased(int x, int y, int pointer) {
  x -= getClientX(), y -= getClientY();
  bool used = false;
  for (int i = 0; i < buttonCount; ++i) {
    if (!shown_[i]) continue;
    if (buttons_[i]->contains(x, y) && buttons_[i]->isPressed()) {
      buttons_[i]->pointerReleased(x, y, pointer);
      used = true;
    } else if (buttons_[i]->isPressed()) {
      buttons_[i]->unpress();
    }
  }
  return used;
}

bool LobbyWindow::pointerDragged(int x, int y, int) {
  x -= getClientX(), y -= getClientY();
  for (int i = 0; i < buttonCount; ++i)
    if (shown_[i] && buttons_[i]->isPressed() && !buttons_[i]->contains(x, y)) buttons_[i]->unpress();
  return false;
}

LobbyWindow* createLobbyWindow() { return new LobbyWindow(); }
bool splitScreenChosen() { return s_splitScreen; }

}  // namespace port::net
