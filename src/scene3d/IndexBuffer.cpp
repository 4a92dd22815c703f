#include "scene3d/IndexBuffer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "gfx/glstate/GLES.h"

namespace m3g {

namespace {

constexpr int kGLElementArrayBuffer = 0x8893;
constexpr int kGLStaticDraw = 0x88E4;

// Triangles of strips over v(i) for positions below `limit`; v answers -1 at and past it (the
// end of an index list), which ends the strips. The triangles are counted from the lengths first,
// so that they are written once, straight into a list of their own size.
template <class V>
midp::array<int> expand(midp::array<int> const& stripLengths, V v, int64_t limit, int& triangles) {
  int const* lengths = static_cast<int const*>(stripLengths.data());
  int const strips = lengths ? stripLengths.length : 0;
  int64_t count = 0;
  int64_t start = 0;
  for (int k = 0; k < strips && start < limit; ++k) {
    int64_t reach = std::min<int64_t>(lengths[k], limit - start);
    if (reach > 2) count += reach - 2;
    if (lengths[k] > 0) start += lengths[k];
  }
  triangles = 0;
  if (count <= 0 || count > INT32_MAX / 3) return midp::array<int>();
  midp::array<int> list(static_cast<int>(count * 3));
  int* out = static_cast<int*>(list.data());
  int64_t written = 0;
  int s = 0;
  bool done = false;
  for (int k = 0; k < strips && !done; ++k) {
    int length = lengths[k];
    for (int t = 0; t + 2 < length; ++t) {
      int a = written < count ? v(s + t) : -1;
      int b = a >= 0 ? v(s + t + 1) : -1;
      int c = b >= 0 ? v(s + t + 2) : -1;
      if (c < 0) {
        done = true;
        break;
      }
      // Odd triangles swap their first two vertices so that all keep the first one's winding.
      if (t & 1) std::swap(a, b);
      out[3 * written] = a;
      out[3 * written + 1] = b;
      out[3 * written + 2] = c;
      ++written;
    }
    if (length > 0) s += length;
  }
  triangles = static_cast<int>(written);
  return list;
}

}  // namespace

IndexBuffer::IndexBuffer(int primitiveType, int primitiveCount, midp::array<int> const& indices)
    : m_primitiveCount(primitiveCount), m_primitiveType(primitiveType) {
  setIndices(indices);
}

IndexBuffer::IndexBuffer(int primitiveType, int primitiveCount, int firstIndex)
    : m_firstIndex(firstIndex), m_primitiveCount(primitiveCount), m_primitiveType(primitiveType) {}

IndexBuffer::IndexBuffer(int, midp::array<int> const& stripLengths, int firstIndex)
    : m_primitiveType(kPrimitiveTriangles) {
  setIndices(collapseStripsImplicit(stripLengths, firstIndex < 0 ? 0 : firstIndex));
}

IndexBuffer::~IndexBuffer() { midp::OpenGLESManager::removeBuffer(m_bufferObject); }

void IndexBuffer::setIndices(midp::array<int> const& indices) {
  int n = indices.data() ? indices.length : 0;
  midp::array<uint16_t> list(n);
  int const* from = static_cast<int const*>(indices.data());
  auto* to = static_cast<uint16_t*>(list.data());
  for (int i = 0; i < n; ++i) to[i] = static_cast<uint16_t>(from[i]);
  m_indices = list;
  midp::GLES* gl = midp::OpenGLESManager::getGLES();
  if (gl && gl->getGLESVersion() == 2 && n > kElementBufferObjectMinimum) {
    if (m_bufferObject == 0) gl->glGenBuffers(1, &m_bufferObject);
    gl->glBindBuffer(kGLElementArrayBuffer, m_bufferObject);
    gl->glBufferData(kGLElementArrayBuffer, n * 2, m_indices.data(), kGLStaticDraw);
    gl->glBindBuffer(kGLElementArrayBuffer, 0);
  } else if (m_bufferObject != 0) {
    // The renderers draw from an element buffer whenever there is one: a stale one must go.
    midp::OpenGLESManager::removeBuffer(m_bufferObject);
    m_bufferObject = 0;
  }
}

midp::array<int> IndexBuffer::collapseStripsImplicit(midp::array<int> const& stripLengths, int start) {
  int triangles = 0;
  midp::array<int> list = expand(
      stripLengths, [start](int i) { return start + i; }, int64_t{INT32_MAX} - start + 1, triangles);
  m_primitiveCount = triangles;
  return list;
}

midp::array<int> IndexBuffer::collapseStrips(midp::array<int> const& stripLengths,
                                             midp::array<uint16_t> const& indices) {
  int triangles = 0;
  int n = indices.length;
  uint16_t const* values = static_cast<uint16_t const*>(indices.data());
  midp::array<int> list = expand(
      stripLengths, [values, n](int i) { return i < n ? static_cast<int>(values[i]) : -1; }, n, triangles);
  m_primitiveCount = triangles;
  return list;
}

void IndexBuffer::setStripLengths(midp::array<int> const& stripLengths) {
  midp::array<int> list;
  if (!isImplicit() && m_indices.length > 0) {
    list = collapseStrips(stripLengths, m_indices);
  } else {
    // Neither indices nor a first index: the strips start at vertex 0.
    list = collapseStripsImplicit(stripLengths, m_firstIndex < 0 ? 0 : m_firstIndex);
  }
  setIndices(list);
  m_firstIndex = -1;
}

void IndexBuffer::getIndices(midp::array<int>& out) const {
  int n = m_indices.length < out.length ? m_indices.length : out.length;
  for (int i = 0; i < n; ++i) out[i] = m_indices[i];
}

IndexBuffer* IndexBuffer::commitDuplicate() const { return const_cast<IndexBuffer*>(this); }

IndexBuffer* TriangleStripArray::commitDuplicate() const {
  midp::array<int> indices(getIndexCount());
  getIndices(indices);
  return new IndexBuffer(kPrimitiveTriangles, getPrimitiveCount(), indices);
}

}  // namespace m3g
