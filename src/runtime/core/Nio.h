#pragma once
// Buffers over raw memory: a byte buffer with a byte order and a float view over it in the
// machine's own order. No operation checks an index or count: callers stay within the buffer.
#include <cstdint>

#include "runtime/core/Class.h"

namespace nio {

class ByteOrder {
 public:
  constexpr ByteOrder() = default;
  virtual void putInt(signed char* out, int value) const = 0;
  virtual int getInt(signed char const* in) const = 0;
  virtual ~ByteOrder() = default;

  static ByteOrder const* nativeOrder();
};

class BigEndianByteOrder : public ByteOrder {
 public:
  constexpr BigEndianByteOrder() = default;
  void putInt(signed char* out, int value) const override;
  int getInt(signed char const* in) const override;
};

class LittleEndianByteOrder : public ByteOrder {
 public:
  constexpr LittleEndianByteOrder() = default;
  void putInt(signed char* out, int value) const override;
  int getInt(signed char const* in) const override;
};

class NativeByteOrder : public ByteOrder {
 public:
  constexpr NativeByteOrder() = default;
  void putInt(signed char* out, int value) const override;
  int getInt(signed char const* in) const override;
};

class Buffer : public midp::Object {
 public:
  explicit Buffer(int n) : m_capacity(n) {}

  virtual midp::Class* getClass() const { return nullptr; }
  virtual bool isReadOnly() const = 0;

  int capacity() const { return m_capacity; }
  int limit() const { return m_limit; }
  int position() const { return m_position; }
  int remaining() const { return m_limit - m_position; }
  Buffer* limit(int n) {
    m_limit = n;
    return this;
  }
  Buffer* position(int n) {
    m_position = n;
    return this;
  }
  Buffer* rewind() {
    m_position = 0;
    m_mark = -1;
    return this;
  }
  void clearMark() { m_mark = -1; }

 protected:
  int m_capacity;
  int m_limit = 0;
  int m_position = 0;
  int m_mark = -1;
};

class FloatBuffer;
class DirectByteBuffer;

class ByteBuffer : public Buffer {
 public:
  explicit ByteBuffer(int n);

  virtual FloatBuffer* asFloatBuffer() = 0;
  virtual ByteBuffer* put(signed char const* src, int count) = 0;
  virtual ByteBuffer* putInt(int value) = 0;
  virtual ByteBuffer* get(signed char* dst, int count) = 0;
  virtual int getInt() = 0;

  // A new direct buffer of n bytes (contents not cleared); a negative size gives an empty one.
  static ByteBuffer* allocateDirect(int n);

  ByteOrder const* order() const { return m_order; }
  ByteBuffer* order(ByteOrder const* o) {
    m_order = o;
    return this;
  }

 protected:
  ByteOrder const* m_order;
};

class DirectByteBuffer : public ByteBuffer {
 public:
  explicit DirectByteBuffer(int n);
  ~DirectByteBuffer() override;

  midp::Class* getClass() const override { return nullptr; }
  bool isReadOnly() const override { return false; }
  // A float view exists only in native order.
  FloatBuffer* asFloatBuffer() override;
  // Nothing uses the bulk and int writes or the bulk read; they change nothing.
  ByteBuffer* put(signed char const*, int) override { return this; }
  ByteBuffer* putInt(int) override { return this; }
  ByteBuffer* get(signed char*, int) override { return this; }
  int getInt() override;

 private:
  friend class NativeDirectFloatBuffer;
  signed char* m_memory;
};

class FloatBuffer : public Buffer {
 public:
  explicit FloatBuffer(int n) : Buffer(n) {}

  virtual ByteOrder const* order() const = 0;
  virtual FloatBuffer* put(float x) = 0;
  virtual FloatBuffer* put(int index, float x) = 0;
  virtual FloatBuffer* put(float const* src, int offset, int count) = 0;
  virtual float* lockBuffer() = 0;
  virtual FloatBuffer* unlock() = 0;
};

class NativeDirectFloatBuffer : public FloatBuffer {
 public:
  // Views b's memory from its position (rounded down to a float boundary) and holds b.
  explicit NativeDirectFloatBuffer(DirectByteBuffer* b);
  ~NativeDirectFloatBuffer() override;

  bool isReadOnly() const override { return false; }
  ByteOrder const* order() const override { return ByteOrder::nativeOrder(); }
  FloatBuffer* put(float x) override;
  FloatBuffer* put(int index, float x) override;
  FloatBuffer* put(float const* src, int offset, int count) override;
  float* lockBuffer() override;
  FloatBuffer* unlock() override;

  int lockCount() const { return m_locks; }

 private:
  DirectByteBuffer* m_bytes;
  float* m_data;
  int m_locks = 0;
};

}  // namespace nio
