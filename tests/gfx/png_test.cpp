#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gfx/png/Png.h"
#include "support/png/PngReference.h"
#include "support/files/Files.h"
#include "support/child/Start.h"

using port::gfx::decodePNG;
using port::gfx::encodePNG;
using port::gfx::Image;
using testsupport::PngSpec;

namespace {

using Bytes = std::vector<unsigned char>;

bool decode(const std::string& file, Image& img, bool premultiply = false) {
  return decodePNG(reinterpret_cast<const unsigned char*>(file.data()), file.size(), img, premultiply);
}

void chunk(std::string* out, const char* type, const std::string& body, bool goodCrc = true) {
  uint32_t n = uint32_t(body.size());
  for (int s = 24; s >= 0; s -= 8) out->push_back(char(n >> s));
  std::string tb = std::string(type, 4) + body;
  out->append(tb);
  uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(tb.data()), uInt(tb.size())));
  if (!goodCrc) crc ^= 1;
  for (int s = 24; s >= 0; s -= 8) out->push_back(char(crc >> s));
}

std::string ihdr(uint32_t w, uint32_t h, int depth, int type, int interlace = 0) {
  std::string b;
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) b.push_back(char(v >> s));
  b += char(depth);
  b += char(type);
  b += '\0';
  b += '\0';
  b += char(interlace);
  return b;
}

std::string deflate(const std::string& raw, bool rawDeflate = false) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, rawDeflate ? -15 : 15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(raw.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = uInt(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

const std::string kSig = "\x89PNG\r\n\x1a\n";

// A small file from its parts: header, raw scanlines (filter bytes included)
// and any chunks to put before the image data.
std::string makePng(const std::string& header, const std::string& scanlines, const std::string& before = "",
                    bool apple = false) {
  std::string f = kSig;
  if (apple) chunk(&f, "CgBI", std::string("\x50\x00\x20\x06", 4));
  chunk(&f, "IHDR", header);
  f += before;
  chunk(&f, "IDAT", deflate(scanlines, apple));
  chunk(&f, "IEND", "");
  return f;
}

// The same picture in Apple's variant: a CgBI chunk first and the image data
// as one raw deflate stream. The samples are left as they are, so the reader
// must give the plain pixels with red and blue exchanged.
std::string toAppleVariant(const std::string& file) {
  std::string idat;
  std::vector<std::pair<std::string, std::string>> chunks;  // type, body; "IDAT" marks the data's place
  for (size_t at = 8; at + 12 <= file.size();) {
    uint32_t n = 0;
    for (int k = 0; k < 4; ++k) n = n << 8 | (unsigned char)file[at + k];
    std::string type = file.substr(at + 4, 4), body = file.substr(at + 8, n);
    if (type != "IDAT")
      chunks.emplace_back(type, body);
    else if (idat.empty())
      chunks.emplace_back(type, "");
    if (type == "IDAT") idat += body;
    at += 12 + n;
  }
  std::string raw;
  z_stream z{};
  inflateInit(&z);
  z.next_in = reinterpret_cast<Bytef*>(idat.data());
  z.avail_in = uInt(idat.size());
  int status = Z_OK;
  while (status == Z_OK) {
    char buf[4096];
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    status = inflate(&z, Z_NO_FLUSH);
    raw.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  std::string out = kSig;
  chunk(&out, "CgBI", std::string("\x50\x00\x20\x06", 4));
  for (auto& [type, body] : chunks) chunk(&out, type.c_str(), type == "IDAT" ? deflate(raw, true) : body);
  return out;
}

// Random samples for one image, packed as PNG stores them.
std::vector<Bytes> randomRows(const PngSpec& s, std::mt19937& rng, int paletteSize) {
  int samples = s.colourType == PNG_COLOR_TYPE_GRAY || s.colourType == PNG_COLOR_TYPE_PALETTE ? 1
                : s.colourType == PNG_COLOR_TYPE_RGB                                          ? 3
                : s.colourType == PNG_COLOR_TYPE_GRAY_ALPHA                                   ? 2
                                                                                              : 4;
  size_t rowBytes = (size_t(s.width) * samples * s.depth + 7) / 8;
  std::vector<Bytes> rows(s.height, Bytes(rowBytes));
  for (int y = 0; y < s.height; ++y) {
    if (s.depth < 8) {
      for (int x = 0; x < s.width; ++x) {
        unsigned v = rng() % (1u << s.depth);
        if (paletteSize) v %= unsigned(paletteSize);
        size_t bit = size_t(x) * s.depth;
        rows[y][bit / 8] |= (unsigned char)(v << (8 - s.depth - bit % 8));
      }
    } else if (paletteSize) {
      for (auto& b : rows[y]) b = (unsigned char)(rng() % paletteSize);
    } else {
      // Runs of equal bytes make the filters and the colour keys meet.
      for (size_t i = 0; i < rowBytes; ++i)
        rows[y][i] = (rng() % 4 == 0 && i) ? rows[y][i - 1] : (unsigned char)rng();
    }
  }
  return rows;
}

}  // namespace

// Every colour type and bit depth the PNG standard allows, plain and
// interlaced, with and without transparency, decode to libpng's pixels.
TEST(PngDecode, MatchesLibpngOnConformanceSet) {
  std::mt19937 rng(1234);
  struct Kind {
    int type;
    std::vector<int> depths;
  };
  const Kind kinds[] = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
                        {PNG_COLOR_TYPE_RGB, {8, 16}},
                        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
                        {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
                        {PNG_COLOR_TYPE_RGBA, {8, 16}}};
  const std::pair<int, int> sizes[] = {{1, 1}, {3, 5}, {8, 8}, {17, 9}, {33, 31}, {100, 3}};
  int files = 0;
  for (const Kind& k : kinds) {
    for (int depth : k.depths) {
      for (bool interlace : {false, true}) {
        for (int transparency = 0; transparency < 2; ++transparency) {
          for (auto [w, h] : sizes) {
            PngSpec s;
            s.width = w;
            s.height = h;
            s.depth = depth;
            s.colourType = k.type;
            s.interlace = interlace;
            const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                                   PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
            s.filters = filters[files % 6];
            int paletteSize = 0;
            if (k.type == PNG_COLOR_TYPE_PALETTE) {
              paletteSize = int(std::min(1u << depth, 200u));
              for (int i = 0; i < paletteSize; ++i)
                s.palette.push_back({(png_byte)rng(), (png_byte)rng(), (png_byte)rng()});
              if (transparency)
                for (int i = 0; i < paletteSize / 2 + 1; ++i) s.paletteAlpha.push_back((png_byte)rng());
            }
            auto rows = randomRows(s, rng, paletteSize);
            if (transparency && (k.type == PNG_COLOR_TYPE_GRAY || k.type == PNG_COLOR_TYPE_RGB)) {
              // Key on the first pixel's colour, so some pixels match it.
              s.key = true;
              const Bytes& r = rows[0];
              if (depth < 8)
                s.keyValue.gray = png_uint_16(r[0] >> (8 - depth));
              else if (depth == 8 && k.type == PNG_COLOR_TYPE_GRAY)
                s.keyValue.gray = r[0];
              else if (depth == 16 && k.type == PNG_COLOR_TYPE_GRAY)
                s.keyValue.gray = png_uint_16(r[0] << 8 | r[1]);
              else if (depth == 8)
                s.keyValue = {0, r[0], r[1], r[2], 0};
              else
                s.keyValue = {0, png_uint_16(r[0] << 8 | r[1]), png_uint_16(r[2] << 8 | r[3]),
                              png_uint_16(r[4] << 8 | r[5]), 0};
            }
            std::string file;
            ASSERT_TRUE(testsupport::libpngWrite(s, rows, &file));
            int rw = 0, rh = 0;
            Bytes want;
            ASSERT_TRUE(testsupport::libpngDecode(reinterpret_cast<const unsigned char*>(file.data()),
                                                  file.size(), &rw, &rh, &want));
            Image img;
            SCOPED_TRACE(testing::Message() << "type " << k.type << " depth " << depth << " interlace "
                                            << interlace << " trns " << transparency << " " << w << "x" << h);
            ASSERT_TRUE(decode(file, img));
            EXPECT_EQ(img.width, rw);
            EXPECT_EQ(img.height, rh);
            EXPECT_TRUE(img.pixels == want);
            // Premultiplied on request, on every path of the reader.
            Bytes premultiplied = want;
            for (size_t i = 0; i < premultiplied.size(); i += 4)
              for (int c = 0; c < 3; ++c)
                premultiplied[i + c] = (unsigned char)((want[i + c] * want[i + 3] + 127) / 255);
            ASSERT_TRUE(decode(file, img, true));
            EXPECT_TRUE(img.pixels == premultiplied) << "premultiplied";
            // Apple's variant: red and blue exchanged, never premultiplied again.
            Bytes swapped = want;
            for (size_t i = 0; i < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
            const std::string apple = toAppleVariant(file);
            for (bool premultiply : {false, true}) {
              ASSERT_TRUE(decode(apple, img, premultiply));
              EXPECT_TRUE(img.pixels == swapped) << "CgBI, premultiply " << premultiply;
            }
            ++files;
          }
        }
      }
    }
  }
  EXPECT_EQ(files, 15 * 2 * 2 * 6);
}

// Values the reader must give exactly, each from a small hand-made file.
TEST(PngDecode, SampleConversions) {
  struct Case {
    const char* what;
    std::string file;
    bool premultiply;
    Bytes pixels;
  };
  std::string plte;
  chunk(&plte, "PLTE", std::string("\x10\x20\x30\x40\x50\x60\x70\x80\x90", 9));
  std::string shortTrns = plte;
  chunk(&shortTrns, "tRNS", std::string("\x05", 1));
  std::string greyKey;
  chunk(&greyKey, "tRNS", std::string("\x01\x80", 2));
  const Case cases[] = {
      {"2-bit grey scales to full range",
       makePng(ihdr(4, 1, 2, 0), std::string("\0\x1b", 2)),
       false,
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255}},
      {"8-bit grey key uses its low byte",
       makePng(ihdr(2, 1, 8, 0), std::string("\0\x80\x81", 3), greyKey),
       false,
       {0x80, 0x80, 0x80, 0, 0x81, 0x81, 0x81, 255}},
      {"short tRNS keeps later entries opaque; index past the palette is opaque black",
       makePng(ihdr(4, 1, 8, 3), std::string("\0\0\1\2\7", 5), shortTrns),
       false,
       {0x10, 0x20, 0x30, 5, 0x40, 0x50, 0x60, 255, 0x70, 0x80, 0x90, 255, 0, 0, 0, 255}},
      {"premultiplied on request",
       makePng(ihdr(1, 1, 8, 6), std::string("\0\xc8\x64\x32\x80", 5)),
       true,
       {100, 50, 25, 128}},
      {"straight without",
       makePng(ihdr(1, 1, 8, 6), std::string("\0\xc8\x64\x32\x80", 5)),
       false,
       {200, 100, 50, 128}},
      {"interlaced 1x1 from the first pass alone",
       makePng(ihdr(1, 1, 8, 2, 1), std::string("\0\1\2\3", 4)),
       false,
       {1, 2, 3, 255}},
      {"16-bit RGBA keeps high bytes",
       makePng(ihdr(1, 1, 16, 6), std::string("\0\x12\x34\x56\x78\x9a\xbc\xde\xf0", 9)),
       false,
       {0x12, 0x56, 0x9a, 0xde}},
      // Sub, Up, Average and Paeth on a two-row grey image.
      {"filters",
       makePng(ihdr(3, 2, 8, 4), std::string("\1\x10\x20\x05\x05\x05\x05"
                                             "\4\x01\x01\x01\x01\x01\x01",
                                             14)),
       false,
       {0x10, 0x10, 0x10, 0x20, 0x15, 0x15, 0x15, 0x25, 0x1a, 0x1a, 0x1a, 0x2a,
        0x11, 0x11, 0x11, 0x21, 0x16, 0x16, 0x16, 0x26, 0x1b, 0x1b, 0x1b, 0x2b}},
  };
  for (const Case& c : cases) {
    Image img;
    ASSERT_TRUE(decode(c.file, img, c.premultiply)) << c.what;
    EXPECT_EQ(img.pixels, c.pixels) << c.what;
  }
}

// Apple's variant: raw deflate of blue, green, red, premultiplied alpha. The
// reader swaps to RGBA and never premultiplies again.
TEST(PngDecode, AppleVariant) {
  const std::string bgra("\0\x20\x40\x60\x80\x00\x00\xff\xff", 9);
  std::string file = makePng(ihdr(2, 1, 8, 6), bgra, "", true);
  const Bytes want = {0x60, 0x40, 0x20, 0x80, 0xff, 0x00, 0x00, 0xff};
  for (bool premultiply : {false, true}) {
    Image img;
    ASSERT_TRUE(decode(file, img, premultiply));
    EXPECT_EQ(img.pixels, want) << premultiply;
  }
  // Without the mark the same data is no zlib stream.
  std::string plain = kSig;
  chunk(&plain, "IHDR", ihdr(2, 1, 8, 6));
  chunk(&plain, "IDAT", deflate(bgra, true));
  chunk(&plain, "IEND", "");
  Image img;
  EXPECT_FALSE(decode(plain, img));
}

// Premultiplication and Apple's channel order for every colour and alpha,
// on rows whose length is no multiple of the pixels done at once.
TEST(PngDecode, EveryColourAndAlphaPair) {
  const int w = 259, h = 256;
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += char(y % 5);  // every filter type, on rows of the same pixels
    std::string row;
    for (int x = 0; x < w; ++x) {
      row += char(x % 256);
      row += char(255 - x % 256);
      row += char((x * 7 + y) % 256);
      row += char(y);
    }
    raw += row;
  }
  // Filter bytes say what was done; filtering for real is the encoder's job,
  // so write them unfiltered by undoing each filter here.
  std::string filtered = raw;
  const size_t stride = size_t(w) * 4 + 1;
  auto at = [&](int y, int i) -> int {
    return y < 0 || i < 0 ? 0 : (unsigned char)raw[size_t(y) * stride + 1 + i];
  };
  for (int y = 0; y < h; ++y) {
    int type = y % 5;
    for (int i = 0; i < w * 4; ++i) {
      int x = at(y, i), a = at(y, i - 4), b = at(y - 1, i), c = at(y - 1, i - 4);
      int pred = 0;
      if (type == 1) pred = a;
      if (type == 2) pred = b;
      if (type == 3) pred = (a + b) / 2;
      if (type == 4) {
        int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
        pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      filtered[size_t(y) * stride + 1 + i] = char(x - pred);
    }
  }
  for (int variant = 0; variant < 3; ++variant) {
    bool apple = variant == 2, premultiply = variant == 1;
    Image img;
    ASSERT_TRUE(decode(makePng(ihdr(w, h, 8, 6), filtered, "", apple), img, premultiply));
    int wrong = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const unsigned char* src =
            reinterpret_cast<const unsigned char*>(raw.data()) + size_t(y) * stride + 1 + 4 * x;
        const unsigned char* got = img.pixels.data() + (size_t(y) * w + x) * 4;
        unsigned want[4] = {src[0], src[1], src[2], src[3]};
        if (premultiply)
          for (int k = 0; k < 3; ++k) want[k] = (want[k] * src[3] + 127) / 255;
        if (apple) std::swap(want[0], want[2]);
        for (int k = 0; k < 4; ++k) wrong += got[k] != want[k];
      }
    }
    EXPECT_EQ(wrong, 0) << "variant " << variant;
  }
}

TEST(PngDecode, BadInputFailsCleanly) {
  const std::string rgb1("\0\1\2\3", 4);
  std::string good = makePng(ihdr(1, 1, 8, 2), rgb1);
  Image probe;
  ASSERT_TRUE(decode(good, probe));

  std::string noIdat = kSig;
  chunk(&noIdat, "IHDR", ihdr(1, 1, 8, 2));
  chunk(&noIdat, "IEND", "");
  std::string badAdler = kSig;
  chunk(&badAdler, "IHDR", ihdr(1, 1, 8, 2));
  std::string z = deflate(rgb1);
  z.back() ^= 0x55;
  chunk(&badAdler, "IDAT", z);
  chunk(&badAdler, "IEND", "");
  std::string truncatedChunk = good.substr(0, good.size() - 14);  // IDAT's length runs past the end
  std::string longerChunk = good;
  longerChunk[8 + 25 + 3] = char(0x7f);  // IDAT length far beyond the file
  std::string shortData = makePng(ihdr(2, 2, 8, 2), std::string("\0\1\2\3\4\5\6", 7));
  std::string wide = makePng(ihdr(16385, 1, 1, 0), std::string(2049 + 1, '\0'));
  std::string tall = makePng(ihdr(1, 16385, 1, 0), std::string(16385 * 2, '\0'));
  std::string zeroSize = makePng(ihdr(0, 1, 8, 2), std::string("\0", 1));
  std::string hugeSize = makePng(ihdr(0xffffffffu, 0xffffffffu, 16, 6), std::string("\0", 1));
  std::string tinyIhdr = kSig;
  chunk(&tinyIhdr, "IHDR", ihdr(1, 1, 8, 2).substr(0, 12));
  chunk(&tinyIhdr, "IDAT", deflate(rgb1));
  chunk(&tinyIhdr, "IEND", "");

  const struct {
    const char* what;
    std::string file;
  } bad[] = {
      {"empty", ""},
      {"signature only", kSig},
      {"wrong signature", "\x89PNG\r\n\x1a\x0b" + good.substr(8)},
      {"no IHDR", kSig + std::string(20, '\0')},
      {"IHDR shorter than 13 bytes", tinyIhdr},
      {"no IDAT", noIdat},
      {"Adler-32 damaged", badAdler},
      {"chunk cut off", truncatedChunk},
      {"chunk length past the end", longerChunk},
      {"too little image data", shortData},
      {"filter type 5", makePng(ihdr(1, 1, 8, 2), std::string("\5\1\2\3", 4))},
      {"filter type 255 on the second row", makePng(ihdr(1, 2, 8, 0), std::string("\0\1\xff\2", 4))},
      {"16385 wide", wide},
      {"16385 high", tall},
      {"zero width", zeroSize},
      {"4 billion square", hugeSize},
      {"depth 0", makePng(ihdr(1, 1, 0, 0), std::string("\0\0", 2))},
      {"RGB at 4 bits", makePng(ihdr(2, 1, 4, 2), std::string("\0\1\2\3", 4))},
      {"palette at 16 bits", makePng(ihdr(1, 1, 16, 3), std::string("\0\0\0", 3))},
      {"grey+alpha at 1 bit", makePng(ihdr(4, 1, 1, 4), std::string("\0\0", 2))},
      {"colour type 5", makePng(ihdr(1, 1, 8, 5), std::string("\0\1\2\3\4", 5))},
      {"colour type 7", makePng(ihdr(1, 1, 8, 7), std::string("\0\1\2\3\4", 5))},
  };
  for (const auto& b : bad) {
    Image img;
    EXPECT_FALSE(decode(b.file, img)) << b.what;
  }
  EXPECT_FALSE(decodePNG(nullptr, 100, probe, false));

  // What the reader tolerates.
  std::string wrongCrc = kSig;
  chunk(&wrongCrc, "IHDR", ihdr(1, 1, 8, 2), false);
  chunk(&wrongCrc, "IDAT", deflate(rgb1), false);
  chunk(&wrongCrc, "IEND", "", false);
  std::string split = kSig;  // image data over several IDAT chunks, one empty
  chunk(&split, "IHDR", ihdr(1, 1, 8, 2));
  std::string zz = deflate(rgb1);
  chunk(&split, "IDAT", zz.substr(0, 3));
  chunk(&split, "IDAT", "");
  chunk(&split, "tEXt", "Comment\0x");
  chunk(&split, "IDAT", zz.substr(3));
  chunk(&split, "IEND", "");
  const struct {
    const char* what;
    std::string file;
  } ok[] = {
      {"wrong chunk CRCs", wrongCrc},
      {"garbage after IEND", good + "garbage after the end"},
      {"split image data", split},
      {"no IEND", good.substr(0, good.size() - 12)},
      {"16384 wide", makePng(ihdr(16384, 1, 1, 0), std::string(2048 + 1, '\0'))},
  };
  for (const auto& o : ok) {
    Image img;
    EXPECT_TRUE(decode(o.file, img)) << o.what;
  }
}

// The header's size is a claim: memory follows the rows that actually inflate, and a failed
// decode keeps none of it. A 66-byte file declaring 16384 by 16384 once took 1 GiB.
TEST(PngDecode, MemoryFollowsTheImageDataNotTheHeader) {
  std::string claim = makePng(ihdr(16384, 16384, 8, 6), std::string(64, '\0'));
  auto failedDecode = [&] {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    const long before = u.ru_maxrss;
    Image img;
    const bool decoded = decode(claim, img);
    ::getrusage(RUSAGE_SELF, &u);
    const long grownKiB = u.ru_maxrss - before;
    std::fprintf(stderr, "peak grew by %ld KiB, %zu bytes kept\n", grownKiB, img.pixels.capacity());
    return !decoded && img.pixels.capacity() == 0 && grownKiB < 64 * 1024;
  };
  // In a child, so that the peak measured is this decode's alone.
  std::fflush(nullptr);
  pid_t pid = testsupport::forkChild();
  if (pid == 0) ::_exit(failedDecode() ? 0 : 1);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // A tall image whose rows arrive past the first allocation still decodes whole.
  const int w = 1024, h = 3000;
  std::string rows;
  for (int y = 0; y < h; ++y) {
    rows += '\0';
    for (int x = 0; x < w; ++x) rows += std::string{char(x), char(y), char(x ^ y), char(255)};
  }
  Image img;
  ASSERT_TRUE(decode(makePng(ihdr(w, h, 8, 6), rows), img));
  ASSERT_EQ(img.pixels.size(), size_t(w) * h * 4);
  const unsigned char* last = &img.pixels[(size_t(h - 1) * w + 7) * 4];
  EXPECT_EQ(last[0], 7);
  EXPECT_EQ(last[1], (unsigned char)(h - 1));
  EXPECT_EQ(last[2], (unsigned char)(7 ^ (h - 1)));
}

// Inflating stops at the image's size: what the stream holds beyond it is never inflated, so a
// damaged checksum after extra data goes unseen, while one right after the image still fails.
TEST(PngDecode, ImageDataBeyondTheImageIsNotInflated) {
  const std::string rgb1("\0\1\2\3", 4);
  auto streamWithTail = [&](const std::string& tail) {
    z_stream z{};
    deflateInit(&z, 6);
    std::string out(4096 + tail.size() * 2, '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rgb1.data()));
    z.avail_in = uInt(rgb1.size());
    deflate(&z, Z_SYNC_FLUSH);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(tail.data()));
    z.avail_in = uInt(tail.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    out.back() ^= 0x55;  // the Adler-32 no longer matches
    return out;
  };
  for (const auto& [tail, decodes] :
       {std::pair{std::string(100000, 'x'), true}, std::pair{std::string(), false}}) {
    std::string f = kSig;
    chunk(&f, "IHDR", ihdr(1, 1, 8, 2));
    chunk(&f, "IDAT", streamWithTail(tail));
    chunk(&f, "IEND", "");
    Image img;
    EXPECT_EQ(decode(f, img), decodes) << tail.size() << " bytes after the image";
    if (decodes) {
      EXPECT_EQ(std::string(img.pixels.begin(), img.pixels.end()), std::string("\1\2\3\xff", 4));
    }
  }
}

// Cut short at every length and with bytes flipped, the reader fails or
// decodes, but never reads outside the file (the sanitizers watch this).
TEST(PngDecode, DamagedFilesNeverCrash) {
  std::mt19937 rng(99);
  PngSpec s;
  s.width = 13;
  s.height = 11;
  s.colourType = PNG_COLOR_TYPE_PALETTE;
  s.depth = 4;
  s.interlace = true;
  for (int i = 0; i < 16; ++i) s.palette.push_back({png_byte(i * 16), png_byte(i), png_byte(255 - i)});
  s.paletteAlpha = {1, 2, 3};
  std::string file;
  ASSERT_TRUE(testsupport::libpngWrite(s, randomRows(s, rng, 16), &file));
  Image img;
  for (size_t n = 0; n < file.size(); ++n) {
    std::string cut = file.substr(0, n);
    bool decoded = decode(cut, img);
    // Every cut into the image data fails; only the end chunk may go.
    if (n < file.size() - 12) {
      EXPECT_FALSE(decoded) << n;
    }
  }
  for (int round = 0; round < 3000; ++round) {
    std::string bent = file;
    int flips = 1 + int(rng() % 4);
    for (int f = 0; f < flips; ++f) bent[rng() % bent.size()] ^= char(1 << (rng() % 8));
    (void)decode(bent, img, round % 2 == 0);
  }
}

TEST(PngEncode, RoundTripsAndIsStandard) {
  std::mt19937 rng(7);
  testsupport::TempDir dir;
  for (auto [w, h] : {std::pair{1, 1}, {7, 3}, {64, 65}, {300, 2}}) {
    Bytes px(size_t(w) * h * 4);
    for (auto& b : px) b = (unsigned char)rng();
    std::string file;
    ASSERT_TRUE(encodePNG(w, h, px.data(), &file));
    Image img;
    ASSERT_TRUE(decode(file, img));
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
    EXPECT_EQ(img.pixels, px);
    int rw = 0, rh = 0;
    Bytes ref;
    ASSERT_TRUE(testsupport::libpngDecode(reinterpret_cast<const unsigned char*>(file.data()), file.size(),
                                          &rw, &rh, &ref));
    EXPECT_EQ(ref, px);
    std::string path = dir.file("out.png");
    ASSERT_TRUE(port::gfx::writePNG(path, w, h, px.data()));
    EXPECT_EQ(testsupport::readFile(path), file);
    EXPECT_EQ(testsupport::runCommand(("pngcheck -q " + path + " >/dev/null").c_str()), 0);
  }
  std::string keep = "untouched";
  Bytes one(4, 1);
  EXPECT_FALSE(encodePNG(0, 1, one.data(), &keep));
  EXPECT_FALSE(encodePNG(1, -1, one.data(), &keep));
  EXPECT_FALSE(encodePNG(1, 1, nullptr, &keep));
  EXPECT_EQ(keep, "untouched");
  EXPECT_FALSE(port::gfx::writePNG(dir.file("missing/out.png"), 1, 1, one.data()));
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}
