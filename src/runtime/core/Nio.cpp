#include "runtime/core/Nio.h"

#include <cstring>

namespace nio {

namespace {
constinit BigEndianByteOrder s_big;
constinit LittleEndianByteOrder s_little;
constinit NativeByteOrder s_native;

inline uint32_t byteAt(signed char const* in, int i) { return static_cast<unsigned char>(in[i]); }
}  // namespace

ByteOrder const* ByteOrder::nativeOrder() { return &s_native; }

void BigEndianByteOrder::putInt(signed char* out, int value) const {
  uint32_t v = static_cast<uint32_t>(value);
  out[0] = static_cast<signed char>(v >> 24);
  out[1] = static_cast<signed char>(v >> 16);
  out[2] = static_cast<signed char>(v >> 8);
  out[3] = static_cast<signed char>(v);
}

int BigEndianByteOrder::getInt(signed char const* in) const {
  return static_cast<int>(byteAt(in, 0) << 24 | byteAt(in, 1) << 16 | byteAt(in, 2) << 8 | byteAt(in, 3));
}

void LittleEndianByteOrder::putInt(signed char* out, int value) const {
  uint32_t v = static_cast<uint32_t>(value);
  out[0] = static_cast<signed char>(v);
  out[1] = static_cast<signed char>(v >> 8);
  out[2] = static_cast<signed char>(v >> 16);
  out[3] = static_cast<signed char>(v >> 24);
}

int LittleEndianByteOrder::getInt(signed char const* in) const {
  return static_cast<int>(byteAt(in, 3) << 24 | byteAt(in, 2) << 16 | byteAt(in, 1) << 8 | byteAt(in, 0));
}

void NativeByteOrder::putInt(signed char* out, int value) const { std::memcpy(out, &value, 4); }

int NativeByteOrder::getInt(signed char const* in) const {
  int v;
  std::memcpy(&v, in, 4);
  return v;
}

ByteBuffer::ByteBuffer(int n) : Buffer(n), m_order(&s_big) { m_limit = n; }

ByteBuffer* ByteBuffer::allocateDirect(int n) { return new DirectByteBuffer(n); }

DirectByteBuffer::DirectByteBuffer(int n)
    : ByteBuffer(n < 0 ? 0 : n), m_memory(n > 0 ? new signed char[n] : nullptr) {}

DirectByteBuffer::~DirectByteBuffer() { delete[] m_memory; }

FloatBuffer* DirectByteBuffer::asFloatBuffer() {
  if (m_order != &s_native) return nullptr;
  return new NativeDirectFloatBuffer(this);
}

int DirectByteBuffer::getInt() {
  int v = m_order->getInt(m_memory + m_position);
  m_position += 4;
  return v;
}

NativeDirectFloatBuffer::NativeDirectFloatBuffer(DirectByteBuffer* b)
    : FloatBuffer(b->remaining() / 4),
      m_bytes(b),
      m_data(reinterpret_cast<float*>(b->m_memory + (b->position() & ~3))) {
  midp::INCREF(m_bytes);
}

NativeDirectFloatBuffer::~NativeDirectFloatBuffer() { midp::DECREF(m_bytes); }

FloatBuffer* NativeDirectFloatBuffer::put(float x) {
  m_data[m_position++] = x;
  return this;
}

FloatBuffer* NativeDirectFloatBuffer::put(int index, float x) {
  m_data[index] = x;
  return this;
}

FloatBuffer* NativeDirectFloatBuffer::put(float const* src, int offset, int count) {
  int at = m_position;
  m_position += count;
  if (count >= 1) std::memcpy(m_data + at, src + offset, sizeof(float) * static_cast<size_t>(count));
  return this;
}

float* NativeDirectFloatBuffer::lockBuffer() {
  ++m_locks;
  return m_data;
}

FloatBuffer* NativeDirectFloatBuffer::unlock() {
  --m_locks;
  return this;
}

}  // namespace nio
