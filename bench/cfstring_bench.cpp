// UTF-8 -> CFString -> UTF-8 round trips against iconv, and the CF formatter against snprintf on
// the same numeric formats (alone, and followed by making a CFString of its bytes).

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apple/cf/CFString.h"

namespace {

// Argument: word count; a negative count gives ASCII-only text (most of the game's strings).
std::string sampleText(std::int64_t arg) {
  static char const* const mixed[] = {"Vessa ", "бежит ", "по крышам ",       "zip line ",
                                      "café ",  "42 ",    "\xF0\x9F\x98\x80 "};
  static char const* const ascii[] = {"Vessa ", "runs ", "over roofs ", "zip line ", "cafe ", "42 ", "bag "};
  char const* const* parts = arg < 0 ? ascii : mixed;
  std::size_t const words = static_cast<std::size_t>(arg < 0 ? -arg : arg);
  std::string s;
  for (std::size_t i = 0; i < words; ++i) s += parts[(i * 5 + i / 3) % 7];
  return s;
}

void BM_RoundTrip_CFString(benchmark::State& state) {
  std::string const text = sampleText(state.range(0));
  std::vector<char> out(text.size() * 2 + 1);
  for (auto _ : state) {
    CFStringRef s = CFStringCreateWithBytes(nullptr, reinterpret_cast<UInt8 const*>(text.data()),
                                            static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false);
    Boolean ok = CFStringGetCString(s, out.data(), static_cast<CFIndex>(out.size()), kCFStringEncodingUTF8);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(out.data());
    CFRelease(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RoundTrip_iconv(benchmark::State& state) {
  std::string const text = sampleText(state.range(0));
  iconv_t toUtf16 = iconv_open("UTF-16LE", "UTF-8");
  iconv_t toUtf8 = iconv_open("UTF-8", "UTF-16LE");
  std::vector<char> mid(text.size() * 2 + 8), out(text.size() * 2 + 8);
  for (auto _ : state) {
    // Allocating the UTF-16 text each time, as creating a string does.
    std::u16string units(text.size(), u'\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* m = reinterpret_cast<char*>(units.data());
    std::size_t mLeft = units.size() * 2;
    iconv(toUtf16, &in, &inLeft, &m, &mLeft);
    units.resize((units.size() * 2 - mLeft) / 2);
    char* m2 = reinterpret_cast<char*>(units.data());
    std::size_t m2Left = units.size() * 2;
    char* o = out.data();
    std::size_t oLeft = out.size();
    iconv(toUtf8, &m2, &m2Left, &o, &oLeft);
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(toUtf16);
  iconv_close(toUtf8);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_RoundTrip_CFString)->Arg(8)->Arg(256)->Arg(8192)->Arg(-256)->Arg(-8192);
BENCHMARK(BM_RoundTrip_iconv)->Arg(8)->Arg(256)->Arg(8192)->Arg(-256)->Arg(-8192);

// Each format and its arguments, run through both formatters.
#define FORMAT_PAIR(name, fmt, ...)                                                   \
  void BM_Format_CF_##name(benchmark::State& state) {                                 \
    CFStringRef f = CFSTR(fmt);                                                       \
    for (auto _ : state) {                                                            \
      CFStringRef s = CFStringCreateWithFormat(nullptr, nullptr, f, __VA_ARGS__);     \
      benchmark::DoNotOptimize(s);                                                    \
      CFRelease(s);                                                                   \
    }                                                                                 \
  }                                                                                   \
  void BM_Format_snprintf_##name(benchmark::State& state) {                           \
    char buf[512];                                                                    \
    for (auto _ : state) {                                                            \
      int n = std::snprintf(buf, sizeof buf, fmt, __VA_ARGS__);                       \
      benchmark::DoNotOptimize(n);                                                    \
      benchmark::DoNotOptimize(buf);                                                  \
    }                                                                                 \
  }                                                                                   \
  void BM_Format_snprintfThenCF_##name(benchmark::State& state) {                     \
    char buf[512];                                                                    \
    for (auto _ : state) {                                                            \
      std::snprintf(buf, sizeof buf, fmt, __VA_ARGS__);                               \
      CFStringRef s = CFStringCreateWithCString(nullptr, buf, kCFStringEncodingUTF8); \
      benchmark::DoNotOptimize(s);                                                    \
      CFRelease(s);                                                                   \
    }                                                                                 \
  }                                                                                   \
  BENCHMARK(BM_Format_CF_##name);                                                     \
  BENCHMARK(BM_Format_snprintf_##name);                                               \
  BENCHMARK(BM_Format_snprintfThenCF_##name);

FORMAT_PAIR(int, "%d", 123456)
FORMAT_PAIR(score, "Score: %06d  x%d", 4521, 3)
FORMAT_PAIR(float, "%5.2f", 3.14159)
FORMAT_PAIR(time, "%02d:%02d.%03d", 3, 7, 250)
FORMAT_PAIR(mixed, "%lld bytes, %x, %.3e", 123456789012LL, 0xBEEFu, 6.02e23)

}  // namespace
