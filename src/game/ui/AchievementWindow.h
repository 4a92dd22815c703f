#pragma once
// The achievements: the window with a scrolling row per achievement, and the banner the engine
// shows over everything when one is completed (up from the bottom right, a hold while the tick
// fades in, back down, then the next one waiting).
#include <deque>

#include "game/TextManager.h"
#include "game/ui/Controls.h"
#include "game/ui/Window.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/lang/String.h"

class Achievement;
class AchievementData;

namespace UI {

namespace achievements {
constexpr int GROUP = 57, MESH_OPEN = 147, MESH_DONE = 148, NAME_FONT = 20, TEXT_FONT = 21;
}  // namespace achievements

class AchievementsList;

// One row: the name, the description wrapped to 646 pixels and the completed icon.
class AchievementItem : public WindowElement {
 public:
  static constexpr int WIDTH = 747, FILL_WIDTH = 668, WRAP = 646, ICON_X = 713;
  AchievementItem(AchievementsList* list, int index);
  ~AchievementItem() override = default;
  void render(midp::Graphics* g, int a, int b) override;
  int getIndex() const { return index_; }
  midp::String* getName() const { return name_; }
  WrappedString const& getDescription() const { return description_; }

 private:
  AchievementsList* list_;
  int index_;
  midp::ReferenceCountedPointer<midp::String> name_;
  WrappedString description_;
};

// Every achievement, one row each 16 pixels apart, in a window without margins.
class AchievementsList : public Window {
 public:
  static constexpr int ROW_GAP = 16;
  AchievementsList(int x, int y, int width, int height);
  ~AchievementsList() override = default;
  void render(midp::Graphics* g, int a, int b) override { Window::render(g, a, b); }
  using Window::render;
  AchievementData* getAchievementData() const { return data_; }

 private:
  AchievementData* data_;
};

// When the list contains (x, y): that operation of the list with the point relative to it, and true;
// otherwise nothing and false.
bool forwardToList(AchievementsList& list, int x, int y, int pointer, bool (Window::*op)(int, int, int));

class AchievementWindow : public TitledWindow {
 public:
  static constexpr int TITLE = 2085, SUBTITLE = 2083, HEAD_LEFT = 2158, HEAD_RIGHT = 2159, HEAD_FONT = 19;
  AchievementWindow();
  ~AchievementWindow() override = default;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  AchievementsList& getList() { return list_; }

 private:
  AchievementsList list_;
};

// The engine's banner: one achievement at a time from its queue, in the order they were completed.
class AchievementNotification : public BorderedElement {
 public:
  enum State { START = 0, SLIDE_IN = 1, HOLD = 2, SLIDE_OUT = 3, IDLE = 4 };
  static constexpr int WIDTH = 200, HEIGHT = 40, HOLD_MS = 2000, GAP_MS = 500, MARGIN = 20, EXTRA_WIDTH = 85;
  static constexpr float SPEED = 40.0f;  // pixels a second
  AchievementNotification();
  ~AchievementNotification() override = default;
  void addAchievement(Achievement* a);
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  int getState() const { return state_; }
  int getTimer() const { return timer_; }
  float getOffset() const { return offset_; }
  float getTickAlpha() const { return tickAlpha_; }
  std::deque<Achievement*> const& getQueue() const { return queue_; }
  midp::String* getTitle() const { return title_; }
  midp::String* getText() const { return text_; }

 private:
  int state_ = IDLE, timer_ = 0;
  float offset_ = 0, tickAlpha_ = 0;
  std::deque<Achievement*> queue_;
  midp::ReferenceCountedPointer<midp::String> title_, text_;
};

}  // namespace UI
