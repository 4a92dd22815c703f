#pragma once
// Inflate entry points for the game's gzip reader. Its stream record has 32-bit counters and
// checksum, unlike the z_stream of the zlib we link, so each record gets a private z_stream and
// the fields are copied across on every call.

#include <cstdint>

extern "C" {

struct z_stream_port {
  unsigned char* next_in;
  std::uint32_t avail_in;
  std::uint32_t total_in;
  unsigned char* next_out;
  std::uint32_t avail_out;
  std::uint32_t total_out;
  std::int32_t msg;
  std::int32_t state;
  std::int32_t zalloc;
  std::int32_t zfree;
  std::int32_t opaque;
  std::int32_t data_type;
  std::uint32_t adler;
  std::int32_t reserved;
};

// The version text and record size are the game's and are not used.
int inflateInit2__port(z_stream_port* strm, int windowBits, char const* version, int streamSize);
int inflate_port(z_stream_port* strm, int flush);
int inflateEnd_port(z_stream_port* strm);

}  // extern "C"
