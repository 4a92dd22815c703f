#pragma once
// High-resolution textures: a worker that installs the Real-ESRGAN upscaler into the player folder,
// makes sure the game's textures are dumped, and upscales each dumped texture four times into the
// texture pack, one at a time, resuming where an earlier job stopped.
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

}  // namespace port::platform::hd
