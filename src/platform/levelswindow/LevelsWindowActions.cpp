// The player-levels window's slow work: one worker thread runs the jobs in the order they were
// asked for, and their results come back as continuations that update() runs on the game thread.
#include <algorithm>
#include <cstdio>

#include "game/AppEngine.h"
#include "game/Scene.h"
#include "game/TextManager.h"
#include "online/Cloud.h"
#include "online/Json.h"
#include "online/levels/OnlineLevels.h"
#include "orvo/Account.h"
#include "platform/focus/MenuFocus.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/LevelList.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/levelswindow/PlayerLevelsWindow.h"
#include "runtime/thread/Worker.h"
#include "ui/LauncherLook.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace {

constexpr int kSignIn = 2481, kNotUploadable = 2482, kFailed = 2479, kUploaded = 2480, kRemoved = 2498,
              kRated = 2483, kReported = 2485, kStartFailed = 2468;
constexpr int kPageRows = 8, kPlayState = 22;

bool signedIn() { return !port::online::token().empty(); }

const char* modeText(LevelFilter f) { return f == LevelFilter::Bags ? "bags" : f == LevelFilter::Race ? "race" : ""; }

std::string textOf(int id) {
  TextManager* t = TextManager::getDefault();
  return t != nullptr ? t->getText(id) : std::string();
}

}  // namespace

void PlayerLevelsWindow::post(Continuation c) {
  std::lock_guard<std::mutex> lock(doneMutex);
  done.push_back(std::move(c));
}

void PlayerLevelsWindow::run(Job job) {
  if (busy.load()) {
    jobs.push_back(std::move(job));
    return;
  }
  if (worker.joinable()) worker.join();
  busy.exchange(true);
  worker = port::threads::startWorker("уровни игрока", [this, job = std::move(job)] {
    job([this](Continuation c) { post(std::move(c)); });
    busy.exchange(false);
  }, [this](const std::string&) { busy.exchange(false); });
}

bool PlayerLevelsWindow::working() {
  std::lock_guard<std::mutex> lock(doneMutex);
  return busy.load() || !jobs.empty() || !done.empty();
}

void PlayerLevelsWindow::syncWithServer() {
  if (!signedIn()) return;
  run([this](const Post& post) {
    int changed = 0;
    std::string error;
    if (!port::online::syncUploaded(&changed, &error))
      port::log::print("ostrel: сверка своих уровней с сервером: %s\n", error.c_str());
    if (changed == 0) return;
    post([this] {
      port::online::cloud::syncLevels();
      if (online) return;
      mine = readMine(filter);
      bestTimes();
    });
  });
}

void PlayerLevelsWindow::fetchBests(const std::vector<std::string>& boards, const Post& post,
                                    const std::function<void(const std::string&, const std::string&, int)>& got,
                                    const std::function<bool()>& stop) {
  for (const std::string& board : boards) {
    if (stop()) return;
    if (board.empty()) continue;
    std::vector<std::pair<std::string, int>> entries;
    std::string error;
    if (!port::online::levelLeaderboard(board, 1, &entries, &error) || entries.empty()) continue;
    const std::string holder = entries[0].first;
    const int time = entries[0].second;
    post([got, board, holder, time] { got(board, holder, time); });
  }
}

void PlayerLevelsWindow::bestTimes() {
  std::vector<std::string> boards;
  for (int k = 0; k < rowsOnPage(); ++k) boards.push_back(mine[static_cast<size_t>(first + k)].board);
  const int32_t copy = generation.load();
  auto got = [this, copy](const std::string& board, const std::string& holder, int time) {
    if (generation.load() != copy) return;
    tops[board] = TopTime{holder, time};
    readCells();
  };
  auto stop = [this, copy] { return generation.load() != copy; };
  run([boards, got, stop](const Post& post) { fetchBests(boards, post, got, stop); });
  const int n = rowsOnPage();
  if (n == 0) layout();
  else select(std::min(n - 1, selected));
}

void PlayerLevelsWindow::fetch(int offset) {
  const std::string sort = sortBest ? "best" : "new";
  const std::string mode = modeText(filter);
  const std::string query = search;
  const int32_t copy = generation.fetch_add(1) + 1;
  loading = true;
  failed = false;
  run([this, sort, mode, query, offset, copy](const Post& post) {
    // Only the newest fetch reaches the service.
    if (generation.load() != copy) return;
    std::vector<port::online::NetLevel> list;
    int count = 0;
    std::string error;
    const bool ok = port::online::listLevels(sort, query, offset, kPageRows, &list, &count, &error, mode);
    std::vector<std::string> boards;
    for (const port::online::NetLevel& l : list) boards.push_back(l.board);
    post([this, list, count, ok, offset, copy] {
      if (generation.load() != copy) return;
      levels = list;
      if (levels.size() > static_cast<size_t>(kPageRows)) levels.resize(kPageRows);
      total = std::max(0, count);
      first = offset;
      selected = 0;
      chosen = false;
      loading = false;
      failed = !ok;
      message = !ok && !list.empty() ? kFailed : -1;
      layout();
    });
    auto got = [this, copy](const std::string& board, const std::string& holder, int time) {
      if (generation.load() != copy) return;
      tops[board] = TopTime{holder, time};
      readCells();
    };
    fetchBests(boards, post, got, [this, copy] { return generation.load() != copy; });
  });
}

void PlayerLevelsWindow::upload() {
  if (!signedIn()) {
    message = kSignIn;
    return;
  }
  const std::string id = mine[static_cast<size_t>(first + selected)].id;
  if (!port::online::uploadable(id)) {
    message = kNotUploadable;
    return;
  }
  run([this, id](const Post& post) {
    std::string error;
    const bool ok = port::online::uploadLevel(id, &error);
    post([this, ok] {
      message = ok ? kUploaded : kFailed;
      mine = readMine(filter);
      select(selected);
      if (ok) port::online::cloud::syncLevels();
    });
  });
}

void PlayerLevelsWindow::removeOnline(const std::string& onlineId) {
  if (!signedIn()) {
    message = kSignIn;
    return;
  }
  const bool wasOnline = online;
  const std::string sort = sortBest ? "best" : "new";
  const std::string mode = modeText(filter);
  const std::string query = search;
  const int32_t page = first;
  const int32_t copy = generation.load();
  run([this, onlineId, wasOnline, sort, mode, query, page, copy](const Post& post) {
    std::string error;
    const bool ok = port::online::deleteLevel(onlineId, &error);
    post([this, ok, wasOnline] {
      message = ok ? kRemoved : kFailed;
      mine = readMine(filter);
      if (!wasOnline && !online) select(selected);
      else readCells();
      if (ok) port::online::cloud::syncLevels();
    });
    if (!ok || !wasOnline) return;
    std::vector<port::online::NetLevel> list;
    int count = 0;
    if (!port::online::listLevels(sort, query, page, kPageRows, &list, &count, &error, mode)) return;
    post([this, list, count, page, copy] {
      // The page as it was asked for: not after a mode switch or another page's fetch.
      if (!online || generation.load() != copy) return;
      levels = list;
      if (levels.size() > static_cast<size_t>(kPageRows)) levels.resize(kPageRows);
      total = std::max(0, count);
      first = list.empty() && page >= kPageRows ? page - kPageRows : page;
      selected = std::max(0, std::min<int>(selected, static_cast<int>(levels.size()) - 1));
      layout();
    });
  });
}

void PlayerLevelsWindow::removeMine() {
  deleteLevelFolder(mine[static_cast<size_t>(first + selected)].id);
  mine = readMine(filter);
  if (first >= static_cast<int>(mine.size())) first = std::max(0, first - kPageRows);
  selected = std::max(0, std::min(selected, rowsOnPage() - 1));
  bestTimes();
}

void PlayerLevelsWindow::enterRating() {
  if (!signedIn()) {
    message = kSignIn;
    return;
  }
  rating = true;
  message = -1;
  layout();
  const std::map<std::string, int> stored = readRatings();
  auto it = stored.find(ratingKey(levels[static_cast<size_t>(selected)].id));
  previousStars = it != stored.end() ? it->second : 0;
  // A hand-edited value above 5 still lands on a star of the prompt.
  const int star = previousStars >= 1 ? std::min(previousStars, 5) : 3;
  menuFocusSet(starButtons[star - 1]);
}

void PlayerLevelsWindow::sendRating(int stars) {
  const std::string id = levels[static_cast<size_t>(selected)].id;
  if (rating) {
    rating = false;
    layout();
    menuFocusSet(rateButton);
  }
  run([this, id, stars](const Post& post) {
    std::string error;
    port::online::NetLevel level;
    const bool ok = port::online::rateLevel(id, stars, &error, &level);
    post([this, ok, id, stars, level, error] {
      if (!ok) {
        statusText = !error.empty() ? error : textOf(kFailed);
        message = -2;
        return;
      }
      std::map<std::string, int> stored = readRatings();
      stored[ratingKey(id)] = stars;
      writeRatings(stored);
      if (level.id == id) {
        for (port::online::NetLevel& l : levels) {
          if (l.id != id) continue;
          l.rating = level.rating;
          l.ratings = level.ratings;
        }
        readCells();
      }
      message = kRated;
    });
  });
}

void PlayerLevelsWindow::report() {
  if (!signedIn()) {
    message = kSignIn;
    return;
  }
  const std::string id = levels[static_cast<size_t>(selected)].id;
  run([this, id](const Post& post) {
    std::string error;
    const bool ok = port::online::reportLevel(id, "Reported from the game", &error);
    post([this, ok, error] {
      statusText = !error.empty() ? error : textOf(kFailed);
      message = ok ? kReported : -2;
    });
  });
}

void PlayerLevelsWindow::playNet() {
  const port::online::NetLevel level = levels[static_cast<size_t>(selected)];
  run([this, level](const Post& post) {
    std::string localId, error;
    const bool ok = port::online::downloadLevel(level, &localId, &error);
    post([this, ok, localId] {
      readCells();  // the downloaded mark
      if (ok) play(localId);
      else message = kFailed;
    });
  });
}

void PlayerLevelsWindow::play(const std::string& id) {
  std::string error;
  // The game's thread only tries the level's lock: one another program holds is busy.
  if (!preparePlayerLevel(id, &error, LevelLock::Try)) {
    port::log::print("ostrel: уровень %s: %s\n", id.c_str(), error.c_str());
    // A level another program holds did not fail: the player is told it is busy.
    const bool busyLevel = error == levelBusyProblem("");
    if (busyLevel) statusText = levelBusyProblem(id, !launcherRussian());
    message = busyLevel ? -2 : kStartFailed;
    return;
  }
  const int base = ostrel_player_level_base();
  if (base < 0) {
    message = kStartFailed;
    return;
  }
  close(0);
  ostrel_player_level_apply(base);
  AppEngine* engine = AppEngine::getCanvas();
  if (SceneMenu* menu = engine != nullptr ? engine->getSceneMenu() : nullptr)
    menu->stateTransitionFade(static_cast<SceneMenu::MenuState>(kPlayState));
}

}  // namespace port::platform
