#pragma once
// Fetching the player's copy of the game from a link they typed: one download at a time on a
// worker thread, into <player folder>/game/download.part, with progress and cancel.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "runtime/thread/Worker.h"

namespace port::platform {

struct GameDownload {
  threads::Worker thread;            // the worker of the current or last download
  std::atomic<bool> running{false};  // started, and its end not yet handled by the window
  std::atomic<bool> cancel{false};   // the player asked to stop
  std::atomic<bool> finished{false}; // the worker has ended, with or without an error
  std::atomic<int64_t> done{0};      // bytes received
  std::atomic<int64_t> total{0};     // expected bytes; 0 or less while unknown
  std::mutex mutex;                  // guards error
  std::string error;                 // empty after success; "?" when a failure gave no reason

  // Joins a worker that is still there, so that the record can go away.
  ~GameDownload() { thread.join(); }
};

extern GameDownload s_download;
extern uint32_t s_downloadStarted;      // millisecond tick of the start
extern uint32_t s_downloadCancelAfter;  // milliseconds after the start to cancel; 0 never
extern std::string s_downloadNote;      // shown after the end; cleared at each start
extern bool s_downloadOk;

// Starts fetching url unless a download is running. Only https links are fetched.
void startDownload(const std::string& url);
// <player folder>/game and the file being written in it.
std::string downloadDir();
std::string downloadPart();

// Compares two dotted versions number by number (a missing number is 0, so 1.1 equals 1.1.0):
// -1, 0 or 1. Any other character is stepped over as a separator, so letters never stop it.
int compareVersions(const std::string& a, const std::string& b);

}  // namespace port::platform
