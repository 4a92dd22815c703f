#pragma once
// The byte streams under the .m3g loader: a window of a known length on another stream, the raw
// inflate of a gzip member, and the little-endian value readers over the runtime's big-endian
// data stream.
#include <cstdint>

#include "apple/zlib/ZlibShim.h"
#include "runtime/stream/DataStream.h"

namespace m3g {

// A window of `limit` bytes on another stream, which it neither counts nor closes.
class ChunkInputStream : public midp::InputStream {
 public:
  ChunkInputStream(midp::InputStream* inner, int limit) : m_inner(inner), m_limit(limit < 0 ? 0 : limit) {}

  int available() override { return m_limit - m_position; }
  int read() override;
  int read(signed char* buffer, int length) override;
  long skip(long n) override;
  using midp::InputStream::read;

  int position() const { return m_position; }
  int limit() const { return m_limit; }

 private:
  midp::InputStream* m_inner;
  int m_limit;
  int m_position = 0;
};

// Raw inflate of one gzip member read from a data stream. The trailer is not checked; an inflate
// error ends the stream where it happened.
class GZipStreamBasic : public midp::InputStream {
 public:
  static constexpr int kBufferSize = 16384;

  GZipStreamBasic() = default;
  ~GZipStreamBasic() override { gzclose(); }

  int available() override;
  int read() override;
  int read(signed char* buffer, int length) override;
  long skip(long n) override;
  using midp::InputStream::read;

  // Reads the gzip header from `source` (not counted) and primes the output buffer.
  bool gzopen(midp::DataInputStream* source);
  virtual void gzclose();
  void decompressBlock();

 private:
  // False once the output is used up and nothing more will come.
  bool refill();
  // One inflate step into `out`: the bytes it gave (0 at the end, which sets the end flag).
  int inflateInto(unsigned char* out, int capacity);

  midp::DataInputStream* m_source = nullptr;
  z_stream_port m_zstream{};
  int m_bufferSize = kBufferSize;
  unsigned char* m_input = nullptr;
  unsigned char* m_output = nullptr;
  int m_readPosition = 0;
  int m_count = 0;
  bool m_end = false;
};

int32_t reverseBytes(int32_t value);
int16_t reverseBytes(int16_t value);
int readIntLE(midp::DataInputStream& in);
float readFloatLE(midp::DataInputStream& in);
int readShortLE(midp::DataInputStream& in);
int readUShortLE(midp::DataInputStream& in);

}  // namespace m3g
