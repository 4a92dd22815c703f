#pragma once
// The runtime's abstract byte streams with their default operations.
#include "runtime/core/Array.h"
#include "runtime/core/Class.h"

namespace midp {

class String;

class InputStream : public Object {
 public:
  ~InputStream() override = default;
  virtual Class* getClass() const;
  virtual int available();
  virtual void close();
  virtual void mark(int readLimit);
  virtual bool markSupported();
  // The next byte as 0 ... 255, or -1 at the end.
  virtual int read() = 0;
  // Up to len bytes; the count stored, or -1 when the stream was already at its end.
  virtual int read(signed char* buf, int len);
  virtual void reset();
  virtual long skip(long n);
  virtual long getPosition();
  virtual bool seek(long offset, int whence);
  virtual long size();

  int read(array<signed char>& a, int off, int len) { return read(&a[off], len); }
  int read(array<signed char>& a) { return read(a, 0, a.length); }
};

class OutputStream : public Object {
 public:
  ~OutputStream() override = default;
  virtual Class* getClass() const;
  virtual void write(unsigned char b) = 0;
  virtual void write(array<signed char>& a);
  virtual void write(array<signed char>& a, int offset, int length);
  virtual void write(void const* data, int length);
  virtual bool close();

  // Opens a save in the Documents folder for writing; lives with the file streams.
  static OutputStream* getResourceAsStream(String* name);
};

// The seek rule of the runtime's input streams of known size: whence 0, 1 or 2 counts offset from
// the start, the current position or the end. The stream moves to the target clamped to
// [0, size] (a sum past the range of long saturates rather than wrapping round into the data), and
// the seek succeeds only when the target itself was inside. valid is false for another whence.
struct SeekTarget {
  bool valid = false;
  long position = 0;
  bool inside = false;
};
SeekTarget seekTarget(long offset, int whence, long position, long size);

using InputStreamClass = NamedClass<"java.io.InputStream">;
using OutputStreamClass = NamedClass<"java.io.OutputStream">;

}  // namespace midp
