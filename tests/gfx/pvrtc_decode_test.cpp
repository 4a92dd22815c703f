// PVRTC decoding on hand-built images whose pixels were worked out by hand, the size rules, the
// decoded-texture cache in the player folder, and the texture hash against published FNV-1a vectors.
#include "gfx/pvrtc/Pvrtc.h"

#include "apple/files/Files.h"
#include "pvrtc_fixture.h"

#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/wait/Fifos.h"

namespace {

using namespace pvrtcfix;
using port::gfx::decodePVRTCUncached;
using Px = std::array<int, 4>;

constexpr unsigned kRgb4 = 0x8C00, kRgb2 = 0x8C01, kRgba4 = 0x8C02, kRgba2 = 0x8C03;

Px at(const std::vector<unsigned char>& img, int width, int x, int y) {
  const unsigned char* p = img.data() + 4 * (static_cast<std::size_t>(y) * width + x);
  return {p[0], p[1], p[2], p[3]};
}

std::vector<unsigned char> decode(unsigned format, int w, int h, const Image& img) {
  std::vector<unsigned char> out;
  EXPECT_TRUE(decodePVRTCUncached(format, w, h, img.bytes.data(), img.size(), &out));
  EXPECT_EQ(out.size(), static_cast<std::size_t>(w * h * 4));
  return out;
}

const std::uint32_t kRedBlue = opaqueA(31, 0, 0) | opaqueB(0, 0, 31);

TEST(PvrtcDecode, FourBppCodesWeighTowardsColourB) {
  // Codes 0 to 3 weigh 0, 3, 5 and 8 eighths of the way from red to blue.
  Image img(4);
  img.fill(modulation4([](int px, int py) { return (px + py) % 4; }), kRedBlue);
  const Px byCode[4] = {{255, 0, 0, 255}, {159, 0, 96, 255}, {96, 0, 159, 255}, {0, 0, 255, 255}};
  const auto out = decode(kRgba4, 8, 8, img);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(out, 8, x, y), byCode[(x % 4 + y % 4) % 4]) << x << "," << y;
}

TEST(PvrtcDecode, PunchThroughAlphaOnlyWithAlphaFormats) {
  Image img(4);
  img.fill(modulation4([](int px, int py) { return (px + py) % 4; }), kRedBlue | 1u);
  // Mode 1: code 1 is half way, code 2 half way and transparent, code 3 all blue.
  const Px rgba[4] = {{255, 0, 0, 255}, {128, 0, 128, 255}, {128, 0, 128, 0}, {0, 0, 255, 255}};
  const auto withAlpha = decode(kRgba4, 8, 8, img);
  const auto opaque = decode(kRgb4, 8, 8, img);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const Px want = rgba[(x % 4 + y % 4) % 4];
      EXPECT_EQ(at(withAlpha, 8, x, y), want) << x << "," << y;
      EXPECT_EQ(at(opaque, 8, x, y), (Px{want[0], want[1], want[2], 255})) << x << "," << y;
    }
}

TEST(PvrtcDecode, EndpointColoursWiden) {
  struct Case {
    const char* what;
    std::uint32_t colour;
    Px a, b;
  };
  const Case cases[] = {
      {"opaque A: 5-bit red and green, 4-bit blue",
       opaqueA(31, 16, 9) | opaqueB(0, 0, 0),
       {255, 132, 156, 255},
       {0, 0, 0, 255}},
      {"translucent A: alpha 7 is 238",
       translucentA(7, 15, 0, 7) | opaqueB(1, 2, 31),
       {255, 0, 255, 238},
       {8, 16, 255, 255}},
      {"translucent A: 3-bit blue 3 is 107",
       translucentA(1, 1, 2, 3) | translucentB(3, 8, 4, 0),
       {17, 34, 107, 34},
       {136, 68, 0, 102}},
      {"translucent B at full",
       translucentA(0, 0, 0, 0) | translucentB(7, 15, 15, 15),
       {0, 0, 0, 0},
       {255, 255, 255, 238}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image allA(4), allB(4);
    allA.fill(0x00000000u, c.colour);
    allB.fill(0xFFFFFFFFu, c.colour);
    EXPECT_EQ(at(decode(kRgba4, 8, 8, allA), 8, 5, 6), c.a);
    EXPECT_EQ(at(decode(kRgba4, 8, 8, allB), 8, 5, 6), c.b);
    EXPECT_EQ(at(decode(kRgb4, 8, 8, allA), 8, 5, 6)[3], 255);
  }
  // Between two translucent endpoints: 3/8 of the way, alpha included.
  Image mid(4);
  mid.fill(0x55555555u, translucentA(7, 15, 0, 7) | translucentB(3, 8, 4, 0));
  EXPECT_EQ(at(decode(kRgba4, 8, 8, mid), 8, 1, 1), (Px{210, 26, 159, 187}));
}

TEST(PvrtcDecode, TwoBppDirectBits) {
  // Mode 0: one bit a pixel, 8 × 4 pixels a block.
  std::uint32_t w = 0;
  for (int py = 0; py < 4; ++py)
    for (int px = 0; px < 8; ++px)
      if ((px * py) % 3 == 1) w |= 1u << (8 * py + px);
  Image img(4);
  img.fill(w, kRedBlue);
  const auto out = decode(kRgba2, 16, 8, img);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(at(out, 16, x, y), ((x % 8) * (y % 4) % 3 == 1 ? Px{0, 0, 255, 255} : Px{255, 0, 0, 255}))
          << x << "," << y;
}

TEST(PvrtcDecode, TwoBppInterpolatedPixels) {
  // Mode 1: the even pixels of each block carry codes (here rows 0 and 2 all 3, rows 1 and 3 all
  // 0); the odd ones average their neighbours as bits 0 and 20 of the word choose.
  const Px red{255, 0, 0, 255}, blue{0, 0, 255, 255}, half{128, 0, 128, 255};
  struct Case {
    const char* what;
    std::uint32_t word;
    Px oddInEvenRows, oddInOddRows;
  };
  const Case cases[] = {
      {"four neighbours", 0x00FF00FEu, half, half},
      {"left and right", 0x00EF00FFu, blue, red},
      {"above and below", 0x00FF00FFu, red, blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image img(4);
    img.fill(c.word, kRedBlue | 1u);
    const auto out = decode(kRgb2, 16, 8, img);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool evenRow = (y % 4) % 2 == 0;
        const bool stored = ((x % 8) + (y % 4)) % 2 == 0;
        const Px want = stored ? (evenRow ? blue : red) : (evenRow ? c.oddInEvenRows : c.oddInOddRows);
        EXPECT_EQ(at(out, 16, x, y), want) << x << "," << y;
      }
  }
}

TEST(PvrtcDecode, EdgesTakeEndpointsFromTheOppositeSide) {
  // Block 0 (column 0, row 0) red, the other three black; every pixel is colour A interpolated.
  Image img(4);
  img.fill(0, opaqueA(0, 0, 0) | opaqueB(0, 0, 0));
  img.put(0, 0, opaqueA(31, 0, 0) | opaqueB(0, 0, 0));
  const auto out = decode(kRgb4, 8, 8, img);
  struct Probe {
    int x, y, red;
  };
  const Probe probes[] = {
      {2, 2, 255},  // the block's centre
      {4, 2, 128},  // half way to the next block
      {6, 2, 0},    // the next block's centre
      {0, 2, 128},  // first column: half from the last column of blocks
      {7, 2, 64},   // last column: a quarter from the first
      {2, 0, 128},  // first row
      {0, 0, 64},   // corner: a quarter from each of four blocks
      {1, 1, 143}, {7, 7, 16},
  };
  for (const Probe& p : probes) EXPECT_EQ(at(out, 8, p.x, p.y)[0], p.red) << p.x << "," << p.y;
}

TEST(PvrtcDecode, BlocksInTwiddledOrder) {
  struct Layout {
    unsigned format;
    int w, h, bx, by;
    std::vector<std::array<int, 3>> blocks;  // column, row, index in the file
  };
  const Layout layouts[] = {
      {kRgb4,
       16,
       8,
       4,
       2,
       {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}, {2, 0, 4}, {2, 1, 5}, {3, 0, 6}, {3, 1, 7}}},
      {kRgb4,
       8,
       16,
       2,
       4,
       {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}, {0, 2, 4}, {0, 3, 5}, {1, 2, 6}, {1, 3, 7}}},
      {kRgb4, 16, 16, 4, 4, {{1, 2, 6}, {2, 1, 9}, {3, 3, 15}, {3, 0, 10}, {0, 3, 5}, {1, 1, 3}}},
      {kRgb2, 32, 8, 4, 2, {{0, 1, 1}, {1, 0, 2}, {2, 1, 5}, {3, 0, 6}}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(testing::Message() << l.w << "x" << l.h << " format " << std::hex << l.format);
    Image img(l.bx * l.by);
    for (int i = 0; i < l.bx * l.by; ++i) img.put(i, 0, opaqueA(2 * i + 1, 0, 0));
    const auto out = decode(l.format, l.w, l.h, img);
    const int bw = l.format & 1 ? 8 : 4;
    for (const auto& [bx, by, index] : l.blocks) {
      const unsigned r5 = 2 * index + 1;
      EXPECT_EQ(at(out, l.w, bx * bw + bw / 2, by * 4 + 2)[0], static_cast<int>((r5 << 3) | (r5 >> 2)))
          << "block " << bx << "," << by;
    }
  }
}

TEST(PvrtcDecode, BlockCountsNotPowersOfTwoStayInsideTheData) {
  // 4 × 3 blocks: the twiddled order puts blocks (2, 2) and (3, 2) at 12 and 14, past the 12
  // blocks given. They read as empty blocks (transparent black), never from beyond the data.
  const std::uint32_t red = opaqueA(31, 0, 0) | opaqueB(31, 0, 0);
  Image img(12);
  img.fill(0, red);
  std::vector<unsigned char> exact(img.bytes);  // no slack after the data
  std::vector<unsigned char> out;
  ASSERT_TRUE(decodePVRTCUncached(kRgba4, 16, 12, exact.data(), static_cast<int>(exact.size()), &out));
  EXPECT_EQ(at(out, 16, 6, 10), (Px{255, 0, 0, 255}));
  EXPECT_EQ(at(out, 16, 10, 10), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(out, 16, 14, 10), (Px{0, 0, 0, 0}));
  EXPECT_EQ(at(out, 16, 14, 6), (Px{255, 0, 0, 255}));
  // The same with 2 bpp, 3 × 2 blocks (block (2, 1) lies at 5, inside).
  Image two(6);
  two.fill(0, red);
  exact = two.bytes;
  ASSERT_TRUE(decodePVRTCUncached(kRgba2, 24, 8, exact.data(), static_cast<int>(exact.size()), &out));
  EXPECT_EQ(at(out, 24, 20, 6), (Px{255, 0, 0, 255}));
}

TEST(PvrtcDecode, TooLittleDataAndOtherFormats) {
  struct Need {
    unsigned format;
    int w, h;
    int bytes;
  };
  const Need needs[] = {
      {kRgb4, 4, 4, 32},     {kRgba4, 4, 4, 32},   {kRgb2, 8, 8, 32}, {kRgba2, 16, 8, 32},
      {kRgba2, 32, 32, 256}, {kRgb4, 32, 32, 512}, {kRgb4, 1, 1, 32}, {kRgb4, 12, 4, 48},
      {kRgb2, 9, 4, 32},     {kRgb2, 24, 12, 72},
  };
  const std::vector<unsigned char> zeros(1024, 0);
  for (const Need& n : needs) {
    SCOPED_TRACE(testing::Message() << n.w << "x" << n.h << " format " << std::hex << n.format);
    EXPECT_EQ(port::gfx::pvrtcBytesNeeded(n.format, n.w, n.h), n.bytes);
    std::vector<unsigned char> out = {1, 2, 3};
    EXPECT_FALSE(decodePVRTCUncached(n.format, n.w, n.h, zeros.data(), n.bytes - 1, &out));
    EXPECT_FALSE(port::gfx::decodePVRTCTexture(n.format, n.w, n.h, zeros.data(), n.bytes - 1, &out));
    EXPECT_EQ(out, (std::vector<unsigned char>{1, 2, 3})) << "left alone";
    EXPECT_TRUE(decodePVRTCUncached(n.format, n.w, n.h, zeros.data(), n.bytes, &out));
    EXPECT_EQ(out.size(), static_cast<std::size_t>(n.w * n.h * 4));
  }
  std::vector<unsigned char> out = {7};
  EXPECT_FALSE(port::gfx::decodePVRTCTexture(kRgb4, 4, 4, nullptr, 32, &out));
  EXPECT_FALSE(port::gfx::decodePVRTCTexture(0x8D64, 4, 4, zeros.data(), 32, &out));
  EXPECT_FALSE(port::gfx::decodePVRTCTexture(0x8C04, 4, 4, zeros.data(), 32, &out));
  EXPECT_FALSE(port::gfx::decodePVRTCTexture(0x8BFF, 4, 4, zeros.data(), 32, &out));
  EXPECT_EQ(out, std::vector<unsigned char>{7});
}

TEST(PvrtcDecode, SizesNearTheTopOfIntNeedTheirFullData) {
  // A width or height from a damaged file must not wrap the block count round to a small one.
  const std::vector<unsigned char> zeros(64, 0);
  const int big = std::numeric_limits<int>::max();
  for (unsigned format : {kRgb4, kRgba2}) {
    SCOPED_TRACE(testing::Message() << std::hex << format);
    EXPECT_EQ(port::gfx::pvrtcBytesNeeded(format, big, 4),
              ((std::int64_t(big) + ((format & 1u) ? 7 : 3)) / ((format & 1u) ? 8 : 4)) * 2 * 8);
    EXPECT_GT(port::gfx::pvrtcBytesNeeded(format, big, big), std::int64_t(big));
    std::vector<unsigned char> out = {5};
    EXPECT_FALSE(decodePVRTCUncached(format, big, 4, zeros.data(), 64, &out));
    EXPECT_FALSE(decodePVRTCUncached(format, 4, big, zeros.data(), 64, &out));
    EXPECT_FALSE(port::gfx::decodePVRTCTexture(format, big, big, zeros.data(), 64, &out));
    EXPECT_EQ(out, std::vector<unsigned char>{5});
  }
  EXPECT_FALSE(decodePVRTCUncached(kRgb4, 4, 4, zeros.data(), 64, nullptr));
}

TEST(TextureHash, PublishedFnv1aVectors) {
  // FNV-1a 64 of a published test string: its first bytes as data, the last twelve as width,
  // height and format, each least significant byte first.
  auto le = [](const char* s) {
    return static_cast<int>(static_cast<unsigned char>(s[0]) | static_cast<unsigned char>(s[1]) << 8 |
                            static_cast<unsigned char>(s[2]) << 16 |
                            static_cast<unsigned>(static_cast<unsigned char>(s[3])) << 24);
  };
  struct Vector {
    const char* text;
    std::uint64_t hash;
  };
  const Vector vectors[] = {
      {"chongo was h", 0xf70a2ff589861368ull},
      {"chongo was here!\n", 0x46810940eff5f915ull},
      {"curds and whey\n", 0x1a0b44ccfe1385ecull},
      {"curds and wh", 0xb096f77096a39f34ull},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.text);
    const int n = static_cast<int>(std::strlen(v.text)) - 12;
    const char* tail = v.text + n;
    EXPECT_EQ(port::gfx::textureHash(v.text, n, le(tail), le(tail + 4), static_cast<unsigned>(le(tail + 8))),
              v.hash);
    if (n == 0) {
      EXPECT_EQ(
          port::gfx::textureHash(nullptr, 0, le(tail), le(tail + 4), static_cast<unsigned>(le(tail + 8))),
          v.hash);
    }
  }
  const unsigned char data[] = {1, 2, 3, 4};
  const auto base = port::gfx::textureHash(data, 4, 8, 8, kRgba4);
  EXPECT_NE(base, port::gfx::textureHash(data, 4, 8, 4, kRgba4));
  EXPECT_NE(base, port::gfx::textureHash(data, 4, 4, 8, kRgba4));
  EXPECT_NE(base, port::gfx::textureHash(data, 4, 8, 8, kRgb4));
  EXPECT_EQ(port::gfx::textureHash(data, -3, 8, 8, kRgba4), port::gfx::textureHash(data, 0, 8, 8, kRgba4));
}

// Every decode through the cache touches the player folder, which is fixed at its first use: point
// it at a fresh folder before any test runs.
const std::string g_home = playerHome();

class PvrtcCache : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(port::files::dataDir(), g_home + "/player"); }

  static std::string cachePath(const Image& img, int w, int h, unsigned format) {
    char name[64];
    std::snprintf(
        name, sizeof name, "%016llx_%dx%d_%x.rgba",
        static_cast<unsigned long long>(port::gfx::textureHash(img.bytes.data(), img.size(), w, h, format)),
        w, h, format);
    return port::files::dataDir() + "/cache/pvrtc/" + name;
  }
  static std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  static void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(PvrtcCache, DecodedOnceThenReadBack) {
  Image img(4);
  img.fill(modulation4([](int px, int) { return px; }), kRedBlue | 1u);
  std::vector<unsigned char> direct;
  ASSERT_TRUE(decodePVRTCUncached(kRgba4, 8, 8, img.bytes.data(), img.size(), &direct));

  std::vector<unsigned char> first;
  ASSERT_TRUE(port::gfx::decodePVRTCTexture(kRgba4, 8, 8, img.bytes.data(), img.size(), &first));
  EXPECT_EQ(first, direct);
  const std::string path = cachePath(img, 8, 8, kRgba4);
  EXPECT_NE(path.find("_8x8_8c02.rgba"), std::string::npos);
  EXPECT_EQ(fileBytes(path), direct) << "the cache file holds the decoded bytes and nothing else";
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
  struct stat st {};
  ASSERT_EQ(stat((port::files::dataDir() + "/cache/pvrtc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // A file of the right size is taken as it is, whatever it holds.
  const std::vector<unsigned char> planted(8 * 8 * 4, 0x5A);
  writeFile(path, planted);
  std::vector<unsigned char> second;
  ASSERT_TRUE(port::gfx::decodePVRTCTexture(kRgba4, 8, 8, img.bytes.data(), img.size(), &second));
  EXPECT_EQ(second, planted);

  // One byte short: decoded again and rewritten.
  writeFile(path, std::vector<unsigned char>(8 * 8 * 4 - 1, 0x5A));
  std::vector<unsigned char> third;
  ASSERT_TRUE(port::gfx::decodePVRTCTexture(kRgba4, 8, 8, img.bytes.data(), img.size(), &third));
  EXPECT_EQ(third, direct);
  EXPECT_EQ(fileBytes(path), direct);

  // The same bytes as another size or format are another cache entry.
  std::vector<unsigned char> other;
  ASSERT_TRUE(port::gfx::decodePVRTCTexture(kRgb4, 8, 8, img.bytes.data(), img.size(), &other));
  EXPECT_TRUE(std::filesystem::exists(cachePath(img, 8, 8, kRgb4)));
  EXPECT_EQ(fileBytes(path), direct);
}

TEST_F(PvrtcCache, TooLittleDataWritesNothing) {
  Image img(3);
  std::vector<unsigned char> out;
  EXPECT_FALSE(port::gfx::decodePVRTCTexture(kRgb4, 4, 4, img.bytes.data(), img.size(), &out));
  EXPECT_FALSE(std::filesystem::exists(cachePath(img, 4, 4, kRgb4)));
}

TEST_F(PvrtcCache, UnwritableCacheStillDecodes) {
  const std::string cache = port::files::dataDir() + "/cache";
  std::filesystem::remove_all(cache);
  writeFile(cache, {1});  // a file where the folder should be
  Image img(4);
  img.fill(0x12345678u, kRedBlue);
  std::vector<unsigned char> out, direct;
  ASSERT_TRUE(port::gfx::decodePVRTCTexture(kRgb4, 8, 8, img.bytes.data(), img.size(), &out));
  ASSERT_TRUE(decodePVRTCUncached(kRgb4, 8, 8, img.bytes.data(), img.size(), &direct));
  EXPECT_EQ(out, direct);
  EXPECT_TRUE(std::filesystem::is_regular_file(cache));

  // A folder "pvrtc" that is a file instead.
  std::filesystem::remove(cache);
  std::filesystem::create_directory(cache);
  writeFile(cache + "/pvrtc", {1});
  out.clear();
  ASSERT_TRUE(port::gfx::decodePVRTCTexture(kRgb4, 8, 8, img.bytes.data(), img.size(), &out));
  EXPECT_EQ(out, direct);
  std::filesystem::remove(cache + "/pvrtc");

  // A cache folder that is a link to a folder outside: nothing is made in the folder it names.
  const std::string outside = g_home + "/outside-cache";
  std::filesystem::remove_all(cache);
  std::filesystem::create_directories(outside);
  ASSERT_EQ(::symlink(outside.c_str(), cache.c_str()), 0);
  out.clear();
  ASSERT_TRUE(port::gfx::decodePVRTCTexture(kRgb4, 8, 8, img.bytes.data(), img.size(), &out));
  EXPECT_EQ(out, direct);
  EXPECT_TRUE(std::filesystem::is_empty(outside)) << "made in the folder the link names";
  std::filesystem::remove(cache);
}

// Whatever is planted at a cache entry's name (a FIFO, a device, a file far over the entry's size,
// a link to a file outside) is never waited on nor read whole: the texture is decoded again, the
// entry replaced by a plain file, and nothing outside the player folder changes.
TEST_F(PvrtcCache, WhatIsPlantedAtAnEntryIsDecodedAgain) {
  Image img(4);
  img.fill(modulation4([](int px, int py) { return px ^ py; }), kRedBlue);
  std::vector<unsigned char> direct;
  ASSERT_TRUE(decodePVRTCUncached(kRgba4, 8, 8, img.bytes.data(), img.size(), &direct));
  const std::string path = cachePath(img, 8, 8, kRgba4), outside = g_home + "/outside.rgba";
  const std::vector<unsigned char> theirs(8 * 8 * 4 + 1, 0x33);
  struct Case {
    const char* name;
    void (*plant)(const std::string& path, const std::string& outside);
  } const cases[] = {
      {"a FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to /dev/zero",
       [](const std::string& p, const std::string&) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
      {"a sparse file of 64 GiB",
       [](const std::string& p, const std::string&) {
         ASSERT_EQ(::truncate((writeFile(p, {}), p).c_str(), int64_t(64) << 30), 0);
       }},
      {"a link to a file outside",
       [](const std::string& p, const std::string& o) { ASSERT_EQ(::symlink(o.c_str(), p.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(port::gfx::decodePVRTCTexture(kRgba4, 8, 8, img.bytes.data(), img.size(), &direct));
    std::filesystem::remove(path);
    writeFile(outside, theirs);
    c.plant(path, outside);
    std::vector<unsigned char> out;
    EXPECT_TRUE(testsupport::returnsBesideFifos(
        [&] { EXPECT_TRUE(port::gfx::decodePVRTCTexture(kRgba4, 8, 8, img.bytes.data(), img.size(), &out)) << c.name; },
        {path}))
        << c.name << ": the decode waited on what was planted";
    EXPECT_EQ(out, direct) << c.name;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << c.name;
    EXPECT_EQ(fileBytes(path), direct) << c.name;
    EXPECT_EQ(fileBytes(outside), theirs) << c.name;
  }
}

}  // namespace
