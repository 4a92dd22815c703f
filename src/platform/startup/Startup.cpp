// Start-up and shutdown in their fixed order, and the way back to the launcher.
#include "platform/startup/Startup.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "apple/files/Files.h"
#include "apple/foundation/Foundation.h"
#include "apple/objc/MainThread.h"
#include "editor/Editor.h"
#include "editor/demo/Demos.h"
#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"
#include "net/Net.h"
#include "online/Cloud.h"
#include "online/Online.h"
#include "platform/capture/Capture.h"
#include "platform/capture/RunRecording.h"
#include "platform/gameservices/GameServices.h"
#include "platform/geometry/Geometry.h"
#include "platform/hostview/HostView.h"
#include "platform/launch/Launch.h"
#include "platform/launch/Screen.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/Launcher.h"
#include "platform/levels/PlayerLevels.h"
#include "platform/log/Log.h"
#include "platform/overlay/Overlay.h"
#include "platform/overlay/Splash.h"
#include "platform/process/Process.h"
#include "platform/startup/StartupState.h"
#include "scene3d/Graphics3D.h"
#include "platform/video/VideoSettings.h"
#include "platform/window/Window.h"
#include "runtime/app/Runtime.h"
#include "runtime/display/Display.h"
#include "runtime/display/Image.h"
#include "runtime/thread/Worker.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace startup_state {
std::atomic<bool> s_running{false};
std::atomic<bool> s_active{false};
std::atomic<bool> s_toLauncher{false};
std::atomic<bool> s_quitDone{false};
uint32_t s_lastAccel = 0;

namespace {
std::atomic<StepObserver> s_observer{nullptr};
}  // namespace

void step(const char* name) {
  if (StepObserver observer = s_observer.load()) observer(name);
}
}  // namespace startup_state

using namespace startup_state;

namespace {

std::atomic<void (*)()> s_localeReset{&resetGameLocale};

bool is(const char* a, const char* option) { return std::strcmp(a, option) == 0; }

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The fonts shipped beside the executable, for systems that lack fonts with the needed glyphs.
void registerFonts() {
  const std::string self = process::selfPath();
  const size_t slash = self.rfind('/');
  if (self.empty() || slash == std::string::npos) return;
  const std::string folder = self.substr(0, slash + 1) + "fonts";
  if (!isDirectory(folder)) return;
  if (!std::getenv("FONTCONFIG_FILE") && !fileExists("/etc/fonts/fonts.conf") &&
      fileExists(folder + "/fonts.conf"))
    ::setenv("FONTCONFIG_FILE", (folder + "/fonts.conf").c_str(), 1);
  if (FcInit() && FcConfigAppFontAddDir(nullptr, reinterpret_cast<const FcChar8*>(folder.c_str())))
    port::log::print("ostrel: шрифты сборки — %s\n", folder.c_str());
}

// Without a screen the sound devices are most likely missing too; a replay that writes video
// still wants its sound.
void soundForHeadlessRun() {
  if (!headlessRun() || std::getenv("OSTREL_VIDEO")) return;
  const bool alsoftUnset = std::getenv("ALSOFT_DRIVERS") == nullptr;
  if (alsoftUnset) ::setenv("ALSOFT_DRIVERS", "null", 1);
  if (!std::getenv("SDL_AUDIODRIVER")) ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (alsoftUnset) port::log::text("ostrel: экрана нет — звук выключен (D9)\n");
}

void greetAndFlush() {
  const std::string token = online::token();
  if (!token.empty()) {
    const std::string user = online::userName();
    std::string text;
    if (launcherRussian())
      text = (user.empty() ? std::string("Вход выполнен") : "Вход выполнен: " + user) +
             ". Время заездов уходит в таблицы лидеров";
    else
      text = (user.empty() ? std::string("Signed in") : "Signed in as " + user) +
             ". Your times go to the leaderboards";
    notify("Quillmere", text, "", 5.0f);
  }
  ostrel_achievements_saved();
}

// A value that is not a whole decimal number would otherwise unlock achievement 0.
void achievementFromEnvironment() {
  const char* v = std::getenv("OSTREL_ACHIEVEMENT");
  if (!v) return;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(v, &end, 10);
  if (end == v || *end != 0 || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) {
    port::log::print("ostrel: OSTREL_ACHIEVEMENT — не число: «%s»\n", v);
    return;
  }
  // A test's unlock is shown but never queued for the account's real record.
  showAchievement(static_cast<int>(n));
}

std::string readIcon(const char* path) {
  std::string bytes;
  if (path) port::files::readDisk(path, bytes);
  return bytes;
}

void notifyFromEnvironment() {
  const char* v = std::getenv("OSTREL_NOTIFY");
  if (!v) return;
  const std::string value = v;
  const size_t bar = value.find('|');
  const std::string title = value.substr(0, bar);
  const std::string text = bar == std::string::npos ? std::string() : value.substr(bar + 1);
  notify(title, text, readIcon(std::getenv("OSTREL_NOTIFY_ICON")), 5.0f);
}

void makeDocumentsFolder() {
  const std::string folder = files::dataDir() + "/Documents";
  files::makeFolders(folder, 0755);
}

// The host view on GL ES 2.0 and the runtime's 768x1024 display on it.
void buildDisplay() {
  HostViewRecord* record = view();
  record->view.major = 2;
  record->view.minor = 0;
  // The 3D engine renders through its GL ES 2.0 renderer (and so is linked, with the stock programs
  // the 2D layer draws with).
  m3g::g_usingGLES20 = true;
  midp::GLES* gles = midp::GLES::InstanceCachedGLES20();
  record->view.gles = gles;
  midp::OpenGLESManager::setGLES(gles);
  gles->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<int>(framebuffer()));
  gles->glViewport(0, 0, framebufferPixelWidth(), framebufferPixelHeight());
  auto* display = new midp::DisplayIPhone(768, 1024, &record->view);
  midp::INCREF(display);
  record->display = display;
}

void runMainLoop() {
  // The window's events and presents: nothing here waits on another program.
  const port::threads::DrawingThread draws;
  while (!s_running.load()) mainLoopPass();
}

// Web images (friends' pictures) come over the online transport, at most maxBytes each.
bool fetchWebImage(char const* url, std::size_t maxBytes, int timeoutMs, std::vector<unsigned char>* out) {
  online::RequestOptions options;
  options.maxBody = maxBytes;
  const online::Response r = online::request("GET", url, "", {}, timeoutMs, options);
  if (!r.error.empty() || r.status < 200 || r.status > 299) return false;
  out->assign(r.body.begin(), r.body.end());
  return true;
}

void writeRaw(const char* text) {
  // The watchdog may fire while another thread holds stdio's lock.
  ssize_t unused = ::write(2, text, std::strlen(text));
  (void)unused;
}

}  // namespace

void setStepObserver(StepObserver observer) { s_observer.store(observer); }
void setLocaleReset(void (*reset)()) { s_localeReset.store(reset); }

void openLauncher() {
  const std::string self = process::selfPath();
  if (self.empty()) return;
  port::log::text("ostrel: возврат в лаунчер\n");
  std::fflush(stdout);
  std::fflush(stderr);
  char* const args[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--launcher"), nullptr};
  std::vector<char*> env = process::childEnvironment();
  ::execve(self.c_str(), args, env.data());
  port::log::print("ostrel: лаунчер не открыть: %s\n", std::strerror(errno));
}

void quitWatchdog() {
  port::threads::startDetached("сторож выхода", [] {
    timespec left{5, 0};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {}
    if (s_quitDone.load()) return;
    writeRaw("ostrel: игра не завершилась за 5 с — выхожу\n");
    if (s_toLauncher.load()) openLauncher();
    // A hung shutdown is a failure; nothing more is flushed or destroyed, as the hung thread may
    // still hold what that would need.
    ::_exit(1);
  });
}

int runProgram(int argc, char** argv) {
  registerStartupHooks();
  // A console task's code, QR drawing or status is its answer: the log takes standard error only.
  const int answer = wantsConsoleTask(argc, argv) ? ::fcntl(1, F_DUPFD_CLOEXEC, 3) : -1;
  logToFile();
  if (answer >= 0) {
    std::fflush(stdout);
    ::dup2(answer, 1);
    ::close(answer);
  }
  crashHandlers();
  registerFonts();
  applyVideoDriver(false);
  soundForHeadlessRun();

  // Before any task, the launcher or the game looks at the save, signed in or not.
  online::cloud::restoreSave();
  int status = 0;
  if (runConsoleTask(argc, argv, &status)) return status;
  if (!chooseGame(argc, argv)) return 0;
  applyVideoDriver(true);
  // The locale manager reads the language through the services, so they come first.
  registerGameServices();
  midp::WebImage::setFetch(&fetchWebImage);
  if (auto reset = s_localeReset.load()) reset();

  for (int i = 1; i < argc; ++i) {
    if (is(argv[i], "--editor")) {
      const bool hasId = i + 1 < argc && argv[i + 1][0] != '-';
      return editor::runWithDemos(hasId ? argv[i + 1] : "", argv[0]);
    }
    if (is(argv[i], "--editor-check")) return editor::selfCheck();
  }
  for (int i = 1; i < argc; ++i) {
    if (is(argv[i], "--test")) setTestRun(true);
  }

  const bool test = testRun();
  if (!test) greetAndFlush();
  achievementFromEnvironment();
  notifyFromEnvironment();

  for (int j = 2; j < argc; ++j) {
    if (!is(argv[j - 1], "--level")) continue;
    std::string error;
    if (!preparePlayerLevel(argv[j], &error)) {
      port::log::print("ostrel: уровень %s: %s\n", argv[j], error.c_str());
      return 1;
    }
  }

  if (!test) online::cloud::waitSync(30000);
  // A swap cut short since the start (another process of this player folder killed) is undone
  // before the game opens the save.
  online::cloud::restoreSave();
  if (!test) {
    // A sync still running gives way before it would replace the save the game opens.
    online::cloud::holdSave();
    online::cloud::applyDownloadedPrefs();
    online::cloud::markPlaying();
  }
  capture::start();

  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  auto* rt = static_cast<midp::RuntimeIPhone*>(midp::Runtime::getRuntime());
  midp::INCREF(rt);
  makeDocumentsFolder();
  rt->resumeAudio();

  step("window");
  const bool windowed = createWindow("Corvanta");
  if (windowed) {
    online::startCheck();
    splashBegin();
    port::objc::setMainThreadWaker(&wakeMainLoop);
    buildDisplay();
    step("launch");
    rt->applicationDidFinishLaunching(nullptr);
    setApplicationActive(true);
    releaseContext();
    step("mainLoop");
    runMainLoop();

    step("watchdog");
    quitWatchdog();
    step("resign");
    setApplicationActive(false);
    step("terminate");
    rt->applicationWillTerminate(nullptr);
    step("destroyWindow");
    destroyWindow();
  }
  // A record waiting on a level another program holds is kept, within its wait's bound.
  finishLevelRecords();
  step("captureFinish");
  capture::finish();
  s_quitDone.store(true);
  step("netClose");
  net::sessionClose();
  net::shutdown();
  if (!test) {
    step("syncOnExit");
    syncOnExit();
  }
  step("release");
  midp::DECREF_NO_DELETE(rt);
  pool->release();
  if (s_toLauncher.load()) {
    step("launcher");
    openLauncher();
  }
  step("exit");
  return windowed ? 0 : 1;
}

}  // namespace port::platform
