#pragma once
#include <cstdint>
// The online boards, chapter by chapter: a slider of the speed-run chapters and, under it, up to 29
// entries of the chosen chapter's board, fetched once per opening and drawn once into an image
// that only the shown list keeps. A tap on an entry fetches its replay, keeps it as the challenge
// ghost and starts a challenge against that time.
#include <string>
#include <vector>

#include "game/TextManager.h"
#include "game/ui/Controls.h"
#include "game/ui/NotchedSlider.h"
#include "game/ui/Window.h"
#include "online/Brevon.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Image.h"

class AppEngine;
class Level;

namespace UI {

using BoardRequest = midp::SafeReferenceCountedPointer<Brevon::GetLeaderboardRequest>;

void clearRequest(BoardRequest& request);
// The store's network wait effect at the centre of the canvas.
void showWait(AppEngine* engine);
// Keeps a challenge's ghost run as "ChallengeGhost" in the save folder (nothing for no bytes).
void storeChallengeGhost(uint8_t const* bytes, int32_t count);

class LeaderboardWindow;

// A chapter of the slider: its name and the best speed-run time.
class LeaderboardChapterItem : public WindowElement {
 public:
  static constexpr int WIDTH = 250, HEIGHT = 40, NAME_FONT = 9, STAT_FONT = 2, BEST_LABEL = 2111;
  explicit LeaderboardChapterItem(Level const& level);
  void render(midp::Graphics* g, int a, int b) override;
  Level const* getLevelObject() const { return level_; }

 private:
  Level const* level_;
  midp::ReferenceCountedPointer<midp::String> name_;
};

// One board's rows, 35 pixels each, at most 29.
class LeaderboardList : public WindowElement {
 public:
  static constexpr int ROW = 35, MAX_ROWS = 29, FONT = 2, ID_CHARS = 25;
  LeaderboardList(LeaderboardWindow& owner, int levelIndex, BoardRequest request, int width);
  ~LeaderboardList() override = default;
  void render(midp::Graphics* g, int a, int b) override;
  bool pointerReleased(int x, int y, int pointer) override;
  // Draws the rows into the image; answers how many.
  int cache();
  void uncache() { image_ = nullptr; }
  midp::Image* getImage() const { return image_; }
  int getSelectedRow() const { return selected_; }
  std::vector<std::string> const& getEntryIds() const { return entryIds_; }
  // The name a row shows for a user: the display name, else the id's last 25 characters.
  static std::string rowName(std::string const& displayName, std::string const& id);

 private:
  LeaderboardWindow& owner_;
  midp::ReferenceCountedPointer<midp::Image> image_;
  int levelIndex_;
  BoardRequest request_;
  int selected_ = -1;
  bool effectStarted_ = false, challengeStarted_ = false;
  std::vector<std::string> entryIds_;
  midp::SafeReferenceCountedPointer<Brevon::GetStatRequest> replay_;
};

class LeaderboardListWindow : public Window {
 public:
  static constexpr int FAILURE = 2422, FOOTER = 2411;
  LeaderboardListWindow(LeaderboardWindow& owner, int x, int y, int width, int height);
  ~LeaderboardListWindow() override;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  void SetListIdx(int index, bool friends);
  void leaderboardFinishedLoading(int index);
  void friendboardFinishedLoading(int index);
  bool isFailed() const { return failed_; }
  LeaderboardList* getList(int index, bool friends) const;
  int getListIdx() const { return index_; }

 private:
  void finished(int index, bool friends);
  LeaderboardWindow& owner_;
  std::vector<LeaderboardList*> global_, friendLists_;
  std::vector<BoardRequest> globalRequests_, friendRequests_;
  int index_ = 0;
  bool friends_ = false, failed_ = false;
  WrappedString failure_;
};

// The board window closes with 3 (its close button, or a challenge started from a row).
class LeaderboardWindow : public Window {
 public:
  static constexpr int CLOSE = 2095, FRIENDS = 2350, GLOBAL = 2351, TITLE = 2395, SUBTITLE = 2083;
  static constexpr int HEAD_RANK = 2347, HEAD_NAME = 2348, HEAD_TIME = 2096, HEAD_FONT = 19;
  LeaderboardWindow();
  ~LeaderboardWindow() override = default;
  void update(int dt) override;
  void render(midp::Graphics* g, int a, int b) override;
  using Window::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;
  bool pointerDragged(int x, int y, int pointer) override;
  // The chapters the slider offers: level 0, levels below the unlocked count and complete ones,
  // never those of type 2.
  static int getItemCount();
  NotchedSlider& getSlider() { return slider_; }
  LeaderboardListWindow& getListWindow() { return list_; }
  MajorButton& getCloseButton() { return close_; }
  midp::String* getTitle() const { return title_; }
  MajorButton& getFriendsButton() { return friendsButton_; }
  MajorButton& getGlobalButton() { return globalButton_; }
  LeftArrowButton& getLeftArrow() { return left_; }
  RightArrowButton& getRightArrow() { return right_; }
  int getShownNotch() const { return shown_; }
  // The level index of a slider notch (−1 outside).
  int levelOfNotch(int notch) const;

 private:
  MajorButton close_, friendsButton_, globalButton_;
  midp::ReferenceCountedPointer<midp::String> title_, subtitle_;
  BorderedElement frame_;
  LeaderboardListWindow list_;
  NotchedSlider slider_;
  LeftArrowButton left_;
  RightArrowButton right_;
  std::vector<int> levels_;  // level index of each notch
  bool friends_ = false, dragged_ = false;
  int shown_ = 0;
};

}  // namespace UI
