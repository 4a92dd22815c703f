// What the game client reads from the service's answers and from the game's codes, and how its
// ids go into addresses: plain functions over JSON and text.
#include <cstdlib>

#include "online/BrevonRecords.h"
#include "online/Json.h"
#include "online/ServerText.h"

namespace Brevon::detail {

namespace {
// The level named by "level-<1..100>", else -1.
int levelOfBoard(std::string const& board) {
  if (board.size() < 6 || board.compare(0, 6, "level-") != 0) return -1;
  const long n = std::strtol(board.c_str() + 6, nullptr, 10);
  return n >= 1 && n <= 100 ? static_cast<int>(n - 1) : -1;
}
}  // namespace

int levelOfCode(std::string const& code) {
  const size_t at = code.rfind("level");
  if (at == std::string::npos) return -1;
  const long n = std::strtol(code.c_str() + at + 5, nullptr, 10);
  return n >= 1 && n <= 100 ? static_cast<int>(n - 1) : -1;
}

std::shared_ptr<StatInfo> statFromJson(port::online::Json const& entry, int fallbackLevel) {
  auto info = std::make_shared<StatInfo>();
  const int level = levelOfBoard(entry["board"].str());
  info->level = level >= 0 ? level : fallbackLevel;
  info->score = static_cast<int32_t>(entry["score"].integer(0));
  info->entryId = entry["entryId"].str();
  return info;
}

std::string challengeCode(std::string const& board) {
  const int level = levelOfBoard(board);
  if (level >= 0) return "challenge_level" + std::to_string(level + 1);
  if (!board.empty() && board[0] == 'u') return "challenge_" + board;
  return "challenge_level0";
}

std::vector<std::pair<std::string, std::string>> incomingOf(port::online::Json const& answer) {
  std::vector<std::pair<std::string, std::string>> out;
  for (port::online::Json const& e : answer.items()) {
    // Shown in the game's windows and the launcher: nothing in them may steer a terminal or a label.
    std::string id = e["id"].str(), text = port::online::printable(e["fromName"].str());
    const std::string comment = port::online::printable(e["comment"].str());
    if (!comment.empty()) text += ": " + comment;
    if (!id.empty()) out.emplace_back(std::move(id), std::move(text));
  }
  return out;
}

bool plainId(std::string const& id) {
  if (id.empty()) return false;
  for (unsigned char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace Brevon::detail
