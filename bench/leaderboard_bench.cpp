// The leaderboard's rows: drawing a board's 29 rows into the list's image (what happens once per
// shown chapter) against drawing that image (what happens every frame).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "apple/uikittext/RuntimeFonts.h"
#include "game/AppEngine.h"
#include "game/ui/LeaderboardWindow.h"
#include "online/Brevon.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"
#include "support/files/Files.h"
#include "support/gameclient/GameClient.h"
#include "support/service/ServiceProcess.h"

namespace {

struct Setup {
  testsupport::TempDir dir;
  std::unique_ptr<testsupport::ServiceProcess> svc;
  midp::ReferenceCountedPointer<AppEngine> engine;
  std::unique_ptr<UI::LeaderboardWindow> window;
  UI::BoardRequest board;
  midp::ReferenceCountedPointer<midp::Image> screen;
  midp::ReferenceCountedPointer<midp::Graphics> g;
  Setup() {
    ::setenv("OSTREL_DATA", (dir.path() + "/data").c_str(), 1);
    svc = std::make_unique<testsupport::ServiceProcess>();
    testsupport::useService(*svc);
    svc->control("POST", "/test/settings", R"({"logRequests":false})");
    std::string body = "{\"entries\":[";
    for (int i = 0; i < 29; ++i)
      body += std::string(i ? "," : "") + "{\"userId\":\"u" + std::to_string(i) + "\",\"displayName\":\"runner " +
              std::to_string(i) + "\",\"score\":" + std::to_string(40000 + 250 * i) + ",\"entryId\":\"e" +
              std::to_string(i) + "\"}";
    testsupport::fault(*svc, "/games/clovent/leaderboards/level-1", testsupport::answer(200, body + "]}"), -1);
    port::uikit::registerRuntimeFonts();
    engine = new AppEngine();
    engine->getTextManager()->loadFonts();
    window = std::make_unique<UI::LeaderboardWindow>();
    board.reset(new Brevon::GetLeaderboardRequest(nullptr, "highscore_level1", 29));
    testsupport::settle(board.unsafeGetWrappedPointer());
    screen = midp::Image::createImage(1024, 768);
    g = screen->getGraphics();
  }
};
Setup& setup() {
  static Setup s;
  return s;
}

void BM_LeaderboardCache29Rows(benchmark::State& state) {
  Setup& s = setup();
  UI::LeaderboardList list(*s.window, 0, s.board, 936);
  for (auto _ : state) {
    list.uncache();
    benchmark::DoNotOptimize(list.cache());
  }
  state.SetItemsProcessed(state.iterations() * 29);
}
BENCHMARK(BM_LeaderboardCache29Rows)->Unit(benchmark::kMicrosecond);

void BM_LeaderboardBlitCachedRows(benchmark::State& state) {
  Setup& s = setup();
  UI::LeaderboardList list(*s.window, 0, s.board, 936);
  for (auto _ : state) list.render(s.g, 290, 48);
  state.SetItemsProcessed(state.iterations() * 29);
}
BENCHMARK(BM_LeaderboardBlitCachedRows)->Unit(benchmark::kMicrosecond);

}  // namespace
