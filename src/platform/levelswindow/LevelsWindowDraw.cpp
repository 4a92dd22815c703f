// Drawing the player-levels window: the column headers and rows, the selected row's highlight,
// the page label, the empty-list text and the status line.
#include <algorithm>
#include <cstdio>

#include "apple/files/Files.h"
#include "game/GameStrings.h"
#include "game/TextManager.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/levelswindow/PlayerLevelsWindow.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Graphics.h"
#include "runtime/lang/String.h"

namespace port::platform {

namespace {

constexpr int kHeaderFont = 3, kCellFont = 2, kGap = 14;
constexpr int kLeftMiddle = 17, kRightMiddle = 20, kCentreTop = 10;
constexpr int kRace = 2369, kBags = 2370, kEmptyMine = 2466, kLoading = 2478, kFailed = 2479, kEmptyOnline = 2486,
              kSearchLabel = 2475, kSearchPrompt = 2487, kPrompt = 2533, kPrevious = 2534;
const char kNone[] = "\xE2\x80\x94";    // —
const char kMark[] = "\xE2\x80\xA2";    // •
const char kEnDash[] = "\xE2\x80\x93";  // –

std::string textOf(int id) {
  TextManager* t = TextManager::getDefault();
  return t != nullptr ? t->getText(id) : std::string();
}

std::string timeText(int32_t t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d.%02d", t / 60000, t / 1000 - (t / 60000) * 60, t / 10 - (t / 1000) * 100);
  return buf;
}

void drawText(midp::Graphics* g, const std::string& text, int font, int x, int y, int anchor) {
  TextManager* t = TextManager::getDefault();
  if (t == nullptr || g == nullptr || text.empty()) return;
  midp::ReferenceCountedPointer<midp::String> s(newGameString(text));
  t->drawString(g, s, font, x, y, anchor);
}

int lineHeight(int font) {
  TextManager* t = TextManager::getDefault();
  return t != nullptr ? t->getLineHeight(font) : 0;
}

}  // namespace

std::vector<std::string> PlayerLevelsWindow::rowCells(int row) const {
  std::vector<std::string> cells;
  if (online) {
    if (row < 0 || row >= static_cast<int>(levels.size())) return cells;
    const port::online::NetLevel& l = levels[static_cast<size_t>(row)];
    const bool bags = l.mode == "bags";
    cells.push_back(l.name);
    cells.push_back(l.authorName);
    cells.push_back(textOf(bags ? kBags : kRace));
    if (l.ratings == 0) {
      cells.push_back(kNone);
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.1f (%d)", l.rating, l.ratings);
      cells.push_back(buf);
    }
    auto top = tops.find(l.board);
    cells.push_back(bags || top == tops.end() ? std::string() : timeText(top->second.time));
    cells.push_back(port::files::stat(levelsDir() + "/net-" + l.id + "/level.json").exists ? kMark : "");
    return cells;
  }
  const int index = first + row;
  if (row < 0 || index < 0 || index >= static_cast<int>(mine.size())) return cells;
  const Mine& m = mine[static_cast<size_t>(index)];
  cells.push_back(m.name);
  cells.push_back(m.author.empty() ? m.id : m.author);
  cells.push_back(textOf(m.bags ? kBags : kRace));
  cells.push_back(!m.serverId.empty() || (m.id.size() > 3 && m.id.compare(0, 4, "net-") == 0) ? kMark : "");
  if (m.bags) {
    cells.push_back(bestBags(m.id));
  } else {
    auto top = tops.find(m.board);
    cells.push_back(top != tops.end() ? timeText(top->second.time) : std::string());
  }
  return cells;
}

void PlayerLevelsWindow::readCells() {
  cells.clear();
  for (int r = 0; r < rowsOnPage(); ++r) cells.push_back(rowCells(r));
}

std::vector<std::pair<int, int>> PlayerLevelsWindow::columns(int x0, int width, const std::vector<int>& headerIds) const {
  const int n = static_cast<int>(headerIds.size());
  std::vector<int> h(static_cast<size_t>(n)), natural(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) natural[static_cast<size_t>(i)] = h[static_cast<size_t>(i)] = widthOf(textOf(headerIds[static_cast<size_t>(i)]), kHeaderFont);
  for (const std::vector<std::string>& row : cells) {
    for (int i = 0; i < n && i < static_cast<int>(row.size()); ++i)
      natural[static_cast<size_t>(i)] = std::max(natural[static_cast<size_t>(i)], widthOf(row[static_cast<size_t>(i)], kCellFont));
  }
  std::vector<std::pair<int, int>> out;
  if (n == 0) return out;
  std::vector<int> w = natural;
  if (n >= 2) {
    const int avail = width - kGap * (n - 1);
    int rest = 0;
    for (int i = 2; i < n; ++i) rest += natural[static_cast<size_t>(i)];
    const int room = avail - rest;
    if (room < h[0] + h[1]) {
      w[0] = h[0], w[1] = h[1];
      if (n > 2)
        for (int i = 2; i < n; ++i) w[static_cast<size_t>(i)] = (avail - h[0] - h[1]) / (n - 2);
    } else if (room < natural[0] + natural[1]) {
      const int sum = natural[0] + natural[1];
      int s = natural[0] * room / (sum < 2 ? 1 : sum);
      s = std::max(s, h[0]);
      w[1] = std::max(room - s, h[1]);
      w[0] = room - w[1];
    } else {
      w[0] = natural[0] + (room - natural[0] - natural[1]) / 2;
      w[1] = room - w[0];
    }
  }
  int x = x0;
  for (int i = 0; i < n; ++i) {
    out.emplace_back(x, w[static_cast<size_t>(i)]);
    x += w[static_cast<size_t>(i)] + kGap;
  }
  return out;
}

std::string PlayerLevelsWindow::ratingPrompt() const {
  const std::string name =
      selected >= 0 && selected < static_cast<int>(levels.size()) ? levels[static_cast<size_t>(selected)].name : "";
  std::string text = replaced(textOf(kPrompt), "{name}", name);
  if (previousStars > 0) {
    text += ' ';
    text += replaced(textOf(kPrevious), "{stars}", std::to_string(previousStars));
  }
  return text;
}

std::string PlayerLevelsWindow::pageLabel() const {
  const int n = rowsOnPage();
  if (n == 0) return {};
  return std::to_string(first + 1) + kEnDash + std::to_string(first + n) + " / " + std::to_string(listLength());
}

std::string PlayerLevelsWindow::statusLine() const {
  const bool hasRows = rowsOnPage() > 0;
  if (busy.load() && (hasRows || !loading)) return textOf(kLoading);
  if (typing) return search.empty() ? textOf(kSearchPrompt) : textOf(kSearchLabel) + ": " + search + "_";
  if (rating && hasRows) return ratingPrompt();
  if (message == -2) return statusText;
  if (message < 0) return {};
  return textOf(message);
}

void PlayerLevelsWindow::render(midp::Graphics* g, int dy, int dx) {
  // 1, 2. The frame, close button and titles; then the shown elements (rows draw nothing).
  UI::TitledWindow::render(g, dy, dx);
  for (UI::WindowElement* e : shown()) e->render(g, dy + getClientY(), dx + getClientX());
  // 3. The list's place between the arrows.
  const int x0 = previousPage->getX() + previousPage->getWidth() + kGap;
  const int listWidth = nextPage->getX() - x0;
  const int inner = listWidth - kGap;
  const int n = rowsOnPage();
  // A list changed from outside the window's own steps still draws only rows it has.
  if (static_cast<int>(cells.size()) != n) readCells();
  if (n > 0) {
    // 4. Headers, rows and the page label.
    const std::vector<int> headers = online ? std::vector<int>{2499, 2500, 2503, 2489, 2488, 2501}
                                            : std::vector<int>{2499, 2500, 2503, 2469, 2488};
    const auto cols = columns(x0, inner, headers);
    for (size_t i = 0; i < headers.size(); ++i)
      drawText(g, fit(textOf(headers[i]), kHeaderFont, cols[i].second), kHeaderFont, dx + cols[i].first, dy + 222,
               kLeftMiddle);
    for (int j = 0; j < n; ++j) {
      if (j == selected && g != nullptr) {
        g->setColor(248, 211, 211, 255);
        g->fillRect(dx + x0 - 6, dy + 242 + 35 * j, listWidth - 2, 35);
      }
      const std::vector<std::string>& row = cells[static_cast<size_t>(j)];
      for (size_t i = 0; i < row.size() && i < cols.size(); ++i)
        drawText(g, fit(row[i], kCellFont, cols[i].second), kCellFont, dx + cols[i].first, dy + 259 + 35 * j,
                 kLeftMiddle);
    }
    drawText(g, pageLabel(), kHeaderFont, dx + 900, dy + 184, kRightMiddle);
  } else {
    // 5. Why the list is empty, centred in the list area.
    const int id = !online ? kEmptyMine : loading ? kLoading : failed ? kFailed : kEmptyOnline;
    const std::vector<std::string> lines = wrap(textOf(id), inner, kHeaderFont);
    const int h = lineHeight(kHeaderFont);
    const int count = static_cast<int>(lines.size());
    for (int k = 0; k < count; ++k)
      drawText(g, lines[static_cast<size_t>(k)], kHeaderFont, dx + x0 + inner / 2, dy + 200 + (330 - count * h) / 2 + k * h,
               kCentreTop);
  }
  // 6. The status line under the bars.
  const std::string status = statusLine();
  if (status.empty()) return;
  const int h = lineHeight(kHeaderFont);
  const std::vector<std::string> lines = wrap(status, 804, kHeaderFont);
  for (size_t k = 0; k < lines.size(); ++k)
    drawText(g, lines[k], kHeaderFont, dx + 512, dy + 660 + static_cast<int>(k) * h, kCentreTop);
}

}  // namespace port::platform
