#pragma once
// The solo bag hunt: the two-player bag hunt played alone against the clock, its best result kept
// per arena and time limit in "solo_bags.txt" of the player folder.
#include <cstdint>
#include <string>

class Level;
namespace midp {
class StringBuffer;
}

namespace port::platform {

// The best result of one arena and limit: collected −1 is none; time is what collecting every bag
// took (0 unless all were collected).
struct SoloBagsBest {
  int32_t collected = -1, total = 0, time = 0;
};

bool soloBagsChoosing();
// The best line for a best result: label 2510, a blank, "collected<of>total" and, with a time, a
// blank and the time.
midp::StringBuffer* bestLine(const SoloBagsBest& best);
// The best result of a player level from its best_bags file (collected −1 when none).
SoloBagsBest playerLevelBest(const std::string& id);
// The stored best of an arena at a limit (collected −1 when none).
SoloBagsBest soloBagsBestOf(const std::string& arena, int32_t limit);

// Installs the game's solo bag-hunt hooks.
void registerSoloBagsHooks();

}  // namespace port::platform

extern "C" {
void ostrel_solo_bags_menu(int flag);
int ostrel_solo_bags_choosing(void);
void ostrel_solo_bags_chosen(Level* level, int limitMillis);
int ostrel_solo_bags(void);
void ostrel_solo_bags_result(int collected, int total, int timeLeftMillis);
midp::StringBuffer* ostrel_solo_bags_best_text(Level* level, int limitMillis);
}
