#include "platform/diagnostics/Diagnostics.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "apple/files/Files.h"
#include "game/AppEngine.h"
#include "game/GameHooks.h"
#include "platform/perf/FrameProbe.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace diagnostics {
namespace {

int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(port::clock::now().time_since_epoch()).count();
}

int64_t (*s_clock)() = steadyMs;
bool s_checked = false;
bool s_on = false;
FILE* s_file = nullptr;
int64_t s_startMs = 0;
int s_lastFadeKey = -100;
bool s_lastFadeDone = true;
int s_lastState = -1;
int s_lastCamState = -1;
bool s_lastAnim = false;
bool s_haveLine = false;  // no full line yet: the first is written at once
int64_t s_lastLine = 0;
bool s_lastBad = false;

const char* const kStates[] = {"NONE",
                               "START",
                               "IDLE",
                               "RUNNING",
                               "RUNNING_TURNING",
                               "BALANCE_RUNNING",
                               "BALANCE_FELL",
                               "STOPPING",
                               "FALLING_VERTICALLY",
                               "FALLING_FORWARDS",
                               "10",
                               "ROLLING",
                               "CRASH",
                               "WALL_CLIMB",
                               "CLAMBER",
                               "HANG",
                               "HANG_CLAMBER",
                               "SLIDING",
                               "WALL_RUN",
                               "WALL_SLIDE",
                               "SWINGING",
                               "SCALE_JUMP",
                               "SCALE_HAUL_UP",
                               "RAMP_RUN_UP",
                               "RAMP_SLIDE",
                               "ZIPLINE_JUMP_TO",
                               "ZIPLINE",
                               "ZIPLINE_FAIL",
                               "MELEED_IN_THE_FACE",
                               "DISARMING_COP",
                               "LYING",
                               "GETTING_UP",
                               "GETUP_MELEE",
                               "FLYKICK",
                               "DYING",
                               "DEAD"};

void out(bool echo, const char* format, ...) __attribute__((format(printf, 2, 3)));
void out(bool echo, const char* format, ...) {
  char line[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  const double t = static_cast<double>(s_clock() - s_startMs) / 1000.0;
  if (s_file != nullptr) {
    std::fprintf(s_file, "%9.3f %s\n", t, line);
    std::fflush(s_file);
  }
  if (echo) port::log::print("ostrel: отладка %.3f %s\n", t, line);
}

struct Vec {
  char text[96];
};
Vec vec(MathVector const& v) {
  Vec out;
  std::snprintf(out.text, sizeof out.text, "(%.3f, %.3f, %.3f)", v.x, v.y, v.z);
  return out;
}

bool finite(MathVector const& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool switchedOn() {
  if (s_checked) return s_on;
  s_checked = true;
  s_on = std::getenv("OSTREL_DEBUG") != nullptr;
  if (!s_on) return false;
  const std::string path = port::files::dataDir() + "/debug.log";
  s_file = port::files::openLog(path);
  s_startMs = s_clock();
  port::log::print("ostrel: отладочный журнал: %s\n", path.c_str());
  return true;
}

}  // namespace

std::string stateName(int state) {
  if (state >= 0 && state < static_cast<int>(sizeof kStates / sizeof kStates[0])) return kStates[state];
  return std::to_string(state);
}

void setClock(int64_t (*nowMs)()) { s_clock = nowMs ? nowMs : steadyMs; }

Sample readGame() {
  Sample s;
  AppEngine* engine = AppEngine::getCanvas();
  if (engine == nullptr) return s;
  s.canvas = true;
  AnimPlayerQuad* fade = engine->getQuadManager()->getAnimPlayer(QuadManager::FADE_PLAYER);
  s.fadeKeyframe = fade ? fade->getCurrentKeyframe() : -1;
  s.fadeFinished = engine->isFadeFinished();
  s.scene = engine->getSceneId();
  if (s.scene != Scene::SCENE_GAME) return s;
  SceneGame* game = engine->getSceneGame();
  if (game == nullptr || game->getLoadingStep() < SceneGame::LOADING_STEPS + 1 || game->numGameScreens() < 1)
    return s;
  GameScreen* screen = game->getGameScreen(0);
  GameObjectPlayer* player = screen ? screen->getPlayerObject() : nullptr;
  GameCamera* camera = screen ? screen->getGameCamera() : nullptr;
  if (player == nullptr || camera == nullptr) return s;
  s.inPlay = true;
  s.state = player->getState();
  s.position = player->getPosition();
  s.velocity = player->getVelocity();
  s.cameraState = camera->getState();
  s.cameraAnimation = camera->isAnimationRunning();
  s.from = camera->from;
  s.target = camera->target;
  s.cameraVelocity = camera->vel;
  s.at = camera->at;
  for (int i = 0; i < 3; ++i) s.lookAt[i] = camera->lookAt[i];
  s.fov = camera->fov;
  s.blend = camera->blend;
  camera->getTransform(s.matrix);
  s.tilt = game->getAccelerometerTilt();
  return s;
}

void step(Sample const& s, int dt) {
  if (!switchedOn() || !s.canvas) return;
  if (s.fadeKeyframe != s_lastFadeKey || s.fadeFinished != s_lastFadeDone) {
    out(false, "затемнение: кадр %d, %s (сцена %d)", s.fadeKeyframe, s.fadeFinished ? "закончено" : "идёт",
        s.scene);
    s_lastFadeKey = s.fadeKeyframe;
    s_lastFadeDone = s.fadeFinished;
  }
  if (!s.inPlay) return;

  if (s.state != s_lastState) {
    out(false, "героиня: %s -> %s, pos %s vel %s", stateName(s_lastState).c_str(), stateName(s.state).c_str(),
        vec(s.position).text, vec(s.velocity).text);
    s_lastState = s.state;
  }
  if (s.cameraState != s_lastCamState || s.cameraAnimation != s_lastAnim) {
    out(false, "камера: состояние %d, анимация %s", s.cameraState, s.cameraAnimation ? "идёт" : "нет");
    s_lastCamState = s.cameraState;
    s_lastAnim = s.cameraAnimation;
  }

  bool matrixBad = false;
  for (float m : s.matrix) matrixBad = matrixBad || !std::isfinite(m);
  const bool bad = !finite(s.position) || !finite(s.velocity) || !finite(s.from) || !finite(s.target) ||
                   !finite(s.cameraVelocity) || !finite(s.at) || !std::isfinite(s.lookAt[0]) ||
                   !std::isfinite(s.lookAt[1]) || !std::isfinite(s.lookAt[2]) || !std::isfinite(s.fov) ||
                   matrixBad;

  const int64_t now = s_clock();
  if (s_haveLine && now - s_lastLine < 500 && bad == s_lastBad) return;
  const char* prefix = bad && !s_lastBad ? "ПОЯВИЛСЯ NaN: "
                       : bad             ? "NaN держится: "
                       : s_lastBad       ? "NaN пропал: "
                                         : "";
  out(bad != s_lastBad,
      "%s%s dt %d | героиня %s pos %s vel %s | камера from %s target %s vel %s at %s lookAt (%.3f, %.3f, "
      "%.3f) fov "
      "%.2f blend %.2f matrix %s | наклон %.2f",
      prefix, "", dt, stateName(s.state).c_str(), vec(s.position).text, vec(s.velocity).text,
      vec(s.from).text, vec(s.target).text, vec(s.cameraVelocity).text, vec(s.at).text, s.lookAt[0],
      s.lookAt[1], s.lookAt[2], s.fov, s.blend, matrixBad ? "NaN" : "ok", s.tilt);
  s_haveLine = true;
  s_lastLine = now;
  s_lastBad = bad;
}

}  // namespace diagnostics

void debugFrame(int dt) {
  // The environment is read once; without OSTREL_DEBUG a step costs one test.
  if (!diagnostics::switchedOn()) return;
  diagnostics::step(diagnostics::readGame(), dt);
}

void registerFrameDiagnostics() {
  DiagnosticsHooks hooks;
  hooks.perfFrame = perfFrame;
  hooks.debugFrame = debugFrame;
  registerGameHooks(hooks);
}

}  // namespace port::platform
