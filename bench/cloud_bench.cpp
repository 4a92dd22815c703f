// The cloud sync engine: SHA-256 through libsodium beside OpenSSL's on the same 8 MiB; the digest
// of files as the sync takes it beside libsodium's and OpenSSL's own streaming over the same
// 64 KiB reads, on 1,000 files of 4 KiB and on 16 of 4 MiB; a rescan of 1,000 unchanged files
// with the recorded digests beside one that reads every file; and the three-way plan over 10,000
// paths.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sodium.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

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
  for (auto _ : state) benchmark::DoNotOptimize(port::online::sha256Hex(bytes()));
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

// Files of random bytes: set 0 is 1,000 of 4 KiB, set 1 is 16 of 4 MiB.
struct DigestFiles {
  testsupport::TempDir dir;
  std::vector<std::string> paths;
  int64_t bytes = 0;
  DigestFiles(int count, size_t size) {
    std::mt19937 rng(7);
    std::string content(size, '\0');
    for (int i = 0; i < count; ++i) {
      for (char& c : content) c = static_cast<char>(rng());
      paths.push_back(dir.path() + "/f" + std::to_string(i));
      testsupport::writeFile(paths.back(), content);
      bytes += static_cast<int64_t>(size);
    }
  }
};
DigestFiles& digestFiles(int64_t set) {
  static DigestFiles small(1000, 4096), large(16, 4u << 20);
  return set == 0 ? small : large;
}

// Reads the file in pieces of the sync's size and hands each to update; false when unreadable.
template <class Update>
bool readPieces(const std::string& path, Update&& update) {
  static unsigned char buffer[cloud::kDigestReadBytes];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) update(buffer, static_cast<size_t>(n));
  ::close(fd);
  return n == 0;
}

void digestCounters(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * digestFiles(state.range(0)).bytes);
}

void FileDigestSync(benchmark::State& state) {
  const DigestFiles& files = digestFiles(state.range(0));
  std::string sha;
  for (auto _ : state)
    for (const std::string& path : files.paths) {
      if (!cloud::sha256File(path, &sha)) state.SkipWithError("unreadable");
      benchmark::DoNotOptimize(sha);
    }
  digestCounters(state);
}
BENCHMARK(FileDigestSync)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void FileDigestSodiumStreaming(benchmark::State& state) {
  const DigestFiles& files = digestFiles(state.range(0));
  unsigned char digest[crypto_hash_sha256_BYTES];
  for (auto _ : state)
    for (const std::string& path : files.paths) {
      crypto_hash_sha256_state st;
      crypto_hash_sha256_init(&st);
      readPieces(path, [&](const unsigned char* p, size_t n) { crypto_hash_sha256_update(&st, p, n); });
      crypto_hash_sha256_final(&st, digest);
      benchmark::DoNotOptimize(digest);
    }
  digestCounters(state);
}
BENCHMARK(FileDigestSodiumStreaming)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void FileDigestOpenSslStreaming(benchmark::State& state) {
  const DigestFiles& files = digestFiles(state.range(0));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state)
    for (const std::string& path : files.paths) {
      EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
      readPieces(path, [&](const unsigned char* p, size_t n) { EVP_DigestUpdate(ctx, p, n); });
      EVP_DigestFinal_ex(ctx, digest, &length);
      benchmark::DoNotOptimize(digest);
    }
  EVP_MD_CTX_free(ctx);
  digestCounters(state);
}
BENCHMARK(FileDigestOpenSslStreaming)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
