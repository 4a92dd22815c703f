// The catalogue's reads, ratings, reports and level leaderboards, and the service paths, checks
// and header lines every call of this client shares.
#include <cstdio>

#include "online/Http.h"
#include "online/Json.h"
#include "online/Online.h"
#include "online/ServerText.h"
#include "online/levels/OnlineLevels.h"
#include "platform/log/Print.h"

namespace port::online {

namespace levels {

std::string cataloguePath() { return serverUrl() + "/games/clovent/levels"; }

bool ok(const Response& r, int expected, const char* what, Json* json, std::string* error) {
  if (r.status == expected && (json == nullptr || parseJson(r.body, json))) return true;
  const std::string text = errorOf(r.status, r.body, r.error);
  if (error != nullptr) *error = text;
  port::log::print("ostrel: уровни на сервере: %s: %s\n", what, text.c_str());
  return false;
}

std::vector<std::string> auth() { return {"Authorization: Bearer " + token(), "Content-Type: application/json"}; }

bool safeId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace levels

namespace {

constexpr int64_t kTimeoutMs = 15000;

void fill(const Json& array, std::vector<NetLevel>* out) {
  out->clear();
  if (array.type() != Json::Array) return;
  for (const Json& item : array.items()) out->push_back(levelOf(item));
}

// An id refused before it reaches a path: the same failure as a bad answer.
bool refuseId(const std::string& id, const char* what, std::string* error) {
  if (levels::safeId(id)) return false;
  if (error != nullptr) *error = "плохой номер уровня";
  port::log::print("ostrel: уровни на сервере: %s: плохой номер уровня\n", what);
  return true;
}

}  // namespace

bool listLevels(const std::string& sort, const std::string& q, int offset, int limit, std::vector<NetLevel>* out,
                int* total, std::string* error, const std::string& mode) {
  std::string url = levels::cataloguePath() + "?sort=" + levels::escapeUrl(sort) + "&offset=" + std::to_string(offset) +
                    "&limit=" + std::to_string(limit);
  if (!q.empty()) url += "&q=" + levels::escapeUrl(q);
  if (!mode.empty()) url += "&mode=" + levels::escapeUrl(mode);
  Json answer;
  if (!levels::ok(request("GET", url, "", {}, kTimeoutMs), 200, "список", &answer, error)) return false;
  if (out != nullptr) fill(answer["levels"], out);
  if (total != nullptr) *total = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(answer["total"].integer(0))));
  return true;
}

bool getLevel(const std::string& id, NetLevel* out, bool* missing, std::string* error) {
  const Response r = request("GET", levels::cataloguePath() + "/" + levels::escapeUrl(id), "", {}, kTimeoutMs);
  if (missing != nullptr) *missing = r.status == 404;
  Json answer;
  if (!levels::ok(r, 200, "уровень", &answer, error)) return false;
  if (out != nullptr) *out = levelOf(answer);
  return true;
}

bool myLevels(std::vector<NetLevel>* out, std::string* accountId, std::string* error) {
  Json answer;
  if (!levels::ok(request("GET", levels::cataloguePath() + "/mine", "", levels::auth(), kTimeoutMs), 200, "свои уровни",
                  &answer, error))
    return false;
  if (out != nullptr) fill(answer["levels"], out);
  if (accountId != nullptr) *accountId = answer["authorId"].str("");
  return true;
}

bool rateLevel(const std::string& id, int stars, std::string* error, NetLevel* level) {
  if (refuseId(id, "оценка", error)) return false;
  const Response r = request("PUT", levels::cataloguePath() + "/" + levels::escapeUrl(id) + "/rating",
                             "{\"stars\":" + std::to_string(stars) + "}", levels::auth(), kTimeoutMs);
  Json answer;
  if (!levels::ok(r, 200, "оценка", &answer, error)) {
    if (r.status == 0 && error != nullptr) error->clear();
    return false;
  }
  if (level != nullptr) *level = levelOf(answer);
  return true;
}

bool reportLevel(const std::string& id, const std::string& reason, std::string* error) {
  if (refuseId(id, "жалоба", error)) return false;
  const Response r = request("POST", levels::cataloguePath() + "/" + levels::escapeUrl(id) + "/report",
                             "{\"reason\":" + jsonString(reason) + "}", levels::auth(), kTimeoutMs);
  if (levels::ok(r, 200, "жалоба", nullptr, error)) return true;
  if (r.status == 0 && error != nullptr) error->clear();
  return false;
}

bool levelLeaderboard(const std::string& board, int limit, std::vector<std::pair<std::string, int>>* rows,
                      std::string* error) {
  const std::string url = serverUrl() + "/games/clovent/leaderboards/" + levels::escapeUrl(board) +
                          "?limit=" + std::to_string(limit);
  Json answer;
  if (!levels::ok(request("GET", url, "", {}, kTimeoutMs), 200, "таблица уровня", &answer, error)) return false;
  if (rows == nullptr) return true;
  rows->clear();
  const Json& entries = answer["entries"];
  if (entries.type() != Json::Array) return true;
  for (const Json& e : entries.items()) {
    const Json& score = e["score"];
    const int value = score.type() == Json::Number
                          ? static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(score.integer(0))))
                          : 0;
    rows->emplace_back(printable(e["displayName"].str("")), value);
  }
  return true;
}

}  // namespace port::online
