#pragma once
// What the race adds to the game's picture and tells the player: name labels over both runners,
// the ping plates, the waiting screen while the start is held, the two-player lines of the results
// screens, desktop notices and the sliding top messages. Drawn on the game thread.
#include <cstdint>
#include <string>

#include "game/MathTypes.h"

namespace midp {
class Graphics;
}
class GameScreen;

namespace port::net {

constexpr int kCanvasWidth = 1024;

// Over the game, after the game scene's own drawing.
void renderRace(midp::Graphics* g);
// The rivals results screen's note, and the time trial's two-player result lines.
void renderRivalsNote(midp::Graphics* g, int x, int y);
void renderRaceResult(midp::Graphics* g, int labelX, int timeX, int rowY, int centreX, int bottomY);
// The y just below the last ping plate drawn, 0 when none; read by the shell's pause button.
int32_t pingBottom();

// A point of the level on the first game screen; false behind the camera, nearer than its near
// clip, beyond 45 units or off screen.
bool toScreen(GameScreen* screen, const MathVector& point, int* x, int* y);

// A desktop notice: the text of id with "{name}" filled, or a text as it is.
void notice(int id);
void notice(const std::string& text);
// False for a text shown less than the 5 s a notice stays (by the session clock); true notes it shown.
bool noticeDue(const std::string& text);
// A new opponent: nothing it could repeat has been shown yet.
void forgetShownNotices();
// Where the notices go: the shell's toast (title, text, seconds); unset, they are only logged.
using NoticeSink = void (*)(const std::string& title, const std::string& text, float seconds);
void setNoticeSink(NoticeSink sink);
// A notice of the race driver: the text of id with "{name}" and "{code}" (parameter) filled.
void showNotice(int id, const std::string& parameter);

// "-1.234": seconds and three-digit milliseconds.
std::string secondsText(int32_t ms);
std::string replaced(std::string text, const std::string& key, const std::string& value);

// The decisions the display draws, open to tests.
namespace display {
struct View {
  MathVector from, at;
  float nearClip = 0.5f, fovDegrees = 60.0f;
  int width = kCanvasWidth, height = 768, wideExtra = 0;
};
bool project(const View& view, const MathVector& point, int* x, int* y);
// The waiting screen's seconds: max(0, (hold start + 45999 - now) / 1000).
int waitingSeconds(int64_t holdSince, int64_t now);
// The results headline's text id, or -1: own and opponent finish (-1 not yet), whether the
// opponent left or there is no peer, and ms since the own finish.
int resultHeadline(int32_t mine, int32_t theirs, bool goneOrNoPeer, int64_t sinceMyFinish);
// The results note's text id, or -1.
int resultNote(int32_t theirs, bool goneOrNoPeer, bool guestWithPeer);
// How far the opponent label is lifted over the own one (0 when they do not overlap).
int labelLift(bool bothShown, int ox, int oy, int ownX, int ownY, int opponentWidth, int ownWidth, int lineHeight);
// The next y after the plates, and pingBottom's value from it.
int pingBottomOf(int yAfterPlates);
}  // namespace display

}  // namespace port::net
