#include "platform/perf/FrameProbe.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "apple/files/Files.h"
#include "game/AppEngine.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::platform {

namespace perf {
namespace {

double steadyMs() {
  return std::chrono::duration<double, std::milli>(port::clock::now().time_since_epoch()).count();
}

double (*s_clock)() = steadyMs;
double s_start = steadyMs();
std::string s_screen;
double s_since = 0;
int s_frames = 0;
double s_longest = 0;
bool s_opened = false;
FILE* s_file = nullptr;

bool verbose() {
  static const bool on = std::getenv("OSTREL_PERF_LOG") != nullptr;
  return on;
}

double slowMs() {
  static const double ms = [] {
    const char* v = std::getenv("OSTREL_PERF_SLOW");
    if (v == nullptr || *v == 0) return 100.0;
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    return *end == 0 && std::isfinite(d) ? d : 100.0;
  }();
  return ms;
}

void out(bool echo, const char* format, ...) __attribute__((format(printf, 2, 3)));
void out(bool echo, const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  if (!s_opened) {
    s_opened = true;
    s_file = port::files::openLog(port::files::dataDir() + "/perf.log");
  }
  if (s_file != nullptr) {
    std::fprintf(s_file, "%9.3f %s\n", (s_clock() - s_start) / 1000.0, message);
    std::fflush(s_file);
  }
  if (echo) port::log::print("ostrel: %s\n", message);
}

const char* gameStateName(int state) {
  switch (state) {
    case 1:
      return "загрузка";
    case 2:
      return "облёт камеры";
    case 3:
      return "отсчёт";
    case 4:
      return "забег";
    case 5:
      return "затемнение";
    case 6:
    case 7:
      return "уровень пройден";
    case 8:
      return "пауза";
    case 11:
      return "подсказка";
    case 12:
      return "ролик камеры";
    default:
      return nullptr;
  }
}

const char* menuStateName(int state) {
  switch (state) {
    case 0:
      return "загрузка";
    case 2:
      return "заставка";
    case 3:
    case 21:
      return "главное";
    case 4:
      return "выбор главы";
    case 5:
      return "выбор уровня на время";
    case 6:
      return "выбор уровня вдвоём";
    case 7:
      return "вступление";
    case 8:
      return "звук";
    case 9:
      return "настройки";
    case 10:
      return "значки";
    case 12:
      return "справка";
    case 13:
      return "об игре";
    case 14:
      return "об авторах";
    case 15:
      return "ожидание таблицы";
    case 16:
      return "таблица лидеров";
    case 18:
      return "обои";
    case 19:
      return "язык";
    case 22:
      return "переход в игру";
    case 26:
      return "новая игра?";
    case 27:
      return "обучение?";
    default:
      return nullptr;
  }
}

}  // namespace

Screen currentScreen() {
  Screen s;
  AppEngine* engine = AppEngine::getCanvas();
  if (engine == nullptr) return s;
  s.engine = true;
  s.scene = engine->getSceneId();
  if (s.scene == Scene::SCENE_GAME) {
    if (SceneGame* game = engine->getSceneGame()) {
      s.sceneObject = true;
      s.loadingStep = game->getLoadingStep();
      s.state = game->getState();
    }
  } else if (s.scene == Scene::SCENE_MENU) {
    if (SceneMenu* menu = engine->getSceneMenu()) {
      s.sceneObject = true;
      s.state = menu->getMenuState();
    }
  }
  return s;
}

void screenName(Screen const& s, char* out, size_t size) {
  if (size == 0) return;
  if (!s.engine) {
    std::snprintf(out, size, "запуск");
  } else if (s.scene == Scene::SCENE_GAME) {
    if (!s.sceneObject)
      std::snprintf(out, size, "уровень");
    else if (s.loadingStep <= SceneGame::LOADING_STEPS)
      std::snprintf(out, size, "уровень: загрузка, шаг %d", s.loadingStep);
    else if (const char* name = gameStateName(s.state))
      std::snprintf(out, size, "уровень: %s", name);
    else
      std::snprintf(out, size, "уровень: состояние %d", s.state);
  } else if (s.scene == Scene::SCENE_MENU) {
    if (!s.sceneObject)
      std::snprintf(out, size, "меню");
    else if (const char* name = menuStateName(s.state))
      std::snprintf(out, size, "меню: %s", name);
    else
      std::snprintf(out, size, "меню: состояние %d", s.state);
  } else {
    std::snprintf(out, size, "сцена %d", s.scene);
  }
}

void frame(const char* screen, double ms) {
  // The name is compared in place: no allocation unless the screen changed.
  if (s_screen != screen) {
    const double now = s_clock();
    if (verbose() && !s_screen.empty())
      out(false, "экран «%s» → «%s»: %.0f мс, самый долгий кадр %.0f мс, кадров %d", s_screen.c_str(), screen,
          now - s_since, s_longest, s_frames);
    s_screen = screen;
    s_since = now;
    s_frames = 0;
    s_longest = 0;
  }
  ++s_frames;
  if (ms > s_longest) s_longest = ms;
  if (ms >= 1000)
    out(true, "аномально долгий кадр: %s%s%.0f мс", ("«" + s_screen + "» — ").c_str(), "", ms);
  else if (verbose() && ms >= slowMs())
    out(false, "долгий кадр: %s%s%.0f мс", ("«" + s_screen + "» — ").c_str(), "", ms);
}

void setClock(double (*nowMs)()) {
  s_clock = nowMs ? nowMs : steadyMs;
  s_start = s_clock();
}

}  // namespace perf

void perfFrame(double ms) {
  char name[96];
  perf::screenName(perf::currentScreen(), name, sizeof name);
  perf::frame(name, ms);
}

}  // namespace port::platform
