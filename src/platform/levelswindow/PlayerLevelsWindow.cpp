// The player-levels window: its controls, rows and pages, what each control does and when it is
// off, the per-frame update and the pointer.
#include "platform/levelswindow/PlayerLevelsWindow.h"

#include <algorithm>

#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "game/ui/WindowStore.h"
#include "online/levels/OnlineLevels.h"
#include "orvo/Account.h"
#include "platform/focus/MenuFocus.h"
#include "runtime/display/TextField.h"

namespace port::platform {

namespace {

constexpr int kTitle = 2462, kMineTitle = 2470, kOnlineTitle = 2476;
constexpr int kPlay = 2310, kDelete = 2465, kUpload = 2471, kUnpublish = 2495, kOnlineTab = 2469, kRate = 2472,
              kReport = 2473, kSort = 2474, kSearch = 2475, kMineTab = 2470, kFilterAll = 2504, kFilterRace = 2369,
              kFilterBags = 2370;
constexpr int kStars[6] = {2528, 2529, 2530, 2531, 2532, 2536};
constexpr int kEmptyMine = 2466, kLoading = 2478, kFailed = 2479, kEmptyOnline = 2486, kSignIn = 2481,
              kNotUploadable = 2482, kOtherAccount = 2524, kOwnOnline = 2535, kConfirmDelete = 2467,
              kConfirmDeleteOnline = 2496, kConfirmUnpublish = 2497, kConfirmReport = 2484;
constexpr int kFrameX = 110, kFrameY = 200, kFrameW = 804, kFrameH = 330;
constexpr int kRowTop = 242, kRowHeight = 35, kPageRows = 8, kFirstBarY = 548, kSecondBarY = 604;
constexpr int kSearchLimit = 40, kEnter = 13, kEscape = 27;

bool wanted = false;

bool signedIn() { return !port::online::token().empty(); }

// n buttons centred on x 512 with a gap between 6 and 24.
void placeBar(const std::vector<UI::WindowElement*>& bar, int y) {
  const int n = static_cast<int>(bar.size());
  if (n == 0) return;
  int w = 0;
  for (UI::WindowElement* e : bar) w += e->getWidth();
  int gap = 0;
  if (n > 1) {
    gap = (1000 - w) / (n - 1);
    if (gap < 7) gap = 6;
    if (gap > 24) gap = 24;
  }
  int x = ((1 - n) * gap - w + 1024) / 2;
  for (UI::WindowElement* e : bar) {
    e->setPosition(x, y);
    x += e->getWidth() + gap;
  }
}

}  // namespace

LevelRow::~LevelRow() = default;
void LevelRow::render(midp::Graphics*, int, int) {}

PlayerLevelsWindow::PlayerLevelsWindow() : UI::TitledWindow(kTitle, kMineTitle) {
  previousPage = new UI::LeftArrowButton();
  nextPage = new UI::RightArrowButton();
  playButton = new UI::MajorButton(kPlay);
  deleteButton = new UI::MajorButton(kDelete);
  uploadButton = new UI::MajorButton(kUpload);
  unpublishButton = new UI::MajorButton(kUnpublish);
  onlineTab = new UI::MajorButton(kOnlineTab);
  rateButton = new UI::MajorButton(kRate);
  reportButton = new UI::MajorButton(kReport);
  sortButton = new UI::MajorButton(kSort);
  searchButton = new UI::MajorButton(kSearch);
  mineTab = new UI::MajorButton(kMineTab);
  filterAllButton = new UI::MajorButton(kFilterAll);
  filterRaceButton = new UI::MajorButton(kFilterRace);
  filterBagsButton = new UI::MajorButton(kFilterBags);
  for (int i = 0; i < 6; ++i) starButtons[i] = new UI::MajorButton(kStars[i]);
  // Client space is the screen: the numbers below are screen positions.
  setMargins(0, 0);
  adjustClientArea();
  frame_.setPosition(kFrameX, kFrameY);
  frame_.setDimensions(kFrameW, kFrameH);
  previousPage->setPosition(130, kFrameY + (kFrameH - previousPage->getHeight()) / 2);
  nextPage->setPosition(894 - nextPage->getWidth(), kFrameY + (kFrameH - nextPage->getHeight()) / 2);
  const int left = previousPage->getX() + previousPage->getWidth();
  for (int k = 0; k < kPageRows; ++k) {
    rows[k] = new LevelRow();
    rows[k]->setPosition(left + 14, kRowTop + kRowHeight * k);
    rows[k]->setDimensions(nextPage->getX() - left - 28, kRowHeight);
  }
  mine = readMine(LevelFilter::All);
  layout();
  setTitles(kTitle, kMineTitle);
  syncWithServer();
  bestTimes();
}

PlayerLevelsWindow::~PlayerLevelsWindow() {
  // A running job finishes its network calls; queued ones and undelivered results are dropped.
  if (worker.joinable()) worker.join();
  jobs.clear();
  {
    std::lock_guard<std::mutex> lock(doneMutex);
    done.clear();
  }
  ostrel_line_close(this);
  for (UI::WindowElement* e : all()) {
    removeElement(e);
    delete e;
  }
}

std::vector<UI::WindowElement*> PlayerLevelsWindow::all() const {
  std::vector<UI::WindowElement*> out = {previousPage,  nextPage,      playButton,  deleteButton,     uploadButton,
                                         unpublishButton, onlineTab,   rateButton,  reportButton,     sortButton,
                                         searchButton,  mineTab,       filterAllButton, filterRaceButton, filterBagsButton,
                                         starButtons[5]};
  for (int i = 0; i < 5; ++i) out.push_back(starButtons[i]);
  for (LevelRow* r : rows) out.push_back(r);
  return out;
}

int PlayerLevelsWindow::rowsOnPage() const {
  if (online) return static_cast<int>(std::min<size_t>(levels.size(), kPageRows));
  const int left = static_cast<int>(mine.size()) - first;
  return std::clamp(left, 0, kPageRows);
}

int PlayerLevelsWindow::listLength() const { return online ? total : static_cast<int>(mine.size()); }

std::vector<LevelRow*> PlayerLevelsWindow::pageRows() const {
  return std::vector<LevelRow*>(rows, rows + rowsOnPage());
}

UI::MajorButton* PlayerLevelsWindow::filterButton() const {
  switch (filter) {
    case LevelFilter::Race: return filterRaceButton;
    case LevelFilter::Bags: return filterBagsButton;
    default: return filterAllButton;
  }
}

std::vector<UI::Button*> PlayerLevelsWindow::rowOne() const {
  std::vector<UI::Button*> out;
  if (rating) {
    for (int i = 0; i < 5; ++i) out.push_back(starButtons[i]);
  } else if (online) {
    out = {playButton, rateButton, reportButton};
    if (!levels.empty() && selected < static_cast<int>(levels.size()) && ownOnline(levels[static_cast<size_t>(selected)]))
      out.push_back(deleteButton);
    out.push_back(sortButton);
  } else {
    out = {playButton, deleteButton, uploadButton};
    const int n = rowsOnPage();
    if (n > 0 && selected < n && !mine[static_cast<size_t>(first + selected)].serverId.empty())
      out.push_back(unpublishButton);
  }
  return out;
}

std::vector<UI::WindowElement*> PlayerLevelsWindow::shown() const {
  std::vector<UI::WindowElement*> out = {previousPage, nextPage};
  for (LevelRow* r : pageRows()) out.push_back(r);
  for (UI::Button* b : rowOne()) out.push_back(b);
  if (rating) {
    out.push_back(starButtons[5]);
  } else if (online) {
    out.push_back(mineTab);
    out.push_back(searchButton);
    out.push_back(filterButton());
  } else {
    out.push_back(onlineTab);
    out.push_back(filterButton());
  }
  return out;
}

void PlayerLevelsWindow::layout() {
  for (UI::WindowElement* e : all()) removeElement(e);
  std::vector<UI::WindowElement*> bar1;
  for (UI::Button* b : rowOne()) bar1.push_back(b);
  std::vector<UI::WindowElement*> bar2;
  if (rating) bar2 = {starButtons[5]};
  else if (online) bar2 = {mineTab, searchButton, filterButton()};
  else bar2 = {onlineTab, filterButton()};
  placeBar(bar1, kFirstBarY);
  placeBar(bar2, kSecondBarY);
  for (UI::WindowElement* e : shown()) addElement(e);
  readCells();
}

void PlayerLevelsWindow::select(int row) {
  if (row < 0 || row >= rowsOnPage()) return;
  if (row != selected) {
    message = -1;
    rating = false;
  }
  selected = row;
  if (online) {
    uploadable = false;
    otherAccount = false;
  } else {
    const std::string& id = mine[static_cast<size_t>(first + row)].id;
    uploadable = port::online::uploadable(id);
    otherAccount = port::online::onlineState(id).code == 4;
  }
  layout();
}

bool PlayerLevelsWindow::ownOnline(const port::online::NetLevel& level) const {
  // The account's id when it is known; the shared display name only until then.
  const std::string account = signedIn() ? port::online::knownAccount() : std::string();
  if (!account.empty()) {
    if (level.authorId == account) return true;
  } else {
    const std::string user = port::online::userName();
    if (!user.empty() && user == level.authorName) return true;
  }
  for (const Mine& m : mine)
    if (!m.serverId.empty() && m.serverId == level.id) return true;
  return false;
}

int PlayerLevelsWindow::disabledReason(UI::Button* b) const {
  const bool listButton = b == playButton || b == deleteButton || b == rateButton || b == reportButton ||
                          b == uploadButton || b == unpublishButton || b == sortButton;
  if (listButton && rowsOnPage() == 0) {
    if (!online) return kEmptyMine;
    return loading ? kLoading : failed ? kFailed : kEmptyOnline;
  }
  if (!signedIn()) {
    if (b == uploadButton || b == rateButton || b == reportButton || b == unpublishButton) return kSignIn;
    if (b == deleteButton && online) return kSignIn;
  } else {
    if ((b == uploadButton || b == unpublishButton) && otherAccount) return kOtherAccount;
    if ((b == rateButton || b == reportButton) && online && selected < static_cast<int>(levels.size()) &&
        ownOnline(levels[static_cast<size_t>(selected)]))
      return kOwnOnline;
  }
  if (b == uploadButton && !uploadable) return kNotUploadable;
  return -1;
}

void PlayerLevelsWindow::closePrompt() {
  rating = false;
  layout();
  menuFocusSet(rateButton);
}

void PlayerLevelsWindow::playSelected() {
  if (online) playNet();
  else play(mine[static_cast<size_t>(first + selected)].id);
}

void PlayerLevelsWindow::update(int dt) {
  // While the prompt is open, the close button closes the prompt only.
  if (rating && closeButton_.isActivated()) {
    closeButton_.reset();
    closePrompt();
  }
  UI::TitledWindow::update(dt);
  runFinishedJobs();
  if (isClosed()) return;
  if (typing) typeSearch();
  followMenuFocus();
  if (!takeRowClicks()) return;
  enableButtons();
  turnPages();
  switchTabs();
  if (!takeListButtons()) return;
  takeSortSearchAndFilter();
}

void PlayerLevelsWindow::runFinishedJobs() {
  // Finished jobs' continuations, in posting order, then the next queued job.
  std::vector<Continuation> ready;
  {
    std::lock_guard<std::mutex> lock(doneMutex);
    ready.swap(done);
  }
  for (Continuation& c : ready) c();
  if (!busy.load() && !jobs.empty()) {
    Job next = std::move(jobs.front());
    jobs.pop_front();
    run(std::move(next));
  }
}

void PlayerLevelsWindow::followMenuFocus() {
  // The menu focus landing on a row selects it.
  void* focus = menuFocusTarget();
  if (focus == focusSeen) return;
  focusSeen = focus;
  const int n = rowsOnPage();
  for (int k = 0; k < n; ++k) {
    if (focus == rows[k]) {
      select(k);
      chosen = true;
    }
  }
}

bool PlayerLevelsWindow::takeRowClicks() {
  // A click selects a row; a second click on the selected row plays it.
  for (int k = 0; k < rowsOnPage(); ++k) {
    if (!rows[k]->isActivated()) continue;
    rows[k]->reset();
    if (k == pressedRow && chosen) {
      playSelected();
      if (isClosed()) return false;
    } else {
      select(k);
      chosen = true;
    }
  }
  return true;
}

void PlayerLevelsWindow::enableButtons() {
  for (UI::MajorButton* b : {playButton, deleteButton, rateButton, reportButton, unpublishButton, uploadButton, sortButton})
    b->setEnabled(disabledReason(b) == -1);
  previousPage->setEnabled(first > 0);
  nextPage->setEnabled(first + kPageRows < listLength());
}

void PlayerLevelsWindow::turnPages() {
  for (int step : {-kPageRows, kPageRows}) {
    UI::Button* arrow = step < 0 ? static_cast<UI::Button*>(previousPage) : nextPage;
    if (!arrow->isActivated()) continue;
    arrow->reset();
    const int newFirst = first + step;
    if (newFirst < 0 || newFirst >= listLength()) continue;
    message = -1;
    chosen = false;
    if (rating) {
      rating = false;
      layout();
    }
    if (online) {
      fetch(newFirst);
    } else {
      first = newFirst;
      selected = 0;
      select(0);
      bestTimes();
    }
  }
}

void PlayerLevelsWindow::switchTabs() {
  if (onlineTab->isActivated()) {
    onlineTab->reset();
    setMode(true);
  }
  if (mineTab->isActivated()) {
    mineTab->reset();
    setMode(false);
  }
}

namespace {

bool taken(UI::Button* b) {
  if (!b->isActivated()) return false;
  b->reset();
  return true;
}

}  // namespace

bool PlayerLevelsWindow::takeListButtons() {
  const bool hasRows = rowsOnPage() > 0;
  if (taken(deleteButton) && hasRows) {
    if (online) {
      if (message == kConfirmDeleteOnline) removeOnline(levels[static_cast<size_t>(selected)].id);
      else message = kConfirmDeleteOnline;
    } else if (message == kConfirmDelete) {
      removeMine();
      message = -1;
    } else {
      message = kConfirmDelete;
    }
  }
  if (taken(unpublishButton) && hasRows && !online) {
    if (message == kConfirmUnpublish) removeOnline(mine[static_cast<size_t>(first + selected)].serverId);
    else message = kConfirmUnpublish;
  }
  if (taken(uploadButton) && hasRows) upload();
  if (taken(playButton) && hasRows) {
    playSelected();
    if (isClosed()) return false;
  }
  if (taken(rateButton) && hasRows && online) enterRating();
  for (int i = 0; i < 5; ++i)
    if (taken(starButtons[i]) && rating && hasRows) sendRating(i + 1);
  if (taken(starButtons[5]) && rating) closePrompt();
  if (taken(reportButton) && hasRows) {
    if (message == kConfirmReport) report();
    else message = kConfirmReport;
  }
  return true;
}

void PlayerLevelsWindow::takeSortSearchAndFilter() {
  if (taken(sortButton)) {
    sortBest = !sortBest;
    setTitles(kTitle, kOnlineTitle + (sortBest ? 1 : 0));
    fetch(0);
  }
  if (taken(searchButton)) {
    typing = true;
    message = -1;
  }
  // The filter cycles all → races → bag hunts.
  bool filterPressed = false;
  for (UI::MajorButton* b : {filterAllButton, filterRaceButton, filterBagsButton}) filterPressed |= taken(b);
  if (!filterPressed) return;
  filter = static_cast<LevelFilter>((static_cast<int>(filter) + 1) % 3);
  message = -1;
  first = selected = 0;
  chosen = false;
  if (online) {
    layout();
    fetch(0);
  } else {
    mine = readMine(filter);
    bestTimes();
  }
}

void PlayerLevelsWindow::setMode(bool on) {
  online = on;
  first = selected = 0;
  chosen = typing = rating = false;
  message = -1;
  generation.fetch_add(1);
  ostrel_line_close(this);
  mine = readMine(filter);
  if (!online) {
    layout();
    setTitles(kTitle, kMineTitle);
    bestTimes();
  } else {
    levels.clear();
    layout();
    setTitles(kTitle, kOnlineTitle + (sortBest ? 1 : 0));
    fetch(0);
  }
}

void PlayerLevelsWindow::typeSearch() {
  int key = 0;
  const char* text = ostrel_line(this, kSearchLimit, &key);
  search = text != nullptr ? text : "";
  if (key == kEnter || key == kEscape) {
    typing = false;
    ostrel_line_close(this);
    if (key == kEnter) fetch(0);
  }
}

int PlayerLevelsWindow::rowAt(int x, int y) const {
  for (int k = 0; k < rowsOnPage(); ++k)
    if (rows[k]->contains(x, y)) return k;
  return -1;
}

bool PlayerLevelsWindow::pointerPressed(int x, int y, int pointer) {
  UI::TitledWindow::pointerPressed(x, y, pointer);
  x -= getClientX(), y -= getClientY();
  pressedRow = -1;
  const int row = rowAt(x, y);
  if (row >= 0 && row == selected) pressedRow = row;
  for (UI::WindowElement* e : shown()) {
    if (!e->contains(x, y)) continue;
    auto* b = dynamic_cast<UI::Button*>(e);
    const int reason = b != nullptr ? disabledReason(b) : -1;
    if (reason >= 0) message = reason;
    else e->pointerPressed(e->toRelativeX(x), e->toRelativeY(y), pointer);
  }
  return true;
}

bool PlayerLevelsWindow::pointerReleased(int x, int y, int pointer) {
  UI::TitledWindow::pointerReleased(x, y, pointer);
  x -= getClientX(), y -= getClientY();
  for (UI::WindowElement* e : shown()) {
    auto* b = dynamic_cast<UI::Button*>(e);
    if (b == nullptr || !b->isPressed()) continue;
    if (b->contains(x, y)) b->pointerReleased(b->toRelativeX(x), b->toRelativeY(y), pointer);
    else b->unpress();
  }
  return true;
}

void registerPlayerLevelsWindowHooks() {
  PlayerLevelsWindowHooks hooks;
  hooks.wantPlayerLevels = ostrel_want_player_levels;
  hooks.takePlayerLevels = ostrel_take_player_levels;
  registerGameHooks(hooks);
}

}  // namespace port::platform

extern "C" void ostrel_want_player_levels(void) { port::platform::wanted = true; }

extern "C" int ostrel_take_player_levels(void) {
  if (!port::platform::wanted) return 0;
  port::platform::wanted = false;
  AppEngine* engine = AppEngine::getCanvas();
  if (engine == nullptr) return 0;
  auto* w = new port::platform::PlayerLevelsWindow();
  w->setDeleteOnClosed(true);
  engine->getWindowStore()->pushWindow(w);
  return 1;
}
