// The achievement catalog is not part of this build yet: no index is known, nothing is queued.
#include "online/Achievements.h"

namespace port::achievements {

std::optional<Entry> byIndex(int) { return std::nullopt; }
void queueUnlock(const std::string&, long long) {}
void queueFromSave(const std::string&) {}
void flushAsync(const std::string&, const std::string&, const std::string&) {}

}  // namespace port::achievements
