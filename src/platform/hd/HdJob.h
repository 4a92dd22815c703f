#pragma once
// The high-resolution texture job as its callers see it: start, status and stop. The program's own
// job (platform/textures) answers until another is registered; registering an empty job leaves
// none, and then start does nothing and the status reports that there is no job.
#include <cstdint>
#include <functional>
#include <string>

namespace port::platform::hd {

struct Status {
  bool running = false;
  std::string message;  // the current step; the closing text once the job has finished
  std::string error;  // empty unless the job failed
  int32_t done = 0;   // textures made
  int32_t total = 0;  // 0 while not counting
};

struct Job {
  std::function<void(const std::string& gamePath, bool russian)> start;
  std::function<Status()> status;
  std::function<void(bool wait)> stop;
};

// Installs the job (all three calls, or none to remove every job, the built-in one too).
void registerJob(Job job);
bool registered();

// Starts the job for the game copy at gamePath unless it runs; russian picks its texts.
void start(const std::string& gamePath, bool russian);
// A copy of the job's status.
Status status();
// Asks the job to stop; with wait, returns once its thread has ended.
void stop(bool wait);

}  // namespace port::platform::hd
