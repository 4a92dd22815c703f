// Finding a peer's level among 1,000 local folders (size first, against hashing every map),
// building the support meshes of N blocks, and dressing a block in a piece's surfaces at the
// tile cap (2000 tiles a face), beside the same block drawn plain.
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
#include "support/pieces/PieceMeshes.h"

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

// The worst case a face allows: a unit piece (front, top, two sides) tiled 2000 times over the
// front and 2000 times over the top of one 2000-unit block, then cut into meshes.
void BM_SurfaceTilesAtTheCap(benchmark::State& state) {
  using namespace testsupport::pieces;
  midp::ReferenceCountedPointer<m3g::Node> piece(meshOf(join({front(0, 0, 1, 1, 0), top(0, -1, 1, 0, 1),
                                                                side(0, 0, -1, 1, 0, false), side(1, 0, -1, 1, 0, true)})));
  port::platform::PieceSurface surface;
  if (!port::platform::readPieceSurface(piece, &surface)) state.SkipWithError("no surface");
  size_t triangles = 0, bytes = 0;
  for (auto _ : state) {
    port::platform::SurfaceCollector out;
    port::platform::coverShape(surface, 0, 0, 0, -1, 2000, 1, 0, &out);
    std::vector<midp::ReferenceCountedPointer<m3g::Mesh>> meshes;
    for (m3g::Mesh* m : out.meshes()) meshes.emplace_back(m);
    triangles = out.triangleCount;
    // 16-bit positions and texture pairs, 4 colour bytes, 3 normal bytes, 4-byte indices.
    bytes = triangles * 3 * (6 + 4 + 4 + 3 + 4);
    benchmark::DoNotOptimize(meshes.data());
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["mesh_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SurfaceTilesAtTheCap)->Unit(benchmark::kMillisecond);

void BM_PlainBlockAtTheCap(benchmark::State& state) {
  for (auto _ : state) {
    port::platform::SupportBuilder b;
    b.block(0, 0, -1, 2000, 1, 0, port::platform::kSupportWhite, port::platform::kFaceAll);
    std::vector<midp::ReferenceCountedPointer<m3g::Mesh>> meshes;
    for (m3g::Mesh* m : b.meshes()) meshes.emplace_back(m);
    benchmark::DoNotOptimize(meshes.data());
  }
}
BENCHMARK(BM_PlainBlockAtTheCap)->Unit(benchmark::kMicrosecond);

}  // namespace
