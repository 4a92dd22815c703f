// The widget layer's steady frames: how much a panel that does not change costs and allocates, and
// what keeping parsed icons saves over parsing them each frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "support/imgui/HeadlessGui.h"
#include "ui/Cards.h"
#include "ui/Icon.h"
#include "ui/LauncherLook.h"
#include "ui/Notifications.h"
#include "ui/Widgets.h"

// Every C++ allocation of the process; ImGui allocates through its own hooks, counted apart.
// Kept out of line so that the compiler does not pair the malloc and free behind them at call sites.
static std::atomic<long> g_news{0};
__attribute__((noinline)) void* operator new(size_t n) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

namespace {

std::atomic<long> g_imguiAllocs{0};
void* imguiAlloc(size_t n, void*) {
  g_imguiAllocs.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n);
}
void imguiFree(void* p, void*) { std::free(p); }

const char* kInfoMarkup =
    "<path d=\"M12 2a10 10 0 1 0 0 20a10 10 0 1 0 0-20Z\"/><path d=\"M12 16v-4\"/><path d=\"M12 8h.01\"/>";

struct PanelState {
  bool sound = true, vsync = false;
  int mode = 1;
  qmui::AchievementView card;
};

// One launcher-like panel; reparse makes it parse its icon every frame as a careless caller would.
void panel(PanelState& st, bool reparse) {
  static const char* modes[] = {"Window", "Fullscreen", "Borderless"};
  qmui::Title("Settings");
  qmui::Caption("Display, sound and controls for the game.");
  qmui::SectionTitle("Display");
  qmui::Toggle("Sound", &st.sound);
  port::platform::launcherHelp("Plays music and effects.", true);
  qmui::Toggle("Vertical sync", &st.vsync);
  qmui::Segmented("mode", modes, 3, &st.mode, true);
  qmui::Button("Play", qmui::ButtonKind::Primary);
  qmui::ProgressBar(0.4f, ImVec2(300, 0));
  if (qmui::BeginPanel("achievements", ImVec2(0, 0))) {
    qmui::Icon parsed;
    if (reparse) {
      parsed = qmui::ParseIcon(kInfoMarkup);
      st.card.icon = &parsed;
    } else {
      st.card.icon = &port::platform::launcherInfoIcon();
    }
    qmui::AchievementCard(st.card, 0);
    qmui::DeviceCode("WXYZ-1234", "Type it on the other device.");
    st.card.icon = nullptr;
  }
  qmui::EndPanel();
}

void runFrames(benchmark::State& state, bool reparse, bool toasts) {
  ImGui::SetAllocatorFunctions(imguiAlloc, imguiFree);
  {
    testui::HeadlessGui gui;
    qmui::LoadFonts({"/usr/share/fonts/truetype/lato/Lato-Regular.ttf",
                     "/usr/share/fonts/truetype/lato/Lato-Medium.ttf",
                     "/usr/share/fonts/truetype/lato/Lato-Bold.ttf",
                     {{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0}}});
    qmui::ApplyStyle(1);
    PanelState st;
    st.card.title = "Long run";
    st.card.description = "Run ten kilometres in one go without a single fall.";
    st.card.status = "7 of 10";
    st.card.progress = 7;
    st.card.total = 10;
    if (toasts)
      for (int i = 0; i < 3; ++i)
        qmui::Notify({"Achievement unlocked", "A toast whose text is long enough to live on the heap.",
                      &port::platform::launcherInfoIcon(), 1e9f});
    double now = 1;
    auto frame = [&] {
      gui.begin();
      panel(st, reparse);
      gui.end();
      gui.begin();
      qmui::DrawNotifications(now += 0.016);
      gui.end();
    };
    for (int i = 0; i < 30; ++i) frame();  // glyphs baked, storage grown, state settled
    const long news = g_news.load(), imgui = g_imguiAllocs.load();
    for (auto _ : state) frame();
    const double frames = double(state.iterations());
    state.counters["layer_allocs_per_frame"] = double(g_news.load() - news) / frames;
    state.counters["imgui_allocs_per_frame"] = double(g_imguiAllocs.load() - imgui) / frames;
    // Let the toasts run out so the next run starts empty.
    for (int i = 0; i < 3 && toasts; ++i) {
      gui.begin();
      qmui::DrawNotifications(now += 2e9);
      gui.end();
    }
  }
  ImGui::SetAllocatorFunctions(nullptr, nullptr);
}

void BM_IdlePanelFrame(benchmark::State& state) { runFrames(state, false, false); }
void BM_IdlePanelFrameWithToasts(benchmark::State& state) { runFrames(state, false, true); }
void BM_IdlePanelFrameParsingIconEachFrame(benchmark::State& state) { runFrames(state, true, false); }

void BM_InfoIconKept(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(&port::platform::launcherInfoIcon());
}
void BM_InfoIconParsedEachCall(benchmark::State& state) {
  const std::string markup = kInfoMarkup;
  for (auto _ : state) benchmark::DoNotOptimize(qmui::ParseIcon(markup));
}

}  // namespace

BENCHMARK(BM_IdlePanelFrame);
BENCHMARK(BM_IdlePanelFrameWithToasts);
BENCHMARK(BM_IdlePanelFrameParsingIconEachFrame);
BENCHMARK(BM_InfoIconKept);
BENCHMARK(BM_InfoIconParsedEachCall);
