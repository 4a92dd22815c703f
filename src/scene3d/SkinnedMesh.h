#pragma once
// A mesh whose vertices follow the bones of a skeleton: integer weights per bone and vertex,
// reduced for drawing to the four strongest bones per vertex with normalised weights, and one
// matrix per bone and frame.
#include <cstdint>

#include "runtime/core/HashtableSE.h"
#include "runtime/core/VectorSE.h"
#include "scene3d/Group.h"
#include "scene3d/Mesh.h"

namespace m3g {

// Skin indices are bytes: bones past this many cannot be named by a vertex.
constexpr int kMaxSkinBones = 256;

class SkinnedMesh : public Mesh {
 public:
  SkinnedMesh() = default;
  ~SkinnedMesh() override;

  midp::Class* getClass() const override;
  int getM3GUniqueClassID() const override { return kSkinnedMeshID; }
  void duplicateTo(Object3D* target) override;
  void findReferences(Object3DFinder& finder) const override;
  void animateReferences(int worldTime) const override;
  int getReferences(midp::array<Object3D*>& references) const override;
  // Gives the copy the weights of `node` for `copyNode`, then recurses over both groups' children.
  virtual void duplicateToAddWeight(SkinnedMesh* copy, Node* node, Node* copyNode);

  // The mesh becomes the group's parent; in legacy mode the group itself is bone 0 with weight 0.
  void setSkeleton(Group* skeleton);
  Group* getSkeleton() const { return m_skeleton; }
  void setLegacy(bool on) { m_legacy = on; }
  bool isLegacy() const { return m_legacy; }

  void addTransform(Node* bone, int weight, int firstVertex, int vertexCount) {
    addTransformWithoutWeightCheck(bone, weight, firstVertex, vertexCount);
  }
  void addTransformWithoutWeightCheck(Node* bone, int weight, int firstVertex, int vertexCount);
  // The rest transform (mesh to bone at binding), changeable in place; null for a node that is no bone.
  Transform* getBoneTransform(Node* bone) const;
  // One weight per vertex; null for a node without weights.
  midp::array<int>* getWeights(Node* bone) const;
  midp::array<Node*> const& getBoneArray();
  int getBoneCount() const { return m_bones ? m_bones->size() : 0; }

  // Built once, on the first call: 4 byte bone numbers per vertex, strongest first.
  VertexArray* getSkinIndices();
  // Built once: the weights of those bones, normalised.
  VertexArray* getSkinWeights();
  // Per frame: for each bone, its current transform into the mesh times its rest transform. The
  // objects are reused by the next call.
  midp::array<Transform*> const& getBoneTransforms();

  void requireVertexBufferNotNull() const {}

 private:
  void addBone(Node* bone);
  void addWeight(Node* bone, int weight, int firstVertex, int vertexCount);
  int vertexCount() const { return getVertexBuffer() ? getVertexBuffer()->getVertexCount() : 0; }
  // The weight of bone number b at vertex v; 0 where there is none.
  int weightAt(int b, int v) const;

  Group* m_skeleton = nullptr;
  bool m_legacy = true;
  util::VectorSE<Node>* m_bones = nullptr;
  util::HashtableSE<Node, Transform>* m_restTransforms = nullptr;
  util::HashtableSE<Node, midp::array<int>>* m_weights = nullptr;
  util::VectorSE<Transform>* m_boneMatrices = nullptr;
  midp::array<Transform*> m_boneMatrixArray;
  midp::array<Node*> m_boneArray;
  VertexArray* m_skinIndices = nullptr;
  VertexArray* m_skinWeights = nullptr;
};

// The same name as a plain mesh's record.
class SkinnedMeshClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.Mesh"); }
  midp::Object* newInstance() const override { return new SkinnedMesh(); }
};

}  // namespace m3g
