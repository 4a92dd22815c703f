#pragma once
// The in-game window of player levels: the player's own levels from the levels folder and the
// online catalogue, eight rows a page, with play, delete, upload, unpublish, rate, report, sort,
// search and the play-mode filter. Runs on the game thread; the online work runs as jobs on one
// worker thread whose results come back as continuations that update() runs.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game/ui/Window.h"
#include "online/levels/NetLevel.h"
#include "platform/levels/LevelList.h"
#include "runtime/thread/Worker.h"

namespace port::platform {

// One list row: a button that draws nothing (the window draws its cells).
class LevelRow : public UI::Button {
 public:
  LevelRow() = default;
  ~LevelRow() override;
  void render(midp::Graphics* g, int a, int b) override;
};

// The top entry of a level's board.
struct TopTime {
  std::string holder;
  int32_t time = 0;  // ms
};

class PlayerLevelsWindow : public UI::TitledWindow {
 public:
  using Continuation = std::function<void()>;
  using Post = std::function<void(Continuation)>;
  using Job = std::function<void(const Post&)>;

  PlayerLevelsWindow();
  ~PlayerLevelsWindow() override;
  void update(int dt) override;
  void render(midp::Graphics* g, int dy, int dx) override;
  using UI::TitledWindow::render;
  bool pointerPressed(int x, int y, int pointer) override;
  bool pointerReleased(int x, int y, int pointer) override;

  void layout();
  // Every element the window owns, and what is on screen now (arrows, the page's rows, both bars).
  std::vector<UI::WindowElement*> all() const;
  std::vector<UI::Button*> rowOne() const;
  std::vector<UI::WindowElement*> shown() const;
  // The rows of the page, top to bottom: what keyboard and pad focus may move over besides the
  // buttons in the element list (focusing one selects it; activating the selected one plays it).
  std::vector<LevelRow*> pageRows() const;
  int rowsOnPage() const;
  int listLength() const;
  void select(int row);
  void setMode(bool online);
  // The text id saying why a button is off, or -1 when it may be used.
  int disabledReason(UI::Button* button) const;
  bool ownOnline(const port::online::NetLevel& level) const;
  void typeSearch();

  // Drawing. rowCells reads the levels folder (best results, downloads), so readCells keeps the
  // page's rows in cells whenever the list changes and render only draws those; columns sizes them.
  std::vector<std::pair<int, int>> columns(int x0, int width, const std::vector<int>& headerIds) const;
  std::vector<std::string> rowCells(int row) const;
  void readCells();
  std::string ratingPrompt() const;
  // The status line's text as render chooses it (empty: none).
  std::string statusLine() const;
  // The page label "17–23 / 23"; empty when the page has no rows.
  std::string pageLabel() const;

  // The online actions.
  void run(Job job);
  void syncWithServer();
  void bestTimes();
  static void fetchBests(const std::vector<std::string>& boards, const Post& post,
                         const std::function<void(const std::string&, const std::string&, int)>& got,
                         const std::function<bool()>& stop);
  void fetch(int offset);
  void upload();
  void removeOnline(const std::string& onlineId);
  void removeMine();
  void enterRating();
  void sendRating(int stars);
  void report();
  void playNet();
  void play(const std::string& id);
  // True while a job runs or waits, or a continuation waits for update().
  bool working();

  // The window's state: open to the focus gatherer and to tests; only the window changes it.
  UI::LeftArrowButton* previousPage = nullptr;
  UI::RightArrowButton* nextPage = nullptr;
  UI::MajorButton* playButton = nullptr;
  UI::MajorButton* deleteButton = nullptr;
  UI::MajorButton* uploadButton = nullptr;
  UI::MajorButton* unpublishButton = nullptr;
  UI::MajorButton* onlineTab = nullptr;
  UI::MajorButton* rateButton = nullptr;
  UI::MajorButton* reportButton = nullptr;
  UI::MajorButton* sortButton = nullptr;
  UI::MajorButton* searchButton = nullptr;
  UI::MajorButton* mineTab = nullptr;
  UI::MajorButton* filterAllButton = nullptr;
  UI::MajorButton* filterRaceButton = nullptr;
  UI::MajorButton* filterBagsButton = nullptr;
  UI::MajorButton* starButtons[6] = {};  // 1 to 5 stars, then the prompt's close
  bool rating = false;
  int32_t previousStars = 0;
  std::string statusText;
  LevelRow* rows[8] = {};
  bool online = false;
  bool sortBest = false;
  bool typing = false;
  bool uploadable = false;
  bool otherAccount = false;
  LevelFilter filter = LevelFilter::All;
  std::vector<Mine> mine;
  std::vector<port::online::NetLevel> levels;
  std::map<std::string, TopTime> tops;
  std::vector<std::vector<std::string>> cells;  // the page's rows as readCells left them
  int32_t first = 0;
  int32_t selected = 0;
  int32_t total = 0;
  int32_t message = -1;
  int32_t pressedRow = -1;
  std::atomic<int32_t> generation{0};
  bool loading = false;
  bool failed = false;
  void* focusSeen = nullptr;
  bool chosen = false;
  std::string search;

  UI::MajorButton* filterButton() const;

 private:
  void playSelected();
  void closePrompt();
  // The steps of update, in order; the two that may play a level answer false once the window
  // closed.
  void runFinishedJobs();
  void followMenuFocus();
  bool takeRowClicks();
  void enableButtons();
  void turnPages();
  void switchTabs();
  bool takeListButtons();
  void takeSortSearchAndFilter();
  void post(Continuation c);
  int rowAt(int x, int y) const;

  port::threads::Worker worker;
  std::atomic<bool> busy{false};
  std::mutex doneMutex;
  std::vector<Continuation> done;
  std::deque<Job> jobs;
};

// The menu entry's hooks: the entry asks for the window, the help state takes it.
void registerPlayerLevelsWindowHooks();

}  // namespace port::platform

extern "C" {
void ostrel_want_player_levels(void);
int ostrel_take_player_levels(void);
}
