#include "scene3d/VertexArray.h"

#include <cstdlib>
#include <cstring>

#include "scene3d/Image2D.h"

namespace m3g {

int componentSize(int type) {
  switch (type) {
    case kComponentByte:
      return 1;
    case kComponentShort:
    case kComponentHalf:
      return 2;
    case kComponentFixed:
    case kComponentFloat:
      return 4;
    default:
      return 0;
  }
}

bool verifyTextureUnit(int unit) { return unit == 0 || unit == 1; }

void* VertexArray::allocate(int vertexCount, int componentCount, int componentType) {
  int size = componentSize(componentType);
  if (size == 0) return nullptr;
  int64_t bytes = static_cast<int64_t>(vertexCount) * componentCount * size;
  if (bytes < 0) bytes = 0;
  // Every component type fits the alignment of plain new. Zeroed, as a new array is: data a
  // file does not supply must not be whatever the heap held.
  void* storage = ::operator new(static_cast<size_t>(bytes));
  std::memset(storage, 0, static_cast<size_t>(bytes));
  return storage;
}

void VertexArray::deallocate(void* storage, int componentType) {
  if (!storage || componentSize(componentType) == 0) return;
  ::operator delete(storage);
}

VertexArray::VertexArray(int vertexCount, int componentCount, int componentType) {
  setFormat(vertexCount, componentCount, componentType);
}

VertexArray::VertexArray(int vertexCount, int componentCount, int componentType, void* storage,
                         int dataOffset, int dataStride)
    : m_storage(storage), m_shared(true), m_dataOffset(dataOffset), m_dataStride(dataStride) {
  setFormat(vertexCount, componentCount, componentType);
}

VertexArray::~VertexArray() {
  if (!m_shared) deallocate(m_storage, m_componentType);
}

void VertexArray::setFormat(int vertexCount, int componentCount, int componentType) {
  if (!m_shared) {
    deallocate(m_storage, m_componentType);
    m_storage = allocate(vertexCount, componentCount, componentType);
    m_dataOffset = 0;
    m_dataStride = componentCount * componentSize(componentType);
  }
  m_vertexCount = vertexCount;
  m_componentCount = componentCount;
  m_componentType = componentType;
  int size = componentSize(componentType);
  m_componentStride = size ? m_dataStride / size : 0;
}

bool VertexArray::clip(int& firstVertex, int& count, int limit) const {
  if (!m_storage || m_componentCount <= 0 || count <= 0) return false;
  if (firstVertex < 0) {
    count += firstVertex;
    firstVertex = 0;
  }
  if (firstVertex >= m_vertexCount) return false;
  if (count > m_vertexCount - firstVertex) count = m_vertexCount - firstVertex;
  if (limit >= 0 && count > limit / m_componentCount) count = limit / m_componentCount;
  return count > 0;
}

template <class S>
void VertexArray::setValues(int firstVertex, int count, S const* values, int limit) {
  if (!values || sizeof(S) != static_cast<size_t>(componentSize(m_componentType))) return;
  if (!clip(firstVertex, count, limit)) return;
  __setVerts<S, S>(element<S>(firstVertex), values, count, m_componentCount, m_componentStride);
}

template <class D>
void VertexArray::getRaw(int firstVertex, int count, D* values, int limit) const {
  if (!values || sizeof(D) != static_cast<size_t>(componentSize(m_componentType))) return;
  if (!clip(firstVertex, count, limit)) return;
  __getVerts<D, D>(values, element<D const>(firstVertex), count, m_componentCount, m_componentStride);
}

void VertexArray::getFloats(int firstVertex, int count, float* values, int limit) const {
  if (!values || !clip(firstVertex, count, limit)) return;
  int n = m_componentCount, stride = m_componentStride;
  switch (m_componentType) {
    case kComponentByte:
      __getVerts<float, signed char>(values, element<signed char const>(firstVertex), count, n, stride);
      break;
    case kComponentShort:
      __getVerts<float, short>(values, element<short const>(firstVertex), count, n, stride);
      break;
    case kComponentFixed:
      __getVertsTransform<float, int const, fixedToFloat>(values, element<int const>(firstVertex), count, n,
                                                          stride);
      break;
    case kComponentFloat:
      __getVerts<float, float>(values, element<float const>(firstVertex), count, n, stride);
      break;
    case kComponentHalf:
      __getVertsTransform<float, short const, halfToFloat>(values, element<short const>(firstVertex), count,
                                                           n, stride);
      break;
    default:
      break;
  }
}

void VertexArray::set(int first, int count, signed char const* values) {
  setValues(first, count, values, -1);
}
void VertexArray::set(int first, int count, midp::array<signed char> const& values) {
  setValues(first, count, static_cast<signed char const*>(values.data()), values.length);
}
void VertexArray::set(int first, int count, short const* values) { setValues(first, count, values, -1); }
void VertexArray::set(int first, int count, midp::array<short> const& values) {
  setValues(first, count, static_cast<short const*>(values.data()), values.length);
}
void VertexArray::set(int first, int count, int const* values) { setValues(first, count, values, -1); }
void VertexArray::set(int first, int count, midp::array<int> const& values) {
  setValues(first, count, static_cast<int const*>(values.data()), values.length);
}
void VertexArray::set(int first, int count, float const* values) { setValues(first, count, values, -1); }
void VertexArray::set(int first, int count, midp::array<float> const& values) {
  setValues(first, count, static_cast<float const*>(values.data()), values.length);
}

void VertexArray::get(int first, int count, signed char* values) const { getRaw(first, count, values, -1); }
void VertexArray::get(int first, int count, midp::array<signed char>& values) const {
  getRaw(first, count, static_cast<signed char*>(values.data()), values.length);
}
void VertexArray::get(int first, int count, short* values) const { getRaw(first, count, values, -1); }
void VertexArray::get(int first, int count, midp::array<short>& values) const {
  getRaw(first, count, static_cast<short*>(values.data()), values.length);
}
void VertexArray::get(int first, int count, midp::array<int>& values) const {
  getRaw(first, count, static_cast<int*>(values.data()), values.length);
}
void VertexArray::get(int first, int count, float* values) const { getFloats(first, count, values, -1); }
void VertexArray::get(int first, int count, midp::array<float>& values) const {
  getFloats(first, count, static_cast<float*>(values.data()), values.length);
}

}  // namespace m3g
