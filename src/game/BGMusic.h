#pragma once
// The game's background music: one resource played on a loop by a media player, on a thread of
// its own. It listens to its player (a track that ends starts again), stays silent while other
// audio plays (the player's own music), and pauses with the application unless audio is to go on
// in the background.
#include <atomic>
#include <mutex>

#include "runtime/core/Class.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/media/Player.h"
#include "runtime/thread/Thread.h"

using BGMusicClass = midp::NamedClass<"game.BGMusic">;

class BGMusic : public midp::Runnable, public midp::PlayerListener {
 public:
  static constexpr int STEP_MS = 100;

  BGMusic() = default;
  ~BGMusic() override;
  virtual midp::Class* getClass() const { return new BGMusicClass(); }

  // Plays that resource from its start (−1 stops); a resource the copy lacks plays nothing.
  void play(int resource);
  void stopMusic();
  // The application went to the background or came back.
  void applicationPaused();
  void applicationResumed();
  // One step of the music's own thread: silent while other audio plays, paused in the background.
  void step();
  // The thread: a step every 100 ms until stopped.
  void run() override;
  void requestStop() { stop_.store(true); }

  void playerUpdate(midp::Player const* player, char const* event, midp::Object* data) override;

  // Whether other audio plays (the runtime's answer unless replaced; null goes back to it).
  using OtherAudio = bool (*)();
  static void setOtherAudioQuery(OtherAudio query);

  int getResource() const { return resource_.load(); }
  bool isSilenced() const { return silenced_.load(); }
  bool isPausedForBackground() const { return backgroundPaused_.load(); }
  int getRestarts() const { return restarts_.load(); }
  midp::Player* getPlayer() const { return player_; }

 private:
  void apply();
  std::recursive_mutex mu_;  // the game thread plays, the music thread steps, listeners call back
  midp::ReferenceCountedPointer<midp::Player> player_;
  std::atomic<int> resource_{-1};
  std::atomic<bool> silenced_{false};
  std::atomic<bool> backgroundPaused_{false};
  std::atomic<bool> inBackground_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> restarts_{0};
};
