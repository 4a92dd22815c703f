// Pictures decoded into RGBA, made by Debian's encoders (cjpeg, cwebp) and compared with their own
// decoders (djpeg, dwebp).
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gfx/png/Png.h"
#include "orvo/Image.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/memory/ChildPeak.h"
#include "support/pictures/OneColourJpeg.h"
#include "support/child/Start.h"

namespace online = port::online;

namespace {

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

bool decode(const std::string& bytes, Picture* p) { return online::decodeImage(bytes, &p->width, &p->height, &p->pixels); }

int run(const std::string& command) {
  return testsupport::runCommand((command + " >/dev/null 2>&1").c_str());
}

// A test pattern: colour gradients with a soft alpha ramp.
std::vector<uint8_t> pattern(int w, int h) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
      p[2] = static_cast<uint8_t>((x + y) * 7);
      p[3] = static_cast<uint8_t>(40 + (x * 200) / (w > 1 ? w : 1));
    }
  return rgba;
}

std::string pnm(int w, int h, bool grey) {
  const auto rgba = pattern(w, h);
  std::string out = std::string(grey ? "P5\n" : "P6\n") + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (size_t i = 0; i < rgba.size(); i += 4) {
    if (grey)
      out.push_back(static_cast<char>(rgba[i]));
    else
      out.append(reinterpret_cast<const char*>(&rgba[i]), 3);
  }
  return out;
}

// The pixels of a PPM, PGM or RGB_ALPHA PAM as RGBA.
bool readNetpbm(const std::string& bytes, Picture* p) {
  int w = 0, h = 0, depth = 3, consumed = 0;
  const bool pam = bytes.compare(0, 2, "P7") == 0;
  if (pam) {
    const size_t end = bytes.find("ENDHDR\n");
    if (end == std::string::npos) return false;
    const std::string head = bytes.substr(0, end);
    std::sscanf(head.c_str() + head.find("WIDTH"), "WIDTH %d", &w);
    std::sscanf(head.c_str() + head.find("HEIGHT"), "HEIGHT %d", &h);
    std::sscanf(head.c_str() + head.find("DEPTH"), "DEPTH %d", &depth);
    consumed = static_cast<int>(end + 7);
  } else {
    int max = 0;
    if (std::sscanf(bytes.c_str(), "P%*d %d %d %d%n", &w, &h, &max, &consumed) != 3) return false;
    ++consumed;
    depth = bytes[1] == '5' ? 1 : 3;
  }
  if (bytes.size() < static_cast<size_t>(consumed) + static_cast<size_t>(w) * h * depth) return false;
  p->width = w;
  p->height = h;
  p->pixels.clear();
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data()) + consumed;
  for (int i = 0; i < w * h; ++i, s += depth) {
    const uint8_t r = s[0], g = depth >= 3 ? s[1] : s[0], b = depth >= 3 ? s[2] : s[0];
    p->pixels.insert(p->pixels.end(), {r, g, b, depth == 4 ? s[3] : uint8_t(255)});
  }
  return true;
}

std::string pngChunk(const std::string& type, const std::string& body) {
  std::string out;
  for (int k = 3; k >= 0; --k) out.push_back(char(body.size() >> (8 * k)));
  const std::string typed = type + body;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()));
  out += typed;
  for (int k = 3; k >= 0; --k) out.push_back(char(crc >> (8 * k)));
  return out;
}

// A w × h RGBA PNG of one colour, interlaced in seven passes or not; Apple's variant (its chunk
// first, raw deflate) when apple.
std::string onePngColour(int w, int h, bool interlaced, bool apple) {
  using Pass = std::array<int, 4>;
  const std::vector<Pass> passes = interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                                              : std::vector<Pass>{{0, 0, 1, 1}};
  std::string raw;
  for (const Pass& p : passes) {
    const int pw = (w - p[0] + p[2] - 1) / p[2], ph = (h - p[1] + p[3] - 1) / p[3];
    if (pw <= 0 || ph <= 0) continue;
    std::string row(1 + size_t(pw) * 4, '\x7f');
    row[0] = 0;
    for (int y = 0; y < ph; ++y) raw += row;
  }
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, apple ? -15 : 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string packed(deflateBound(&z, uLong(raw.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(raw.data());
  z.avail_in = uInt(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = uInt(packed.size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  packed.resize(z.total_out);
  deflateEnd(&z);
  if (!done) return {};
  std::string header;
  for (int side : {w, h})
    for (int k = 3; k >= 0; --k) header.push_back(char(side >> (8 * k)));
  header += std::string("\x08\x06\x00\x00", 4) + char(interlaced ? 1 : 0);
  return std::string("\x89PNG\r\n\x1a\n", 8) + (apple ? pngChunk("CgBI", std::string("\x50\x00\x20\x06", 4)) : std::string()) +
         pngChunk("IHDR", header) + pngChunk("IDAT", packed) + pngChunk("IEND", "");
}

int maxDifference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size()) return 1000;
  int most = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) most = std::max(most, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  return most;
}

class DecodeImageTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return dir_ / name; }
  // Encodes with the command (IN and OUT replaced by the file names) and reads the result.
  std::string make(const std::string& input, const std::string& inputName, const std::string& command,
                   const std::string& outName) {
    testsupport::writeFile(file(inputName), input);
    std::string c = command;
    c.replace(c.find("IN"), 2, file(inputName));
    c.replace(c.find("OUT"), 3, file(outName));
    EXPECT_EQ(run(c), 0) << c;
    return testsupport::readFile(file(outName));
  }
  std::string png(int w, int h, bool alpha) {
    std::string out;
    const auto rgba = pattern(w, h);
    port::gfx::PngLayout layout;
    layout.dropAlpha = !alpha;
    EXPECT_TRUE(port::gfx::encodePNG(w, h, rgba.data(), &out, layout));
    return out;
  }
  // What the reference decoder (djpeg or dwebp) makes of the file.
  Picture reference(const std::string& command, const std::string& in) {
    std::string c = command;
    c.replace(c.find("IN"), 2, file(in));
    c.replace(c.find("OUT"), 3, file(in + ".ref"));
    EXPECT_EQ(run(c), 0) << c;
    Picture p;
    EXPECT_TRUE(readNetpbm(testsupport::readFile(file(in + ".ref")), &p)) << c;
    return p;
  }

  testsupport::TempDir dir_;
};

TEST_F(DecodeImageTest, PngIsPremultipliedAndWebpKeepsStraightAlpha) {
  // One half-transparent white pixel in both formats.
  const uint8_t white[4] = {255, 255, 255, 128};
  std::string onePng;
  ASSERT_TRUE(port::gfx::encodePNG(1, 1, white, &onePng));
  Picture p;
  ASSERT_TRUE(decode(onePng, &p));
  ASSERT_EQ(p.pixels.size(), 4u);
  EXPECT_EQ(p.width, 1);
  EXPECT_EQ(p.height, 1);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p.pixels[c], 128, 1);
  EXPECT_EQ(p.pixels[3], 128);

  testsupport::writeFile(file("white.png"), onePng);
  ASSERT_EQ(run("cwebp -quiet -lossless -exact " + file("white.png") + " -o " + file("white.webp")), 0);
  Picture w;
  ASSERT_TRUE(decode(testsupport::readFile(file("white.webp")), &w));
  EXPECT_EQ(w.pixels, (std::vector<uint8_t>{255, 255, 255, 128}));

  // A larger PNG, against its own premultiplied pattern.
  Picture big;
  ASSERT_TRUE(decode(png(37, 11, true), &big));
  const auto rgba = pattern(37, 11);
  ASSERT_EQ(big.pixels.size(), rgba.size());
  int most = 0;
  for (size_t i = 0; i < rgba.size(); ++i) {
    const int want = i % 4 == 3 ? rgba[i] : (rgba[i] * rgba[i - i % 4 + 3] + 127) / 255;
    most = std::max(most, std::abs(want - int(big.pixels[i])));
  }
  EXPECT_LE(most, 1);
}

TEST_F(DecodeImageTest, JpegsMatchDjpeg) {
  struct Case {
    const char* name;
    bool grey;
    const char* options;
  };
  const Case cases[] = {
      {"baseline", false, "-quality 90"},
      {"grey", true, "-grayscale"},
      {"progressive", false, "-progressive -quality 85"},
      {"progressive-grey", true, "-progressive -grayscale"},
      {"no-subsampling", false, "-sample 1x1 -optimize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".jpg";
    const std::string bytes = make(pnm(45, 31, c.grey), "in.pnm", std::string("cjpeg ") + c.options + " -outfile OUT IN", name);
    Picture p;
    ASSERT_TRUE(decode(bytes, &p));
    EXPECT_EQ(p.width, 45);
    EXPECT_EQ(p.height, 31);
    ASSERT_EQ(p.pixels.size(), 45u * 31u * 4u);
    bool opaque = true, greyOut = true;
    for (size_t i = 0; i < p.pixels.size(); i += 4) {
      opaque = opaque && p.pixels[i + 3] == 255;
      greyOut = greyOut && p.pixels[i] == p.pixels[i + 1] && p.pixels[i] == p.pixels[i + 2];
    }
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(greyOut || !c.grey);
    EXPECT_EQ(maxDifference(p, reference("djpeg -pnm -outfile OUT IN", name)), 0);
  }
}

TEST_F(DecodeImageTest, WebpWithThreeAndFourChannelsMatchesDwebp) {
  struct Case {
    const char* name;
    bool alpha;
    const char* options;
  };
  const Case cases[] = {
      {"rgb-lossy", false, "-q 80"},
      {"rgb-lossless", false, "-lossless"},
      {"rgba-lossless", true, "-lossless -exact"},
      {"rgba-lossy", true, "-q 75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".webp";
    // An odd width: a three-channel picture's rows are padded in the library's buffer.
    const std::string bytes = make(png(45, 31, c.alpha), "in.png", std::string("cwebp -quiet ") + c.options + " IN -o OUT", name);
    Picture p;
    ASSERT_TRUE(decode(bytes, &p));
    EXPECT_EQ(p.width, 45);
    EXPECT_EQ(p.height, 31);
    ASSERT_EQ(p.pixels.size(), 45u * 31u * 4u);
    Picture ref = reference("dwebp -pam IN -o OUT", name);
    EXPECT_EQ(maxDifference(p, ref), 0);
    if (!c.alpha) {
      for (size_t i = 3; i < p.pixels.size(); i += 4) ASSERT_EQ(p.pixels[i], 255);
    }
    if (std::string(c.name) == "rgba-lossless") {
      const auto rgba = pattern(45, 31);
      EXPECT_EQ(p.pixels, std::vector<uint8_t>(rgba.begin(), rgba.end()));
    }
  }
}

TEST_F(DecodeImageTest, PicturesAboveTheSizeCapAreRefusedBeforeDecoding) {
  struct Case {
    const char* name;
    int w, h;
    bool ok;
  };
  // Real files at and past the cap, one side at a time.
  for (const Case& c : {Case{"wide", 8192, 2, true}, Case{"wider", 8193, 2, false}, Case{"tall", 2, 8193, false}}) {
    SCOPED_TRACE(c.name);
    Picture p;
    EXPECT_EQ(decode(png(c.w, c.h, true), &p), c.ok);
    EXPECT_EQ(decode(make(pnm(c.w, c.h, true), "in.pgm", "cjpeg -grayscale -outfile OUT IN", "cap.jpg"), &p), c.ok);
    EXPECT_EQ(decode(make(png(c.w, c.h, false), "in.png", "cwebp -quiet -lossless IN -o OUT", "cap.webp"), &p), c.ok);
    if (c.ok) {
      EXPECT_EQ(p.width, c.w);
      EXPECT_EQ(p.height, c.h);
    }
  }
  // Small files whose headers claim huge pictures: refused at once, outputs untouched.
  std::string jpeg = make(pnm(8, 8, false), "in.ppm", "cjpeg -outfile OUT IN", "small.jpg");
  const size_t sof = jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  jpeg[sof + 5] = '\x9c', jpeg[sof + 6] = '\x40';  // height 40000
  jpeg[sof + 7] = '\x9c', jpeg[sof + 8] = '\x40';  // width 40000
  std::string webp = make(png(8, 8, true), "in.png", "cwebp -quiet -lossless IN -o OUT", "small.webp");
  // An extended header with a 16384 x 16384 canvas in front of the real data.
  std::string vp8x = std::string("VP8X") + std::string("\x0a\0\0\0", 4) + std::string("\x10\0\0\0", 4) +
                     std::string("\xff\x3f\0\xff\x3f\0", 6);
  std::string extended = webp.substr(0, 12) + vp8x + webp.substr(12);
  std::string pngHeader = png(8, 8, true);
  pngHeader[16] = 0, pngHeader[17] = 0, pngHeader[18] = 0x20, pngHeader[19] = 0x01;  // width 8193
  for (const std::string* bytes : {&jpeg, &extended, &pngHeader}) {
    Picture p;
    p.width = p.height = -7;
    p.pixels = {1, 2, 3};
    EXPECT_FALSE(decode(*bytes, &p));
    EXPECT_EQ(p.width, -7);
    EXPECT_EQ(p.height, -7);
    EXPECT_EQ(p.pixels, (std::vector<uint8_t>{1, 2, 3}));
  }
}

TEST_F(DecodeImageTest, DamagedAndForeignBytesAreRefused) {
  const std::string pngBytes = png(16, 16, true);
  const std::string jpeg = make(pnm(16, 16, false), "in.ppm", "cjpeg -outfile OUT IN", "t.jpg");
  const std::string webp = make(pngBytes, "in.png", "cwebp -quiet -q 80 IN -o OUT", "t.webp");
  // A Huffman table whose code counts add up to more than 256 codes.
  std::string hugeTable = jpeg;
  const size_t dht = hugeTable.find("\xff\xc4");
  ASSERT_NE(dht, std::string::npos);
  for (size_t k = 0; k < 16; ++k) hugeTable[dht + 5 + k] = '\x20';
  const std::string cases[] = {
      hugeTable,
      "",
      "GIF89a\x01\x00\x01\x00\x00\x00\x00",
      "BM",
      std::string("RIFF\0\0\0\0WEB", 11),  // eleven bytes, neither PNG nor JPEG
      std::string("RIFF\0\0\0\0WEBP", 12),
      "RIFF\x10\0\0\0WEBPVP8 junkjunkjunkjunkjunk",
      pngBytes.substr(0, pngBytes.size() / 2),
      pngBytes.substr(0, 30),
      jpeg.substr(0, 2),
      jpeg.substr(0, jpeg.size() / 3),
      webp.substr(0, webp.size() / 2),
      webp.substr(0, 30),
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string& bytes = cases[i];
    SCOPED_TRACE("case " + std::to_string(i));
    Picture p;
    EXPECT_FALSE(decode(bytes, &p));
    EXPECT_TRUE(p.pixels.empty());
  }
}

TEST_F(DecodeImageTest, SeveralThreadsDecodeAtOnce) {
  // Started together, the threads decode every format at once.
  const std::string files[] = {
      make(png(20, 10, true), "in.png", "cwebp -quiet -q 70 IN -o OUT", "t.webp"),
      make(pnm(20, 10, false), "in.ppm", "cjpeg -outfile OUT IN", "t.jpg"),
      png(20, 10, true),
  };
  std::atomic<int> ready{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      ++ready;
      while (ready.load() < 4) std::this_thread::yield();
      for (int round = 0; round < 10; ++round)
        for (const std::string& f : files) {
          Picture p;
          if (!decode(f, &p) || p.width != 20 || p.height != 10) ++failures;
        }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// A WebP larger than asked is shrunk by the least whole factor as the decoder reads it, as dwebp
// scales it; one within the side comes whole.
TEST_F(DecodeImageTest, WebpIsShrunkAsItIsRead) {
  struct Case {
    const char* name;
    const char* options;
    int maxSide, w, h;
  };
  const Case cases[] = {
      {"lossy", "-q 80", 16, 15, 11},
      {"lossless", "-lossless -exact", 23, 23, 16},
      {"within", "-lossless -exact", 45, 45, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(c.name) + ".webp";
    const std::string bytes =
        make(png(45, 31, true), "in.png", std::string("cwebp -quiet ") + c.options + " IN -o OUT", name);
    Picture p;
    ASSERT_TRUE(port::online::webp::decode(bytes, c.maxSide, &p.width, &p.height, &p.pixels));
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    ASSERT_EQ(p.pixels.size(), size_t(c.w) * size_t(c.h) * 4);
    const std::string scale = c.w == 45 ? "" : " -scale " + std::to_string(c.w) + " " + std::to_string(c.h);
    EXPECT_LE(maxDifference(p, reference("dwebp -pam" + scale + " IN -o OUT", name)), 1);
    EXPECT_FALSE(port::online::webp::takeOutOfMemory());
  }
  // Not a WebP, or not one that decodes: refused, outputs untouched.
  Picture p;
  EXPECT_FALSE(port::online::webp::decode(png(8, 8, true), 4, &p.width, &p.height, &p.pixels));
  EXPECT_FALSE(port::online::webp::decode(std::string("RIFF\x10\0\0\0WEBPVP8 junkjunkjunkjunkjunk", 36), 4,
                                          &p.width, &p.height, &p.pixels));
  EXPECT_TRUE(p.pixels.empty());
}

}  // namespace

// Each scan of a progressive JPEG is a pass over the whole picture, and a file may repeat one
// without end (a 560 KB file of 3000 repeats kept djpeg busy for two minutes at 8192 × 8192):
// a picture of more scans than a real encoder writes is refused, while one of a normal count
// still decodes.
TEST_F(DecodeImageTest, ProgressiveJpegsOfEndlessScansAreRefused) {
  const std::string jpeg = make(pnm(16, 16, true), "in.pgm", "cjpeg -progressive -grayscale -outfile OUT IN", "p.jpg");
  const size_t lastScan = jpeg.rfind("\xff\xda"), end = jpeg.rfind("\xff\xd9");
  ASSERT_NE(lastScan, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  auto repeated = [&](int times) {
    std::string out = jpeg.substr(0, end);
    for (int i = 0; i < times; ++i) out += jpeg.substr(lastScan, end - lastScan);
    return out + jpeg.substr(end);
  };
  Picture p;
  EXPECT_TRUE(decode(repeated(20), &p));
  EXPECT_EQ(p.width, 16);
  Picture refused;
  EXPECT_FALSE(decode(repeated(1000), &refused));
  EXPECT_TRUE(refused.pixels.empty());
}

// Avatars and pictures from the network are held to what their pixels take: an 8192² progressive
// JPEG of a few hundred kilobytes, whose coefficients alone would take 192 MiB, is refused after
// its header; a baseline one and an interlaced PNG of the same size decode straight into their
// pixels. A PNG past the cap is refused even with another chunk before its header.
TEST_F(DecodeImageTest, LargePicturesTakeNoMoreThanTheirPixels) {
  // The pixels, and the eighth more the address sanitizer's shadow of them takes.
  constexpr long long kPixelsMiB = (8192LL * 8192 * 4 >> 20) * 9 / 8;
  auto bigJpeg = [this](int side, const std::string& options) { return testsupport::oneColourJpeg(file("big.jpg"), side, options); };
  const struct {
    const char* what;
    std::string picture;
    bool decodes;
    long long boundMiB;
  } cases[] = {
      {"progressive JPEG", bigJpeg(8192, "-progressive"), false, 16},
      {"progressive JPEG within its coefficients", bigJpeg(2048, "-progressive"), true, 48},
      {"baseline JPEG", bigJpeg(8192, ""), true, kPixelsMiB + 16},
      {"interlaced PNG", onePngColour(8192, 8192, true, false), true, kPixelsMiB + 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.picture.empty());
    ASSERT_LT(c.picture.size(), size_t(4) << 20);
    const testsupport::ChildPeak m = testsupport::peakInChild([&] {
      Picture p;
      const bool decoded = decode(c.picture, &p);
      return decoded == c.decodes && (!decoded || (p.width == p.height && p.pixels.size() == size_t(p.width) * p.width * 4));
    });
    ASSERT_TRUE(m.ran);
    EXPECT_TRUE(m.ok);
    EXPECT_LE(m.peakMiB, c.boundMiB) << "MiB above the start";
  }
  // Apple's variant of a picture past the cap: its chunk in front of the header.
  Picture p;
  EXPECT_TRUE(decode(onePngColour(8192, 1, false, true), &p));
  EXPECT_EQ(p.width, 8192);
  Picture past;
  EXPECT_FALSE(decode(onePngColour(8193, 1, false, true), &past));
  EXPECT_TRUE(past.pixels.empty());
}
