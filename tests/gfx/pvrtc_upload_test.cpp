// PVRTC textures through the GL entry points on Mesa (which has no PVRTC): decoded, uploaded as RGBA
// and read back through a framebuffer; short or missing data uploads nothing and leaves the texture
// as it was; other compressed formats reach the driver.
#include "gfx/pvrtc/Pvrtc.h"

#include "apple/files/Files.h"
#include "support/glwindow/GLContext.h"
#include "pvrtc_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace pvrtcfix;

constexpr GLenum kEtc2Rgb8 = 0x9274;  // core in OpenGL ES 3.0

const std::string g_home = playerHome();

// What a call writes to standard error.
std::string stderrOf(const std::function<void()>& f) {
  const std::string path = g_home + "/stderr.txt";
  std::fflush(stderr);
  const int saved = dup(2);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  close(fd);
  f();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

class PvrtcUpload : public ::testing::Test {
 protected:
  static inline testgl::Context* s_ctx = nullptr;
  static void SetUpTestSuite() {
    s_ctx = new testgl::Context;  // kept to the end of the process with the driver
    s_ctx->open(3, 0);
    // The file layer says once that no game copy is open; let it say so before any capture.
    std::vector<std::uint8_t> none;
    port::files::read(g_home + "/none", none);
  }
  void SetUp() override {
    ASSERT_TRUE(*s_ctx) << s_ctx->error;
    glGenTextures(1, &tex_);
    glBindTexture(GL_TEXTURE_2D, tex_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  void TearDown() override {
    glDeleteTextures(1, &tex_);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // Level 0 of the bound texture, read through a framebuffer.
  std::vector<unsigned char> readBack(int w, int h) {
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex_, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::vector<unsigned char> px(static_cast<std::size_t>(w * h * 4));
    GLint pack = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    testgl::driverFn<PFNGLREADPIXELSPROC>("glReadPixels")(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb);
    return px;
  }

  GLuint tex_ = 0;
};

Image patterned(int blocks, std::uint32_t mode) {
  Image img(blocks);
  for (int i = 0; i < blocks; ++i)
    img.put(i, modulation4([i](int px, int py) { return (px + 2 * py + i) % 4; }),
            opaqueA(31, 4 * i % 32, 3) | translucentB(5, 2, 15, 9) | mode);
  return img;
}

TEST_F(PvrtcUpload, DecodedPixelsReachTheTexture) {
  for (unsigned format : {0x8C00u, 0x8C01u, 0x8C02u, 0x8C03u}) {
    SCOPED_TRACE(testing::Message() << std::hex << format);
    const int w = 16, h = 8;
    const Image img = patterned(static_cast<int>(port::gfx::pvrtcBytesNeeded(format, w, h) / 8), 1u);
    std::vector<unsigned char> want;
    ASSERT_TRUE(port::gfx::decodePVRTCUncached(format, w, h, img.bytes.data(), img.size(), &want));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const std::string err = stderrOf(
        [&] { glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, img.size(), img.bytes.data()); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint unpack = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
    EXPECT_EQ(unpack, 1) << "the caller's alignment is restored";
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    EXPECT_EQ(readBack(w, h), want);
  }
}

TEST_F(PvrtcUpload, ShortOrMissingDataLeavesTheTexture) {
  const Image good = patterned(4, 0);
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C02, 8, 8, 0, good.size(), good.bytes.data());
  const std::vector<unsigned char> before = readBack(8, 8);
  const std::string cache = g_home + "/player/cache/pvrtc";
  auto entries = [&] {
    return std::distance(std::filesystem::directory_iterator(cache), std::filesystem::directory_iterator{});
  };
  const auto cached = entries();

  const Image shortImg = patterned(4, 0);
  std::string err =
      stderrOf([&] { glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C02, 4, 4, 0, 31, shortImg.bytes.data()); });
  EXPECT_EQ(err, "ostrel: PVRTC 4x4: данных 31 байт — мало\n");
  err = stderrOf([&] { glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C01, 16, 8, 0, 32, nullptr); });
  EXPECT_EQ(err, "ostrel: PVRTC 16x8: данных 32 байт — мало\n");
  // The sub-image path fails silently.
  err = stderrOf([&] {
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, 0x8C00, 24, shortImg.bytes.data());
    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, 0x8C00, 32, nullptr);
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(readBack(8, 8), before);
  // Nothing was cached for the failures either.
  EXPECT_EQ(entries(), cached);
}

TEST_F(PvrtcUpload, SubImageReplacesItsRegion) {
  const Image base = patterned(4, 1u);
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, 0x8C02, 8, 8, 0, base.size(), base.bytes.data());
  std::vector<unsigned char> want;
  ASSERT_TRUE(port::gfx::decodePVRTCUncached(0x8C02, 8, 8, base.bytes.data(), base.size(), &want));

  Image patch(4);
  patch.fill(0xFFFFFFFFu, opaqueA(0, 0, 0) | opaqueB(0, 31, 0));
  glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 4, 0, 4, 4, 0x8C02, patch.size(), patch.bytes.data());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  for (int y = 0; y < 4; ++y)
    for (int x = 4; x < 8; ++x) {
      unsigned char* p = want.data() + 4 * (y * 8 + x);
      p[0] = 0, p[1] = 255, p[2] = 0, p[3] = 255;
    }
  EXPECT_EQ(readBack(8, 8), want);
}

TEST_F(PvrtcUpload, OtherCompressedFormatsGoToTheDriver) {
  // One ETC2 block (Mesa cannot render into a compressed texture, so only the driver's verdict
  // on the calls is read).
  const unsigned char etc2[8] = {0x11, 0x11, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00};
  const std::string err =
      stderrOf([&] { glCompressedTexImage2D(GL_TEXTURE_2D, 0, kEtc2Rgb8, 4, 4, 7, sizeof etc2, etc2); });
  EXPECT_EQ(err, "");
  // The border of 7 did not reach the driver, which would have refused it.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  GLint width = 0;
  testgl::driverFn<void (*)(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv")(GL_TEXTURE_2D, 0,
                                                                                        0x1000, &width);
  EXPECT_EQ(width, 4);
  // A wrong size is the driver's to refuse.
  glCompressedTexImage2D(GL_TEXTURE_2D, 0, kEtc2Rgb8, 4, 4, 0, 7, etc2);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, kEtc2Rgb8, 7, etc2);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

}  // namespace
