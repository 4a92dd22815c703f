#pragma once
// The chapter select windows: a slider of chapters between two arrows with a select button (story
// and speed run), and the multiplayer window with its mode, race and bag-hunt scrollers, the
// combat box and the bag hunt's time limits. Choosing a chapter sets the level data's mode and
// level and asks the menu scene to start it.
#include "game/ui/Controls.h"
#include "game/ui/NotchedSlider.h"
#include "game/ui/Window.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

class Level;

namespace UI {

// One chapter: its name in capitals.
class ChapterSelectItem : public WindowElement {
 public:
  static constexpr int WIDTH = 250, HEIGHT = 40, NAME_FONT = 9, STAT_FONT = 2;
  explicit ChapterSelectItem(Level const& level);
  ~ChapterSelectItem() override;
  void render(midp::Graphics* g, int a, int b) override;
  Level* getLevelObject() const { return level_; }
  midp::String* getName() const { return name_; }

 protected:
  Level* level_;  // the level data's
  midp::ReferenceCountedPointer<midp::String> name_;
};

// Story chapters with bags also show the bags found of the total.
class ChapterSelectItemStory : public ChapterSelectItem {
 public:
  static constexpr int LABEL = 2113;
  explicit ChapterSelectItemStory(Level const& level) : ChapterSelectItem(level) {}
  ~ChapterSelectItemStory() override;
  void render(midp::Graphics* g, int a, int b) override;
};

// Speed-run chapters show their best time (string 2065 without one).
class ChapterSelectItemSpeedrun : public ChapterSelectItem {
 public:
  static constexpr int LABEL = 2111;
  explicit ChapterSelectItemSpeedrun(Level const& level) : ChapterSelectItem(level) {}
  ~ChapterSelectItemSpeedrun() override;
  void render(midp::Graphics* g, int a, int b) override;
};

class ChapterSelectItemMultiplayer : public ChapterSelectItem {
 public:
  explicit ChapterSelectItemMultiplayer(Level const& level) : ChapterSelectItem(level) {}
  ~ChapterSelectItemMultiplayer() override;
};

class ChapterSelectWindow : public TitledWindow {
 public:
  static constexpr int TITLE = 2073, SELECT = 2094, SLIDER_X = 150, SLIDER_Y = 134, SLIDER_W = 724,
                       SLIDER_H = 160, ARROW_GAP = 48;
  explicit ChapterSelectWindow(int subtitleId);
  ~ChapterSelectWindow() override;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  virtual void onSelected() = 0;

  NotchedSlider& getSlider() { return slider_; }
  MajorButton& getSelectButton() { return select_; }
  LeftArrowButton& getLeftArrow() { return left_; }
  RightArrowButton& getRightArrow() { return right_; }
  // The level of the selected item, or null.
  Level* getSelectedLevel() const;

 protected:
  MajorButton select_;
  LeftArrowButton left_;
  RightArrowButton right_;
  NotchedSlider slider_;
};

class ChapterSelectStoryWindow : public ChapterSelectWindow {
 public:
  static constexpr int SUBTITLE = 2071;
  ChapterSelectStoryWindow();
  void onSelected() override;
};

class ChapterSelectSpeedrunWindow : public ChapterSelectWindow {
 public:
  static constexpr int SUBTITLE = 2076, GROUP_STARS = 72, MESH_STAR_ON = 149, MESH_STAR_OFF = 152, TOTAL_LABEL = 2322,
                       TIMES_TITLE = 2112;
  ChapterSelectSpeedrunWindow();
  ~ChapterSelectSpeedrunWindow() override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  void onSelected() override;
};

class ChapterSelectMultiplayerWindow : public TitledWindow {
 public:
  static constexpr int TITLE = 2073, SUBTITLE = 2352, SOLO_SUBTITLE = 2509, GO = 2094, RACE = 2369, BAGS = 2370,
                       COMBAT = 2386, LIMIT_2 = 2382, LIMIT_3 = 2383, LIMIT_5 = 2384, LABEL_FONT = 14;
  ChapterSelectMultiplayerWindow();
  ~ChapterSelectMultiplayerWindow() override;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  virtual void onSelected();

  bool isRaceMode() const;
  // 120000, 180000 or 300000 by the first box checked in that order; 0 with none.
  int getRivalTimeMillis() const;
  bool getCombatAllowed() const { return combat_.getChecked(); }
  void selectLastPlayed();
  bool modeShown() const;
  bool isRaceAvailable() const { return raceAvailable_; }

  ChapterArrowedScroller& getModeScroller() { return mode_; }
  ChapterArrowedScroller& getRaceScroller() { return race_; }
  ChapterArrowedScroller& getBagScroller() { return bags_; }
  CheckBox& getLimitBox(int i) { return i == 0 ? box2_ : i == 1 ? box3_ : box5_; }
  CheckBox& getCombatBox() { return combat_; }
  MajorButton& getGoButton() { return go_; }

 private:
  ChapterArrowedScroller& chapters() { return isRaceMode() ? race_ : bags_; }
  ChapterArrowedScroller mode_, race_, bags_;
  CheckBox box2_, box3_, box5_, combat_;
  bool raceAvailable_ = false;
  MajorButton go_;
};

}  // namespace UI
