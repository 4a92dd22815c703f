#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "apple/zlib/ZlibShim.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Text-like data with long repeats and some noise, so the stream has both literals and matches.
Bytes sample(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  static char const* const words[] = {"runner ", "rooftop ", "zip line ", "helicopter ", "bag ", "\n"};
  Bytes out;
  while (out.size() < n) {
    if (rng() % 7 == 0) {
      out.push_back(static_cast<unsigned char>(rng()));
    } else {
      char const* w = words[rng() % 6];
      out.insert(out.end(), w, w + std::strlen(w));
    }
  }
  out.resize(n);
  return out;
}

Bytes deflateWith(Bytes const& data, int windowBits) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes out(deflateBound(&zs, data.size()) + 16);
  zs.next_in = const_cast<unsigned char*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

struct Step {
  int rc;
  unsigned availIn, availOut, consumed, produced;
  int dataType;
  unsigned adler;
  bool operator==(Step const&) const = default;
};

// Feeds the compressed bytes inChunk at a time into outChunk-sized output windows, through zlib
// itself or through the shim, and records every call.
template <bool Shim>
std::vector<Step> run(Bytes const& compressed, int windowBits, std::size_t inChunk, std::size_t outChunk,
                      Bytes& output) {
  std::vector<Step> steps;
  output.clear();
  Bytes window(outChunk);
  std::size_t fed = 0;
  z_stream_port game{};
  z_stream zs{};
  if constexpr (Shim) {
    game.next_in = const_cast<unsigned char*>(compressed.data());
    EXPECT_EQ(inflateInit2__port(&game, windowBits, "1.2.5", 56), Z_OK);
  } else {
    EXPECT_EQ(inflateInit2(&zs, windowBits), Z_OK);
  }
  int rc = Z_OK;
  for (int guard = 0; rc == Z_OK && guard < 10000000; ++guard) {
    std::size_t const give = std::min(inChunk, compressed.size() - fed);
    unsigned char* in = const_cast<unsigned char*>(compressed.data()) + fed;
    Step s{};
    if constexpr (Shim) {
      game.next_in = in;
      game.avail_in = static_cast<std::uint32_t>(give);
      game.next_out = window.data();
      game.avail_out = static_cast<std::uint32_t>(outChunk);
      std::uint32_t const inBefore = game.total_in, outBefore = game.total_out;
      rc = inflate_port(&game, Z_NO_FLUSH);
      s = {rc,
           game.avail_in,
           game.avail_out,
           game.total_in - inBefore,
           game.total_out - outBefore,
           game.data_type,
           game.adler};
      EXPECT_EQ(game.next_in, in + s.consumed);
      EXPECT_EQ(game.next_out, window.data() + s.produced);
    } else {
      zs.next_in = in;
      zs.avail_in = static_cast<uInt>(give);
      zs.next_out = window.data();
      zs.avail_out = static_cast<uInt>(outChunk);
      rc = inflate(&zs, Z_NO_FLUSH);
      s = {rc,
           zs.avail_in,
           zs.avail_out,
           static_cast<unsigned>(give - zs.avail_in),
           static_cast<unsigned>(outChunk - zs.avail_out),
           zs.data_type,
           static_cast<unsigned>(zs.adler)};
    }
    steps.push_back(s);
    fed += s.consumed;
    output.insert(output.end(), window.begin(), window.begin() + s.produced);
    if (rc == Z_BUF_ERROR && give == 0) break;
    if (rc == Z_BUF_ERROR) rc = Z_OK;
  }
  if constexpr (Shim) {
    EXPECT_EQ(game.total_in, fed);
    EXPECT_EQ(game.total_out, output.size());
    EXPECT_EQ(inflateEnd_port(&game), Z_OK);
  } else {
    inflateEnd(&zs);
  }
  return steps;
}

TEST(ZlibShim, InflatesInSmallChunksExactlyLikeZlib) {
  Bytes const data = sample(150000, 7);
  struct Wrap {
    char const* name;
    int bits;
  } const wraps[] = {{"raw", -15}, {"zlib", 15}, {"raw small window", -9}, {"gzip", 31}};
  struct Chunks {
    std::size_t in, out;
  } const chunks[] = {{1, 1}, {7, 13}, {64, 5}, {3, 4096}, {1 << 20, 1 << 20}};
  for (auto const& w : wraps) {
    Bytes const compressed = deflateWith(data, w.bits);
    for (auto const& c : chunks) {
      if (c.in == 1 && c.out == 1 && w.bits != -15) continue;  // the slowest mix once is enough
      SCOPED_TRACE(std::string(w.name) + " in " + std::to_string(c.in) + " out " + std::to_string(c.out));
      Bytes viaZlib, viaShim;
      auto const expected = run<false>(compressed, w.bits, c.in, c.out, viaZlib);
      auto const got = run<true>(compressed, w.bits, c.in, c.out, viaShim);
      EXPECT_EQ(got.back().rc, Z_STREAM_END);
      EXPECT_TRUE(got == expected) << "calls: " << got.size() << " vs " << expected.size();
      EXPECT_TRUE(viaShim == data);
    }
  }
}

TEST(ZlibShim, CorruptDataGivesZlibsOwnAnswer) {
  Bytes compressed = deflateWith(sample(5000, 3), 15);
  compressed[compressed.size() / 2] ^= 0x55;
  compressed[2] = 0xFF;  // an invalid block type right away
  Bytes a, b;
  auto const expected = run<false>(compressed, 15, 16, 64, a);
  auto const got = run<true>(compressed, 15, 16, 64, b);
  EXPECT_EQ(got.back().rc, Z_DATA_ERROR);
  EXPECT_TRUE(got == expected);
}

TEST(ZlibShim, UnknownRecordsAreRefusedAndLeftAlone) {
  z_stream_port game{};
  unsigned char in[4] = {1, 2, 3, 4}, out[4];
  game.next_in = in;
  game.avail_in = 4;
  game.next_out = out;
  game.avail_out = 4;
  game.total_in = 11;
  game.adler = 99;
  z_stream_port const before = game;
  EXPECT_EQ(inflate_port(&game, Z_NO_FLUSH), Z_STREAM_ERROR);
  EXPECT_EQ(inflateEnd_port(&game), Z_STREAM_ERROR);
  EXPECT_EQ(std::memcmp(&game, &before, sizeof game), 0);

  // A failed init leaves the record untouched and registers nothing.
  EXPECT_EQ(inflateInit2__port(&game, 3, "1.2.5", 56), Z_STREAM_ERROR);
  EXPECT_EQ(std::memcmp(&game, &before, sizeof game), 0);
  EXPECT_EQ(inflate_port(&game, Z_NO_FLUSH), Z_STREAM_ERROR);

  EXPECT_EQ(inflateInit2__port(&game, -15, "1.2.5", 56), Z_OK);
  EXPECT_EQ(game.total_in, 0u);
  EXPECT_EQ(game.total_out, 0u);
  EXPECT_EQ(game.msg, 0);
  // Initialising the same record again replaces its state.
  EXPECT_EQ(inflateInit2__port(&game, -15, "1.2.5", 56), Z_OK);
  EXPECT_EQ(inflateEnd_port(&game), Z_OK);
  EXPECT_EQ(inflateEnd_port(&game), Z_STREAM_ERROR);
  EXPECT_EQ(inflate_port(&game, Z_NO_FLUSH), Z_STREAM_ERROR);
  EXPECT_EQ(inflate_port(nullptr, Z_NO_FLUSH), Z_STREAM_ERROR);
  EXPECT_EQ(inflateEnd_port(nullptr), Z_STREAM_ERROR);
}

TEST(ZlibShim, RecordsInflateInParallel) {
  std::vector<std::thread> threads;
  std::vector<int> ok(6, 0);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t, &ok] {
      Bytes const data = sample(40000, 100 + t);
      Bytes const compressed = deflateWith(data, -15);
      Bytes out;
      for (int round = 0; round < 5; ++round) {
        auto const steps = run<true>(compressed, -15, 97, 211, out);
        ok[t] += steps.back().rc == Z_STREAM_END && out == data;
      }
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < 6; ++t) EXPECT_EQ(ok[t], 5) << t;
}

// More than 4 GiB out of one stream: the game's 32-bit total wraps while the data stays right.
TEST(ZlibShim, TotalOutWrapsPastFourGiB) {
  constexpr std::size_t kBlock = 1 << 20;
  constexpr std::size_t kBlocks = 4096 + 8;
  Bytes block(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) block[i] = static_cast<unsigned char>((i * 7) >> 9);
  // Each full flush ends byte-aligned with an empty history, so the piece can be repeated.
  z_stream zs{};
  ASSERT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes piece(deflateBound(&zs, kBlock) + 64), tail(64);
  zs.next_in = block.data();
  zs.avail_in = kBlock;
  zs.next_out = piece.data();
  zs.avail_out = static_cast<uInt>(piece.size());
  ASSERT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
  piece.resize(piece.size() - zs.avail_out);
  zs.next_out = tail.data();
  zs.avail_out = static_cast<uInt>(tail.size());
  ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  tail.resize(tail.size() - zs.avail_out);
  deflateEnd(&zs);

  z_stream_port game{};
  ASSERT_EQ(inflateInit2__port(&game, -15, "1.2.5", 56), Z_OK);
  Bytes out(kBlock);
  std::uint64_t produced = 0;
  int rc = Z_OK;
  for (std::size_t b = 0; b <= kBlocks && rc == Z_OK; ++b) {
    Bytes& in = b < kBlocks ? piece : tail;
    game.next_in = in.data();
    game.avail_in = static_cast<std::uint32_t>(in.size());
    while (rc == Z_OK && game.avail_in > 0) {
      game.next_out = out.data();
      game.avail_out = kBlock;
      rc = inflate_port(&game, Z_NO_FLUSH);
      std::size_t const got = kBlock - game.avail_out;
      if (got && b % 1024 == 1023) {
        ASSERT_EQ(std::memcmp(out.data(), block.data(), got), 0) << b;
      }
      produced += got;
    }
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(produced, std::uint64_t{kBlock} * kBlocks);
  EXPECT_EQ(game.total_out, static_cast<std::uint32_t>(produced));
  EXPECT_LT(game.total_out, 1u << 30);  // it did wrap
  EXPECT_EQ(game.total_in, static_cast<std::uint32_t>(piece.size() * kBlocks + tail.size()));
  EXPECT_EQ(std::memcmp(out.data(), block.data(), kBlock - game.avail_out), 0);
  EXPECT_EQ(inflateEnd_port(&game), Z_OK);
}

}  // namespace
