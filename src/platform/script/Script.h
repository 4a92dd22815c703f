#pragma once
// Scripted input for automated runs: OSTREL_SCRIPT holds timed steps ("SECONDS:STEP", separated by
// commas) that go through the same paths as real input, and two requests the game thread takes.
#include <cstdint>
#include <string>
#include <vector>

namespace port::platform {

struct ScriptStep {
  int64_t time;  // ms of the input clock
  std::string text;
};

// The steps of a script text, in text order; malformed items are skipped with a log line.
std::vector<ScriptStep> parseScript(const std::string& text);
// Reads OSTREL_SCRIPT once (the first input pass); nothing when unset.
void loadScript();
// Replaces the pending steps (for a script that does not come from the environment).
void loadScriptText(const std::string& text);
int pendingScriptSteps();
// Runs the steps whose time has come, in script order: a step waits for every one before it, and
// the steps after a shot wait until a present has written it (every shot is kept, each of its own
// frame). An "until:STATE" step holds the script until the
// game is in that state (the title menu, a window, or a phase of the level); the steps after it
// are then as much later as it held.
void runScriptSteps(uint32_t now);
// Runs one step.
void runStep(const std::string& step);
// Lets go the scripted controller buttons whose time has come, and makes the pad steps that
// waited for the controller to be opened.
void releaseScriptButtons(uint32_t now);

// Taken by the game thread once per frame: a finish request (cleared), an achievement number
// (−1 for none, left at −1).
bool takeScriptFinish();
int takeScriptAchievement();

}  // namespace port::platform
