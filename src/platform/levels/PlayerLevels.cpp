// Playing player levels is not part of this build yet: every level is refused with a reason.
#include "platform/levels/PlayerLevels.h"

#include <atomic>

#include "platform/levels/LevelFile.h"

namespace port::platform {

namespace {
std::atomic<bool> s_testRun{false};
}  // namespace

bool preparePlayerLevel(const std::string& id, std::string* error) {
  if (error)
    *error =
        validLevelId(id) ? "уровни игроков в этой сборке ещё не поддерживаются" : "id — латиница, цифры, - и _";
  return false;
}

void setTestRun(bool on) { s_testRun.store(on); }
bool testRun() { return s_testRun.load(); }

}  // namespace port::platform
