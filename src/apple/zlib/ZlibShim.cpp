#include "apple/zlib/ZlibShim.h"

#include <zlib.h>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<z_stream_port const*, std::unique_ptr<z_stream>> streams;
};

Registry& registry() {
  static Registry r;
  return r;
}

z_stream* lookup(z_stream_port const* strm) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.streams.find(strm);
  return it == r.streams.end() ? nullptr : it->second.get();
}

}  // namespace

extern "C" int inflateInit2__port(z_stream_port* strm, int windowBits, char const*, int) {
  if (!strm) return Z_STREAM_ERROR;
  auto zs = std::make_unique<z_stream>();
  *zs = z_stream{};
  zs->next_in = strm->next_in;
  zs->avail_in = strm->avail_in;
  int rc = inflateInit2_(zs.get(), windowBits, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
  if (rc != Z_OK) return rc;
  strm->total_in = 0;
  strm->total_out = 0;
  strm->msg = 0;
  std::unique_ptr<z_stream> previous;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto& slot = r.streams[strm];
    previous = std::move(slot);
    slot = std::move(zs);
  }
  // A record initialised twice without an end: the older state is dropped, not leaked.
  if (previous) inflateEnd(previous.get());
  return Z_OK;
}

extern "C" int inflate_port(z_stream_port* strm, int flush) {
  z_stream* zs = strm ? lookup(strm) : nullptr;
  if (!zs) return Z_STREAM_ERROR;
  zs->next_in = strm->next_in;
  zs->avail_in = strm->avail_in;
  zs->next_out = strm->next_out;
  zs->avail_out = strm->avail_out;
  std::uint32_t const inBefore = strm->avail_in;
  std::uint32_t const outBefore = strm->avail_out;
  int rc = inflate(zs, flush);
  strm->total_in += inBefore - static_cast<std::uint32_t>(zs->avail_in);
  strm->total_out += outBefore - static_cast<std::uint32_t>(zs->avail_out);
  strm->next_in = zs->next_in;
  strm->avail_in = zs->avail_in;
  strm->next_out = zs->next_out;
  strm->avail_out = zs->avail_out;
  strm->data_type = zs->data_type;
  strm->adler = static_cast<std::uint32_t>(zs->adler);
  return rc;
}

extern "C" int inflateEnd_port(z_stream_port* strm) {
  std::unique_ptr<z_stream> zs;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.streams.find(strm);
    if (it == r.streams.end()) return Z_STREAM_ERROR;
    zs = std::move(it->second);
    r.streams.erase(it);
  }
  return inflateEnd(zs.get());
}
