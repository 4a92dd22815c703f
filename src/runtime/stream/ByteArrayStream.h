#pragma once
// In-memory byte streams over the runtime's byte arrays.
#include "runtime/stream/Stream.h"

namespace midp {

class ByteArrayInputStream : public InputStream {
 public:
  // Shares the array's storage, so the bytes stay alive as long as the stream.
  explicit ByteArrayInputStream(array<signed char>& bytes);

  Class* getClass() const override;
  int available() override;
  void mark(int readLimit) override;
  bool markSupported() override { return true; }
  int read() override;
  int read(signed char* buf, int len) override;  // 0, not -1, at the end
  void reset() override;
  long skip(long n) override;
  long getPosition() override { return m_pos; }
  // whence 0 from the start, 1 from the position, 2 from the end; the position is clamped to the
  // bytes and the result says whether the target lay within them.
  bool seek(long offset, int whence) override;
  long size() override { return m_count; }
  using InputStream::read;

 private:
  array<signed char> m_buf;
  int m_offset = 0;
  int m_count;
  int m_mark = 0;
  int m_pos = 0;
};

class ByteArrayOutputStream : public OutputStream {
 public:
  ByteArrayOutputStream();

  Class* getClass() const override;
  void write(unsigned char b) override;            // doubles the buffer when full
  void write(void const* data, int len) override;  // grows to exactly what is needed
  using OutputStream::write;
  void ensureCapacity(int n);
  void writeTo(OutputStream* out);
  void reset() { m_count = 0; }
  int size() const { return m_count; }
  bool close() override { return true; }
  // Length of the buffer now allocated.
  int capacity() const { return m_buf.length; }

 private:
  array<signed char> m_buf;
  int m_count = 0;
};

using ByteArrayInputStreamClass = NamedClass<"java.io.ByteArrayInputStream">;
using ByteArrayOutputStreamClass = NamedClass<"java.io.ByteArrayOutputStream">;

}  // namespace midp
