#include "runtime/media/Player.h"

#include <vector>

namespace midp {

Player::~Player() = default;

void Player::prefetch() {
  if (getState() == UNREALIZED) realize();
}

void Player::start() {
  int32_t s = getState();
  if (s == UNREALIZED || s == REALIZED) prefetch();
}

void Player::stop() {
  realize();
  if (getState() != REALIZED) stateTransition(REALIZED);
}

void Player::setLoopCount(int count) { __atomic_store_n(&loopCount_, count, __ATOMIC_RELEASE); }

void Player::addPlayerListener(PlayerListener* listener) {
  std::lock_guard<std::mutex> lock(listenersMu_);
  listeners_.addElement(listener);
}

void Player::notifyListeners(char const* event, Object* data) {
  // A listener may add listeners or drop the last reference to one: call a counted copy.
  std::vector<ReferenceCountedPointer<PlayerListener>> copy;
  {
    std::lock_guard<std::mutex> lock(listenersMu_);
    copy.assign(listeners_.begin(), listeners_.end());
  }
  for (PlayerListener* l : copy)
    if (l) l->playerUpdate(this, event, data);
}

bool checkAudioQueueError(long status) { return status != 0; }

}  // namespace midp
