// The launcher window on SDL's offscreen driver and software renderer: how many frames it draws in
// a minute when nothing happens (it waits for events up to 250 ms) against the same window while
// something moves (the cloud spinner: at most 33 ms), and the main thread's CPU time per frame on
// each tab.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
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
};
Measure* s_measure = nullptr;

void observe(launcher::WindowState&) {
  Measure& m = *s_measure;
  ++m.frames;
  if (m.frames == 3) {
    m.wallStart = wallSeconds();
    m.cpuStart = threadSeconds();
  }
  if (m.frames > 3 && wallSeconds() - m.wallStart >= m.seconds) {
    m.wall = wallSeconds() - m.wallStart;
    m.cpu = threadSeconds() - m.cpuStart;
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
  state.SetLabel(moving ? "spinner (33 ms waits)" : "idle (250 ms waits)");
}
BENCHMARK(BM_FramesPerMinute)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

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
