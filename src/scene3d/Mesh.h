#pragma once
// The node that draws geometry: one vertex buffer shared by submeshes of an index buffer and an
// appearance each; committing freezes it with an interleaved copy of the vertex data.
#include <cstdint>

#include "runtime/core/VectorSE.h"
#include "scene3d/Appearance.h"
#include "scene3d/IndexBuffer.h"
#include "scene3d/Node.h"
#include "scene3d/VertexBuffer.h"

namespace m3g {

class Mesh : public Node {
 public:
  Mesh() = default;
  // The second number is not used.
  Mesh(int submeshCount, int);
  Mesh(VertexBuffer* vertexBuffer, IndexBuffer* indexBuffer, AppearanceBase* appearance);
  ~Mesh() override;

  midp::Class* getClass() const override;
  int getM3GUniqueClassID() const override { return kMeshID; }
  void duplicateTo(Object3D* target) override;
  void findReferences(Object3DFinder& finder) const override;
  void animateReferences(int worldTime) const override;
  int getReferences(midp::array<Object3D*>& references) const override;

  // Positions as floats with 3 components and no scale or bias, the fast skinning path's input.
  virtual void preparePositionsForSkinning();
  // Replaces the vertex buffer by a committed copy and strip arrays by plain index buffers, then
  // freezes the mesh.
  virtual void commit();

  // These do nothing once committed, and the indexed ones outside the submesh range.
  void setVertexBuffer(VertexBuffer* vertexBuffer);
  void setSubmeshCount(int count);
  void setIndexBuffer(int index, IndexBuffer* indexBuffer);
  void setAppearanceBase(int index, AppearanceBase* appearance);
  void setAppearance(int index, AppearanceBase* appearance) { setAppearanceBase(index, appearance); }
  // Puts an appearance into a submesh's slot even on an immutable mesh (for engine-side fixes of
  // loaded pieces); the slot takes a counted reference.
  void replaceAppearance(int index, AppearanceBase* appearance) {
    if (verifyIndex(index)) m_appearances.setElementAt(appearance, index);
  }

  VertexBuffer* getVertexBuffer() const { return m_vertexBuffer; }
  int getSubmeshCount() const { return m_indexBuffers.size(); }
  IndexBuffer* getIndexBuffer(int index) const;
  AppearanceBase* getAppearance(int index) const;
  util::VectorSE<IndexBuffer> const& indices() const { return m_indexBuffers; }
  util::VectorSE<AppearanceBase> const& appearances() const { return m_appearances; }
  bool isMutable() const { return m_mutable; }
  // Lets the setters work again on a committed mesh (dressing replaces a body's submeshes).
  void setMutable(bool on) { m_mutable = on; }
  bool verifyMutable() const { return m_mutable; }
  bool verifyIndex(int index) const { return index >= 0 && index < getSubmeshCount(); }

 private:
  VertexBuffer* m_vertexBuffer = nullptr;
  util::VectorSE<IndexBuffer> m_indexBuffers;
  util::VectorSE<AppearanceBase> m_appearances;
  bool m_mutable = true;
};

class MeshClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.Mesh"); }
  midp::Object* newInstance() const override { return new Mesh(); }
};

}  // namespace m3g
