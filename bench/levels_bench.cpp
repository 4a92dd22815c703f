// Finding a peer's level among 1,000 local folders (size first, against hashing every map), and
// building the support meshes of N blocks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "platform/levels/LevelFile.h"
#include "platform/levels/LevelSupports.h"
#include "platform/levels/PlayerLevels.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Mesh.h"
#include "support/files/Files.h"

namespace {

// 1,000 level folders, maps of 2,000 to 2,999 bytes; the wanted one is the last of its size.
std::string setUpFolders() {
  static std::string dir;
  if (!dir.empty()) return dir;
  dir = (std::filesystem::temp_directory_path() / ("levels-bench-" + std::to_string(::getpid()))).string();
  ::setenv("OSTREL_DATA", dir.c_str(), 1);
  std::atexit([] { std::filesystem::remove_all(dir); });
  for (int i = 0; i < 1000; ++i) {
    const std::string folder = port::platform::levelsDir() + "/l" + std::to_string(i);
    testsupport::writeFile(folder + "/level.json", "{}");
    testsupport::writeFile(folder + "/level.bin", std::string(2000 + i, static_cast<char>(i)));
  }
  return dir;
}

void BM_FindLevelByMap(benchmark::State& state) {
  setUpFolders();
  const std::vector<uint8_t> want(2999, static_cast<uint8_t>(999));
  const uint64_t hash = port::platform::levelHash(want);
  for (auto _ : state) benchmark::DoNotOptimize(port::platform::findLevelByMap(hash, want.size()));
}
BENCHMARK(BM_FindLevelByMap)->Unit(benchmark::kMicrosecond);

// The obvious alternative: read and hash every map.
void BM_HashEveryMap(benchmark::State& state) {
  setUpFolders();
  const std::vector<uint8_t> want(2999, static_cast<uint8_t>(999));
  const uint64_t hash = port::platform::levelHash(want);
  for (auto _ : state) {
    std::string found;
    for (auto const& e : std::filesystem::directory_iterator(port::platform::levelsDir())) {
      std::vector<uint8_t> map;
      if (port::files::read((e.path() / "level.bin").string(), map) && port::platform::levelHash(map) == hash)
        found = e.path().filename().string();
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_HashEveryMap)->Unit(benchmark::kMicrosecond);

void BM_SupportMeshes(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  size_t bytes = 0;
  for (auto _ : state) {
    port::platform::SupportBuilder b;
    for (int i = 0; i < n; ++i)
      b.block(static_cast<float>(i * 5), 0, -1, static_cast<float>(i * 5 + 4), 2, 1, port::platform::kSupportWhite,
              port::platform::kFaceAll);
    std::vector<midp::ReferenceCountedPointer<m3g::Mesh>> meshes;
    for (m3g::Mesh* m : b.meshes()) meshes.emplace_back(m);
    // 16-bit positions, 4 colour bytes, 4-byte indices per vertex and triangle corner.
    bytes = static_cast<size_t>(b.vertexCount()) * (6 + 4) + b.triangles.size() * 4;
    benchmark::DoNotOptimize(meshes.data());
  }
  state.counters["mesh_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SupportMeshes)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
