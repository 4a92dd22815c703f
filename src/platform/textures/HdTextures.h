#pragma once
// High-resolution textures: a worker that installs the Real-ESRGAN upscaler into the player folder,
// makes sure the game's textures are dumped, and upscales each dumped texture four times into the
// texture pack, one at a time, resuming where an earlier job stopped.
#include <string>

#include "platform/hd/HdJob.h"

namespace port::platform::hd {

// Starts a job for the game copy unless one runs.
void startBuiltIn(const std::string& game, bool russian);
// Asks the job to stop and ends a running upscaler; with wait, joins the worker.
void stopBuiltIn(bool wait);
// A copy of the job's state.
Status statusBuiltIn();

}  // namespace port::platform::hd
