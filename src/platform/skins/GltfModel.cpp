// A read scene's first skinned mesh as a model: four influences per vertex, one vertex run per
// set of shared vertex accessors, one part per primitive.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/skins/Gltf.h"
#include "platform/skins/StopPoint.h"

namespace port::platform::gltf {

namespace {

// Vertices no triangle names are not kept: an accessor may span far more of a buffer than its
// primitive draws, and what the model holds is stored and sent on.
void dropUnusedVertices(Model* model) {
  const size_t n = model->positions.size() / 3;
  std::vector<uint32_t> place(n, UINT32_MAX);
  for (uint32_t i : model->indices) place[i] = 0;
  // The kept ones in their order.
  uint32_t kept = 0;
  for (uint32_t& at : place)
    if (at == 0) at = kept++;
  if (kept == n) return;
  for (uint32_t& i : model->indices) i = place[i];
  auto gather = [&](auto& list, size_t per) {
    std::remove_reference_t<decltype(list)> out(size_t(kept) * per);
    for (size_t v = 0; v < n; ++v)
      if (place[v] != UINT32_MAX) std::copy_n(list.begin() + std::ptrdiff_t(v * per), per, out.begin() + std::ptrdiff_t(place[v] * per));
    list = std::move(out);
  };
  gather(model->positions, 3);
  gather(model->uvs, 2);
  gather(model->joints, 4);
  gather(model->weights, 4);
}

std::string millions(uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }

}  // namespace

std::string tooManyParts() {
  return T("частей сетки больше ", "more than ") + std::to_string(kMaxParts) +
         T(": объедините материалы", " mesh parts: join the materials");
}

bool modelFits(const Scene& scene, bool (*take)(const Node& node, int32_t skin), int32_t skin,
               bool runPerNode, std::string* error) {
  const auto inside = [](int32_t index, size_t size) { return index >= 0 && size_t(index) < size; };
  std::unordered_map<std::string, bool> runs;
  uint64_t vertices = 0, indices = 0, parts = 0;
  for (size_t at = 0; at < scene.nodes.size(); ++at) {
    const Node& node = scene.nodes[at];
    if (!inside(node.mesh, scene.meshes.size()) || !take(node, skin)) continue;
    for (const Primitive& prim : scene.meshes[size_t(node.mesh)].primitives) {
      const std::string key =
          std::to_string(runPerNode ? int64_t(at) : int64_t(node.mesh)) + ":" + prim.vertexKey;
      if (runs.emplace(key, true).second) vertices += prim.positions.size() / 3;
      indices += prim.indices.size();
      parts += prim.indices.empty() ? 0 : 1;
      if (parts > kMaxParts) {
        *error = tooManyParts();
        return false;
      }
      if (indices / 3 > kMaxTriangles) {
        *error = T("треугольников больше ", "more than ") + std::to_string(kMaxTriangles) +
                 T(": упростите модель (Decimate в Blender)",
                   " triangles: simplify the model (Decimate in Blender)");
        return false;
      }
    }
  }
  // The counts are small here: the vertices and joints are what the read already holds, the indices bounded.
  const uint64_t joints =
      skin >= 0 && size_t(skin) < scene.skins.size() ? scene.skins[size_t(skin)].joints.size() : 0;
  const uint64_t held =
      vertices * kHeldBytesPerVertex + indices * kHeldBytesPerIndex + joints * kHeldBytesPerJoint;
  if (scene.modelBytes >= 0 && held > uint64_t(scene.modelBytes)) {
    *error = T("модель заняла бы ", "the model would take ") + millions(held) +
             T(" МиБ, можно ", " MiB, at most ") + millions(uint64_t(scene.modelBytes)) + T(" МиБ", " MiB");
    return false;
  }
  return true;
}

bool toModel(const Scene& scene, Model* model, std::string* error) {
  auto fail = [&](std::string message) {
    *error = std::move(message);
    return false;
  };
  const auto inside = [](int32_t index, size_t size) { return index >= 0 && size_t(index) < size; };
  int32_t skinIndex = -1;
  for (const Node& n : scene.nodes)
    if (inside(n.mesh, scene.meshes.size()) && inside(n.skin, scene.skins.size())) {
      skinIndex = n.skin;
      break;
    }
  if (skinIndex < 0) return fail(T("нет сетки со скелетом (узел с mesh и skin)", "no skinned mesh (a node with mesh and skin)"));
  const Skin& skin = scene.skins[size_t(skinIndex)];
  if (skin.joints.empty()) return fail(T("у скелета нет костей", "the skeleton has no bones"));
  const auto ofSkin = [](const Node& node, int32_t wanted) { return node.skin == wanted; };
  if (!modelFits(scene, ofSkin, skinIndex, false, error)) return false;

  model->bones.clear();
  // The first place of each node among the joints, so a long chain is walked once.
  std::unordered_map<int32_t, int32_t> jointOf;
  jointOf.reserve(skin.joints.size());
  for (size_t j = 0; j < skin.joints.size(); ++j) jointOf.emplace(skin.joints[j], int32_t(j));
  model->bones.reserve(skin.joints.size());
  for (int32_t joint : skin.joints) {
    const Node& node = scene.nodes[size_t(joint)];
    Bone bone;
    bone.name = node.name;
    bone.local = node.local;
    if (node.parent >= 0) {
      auto it = jointOf.find(node.parent);
      if (it != jointOf.end()) bone.parent = it->second;
    }
    model->bones.push_back(std::move(bone));
  }
  model->inverseBind = skin.inverseBind;
  const size_t boneCount = model->bones.size();

  std::unordered_map<std::string, uint32_t> shared;
  for (const Node& node : scene.nodes) {
    if (node.skin != skinIndex || !inside(node.mesh, scene.meshes.size())) continue;
    for (const Primitive& prim : scene.meshes[size_t(node.mesh)].primitives) {
      const size_t n = prim.positions.size() / 3;
      if (prim.joints.empty() || prim.joints.size() != 8 * n || prim.weights.size() != 8 * n)
        return fail(T("сетка не привязана к скелету (нет JOINTS_0/WEIGHTS_0)",
                      "the mesh is not bound to the skeleton (no JOINTS_0/WEIGHTS_0)"));
      const std::string key = std::to_string(node.mesh) + ":" + prim.vertexKey;
      uint32_t base = uint32_t(model->positions.size() / 3);
      auto [entry, added] = shared.emplace(key, base);
      if (!added) {
        base = entry->second;
      } else if (n > 0) {
        model->positions.insert(model->positions.end(), prim.positions.begin(), prim.positions.begin() + 3 * n);
        if (prim.uvs.size() == 2 * n) model->uvs.insert(model->uvs.end(), prim.uvs.begin(), prim.uvs.end());
        else model->uvs.resize(model->uvs.size() + 2 * n, 0.0f);
        std::pair<float, uint16_t> pairs[8];
        for (size_t v = 0; v < n; ++v) {
          if ((v & 4095) == 0) skins::stopPoint();
          size_t count = 0;
          for (size_t k = 0; k < 8; ++k)
            if (prim.weights[8 * v + k] > 0) pairs[count++] = {prim.weights[8 * v + k], prim.joints[8 * v + k]};
          // Heaviest first, by joint on a tie; at most eight, so sorted in place by insertion.
          for (size_t i = 1; i < count; ++i)
            for (size_t j = i; j > 0; --j) {
              const auto& a = pairs[j];
              const auto& b = pairs[j - 1];
              if (!(a.first != b.first ? a.first > b.first : a.second > b.second)) break;
              std::swap(pairs[j], pairs[j - 1]);
            }
          for (; count < 4; ++count) pairs[count] = {0.0f, 0};
          const float sum = pairs[0].first + pairs[1].first + pairs[2].first + pairs[3].first;
          for (size_t k = 0; k < 4; ++k) {
            if (pairs[k].second >= boneCount)
              return fail(T("вес вершины — на кость не из скелета", "a vertex weight refers to a bone outside the skeleton"));
            model->joints.push_back(pairs[k].second);
            model->weights.push_back(sum > 0 ? pairs[k].first / sum : k == 0 ? 1.0f : 0.0f);
          }
        }
      }
      Part part;
      part.first = uint32_t(model->indices.size());
      part.count = uint32_t(prim.indices.size());
      for (int32_t i : prim.indices) model->indices.push_back(base + uint32_t(i));
      if (inside(prim.material, scene.materials.size())) {
        const Material& mat = scene.materials[size_t(prim.material)];
        part.alphaMask = mat.alphaMask;
        part.doubleSided = mat.doubleSided;
        if (inside(mat.image, scene.images.size())) {
          part.image = scene.images[size_t(mat.image)].data;
          part.mime = scene.images[size_t(mat.image)].mimeType;
        }
      }
      if (part.count > 0) model->parts.push_back(std::move(part));
    }
  }
  if (model->indices.empty()) return fail(T("в сетке нет треугольников", "the mesh has no triangles"));
  dropUnusedVertices(model);
  return checkFinite(*model, error);
}

bool checkFinite(const Model& model, std::string* error) {
  const auto finite = [](const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!std::isfinite(v[i])) return false;
    return true;
  };
  if (!finite(model.positions.data(), model.positions.size()) || !finite(model.uvs.data(), model.uvs.size())) {
    *error = T("у вершины не число в позиции или развёртке (бесконечность или NaN)",
               "a vertex position or UV is not a finite number (infinity or NaN)");
    return false;
  }
  if (!finite(model.weights.data(), model.weights.size())) {
    *error = T("вес вершины — не конечное число", "a vertex weight is not a finite number");
    return false;
  }
  bool bones = finite(model.inverseBind.data(), model.inverseBind.size());
  for (const Bone& b : model.bones) bones = bones && finite(b.local.data(), 16);
  if (!bones) {
    *error = T("в матрице кости не число (бесконечность или NaN)", "a bone matrix is not a finite number (infinity or NaN)");
    return false;
  }
  return true;
}

bool read(const std::string& path, Model* model, std::string* error) {
  return read(path, importLimits(), model, error);
}

bool read(const std::string& path, const Limits& limits, Model* model, std::string* error) {
  Scene scene;
  return readScene(path, limits, &scene, error) && toModel(scene, model, error);
}

}  // namespace port::platform::gltf
