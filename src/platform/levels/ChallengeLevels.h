#pragma once
// Challenges on published player levels: the challenge's stat code names the level's online id
// and version; the exact version is found among the local levels or fetched from the catalogue
// on a worker thread, then prepared and placed for the game's challenge mode.
#include <memory>
#include <string>

namespace port::platform {

struct ChallengeFetch;

// A challenge's stat code: false when it names no player level ("challenge_u" missing); else
// true, with *valid telling whether it holds a 24-digit hexadecimal id and a positive version.
bool parseChallengeCode(const std::string& code, std::string* serverId, int* version, bool* valid);

// The worker's body: the local copy of the version (its map checked), else the catalogue's.
void fetchChallengeLevel(const std::shared_ptr<ChallengeFetch>& fetch, const std::string& serverId, int version);
// Workers still fetching, replaced fetches' included (their end is ordered before a 0 read here).
int challengeWorkers();
// Fills the game's challenge hooks.
void registerChallengeLevelHooks();

}  // namespace port::platform

extern "C" {
// 0: no player-level code (the game's own chapter code); 1: a fetch started or failed at once.
int ostrel_challenge_level_begin(const char* statCode);
// 0 fetching; 1 ready and placed (*base written); negative with *textId: −1 final, −2 retryable.
int ostrel_challenge_level_poll(int* base, int* textId);
// Whether a challenge may be sent from what is being played.
int ostrel_challenge_allowed(void);
}
