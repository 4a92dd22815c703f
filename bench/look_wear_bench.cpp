// What an opponent's look costs at its worst within the budget of its pictures: read as the race
// reads it and worn on the stand-in heroine, its one 8192² picture shrunk row by row as it is read;
// beside it, the game thread's share when the reading and decoding ran on a worker, and the same
// picture decoded whole (the obvious way, which the shrink then starts from).
// The player's own look of the same model at a first level start: read and worn at once on the game
// thread (the obvious way), beside the game thread's share when a worker reads it while the
// loading page shows; both in the game thread's CPU time.
// Also the fitting of a model of 32 colours over one 8192² picture, each picture decoded once.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gfx/png/Png.h"
#include "platform/dressing/Dressing.h"
#include "platform/skins/AutoRig.h"
#include "platform/skins/Gltf.h"
#include "platform/skins/HeroineModel.h"
#include "platform/skins/SkinImages.h"
#include "support/files/Files.h"
#include "support/heroine/HeroineFixtures.h"
#include "support/png/PngReference.h"

namespace autorig = port::platform::autorig;
namespace gltf = port::platform::gltf;
namespace heroine = port::platform::heroine;
namespace skins = port::platform::skins;

namespace {

// An 8192² grey picture of one bit a pixel: white with black stripes.
const std::string& largePicture() {
  static const std::string picture = [] {
    testsupport::PngSpec spec;
    spec.width = spec.height = 8192;
    spec.depth = 1;
    spec.colourType = PNG_COLOR_TYPE_GRAY;
    std::vector<std::vector<unsigned char>> rows(8192, std::vector<unsigned char>(1024, 0xFF));
    for (size_t y = 0; y < rows.size(); y += 64) rows[y].assign(1024, 0);
    std::string png;
    testsupport::libpngWrite(spec, rows, &png);
    return png;
  }();
  return picture;
}

// The template's body in parts parts over the one picture.
gltf::Model templateOver(size_t parts) {
  gltf::Model m = heroinefixture::templateModel();
  const gltf::Bytes shared = largePicture();
  const uint32_t triangles = uint32_t(m.indices.size() / 3), each = uint32_t(triangles / parts);
  m.parts.clear();
  for (uint32_t k = 0; k < parts; ++k)
    m.parts.push_back({k * each * 3, (k + 1 == parts ? triangles - k * each : each) * 3, shared, "image/png", false, false});
  return m;
}

void BM_ReadAndWearLargestLook(benchmark::State& state) {
  const std::string file = gltf::glbBytes(templateOver(16));
  for (auto _ : state) {
    gltf::Model model;
    std::string error;
    auto figure = heroinefixture::heroineFigure();
    if (!skins::readPeerLook(file, &model, &error) || !heroine::wearModel(figure, model, nullptr, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(heroine::findSkinned(figure));
  }
}

// The game thread's share of the same look: its model read and its picture decoded beside the game
// (not timed), only the engine's objects made on the game thread.
void BM_WearThePreparedLargestLook(benchmark::State& state) {
  const std::string file = gltf::glbBytes(templateOver(16));
  for (auto _ : state) {
    state.PauseTiming();
    gltf::Model model;
    heroine::PreparedModel prepared;
    std::string error;
    auto figure = heroinefixture::heroineFigure();
    const bool read = skins::readPeerLook(file, &model, &error) && heroine::prepareModel(std::move(model), true, &prepared, &error);
    state.ResumeTiming();
    if (!read || !heroine::wearPrepared(figure, prepared, nullptr, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(heroine::findSkinned(figure));
  }
}

double threadSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The own look as a file not read before: a level start after the skin was chosen.
struct FreshOwnLook {
  testsupport::TempDir dir;
  std::string file = gltf::glbBytes(templateOver(16));
  skins::Look look;
  FreshOwnLook() { look.modelPath = dir / "model.glb"; }
  bool replace() {
    const std::string next = dir / "next.glb";
    return testsupport::writeFile(next, file) && std::rename(next.c_str(), look.modelPath.c_str()) == 0;
  }
};

// Times the game thread's part of wear(figure, look) at each level start, its files new each time.
template <class Wear>
void firstLevelStarts(benchmark::State& state, Wear wear) {
  FreshOwnLook own;
  for (auto _ : state) {
    auto figure = heroinefixture::heroineFigure();
    if (!own.replace()) {
      state.SkipWithError("no file");
      return;
    }
    state.SetIterationTime(wear(figure.operator->(), own.look));
    benchmark::DoNotOptimize(heroine::findSkinned(figure));
  }
}

void BM_FirstLevelStartReadsTheOwnLookAtOnce(benchmark::State& state) {
  firstLevelStarts(state, [](m3g::Node* figure, const skins::Look& look) {
    const double start = threadSeconds();
    skins::dress(figure, look, *skins::preparedOwnLook(look));
    return threadSeconds() - start;
  });
}

void BM_FirstLevelStartOwnLookGameThread(benchmark::State& state) {
  firstLevelStarts(state, [](m3g::Node* figure, const skins::Look& look) {
    double start = threadSeconds();
    skins::startDressingOwnFigure(figure, look);
    double game = threadSeconds() - start;
    // The loading page's frames, each asking once.
    for (bool done = false; !done;) {
      timespec frame{0, 16'000'000};
      ::nanosleep(&frame, nullptr);
      start = threadSeconds();
      done = skins::finishDressingOwnFigure();
      game += threadSeconds() - start;
    }
    return game;
  });
}

void BM_DecodeTheLookPictureWhole(benchmark::State& state) {
  const std::string& picture = largePicture();
  for (auto _ : state) {
    port::gfx::Image whole;
    if (!skins::decodeSkinImage(picture, &whole)) {
      state.SkipWithError("no decode");
      return;
    }
    benchmark::DoNotOptimize(whole.pixels.data());
  }
}

void BM_FitThirtyTwoColoursOnALargePicture(benchmark::State& state) {
  gltf::Scene scene;
  scene.images.push_back({gltf::Bytes(largePicture()), "image/png"});
  std::vector<int32_t> materials, triangles;
  for (int k = 0; k < 32; ++k) {
    gltf::Material m;
    m.image = 0;
    m.color = {0.2f + 0.025f * float(k), 0.5f, 1 - 0.03f * float(k), 1};
    scene.materials.push_back(m);
    materials.push_back(k);
    triangles.push_back(k);
  }
  for (auto _ : state) {
    std::vector<gltf::Part> parts(32);
    autorig::Report report;
    autorig::fitTextures(scene, materials, triangles, 1000, &parts, &report);
    benchmark::DoNotOptimize(parts.data());
  }
}

}  // namespace

BENCHMARK(BM_ReadAndWearLargestLook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WearThePreparedLargestLook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstLevelStartReadsTheOwnLookAtOnce)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_FirstLevelStartOwnLookGameThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_DecodeTheLookPictureWhole)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FitThirtyTwoColoursOnALargePicture)->Unit(benchmark::kMillisecond)->Iterations(1);
