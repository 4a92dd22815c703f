// Runtime images: bitmap sizes and pixel scale, textures sized to powers of two with their edge
// replicated (read back through a framebuffer on Mesa), premultiplied getRGB, PNG streams, bad
// input, and web images that never open anything but the network transport.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "apple/cf/CFString.h"
#include "apple/coregraphics/Images.h"
#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"
#include "gfx/png/Png.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"
#include "runtime/lang/String.h"
#include "runtime/stream/ByteArrayStream.h"
#include "support/glwindow/GLContext.h"
#include "support/wait/WaitUntil.h"

namespace {

using midp::ImageIPhone;
using midp::ReferenceCountedPointer;

midp::ByteArrayInputStream* streamOf(std::string const& bytes) {
  midp::array<signed char> a(static_cast<int>(bytes.size()));
  if (!bytes.empty()) std::memcpy(a.data(), bytes.data(), bytes.size());
  return new midp::ByteArrayInputStream(a);
}

// Every row a colour of its own, and the last column another, so that a border copied from the
// wrong row or column shows.
void paintRows(ImageIPhone* image) {
  ReferenceCountedPointer<midp::Graphics> g(image->getGraphics());
  int const w = image->getWidth(), h = image->getHeight();
  for (int y = 0; y < h; ++y) {
    g->setColor((y * 37) & 255, 255 - ((y * 11) & 255), 60, 255);
    g->fillRect(0, y, w, 1);
    g->setColor((y * 53) & 255, 10, 200, 255);
    g->fillRect(w - 1, y, 1, 1);
  }
}

class ImageTexture : public ::testing::Test {
 protected:
  static inline testgl::Context* s_ctx = nullptr;
  static void SetUpTestSuite() {
    s_ctx = new testgl::Context;  // kept to the end of the process with the driver
    if (s_ctx->open(3, 0)) midp::OpenGLESManager::setGLES(midp::GLES::InstanceCachedGLES20());
  }
  void SetUp() override { ASSERT_TRUE(*s_ctx) << s_ctx->error; }

  // Level 0 of the texture, w x h texels, rows in GL order (row 0 first).
  static std::vector<unsigned> readBack(unsigned texture, int w, int h) {
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::vector<unsigned> px(size_t(w) * size_t(h));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    testgl::driverFn<PFNGLREADPIXELSPROC>("glReadPixels")(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    return px;
  }
  static unsigned memoryPixel(ImageIPhone const* image, int x, int y) {
    unsigned v;
    int const pw = image->getWidth() * image->getPixelScale();
    std::memcpy(&v, image->getPixels() + (size_t(y) * size_t(pw) + size_t(x)) * 4, 4);
    return v;
  }
};

TEST_F(ImageTexture, PowerOfTwoSizesAndTextureFields) {
  struct Case {
    int w, h, scale;
    int pixelScale, texW, texH;  // allocated texture, in pixels
    int offsetY, fieldW, fieldH;
  } const cases[] = {
      {100, 30, 1, 1, 128, 32, 30, 128, -32},
      {64, 64, 1, 1, 64, 64, 64, 64, -64},
      {3000, 10, 1, 1, 3000, 16, 10, 3000, -16},
      {50, 20, 2, 2, 128, 64, 20, 64, -32},
      {50, 20, 0, 1, 64, 32, 20, 64, -32},
      {50, 20, -3, 1, 64, 32, 20, 64, -32},
      {1, 1, 1, 1, 1, 1, 1, 1, -1},
  };
  for (Case const& c : cases) {
    std::string const what =
        std::to_string(c.w) + "x" + std::to_string(c.h) + " scale " + std::to_string(c.scale);
    ReferenceCountedPointer<ImageIPhone> image(midp::createScaledImage(c.w, c.h, c.scale));
    EXPECT_EQ(image->getWidth(), c.w) << what;
    EXPECT_EQ(image->getHeight(), c.h) << what;
    EXPECT_EQ(image->getPixelScale(), c.pixelScale) << what;
    EXPECT_TRUE(image->isMutable()) << what;
    EXPECT_EQ(image->getTextureWidth(), 0) << what << ": no texture before the first bind";
    image->bindTexture();
    EXPECT_NE(image->getTextureName(), 0u) << what;
    EXPECT_FALSE(image->isInvalid()) << what;
    EXPECT_EQ(image->getTextureOffsetX(), 0) << what;
    EXPECT_EQ(image->getTextureOffsetY(), c.offsetY) << what;
    EXPECT_EQ(image->getTextureWidth(), c.fieldW) << what;
    EXPECT_EQ(image->getTextureHeight(), c.fieldH) << what;
    EXPECT_EQ(image->getTextureWidth() * c.pixelScale, c.texW) << what;
    EXPECT_EQ(-image->getTextureHeight() * c.pixelScale, c.texH) << what;
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ImageTexture, TheBitmapsEdgeIsReplicatedIntoTheTexture) {
  ReferenceCountedPointer<ImageIPhone> image(static_cast<ImageIPhone*>(midp::Image::createImage(100, 30)));
  paintRows(image);
  image->bindTexture();
  std::vector<unsigned> const tex = readBack(image->getTextureName(), 128, 32);
  auto at = [&](int x, int y) { return tex[size_t(y) * 128 + size_t(x)]; };
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 100; ++x) ASSERT_EQ(at(x, y), memoryPixel(image, x, y)) << x << "," << y;
    EXPECT_EQ(at(100, y), memoryPixel(image, 99, y)) << "row " << y << ": the column past the bitmap";
  }
  for (int x = 0; x < 100; ++x) EXPECT_EQ(at(x, 30), memoryPixel(image, x, 29)) << "column " << x;
  EXPECT_EQ(at(100, 30), memoryPixel(image, 99, 29)) << "the corner";
  EXPECT_NE(memoryPixel(image, 99, 29), memoryPixel(image, 98, 29)) << "the fixture tells columns apart";
  EXPECT_NE(memoryPixel(image, 99, 29), memoryPixel(image, 99, 28)) << "the fixture tells rows apart";

  // Drawn again: uploaded again into the same texture, whose fields stay.
  unsigned const name = image->getTextureName();
  {
    ReferenceCountedPointer<midp::Graphics> g(image->getGraphics());
    EXPECT_TRUE(image->isInvalid());
    g->setColor(0x102030);
    g->fillRect(0, 0, 100, 30);
  }
  image->bindTexture();
  EXPECT_EQ(image->getTextureName(), name);
  EXPECT_EQ(image->getTextureHeight(), -32);
  std::vector<unsigned> const again = readBack(name, 128, 32);
  EXPECT_EQ(again[0], 0xFF302010u);
  EXPECT_EQ(again[30 * 128 + 100], 0xFF302010u) << "border of the new pixels";
}

TEST_F(ImageTexture, ADyingImageQueuesItsTextureForDeletion) {
  int const before = midp::OpenGLESManager::queuedTextures();
  { ReferenceCountedPointer<ImageIPhone> unbound(static_cast<ImageIPhone*>(midp::Image::createImage(8, 8))); }
  EXPECT_EQ(midp::OpenGLESManager::queuedTextures(), before) << "no texture, nothing queued";
  {
    ReferenceCountedPointer<ImageIPhone> image(static_cast<ImageIPhone*>(midp::Image::createImage(8, 8)));
    image->bindTexture();
    image->dispose();
    EXPECT_NE(image->getTextureName(), 0u) << "dispose keeps the texture";
  }
  EXPECT_EQ(midp::OpenGLESManager::queuedTextures(), before + 1);
  midp::OpenGLESManager::flushDeletedTextures();
}

TEST_F(ImageTexture, ASquarePowerOfTwoImageHasNoBorder) {
  ReferenceCountedPointer<ImageIPhone> image(static_cast<ImageIPhone*>(midp::Image::createImage(64, 64)));
  paintRows(image);
  image->bindTexture();
  std::vector<unsigned> const tex = readBack(image->getTextureName(), 64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(tex[size_t(y) * 64 + size_t(x)], memoryPixel(image, x, y));
}

TEST(Image, GetRGBAnswersStoredPremultipliedBytes) {
  ReferenceCountedPointer<ImageIPhone> image(static_cast<ImageIPhone*>(midp::Image::createImage(4, 3)));
  {
    ReferenceCountedPointer<midp::Graphics> g(image->getGraphics());
    g->setColor(255, 0, 0, 128);
    g->fillRect(0, 0, 4, 3);
  }
  midp::array<int> out(4 * 3 + 2);
  image->getRGB(out, 2, 4, 0, 0, 4, 3);
  EXPECT_EQ(out[0], 0) << "before the offset";
  for (int i = 2; i < 14; ++i) EXPECT_EQ(static_cast<unsigned>(out[i]), 0x80800000u) << i;
  int one[1] = {-1};
  image->getRGB(one, 0, 1, 3, 2, 1, 1);
  EXPECT_EQ(static_cast<unsigned>(one[0]), 0x80800000u);
  ReferenceCountedPointer<midp::Class> cls(image->getClass());
  ReferenceCountedPointer<midp::String> name(cls->getName());
  EXPECT_TRUE(name->equals("javax.microedition.lcdui.Image"));
}

TEST(Image, PngStreamsDecodeAndBadStreamsGiveEmptyImages) {
  // 3 x 2: row 0 red, green, blue; row 1 half-transparent white, clear, black.
  unsigned char const rgba[] = {255, 0,   0,   255, 0, 255, 0, 255, 0, 0, 255, 255,
                                255, 255, 255, 128, 0, 0,   0, 0,   0, 0, 0,   255};
  std::string png;
  ASSERT_TRUE(port::gfx::encodePNG(3, 2, rgba, &png));
  ReferenceCountedPointer<midp::InputStream> in(streamOf(png));
  ReferenceCountedPointer<ImageIPhone> image(static_cast<ImageIPhone*>(midp::Image::createImage(in)));
  EXPECT_FALSE(image->isMutable());
  ASSERT_EQ(image->getWidth(), 3);
  ASSERT_EQ(image->getHeight(), 2);
  // The bitmap holds the picture's last row first; the GL back end's texture matrix turns it.
  int rows[2][3];
  image->getRGB(&rows[0][0], 0, 3, 0, 0, 3, 2);
  unsigned const want[2][3] = {{0x80808080u, 0u, 0xFF000000u}, {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(static_cast<unsigned>(rows[y][x]), want[y][x]) << x << "," << y;
  CGImageRef cg = image->getCGImageRef();
  ASSERT_NE(cg, nullptr);
  EXPECT_EQ(cg, image->getCGImageRef()) << "cached until the next change";
  ReferenceCountedPointer<ImageIPhone> copy(new ImageIPhone(static_cast<void*>(cg)));
  int copied[6];
  copy->getRGB(copied, 0, 3, 0, 0, 3, 2);
  EXPECT_EQ(static_cast<unsigned>(copied[0]), 0xFFFF0000u)
      << "a copy of a Core Graphics image is turned once";

  struct Case {
    char const* what;
    std::string bytes;
  } const cases[] = {
      {"empty", ""},
      {"not PNG", std::string(200, 'x')},
      {"cut PNG", png.substr(0, png.size() / 2)},
  };
  for (Case const& c : cases) {
    ReferenceCountedPointer<midp::InputStream> bad(streamOf(c.bytes));
    ReferenceCountedPointer<ImageIPhone> none(static_cast<ImageIPhone*>(midp::Image::createImage(bad)));
    EXPECT_EQ(none->getWidth(), 0) << c.what;
    EXPECT_EQ(none->getHeight(), 0) << c.what;
    EXPECT_EQ(none->getCGImageRef(), nullptr) << c.what;
    ReferenceCountedPointer<midp::Graphics> g(none->getGraphics());
    g->fillRect(0, 0, 10, 10);  // draws nowhere
  }
  ReferenceCountedPointer<ImageIPhone> nothing(static_cast<ImageIPhone*>(midp::Image::createImage(nullptr)));
  EXPECT_EQ(nothing->getWidth(), 0);
}

TEST(Image, ProviderOverAStreamReadsItAndReleasesIt) {
  ReferenceCountedPointer<midp::InputStream> in(streamOf("abcdefgh"));
  in->mark(0);
  int const held = in->getRefCount();
  CGDataProviderRef p = midp::CGDataProviderCreateWithInputStream(in);
  EXPECT_EQ(in->getRefCount(), held + 1);
  std::vector<unsigned char> const all = port::gfx::providerBytes(p);
  EXPECT_EQ(std::string(all.begin(), all.end()), "abcdefgh");
  CGDataProviderRelease(p);
  EXPECT_EQ(in->getRefCount(), held);
}

std::vector<std::string> g_fetched;
bool fetchPng(char const* url, size_t maxBytes, int timeoutMs, std::vector<unsigned char>* out) {
  g_fetched.push_back(url);
  EXPECT_EQ(maxBytes, midp::WebImage::kMaxBytes);
  EXPECT_GT(timeoutMs, 0);
  unsigned char const px[4] = {0, 0, 255, 255};
  std::string png;
  port::gfx::encodePNG(1, 1, px, &png);
  out->assign(png.begin(), png.end());
  return true;
}

TEST(WebImage, OnlyHttpAddressesReachTheTransport) {
  auto make = [](char const* url) {
    ReferenceCountedPointer<midp::String> s(
        new midp::String(CFStringCreateWithCString(nullptr, url, kCFStringEncodingUTF8)));
    return new midp::WebImage(s);
  };
  {
    // No transport yet: nothing is fetched and nothing opened, whatever the address.
    ReferenceCountedPointer<midp::WebImage> plain(make("https://example.org/a.png"));
    ReferenceCountedPointer<midp::WebImage> file(make("/dev/zero"));
    EXPECT_EQ(plain->GetResult(), midp::WebImage::kPending);
    EXPECT_EQ(file->GetResult(), midp::WebImage::kPending);
  }
  struct Case {
    char const* url;
    bool fetchable;
  } const cases[] = {
      {"http://127.0.0.1:8080/u/1.png", true},
      {"HTTPS://cdn.example.org/x", true},
      {"/dev/zero", false},
      {"file:///dev/zero", false},
      {"ftp://example.org/x.png", false},
      {"http://", false},
      {"https:///etc/passwd", false},
      {"http://a b/", false},
      {"", false},
      {"fifo", false},
  };
  for (Case const& c : cases) EXPECT_EQ(midp::WebImage::isFetchable(c.url), c.fetchable) << c.url;

  midp::WebImage::setFetch(fetchPng);
  ReferenceCountedPointer<midp::WebImage> refused(make("file:///dev/zero"));
  ReferenceCountedPointer<midp::WebImage> image(make("https://example.org/avatar.png"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return image->GetResult() == midp::WebImage::kReady; }));
  EXPECT_EQ(image->getWidth(), 1);
  int px = 0;
  image->getRGB(&px, 0, 1, 0, 0, 1, 1);
  EXPECT_EQ(static_cast<unsigned>(px), 0xFF0000FFu);
  EXPECT_EQ(refused->GetResult(), midp::WebImage::kPending);
  EXPECT_EQ(g_fetched, std::vector<std::string>{"https://example.org/avatar.png"});

  // A transport that hands back more than the cap, or data that is no picture: nothing is drawn.
  static std::atomic<int> calls{0};
  midp::WebImage::setFetch([](char const*, size_t maxBytes, int, std::vector<unsigned char>* out) {
    out->assign(++calls == 1 ? maxBytes + 1 : 100, 0x89);
    return true;
  });
  ReferenceCountedPointer<midp::WebImage> huge(make("http://127.0.0.1/huge.png"));
  EXPECT_EQ(huge->GetResult(), midp::WebImage::kPending);
  ASSERT_TRUE(testsupport::waitUntil([&] { return huge->getRefCount() == 1; })) << "the worker let go";
  ReferenceCountedPointer<midp::WebImage> junk(make("http://127.0.0.1/junk.png"));
  EXPECT_EQ(junk->GetResult(), midp::WebImage::kPending);
  ASSERT_TRUE(testsupport::waitUntil([&] { return junk->getRefCount() == 1; }));
  EXPECT_EQ(huge->GetResult(), midp::WebImage::kPending);
  EXPECT_EQ(junk->GetResult(), midp::WebImage::kPending);
  EXPECT_EQ(junk->getWidth(), 0);
  EXPECT_EQ(calls.load(), 2);
  midp::WebImage::setFetch(nullptr);
}

}  // namespace
