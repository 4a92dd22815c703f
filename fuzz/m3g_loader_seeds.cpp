// Writes the seed corpus of the loader fuzzer from the tests' .m3g writer:
//   g++ -std=c++20 -Isrc -Itests fuzz/m3g_loader_seeds.cpp -lz -o /tmp/m3g_seeds && /tmp/m3g_seeds fuzz/seeds/m3g_loader
#include <cstdio>
#include <string>

#include "support/m3g/EveryTypeFile.h"
#include "support/m3g/M3GWriter.h"

namespace {

void save(std::string const& dir, char const* name, m3gtest::ByteVector const& bytes) {
  std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string dir = argv[1];
  using m3gtest::Fields;
  using m3gtest::M3GWriter;
  m3gtest::ByteVector every = m3gtest::everyTypeFile(false);
  save(dir, "every_type.m3g", every);
  save(dir, "every_type_gzip.m3g", m3gtest::gzipWrap(every, {"model.m3g", "seed", {1, 2, 3}, true}));
  M3GWriter small;
  small.header();
  small.add(M3GWriter::kGroup, Fields().node(2).i32(0));
  small.newSection();
  small.add(M3GWriter::kGroup, Fields().node(3).i32(1).i32(2));
  save(dir, "two_sections.m3g", small.file());
  save(dir, "two_sections_gzip.m3g", m3gtest::gzipWrap(small.file()));
  // Pixels that fill an image's first level exactly, large enough to inflate in place.
  Fields pixels;
  pixels.object3D(4).u8(99).boolean(false).i32(48).i32(32).i32(0).i32(48 * 32 * 3);
  for (int i = 0; i < 48 * 32 * 3; ++i) pixels.u8((i * 7) & 0xFF);
  M3GWriter image;
  image.header();
  image.add(M3GWriter::kImage2D, pixels);
  save(dir, "image_in_place_gzip.m3g", m3gtest::gzipWrap(image.file()));
  return 0;
}
