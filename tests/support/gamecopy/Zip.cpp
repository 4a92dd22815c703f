#include "support/gamecopy/Zip.h"

#include <zlib.h>

#include <cstdio>

namespace gamecopy {

namespace {

void le(std::string& out, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

constexpr uint32_t kFull = 0xFFFFFFFFu;

}  // namespace

std::string deflateRaw(std::string_view data, int level) {
  z_stream zs{};
  deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

uint32_t crc32Of(std::string_view data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<Bytef const*>(data.data()), static_cast<uInt>(data.size())));
}

void ZipWriter::add(std::string const& name, std::string_view data, ZipEntryOptions const& options) {
  Entry e;
  e.name = name;
  e.size = data.size();
  e.crc = crc32Of(data);
  e.options = options;
  if (options.deflate) {
    e.method = 8;
    e.packed = deflateRaw(data, options.level);
  } else {
    e.method = 0;
    e.packed = std::string(data);
  }
  entries_.push_back(std::move(e));
}

void ZipWriter::addFolder(std::string const& name) {
  ZipEntryOptions o;
  o.deflate = false;
  add(name.empty() || name.back() != '/' ? name + "/" : name, {}, o);
}

std::string ZipWriter::bytes() const {
  std::string out;
  std::string central;
  for (auto const& e : entries_) {
    auto const& o = e.options;
    uint64_t offset = out.size();
    uint32_t crc = o.crc.value_or(e.crc);
    uint64_t size = o.size.value_or(e.size);
    uint64_t packed = o.packedSize.value_or(e.packed.size());
    uint16_t method = o.method.value_or(e.method);
    uint16_t flags = (o.dataDescriptor ? 0x0008 : 0) | 0x0800;
    uint16_t version = o.zip64Extra ? 45 : 20;

    std::string localExtra;
    if (o.zip64Extra) {
      le(localExtra, 1, 2);
      le(localExtra, 16, 2);
      le(localExtra, o.dataDescriptor ? 0 : size, 8);
      le(localExtra, o.dataDescriptor ? 0 : packed, 8);
    }
    le(out, 0x04034b50, 4);
    le(out, version, 2);
    le(out, flags, 2);
    le(out, method, 2);
    le(out, 0x6000, 2);  // 12:00:00
    le(out, 0x5A21, 2);  // 2025-01-01
    le(out, o.dataDescriptor ? 0 : crc, 4);
    le(out, o.zip64Extra ? kFull : o.dataDescriptor ? 0 : packed, 4);
    le(out, o.zip64Extra ? kFull : o.dataDescriptor ? 0 : size, 4);
    le(out, e.name.size(), 2);
    le(out, localExtra.size(), 2);
    out += e.name;
    out += localExtra;
    out += e.packed;
    if (o.dataDescriptor) {
      le(out, 0x08074b50, 4);
      le(out, crc, 4);
      le(out, packed, o.zip64Extra ? 8 : 4);
      le(out, size, o.zip64Extra ? 8 : 4);
    }

    uint64_t cdOffset = o.offset.value_or(offset);
    std::string extra;
    if (o.zip64Extra) {
      le(extra, 1, 2);
      le(extra, 24, 2);
      le(extra, size, 8);
      le(extra, packed, 8);
      le(extra, cdOffset, 8);
    }
    le(central, 0x02014b50, 4);
    le(central, o.madeBy.value_or(0x0314), 2);  // made on Unix unless told otherwise
    le(central, version, 2);
    le(central, flags, 2);
    le(central, method, 2);
    le(central, 0x6000, 2);
    le(central, 0x5A21, 2);
    le(central, crc, 4);
    le(central, o.zip64Extra ? kFull : packed, 4);
    le(central, o.zip64Extra ? kFull : size, 4);
    le(central, e.name.size(), 2);
    le(central, extra.size(), 2);
    le(central, 0, 2);  // comment
    le(central, 0, 2);  // disk
    le(central, 0, 2);  // internal attributes
    bool folder = !e.name.empty() && e.name.back() == '/';
    le(central, folder ? 0x41ED0010u : o.mode << 16, 4);
    le(central, o.zip64Extra ? kFull : cdOffset, 4);
    central += e.name;
    central += extra;
  }
  out += gap_;
  uint64_t cdStart = out.size();
  out += central;
  uint64_t n = entries_.size();
  if (zip64_) {
    uint64_t recordPos = out.size();
    le(out, 0x06064b50, 4);
    le(out, 44, 8);
    le(out, 45, 2);
    le(out, 45, 2);
    le(out, 0, 4);
    le(out, 0, 4);
    le(out, n, 8);
    le(out, n, 8);
    le(out, central.size(), 8);
    le(out, cdStart, 8);
    le(out, 0x07064b50, 4);
    le(out, 0, 4);
    le(out, recordPos, 8);
    le(out, 1, 4);
  }
  le(out, 0x06054b50, 4);
  le(out, 0, 2);
  le(out, 0, 2);
  le(out, zip64_ ? 0xFFFF : n, 2);
  le(out, zip64_ ? 0xFFFF : n, 2);
  le(out, zip64_ ? kFull : central.size(), 4);
  le(out, zip64_ ? kFull : cdStart, 4);
  le(out, comment_.size(), 2);
  out += comment_;
  return out;
}

bool ZipWriter::writeTo(std::string const& path) const {
  std::string b = bytes();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace gamecopy
