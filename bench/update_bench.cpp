// Checking a 150 MB release file: the install's streamed SHA-512 in 1 MiB blocks and the Ed25519
// check of its line, against reading the whole file into memory and hashing it at once. Heap use
// is counted by the replaced allocation operators (peak bytes held during one check).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "platform/update/Signature.h"
#include "support/files/Files.h"

namespace {

std::atomic<long long> s_held{0}, s_peak{0};

void count(long long n) {
  const long long now = s_held.fetch_add(n) + n;
  long long peak = s_peak.load();
  while (now > peak && !s_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(p) = n;
  count(static_cast<long long>(n));
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - 16;
  count(-static_cast<long long>(*reinterpret_cast<std::size_t*>(base)));
  std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace update = port::platform::update;

constexpr std::size_t kSize = 150u * 1000 * 1000;
const std::string kAsset = "corvanta-linux-x64-1.7.0.AppImage";

struct Release {
  testsupport::TempDir dir;
  std::string path;
  std::array<uint8_t, 32> key{};
  std::string signature;

  Release() : path(dir / kAsset) {
    std::string data(kSize, '\0');
    uint32_t x = 1;
    for (auto& c : data) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    testsupport::writeFile(path, data);
    unsigned char secret[64];
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(key.data(), secret);
    const std::string line = update::checksumLine(update::sha512(data.data(), data.size()), kAsset);
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(line.data()), line.size(), secret);
    signature.assign(reinterpret_cast<char*>(sig), 64);
  }
};

Release& release() {
  static Release r;
  return r;
}

void report(benchmark::State& state, long long base) {
  state.counters["peak_heap_MiB"] = static_cast<double>(s_peak.load() - base) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}

void BM_VerifyStreamed(benchmark::State& state) {
  Release& r = release();
  const long long base = s_held.load();
  s_peak = base;
  for (auto _ : state) {
    update::Sha512Digest d;
    if (!update::sha512File(r.path, &d)) state.SkipWithError("unreadable");
    benchmark::DoNotOptimize(update::ed25519Check(r.signature, r.key, update::checksumLine(d, kAsset)));
  }
  report(state, base);
}
BENCHMARK(BM_VerifyStreamed)->Unit(benchmark::kMillisecond);

void BM_VerifyWholeFile(benchmark::State& state) {
  Release& r = release();
  const long long base = s_held.load();
  s_peak = base;
  for (auto _ : state) {
    std::ifstream in(r.path, std::ios::binary);
    std::string data(kSize, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    const update::Sha512Digest d = update::sha512(data.data(), data.size());
    benchmark::DoNotOptimize(update::ed25519Check(r.signature, r.key, update::checksumLine(d, kAsset)));
  }
  report(state, base);
}
BENCHMARK(BM_VerifyWholeFile)->Unit(benchmark::kMillisecond);

}  // namespace
