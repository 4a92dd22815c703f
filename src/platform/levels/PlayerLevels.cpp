// Player levels are not part of this build yet: every level is refused with a reason.
#include "platform/levels/PlayerLevels.h"

#include <atomic>

namespace port::platform {

namespace {
std::atomic<bool> s_testRun{false};

bool validId(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

bool preparePlayerLevel(const std::string& id, std::string* error) {
  if (error)
    *error =
        validId(id) ? "уровни игроков в этой сборке ещё не поддерживаются" : "id — латиница, цифры, - и _";
  return false;
}

void setTestRun(bool on) { s_testRun.store(on); }
bool testRun() { return s_testRun.load(); }

}  // namespace port::platform
