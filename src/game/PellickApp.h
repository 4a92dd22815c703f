#pragma once
// The game's application object: makes the engine on its first activation and runs it on the game
// thread; pauses it when the application goes inactive and ends both at termination.
#include <atomic>
#include <map>
#include <string>

#include "game/AppEngine.h"
#include "runtime/app/MIDlet.h"
#include "runtime/core/ReferenceCountedPointer.h"

class PellickApp : public midp::MIDlet {
 public:
  PellickApp() = default;
  ~PellickApp() override;

  void startApp() override;
  void pauseApp() override;
  void destroyApp(bool unconditional) override;
  void receivedNotification(std::map<std::string, std::string>) override {}

  // Shows a text box with the prompt and waits until the player confirms a line or the entry is
  // cancelled; then shows the previous screen again. The line, or null when cancelled.
  midp::String* getInputString(midp::String* prompt, int maxSize);
  // Ends a waiting getInputString without a line (from any thread).
  void cancelInput() { cancel_.store(true); }

  AppEngine* getEngine() const { return engine_; }
  AppEngineThread* getThread() const { return thread_; }

 private:
  midp::ReferenceCountedPointer<AppEngine> engine_;
  midp::ReferenceCountedPointer<AppEngineThread> thread_;
  std::atomic<bool> cancel_{false};
};
