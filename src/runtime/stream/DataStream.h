#pragma once
// Typed big-endian streams: the stored format of every game save. Strings are a 16-bit byte count
// and at most 512 bytes of standard UTF-8.
#include "runtime/stream/Stream.h"

namespace midp {

class DataInputStream : public InputStream {
 public:
  explicit DataInputStream(InputStream* in);
  ~DataInputStream() override;

  Class* getClass() const override;
  int available() override;
  void close() override;
  void mark(int readLimit) override;
  bool markSupported() override;
  int read() override;
  int read(signed char* buf, int len) override;
  void reset() override;
  long skip(long n) override;
  long getPosition() override;
  bool seek(long offset, int whence) override;
  long size() override;
  using InputStream::read;

  bool readBoolean();
  signed char readByte();
  int readUnsignedByte();
  short readShort();
  int readUnsignedShort();
  int readInt();
  float readFloat();
  // Always a new String; empty when the stream cannot supply the whole text.
  String* readUTF();
  void readFully(signed char* buf, int len);
  void readFully(array<signed char>& a, int off, int len);
  void readFully(array<unsigned char>& a, int off, int len);
  void readFully(array<signed char>& a);
  void readFully(array<unsigned char>& a);
  // Set once a typed read ran out of bytes; never cleared.
  bool eofExceptionThrown() const { return m_eof; }

 private:
  InputStream* m_in;
  bool m_eof = false;
};

class DataOutputStream : public OutputStream {
 public:
  explicit DataOutputStream(OutputStream* out);
  ~DataOutputStream() override;

  Class* getClass() const override;
  void write(unsigned char b) override;
  void write(array<signed char>& a) override;
  void write(array<signed char>& a, int offset, int length) override;
  void write(void const* data, int length) override;
  bool close() override;

  void writeBoolean(bool v);
  void writeByte(unsigned char v);
  void writeShort(short v);
  void writeUnsignedShort(unsigned short v);
  void writeInt(int v);
  void writeFloat(float v);
  void writeUTF(String* s);

 private:
  OutputStream* m_out;
};

using DataInputStreamClass = NamedClass<"java.io.DataInputStream">;
using DataOutputStreamClass = NamedClass<"java.io.DataOutputStream">;

}  // namespace midp
