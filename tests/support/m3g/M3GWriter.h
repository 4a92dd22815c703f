#pragma once
// Writes .m3g files for tests: little-endian fields, objects framed by type and length, sections
// with their lengths and Adler-32 checksum, and gzip wrapping with the optional header fields.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace m3gtest {

using ByteVector = std::vector<unsigned char>;

// One object's data, written field by field in file order.
class Fields {
 public:
  Fields& u8(int v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  Fields& boolean(bool v) { return u8(v ? 1 : 0); }
  Fields& u16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  Fields& i32(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) u8(static_cast<int>((u >> (8 * i)) & 0xFF));
    return *this;
  }
  Fields& be32(int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 3; i >= 0; --i) u8(static_cast<int>((u >> (8 * i)) & 0xFF));
    return *this;
  }
  Fields& f32(float v) {
    int32_t bits;
    std::memcpy(&bits, &v, 4);
    return i32(bits);
  }
  Fields& vec3(float x, float y, float z) { return f32(x).f32(y).f32(z); }
  Fields& matrix(float const* m) {
    for (int i = 0; i < 16; ++i) f32(m[i]);
    return *this;
  }
  Fields& raw(ByteVector const& bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
  }

  // Shared parts with the plainest values: user ID, animation tracks, no user parameters.
  Fields& object3D(int userID = 0, std::initializer_list<int> tracks = {}) {
    i32(userID).i32(static_cast<int32_t>(tracks.size()));
    for (int t : tracks) i32(t);
    return i32(0);
  }
  // No component and no general transform.
  Fields& transformable(int userID = 0) { return object3D(userID).boolean(false).boolean(false); }
  // Rendering and picking on, the given alpha byte and scope, no alignment.
  Fields& node(int userID = 0, int alpha = 255, int32_t scope = -1) {
    return transformable(userID).boolean(true).boolean(true).u8(alpha).be32(scope).boolean(false);
  }

  ByteVector b;
};

class M3GWriter {
 public:
  // Object types of the format.
  enum Type : int {
    kHeader = 0,
    kAnimationController = 1,
    kAnimationTrack = 2,
    kAppearance = 3,
    kBackground = 4,
    kCamera = 5,
    kCompositingMode = 6,
    kFog = 7,
    kPolygonMode = 8,
    kGroup = 9,
    kImage2D = 10,
    kTriangleStripArray = 11,
    kLight = 12,
    kMaterial = 13,
    kMesh = 14,
    kMorphingMesh = 15,
    kSkinnedMesh = 16,
    kTexture2D = 17,
    kSprite3D = 18,
    kKeyframeSequence = 19,
    kVertexArray = 20,
    kVertexBuffer = 21,
    kWorld = 22,
    kExternalReference = 255,
  };

  static ByteVector identifier() {
    return {0xAB, 0x4A, 0x53, 0x52, 0x31, 0x38, 0x34, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
  }

  // Appends an object to the current section; answers its index in the file (the first is 1).
  int add(int type, Fields const& data) {
    ByteVector& s = m_sections.back();
    s.push_back(static_cast<unsigned char>(type));
    Fields len;
    len.i32(static_cast<int32_t>(data.b.size()));
    s.insert(s.end(), len.b.begin(), len.b.end());
    s.insert(s.end(), data.b.begin(), data.b.end());
    return ++m_count;
  }
  int header() {
    Fields f;
    f.u8(1).u8(0).boolean(false).i32(0).i32(0).raw({'t', 'e', 's', 't', 0});
    return add(kHeader, f);
  }
  // Later objects go into a new section.
  void newSection() { m_sections.emplace_back(); }
  int count() const { return m_count; }

  // The identifier and every section with lengths and checksum (a wrong one when asked).
  ByteVector file(bool wrongChecksum = false) const {
    ByteVector out = identifier();
    for (ByteVector const& objects : m_sections) {
      Fields s;
      s.u8(0).i32(static_cast<int32_t>(objects.size() + 13)).i32(static_cast<int32_t>(objects.size()));
      s.raw(objects);
      uLong sum = adler32(adler32(0, nullptr, 0), s.b.data(), static_cast<uInt>(s.b.size()));
      s.i32(static_cast<int32_t>(wrongChecksum ? sum ^ 0x5A5A5A5Au : sum));
      out.insert(out.end(), s.b.begin(), s.b.end());
    }
    return out;
  }

 private:
  std::vector<ByteVector> m_sections{1};
  int m_count = 0;
};

// Gzip member around `content`, with the optional name, comment and extra fields.
struct GzipOptions {
  std::string name;
  std::string comment;
  ByteVector extra;
  bool headerCrc = false;
};

inline ByteVector gzipWrap(ByteVector const& content, GzipOptions const& options = {}) {
  int flags = (options.headerCrc ? 2 : 0) | (!options.extra.empty() ? 4 : 0) |
              (!options.name.empty() ? 8 : 0) | (!options.comment.empty() ? 16 : 0);
  ByteVector out = {0x1F, 0x8B, 8, static_cast<unsigned char>(flags), 0, 0, 0, 0, 0, 3};
  if (!options.extra.empty()) {
    out.push_back(static_cast<unsigned char>(options.extra.size() & 0xFF));
    out.push_back(static_cast<unsigned char>(options.extra.size() >> 8));
    out.insert(out.end(), options.extra.begin(), options.extra.end());
  }
  for (std::string const* text : {&options.name, &options.comment}) {
    if (text->empty()) continue;
    out.insert(out.end(), text->begin(), text->end());
    out.push_back(0);
  }
  if (options.headerCrc) {
    uLong crc = crc32(0, out.data(), static_cast<uInt>(out.size()));
    out.push_back(static_cast<unsigned char>(crc & 0xFF));
    out.push_back(static_cast<unsigned char>((crc >> 8) & 0xFF));
  }
  z_stream zs{};
  deflateInit2(&zs, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  ByteVector packed(deflateBound(&zs, static_cast<uLong>(content.size())) + 16);
  zs.next_in = const_cast<unsigned char*>(content.data());
  zs.avail_in = static_cast<uInt>(content.size());
  zs.next_out = packed.data();
  zs.avail_out = static_cast<uInt>(packed.size());
  deflate(&zs, Z_FINISH);
  packed.resize(zs.total_out);
  deflateEnd(&zs);
  out.insert(out.end(), packed.begin(), packed.end());
  uLong crc = crc32(0, content.data(), static_cast<uInt>(content.size()));
  Fields trailer;
  trailer.i32(static_cast<int32_t>(crc)).i32(static_cast<int32_t>(content.size()));
  out.insert(out.end(), trailer.b.begin(), trailer.b.end());
  return out;
}

}  // namespace m3gtest
