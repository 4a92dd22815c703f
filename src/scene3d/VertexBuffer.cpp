#include "scene3d/VertexBuffer.h"

#include <cstring>

#include "gfx/glstate/GLES.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "scene3d/CountedSlot.h"

namespace m3g {

namespace {

constexpr int kGLArrayBuffer = 0x8892;
constexpr int kGLStaticDraw = 0x88E4;

template <class T>
void copySharedVertices(VertexArray const* source, VertexArray* target) {
  T const* in = static_cast<T const*>(source->getData());
  T* out = static_cast<T*>(target->getData());
  int components = source->getComponentCount();
  int inStride = source->getComponentStride(), outStride = target->getComponentStride();
  for (int v = 0; v < target->getVertexCount(); ++v, in += inStride, out += outStride) {
    std::memcpy(out, in, sizeof(T) * static_cast<size_t>(components));
  }
}

}  // namespace

VertexArrayTextureUnit::VertexArrayTextureUnit(VertexArray* array, float scale, float const* bias)
    : array(array), scale(scale), bias{bias ? bias[0] : 0.0f, bias ? bias[1] : 0.0f} {
  midp::INCREF(midp::refCounted(array));
}

VertexArrayTextureUnit::~VertexArrayTextureUnit() { midp::DECREF(midp::refCounted(array)); }

VertexArray* createSharedVertexArray(VertexArray const* source, unsigned char* block, int offset, int stride,
                                     int maxVertices) {
  int count = source->getVertexCount();
  if (count > maxVertices) count = maxVertices;
  if (count < 0) count = 0;
  auto* shared =
      new VertexArray(count, source->getComponentCount(), source->getComponentType(), block, offset, stride);
  if (!source->getData()) return shared;
  switch (source->getComponentType()) {
    case kComponentByte:
      copySharedVertices<uint8_t>(source, shared);
      break;
    case kComponentShort:
    case kComponentHalf:
      copySharedVertices<uint16_t>(source, shared);
      break;
    case kComponentFixed:
    case kComponentFloat:
      copySharedVertices<uint32_t>(source, shared);
      break;
    default:
      break;
  }
  return shared;
}

VertexBuffer::VertexBuffer() : m_texUnits(2) {}

VertexBuffer::~VertexBuffer() {
  replaceCounted(m_positions, nullptr);
  replaceCounted(m_colors, nullptr);
  replaceCounted(m_normals, nullptr);
  replaceCounted(m_pointSizes, nullptr);
  for (int u = 0; u < m_texUnits.length; ++u) {
    delete m_texUnits[u];
    m_texUnits[u] = nullptr;
  }
  delete[] m_block;
  midp::OpenGLESManager::removeBuffer(m_bufferObject);
}

midp::Class* VertexBuffer::getClass() const { return new VertexBufferClass(); }

void VertexBuffer::updateVertexCount() {
  if (m_positions) {
    m_vertexCount = m_positions->getVertexCount();
  } else if (m_colors) {
    m_vertexCount = m_colors->getVertexCount();
  } else if (m_normals) {
    m_vertexCount = m_normals->getVertexCount();
  } else if (m_texUnits[0]) {
    m_vertexCount = m_texUnits[0]->getVertexCount();
  } else if (m_texUnits[1]) {
    m_vertexCount = m_texUnits[1]->getVertexCount();
  } else {
    m_vertexCount = 0;
  }
}

void VertexBuffer::setPositions(VertexArray* array, float scale, float const* bias) {
  if (!m_mutable) return;
  replaceCounted(m_positions, array);
  m_positionScale = scale;
  for (int i = 0; i < 3; ++i) m_positionBias[i] = bias ? bias[i] : 0.0f;
  updateVertexCount();
}

namespace {
// A runtime array's first n values, zeros past its end; null when it has no storage.
float const* firstValues(midp::array<float> const& values, float* out, int n) {
  if (!values.data()) return nullptr;
  for (int i = 0; i < n; ++i) out[i] = i < values.length ? values[i] : 0.0f;
  return out;
}
}  // namespace

void VertexBuffer::setPositions(VertexArray* array, float scale, midp::array<float> const& bias) {
  float values[3];
  setPositions(array, scale, firstValues(bias, values, 3));
}

void VertexBuffer::setTexCoords(int unit, VertexArray* array, float scale, float const* bias) {
  if (!m_mutable || !verifyTextureUnit(unit)) return;
  VertexArrayTextureUnit* old = m_texUnits[unit];
  m_texUnits[unit] = array ? new VertexArrayTextureUnit(array, scale, bias) : nullptr;
  delete old;
  updateVertexCount();
}

void VertexBuffer::setTexCoords(int unit, VertexArray* array, float scale, midp::array<float> const& bias) {
  float values[2];
  setTexCoords(unit, array, scale, bias.length > 0 ? firstValues(bias, values, 2) : nullptr);
}

void VertexBuffer::setColors(VertexArray* array) {
  if (!m_mutable) return;
  replaceCounted(m_colors, array);
  updateVertexCount();
}

void VertexBuffer::setNormals(VertexArray* array) {
  if (!m_mutable) return;
  replaceCounted(m_normals, array);
  updateVertexCount();
}

void VertexBuffer::setPointSizes(VertexArray* array) {
  replaceCounted(m_pointSizes, array);
  updateVertexCount();
}

VertexArray* VertexBuffer::getPositions(float* scaleBias) const {
  if (scaleBias) {
    scaleBias[0] = m_positionScale;
    for (int i = 0; i < 3; ++i) scaleBias[1 + i] = m_positionBias[i];
  }
  return m_positions;
}

VertexArray* VertexBuffer::getPositions(midp::array<float>& scaleBias) const {
  // Writes as far as the array reaches.
  float values[4];
  getPositions(values);
  for (int i = 0; i < 4 && i < scaleBias.length; ++i) scaleBias[i] = values[i];
  return m_positions;
}

VertexArray* VertexBuffer::getTexCoords(int unit, float* scaleBias) const {
  if (!verifyTextureUnit(unit) || !m_texUnits[unit]) return nullptr;
  VertexArrayTextureUnit const* u = m_texUnits[unit];
  if (scaleBias) {
    scaleBias[0] = u->scale;
    scaleBias[1] = u->bias[0];
    scaleBias[2] = u->bias[1];
    scaleBias[3] = 0.0f;
  }
  return u->array;
}

VertexArray* VertexBuffer::getTexCoords(int unit, midp::array<float>& scaleBias) const {
  float values[4];
  VertexArray* array = getTexCoords(unit, values);
  if (array) {
    for (int i = 0; i < 4 && i < scaleBias.length; ++i) scaleBias[i] = values[i];
  }
  return array;
}

void VertexBuffer::duplicateTo(Object3D* target) {
  Object3D::duplicateTo(target);
  auto* copy = static_cast<VertexBuffer*>(target);
  copy->m_defaultColor = m_defaultColor;
  copy->setPositions(m_positions, m_positionScale, m_positionBias);
  copy->setColors(m_colors);
  copy->setNormals(m_normals);
  copy->setPointSizes(m_pointSizes);
  for (int u = 0; u < 2; ++u) {
    VertexArrayTextureUnit const* unit = m_texUnits[u];
    if (unit) copy->setTexCoords(u, unit->array, unit->scale, unit->bias);
  }
}

void VertexBuffer::commit() {
  if (!m_mutable || !m_positions) return;
  float positionBias[3] = {m_positionBias[0], m_positionBias[1], m_positionBias[2]};
  float positionScale = m_positionScale;
  midp::ReferenceCountedPointer<VertexArray> positions(m_positions);
  midp::ReferenceCountedPointer<VertexArray> normals(m_normals);
  midp::ReferenceCountedPointer<VertexArray> colors(m_colors);
  midp::ReferenceCountedPointer<VertexArray> units[2];
  float unitScale[2] = {1.0f, 1.0f};
  float unitBias[2][2] = {};
  for (int u = 0; u < 2; ++u) {
    if (!m_texUnits[u]) continue;
    units[u] = m_texUnits[u]->array;
    unitScale[u] = m_texUnits[u]->scale;
    unitBias[u][0] = m_texUnits[u]->bias[0];
    unitBias[u][1] = m_texUnits[u]->bias[1];
  }
  auto sizeOf = [](VertexArray const* a) { return a ? a->getVertexDataSize() : 0; };
  int normalOffset = alignOffset(sizeOf(positions));
  int colorOffset = alignOffset(normalOffset + sizeOf(normals));
  int unitOffset[2];
  unitOffset[0] = alignOffset(colorOffset + sizeOf(colors));
  unitOffset[1] = alignOffset(unitOffset[0] + sizeOf(units[0]));
  int stride = alignOffset(unitOffset[1] + sizeOf(units[1]));

  int64_t bytes = static_cast<int64_t>(m_vertexCount < 0 ? 0 : m_vertexCount) * stride;
  delete[] m_block;
  m_block = new unsigned char[static_cast<size_t>(bytes > 0 ? bytes : 1)];

  // The block holds the buffer's vertex count (the positions'); a longer array is cut to it.
  int n = m_vertexCount;
  setPositions(createSharedVertexArray(positions, m_block, 0, stride, n), positionScale, positionBias);
  if (normals) setNormals(createSharedVertexArray(normals, m_block, normalOffset, stride, n));
  if (colors) setColors(createSharedVertexArray(colors, m_block, colorOffset, stride, n));
  for (int u = 0; u < 2; ++u) {
    if (units[u]) {
      setTexCoords(u, createSharedVertexArray(units[u], m_block, unitOffset[u], stride, n), unitScale[u],
                   unitBias[u]);
    }
  }

  midp::GLES* gl = midp::OpenGLESManager::getGLES();
  if (gl && gl->getGLESVersion() == 2 && bytes > kVertexBufferObjectMinimum) {
    if (m_bufferObject == 0) gl->glGenBuffers(1, &m_bufferObject);
    gl->glBindBuffer(kGLArrayBuffer, m_bufferObject);
    gl->glBufferData(kGLArrayBuffer, static_cast<int>(bytes), m_block, kGLStaticDraw);
    gl->glBindBuffer(kGLArrayBuffer, 0);
  }
  m_mutable = false;
}

}  // namespace m3g
