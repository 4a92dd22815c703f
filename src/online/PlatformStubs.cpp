#include "online/PlatformStubs.h"

#include "online/BrevonRecords.h"

std::string const& FBFriend::GetName() const { return Brevon::detail::empty(); }
std::string const& FBFriend::GetPicURL() const { return Brevon::detail::empty(); }

FBFriend const& FBConnection::GetFriend(int32_t) {
  static FBFriend const nobody;
  return nobody;
}

namespace orvo {

bool s_enabled = true;

OrvoSpywareManager* OrvoSpywareManager::getInstance() {
  static OrvoSpywareManager instance;
  return &instance;
}

}  // namespace orvo

SpywareManager* SpywareManager::getInstance() {
  static SpywareManager instance;
  return &instance;
}
