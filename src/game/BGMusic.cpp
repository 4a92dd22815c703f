#include "game/BGMusic.h"

#include <cstdio>
#include <cstring>

#include "game/GameStrings.h"
#include "game/ResourceManager.h"
#include "runtime/app/MinimalAudio.h"
#include "runtime/media/Manager.h"
#include "platform/log/Print.h"

namespace {
std::atomic<BGMusic::OtherAudio> s_otherAudio{nullptr};
}  // namespace

void BGMusic::setOtherAudioQuery(OtherAudio query) { s_otherAudio.store(query); }

BGMusic::~BGMusic() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (player_) player_->close();
}

void BGMusic::play(int resource) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (player_) {
    player_->close();
    player_ = nullptr;
  }
  resource_.store(resource);
  if (resource < 0) return;
  const std::string name = ResourceManager::getFilename(resource);
  if (name.empty()) {
    port::log::print("ostrel: музыки %d нет в копии игры\n", resource);
    return;
  }
  midp::ReferenceCountedPointer<midp::String> n(newGameString(name));
  player_ = midp::Manager::createPlayer(n);
  if (!player_) {
    port::log::print("ostrel: музыку %s не открыть\n", name.c_str());
    return;
  }
  player_->addPlayerListener(this);
  player_->realize();
  player_->prefetch();
  apply();
}

void BGMusic::stopMusic() { play(-1); }

void BGMusic::applicationPaused() {
  inBackground_.store(true);
  step();
}

void BGMusic::applicationResumed() {
  inBackground_.store(false);
  step();
}

void BGMusic::step() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  apply();
}

// Plays exactly when there is a track, no other audio plays and the window is not in the
// background (or audio is to go on there).
void BGMusic::apply() {
  const OtherAudio query = s_otherAudio.load();
  silenced_.store(query ? query() : midp::Manager::isOtherAudioPlaying());
  backgroundPaused_.store(inBackground_.load() && ostrel_background_audio() != 1);
  if (!player_) return;
  const bool want = !silenced_.load() && !backgroundPaused_.load();
  const bool playing = player_->getState() == midp::Player::STARTED;
  if (want && !playing)
    player_->start();
  else if (!want && playing)
    player_->stop();
}

void BGMusic::run() {
  while (!stop_.load()) {
    step();
    midp::Thread::sleep(STEP_MS);
  }
}

void BGMusic::playerUpdate(midp::Player const* player, char const* event, midp::Object*) {
  if (event == nullptr || std::strcmp(event, END_OF_MEDIA) != 0) return;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (player != player_) return;
  // The music loops: from the start again, unless it should be silent now.
  restarts_.fetch_add(1);
  player_->setMediaTime(0);
  apply();
  if (player_->getState() != midp::Player::STARTED && !silenced_.load() && !backgroundPaused_.load()) player_->start();
}
