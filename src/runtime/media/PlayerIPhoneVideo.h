#pragma once
// The video player: drives the platform's video object on the main thread. It is exclusive: while
// it plays, the sound effects' shared context is torn down and the streaming players pause.
#include "apple/bundle/CFBundle.h"
#include "runtime/app/MinimalAudio.h"
#include "runtime/media/Player.h"

namespace midp {

class PlayerIPhoneVideo : public Player, public VideoPlayerEvents {
 public:
  explicit PlayerIPhoneVideo(CFURLRef url);
  ~PlayerIPhoneVideo() override;

  void close() override;
  void prefetch() override;
  void realize() override;
  long long setMediaTime(long long) override { return 0; }
  void start() override;
  void stop() override;
  Class* getClass() const override { return new PlayerClass(); }
  bool isExclusive() override { return true; }
  void update(bool) override {}
  Player* duplicate() override { return nullptr; }

  virtual Control* getControl(String*) { return nullptr; }
  virtual void deallocate();
  virtual long long getDuration() { return 0; }
  virtual long long getMediaTime() { return 0; }
  void notifyListeners(char const* event, Object* data) override { Player::notifyListeners(event, data); }

  bool isWaiting() const { return waiting_.load(); }

 private:
  std::atomic<bool> waiting_{false};
  std::atomic<void*> video_{nullptr};
};

// Sends object the selector on the main thread and waits until it has run.
void performOnMain(void* object, char const* selector);

}  // namespace midp
