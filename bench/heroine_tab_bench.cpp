// The launcher's Heroine tab. The preview runner's idle frame against checking the previews'
// stamp every frame, counted as opens of files in the skins and preview folders (inotify) and timed;
// and one frame of the tab with 50 custom skins, its cloud places kept for two seconds against
// recomputed every frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apple/files/Files.h"
#include "platform/launcher/HeroineTab.h"
#include "platform/settings/Settings.h"
#include "support/files/Files.h"
#include "support/imgui/HeadlessGui.h"

namespace heroine = port::platform::heroine;
namespace skins = port::platform::skins;
namespace settings = port::platform::settings;
namespace fs = std::filesystem;

namespace {

// A player folder with 50 custom skins, a preview picture name for each, signed in (so that the
// cloud places are asked) but never syncing.
void player() {
  static testsupport::TempDir dir;
  static const bool made = [] {
    ::setenv("OSTREL_DATA", dir.path().c_str(), 1);
    ::setenv("OSTREL_NO_CLOUD", "1", 1);
    settings::set("online_server", "http://127.0.0.1:9");
    settings::set("online_token", "t");
    settings::set("online_token_server", "http://127.0.0.1:9");
    for (int i = 0; i < 50; ++i) {
      const std::string skin = skins::folder() + "/skin-2026" + std::to_string(1000 + i);
      fs::create_directories(skin);
      std::ofstream(skin + "/name") << "Skin number " << i << " with a longer name\n";
      std::ofstream(skin + "/model") << "game:vessa-day\n";
      std::ofstream(skin + "/texture.png") << "png";
    }
    fs::create_directories(heroine::cacheDir());
    skins::rescan();
    // Current previews, so that no preview run starts; were one started, it would be a stand-in.
    std::ofstream(heroine::cacheDir() + "/stamp") << skins::previewStamp(port::files::gameSource());
    std::ofstream(heroine::cacheDir() + "/done") << "60\n";
    heroine::setPreviewProgram("/bin/true");
    heroine::s_choices = skins::list();
    heroine::s_game = "/games/Skyrend.ipa";
    return true;
  }();
  (void)made;
}

// Opens of files in the skins and preview folders while body runs.
template <typename Body>
int64_t opensDuring(Body body) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return -1;
  // Closes are watched too: inotify merges an event into an identical last one, and an open
  // followed by its close never is.
  ::inotify_add_watch(fd, heroine::cacheDir().c_str(), IN_OPEN | IN_CLOSE);
  ::inotify_add_watch(fd, skins::folder().c_str(), IN_OPEN | IN_CLOSE);
  body();
  int64_t opens = 0;
  alignas(inotify_event) char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
      opens += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) != 0;
  ::close(fd);
  return opens;
}

// The opens of 100 frames, counted apart from the timed loop (the inotify queue holds a bounded
// number of events).
template <typename Frame>
double opensPerFrame(Frame frame) {
  return double(opensDuring([&] {
           for (int i = 0; i < 100; ++i) frame();
         })) /
         100.0;
}

void BM_RunnerIdleFrame(benchmark::State& state) {
  player();
  heroine::update(nullptr, heroine::s_game);  // the first reload
  while (heroine::s_child != 0) heroine::update(nullptr, heroine::s_game);
  for (auto _ : state) heroine::update(nullptr, heroine::s_game);
  state.counters["opens_per_frame"] = opensPerFrame([] { heroine::update(nullptr, heroine::s_game); });
}
BENCHMARK(BM_RunnerIdleFrame);

// The obvious alternative: ask whether the previews are current in every frame.
void BM_StampCheckEveryFrame(benchmark::State& state) {
  player();
  for (auto _ : state) benchmark::DoNotOptimize(heroine::previewsCurrent());
  state.counters["opens_per_frame"] = opensPerFrame([] { benchmark::DoNotOptimize(heroine::previewsCurrent()); });
}
BENCHMARK(BM_StampCheckEveryFrame);

void tabFrames(benchmark::State& state, bool placesEveryFrame) {
  player();
  testui::HeadlessGui gui(ImVec2(1000, 800));
  qmui::ApplyStyle(1);
  for (auto _ : state) {
    if (placesEveryFrame) heroine::s_placesDirty = false;
    gui.begin();
    heroine::tab(1, false);
    heroine::bar(1);
    gui.end();
  }
  state.SetLabel(std::to_string(heroine::s_choices.size() - 10) + " custom skins");
}

void BM_TabFrame(benchmark::State& state) { tabFrames(state, false); }
BENCHMARK(BM_TabFrame)->Unit(benchmark::kMicrosecond);

void BM_TabFramePlacesEveryFrame(benchmark::State& state) { tabFrames(state, true); }
BENCHMARK(BM_TabFramePlacesEveryFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
