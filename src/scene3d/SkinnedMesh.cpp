#include "scene3d/SkinnedMesh.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/Cast.h"
#include "scene3d/CountedSlot.h"
#include "platform/log/Print.h"

namespace m3g {

namespace {

// A world is copied as a plain group.
bool sameCopyClass(Node const* node, Node const* copy) {
  int id = node->getM3GUniqueClassID();
  if (id == kWorldID) id = kGroupID;
  return id == copy->getM3GUniqueClassID();
}

}  // namespace

SkinnedMesh::~SkinnedMesh() {
  // The skeleton may outlive the mesh; its parent link must not point at a dead node.
  if (m_skeleton && m_skeleton->getParent() == this) m_skeleton->setParent(nullptr);
  midp::DECREF(midp::refCounted(m_skeleton));
  delete m_bones;
  delete m_restTransforms;
  delete m_weights;
  delete m_boneMatrices;
  midp::DECREF(midp::refCounted(m_skinIndices));
  midp::DECREF(midp::refCounted(m_skinWeights));
}

midp::Class* SkinnedMesh::getClass() const { return new SkinnedMeshClass(); }

void SkinnedMesh::setSkeleton(Group* skeleton) {
  replaceCounted(m_skeleton, skeleton);
  if (!skeleton) return;
  skeleton->setParent(this);
  if (m_legacy) addTransform(skeleton, 0, 0, vertexCount());
}

void SkinnedMesh::addTransformWithoutWeightCheck(Node* bone, int weight, int firstVertex, int count) {
  if (!bone) return;
  addBone(bone);
  addWeight(bone, weight, firstVertex, count);
}

void SkinnedMesh::addBone(Node* bone) {
  if (!m_bones) m_bones = new util::VectorSE<Node>();
  if (!m_restTransforms) m_restTransforms = new util::HashtableSE<Node, Transform>(11);
  if (m_restTransforms->containsKey(bone)) return;
  auto* rest = new Transform();
  getTransformTo(bone, *rest);
  m_restTransforms->put(bone, rest);
  m_bones->addElement(bone);
}

void SkinnedMesh::addWeight(Node* bone, int weight, int firstVertex, int count) {
  if (!m_weights) m_weights = new util::HashtableSE<Node, midp::array<int>>(11);
  midp::array<int>* weights = m_weights->get(bone);
  if (!weights) {
    weights = new midp::array<int>(vertexCount());
    m_weights->put(bone, weights);
  }
  int first = firstVertex < 0 ? 0 : firstVertex;
  int64_t end = static_cast<int64_t>(firstVertex) + count;
  if (end > weights->length) end = weights->length;
  for (int v = first; v < end; ++v) (*weights)[v] += weight;
}

Transform* SkinnedMesh::getBoneTransform(Node* bone) const {
  return m_restTransforms ? m_restTransforms->get(bone) : nullptr;
}

midp::array<int>* SkinnedMesh::getWeights(Node* bone) const {
  return m_weights ? m_weights->get(bone) : nullptr;
}

midp::array<Node*> const& SkinnedMesh::getBoneArray() {
  int n = getBoneCount();
  if (m_boneArray.length != n || !m_boneArray.data()) m_boneArray = midp::array<Node*>(n);
  if (m_bones) m_bones->toArray(m_boneArray);
  return m_boneArray;
}

int SkinnedMesh::weightAt(int b, int v) const {
  if (!m_bones || !m_weights || b < 0 || b >= m_bones->size()) return 0;
  midp::array<int> const* weights = m_weights->get(m_bones->elementAt(b));
  return weights && v >= 0 && v < weights->length ? (*weights)[v] : 0;
}

VertexArray* SkinnedMesh::getSkinIndices() {
  if (m_skinIndices) return m_skinIndices;
  int n = vertexCount();
  int bones = getBoneCount();
  if (bones > kMaxSkinBones) {
    port::log::print("ostrel: SkinnedMesh: %d костей, вершины следуют только первым %d\n", bones,
                     kMaxSkinBones);
    bones = kMaxSkinBones;
  }
  m_skinIndices = new VertexArray(n, 4, kComponentByte);
  midp::INCREF(m_skinIndices);
  auto* out = static_cast<uint8_t*>(m_skinIndices->getData());
  for (int v = 0; v < n; ++v) {
    int slotBone[4] = {0, 0, 0, 0};
    int slotWeight[4] = {0, 0, 0, 0};
    for (int b = 0; b < bones; ++b) {
      int w = std::abs(weightAt(b, v));
      if (w == 0) continue;
      for (int k = 0; k < 4; ++k) {
        if (slotWeight[k] < w) {
          for (int m = 3; m > k; --m) {
            slotBone[m] = slotBone[m - 1];
            slotWeight[m] = slotWeight[m - 1];
          }
          slotBone[k] = b;
          slotWeight[k] = w;
          break;
        }
      }
    }
    for (int k = 0; k < 4; ++k) out[4 * v + k] = static_cast<uint8_t>(slotBone[k]);
  }
  return m_skinIndices;
}

VertexArray* SkinnedMesh::getSkinWeights() {
  if (m_skinWeights) return m_skinWeights;
  VertexArray* indices = getSkinIndices();
  int n = indices->getVertexCount();
  int components = indices->getComponentCount();
  m_skinWeights = new VertexArray(n, components, kComponentFloat);
  midp::INCREF(m_skinWeights);
  auto const* index = static_cast<uint8_t const*>(indices->getData());
  auto* out = static_cast<float*>(m_skinWeights->getData());
  for (int v = 0; v < n; ++v) {
    int w[4] = {0, 0, 0, 0};
    int minimum = 0;
    int64_t sum = 0;
    for (int k = 0; k < components && k < 4; ++k) {
      w[k] = weightAt(index[components * v + k], v);
      if (w[k] < minimum) minimum = w[k];
      sum += std::llabs(w[k]);
    }
    float* slots = out + static_cast<int64_t>(components) * v;
    if (sum > 0) {
      float inverse = 1.0f / static_cast<float>(sum);
      for (int k = 0; k < components; ++k) slots[k] = static_cast<float>(w[k] - minimum) * inverse;
    } else {
      // No weight at all: the vertex follows slot 0's bone (the skeleton in legacy mode).
      for (int k = 0; k < components; ++k) slots[k] = k == 0 ? 1.0f : 0.0f;
    }
  }
  return m_skinWeights;
}

midp::array<Transform*> const& SkinnedMesh::getBoneTransforms() {
  midp::array<Node*> const& bones = getBoneArray();
  int n = bones.length;
  if (!m_boneMatrices) m_boneMatrices = new util::VectorSE<Transform>();
  while (m_boneMatrices->size() < n) m_boneMatrices->addElement(new Transform());
  if (m_boneMatrixArray.length != n || !m_boneMatrixArray.data())
    m_boneMatrixArray = midp::array<Transform*>(n);
  for (int i = 0; i < n; ++i) {
    Transform* matrix = m_boneMatrices->elementAt(i);
    // A bone cut off from the mesh has no current pose: it stays in its bind pose.
    if (!bones[i]->getTransformTo(this, *matrix)) {
      matrix->setIdentity();
    } else {
      Transform* rest = m_restTransforms->get(bones[i]);
      if (rest) matrix->postMultiply(*rest);
    }
    m_boneMatrixArray[i] = matrix;
  }
  return m_boneMatrixArray;
}

void SkinnedMesh::duplicateTo(Object3D* target) {
  Mesh::duplicateTo(target);
  if (!m_skeleton) return;
  auto* copy = static_cast<SkinnedMesh*>(target);
  midp::ReferenceCountedPointer<Object3D> skeleton(m_skeleton->duplicate());
  Group* duplicate = skeleton ? m3g_cast<Group>(static_cast<Object3D*>(skeleton)) : nullptr;
  if (!duplicate) return;
  copy->setSkeleton(duplicate);
  duplicateToAddWeight(copy, m_skeleton, duplicate);
}

void SkinnedMesh::duplicateToAddWeight(SkinnedMesh* copy, Node* node, Node* copyNode) {
  if (!node || !copyNode) return;
  midp::array<int>* weights = getWeights(node);
  if (weights) {
    for (int v = 0; v < weights->length; ++v) {
      if ((*weights)[v] != 0) copy->addTransform(copyNode, (*weights)[v], v, 1);
    }
  }
  Group* group = m3g_cast<Group>(static_cast<Object3D*>(node));
  Group* copyGroup = m3g_cast<Group>(static_cast<Object3D*>(copyNode));
  if (!group || !copyGroup) return;
  // Children whose class makes no copies (a camera) are missing from the copy, so the two lists
  // are walked side by side: a source child without a copy of its class in that place is passed by.
  int k = 0;
  for (int j = 0; j < group->getChildCount() && k < copyGroup->getChildCount(); ++j) {
    Node* child = group->getChild(j);
    Node* copyChild = copyGroup->getChild(k);
    if (!child || !copyChild || !sameCopyClass(child, copyChild)) continue;
    duplicateToAddWeight(copy, child, copyChild);
    ++k;
  }
}

void SkinnedMesh::findReferences(Object3DFinder& finder) const {
  Mesh::findReferences(finder);
  finder.find(m_skeleton);
}

void SkinnedMesh::animateReferences(int worldTime) const {
  if (!isRenderingEnabled()) return;
  Mesh::animateReferences(worldTime);
  if (m_skeleton) m_skeleton->animate(worldTime);
}

int SkinnedMesh::getReferences(midp::array<Object3D*>& references) const {
  int count = Mesh::getReferences(references);
  addReference(references, count, m_skeleton);
  return count;
}

}  // namespace m3g
