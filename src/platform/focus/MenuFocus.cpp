// Menu focus over the game's windows, its in-game prompts and its 3D ribbon menus.
#include "platform/focus/MenuFocus.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <typeinfo>

#include "game/AppEngine.h"
#include "game/GameData.h"
#include "game/GameHooks.h"
#include "game/GameScreen.h"
#include "platform/capture/FrameInput.h"
#include "game/GameUI.h"
#include "game/Menu.h"
#include "game/QuadManager.h"
#include "game/Scene.h"
#include "game/SoundManager.h"
#include "game/ui/AboutWindows.h"
#include "game/ui/AchievementWindow.h"
#include "game/ui/ChallengeWindows.h"
#include "game/ui/ChapterSelectWindows.h"
#include "game/ui/ConfirmationWindow.h"
#include "game/ui/EndOfLevelPrompts.h"
#include "game/ui/LeaderboardWindow.h"
#include "game/ui/NotchedSlider.h"
#include "game/ui/OptionsWindows.h"
#include "game/ui/TextEntryWindows.h"
#include "game/ui/UnlockableWindow.h"
#include "game/ui/Window.h"
#include "game/ui/WindowStore.h"
#include "platform/levelswindow/PlayerLevelsWindow.h"
#include "runtime/display/Graphics.h"
#include "runtime/core/Clock.h"

namespace port::platform {

namespace {
constexpr int kBackString = 2095, kHiddenLabel = 2048, kRowHeight = 56, kGameInset = 40, kResume = 2089;

std::atomic<int> s_cmd{0};
std::atomic<int> s_scroll{0};
std::atomic<int> s_steps{0};
std::atomic<bool> s_keyboard{false};
std::atomic<int> s_count{0};
void* s_focus = nullptr;
bool s_frameOn = false;
FocusRect s_frame;
bool s_frameTint = false;
int s_userRow = -1;

Menu* s_zeroMenu = nullptr;
int s_zeroIndex = -1;
bool s_ribbonsSeen = false;
MenuMainSubMenu* s_arm = nullptr;
bool s_pauseNow = false, s_pauseBefore = false, s_pauseFresh = false;

// A multiplayer chapter window whose mode ribbon keys just stepped: once its mode switches, the
// focus goes to the chapter scroller the new mode shows.
UI::ChapterSelectMultiplayerWindow* s_modeWindow = nullptr;
int s_modeWait = 0;
bool s_modeWasRace = false;
constexpr int kModeWaitFrames = 120;

UI::WindowElement* elementOf(Target const& t) {
  switch (t.kind) {
    case TARGET_BUTTON:
    case TARGET_CHECK_BOX:
    case TARGET_SLIDER:
    case TARGET_RIBBON:
    case TARGET_SCROLL_PANE: return static_cast<UI::WindowElement*>(t.element);
    default: return nullptr;
  }
}

bool isMajor(Target const& t) { return dynamic_cast<UI::MajorButton*>(elementOf(t)) != nullptr; }

UI::Window* windowOf(Target const& t) {
  switch (t.kind) {
    case TARGET_GAME_BUTTON:
    case TARGET_SCROLLING_TEXT:
    case TARGET_SOUND_SLIDER: return nullptr;
    default: return static_cast<UI::Window*>(t.owner);
  }
}

// The windows built on a titled window, whose frame top bounds the focus frame.
UI::TitledWindow* titled(UI::Window* w) { return dynamic_cast<UI::TitledWindow*>(w); }

void pressAndRelease(UI::Window* w, int x, int y) {
  if (w == nullptr) return;
  w->pointerPressed(x, y, 0);
  w->pointerReleased(x, y, 0);
}

UI::ChapterArrowedScroller& modeChapters(UI::ChapterSelectMultiplayerWindow& w) {
  return w.isRaceMode() ? w.getRaceScroller() : w.getBagScroller();
}

void pressCentre(UI::Window* w, UI::Button& b) {
  if (b.isEnabled()) pressAndRelease(w, b.getX() + b.getWidth() / 2, b.getY() + b.getHeight() / 2);
}

// A chapter ribbon starts its window's chapter as the start button would; true when t is one.
bool activateChapterRibbon(Target const& t) {
  UI::Window* w = windowOf(t);
  if (auto* cs = dynamic_cast<UI::ChapterSelectWindow*>(w); cs != nullptr && t.element == &cs->getSlider()) {
    if (cs->getSlider().getSelectedItem() != nullptr) pressCentre(cs, cs->getSelectButton());
    return true;
  }
  if (auto* mp = dynamic_cast<UI::ChapterSelectMultiplayerWindow*>(w); mp != nullptr && t.element == &modeChapters(*mp)) {
    if (modeChapters(*mp).getSelectedItem() != nullptr) pressCentre(mp, mp->getGoButton());
    return true;
  }
  return false;
}

void activate(Target const& t) {
  const int cx = t.x + t.w / 2, cy = t.y + t.h / 2;
  switch (t.kind) {
    case TARGET_USER_ROW: {
      auto* w = dynamic_cast<UI::ChallengeUserWindow*>(windowOf(t));
      if (w == nullptr || w->getListWindow().getList() == nullptr) return;
      if (w->getListWindow().getList()->pointerReleased(0, t.index * kRowHeight + kRowHeight / 2, 0)) w->close(1);
      return;
    }
    case TARGET_RIBBON:
      if (activateChapterRibbon(t)) return;
      pressAndRelease(windowOf(t), cx, cy);
      return;
    case TARGET_BUTTON:
    case TARGET_CHECK_BOX: pressAndRelease(windowOf(t), cx, cy); return;
    case TARGET_GAME_BUTTON:
    case TARGET_SCROLLING_TEXT: {
      auto* screen = static_cast<GameScreen*>(t.owner);
      if (screen == nullptr) return;
      const auto state = screen->getState();
      if (t.kind == TARGET_SCROLLING_TEXT || state == GameScreen::STATE_HELP) {
        if (GameUI::ScrollingText* text = screen->getHelpText())
          if (text->pointerReleased(cx, cy, cx, cy, 0) == 1) screen->stateTransition(GameScreen::STATE_PAUSE_MENU);
        return;
      }
      if (state == GameScreen::STATE_MULTIPLAYER_RESULTS && screen->getResults() != nullptr) {
        if (screen->getResults()->pointerReleased(cx, cy, cx, cy, screen) == 1) {
          if (SceneGame* scene = screen->getSceneGame()) {
            scene->setExitState(static_cast<SceneGame::GameState>(17));
            scene->stateTransition(static_cast<SceneGame::GameState>(25));
          }
        }
        return;
      }
      if (state == GameScreen::STATE_SOUND_SETTINGS && screen->getSoundSettings() != nullptr) {
        if (screen->getSoundSettings()->pointerReleased(cx, cy, cx, cy, 0) == 1)
          screen->stateTransition(GameScreen::STATE_PAUSE_MENU);
        return;
      }
      if (GameUI::Confirmation* c = screen->getConfirmation()) {
        const int r = c->pointerReleased(cx, cy, cx, cy, screen);
        if (r == 2) screen->confirmResult(false);
        if (r == 1) screen->confirmResult(true);
      }
      return;
    }
    default: return;
  }
}

bool nudge(Target const& t, int command) {
  if (command != FOCUS_LEFT && command != FOCUS_RIGHT) return false;
  const float d = command == FOCUS_LEFT ? -0.05f : 0.05f;
  switch (t.kind) {
    case TARGET_CHECK_BOX: {
      auto* box = static_cast<UI::CheckBox*>(t.element);
      if ((command == FOCUS_RIGHT) != box->getChecked()) activate(t);
      return true;
    }
    case TARGET_SLIDER: {
      auto* s = static_cast<UI::SliderElement*>(t.element);
      s->setValue(std::clamp(s->getValue() + d, 0.0f, 1.0f));
      return true;
    }
    case TARGET_RIBBON: {
      auto* r = static_cast<UI::NotchedSlider*>(t.element);
      if (command == FOCUS_LEFT && r->canPrev()) return r->prev(), true;
      if (command == FOCUS_RIGHT && r->canNext()) return r->next(), true;
      return false;
    }
    case TARGET_SOUND_SLIDER: {
      auto* s = static_cast<GameUI::SoundSlider*>(t.element);
      const float max = s->getMaximum();
      const float v = std::clamp(s->getValue() + d * max, 0.0f, max);
      s->setValue(v);
      if (AppEngine* engine = AppEngine::getCanvas()) {
        SoundManager* sound = engine->getSoundManager();
        if (t.index == 0) {
          sound->setVolumeMusic(v);
        } else {
          sound->setVolumeSFX(v);
          sound->playEvent(35, 1.0f);
        }
      }
      return true;
    }
    default: return false;
  }
}

// Rules 6 and 7 of the frame: the title window's panel top and the leaderboard's ribbon.
FocusRect windowFrame(std::vector<Target> const& targets, size_t i) {
  FocusRect f = focus::frame(targets, i, &isMajor);
  Target const& t = targets[i];
  UI::Window* w = windowOf(t);
  if (UI::TitledWindow* tw = titled(w)) {
    const int y0 = tw->getFrame().getY() - 4;
    const int top = t.frameW != 0 ? t.frameY : t.y;
    const int h = t.frameW != 0 ? t.frameH : t.h;
    const int mid = (2 * (top + t.offsetY) + h) / 2;
    if (f.y < y0 && y0 < mid) f.h -= y0 - f.y, f.y = y0;
  }
  if (auto* lw = dynamic_cast<UI::LeaderboardWindow*>(w); lw != nullptr && t.element == &lw->getSlider()) {
    auto& l = lw->getLeftArrow();
    auto& r = lw->getRightArrow();
    const int left = l.getX() - 10, right = r.getX() + r.getWidth() + 10;
    const int top = std::min(l.getY(), r.getY()) - 5, bottom = lw->getListWindow().getY() - 3;
    f = {left, top, right - left, bottom - top};
  }
  return f;
}

Target make(UI::WindowElement* e, int kind, UI::Window* owner) {
  Target t;
  t.x = e->getX(), t.y = e->getY(), t.w = e->getWidth(), t.h = e->getHeight();
  t.kind = kind;
  t.element = e;
  t.owner = owner;
  return t;
}

void addButton(std::vector<Target>& targets, UI::Button& b, UI::Window* w, bool back = false) {
  if (!b.isEnabled()) return;
  Target t = make(&b, TARGET_BUTTON, w);
  t.isBack = back || b.getStringId() == kBackString;
  focus::add(targets, t);
}

void markBack(std::vector<Target>& targets, void* element) {
  for (Target& t : targets)
    if (t.element == element) t.isBack = true;
}

bool onScreen(UI::WindowElement const& e) {
  return e.getX() >= -199 && e.getY() >= -199 && e.getWidth() > 0 && e.getHeight() > 0 &&
         e.getX() + e.getWidth() > 0 && e.getY() + e.getHeight() > 0;
}

void addRibbon(std::vector<Target>& targets, UI::NotchedSlider& ribbon, UI::WindowElement& left,
               UI::WindowElement& right, UI::Window* w) {
  if (!focus::add(targets, make(&ribbon, TARGET_RIBBON, w))) return;
  Target& t = targets.back();
  int l = t.x, top = t.y, r = t.x + t.w, b = t.y + t.h;
  for (UI::WindowElement* a : {&left, &right}) {
    if (!onScreen(*a)) continue;
    l = std::min(l, a->getX()), top = std::min(top, a->getY());
    r = std::max(r, a->getX() + a->getWidth()), b = std::max(b, a->getY() + a->getHeight());
  }
  t.frameX = l, t.frameY = top, t.frameW = r - l, t.frameH = b - top;
}

// The kind an element of a window's list is focused as, by its exact class; −1 for none.
int listKind(UI::WindowElement* e) {
  const std::type_info& c = typeid(*e);
  if (c == typeid(LevelRow) || c == typeid(UI::RightArrowButton) || c == typeid(UI::LeftArrowButton) ||
      c == typeid(UI::MajorButton) || c == typeid(UI::Button))
    return TARGET_BUTTON;
  if (c == typeid(UI::CheckBox)) return TARGET_CHECK_BOX;
  if (c == typeid(UI::SliderElement) || c == typeid(UI::HorizontalSliderElement)) return TARGET_SLIDER;
  if (c == typeid(UI::AboutMenuPanel) || c == typeid(UI::LanguagePanel) || c == typeid(UI::UnlockablePanel) ||
      c == typeid(UI::ChapterArrowedScroller) || c == typeid(UI::NotchedSlider))
    return TARGET_RIBBON;
  return -1;
}

// A level row with nothing beside it passes left and right to its window's page arrows (the
// last one listed when there are several).
int rowArrow(std::vector<Target> const& targets, size_t current, int command) {
  Target const& c = targets[current];
  if (c.kind != TARGET_BUTTON || typeid(*elementOf(c)) != typeid(LevelRow)) return -1;
  const std::type_info& arrow = command == FOCUS_RIGHT ? typeid(UI::RightArrowButton) : typeid(UI::LeftArrowButton);
  int found = -1;
  for (size_t i = 0; i < targets.size(); ++i) {
    Target const& t = targets[i];
    if (i != current && t.owner == c.owner && t.kind == TARGET_BUTTON && typeid(*elementOf(t)) == arrow)
      found = static_cast<int>(i);
  }
  return found;
}

UI::Window* scrollPane(UI::Window* w) {
  if (auto* t = dynamic_cast<UI::TextWindow*>(w)) return t->getInner();
  if (auto* a = dynamic_cast<UI::AchievementWindow*>(w)) return &a->getList();
  if (auto* l = dynamic_cast<UI::LeaderboardWindow*>(w)) return &l->getListWindow();
  if (auto* c = dynamic_cast<UI::ChallengeUserWindow*>(w)) {
    UI::ChallengeUserList* list = c->getListWindow().getList();
    if (list != nullptr && list->getRowCount() > 0) return nullptr;
    return &c->getListWindow();
  }
  return nullptr;
}

UI::Window* topmostOpenWindow() {
  AppEngine* engine = AppEngine::getCanvas();
  return engine != nullptr ? engine->getWindowStore()->topmostOpenWindow() : nullptr;
}

}  // namespace

void menuFocusPost(int command) {
  s_cmd.exchange(command);
  s_keyboard.store(true);
}

void menuFocusPointer() { s_keyboard.store(false); }

void menuFocusScroll(int pixels, int notches) {
  s_scroll.fetch_add(pixels);
  s_steps.fetch_add(notches);
}

bool menuFocusActive() { return s_count.load() > 0; }

int menuFocusTakeCommand() { return s_cmd.exchange(0); }

void menuFocusTakeScroll(int* pixels, int* notches) {
  *pixels = s_scroll.exchange(0);
  *notches = s_steps.exchange(0);
}

bool menuFocusKeyboard() { return s_keyboard.load(); }

void menuFocusSetCount(int count) { s_count.store(count); }

void* menuFocusTarget() { return s_keyboard.load() && s_frameOn && s_count.load() > 0 ? s_focus : nullptr; }

void menuFocusSet(void* element) { s_focus = element; }

namespace focus_detail {

void collectWindow(UI::Window* w, std::vector<Target>& targets, int pixels, int notches) {
  // W1: the scroll pane first.
  UI::Window* pane = scrollPane(w);
  if (pane != nullptr) focus::add(targets, make(pane, TARGET_SCROLL_PANE, w));
  // W2: the element list, by exact class.
  const int ox = w->getClientX() + w->getClientOffsetX(), oy = w->getClientY() + w->getClientOffsetY();
  for (int i = 0; i < w->getElementCount(); ++i) {
    UI::WindowElement* e = w->getElement(i);
    if (e == nullptr) continue;
    const int kind = listKind(e);
    if (kind < 0) continue;
    Target t = make(e, kind, w);
    if (kind == TARGET_BUTTON) {
      auto* b = static_cast<UI::Button*>(e);
      if (!b->isEnabled()) continue;
      t.isBack = b->getStringId() == kBackString;
    }
    t.offsetX = ox, t.offsetY = oy;
    focus::add(targets, t);
  }
  // W3: members by window class.
  if (auto* tw = titled(w)) addButton(targets, tw->getCloseButton(), w);
  if (auto* c = dynamic_cast<UI::ConfirmationWindow*>(w)) {
    addButton(targets, c->getFirstButton(), w);
    addButton(targets, c->getSecondButton(), w);
    if (c->getSecondButton().getStringId() >= 0) markBack(targets, &c->getSecondButton());
  }
  if (auto* d = dynamic_cast<UI::TextEntryWindow*>(w)) {
    addButton(targets, d->getOkButton(), w);
    addButton(targets, d->getCancelButton(), w);
  }
  if (auto* cs = dynamic_cast<UI::ChapterSelectWindow*>(w)) {
    addButton(targets, cs->getSelectButton(), w);
    addRibbon(targets, cs->getSlider(), cs->getLeftArrow(), cs->getRightArrow(), w);
  }
  if (auto* mp = dynamic_cast<UI::ChapterSelectMultiplayerWindow*>(w)) {
    const bool solo = levelChoiceHooks().soloBagsChoosing();
    addButton(targets, mp->getGoButton(), w);
    UI::ChapterArrowedScroller& mode = mp->getModeScroller();
    if (!solo) addRibbon(targets, mode, mode.getLeftArrow(), mode.getRightArrow(), w);
    UI::ChapterArrowedScroller& chapters = modeChapters(*mp);
    addRibbon(targets, chapters, chapters.getLeftArrow(), chapters.getRightArrow(), w);
    if (!mp->isRaceMode())
      for (int i = 0; i < 3; ++i) focus::add(targets, make(&mp->getLimitBox(i), TARGET_CHECK_BOX, w));
    if (!solo) focus::add(targets, make(&mp->getCombatBox(), TARGET_CHECK_BOX, w));
  }
  if (auto* p = dynamic_cast<UI::EndOfLevelPrompt*>(w)) {
    addButton(targets, p->getFirstButton(), w);
    addButton(targets, p->getMiddleButton(), w);
    addButton(targets, p->getNextButton(), w);
  }
  if (auto* p = dynamic_cast<UI::TimedEndOfLevelPrompt*>(w)) addButton(targets, p->getChallengeButton(), w);
  if (auto* r = dynamic_cast<UI::EndOfGameResultsWindow*>(w)) addButton(targets, r->getOkButton(), w);
  if (auto* l = dynamic_cast<UI::LeaderboardWindow*>(w)) {
    addRibbon(targets, l->getSlider(), l->getLeftArrow(), l->getRightArrow(), w);
    addButton(targets, l->getCloseButton(), w);
    addButton(targets, l->getFriendsButton(), w);
    addButton(targets, l->getGlobalButton(), w);
  }
  if (auto* p = dynamic_cast<UI::PleaseWaitWindow*>(w)) {
    addButton(targets, p->getSuccessButton(), w);
    addButton(targets, p->getRetryButton(), w);
    addButton(targets, p->getBackButton(), w);
  }
  if (auto* c = dynamic_cast<UI::ChallengeUserWindow*>(w)) {
    addButton(targets, c->getBackButton(), w);
    UI::ChallengeUserListWindow& lw = c->getListWindow();
    if (UI::ChallengeUserList* list = lw.getList()) {
      auto const& rows = list->getUserIds();
      for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        Target t;
        t.x = lw.getClientX() + lw.getClientOffsetX() + list->getX();
        t.y = lw.getClientY() + lw.getClientOffsetY() + list->getY() + kRowHeight * i;
        t.w = list->getWidth(), t.h = kRowHeight;
        t.kind = TARGET_USER_ROW;
        t.element = const_cast<std::string*>(&rows[static_cast<size_t>(i)]);
        t.owner = w;
        t.index = i;
        focus::add(targets, t);
      }
    }
  }
  if (auto* u = dynamic_cast<UI::UploadConfirmationWindow*>(w)) {
    addButton(targets, u->getYesButton(), w, true);
    addButton(targets, u->getNoButton(), w);
  }
  if (auto* p = dynamic_cast<UI::PendingChallengeWindow*>(w)) {
    addButton(targets, p->getAcceptButton(), w);
    addButton(targets, p->getDeclineButton(), w, true);
    addButton(targets, p->getDeclineAllButton(), w);
  }
  if (auto* u = dynamic_cast<UI::UnlockableWindow*>(w)) {
    if (u->getZoomState() == 2) addButton(targets, u->getSaveButton(), w);
    if (u->getZoomState() == 0) addRibbon(targets, u->getPanel(), u->getLeftArrow(), u->getRightArrow(), w);
  }
  if (auto* a = dynamic_cast<UI::AboutMenu*>(w)) addRibbon(targets, a->getPanel(), a->getLeftArrow(), a->getRightArrow(), w);
  if (auto* l = dynamic_cast<UI::LanguageWindow*>(w)) addRibbon(targets, l->getPanel(), l->getLeftArrow(), l->getRightArrow(), w);
  if (auto* s = dynamic_cast<UI::SoundOptions*>(w)) {
    focus::add(targets, make(&s->getMusicSlider(), TARGET_SLIDER, w));
    focus::add(targets, make(&s->getEffectsSlider(), TARGET_SLIDER, w));
  }
  if (auto* g = dynamic_cast<UI::GameOptions*>(w)) focus::add(targets, make(&g->getCheckBox(), TARGET_CHECK_BOX, w));
  // W4: the wheel.
  if (pixels == 0 && notches == 0) return;
  if (pane != nullptr) {
    pane->setClientOffsetY(pane->getClientOffsetY() - pixels);
    return;
  }
  Target const* ribbon = nullptr;
  for (Target const& t : targets) {
    if (t.kind != TARGET_RIBBON) continue;
    if (t.element == s_focus) {
      ribbon = &t;
      break;
    }
    if (ribbon == nullptr) ribbon = &t;
  }
  if (ribbon == nullptr) return;
  for (int n = 0; n < std::abs(notches); ++n) nudge(*ribbon, notches > 0 ? FOCUS_RIGHT : FOCUS_LEFT);
}

void applyTargets(std::vector<Target>& targets, int command) {
  focus::order(targets);
  auto indexOf = [&](void* e) -> int {
    for (size_t i = 0; i < targets.size(); ++i)
      if (targets[i].element == e) return static_cast<int>(i);
    return -1;
  };
  if (s_modeWindow != nullptr) {
    bool shown = false;
    for (Target const& t : targets) shown = shown || t.owner == s_modeWindow;
    if (!shown || ++s_modeWait > kModeWaitFrames) {
      s_modeWindow = nullptr;
    } else if (s_modeWindow->isRaceMode() != s_modeWasRace) {
      s_focus = &modeChapters(*s_modeWindow);
      s_modeWindow = nullptr;
    }
  }
  int cur = indexOf(s_focus);
  if (cur < 0 && !targets.empty()) {
    // A finished level offers its next step first, unless a networked race decides it.
    auto* prompt = dynamic_cast<UI::EndOfLevelPrompt*>(windowOf(targets.front()));
    LevelData* levels = AppEngine::getLevelData();
    if (prompt != nullptr && !raceHooks().raceTogether() && !raceHooks().raceHostChooses() &&
        (levels == nullptr || !levels->isMultiplayerMode()) && indexOf(&prompt->getNextButton()) >= 0) {
      s_focus = &prompt->getNextButton();
      cur = indexOf(s_focus);
    }
  }
  if (cur < 0) cur = 0;
  if (command == FOCUS_BACK) {
    if (targets.empty()) return;
    for (Target const& t : targets) {
      if (!t.isBack) continue;
      activate(t);
      s_focus = t.element;
      return;
    }
    Target const& first = targets.front();
    if (windowOf(first) != nullptr && (first.kind == TARGET_BUTTON || first.kind == TARGET_CHECK_BOX))
      windowOf(first)->close(2);
    return;
  }
  if (targets.empty()) return;
  Target const& c = targets[static_cast<size_t>(cur)];
  bool consumed = false;
  if ((command == FOCUS_LEFT || command == FOCUS_RIGHT) &&
      (c.kind != TARGET_CHECK_BOX || focus::aloneInRow(targets, static_cast<size_t>(cur)))) {
    if (nudge(c, command)) {
      s_focus = c.element;
      consumed = true;
      auto* mp = dynamic_cast<UI::ChapterSelectMultiplayerWindow*>(windowOf(c));
      if (mp != nullptr && c.element == &mp->getModeScroller()) {
        if (mp != s_modeWindow) s_modeWasRace = mp->isRaceMode();
        s_modeWindow = mp;
        s_modeWait = 0;
      }
    }
  }
  if (!consumed && (command == FOCUS_UP || command == FOCUS_DOWN)) {
    if (c.kind == TARGET_SCROLLING_TEXT) {
      auto* text = static_cast<GameUI::ScrollingText*>(c.element);
      const int s = std::max(48, text->getViewHeight() / 4);
      const int before = text->getScroll();
      text->moveScroller(command == FOCUS_UP ? -s : s);
      consumed = text->getScroll() != before;
    } else if (c.kind == TARGET_SCROLL_PANE) {
      auto* pane = static_cast<UI::Window*>(c.element);
      const int s = std::max(48, pane->getClientHeight() / 4);
      const int before = pane->getClientOffsetY();
      pane->setClientOffsetY(before + (command == FOCUS_UP ? s : -s));
      consumed = pane->getClientOffsetY() != before;
    }
    if (consumed) s_focus = c.element;
  }
  if (!consumed) {
    if (command >= FOCUS_LEFT && command <= FOCUS_DOWN) {
      int to = focus::move(targets, static_cast<size_t>(cur), command);
      if (to < 0 && (command == FOCUS_LEFT || command == FOCUS_RIGHT)) to = rowArrow(targets, static_cast<size_t>(cur), command);
      if (to < 0) to = cur;
      s_focus = targets[static_cast<size_t>(to)].element;
    } else {
      if (command == FOCUS_ACTIVATE) activate(c);
      s_focus = c.element;
    }
  }
  int at = indexOf(s_focus);
  if (at < 0) at = 0;
  s_frame = windowFrame(targets, static_cast<size_t>(at));
  s_frameOn = true;
  const int kind = targets[static_cast<size_t>(at)].kind;
  s_frameTint = kind != TARGET_BUTTON && kind != TARGET_GAME_BUTTON;
}

void afterWindow(UI::Window* w, int command) {
  auto* c = dynamic_cast<UI::ChallengeUserWindow*>(w);
  if (c == nullptr) return;
  UI::ChallengeUserListWindow& pane = c->getListWindow();
  UI::ChallengeUserList* list = pane.getList();
  if (list == nullptr || list->getRowCount() == 0) return;
  auto const& rows = list->getUserIds();
  s_userRow = -1;
  for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    if (&rows[static_cast<size_t>(i)] == s_focus) s_userRow = i;
  if (command == FOCUS_NONE || s_userRow < 0) return;
  const int top = kRowHeight * s_userRow + list->getY();
  if (top + pane.getClientOffsetY() < 0)
    pane.setClientOffsetY(-top);
  else if (top + pane.getClientOffsetY() + kRowHeight > pane.getClientHeight())
    pane.setClientOffsetY(pane.getClientHeight() - top - kRowHeight);
}

namespace {
void restoreZero() {
  if (s_zeroMenu != nullptr && s_zeroIndex >= 0) {
    if (AppEngine* engine = AppEngine::getCanvas())
      if (MenuMainSubMenu* r = s_zeroMenu->getSubMenu(s_zeroIndex))
        engine->getQuadManager()->setMeshAlpha(r->getButtonMeshId(), 1.0f);
  }
  s_zeroMenu = nullptr;
  s_zeroIndex = -1;
}

bool zeroRibbon(Menu* menu, int i) {
  MenuMainSubMenu* r = menu->getSubMenu(i);
  return r == nullptr || r->getLength() == 0;
}

void zeroFocus(Menu* menu, int i) {
  restoreZero();
  for (int j = 0; j < menu->getSubMenuCount(); ++j)
    if (menu->getSubMenu(j)->isActive()) menu->getSubMenu(j)->transitionToIdle();
  if (MenuMainSubMenu* r = menu->getSubMenu(i)) r->setSelected(false);
  menu->setSelectionIndex(i);
  s_zeroMenu = menu;
  s_zeroIndex = i;
}

void openRibbon(Menu* menu, GameScreen* screen, int i) {
  restoreZero();
  if (auto* main = dynamic_cast<MenuMain*>(menu))
    main->activateSubMenu(i, -1);
  else
    menu->activateSubMenu(i, screen, -1);
}

int selectBar(MenuMainSubMenu* r) {
  const int s = r->getSelectBarIndex();
  return s >= 0 ? s : r->getSelectedIndex();
}

void arm(MenuMainSubMenu* r) {
  r->setSelected(true);
  s_arm = r;
}
}  // namespace

int focusRibbons(Menu* menu, GameScreen* screen, int command) {
  if (menu == nullptr || !menu->isCreated() || menu->getSubMenuCount() == 0) return 0;
  s_ribbonsSeen = true;
  const int n = menu->getSubMenuCount();
  const int sel = menu->getSelectionIndex();
  const bool valid = sel >= 0 && sel < n;
  int open = -1;
  for (int i = 0; i < n; ++i)
    if (menu->getSubMenu(i)->isActive()) open = i;
  int a = valid ? sel : -1;
  int jump = -1;  // a left or right straight to this ribbon
  if (screen != nullptr && s_keyboard.load()) {
    if (s_pauseFresh && zeroRibbon(menu, 0)) {
      if (!(sel == 0 && menu == s_zeroMenu)) zeroFocus(menu, 0);
      a = 0;
    } else if (!valid) {
      if (command == FOCUS_LEFT) jump = n - 1;
      if (command == FOCUS_RIGHT) jump = 0;
      a = -1, open = -1;
    } else if (zeroRibbon(menu, sel) && menu != s_zeroMenu) {
      zeroFocus(menu, sel);
      a = sel;
    }
  }
  if (screen != nullptr && a >= 0 && zeroRibbon(menu, a)) {
    if (command == FOCUS_DOWN) command = FOCUS_RIGHT;
    else if (command == FOCUS_UP) command = FOCUS_LEFT;
  }
  MenuMainSubMenu* opened = open >= 0 ? menu->getSubMenu(open) : nullptr;
  switch (command) {
    case FOCUS_LEFT:
    case FOCUS_RIGHT: {
      int b = jump;
      if (b < 0) b = a < 0 ? (command == FOCUS_LEFT ? n - 1 : 0) : (command == FOCUS_LEFT ? (a - 1 + n) % n : (a + 1) % n);
      if (!zeroRibbon(menu, b))
        openRibbon(menu, screen, b);
      else
        zeroFocus(menu, b);
      break;
    }
    case FOCUS_UP:
    case FOCUS_DOWN:
      if (opened != nullptr && opened->getLength() > 0) {
        const int s = selectBar(opened);
        const int to = std::clamp(command == FOCUS_UP ? s + 1 : s - 1, 0, opened->getLength() - 1);
        opened->animateToSelection(to, false);
      } else if (opened == nullptr && a < 0) {
        if (!zeroRibbon(menu, 0))
          openRibbon(menu, screen, 0);
        else
          zeroFocus(menu, 0);
      }
      break;
    case FOCUS_ACTIVATE:
      if (opened != nullptr) {
        if (opened->getLength() > 0) {
          const int s = selectBar(opened);
          opened->animateToSelection(s, true);
          opened->setSelectedIndex(s);
        }
        arm(opened);
      } else {
        openRibbon(menu, screen, std::max(a, 0));
      }
      break;
    case FOCUS_BACK:
      if (opened != nullptr) {
        opened->transitionToIdle();
        menu->setSelectionIndex(-1);
      } else if (screen != nullptr) {
        for (int c = 0; c < n; ++c) {
          MenuMainSubMenu* r = menu->getSubMenu(c);
          bool match = r->getTitleId() == kResume;
          for (int k = 0; !match && k < r->getLength(); ++k) match = r->getItem(k) == kResume;
          if (!match) continue;
          if (zeroRibbon(menu, c)) {
            openRibbon(menu, screen, c);
            // The fresh pause menu's highlight of its first item would clear the selection
            // this back just made before the screen reads it.
            s_pauseFresh = false;
          } else {
            menu->activateSubMenu(c, screen, kResume);
            r->animateToSelection(r->getSelectedIndex(), true);
            arm(r);
          }
          break;
        }
      }
      break;
    default: break;
  }
  if (menu == s_zeroMenu && menu->getSelectionIndex() == s_zeroIndex) {
    AppEngine* engine = AppEngine::getCanvas();
    MenuMainSubMenu* r = menu->getSubMenu(s_zeroIndex);
    if (engine != nullptr && r != nullptr) {
      QuadManager* q = engine->getQuadManager();
      const int id = r->getButtonMeshId();
      const int width = q->getMeshWidth(id), right = q->getMeshRight(id), top = q->getMeshTop(id),
                bottom = q->getMeshBottom(id);
      s_frame = {right - width - 10, top - 10, width + 20, bottom - top + 20};
      s_frameOn = true;
      s_frameTint = false;
      const double t = std::chrono::duration<double>(port::clock::now().time_since_epoch()).count();
      q->setMeshAlpha(id, static_cast<float>((std::cos(t * 6.2832 / 0.8) * 0.5 + 0.5) * 0.45 + 0.55));
    }
  } else if (s_zeroMenu != nullptr) {
    restoreZero();
  }
  return n;
}

bool frameOn() { return s_frameOn; }
FocusRect frameRect() { return s_frame; }
bool frameTint() { return s_frameTint; }
void* focused() { return s_focus; }
int count() { return s_count.load(); }
bool keyboard() { return s_keyboard.load(); }
void reset() {
  s_cmd = 0, s_scroll = 0, s_steps = 0, s_keyboard = false, s_count = 0;
  s_focus = nullptr, s_frameOn = false, s_frame = {}, s_frameTint = false, s_userRow = -1;
  s_zeroMenu = nullptr, s_zeroIndex = -1, s_ribbonsSeen = false, s_arm = nullptr;
  s_pauseNow = s_pauseBefore = s_pauseFresh = false;
  s_modeWindow = nullptr, s_modeWait = 0, s_modeWasRace = false;
}

}  // namespace focus_detail

namespace {
void collectScreen(GameScreen* screen, std::vector<Target>& targets, int pixels) {
  auto addGame = [&](GameUI::Button* b, bool back) {
    if (b == nullptr || b->getLabelId() == kHiddenLabel) return;
    Target t;
    t.x = b->getX(), t.y = b->getY(), t.w = b->getWidth(), t.h = b->getHeight();
    t.kind = TARGET_GAME_BUTTON;
    t.element = b;
    t.owner = screen;
    t.isBack = back || b->getLabelId() == kBackString;
    focus::add(targets, t);
  };
  switch (screen->getState()) {
    case GameScreen::STATE_SOUND_SETTINGS:
      if (GameUI::SoundSettings* s = screen->getSoundSettings()) {
        GameUI::SoundSlider& music = s->musicSlider();
        int i = 0;
        for (GameUI::SoundSlider* slider : {&music, &s->effectsSlider()}) {
          Target t;
          t.x = music.getTrackLeft(), t.w = music.getTrackRight() - music.getTrackLeft();
          t.y = slider->getY(), t.h = slider->getHeight();
          t.kind = TARGET_SOUND_SLIDER;
          t.element = slider;
          t.owner = screen;
          t.index = i++;
          focus::add(targets, t);
        }
        addGame(&s->buttons().primary(), true);
      }
      break;
    case GameScreen::STATE_HELP:
      if (GameUI::ScrollingText* text = screen->getHelpText()) {
        if (screen->getLocalWidth() > 80 && screen->getLocalHeight() > 1) {
          Target t;
          t.x = kGameInset, t.y = kGameInset, t.w = screen->getLocalWidth() - 2 * kGameInset;
          t.h = screen->getLocalHeight() / 2;
          t.kind = TARGET_SCROLLING_TEXT;
          t.element = text;
          t.owner = screen;
          focus::add(targets, t);
        }
        if (pixels != 0) text->moveScroller(pixels);
        addGame(&text->closeButton(), true);
      }
      break;
    case GameScreen::STATE_MULTIPLAYER_RESULTS:
      if (GameUI::EndOfLevelResults* r = screen->getResults()) {
        addGame(r->netButton(0), false);
        addGame(r->netButton(1), false);
        addGame(&r->continueButton(), true);
      }
      break;
    case GameScreen::STATE_CONFIRM_RESTART:
    case GameScreen::STATE_CONFIRM_QUIT:
      if (GameUI::Confirmation* c = screen->getConfirmation()) {
        addGame(&c->yesButton(), false);
        addGame(&c->noButton(), true);
      }
      break;
    default: break;
  }
}

void applyFrame() {
  if (s_arm != nullptr) s_arm->setSelected(false), s_arm = nullptr;
  s_userRow = -1;
  s_pauseBefore = s_pauseNow;
  s_pauseNow = false;
  // A captured run's frame takes what the capture fixed for it (recorded or replayed).
  port::platform::capture::FocusInput fixed;
  const bool captured = port::platform::capture::takeFrameFocus(&fixed);
  const int command = captured ? fixed.command : s_cmd.exchange(0);
  const int pixels = captured ? fixed.pixels : s_scroll.exchange(0);
  const int notches = captured ? fixed.notches : s_steps.exchange(0);
  s_frameOn = false;
  AppEngine* engine = AppEngine::getCanvas();
  if (engine == nullptr) {
    s_count = 0;
    return;
  }
  std::vector<Target> targets;
  if (UI::Window* w = topmostOpenWindow()) {
    focus_detail::collectWindow(w, targets, pixels, notches);
    s_count = static_cast<int>(targets.size());
    focus_detail::applyTargets(targets, command);
    focus_detail::afterWindow(w, command);
    return;
  }
  SceneMenu* menu = engine->getSceneMenu();
  if (menu != nullptr && (menu->getMenuState() == 3 || menu->getMenuState() == 21)) {
    s_count = focus_detail::focusRibbons(menu->getMainMenu(), nullptr, command);
    return;
  }
  SceneGame* game = engine->getSceneGame();
  GameScreen* screen = game != nullptr ? game->getGameScreen(0) : nullptr;
  if (screen == nullptr) {
    s_focus = nullptr;
    s_count = 0;
    return;
  }
  if (screen->getState() == GameScreen::STATE_PAUSE_MENU) {
    if (!s_pauseBefore) s_pauseFresh = true;
    if (command != FOCUS_NONE && command != FOCUS_BACK) s_pauseFresh = false;
    s_pauseNow = true;
    s_count = focus_detail::focusRibbons(&screen->getPauseMenu(), screen, command);
    return;
  }
  collectScreen(screen, targets, pixels);
  s_count = static_cast<int>(targets.size());
  focus_detail::applyTargets(targets, command);
}

void draw(midp::Graphics* g) {
  if (g == nullptr || !s_keyboard.load() || !s_frameOn || s_count.load() == 0) return;
  const int cx = g->getClipX(), cy = g->getClipY(), cw = g->getClipWidth(), ch = g->getClipHeight();
  AppEngine* engine = AppEngine::getCanvas();
  // A canvas not (yet) on the display has no size: the game's own screen stands in.
  const int w = engine != nullptr && engine->getWidth() > 0 ? engine->getWidth() : UI::Window::SCREEN_WIDTH;
  const int h = engine != nullptr && engine->getHeight() > 0 ? engine->getHeight() : UI::Window::SCREEN_HEIGHT;
  g->setClip(0, 0, w, h);
  if (s_frameTint) {
    g->setColor(20, 0, 0, 20);
    g->fillRect(s_frame.x, s_frame.y, s_frame.w, s_frame.h);
  }
  g->setColor(255, 0, 0, 255);
  for (FocusRect const& r : focus::cornerBars(s_frame)) g->fillRect(r.x, r.y, r.w, r.h);
  g->setClip(cx, cy, cw, ch);
}
}  // namespace

void menuFocusApply() {
  s_ribbonsSeen = false;
  applyFrame();
  if (!s_ribbonsSeen && s_zeroMenu != nullptr) focus_detail::restoreZero();
}

void registerMenuFocusHooks() {
  MenuFocusHooks h;
  h.menuFocusApply = &menuFocusApply;
  h.menuFocusDraw = &ostrel_menu_focus_draw;
  h.challengeFocusRow = &ostrel_challenge_focus_row;
  registerGameHooks(h);
}

}  // namespace port::platform

extern "C" void ostrel_menu_focus_draw(midp::Graphics* g) { port::platform::draw(g); }

extern "C" int ostrel_challenge_focus_row(void) { return port::platform::s_userRow; }
