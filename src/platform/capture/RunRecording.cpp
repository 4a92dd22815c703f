#include "platform/capture/RunRecording.h"

#include "platform/capture/CaptureMedia.h"

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "audio/OpenAL.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "platform/capture/FrameInput.h"
#include "platform/devices/Tilt.h"
#include "platform/focus/MenuFocus.h"
#include "platform/input/Gestures.h"
#include "platform/input/InputMapping.h"
#include "runtime/core/JRandom.h"
#include "runtime/display/Accelerometer.h"
#include "runtime/lang/System.h"
#include "platform/log/Print.h"

namespace port::platform::capture {

namespace {

constexpr uint64_t kSeedStep = 2654435769ull;
constexpr uint64_t kSeedBase = 59022537894ull;

std::atomic<uint64_t> s_seeds{0};
std::atomic<bool> s_frameTaken{false};
MediaHooks s_media{[] {
                     setFrameCounter([] { return current().frame(); });
                     startMedia(replaying());
                   },
                   mediaFrameBegin, mediaFrameEnd, closeVideo, finishMedia};

// The pause key's resume, at the start of the frame that the recording names.
void resumeLevel() {
  AppEngine* engine = AppEngine::getCanvas();
  if (SceneGame* game = engine ? engine->getSceneGame() : nullptr) game->requestMenuResume();
}

bool sameBits(float a, float b) {
  uint32_t x = 0, y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

}  // namespace

int frameStep(int64_t frame) {
  if (frame < 0) return 17;
  return static_cast<int>((frame + 1) * 1000 / 60 - frame * 1000 / 60);
}

uint64_t seedFor(uint64_t n) { return n * kSeedStep + kSeedBase; }

RunRecording::~RunRecording() {
  if (record_) std::fclose(record_);
  if (trace_) std::fclose(trace_);
}

bool RunRecording::beginReplay(const char* path) {
  level_ = {0, 0};
  if (!readRecording(path, &events_, &end_, &level_)) return false;
  port::log::print("ostrel: запись забега: проигрыш %s — %zu событий, %lld кадров (%.1f с)\n", path,
                   events_.size(), static_cast<long long>(end_ + 1), static_cast<double>(end_ + 1) / 60.0);
  mode_ = replay;
  return true;
}

bool RunRecording::beginRecord(const char* path) {
  record_ = std::fopen(path, "wb");
  if (!record_) {
    port::log::print("ostrel: запись забега: не записать %s\n", path);
    return false;
  }
  std::fprintf(record_, "%s\n", kRecordingMagic);
  std::fflush(record_);
  mode_ = recording;
  port::log::print("ostrel: запись забега: ввод уровня — в %s\n", path);
  return true;
}

bool RunRecording::openTrace(const char* path) {
  if (trace_) std::fclose(trace_);
  trace_ = std::fopen(path, "wb");
  return trace_ != nullptr;
}

void RunRecording::levelStart(util::JRandom* engineRandom) {
  if (mode_ == off || frame_ != -1) return;
  frame_ = 0;
  s_seeds.store(0);
  if (engineRandom) engineRandom->setSeed(kLevelSeed);
  if (mode_ == recording && record_) {
    // The level itself: the taps that led into it came before frame 0 and are not recorded, so a
    // replay starts it directly.
    LevelData* levels = AppEngine::getLevelData();
    std::fprintf(record_, "l 0 %d %d\n", levels ? levels->getGameMode() : 0,
                 levels ? levels->getCurrentLevelIndex() : 0);
  }
  port::log::print("ostrel: запись забега: уровень загружен — кадр 0\n");
}

int RunRecording::frameBegin() {
  s_media.frameBegin();
  s_frameTaken.store(false);
  if (mode_ == recording) {
    takePending(taken_);
    const bool writing = frame_ >= 0 && !ended_ && record_;
    for (const PendingPointer& p : taken_) {
      const int n = pointerCall(p.kind, p.x, p.y, p.prevX, p.prevY, p.extra, p.mouse);
      if (writing)
        std::fprintf(record_, "p %lld %d %d %d %d %d\n", static_cast<long long>(frame_), p.kind, p.x, p.y, n,
                     p.extra);
    }
    FocusInput focus;
    focus.command = menuFocusTakeCommand();
    menuFocusTakeScroll(&focus.pixels, &focus.notches);
    if (writing && (focus.command != 0 || focus.pixels != 0 || focus.notches != 0))
      std::fprintf(record_, "f %lld %d %d %d\n", static_cast<long long>(frame_), focus.command, focus.pixels,
                   focus.notches);
    setFrameFocus(focus);
    if (takeResume()) {
      resumeLevel();
      if (writing) std::fprintf(record_, "r %lld\n", static_cast<long long>(frame_));
    }
    const float t = tilt();
    if (writing && (!tiltLogged_ || !sameBits(t, lastTilt_))) {
      std::fprintf(record_, "t %lld %a\n", static_cast<long long>(frame_), static_cast<double>(t));
      lastTilt_ = t;
      tiltLogged_ = true;
    }
    accelerate(t);
    const bool precise = port::platform::precise();
    if (writing && precise != lastPrecise_) {
      std::fprintf(record_, "s %lld %d\n", static_cast<long long>(frame_), precise ? 1 : 0);
      lastPrecise_ = precise;
    }
    setFramePrecise(precise ? 1 : 0);
    for (int p = 0; p < kFramePlayers; ++p) {
      const int dir = liveMoveDir(p);
      if (writing && dir != lastMove_[p]) {
        std::fprintf(record_, "m %lld %d %d\n", static_cast<long long>(frame_), p, dir);
        lastMove_[p] = dir;
      }
      setFrameMoveDir(p, dir);
    }
  } else if (mode_ == replay) {
    FocusInput focus;
    if (frame_ >= 0) {
      while (next_ < events_.size() && events_[next_].frame <= frame_) {
        const ReplayEvent& e = events_[next_++];
        switch (e.type) {
          case 'p':
            pointerApply(e.kind, e.x, e.y, e.touch, e.extra);
            break;
          case 's':
            replayPrecise_ = e.kind != 0;
            break;
          case 'm':
            replayMove_[e.kind] = e.x;
            break;
          case 'r':
            resumeLevel();
            break;
          case 'f':
            if (e.kind != 0) focus.command = e.kind;
            focus.pixels += e.x;
            focus.notches += e.y;
            break;
          default:
            replayTilt_ = e.tilt;
            break;
        }
      }
      accelerate(replayTilt_);
    } else {
      accelerate(0.0f);
    }
    setFrameFocus(focus);
    setFramePrecise(frame_ >= 0 && replayPrecise_ ? 1 : 0);
    for (int p = 0; p < kFramePlayers; ++p) setFrameMoveDir(p, frame_ >= 0 ? replayMove_[p] : 0);
  }
  return frameStep(frame_);
}

void RunRecording::writeTrace() {
  if (!trace_) return;
  AppEngine* engine = AppEngine::getCanvas();
  if (!engine) {
    std::fprintf(trace_, "%lld - %llx\n", static_cast<long long>(frame_), 0ull);
    return;
  }
  util::JRandom* random = engine->getRandom();
  const unsigned long long seed = random ? static_cast<unsigned long long>(random->getSeed()) : 0ull;
  SceneGame* game = engine->getSceneGame();
  GameObjectPlayer* player = game ? game->getSinglePlayerObject() : nullptr;
  if (!player) {
    std::fprintf(trace_, "%lld - %llx\n", static_cast<long long>(frame_), seed);
    return;
  }
  const MathVector& p = player->getPosition();
  // Then what the input moved: the scene's and the first view's states, the pointer calls the
  // scene has had, and the filtered tilt.
  GameScreen* screen = game->getGameScreen(0);
  std::fprintf(trace_, "%lld %a %a %a %d %llx %d %d %d %a\n", static_cast<long long>(frame_),
               static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z), player->getState(), seed,
               static_cast<int>(game->getState()), screen ? static_cast<int>(screen->getState()) : -1,
               game->getPointerCalls(), static_cast<double>(game->getAccelerometerTilt()));
}

bool RunRecording::frameEnd() {
  s_media.frame();
  if (frame_ < 0 || ended_) return false;
  writeTrace();
  if (mode_ == recording) {
    if (record_ && frame_ % 60 == 0) std::fflush(record_);
  } else if (mode_ == replay && frame_ >= end_) {
    ended_ = true;
    s_media.closeVideo();
    if (trace_) std::fflush(trace_);
    port::log::print("ostrel: запись забега: проиграна до конца (%lld кадров) — выход\n",
                     static_cast<long long>(frame_ + 1));
    return true;
  }
  ++frame_;
  return false;
}

void RunRecording::finish() {
  if (mode_ == recording && record_) {
    const int64_t n = frame_ < 1 ? 1 : frame_;
    std::fprintf(record_, "e %lld\n", static_cast<long long>(n - 1));
    std::fclose(record_);
    record_ = nullptr;
    port::log::print("ostrel: запись забега: %lld кадров (%.1f с)\n", static_cast<long long>(n),
                     static_cast<double>(n) / 60.0);
  }
  if (trace_) {
    std::fclose(trace_);
    trace_ = nullptr;
  }
}

// ---- the process's capture

RunRecording& current() {
  static RunRecording* run = new RunRecording();  // lives until exit: the game thread may still ask
  return *run;
}

void start() {
  RunRecording& run = current();
  const char* replayPath = std::getenv("OSTREL_REPLAY");
  const char* recordPath = std::getenv("OSTREL_RECORD");
  if (replayPath && *replayPath) {
    if (!run.beginReplay(replayPath)) std::exit(1);
  } else if (recordPath && *recordPath) {
    if (!run.beginRecord(recordPath)) std::exit(1);
  } else {
    return;
  }
  setMode(run.mode());
  CaptureHooks h;
  h.captureFrameBegin = [] { return frameBegin(); };
  h.captureFrameEnd = [] { frameEnd(); };
  h.captureAutostart = [] { return ostrel_capture_autostart(); };
  h.captureLevel = [](int* mode, int* index) {
    if (!replaying()) return false;
    *mode = current().levelMode();
    *index = current().levelIndex();
    return true;
  };
  h.captureLevelStart = [] { ostrel_capture_level_start(); };
  registerGameHooks(h);
  // Seeds of new generators follow the run's own sequence (ostrel_random_seed).
  util::setRandomSeedSource([]() -> long long {
    if (!active()) return static_cast<long long>(midp::System::currentTimeMillis());
    return static_cast<long long>(seedFor(s_seeds.fetch_add(1)));
  });
  const char* tracePath = std::getenv("OSTREL_TRACE");
  if (tracePath && *tracePath && !current().openTrace(tracePath))
    port::log::print("ostrel: запись забега: не записать след %s\n", tracePath);
  port::audio::useLoopback(48000);
  s_media.start();
}

int frameBegin() { return current().frameBegin(); }

void frameEnd() {
  if (current().frameEnd()) ostrel_quit_game();
}

void finish() {
  current().finish();
  s_media.finish();
}

void setFrameTaken() { s_frameTaken.store(true); }
bool frameTaken() { return s_frameTaken.load(); }

void setMediaHooks(const MediaHooks& hooks) { s_media = hooks; }

}  // namespace port::platform::capture

extern "C" void ostrel_capture_level_start(void) {
  namespace c = port::platform::capture;
  if (!c::active()) return;
  AppEngine* engine = AppEngine::getCanvas();
  c::current().levelStart(engine ? engine->getRandom() : nullptr);
}

extern "C" bool ostrel_capture_autostart(void) { return port::platform::capture::replaying(); }

