#include "game/GameHooks.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace {

GameHooks const s_defaults;
std::atomic<GameHooks const*> s_current{&s_defaults};
std::mutex s_mu;
// Tables stay alive for the process: a reader may still hold the one it loaded.
std::deque<GameHooks>& registered() {
  static std::deque<GameHooks> tables;
  return tables;
}

}  // namespace

void registerGameHooks(GameHooks const& hooks) {
  std::lock_guard<std::mutex> lock(s_mu);
  registered().push_back(hooks);
  s_current.store(&registered().back(), std::memory_order_release);
}

GameHooks const& gameHooks() { return *s_current.load(std::memory_order_acquire); }

extern "C" void ostrel_quit_game(void) { gameHooks().quitGame(); }
extern "C" void ostrel_post_world(float fovy, float aspect, float nearPlane, float farPlane) {
  gameHooks().postWorld(fovy, aspect, nearPlane, farPlane);
}
extern "C" void ostrel_sky_follow(m3g::Node* dome) {
  if (dome) gameHooks().skyFollow(dome);
}
