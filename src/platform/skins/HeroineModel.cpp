// The heroine's skeleton table and the template export of her skinned body.
#include "platform/skins/HeroineModel.h"

#include <algorithm>
#include <utility>

#include "runtime/core/Array.h"
#include "scene3d/Cast.h"
#include "scene3d/Group.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/SkinnedMesh.h"
#include "scene3d/Transform.h"
#include "scene3d/VertexArray.h"
#include "scene3d/VertexBuffer.h"

namespace port::platform::heroine {

namespace {

// The engine's matrices are row-major, glTF's column-major.
void appendTransposed(const m3g::Transform& t, float* out) {
  float rows[16];
  t.get(rows);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[c * 4 + r] = rows[r * 4 + c];
}

}  // namespace

m3g::SkinnedMesh* findSkinned(m3g::Node* node) {
  if (!node) return nullptr;
  if (auto* skinned = m3g::m3g_cast<m3g::SkinnedMesh>(node)) return skinned;
  if (m3g::m3g_cast<m3g::Mesh>(node)) return nullptr;
  if (auto* group = m3g::m3g_cast<m3g::Group>(node))
    for (int i = 0; i < group->getChildCount(); ++i)
      if (m3g::SkinnedMesh* found = findSkinned(group->getChild(i))) return found;
  return nullptr;
}

void bonesOf(m3g::Node* root, int parent, std::vector<m3g::Node*>* nodes, std::vector<int>* parents) {
  if (!root) return;
  // An explicit stack: a skeleton from a model file may be nested deeper than the call stack likes.
  std::vector<std::pair<m3g::Node*, int>> stack{{root, parent}};
  while (!stack.empty()) {
    auto [node, up] = stack.back();
    stack.pop_back();
    const int at = int(nodes->size());
    nodes->push_back(node);
    parents->push_back(up);
    if (auto* group = m3g::m3g_cast<m3g::Group>(node))
      for (int i = group->getChildCount() - 1; i >= 0; --i)
        if (m3g::Node* child = group->getChild(i)) stack.emplace_back(child, at);
  }
}

void readArray(const m3g::VertexArray* array, std::vector<float>* floats) {
  floats->clear();
  if (!array) return;
  floats->resize(size_t(array->getVertexCount()) * size_t(array->getComponentCount()));
  if (!floats->empty()) array->get(0, array->getVertexCount(), floats->data());
}

bool vessaTemplate(m3g::Node* figure, const std::string& png, gltf::Model* out, std::string* error) {
  m3g::SkinnedMesh* mesh = findSkinned(figure);
  if (!mesh || !mesh->getSkeleton()) {
    *error = gltf::T("нет сетки со скелетом", "no skinned mesh");
    return false;
  }
  std::vector<m3g::Node*> nodes;
  std::vector<int> parents;
  bonesOf(mesh->getSkeleton(), -1, &nodes, &parents);
  if (nodes.size() != size_t(kBoneCount)) {
    *error = gltf::T("у скелета костей: ", "skeleton bones: ") + std::to_string(nodes.size()) +
             gltf::T(", ждали ", ", expected ") + std::to_string(kBoneCount);
    return false;
  }

  for (int j = 0; j < kBoneCount; ++j) {
    gltf::Bone bone;
    bone.name = boneName(j);
    bone.parent = parents[size_t(j)];
    m3g::Node* up = j == 0 ? static_cast<m3g::Node*>(mesh) : nodes[size_t(parents[size_t(j)])];
    m3g::Transform local;
    nodes[size_t(j)]->getTransformTo(up, local);
    appendTransposed(local, bone.local.data());
    out->bones.push_back(std::move(bone));
    m3g::Transform inverse;
    if (const m3g::Transform* rest = mesh->getBoneTransform(nodes[size_t(j)])) inverse.set(*rest);
    else mesh->getTransformTo(nodes[size_t(j)], inverse);
    float column[16];
    appendTransposed(inverse, column);
    out->inverseBind.insert(out->inverseBind.end(), column, column + 16);
  }

  m3g::VertexBuffer* buffer = mesh->getVertexBuffer();
  const int vertexCount = buffer ? buffer->getVertexCount() : 0;
  std::vector<float> raw;
  if (buffer) {
    float scaleBias[4] = {1, 0, 0, 0};
    m3g::VertexArray* positions = buffer->getPositions(scaleBias);
    readArray(positions, &raw);
    const size_t stride = positions ? size_t(positions->getComponentCount()) : 0;
    for (int v = 0; v < vertexCount && stride >= 3 && (size_t(v) + 1) * stride <= raw.size(); ++v)
      for (int a = 0; a < 3; ++a) out->positions.push_back(raw[size_t(v) * stride + size_t(a)] * scaleBias[0] + scaleBias[1 + a]);
  }
  out->positions.resize(size_t(vertexCount) * 3, 0.0f);

  float uvScaleBias[4] = {1, 0, 0, 0};
  m3g::VertexArray* texCoords = buffer ? buffer->getTexCoords(0, uvScaleBias) : nullptr;
  if (texCoords) {
    readArray(texCoords, &raw);
    const size_t stride = size_t(texCoords->getComponentCount());
    for (int v = 0; v < vertexCount && stride >= 2 && (size_t(v) + 1) * stride <= raw.size(); ++v)
      for (int a = 0; a < 2; ++a) out->uvs.push_back(raw[size_t(v) * stride + size_t(a)] * uvScaleBias[0] + uvScaleBias[1 + a]);
  }
  out->uvs.resize(size_t(vertexCount) * 2, 0.0f);

  std::vector<midp::array<int>*> weights(kBoneCount, nullptr);
  for (int l = 0; l < kBoneCount; ++l) weights[size_t(l)] = mesh->getWeights(nodes[size_t(l)]);
  std::vector<std::pair<int64_t, int>> pairs;
  for (int v = 0; v < vertexCount; ++v) {
    pairs.clear();
    for (int l = 0; l < kBoneCount; ++l) {
      const midp::array<int>* w = weights[size_t(l)];
      if (!w || v >= w->length) continue;
      const int64_t value = (*w)[v];
      if (value != 0) pairs.emplace_back(value < 0 ? -value : value, l);
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second > b.second; });
    pairs.resize(4, {0, 0});
    const int64_t sum = pairs[0].first + pairs[1].first + pairs[2].first + pairs[3].first;
    for (int k = 0; k < 4; ++k) {
      out->joints.push_back(uint16_t(pairs[size_t(k)].second));
      out->weights.push_back(sum > 0 ? float(double(pairs[size_t(k)].first) / double(sum)) : k == 0 ? 1.0f : 0.0f);
    }
  }

  for (int s = 0; s < mesh->getSubmeshCount(); ++s) {
    const m3g::IndexBuffer* indexBuffer = mesh->getIndexBuffer(s);
    if (!indexBuffer || indexBuffer->getIndexCount() <= 0) continue;
    midp::array<int> indices(indexBuffer->getIndexCount());
    indexBuffer->getIndices(indices);
    for (int i = 0; i + 2 < indices.length; i += 3)
      for (int k = 0; k < 3; ++k) out->indices.push_back(uint32_t(indices[i + k]));
  }

  gltf::Part part;
  part.first = 0;
  part.count = uint32_t(out->indices.size());
  part.image = png;
  part.mime = "image/png";
  out->parts.push_back(std::move(part));
  return true;
}

}  // namespace port::platform::heroine
