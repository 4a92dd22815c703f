#pragma once
// The attribute arrays of one piece of geometry with the scale and bias of positions and texture
// coordinates; committing packs them into one interleaved, 4-byte-aligned block, uploaded as a
// buffer object when it is big enough to be worth one.
#include <cstdint>

#include "runtime/core/Array.h"
#include "scene3d/Object3D.h"
#include "scene3d/VertexArray.h"

namespace m3g {

// Blocks up to this many bytes are drawn from client memory.
constexpr int kVertexBufferObjectMinimum = 256;

// One texture-coordinate set: its array (counted), scale and two biases.
class VertexArrayTextureUnit {
 public:
  // bias: at least two floats, or null for none.
  VertexArrayTextureUnit(VertexArray* array, float scale, float const* bias);
  virtual ~VertexArrayTextureUnit();
  VertexArrayTextureUnit(VertexArrayTextureUnit const&) = delete;
  VertexArrayTextureUnit& operator=(VertexArrayTextureUnit const&) = delete;

  int getVertexCount() const { return array ? array->getVertexCount() : 0; }

  VertexArray* array;
  float scale;
  float bias[2];
};

class VertexBuffer : public Object3D {
 public:
  VertexBuffer();
  ~VertexBuffer() override;

  midp::Class* getClass() const override;
  int getM3GUniqueClassID() const override { return kVertexBufferID; }
  // A new, mutable buffer over the same arrays, without block or buffer object.
  void duplicateTo(Object3D* target) override;

  // bias: three floats or null. These four do nothing once committed.
  void setPositions(VertexArray* array, float scale, float const* bias);
  void setPositions(VertexArray* array, float scale, midp::array<float> const& bias);
  // A unit other than 0 and 1 is ignored; a null array removes the unit. bias: two floats (a third
  // is dropped) or null.
  void setTexCoords(int unit, VertexArray* array, float scale, float const* bias);
  void setTexCoords(int unit, VertexArray* array, float scale, midp::array<float> const& bias);
  void setColors(VertexArray* array);
  void setNormals(VertexArray* array);
  // These two also apply after commit.
  void setPointSizes(VertexArray* array);
  void setDefaultColor(int argb) { m_defaultColor = static_cast<uint32_t>(argb); }

  // scaleBias: scale, bias x, y, z.
  VertexArray* getPositions(float* scaleBias) const;
  VertexArray* getPositions(midp::array<float>& scaleBias) const;
  // scaleBias: scale, bias 0, bias 1, 0.
  VertexArray* getTexCoords(int unit, float* scaleBias) const;
  VertexArray* getTexCoords(int unit, midp::array<float>& scaleBias) const;
  VertexArray* getColors() const { return m_colors; }
  VertexArray* getNormals() const { return m_normals; }
  VertexArray* getPointSizes() const { return m_pointSizes; }
  int getDefaultColor() const { return static_cast<int>(m_defaultColor); }
  int getVertexCount() const { return m_vertexCount; }
  int getBufferObject() const { return m_bufferObject; }
  bool verifyMutable() const { return m_mutable; }
  // The interleaved block, null until committed.
  unsigned char const* getBlock() const { return m_block; }

  // Interleaves the arrays (positions needed), uploads large blocks, and freezes the buffer.
  void commit();

 private:
  void updateVertexCount();

  int32_t m_vertexCount = 0;
  uint32_t m_defaultColor = 0xFFFFFFFFu;
  VertexArray* m_positions = nullptr;
  float m_positionScale = 1.0f;
  float m_positionBias[3] = {0.0f, 0.0f, 0.0f};
  VertexArray* m_colors = nullptr;
  VertexArray* m_normals = nullptr;
  VertexArray* m_pointSizes = nullptr;
  midp::array<VertexArrayTextureUnit*> m_texUnits;
  int32_t m_bufferObject = 0;
  bool m_mutable = true;
  unsigned char* m_block = nullptr;
};

class VertexBufferClass : public midp::Class {
 public:
  midp::String* getName() const override { return newName("javax.microedition.m3g.VertexBuffer"); }
  midp::Object* newInstance() const override { return new VertexBuffer(); }
};

// A new shared array over block + offset with the source's format and the given stride, holding a
// bit-for-bit copy of the source's vertices, at most maxVertices of them (what the block holds).
VertexArray* createSharedVertexArray(VertexArray const* source, unsigned char* block, int offset, int stride,
                                     int maxVertices = INT32_MAX);

}  // namespace m3g
