// The launcher window on SDL's offscreen driver and software renderer: how many frames it draws in
// a minute when nothing happens (it wakes every 250 ms and draws only what changed) against the
// same window while something moves (the cloud spinner: at most 33 ms), the whole process's CPU
// share idle beside a bare SDL window cleared and presented on the same 250 ms schedule, and the
// main thread's CPU time per frame on each tab.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include <string>

#include "platform/launcher/Launcher.h"
#include "platform/launcher/LauncherWindow.h"
#include "support/files/Files.h"

namespace launcher = port::platform;

namespace {

struct Setup {
  Setup() {
    ::setenv("OSTREL_DATA", player.path().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
    ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    ::setenv("OSTREL_ONLINE_SERVER", "http://127.0.0.1:1", 1);
  }
  testsupport::TempDir player;
};

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
double processSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}
double wallSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One window run of about `seconds`, counting frames and the main thread's CPU time after the
// first frames (fonts and textures are made there).
struct Measure {
  double seconds = 2.0;
  int frames = 0;
  double wallStart = 0, cpuStart = 0, cpu = 0, wall = 0;
  double processStart = 0, process = 0;
};
Measure* s_measure = nullptr;

void observe(launcher::WindowState&) {
  Measure& m = *s_measure;
  ++m.frames;
  if (m.frames == 3) {
    m.wallStart = wallSeconds();
    m.cpuStart = threadSeconds();
    m.processStart = processSeconds();
  }
  if (m.frames > 3 && wallSeconds() - m.wallStart >= m.seconds) {
    m.wall = wallSeconds() - m.wallStart;
    m.cpu = threadSeconds() - m.cpuStart;
    m.process = processSeconds() - m.processStart;
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }
}

Measure run(int tab, const char* cloud, double seconds) {
  static Setup setup;
  Measure m;
  m.seconds = seconds;
  s_measure = &m;
  ::setenv("OSTREL_LAUNCHER_TAB", std::to_string(tab).c_str(), 1);
  if (cloud != nullptr)
    ::setenv("OSTREL_LAUNCHER_CLOUD", cloud, 1);
  else
    ::unsetenv("OSTREL_LAUNCHER_CLOUD");
  launcher::setLauncherFrameObserver(&observe);
  std::string path;
  launcher::runWindow(path);
  launcher::setLauncherFrameObserver(nullptr);
  launcher::s_cloudHook.clear();
  return m;
}

void BM_FramesPerMinute(benchmark::State& state) {
  const bool moving = state.range(0) != 0;
  Measure m;
  for (auto _ : state) m = run(launcher::kTabAccount, moving ? "busy" : nullptr, 3.0);
  const int counted = m.frames - 3;
  state.counters["frames_per_minute"] = m.wall > 0 ? counted * 60.0 / m.wall : 0;
  state.counters["cpu_percent"] = m.wall > 0 ? 100.0 * m.cpu / m.wall : 0;
  state.counters["process_cpu_percent"] = m.wall > 0 ? 100.0 * m.process / m.wall : 0;
  state.SetLabel(moving ? "spinner (33 ms waits)" : "idle (250 ms waits)");
}
BENCHMARK(BM_FramesPerMinute)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

// The anchor: a bare window of the launcher's size on the same driver and renderer, cleared and
// presented every 250 ms with nothing else to do.
void BM_BareWindowIdle(benchmark::State& state) {
  static Setup setup;
  double process = 0, wall = 0;
  for (auto _ : state) {
    SDL_Init(SDL_INIT_VIDEO);
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 900, 640, 0);
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
    const double wall0 = wallSeconds(), process0 = processSeconds();
    while (wallSeconds() - wall0 < 3.0) {
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, 250) == 1)
        while (SDL_PollEvent(&event) == 1) {
        }
      SDL_SetRenderDrawColor(renderer, 30, 30, 36, 255);
      SDL_RenderClear(renderer);
      SDL_RenderPresent(renderer);
    }
    wall = wallSeconds() - wall0;
    process = processSeconds() - process0;
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  state.counters["process_cpu_percent"] = wall > 0 ? 100.0 * process / wall : 0;
  state.SetLabel("bare SDL window, 250 ms waits");
}
BENCHMARK(BM_BareWindowIdle)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FrameCpuPerTab(benchmark::State& state) {
  const int tab = static_cast<int>(state.range(0));
  Measure m;
  for (auto _ : state) m = run(tab, "busy", 1.5);
  const int counted = m.frames - 3;
  state.counters["cpu_ms_per_frame"] = counted > 0 ? 1000.0 * m.cpu / counted : 0;
  state.SetLabel(launcher::kLauncherTabs[tab].english);
}
BENCHMARK(BM_FrameCpuPerTab)->DenseRange(0, launcher::kTabCount - 1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
