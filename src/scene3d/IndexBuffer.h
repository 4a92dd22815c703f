#pragma once
// Which vertices form triangles or lines: consecutive vertices from a first index (implicit), or
// a list of 16-bit indices (explicit), uploaded as an element buffer when it is long enough.
// Triangle strips become triangle lists as soon as they are given.
#include <cstdint>

#include "runtime/core/Array.h"
#include "scene3d/Object3D.h"

namespace m3g {

enum PrimitiveType : int {
  kPrimitiveTriangles = 8,
  kPrimitiveLines = 9,
};

// Index lists up to this many indices are drawn from client memory.
constexpr int kElementBufferObjectMinimum = 64;

class IndexBuffer : public Object3D {
 public:
  IndexBuffer() = default;
  // Explicit.
  IndexBuffer(int primitiveType, int primitiveCount, midp::array<int> const& indices);
  // Implicit, from firstIndex.
  IndexBuffer(int primitiveType, int primitiveCount, int firstIndex);
  // A triangle list from strips over consecutive vertices; the type argument is not used.
  IndexBuffer(int primitiveType, midp::array<int> const& stripLengths, int firstIndex);
  ~IndexBuffer() override;

  int getM3GUniqueClassID() const override { return kIndexBufferID; }

  void setPrimitiveType(int type) { m_primitiveType = type; }
  void setPrimitiveCount(int count) { m_primitiveCount = count; }
  void setFirstIndex(int index) { m_firstIndex = index; }
  // Keeps the low 16 bits of each index; a list over 64 indices goes to an element buffer.
  void setIndices(midp::array<int> const& indices);
  // Expands strips over the index list when there is one, else from the first index; the buffer
  // is explicit afterwards.
  void setStripLengths(midp::array<int> const& stripLengths);

  // Zero-extended, as many as `out` holds.
  void getIndices(midp::array<int>& out) const;
  int getIndexCount() const { return m_indices.length; }
  int getPrimitiveCount() const { return m_primitiveCount; }
  int getPrimitiveType() const { return m_primitiveType; }
  int getFirstIndex() const { return m_firstIndex; }
  midp::array<uint16_t> const& getExplicitIndices() const { return m_indices; }
  midp::array<uint16_t> const& getStripLengths() const { return m_stripLengths; }
  int getBufferObject() const { return m_bufferObject; }
  bool isImplicit() const { return m_firstIndex >= 0; }
  bool isStripped() const { return m_stripLengths.length > 0; }

  // What a committed mesh draws: this buffer itself, or a plain copy of a strip array's triangles
  // (a new object at count 0).
  virtual IndexBuffer* commitDuplicate() const;

  // The triangle lists of strips, over consecutive vertices from `start` or over `indices`; the
  // primitive count becomes the number of triangles.
  midp::array<int> collapseStripsImplicit(midp::array<int> const& stripLengths, int start);
  midp::array<int> collapseStrips(midp::array<int> const& stripLengths, midp::array<uint16_t> const& indices);

 private:
  int32_t m_firstIndex = -1;
  int32_t m_primitiveCount = -1;
  midp::array<uint16_t> m_indices;
  midp::array<uint16_t> m_stripLengths;
  int32_t m_primitiveType = 0;
  int32_t m_bufferObject = 0;
};

class TriangleStripArray : public IndexBuffer {
 public:
  TriangleStripArray() { setPrimitiveType(kPrimitiveTriangles); }
  TriangleStripArray(int firstIndex, midp::array<int> const& stripLengths)
      : IndexBuffer(kPrimitiveTriangles, stripLengths, firstIndex) {}

  int getM3GUniqueClassID() const override { return kTriangleStripArrayID; }
  IndexBuffer* commitDuplicate() const override;
};

}  // namespace m3g
