#pragma once
// One level of the online catalogue as the service describes it, and how a level object of the
// service's answers becomes one.
#include <cstdint>
#include <string>

namespace port::online {

struct Json;

struct NetLevel {
  std::string id;
  std::string name;
  std::string description;
  std::string base;  // the palette; "palette" in level.json
  std::string authorName;
  std::string board;  // the level's leaderboard
  std::string authorId;
  std::string hash;  // lower-case hexadecimal SHA-256 of the map, as the service reports it
  std::string mode = "race";
  int32_t timeLimit = 0;  // ms, bags levels
  int32_t version = 0;
  int32_t ratings = 0;
  int32_t downloads = 0;
  double rating = 0;
  int64_t updatedAt = 0;  // Unix seconds
  bool hidden = false;

  NetLevel();
  NetLevel(const NetLevel& other);
  NetLevel(NetLevel&& other) noexcept;
  NetLevel& operator=(const NetLevel& other);
  NetLevel& operator=(NetLevel&& other) noexcept;
  ~NetLevel();
};

// Wrong types and missing members give the defaults; never fails.
NetLevel levelOf(const Json& object);
// "year-month-dayThour:minute:second..." as UTC Unix seconds; 0 unless all six numbers are read
// or when a number does not fit.
int64_t unixTimeOf(const std::string& text);

}  // namespace port::online
