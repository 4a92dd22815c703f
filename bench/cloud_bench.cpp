// The cloud sync engine: SHA-256 through libsodium beside OpenSSL's on the same 8 MiB; a rescan of
// 1,000 unchanged files with the recorded digests beside one that reads every file; and the
// three-way plan over 10,000 paths.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <random>
#include <string>

#include "online/cloud/CloudSync.h"
#include "support/files/Files.h"

namespace cloud = port::online::cloud;

namespace {

const std::string& bytes() {
  static const std::string b = [] {
    std::mt19937 rng(3);
    std::string s(8u << 20, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  }();
  return b;
}

void Sha256Sodium(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cloud::sha256(bytes()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes().size()));
}
BENCHMARK(Sha256Sodium)->Unit(benchmark::kMillisecond);

void Sha256OpenSsl(benchmark::State& state) {
  unsigned char d[32];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_Digest(bytes().data(), bytes().size(), d, &n, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes().size()));
}
BENCHMARK(Sha256OpenSsl)->Unit(benchmark::kMillisecond);

// 1,000 level files of 4 KiB in 100 folders.
struct Tree {
  testsupport::TempDir dir;
  cloud::FileMap known;
  Tree() {
    std::mt19937 rng(5);
    for (int i = 0; i < 1000; ++i) {
      std::string content(4096, '\0');
      for (char& c : content) c = static_cast<char>(rng());
      testsupport::writeFile(dir.path() + "/lvl" + std::to_string(i % 100) + "/f" + std::to_string(i), content);
    }
    cloud::scan(dir.path(), "", 0, cloud::keepLevel, {}, &known);
    for (auto& [path, e] : known) e.sha = std::string(64, 'r');  // a digest no file has: any read shows
  }
};
Tree& tree() {
  static Tree t;
  return t;
}

void RescanUnchanged(benchmark::State& state) {
  int64_t read = 0;
  for (auto _ : state) {
    cloud::FileMap out;
    cloud::scan(tree().dir.path(), "", 0, cloud::keepLevel, tree().known, &out);
    for (const auto& [path, e] : out) read += e.sha != std::string(64, 'r');
  }
  state.counters["files_read"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kAvgIterations);
}
BENCHMARK(RescanUnchanged)->Unit(benchmark::kMillisecond);

void RescanReadingEveryFile(benchmark::State& state) {
  int64_t read = 0;
  for (auto _ : state) {
    cloud::FileMap out;
    cloud::scan(tree().dir.path(), "", 0, cloud::keepLevel, {}, &out);
    read += static_cast<int64_t>(out.size());
  }
  state.counters["files_read"] = benchmark::Counter(static_cast<double>(read), benchmark::Counter::kAvgIterations);
}
BENCHMARK(RescanReadingEveryFile)->Unit(benchmark::kMillisecond);

void Plan10000(benchmark::State& state) {
  std::mt19937 rng(9);
  cloud::FileMap local, account;
  cloud::Manifest m;
  m.matches = true;
  m.version = 2;
  auto sha = [&] { return std::to_string(rng() % 4); };
  for (int i = 0; i < 10000; ++i) {
    const std::string path = "lvl" + std::to_string(i / 10) + "/file" + std::to_string(i);
    const int64_t t = static_cast<int64_t>(rng() % 100);
    if (rng() % 8) local[path] = {sha(), 1, t};
    if (rng() % 8) account[path] = {sha(), 1, t};
    if (rng() % 8) m.files[path] = {sha(), 1, t};
  }
  for (auto _ : state) benchmark::DoNotOptimize(cloud::plan(local, account, m, false, {}));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 10000);
}
BENCHMARK(Plan10000)->Unit(benchmark::kMillisecond);

}  // namespace
