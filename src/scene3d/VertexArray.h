#pragma once
// One per-vertex attribute as typed components, in storage of its own or inside the interleaved
// block of a committed vertex buffer.
#include <cstdint>

#include "runtime/core/Array.h"
#include "scene3d/Object3D.h"

namespace m3g {

// Component types, as the .m3g files give them.
enum ComponentType : int {
  kComponentByte = 1,
  kComponentShort = 2,
  kComponentFixed = 3,
  kComponentFloat = 4,
  kComponentHalf = 5,
};

// Bytes of one component; 0 for an unknown type.
int componentSize(int type);
// n rounded up to a multiple of 4.
inline int alignOffset(int n) { return (n + 3) & ~3; }
bool verifyTextureUnit(int unit);

// Vertex copies: the source advances by `componentStride` elements per vertex, the destination
// is packed; exactly `components` values per vertex.
template <class D, class S>
void __getVerts(D* out, S const* in, int count, int components, int componentStride) {
  for (int v = 0; v < count; ++v, in += componentStride) {
    for (int c = 0; c < components; ++c) *out++ = static_cast<D>(in[c]);
  }
}

template <class D, class S, class F>
void __getVertsTransform(D* out, S* in, int count, int components, int componentStride) {
  F convert;
  for (int v = 0; v < count; ++v, in += componentStride) {
    for (int c = 0; c < components; ++c) *out++ = static_cast<D>(convert(in[c]));
  }
}

template <class D, class S>
void __setVerts(D* out, S const* in, int count, int components, int componentStride) {
  for (int v = 0; v < count; ++v, out += componentStride) {
    for (int c = 0; c < components; ++c) out[c] = static_cast<D>(*in++);
  }
}

class VertexArray : public Object3D {
 public:
  VertexArray() = default;
  VertexArray(int vertexCount, int componentCount, int componentType);
  // Over someone else's memory, which this array never frees.
  VertexArray(int vertexCount, int componentCount, int componentType, void* storage, int dataOffset,
              int dataStride);
  ~VertexArray() override;

  int getM3GUniqueClassID() const override { return kVertexArrayID; }

  void setFormat(int vertexCount, int componentCount, int componentType);

  int getVertexCount() const { return m_vertexCount; }
  int getComponentCount() const { return m_componentCount; }
  int getComponentType() const { return m_componentType; }
  void* getData() const { return m_storage ? static_cast<char*>(m_storage) + m_dataOffset : nullptr; }
  int getDataOffset() const { return m_dataOffset; }
  int getDataStride() const { return m_dataStride; }
  int getComponentStride() const { return m_componentStride; }
  int getVertexDataSize() const { return m_componentCount * componentSize(m_componentType); }
  bool isShared() const { return m_shared; }

  // A form whose element width differs from the component size does nothing; vertices outside the
  // array, and values past the end of a runtime array, are left alone.
  void set(int firstVertex, int count, signed char const* values);
  void set(int firstVertex, int count, midp::array<signed char> const& values);
  void set(int firstVertex, int count, short const* values);
  void set(int firstVertex, int count, midp::array<short> const& values);
  void set(int firstVertex, int count, int const* values);
  void set(int firstVertex, int count, midp::array<int> const& values);
  void set(int firstVertex, int count, float const* values);
  void set(int firstVertex, int count, midp::array<float> const& values);

  // Raw copies, and the float form that converts every type.
  void get(int firstVertex, int count, signed char* values) const;
  void get(int firstVertex, int count, midp::array<signed char>& values) const;
  void get(int firstVertex, int count, short* values) const;
  void get(int firstVertex, int count, midp::array<short>& values) const;
  void get(int firstVertex, int count, midp::array<int>& values) const;
  void get(int firstVertex, int count, float* values) const;
  void get(int firstVertex, int count, midp::array<float>& values) const;

  // New uninitialised storage, or null for an unknown type.
  static void* allocate(int vertexCount, int componentCount, int componentType);
  static void deallocate(void* storage, int componentType);

 private:
  // Narrows [firstVertex, firstVertex + count) to the array's vertices and to `limit` values;
  // false when nothing is left.
  bool clip(int& firstVertex, int& count, int limit) const;
  template <class T>
  T* element(int vertex) const {
    return static_cast<T*>(getData()) + static_cast<int64_t>(vertex) * m_componentStride;
  }
  template <class S>
  void setValues(int firstVertex, int count, S const* values, int limit);
  void getFloats(int firstVertex, int count, float* values, int limit) const;
  template <class D>
  void getRaw(int firstVertex, int count, D* values, int limit) const;

  int32_t m_vertexCount = 0;
  int32_t m_componentCount = 0;
  int32_t m_componentType = 0;
  void* m_storage = nullptr;
  bool m_shared = false;
  int32_t m_dataOffset = 0;
  int32_t m_dataStride = 0;
  int32_t m_componentStride = 0;
};

}  // namespace m3g
