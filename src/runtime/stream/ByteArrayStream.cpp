#include "runtime/stream/ByteArrayStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/lang/String.h"
#include "runtime/lang/System.h"

namespace midp {

ByteArrayInputStream::ByteArrayInputStream(array<signed char>& bytes) : m_buf(bytes), m_count(bytes.length) {}

Class* ByteArrayInputStream::getClass() const { return new ByteArrayInputStreamClass(); }

int ByteArrayInputStream::available() { return m_count - m_pos; }

void ByteArrayInputStream::mark(int) { m_mark = m_pos; }

void ByteArrayInputStream::reset() { m_pos = m_mark; }

int ByteArrayInputStream::read() {
  if (m_pos == m_count) return -1;
  return static_cast<unsigned char>(m_buf[m_offset + m_pos++]);
}

int ByteArrayInputStream::read(signed char* buf, int len) {
  int const n = std::min(len, m_count - m_pos);
  if (n <= 0) return 0;
  std::memcpy(buf, &m_buf[m_offset + m_pos], static_cast<size_t>(n));
  m_pos += n;
  return n;
}

long ByteArrayInputStream::skip(long n) {
  long const moved = std::min<long>(n, m_count - m_pos);
  if (moved <= 0) return 0;
  m_pos += static_cast<int>(moved);
  return moved;
}

bool ByteArrayInputStream::seek(long offset, int whence) {
  const SeekTarget t = seekTarget(offset, whence, m_pos, m_count);
  if (!t.valid) return false;
  m_pos = static_cast<int32_t>(t.position);
  return t.inside;
}

ByteArrayOutputStream::ByteArrayOutputStream() : m_buf(32) {}

Class* ByteArrayOutputStream::getClass() const { return new ByteArrayOutputStreamClass(); }

void ByteArrayOutputStream::write(unsigned char b) {
  if (m_count == m_buf.length) ensureCapacity(2 * m_buf.length);
  m_buf[m_count++] = static_cast<signed char>(b);
}

void ByteArrayOutputStream::write(void const* data, int len) {
  if (len <= 0) return;
  ensureCapacity(m_count + len);
  System::arraycopy(data, 0, m_buf.data(), m_count, len, 1);
  m_count += len;
}

void ByteArrayOutputStream::ensureCapacity(int n) {
  if (n <= m_buf.length) return;
  array<signed char> grown(n);
  System::arraycopy(m_buf.data(), 0, grown.data(), 0, m_buf.length, 1);
  m_buf = grown;
}

void ByteArrayOutputStream::writeTo(OutputStream* out) { out->write(m_buf, 0, m_count); }

}  // namespace midp
