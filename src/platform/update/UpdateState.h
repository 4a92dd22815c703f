#pragma once
// The module state shared by the check and the install.
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/update/Update.h"

namespace port::platform::update::detail {

// The version before setup names one: not a release, so nothing is checked.
inline constexpr const char* kUnsetVersion = "dev";

struct Module {
  std::mutex mutex;  // guards everything below
  Status status;
  std::string version = kUnsetVersion;
  std::vector<std::string> arguments;
  bool noUpdate = false;
  bool started = false;
  std::string target;  // what an install replaces; empty: nothing
  bool folder = false;
  std::string asset, assetUrl, signatureUrl;
  bool addressesSet = false;
  Addresses addresses;
  int working = 0;            // install workers running (a retry may start as one ends)
  bool stopDownload = false;  // the launcher closes: a download in progress stops
  std::condition_variable ended;  // the worker has ended
};

Module& module();
// Copies a whole status into the shared one.
void set(const Status& s);
// OSTREL_UPDATE_URL when set and not empty.
std::string feedOverride();
// The log line "ostrel: обновление: <text>".
void log(const std::string& text);

}  // namespace port::platform::update::detail
