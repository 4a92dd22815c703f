#include "scene3d/Mesh.h"

#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/CountedSlot.h"

namespace m3g {

Mesh::Mesh(int submeshCount, int) { setSubmeshCount(submeshCount); }

Mesh::Mesh(VertexBuffer* vertexBuffer, IndexBuffer* indexBuffer, AppearanceBase* appearance) {
  setVertexBuffer(vertexBuffer);
  setSubmeshCount(1);
  setIndexBuffer(0, indexBuffer);
  setAppearanceBase(0, appearance);
}

Mesh::~Mesh() {
  midp::DECREF(midp::refCounted(m_vertexBuffer));
  m_vertexBuffer = nullptr;
  m_indexBuffers.removeAllElements();
  m_appearances.removeAllElements();
}

midp::Class* Mesh::getClass() const { return new MeshClass(); }

void Mesh::setVertexBuffer(VertexBuffer* vertexBuffer) {
  if (!m_mutable) return;
  replaceCounted(m_vertexBuffer, vertexBuffer);
}

void Mesh::setSubmeshCount(int count) {
  if (!m_mutable) return;
  m_indexBuffers.removeAllElements();
  m_appearances.removeAllElements();
  m_indexBuffers.setSize(count);
  m_appearances.setSize(count);
}

void Mesh::setIndexBuffer(int index, IndexBuffer* indexBuffer) {
  if (m_mutable && verifyIndex(index)) m_indexBuffers.setElementAt(indexBuffer, index);
}

void Mesh::setAppearanceBase(int index, AppearanceBase* appearance) {
  if (m_mutable && verifyIndex(index)) m_appearances.setElementAt(appearance, index);
}

IndexBuffer* Mesh::getIndexBuffer(int index) const {
  return verifyIndex(index) ? m_indexBuffers.elementAt(index) : nullptr;
}

AppearanceBase* Mesh::getAppearance(int index) const {
  return verifyIndex(index) ? m_appearances.elementAt(index) : nullptr;
}

void Mesh::commit() {
  if (!m_mutable) return;
  if (m_vertexBuffer) {
    midp::ReferenceCountedPointer<Object3D> copy(m_vertexBuffer->duplicate());
    auto* buffer = static_cast<VertexBuffer*>(static_cast<Object3D*>(copy));
    if (buffer) {
      buffer->commit();
      setVertexBuffer(buffer);
    }
  }
  for (int j = 0; j < getSubmeshCount(); ++j) {
    IndexBuffer* indexBuffer = m_indexBuffers.elementAt(j);
    if (indexBuffer) setIndexBuffer(j, indexBuffer->commitDuplicate());
  }
  m_mutable = false;
}

void Mesh::preparePositionsForSkinning() {
  if (!m_vertexBuffer) return;
  float scaleBias[4];
  VertexArray* positions = m_vertexBuffer->getPositions(scaleBias);
  if (!positions || positions->getComponentCount() != 3) return;
  if (positions->getComponentType() == kComponentFloat && scaleBias[0] == 1.0f && scaleBias[1] == 0.0f &&
      scaleBias[2] == 0.0f && scaleBias[3] == 0.0f) {
    return;
  }
  int n = positions->getVertexCount();
  if (n < 0) n = 0;
  std::vector<float> values(static_cast<size_t>(n) * 3);
  positions->get(0, n, values.data());
  for (size_t i = 0; i < values.size(); ++i) values[i] = values[i] * scaleBias[0] + scaleBias[1 + i % 3];
  midp::ReferenceCountedPointer<VertexArray> prepared(new VertexArray(n, 3, kComponentFloat));
  prepared->set(0, n, values.data());
  m_vertexBuffer->setPositions(prepared, 1.0f, static_cast<float const*>(nullptr));
}

void Mesh::duplicateTo(Object3D* target) {
  Node::duplicateTo(target);
  auto* copy = static_cast<Mesh*>(target);
  copy->setSubmeshCount(getSubmeshCount());
  if (m_vertexBuffer) copy->setVertexBuffer(m_vertexBuffer);
  for (int j = 0; j < getSubmeshCount(); ++j) {
    copy->setAppearanceBase(j, m_appearances.elementAt(j));
    copy->setIndexBuffer(j, m_indexBuffers.elementAt(j));
  }
  copy->m_mutable = m_mutable;
}

void Mesh::findReferences(Object3DFinder& finder) const {
  Node::findReferences(finder);
  finder.find(m_vertexBuffer);
  for (int j = 0; j < getSubmeshCount(); ++j) finder.find(m_appearances.elementAt(j));
  for (int j = 0; j < getSubmeshCount(); ++j) finder.find(m_indexBuffers.elementAt(j));
}

void Mesh::animateReferences(int worldTime) const {
  Node::animateReferences(worldTime);
  if (isRenderingEnabled() && m_vertexBuffer) m_vertexBuffer->animate(worldTime);
}

int Mesh::getReferences(midp::array<Object3D*>& references) const {
  int count = Node::getReferences(references);
  for (int j = 0; j < getSubmeshCount(); ++j) {
    addReference(references, count, m_appearances.elementAt(j));
    addReference(references, count, m_indexBuffers.elementAt(j));
  }
  // The vertex buffer takes its place even when there is none.
  if (references.data() && count < references.length) references[count] = m_vertexBuffer;
  ++count;
  return count;
}

}  // namespace m3g
