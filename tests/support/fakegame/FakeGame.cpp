#include "support/fakegame/FakeGame.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "game/GameHooks.h"
#include "game/LocaleManager.h"
#include "gfx/gl/gles.h"
#include "platform/hostview/HostView.h"
#include "platform/startup/Startup.h"
#include "runtime/app/MIDlet.h"

namespace fakegame {

namespace {

bool wants(const char* word) {
  const char* v = std::getenv("CORVANTA_FAKE_GAME");
  return v && std::strstr(v, word) != nullptr;
}

void say(const char* text) {
  ssize_t unused = ::write(2, text, std::strlen(text));
  (void)unused;
}

bool fileExists(const char* path) {
  struct stat st;
  return path && ::stat(path, &st) == 0 && st.st_size > 0;
}

class FakeMIDlet : public midp::MIDlet {
 public:
  ~FakeMIDlet() override { stop(); }
  void startApp() override {
    counts().starts.fetch_add(1);
    say("fake: startApp\n");
    if (wants("hooks")) {
      char line[256];
      std::snprintf(line, sizeof line, "fakehooks: locale %s testRun %d captureActive %d\n",
                    LocaleManager::getInstance()->getLocaleName().c_str(),
                    playerLevelHooks().testRun() ? 1 : 0, desktopHooks().captureActive() ? 1 : 0);
      say(line);
    }
    if (wants("thread") && !thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  void pauseApp() override {
    counts().pauses.fetch_add(1);
    say("fake: pauseApp\n");
  }
  void destroyApp(bool) override {
    counts().destroys.fetch_add(1);
    say("fake: destroyApp\n");
    if (wants("hang")) {
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    stop();
  }
  void receivedNotification(std::map<std::string, std::string>) override {}

 private:
  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  void run() {
    const char* shot = std::getenv("OSTREL_SHOT");
    bool quitSent = false;
    while (!stop_.load()) {
      port::platform::bind();
      // A blue frame with an orange block at its top left, so a turned or misplaced frame shows.
      glDisable(GL_SCISSOR_TEST);
      glClearColor(0.1f, 0.3f, 0.7f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glEnable(GL_SCISSOR_TEST);
      glScissor(0, 1024 - 300, 300, 300);
      glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT);
      glDisable(GL_SCISSOR_TEST);
      port::platform::flush();
      if (counts().frames.fetch_add(1) == 0) say("fake: frame\n");
      const bool ready = shot ? fileExists(shot) : counts().frames.load() >= 30;
      if (ready && !quitSent && (wants("quit") || wants("back"))) {
        quitSent = true;
        if (wants("quit")) {
          ostrel_quit_game();
          ostrel_quit_game();
        }
        if (wants("back")) ostrel_back_to_launcher();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
  }

  std::thread thread_;
  std::atomic<bool> stop_{false};
};

}  // namespace

Counts& counts() {
  static Counts c;
  return c;
}

void install() {
  midp::setApplicationFactory(&implementation_getMIDlet);
  port::platform::registerStartupHooks();
}

}  // namespace fakegame

midp::MIDlet* implementation_getMIDlet() { return new fakegame::FakeMIDlet(); }
