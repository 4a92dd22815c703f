// Opening a large synthetic .ipa and reading big deflated entries, against the plain zlib work
// on the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "apple/files/Files.h"
#include "apple/files/Game.h"
#include "support/gamecopy/GameCopy.h"

namespace {

constexpr int kEntries = 10000;
constexpr size_t kLargeSize = 16u << 20;

std::string words(size_t n, unsigned seed) {
  static char const* const dict[] = {"runner ",     "roof ", "jump ",    "slide ", "police ",
                                     "helicopter ", "bag ",  "zip ",     "line ",  "wall ",
                                     "beam ",       "bar ",  "chapter ", "speed ", "ghost "};
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    s += dict[(seed >> 16) % 15];
    if ((seed >> 8) % 7 == 0) s += static_cast<char>('0' + (seed >> 20) % 10);
  }
  s.resize(n);
  return s;
}

struct Fixture {
  gamecopy::TempDir tmp;
  std::string manyPath;
  std::string largePath;
  std::string large;
  uint64_t manyCentralSize = 0;
  // The large entry's compressed bytes where they sit in the archive.
  uint64_t largeDataAt = 0;
  uint64_t largePacked = 0;

  Fixture() {
    ::setenv("OSTREL_DATA", (tmp.path() + "/data").c_str(), 1);
    gamecopy::ZipWriter many;
    many.add("Payload/Skyrend.app/Info.plist", gamecopy::writeBinaryPlist(gamecopy::PlistValue::dict()));
    for (int i = 0; i < kEntries; ++i)
      many.add(
          "Payload/Skyrend.app/assets/group" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".m3g",
          words(200 + i % 700, static_cast<unsigned>(i)));
    manyPath = tmp / "many.ipa";
    many.writeTo(manyPath);
    std::string bytes = many.bytes();
    size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    manyCentralSize = static_cast<uint32_t>(
        static_cast<uint8_t>(bytes[end + 12]) | static_cast<uint8_t>(bytes[end + 13]) << 8 |
        static_cast<uint8_t>(bytes[end + 14]) << 16 |
        static_cast<uint32_t>(static_cast<uint8_t>(bytes[end + 15])) << 24);

    large = words(kLargeSize, 7);
    gamecopy::ZipWriter z;
    z.add("Payload/Skyrend.app/Info.plist", gamecopy::writeBinaryPlist(gamecopy::PlistValue::dict()));
    std::string name = "Payload/Skyrend.app/large.bin";
    std::string before = z.bytes();
    z.add(name, large);
    largePath = tmp / "large.ipa";
    z.writeTo(largePath);
    // Local header of the large entry starts where the first entry ended.
    size_t firstEnd = before.find(std::string("PK\x01\x02", 4));
    largeDataAt = firstEnd + 30 + name.size();
    largePacked = gamecopy::deflateRaw(large).size();
    std::string err;
    if (!port::files::openGame(largePath, &err)) std::abort();
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

uint64_t bytesReadByProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

void BM_OpenArchive10k(benchmark::State& state) {
  Fixture& f = fixture();
  uint64_t readBytes = 0;
  for (auto _ : state) {
    port::files::Game g;
    g.file = std::fopen(f.manyPath.c_str(), "rb");
    std::string err;
    uint64_t before = bytesReadByProcess();
    bool ok = port::files::readZipDirectory(g, err);
    readBytes = bytesReadByProcess() - before;
    if (!ok || g.nodes.size() < kEntries) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(g.nodes);
  }
  state.counters["entries"] = kEntries;
  state.counters["bytes_read"] = static_cast<double>(readBytes);
  state.counters["central_dir"] = static_cast<double>(f.manyCentralSize);
}

// The least any reader must do: read the tail and the central directory.
void BM_OpenArchive10k_ReadDirectoryOnly(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    FILE* file = std::fopen(f.manyPath.c_str(), "rb");
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::vector<uint8_t> tail(static_cast<size_t>(std::min<long>(size, 65557)));
    std::fseek(file, size - static_cast<long>(tail.size()), SEEK_SET);
    benchmark::DoNotOptimize(std::fread(tail.data(), 1, tail.size(), file));
    std::vector<uint8_t> cd(f.manyCentralSize);
    std::fseek(file, size - 22 - static_cast<long>(f.manyCentralSize), SEEK_SET);
    benchmark::DoNotOptimize(std::fread(cd.data(), 1, cd.size(), file));
    std::fclose(file);
  }
}

void BM_ReadLargeEntry(benchmark::State& state) {
  Fixture& f = fixture();
  std::string path = port::files::bundle() + "/large.bin";
  std::vector<uint8_t> out;
  for (auto _ : state) {
    if (!port::files::read(path, out) || out.size() != kLargeSize) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
  (void)f;
}

void BM_OpenLargeEntry(benchmark::State& state) {
  fixture();
  std::string path = port::files::bundle() + "/large.bin";
  for (auto _ : state) {
    FILE* h = port::files::open(path);
    if (!h) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(std::fgetc(h));
    std::fclose(h);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}

// The same bytes read and inflated with zlib directly, with and without the CRC check.
void inflateDirect(benchmark::State& state, bool crc) {
  Fixture& f = fixture();
  FILE* file = std::fopen(f.largePath.c_str(), "rb");
  std::vector<uint8_t> out;
  for (auto _ : state) {
    std::vector<uint8_t> packed(f.largePacked);
    std::fseek(file, static_cast<long>(f.largeDataAt), SEEK_SET);
    if (std::fread(packed.data(), 1, packed.size(), file) != packed.size()) state.SkipWithError("short read");
    out.assign(kLargeSize, 0);
    z_stream zs{};
    inflateInit2(&zs, -15);
    zs.next_in = packed.data();
    zs.avail_in = static_cast<uInt>(packed.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    if (inflate(&zs, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
    inflateEnd(&zs);
    if (crc) benchmark::DoNotOptimize(crc32(0, out.data(), static_cast<uInt>(out.size())));
    benchmark::DoNotOptimize(out.data());
  }
  std::fclose(file);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeSize));
}

void BM_ZlibDirect(benchmark::State& state) { inflateDirect(state, false); }
void BM_ZlibDirectWithCrc(benchmark::State& state) { inflateDirect(state, true); }

}  // namespace

BENCHMARK(BM_OpenArchive10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenArchive10k_ReadDirectoryOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLargeEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLargeEntry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDirectWithCrc)->Unit(benchmark::kMillisecond);
