#pragma once
// The two windows that take a line typed on the keyboard: the player's display name for the online
// boards and the comment sent with a challenge. Each polls the desktop's line editor once a frame;
// OK (only on screen with text, or Enter) stores the text in the game scene and closes with 1,
// cancel (or Escape) closes with 2.
#include <string>

#include "game/TextManager.h"
#include "game/ui/Controls.h"
#include "game/ui/Window.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

namespace UI {

class TextEntryWindow : public Window {
 public:
  static constexpr int FONT = 2, OK = 2094, CANCEL = 2095, OFF_SCREEN = -3000, BLINK_MS = 500;
  static constexpr int KEY_ENTER = 13, KEY_ESCAPE = 27;
  ~TextEntryWindow() override;
  void update(int dt) override;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  midp::String* getText() const { return text_; }
  BorderedElement& getFrame() { return frame_; }
  MajorButton& getOkButton() { return ok_; }
  MajorButton& getCancelButton() { return cancel_; }
  // Whether the caret shows now: for BLINK_MS after each change, then every other BLINK_MS.
  bool caretShown() const;

  // The values each kind keeps across its windows: the last text seen and the caret clock.
  struct Shared {
    std::string lastText;
    int caretClock = 0;
  };

 protected:
  TextEntryWindow(int promptId, int promptWidth, int limit, Shared& shared, bool alwaysTakeFirst);
  // The text changed (already stored in text_).
  virtual void textChanged() {}
  // Hands the finished text to the game scene.
  virtual void storeText(std::string const& utf8) = 0;
  void drawCaret(midp::Graphics* g, midp::String* line, int centreX, int y) const;
  BorderedElement frame_;
  WrappedString prompt_;
  midp::ReferenceCountedPointer<midp::String> text_;
  MajorButton cancel_, ok_;
  int promptWidth_;

 private:
  int limit_;
  Shared& shared_;
  bool alwaysTakeFirst_;
  bool seen_ = false;
};

class DisplayNameEntry : public TextEntryWindow {
 public:
  static constexpr int PROMPT = 2344, LIMIT = 25;
  DisplayNameEntry();
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;

 private:
  void storeText(std::string const& utf8) override;
};

class ChallengeCommentEntry : public TextEntryWindow {
 public:
  static constexpr int PROMPT = 2401, LIMIT = 255;
  ChallengeCommentEntry();
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  // The frame around the prompt and the typed lines, centred vertically.
  void updateDimensions();
  WrappedString const& getLines() const { return lines_; }

 private:
  void textChanged() override;
  void storeText(std::string const& utf8) override;
  WrappedString lines_;
};

}  // namespace UI
