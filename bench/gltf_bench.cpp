// The glTF reader on an 8 MB GLB of 65,535 skinned vertices (as the writer makes it), beside
// tinygltf 2.7 loading the same file and unpacking the accessors the skin uses, and reading the
// file's bytes alone; the counters give the heap peak of one read.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <map>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "platform/skins/Gltf.h"

namespace {

std::atomic<long long> s_heap{0};
std::atomic<long long> s_peak{0};

}  // namespace

__attribute__((noinline)) void* operator new(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  long long now = s_heap.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed) +
                  static_cast<long long>(malloc_usable_size(p));
  long long peak = s_peak.load(std::memory_order_relaxed);
  while (now > peak && !s_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
  return p;
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  if (p) s_heap.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

namespace gltf = port::platform::gltf;

constexpr size_t kVertices = 65535;
constexpr size_t kFileSize = 8u << 20;

// A strip of 65,535 vertices over 25 bones, 1.2 million indices in four parts, two of them with
// an image; the images fill the file to 8 MB.
gltf::Model benchModel() {
  gltf::Model m;
  for (size_t v = 0; v < kVertices; ++v) {
    m.positions.insert(m.positions.end(), {float(v % 256) * 0.01f, float(v / 256) * 0.01f, float(v % 7) * 0.001f});
    m.uvs.insert(m.uvs.end(), {float(v % 256) / 255.0f, float(v / 256) / 255.0f});
    const uint16_t a = uint16_t(v % 25), b = uint16_t((v + 1) % 25);
    m.joints.insert(m.joints.end(), {std::max(a, b), std::min(a, b), 0, 0});
    m.weights.insert(m.weights.end(), {0.75f, 0.25f, 0, 0});
  }
  while (m.indices.size() < 1200000) {
    const uint32_t i = uint32_t(m.indices.size() / 3 % (kVertices - 2));
    m.indices.insert(m.indices.end(), {i, i + 1, i + 2});
  }
  for (uint32_t p = 0; p < 4; ++p) m.parts.push_back({p * 300000, 300000, "", "", false, false});
  for (int j = 0; j < 25; ++j) {
    gltf::Bone bone;
    bone.name = "bone" + std::to_string(j);
    bone.parent = j - 1;
    bone.local = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, j ? 0.1f : 0.0f, 0, 1};
    m.bones.push_back(bone);
    const float inverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.1f * float(j), 0, 1};
    m.inverseBind.insert(m.inverseBind.end(), inverse, inverse + 16);
  }
  const size_t rest = kFileSize - gltf::glbBytes(m).size() - 2048;
  for (int p : {0, 2}) {
    std::string image(rest / 2, '\0');
    for (size_t i = 0; i < rest / 2; ++i) image[i] = char((i * 131 + size_t(p)) & 0xFF);
    m.parts[size_t(p)].image = image;
    m.parts[size_t(p)].mime = "image/png";
  }
  return m;
}

const std::string& benchFile() {
  static const std::string path = [] {
    char dir[] = "/tmp/gltf-bench-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    std::string p = std::string(dir) + "/model.glb";
    std::string error;
    if (!gltf::write(p, benchModel(), &error)) std::abort();
    std::atexit([] {
      std::remove(benchFile().c_str());
      ::rmdir(benchFile().substr(0, benchFile().rfind('/')).c_str());
    });
    return p;
  }();
  return path;
}

long long fileSize() {
  std::ifstream f(benchFile(), std::ios::binary | std::ios::ate);
  return static_cast<long long>(f.tellg());
}

template <typename Read>
void reportPeak(benchmark::State& state, Read read) {
  const long long before = s_heap.load();
  s_peak.store(before);
  read();
  const double size = double(fileSize());
  state.counters["file_MB"] = size / 1048576.0;
  state.counters["peak_heap_MB"] = double(s_peak.load() - before) / 1048576.0;
  state.counters["peak_heap_over_file"] = double(s_peak.load() - before) / size;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

size_t readScene() {
  gltf::Scene scene;
  std::string error;
  if (!gltf::readScene(benchFile(), &scene, &error)) std::abort();
  return scene.meshes[0].primitives.size();
}

size_t readModel() {
  gltf::Model model;
  std::string error;
  if (!gltf::read(benchFile(), &model, &error)) std::abort();
  return model.positions.size();
}

size_t readBytesOnly() {
  std::ifstream f(benchFile(), std::ios::binary | std::ios::ate);
  std::string bytes(size_t(f.tellg()), '\0');
  f.seekg(0);
  f.read(bytes.data(), std::streamsize(bytes.size()));
  return bytes.size();
}

void BM_ReadScene(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readScene());
  reportPeak(state, readScene);
}

// The scene and its conversion to the skinned model, as a stored skin is loaded.
void BM_ReadModel(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readModel());
  reportPeak(state, readModel);
}

// Baseline: the file's bytes read into memory and nothing else.
void BM_ReadBytesOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(readBytesOnly());
  reportPeak(state, readBytesOnly);
}

// The anchor: tinygltf loads the GLB (its pictures kept as bytes, as the reader keeps them) and
// the accessors the skin uses are unpacked into lists as the reader's scene holds them, each
// accessor once however many primitives name it.
template <typename Out>
void unpack(const tinygltf::Model& m, int index, std::vector<Out>* out) {
  const tinygltf::Accessor& a = m.accessors[size_t(index)];
  const tinygltf::BufferView& view = m.bufferViews[size_t(a.bufferView)];
  const unsigned char* at = m.buffers[size_t(view.buffer)].data.data() + view.byteOffset + a.byteOffset;
  const size_t comps = size_t(tinygltf::GetNumComponentsInType(uint32_t(a.type)));
  const size_t stride = size_t(a.ByteStride(view));
  out->resize(a.count * comps);
  Out* o = out->data();
  auto loop = [&](auto read) {
    for (size_t e = 0; e < a.count; ++e, at += stride)
      for (size_t c = 0; c < comps; ++c) *o++ = Out(read(at, c));
  };
  switch (a.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      loop([&a](const unsigned char* p, size_t c) { return a.normalized ? p[c] / 255.0f : float(p[c]); });
      break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      loop([&a](const unsigned char* p, size_t c) {
        uint16_t v;
        std::memcpy(&v, p + 2 * c, 2);
        return a.normalized ? v / 65535.0f : float(v);
      });
      break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
      loop([](const unsigned char* p, size_t c) {
        uint32_t v;
        std::memcpy(&v, p + 4 * c, 4);
        return double(v);
      });
      break;
    default:
      loop([](const unsigned char* p, size_t c) {
        float v;
        std::memcpy(&v, p + 4 * c, 4);
        return v;
      });
      break;
  }
}

bool keepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                    int size, void*) {
  image->image.assign(bytes, bytes + size);
  return true;
}

size_t tinygltfLoadAndUnpack() {
  tinygltf::TinyGLTF loader;
  loader.SetImageLoader(keepImageBytes, nullptr);
  tinygltf::Model m;
  std::string err, warn;
  if (!loader.LoadBinaryFromFile(&m, &err, &warn, benchFile())) std::abort();
  std::map<int, std::vector<float>> floats;
  std::map<int, std::vector<uint16_t>> joints;
  std::map<int, std::vector<int32_t>> indices;
  size_t values = 0;
  for (const tinygltf::Mesh& mesh : m.meshes)
    for (const tinygltf::Primitive& p : mesh.primitives) {
      for (const char* name : {"POSITION", "TEXCOORD_0", "WEIGHTS_0"}) {
        const int a = p.attributes.at(name);
        if (!floats.count(a)) unpack(m, a, &floats[a]);
      }
      const int j = p.attributes.at("JOINTS_0");
      if (!joints.count(j)) unpack(m, j, &joints[j]);
      if (!indices.count(p.indices)) unpack(m, p.indices, &indices[p.indices]);
    }
  for (const tinygltf::Skin& skin : m.skins) unpack(m, skin.inverseBindMatrices, &floats[skin.inverseBindMatrices]);
  for (const auto& [k, v] : floats) values += v.size();
  for (const auto& [k, v] : indices) values += v.size();
  return values + joints.size();
}

void BM_TinyGltfLoadAndUnpack(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tinygltfLoadAndUnpack());
  reportPeak(state, tinygltfLoadAndUnpack);
}

BENCHMARK(BM_ReadScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TinyGltfLoadAndUnpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytesOnly)->Unit(benchmark::kMillisecond);

}  // namespace
