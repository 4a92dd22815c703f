#include "runtime/stream/Stream.h"

#include <climits>

#include "runtime/lang/String.h"

namespace midp {

Class* InputStream::getClass() const { return new InputStreamClass(); }
int InputStream::available() { return 0; }
void InputStream::close() {}
void InputStream::mark(int) {}
bool InputStream::markSupported() { return false; }
void InputStream::reset() {}
long InputStream::getPosition() { return -1; }
bool InputStream::seek(long, int) { return false; }
long InputStream::size() { return 0; }

int InputStream::read(signed char* buf, int len) {
  int stored = 0;
  for (; stored < len; ++stored) {
    int const b = read();
    if (b == -1) return stored == 0 ? -1 : stored;
    buf[stored] = static_cast<signed char>(b);
  }
  return stored;
}

long InputStream::skip(long n) {
  long done = 0;
  while (done < n && read() != -1) ++done;
  return done;
}

Class* OutputStream::getClass() const { return new OutputStreamClass(); }

void OutputStream::write(array<signed char>& a) { write(a, 0, a.length); }

void OutputStream::write(array<signed char>& a, int offset, int length) {
  for (int i = 0; i < length; ++i) write(static_cast<unsigned char>(a[offset + i]));
}

void OutputStream::write(void const* data, int length) {
  auto const* bytes = static_cast<unsigned char const*>(data);
  for (int i = 0; i < length; ++i) write(bytes[i]);
}

bool OutputStream::close() { return true; }

SeekTarget seekTarget(long offset, int whence, long position, long size) {
  SeekTarget t;
  long base;
  switch (whence) {
    case 0:
      base = 0;
      break;
    case 1:
      base = position;
      break;
    case 2:
      base = size;
      break;
    default:
      return t;
  }
  long target;
  if (__builtin_add_overflow(base, offset, &target)) target = offset > 0 ? LONG_MAX : LONG_MIN;
  t.valid = true;
  t.inside = target >= 0 && target <= size;
  t.position = target < 0 ? 0 : (target > size ? size : target);
  return t;
}

}  // namespace midp
