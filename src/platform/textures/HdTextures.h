#pragma once
// High-resolution textures: a worker that installs the Real-ESRGAN upscaler into the player folder,
// makes sure the game's textures are dumped, and upscales each dumped texture four times into the
// texture pack, one at a time, resuming where an earlier job stopped.
#include <functional>
#include <string>

namespace port::platform::hd {

struct Status {
  bool running = false;
  std::string message;  // the current step; the closing text once the job has finished
  std::string error;    // the last error, empty when none
  int done = 0;         // dumped textures handled so far
  int total = 0;        // dumped textures; 0 until the upscaling begins
};

// Starts a job for the game copy unless one runs.
void start(const std::string& game, bool russian);
// Asks the job to stop and ends a running upscaler; with wait, joins the worker.
void stop(bool wait);
// A copy of the job's state.
Status status();

// A stand-in for the job, for the tests of its callers: with all three calls set, start, stop and
// status go to it; an empty one (or one missing a call) puts the real job back.
struct Job {
  std::function<void(const std::string& game, bool russian)> start;
  std::function<Status()> status;
  std::function<void(bool wait)> stop;
};
void registerJob(Job job);
bool registered();

}  // namespace port::platform::hd
