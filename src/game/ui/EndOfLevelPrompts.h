#pragma once
// What a finished level offers: the story, speed-run and challenge prompts with up to three
// buttons along the bottom (again, menu, next) and the challenge button, each button telling the
// game scene which state follows its fade-out; and the end-of-game results of the whole story.
#include "game/ui/Controls.h"
#include "game/ui/Window.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

class SceneGame;

namespace UI {

class EndOfLevelPrompt : public Window {
 public:
  static constexpr int FIRST = 2301, MIDDLE = 2068, NEXT = 2069, NEXT_HOST = 2511, HEADING = 2226, COMPLETED = 2227;
  static constexpr int EXIT_FIRST = 15, EXIT_NEXT = 16, EXIT_MIDDLE = 17, OFF = -500;
  EndOfLevelPrompt();
  ~EndOfLevelPrompt() override;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override = 0;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  virtual void UnHide() = 0;

  static int nextText();
  MajorButton& getFirstButton() { return first_; }
  MajorButton& getMiddleButton() { return middle_; }
  MajorButton& getNextButton() { return next_; }
  bool isChosen() const { return chosen_; }

 protected:
  // The heading, the level's title and "completed" after it.
  void renderTitle(midp::Graphics* g, int a, int b, int headingId);
  MajorButton first_, middle_, next_;
  bool story_ = false, lastStory_ = false, newlyCompleted_ = false, chosen_ = false;
};

class StoryEndOfLevelPrompt : public EndOfLevelPrompt {
 public:
  static constexpr int BAG_LINE = 2302, BAG_SLOT = -12, GROUP = 54, MESH_BAG = 128;
  StoryEndOfLevelPrompt();
  ~StoryEndOfLevelPrompt() override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  void UnHide() override {}
  midp::String* getBagLine() const { return bagLine_; }

 private:
  midp::ReferenceCountedPointer<midp::String> bagLine_;
};

// The speed-run and challenge prompts share their times and the challenge button.
class TimedEndOfLevelPrompt : public EndOfLevelPrompt {
 public:
  static constexpr int CHALLENGE = 2349, OFF_FAR = -3000;
  TimedEndOfLevelPrompt();
  ~TimedEndOfLevelPrompt() override;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  void UnHide() override { hidden_ = false; }
  MajorButton& getChallengeButton() { return challenge_; }
  midp::String* getTimeText() const { return time_; }
  midp::String* getSecondTimeText() const { return second_; }
  bool isHidden() const { return hidden_; }
  // The challenge button is offered only with a valid online session and challenges allowed.
  static bool challengeOffered();

 protected:
  static midp::String* formatTime(int ms);
  MajorButton challenge_;
  midp::ReferenceCountedPointer<midp::String> time_, second_;
  bool hidden_ = false;
};

class SpeedRunEndOfLevelPrompt : public TimedEndOfLevelPrompt {
 public:
  static constexpr int TIME_LABEL = 2317, BEST_LABEL = 2318, GROUP_STARS = 73, MESH_STAR = 162;
  SpeedRunEndOfLevelPrompt();
  ~SpeedRunEndOfLevelPrompt() override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  int getStars() const { return stars_; }

 private:
  void placeChallengeBetweenFirstAndMiddle();
  int stars_ = 0;
};

class ChallengeEndOfLevelPrompt : public TimedEndOfLevelPrompt {
 public:
  static constexpr int TIME_LABEL = 2317, TARGET_LABEL = 2403, WON = 2404, LOST = 2405;
  ChallengeEndOfLevelPrompt();
  ~ChallengeEndOfLevelPrompt() override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool isWon() const { return won_; }

 private:
  bool won_ = false;
};

class EndOfGameResultsWindow : public Window {
 public:
  static constexpr int OK = 2308, TITLE = 2332, LEVEL_HEADING = 2331, BAGS_HEADING = 2114, TOTAL = 2333,
                       HIDDEN_LEVELS = 4, FIRST_ROW_Y = 250, ROW_STEP = 27;
  EndOfGameResultsWindow();
  ~EndOfGameResultsWindow() override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  // Every level but the last four, never fewer than none.
  static int rowCount(int levels);
  MajorButton& getOkButton() { return ok_; }

 private:
  MajorButton ok_;
  midp::ReferenceCountedPointer<midp::String> title_, levelHeading_, bagsHeading_;
};

}  // namespace UI
