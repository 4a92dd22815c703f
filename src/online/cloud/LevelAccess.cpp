#include <mutex>
#include <utility>

#include "online/cloud/CloudSync.h"

namespace port::online::cloud {

namespace {

std::mutex s_levelAccessMu;
// Made on first use: the level layer registers from its own static initializer, which may run
// before this file's would and then be undone by it.
LevelFolderAccess& slot() {
  static LevelFolderAccess access;
  return access;
}

}  // namespace

void setLevelFolderAccess(LevelFolderAccess access) {
  std::lock_guard<std::mutex> lock(s_levelAccessMu);
  slot() = std::move(access);
}

LevelFolderAccess levelFolderAccess() {
  std::lock_guard<std::mutex> lock(s_levelAccessMu);
  return slot();
}

}  // namespace port::online::cloud
