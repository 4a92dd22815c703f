// The text paths the game takes on every string fetch and every text image: the input-hint check
// for an id without a hint (one flag byte) beside a search of the hint rows, a repeated hint
// fetch with its heap allocations, and UIKit string measuring with the font caches warm beside
// asking Fontconfig for each character.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "apple/cf/CFString.h"
#include "apple/uikittext/Fonts.h"
#include "game/GameStrings.h"
#include "platform/hints/InputHints.h"
#include "platform/process/Process.h"
#include "platform/strings/StringOverrides.h"

namespace {

std::atomic<long> s_allocs{0};

}  // namespace

__attribute__((noinline)) void* operator new(size_t n) {
  s_allocs.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

namespace ov = port::overrides;
using Str = midp::ReferenceCountedPointer<midp::String>;

bool setUp() {
  static bool done = false;
  if (done) return true;
  done = true;
  char tmpl[] = "/tmp/corvanta-bench-XXXXXX";
  ::setenv("OSTREL_DATA", ::mkdtemp(tmpl), 1);
  if (SDL_Init(SDL_INIT_EVENTS) != 0) return false;
  // The project's own tables: found beside this program in the build tree.
  std::string const table = ov::findTable(port::platform::process::selfPath());
  if (table.empty()) return false;
  ov::g_loaded = true;
  ov::readTable(table);
  ov::readTable(ov::translationPath(table, "strings_ru.tsv"));
  return !ov::g_hints.empty();
}

int firstHintId() { return ov::g_hints.front().id; }

void BM_HintCheck_NoHintId(benchmark::State& state) {
  if (!setUp()) return state.SkipWithError("no tables");
  Str text(newGameString("Level complete"));
  Str lang(newGameString("en"));
  int id = 0;
  long const before = s_allocs.load();
  for (auto _ : state) {
    id = (id + 1) & 2047;  // pool 0: no hints there
    benchmark::DoNotOptimize(port::withInputHints(id, text, lang));
  }
  state.counters["allocs/call"] =
      benchmark::Counter(double(s_allocs.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_HintCheck_NoHintId);

// The obvious alternative: look the id up among the hint rows on every fetch.
void BM_HintCheck_SearchRows(benchmark::State& state) {
  if (!setUp()) return state.SkipWithError("no tables");
  Str text(newGameString("Level complete"));
  int id = 0;
  for (auto _ : state) {
    id = (id + 1) & 2047;
    midp::String* out = text;
    for (auto const& h : ov::g_hints)
      if (h.id == id) {
        out = nullptr;
        break;
      }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_HintCheck_SearchRows);

void BM_HintFetch_Repeated(benchmark::State& state) {
  if (!setUp()) return state.SkipWithError("no tables");
  Str text(newGameString("game text"));
  Str lang(newGameString(state.range(0) ? "ru" : "en"));
  int const id = firstHintId();
  port::withInputHints(id, text, lang);  // the first expansion makes the string
  long const before = s_allocs.load();
  for (auto _ : state) benchmark::DoNotOptimize(port::withInputHints(id, text, lang));
  state.counters["allocs/call"] =
      benchmark::Counter(double(s_allocs.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_HintFetch_Repeated)->Arg(0)->Arg(1);

void measure(benchmark::State& state, char16_t const* text) {
  UIFont* font = port::uikit::font("Helvetica", 24);
  if (!font) return state.SkipWithError("no font");
  std::u16string const s = text;
  port::uikit::measureOrDraw(s, font, false, 0, 0);  // caches filled
  for (auto _ : state) benchmark::DoNotOptimize(port::uikit::measureOrDraw(s, font, false, 0, 0));
}

void BM_Measure_Latin(benchmark::State& state) { measure(state, u"Distance: 1024 m, best 2048 m"); }
BENCHMARK(BM_Measure_Latin);
void BM_Measure_Cjk(benchmark::State& state) { measure(state, u"距離 1024 メートル 최고 기록"); }
BENCHMARK(BM_Measure_Cjk);

// Without the character caches each character missing from the font costs a Fontconfig match.
void BM_Fallback_FontconfigPerCharacter(benchmark::State& state) {
  FcInit();
  for (auto _ : state) {
    FcPattern* p = FcPatternCreate();
    FcCharSet* set = FcCharSetCreate();
    FcCharSetAddChar(set, 0x8DDD);
    FcPatternAddCharSet(p, FC_CHARSET, set);
    FcCharSetDestroy(set);
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<FcChar8 const*>("sans-serif"));
    FcPatternAddString(p, FC_LANG, reinterpret_cast<FcChar8 const*>("ja"));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult r;
    FcPattern* m = FcFontMatch(nullptr, p, &r);
    benchmark::DoNotOptimize(m);
    if (m) FcPatternDestroy(m);
    FcPatternDestroy(p);
  }
}
BENCHMARK(BM_Fallback_FontconfigPerCharacter);

}  // namespace
