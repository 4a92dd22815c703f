#include "game/ui/TextEntryWindows.h"

#include <algorithm>

#include "game/AppEngine.h"
#include "game/GameStrings.h"
#include "game/Scene.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/TextField.h"

namespace UI {

namespace {

constexpr int LEFT_TOP = 1 | 8, CENTRE_TOP = 2 | 8;

int lineHeight() {
  TextManager* text = TextManager::getDefault();
  return text ? text->getLineHeight(TextEntryWindow::FONT) : 0;
}

TextEntryWindow::Shared s_name, s_comment;

void outline(midp::Graphics* g, int x, int y, int w, int h) {
  g->setColor(0x000000);
  g->drawRect(x, y, w, h);
}

}  // namespace

TextEntryWindow::TextEntryWindow(int promptId, int promptWidth, int limit, Shared& shared, bool alwaysTakeFirst)
    : frame_(0, 0, 0, 0), cancel_(CANCEL), ok_(OK), promptWidth_(promptWidth), limit_(limit), shared_(shared),
      alwaysTakeFirst_(alwaysTakeFirst) {
  prompt_.wrapString(promptId, FONT, promptWidth);
  cancel_.setPosition(width_ - cancel_.getWidth() - 8, height_ - cancel_.getHeight() - 5);
  ok_.setPosition(OFF_SCREEN, OFF_SCREEN);
}

TextEntryWindow::~TextEntryWindow() { ostrel_line_close(this); }

bool TextEntryWindow::caretShown() const { return (shared_.caretClock / BLINK_MS) % 2 == 0; }

void TextEntryWindow::update(int dt) {
  if (isClosed()) return;
  shared_.caretClock += dt;
  int key = 0;
  const char* line = ostrel_line(this, limit_, &key);
  const std::string text8 = line ? line : "";
  if (text8 != shared_.lastText || (alwaysTakeFirst_ && !seen_)) {
    seen_ = true;
    shared_.lastText = text8;
    shared_.caretClock = 0;
    text_ = newGameString(text8);
    if (text8.empty())
      ok_.setPosition(OFF_SCREEN, OFF_SCREEN);
    else
      ok_.setPosition(width_ - cancel_.getWidth() - ok_.getWidth() - 16, height_ - cancel_.getHeight() - 5);
    textChanged();
  }
  if (key == KEY_ENTER && !text8.empty()) {
    pointerReleased(ok_.getX() + ok_.getWidth() / 2, ok_.getY() + ok_.getHeight() / 2, 0);
    return;
  }
  if (key == KEY_ESCAPE)
    pointerReleased(cancel_.getX() + cancel_.getWidth() / 2, cancel_.getY() + cancel_.getHeight() / 2, 0);
}

bool TextEntryWindow::pointerPressed(int x, int y, int pointer) {
  if (ok_.contains(x, y))
    ok_.pointerPressed(x, y, pointer);
  else if (cancel_.contains(x, y))
    cancel_.pointerPressed(x, y, pointer);
  return true;
}

bool TextEntryWindow::pointerDragged(int x, int y, int) {
  if (ok_.isPressed() && !ok_.contains(x, y)) ok_.unpress();
  if (cancel_.isPressed() && !cancel_.contains(x, y)) cancel_.unpress();
  return true;
}

bool TextEntryWindow::pointerReleased(int x, int y, int pointer) {
  if (ok_.contains(x, y)) {
    ok_.pointerReleased(x, y, pointer);
    storeText(text_ ? gameStringUtf8(text_) : std::string());
    close(1);
    return true;
  }
  if (ok_.isPressed()) ok_.unpress();
  if (cancel_.contains(x, y)) {
    cancel_.pointerReleased(x, y, pointer);
    close(2);
    return true;
  }
  if (cancel_.isPressed()) cancel_.unpress();
  return true;
}

void TextEntryWindow::drawCaret(midp::Graphics* g, midp::String* line, int centreX, int y) const {
  if (g == nullptr || !caretShown()) return;
  TextManager* text = TextManager::getDefault();
  const int w = text && line ? text->getStringWidth(line, FONT) : 0;
  g->setColor(0x000000);
  g->fillRect(centreX + w / 2 + 2, y, 2, lineHeight());
}

// ---- display name

DisplayNameEntry::DisplayNameEntry() : TextEntryWindow(PROMPT, SCREEN_WIDTH - 132, LIMIT, s_name, false) {
  text_ = newGameString("");
  const int h = prompt_.getWrappedTextHeight() + lineHeight() + 76;
  frame_.setPosition(46, (height_ - h) / 2);
  frame_.setDimensions(width_ - 92, h);
}

void DisplayNameEntry::storeText(std::string const& utf8) {
  AppEngine* e = AppEngine::getCanvas();
  if (SceneGame* game = e ? e->getSceneGame() : nullptr) game->displayName = utf8;
}

void DisplayNameEntry::render(midp::Graphics* g, int a, int b) {
  frame_.render(g, a, b);
  if (g != nullptr) {
    const int fx = frame_.getX(), fy = frame_.getY(), p = prompt_.getWrappedTextHeight();
    prompt_.draw(g, fx + 20, fy + 25, LEFT_TOP);
    outline(g, fx + 20, fy + p + 45, frame_.getWidth() - 40, lineHeight() + 6);
    if (TextManager* text = TextManager::getDefault(); text && text_)
      text->drawString(g, text_, FONT, width_ / 2, fy + p + 48, CENTRE_TOP);
    if (!isClosed()) drawCaret(g, text_, width_ / 2, fy + p + 48);
  }
  ok_.render(g, a, b);
  cancel_.render(g, a, b);
}

// ---- challenge comment

ChallengeCommentEntry::ChallengeCommentEntry() : TextEntryWindow(PROMPT, SCREEN_WIDTH - 172, LIMIT, s_comment, true) {
  updateDimensions();
}

void ChallengeCommentEntry::updateDimensions() {
  prompt_.wrapString(PROMPT, FONT, promptWidth_);
  const int h = prompt_.getWrappedTextHeight() + std::max(lines_.getWrappedTextHeight(), lineHeight()) + 76;
  frame_.setPosition(46, (height_ - h) / 2);
  frame_.setDimensions(width_ - 92, h);
}

void ChallengeCommentEntry::textChanged() {
  lines_.wrapString(text_, FONT, promptWidth_);
  updateDimensions();
}

void ChallengeCommentEntry::storeText(std::string const& utf8) {
  AppEngine* e = AppEngine::getCanvas();
  if (SceneGame* game = e ? e->getSceneGame() : nullptr) game->challengeComment = utf8;
}

void ChallengeCommentEntry::render(midp::Graphics* g, int a, int b) {
  frame_.render(g, a, b);
  if (g != nullptr) {
    const int fx = frame_.getX(), fy = frame_.getY(), p = prompt_.getWrappedTextHeight();
    prompt_.draw(g, fx + 40, fy + 25, LEFT_TOP);
    outline(g, fx + 40, fy + p + 45, frame_.getWidth() - 80, std::max(lines_.getWrappedTextHeight(), lineHeight()) + 6);
    const int n = lines_.getNumWrappedLines();
    if (n > 0) lines_.draw(g, width_ / 2, fy + p + 48, CENTRE_TOP);
    if (!isClosed()) {
      midp::ReferenceCountedPointer<midp::String> last(n > 0 ? lines_.getLine(n - 1) : nullptr);
      drawCaret(g, last, width_ / 2, fy + p + 48 + lineHeight() * std::max(0, n - 1));
    }
  }
  ok_.render(g, a, b);
  cancel_.render(g, a, b);
}

}  // namespace UI
