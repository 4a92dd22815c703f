#pragma once
// The race driver: joins the session's peer to the running game once per game frame (hello, the
// host's level choice, the start hold, finishes, restarts, quits and following the host), and the
// questions the game's menus and the lobby ask about the opponent.
#include <cstdint>
#include <string>

#include "game/MathTypes.h"
#include "net/RaceMessages.h"

class Level;

namespace port::net {

// Per game frame, after the engine's own frame; dt is not used.
void raceFrame(int dt);
bool raceOpponent();
bool raceNoPause();
bool raceIsHost();
// A peer is set, this side hosts and the game mode is time trial or rivals.
bool raceHostChooses();
void raceChooseNext();
bool takeChooseNext();
int32_t remoteLevel();
void raceJoined();

// The host's chapter select, every frame (level null: nothing selected); sends a change to the guest.
void raceBrowsing(bool raceMode, Level* level, int timeLimitMs, bool combat, const std::string& name);
// On the guest: what the host looks at, when a level is selected.
bool raceHostBrowsing(HostBrowsing* out);

struct RaceChoice {
  int32_t level = -1;
  int32_t mode = 1;
  int32_t timeLimitMs = 0;
  bool combat = false;
  std::string folder;  // a shared player level's folder; empty for a chapter of the game
};
bool raceChoiceToJoin(RaceChoice* out);
void raceApplyChoice(const RaceChoice& choice);

// The level intro waits while this is true (the game scene asks every intro frame).
bool raceHoldStart();
void raceUserRestart();
void raceUserQuit();
// The run started together with the opponent, and the two finish times (ms, -1 not finished).
bool raceTogether();
int32_t raceMyFinish();
int32_t raceRemoteFinish();
// The start hold and when it began (session clock), whether the opponent left the run, and when
// the own finish came.
bool raceHolding();
int64_t raceHoldSince();
bool raceRemoteLeft();
int64_t raceMyFinishAt();
// The opponent's runner in the level, when one is shown.
bool raceRemoteRunner(MathVector* position);

// The race's last notices (each is shown as it comes): a text id and the text it fills in
// ("{code}", "{name}").
struct RaceNotice {
  int id = 0;
  std::string parameter;
};
bool raceTakeNotice(RaceNotice* out);

// OSTREL_NET_LOG as a number, read once; 0 when unset.
int verbose();

// Fills the game's race hooks: the per-frame step, the intro hold, the opponent and host
// questions, and the player's restart and quit.
void registerRaceHooks();

}  // namespace port::net
