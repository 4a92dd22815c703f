#include "runtime/stream/DataStream.h"

#include <cstdint>
#include <cstring>

#include "runtime/core/ReferenceCounted.h"
#include "runtime/lang/String.h"

namespace midp {

DataInputStream::DataInputStream(InputStream* in) : m_in(in) { INCREF(in); }

DataInputStream::~DataInputStream() { DECREF(m_in); }

Class* DataInputStream::getClass() const { return new DataInputStreamClass(); }
int DataInputStream::available() { return m_in->available(); }
void DataInputStream::close() { m_in->close(); }
void DataInputStream::mark(int readLimit) { m_in->mark(readLimit); }
bool DataInputStream::markSupported() { return m_in->markSupported(); }
int DataInputStream::read() { return m_in->read(); }
int DataInputStream::read(signed char* buf, int len) { return m_in->read(buf, len); }
void DataInputStream::reset() { m_in->reset(); }
long DataInputStream::skip(long n) { return m_in->skip(n); }
long DataInputStream::getPosition() { return m_in->getPosition(); }
bool DataInputStream::seek(long offset, int whence) { return m_in->seek(offset, whence); }
long DataInputStream::size() { return m_in->size(); }

void DataInputStream::readFully(signed char* buf, int len) {
  int have = 0;
  while (have < len) {
    int const got = m_in->read(buf + have, len - have);
    if (got <= 0) {
      m_eof = true;
      return;
    }
    have += got;
  }
}

void DataInputStream::readFully(array<signed char>& a, int off, int len) {
  if (len >= 1) readFully(&a[off], len);
}

void DataInputStream::readFully(array<unsigned char>& a, int off, int len) {
  if (len >= 1) readFully(reinterpret_cast<signed char*>(&a[off]), len);
}

void DataInputStream::readFully(array<signed char>& a) { readFully(a, 0, a.length); }

void DataInputStream::readFully(array<unsigned char>& a) { readFully(a, 0, a.length); }

signed char DataInputStream::readByte() {
  int const b = read();
  if (b == -1) m_eof = true;
  return static_cast<signed char>(b & 0xFF);
}

int DataInputStream::readUnsignedByte() { return static_cast<unsigned char>(readByte()); }

bool DataInputStream::readBoolean() { return readByte() != 0; }

// A short read leaves the missing bytes zero; only the end-of-stream flag is meaningful then.
short DataInputStream::readShort() {
  signed char b[2] = {0, 0};
  readFully(b, 2);
  return static_cast<short>((static_cast<unsigned char>(b[0]) << 8) | static_cast<unsigned char>(b[1]));
}

int DataInputStream::readUnsignedShort() { return static_cast<unsigned short>(readShort()); }

int DataInputStream::readInt() {
  signed char b[4] = {0, 0, 0, 0};
  readFully(b, 4);
  uint32_t v = 0;
  for (signed char c : b) v = (v << 8) | static_cast<unsigned char>(c);
  return static_cast<int>(v);
}

float DataInputStream::readFloat() {
  int32_t const bits = readInt();
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

String* DataInputStream::readUTF() {
  if (m_in->available() <= 1) return new String();
  int const n = readUnsignedShort();
  if (n == 0) return new String();
  int const left = m_in->available();
  if (left < n) {
    m_in->skip(left);
    return new String();
  }
  array<signed char> bytes(n);
  readFully(bytes, 0, n);
  return new String(bytes, "UTF-8");
}

DataOutputStream::DataOutputStream(OutputStream* out) : m_out(out) { INCREF(out); }

DataOutputStream::~DataOutputStream() { close(); }

Class* DataOutputStream::getClass() const { return new DataOutputStreamClass(); }
// After close there is nothing to write to; the bytes are dropped rather than crashing.
void DataOutputStream::write(unsigned char b) {
  if (m_out) m_out->write(b);
}
void DataOutputStream::write(array<signed char>& a) {
  if (m_out) m_out->write(a);
}
void DataOutputStream::write(array<signed char>& a, int offset, int length) {
  if (m_out) m_out->write(a, offset, length);
}
void DataOutputStream::write(void const* data, int length) {
  if (m_out) m_out->write(data, length);
}

bool DataOutputStream::close() {
  if (!m_out) return false;
  bool const result = m_out->close();
  OutputStream* out = m_out;
  m_out = nullptr;
  DECREF(out);
  return result;
}

void DataOutputStream::writeBoolean(bool v) { write(static_cast<unsigned char>(v ? 1 : 0)); }

void DataOutputStream::writeByte(unsigned char v) { write(v); }

void DataOutputStream::writeShort(short v) { writeUnsignedShort(static_cast<unsigned short>(v)); }

void DataOutputStream::writeUnsignedShort(unsigned short v) {
  unsigned char const b[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
  write(b, 2);
}

void DataOutputStream::writeInt(int v) {
  auto const u = static_cast<uint32_t>(v);
  unsigned char const b[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                              static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
  write(b, 4);
}

void DataOutputStream::writeFloat(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int shift = 24; shift >= 0; shift -= 8) write(static_cast<unsigned char>(bits >> shift));
}

void DataOutputStream::writeUTF(String* s) {
  ReferenceCountedHardReference hold(s);
  array<signed char> bytes = s ? s->getBytes("UTF-8") : array<signed char>();
  writeUnsignedShort(static_cast<unsigned short>(bytes.length));
  if (bytes.length > 0) write(bytes.data(), bytes.length);
}

}  // namespace midp
