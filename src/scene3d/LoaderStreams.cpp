#include "scene3d/LoaderStreams.h"

#include <cstring>
#include <initializer_list>

namespace m3g {

namespace {

constexpr int kInflateOK = 0;
constexpr int kInflateStreamEnd = 1;
constexpr int kNoFlush = 0;
// Reads of at least this much skip the output buffer: inflate writes them in place, where a
// copy out of the buffer would touch every byte once more.
constexpr int kDirectMinimum = 2048;

}  // namespace

// Chunk stream.

int ChunkInputStream::read() {
  if (m_position >= m_limit) return -1;
  ++m_position;
  return m_inner->read();
}

int ChunkInputStream::read(signed char* buffer, int length) {
  if (m_position >= m_limit) return -1;
  int want = length < m_limit - m_position ? length : m_limit - m_position;
  int got = m_inner->read(buffer, want);
  if (got > 0) m_position += got;
  return got;
}

long ChunkInputStream::skip(long n) {
  long left = m_limit - m_position;
  long want = n < left ? n : left;
  if (want <= 0) return 0;
  long done = m_inner->skip(want);
  if (done > 0) m_position += static_cast<int>(done);
  return done;
}

// Gzip wrapper.

bool GZipStreamBasic::gzopen(midp::DataInputStream* source) {
  if (m_source) gzclose();
  if (!source || source->available() < 10) return false;
  if (source->read() != 0x1F || source->read() != 0x8B || source->read() != 8) return false;
  int flags = source->read();
  if (flags < 0) return false;
  source->skip(6);
  if (flags & 4) {
    int lo = source->read();
    int hi = source->read();
    if (lo < 0 || hi < 0) return false;
    source->skip(lo | (hi << 8));
  }
  for (int bit : {8, 16}) {
    if (!(flags & bit)) continue;
    for (;;) {
      int b = source->read();
      if (b <= 0) break;
    }
  }
  if (flags & 2) source->skip(2);
  if (source->available() <= 0) return false;
  m_zstream = z_stream_port{};
  if (inflateInit2__port(&m_zstream, -15, "1.2.3", static_cast<int>(sizeof m_zstream)) != kInflateOK)
    return false;
  m_input = new unsigned char[kBufferSize];
  m_output = new unsigned char[kBufferSize];
  m_source = source;
  m_readPosition = 0;
  m_count = 0;
  m_end = false;
  decompressBlock();
  return true;
}

void GZipStreamBasic::gzclose() {
  delete[] m_input;
  delete[] m_output;
  m_input = nullptr;
  m_output = nullptr;
  if (m_source) inflateEnd_port(&m_zstream);
  m_source = nullptr;
  m_zstream = z_stream_port{};
  m_readPosition = 0;
  m_count = 0;
  m_end = true;
}

void GZipStreamBasic::decompressBlock() {
  m_count = inflateInto(m_output, m_bufferSize);
  m_readPosition = 0;
}

int GZipStreamBasic::inflateInto(unsigned char* out, int capacity) {
  if (m_end || !m_source) return 0;
  if (m_zstream.avail_in == 0) {
    int n = m_source->available();
    if (n <= 0) {
      m_end = true;
      return 0;
    }
    int got = m_source->read(reinterpret_cast<signed char*>(m_input), n < m_bufferSize ? n : m_bufferSize);
    if (got <= 0) {
      m_end = true;
      return 0;
    }
    m_zstream.next_in = m_input;
    m_zstream.avail_in = static_cast<uint32_t>(got);
  }
  m_zstream.next_out = out;
  m_zstream.avail_out = static_cast<uint32_t>(capacity);
  uint32_t inBefore = m_zstream.avail_in;
  int rc = inflate_port(&m_zstream, kNoFlush);
  int count = capacity - static_cast<int>(m_zstream.avail_out);
  // Anything but progress ends the stream: retrying corrupt input would never finish.
  if (rc == kInflateStreamEnd || (rc != kInflateOK) || (count == 0 && m_zstream.avail_in == inBefore))
    m_end = true;
  return count;
}

bool GZipStreamBasic::refill() {
  while (m_readPosition >= m_count) {
    if (m_end) return false;
    decompressBlock();
  }
  return true;
}

int GZipStreamBasic::available() { return refill() ? m_count - m_readPosition : 0; }

int GZipStreamBasic::read() {
  if (!refill()) return -1;
  return m_output[m_readPosition++];
}

int GZipStreamBasic::read(signed char* buffer, int length) {
  int done = 0;
  while (done < length) {
    // A large read with nothing buffered inflates straight into the caller's memory.
    if (m_readPosition >= m_count && length - done >= kDirectMinimum) {
      if (m_end) break;
      done += inflateInto(reinterpret_cast<unsigned char*>(buffer + done), length - done);
      continue;
    }
    if (!refill()) return done > 0 ? done : -1;
    int n = m_count - m_readPosition;
    if (n > length - done) n = length - done;
    std::memcpy(buffer + done, m_output + m_readPosition, static_cast<size_t>(n));
    m_readPosition += n;
    done += n;
  }
  return done > 0 || length <= 0 ? done : -1;
}

long GZipStreamBasic::skip(long n) {
  long done = 0;
  while (done < n) {
    if (!refill()) break;
    long step = m_count - m_readPosition;
    if (step > n - done) step = n - done;
    m_readPosition += static_cast<int>(step);
    done += step;
  }
  return done;
}

// Value readers.

int32_t reverseBytes(int32_t value) {
  return static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(value)));
}
int16_t reverseBytes(int16_t value) {
  return static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(value)));
}
int readIntLE(midp::DataInputStream& in) { return reverseBytes(static_cast<int32_t>(in.readInt())); }
float readFloatLE(midp::DataInputStream& in) {
  int32_t bits = readIntLE(in);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}
int readShortLE(midp::DataInputStream& in) { return reverseBytes(static_cast<int16_t>(in.readShort())); }
int readUShortLE(midp::DataInputStream& in) {
  return static_cast<uint16_t>(reverseBytes(static_cast<int16_t>(in.readShort())));
}

}  // namespace m3g
