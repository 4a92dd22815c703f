#include "present_fixture.h"

#include <algorithm>
#include <cmath>

#include "platform/present/Services.h"

namespace present_test {
namespace {

using port::platform::PresentPath;

// Temporal data of a camera that does not move: identity rows, x and y scale 1.
port::platform::TemporalSource stillCamera(GLuint depth, int w, int h, const bool* reset) {
  return [=](GLuint* d, int* pw, int* ph, float* proj, float* rows, bool* r) {
    *d = depth;
    *pw = w;
    *ph = h;
    proj[0] = proj[1] = 1;
    proj[2] = 0.5f;
    proj[3] = 100;
    for (int i = 0; i < 12; ++i) rows[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    *r = *reset;
    return true;
  };
}

// A 2x upscale: the frame renders at scale 1 (768 by 1024 pixels) onto a 2048 by 1536 window.
class Upscale : public PresentWindow {
 protected:
  void SetUp() override {
    PresentWindow::SetUp();
    ASSERT_TRUE(open(2048, 1536, 0, 1.0f));
  }
  void TearDown() override {
    port::platform::setTemporalSource(nullptr);
    PresentWindow::TearDown();
  }

  // Canvas row 768 (the middle) of the window: x runs along the framebuffer's rows.
  static std::vector<int> row(const Image& img, int y) {
    std::vector<int> v(img.w);
    for (int x = 0; x < img.w; ++x) v[x] = img.at(x, y)[0];
    return v;
  }
  // Steepest step between neighbouring pixels: a sharper edge has a larger one.
  static int steepest(const std::vector<int>& v) {
    int m = 0;
    for (size_t i = 1; i < v.size(); ++i) m = std::max(m, std::abs(v[i] - v[i - 1]));
    return m;
  }
  // A soft vertical edge in canvas space: framebuffer rows below 512 dark, above light, with a
  // two-texel ramp between them.
  void fillEdge() {
    fill([](int, int y) -> uint32_t {
      int v = y < 511 ? 40 : (y == 511 ? 100 : (y == 512 ? 160 : 220));
      return (uint32_t(v) << 24) | (uint32_t(v) << 16) | (uint32_t(v) << 8) | 0xff;
    });
  }
};

TEST_F(Upscale, PathTable) {
  struct Case {
    int kind;
    bool dropFsr, dropTemporal, temporalData;
    PresentPath want;
  } cases[] = {
      {port::platform::kUpscaleFsr, false, false, false, PresentPath::fsr},
      {port::platform::kUpscaleLinear, false, false, false, PresentPath::plain},
      {port::platform::kUpscaleNearest, false, false, false, PresentPath::plain},
      {port::platform::kUpscaleTemporal, false, false, false, PresentPath::fsr},  // no temporal data
      {port::platform::kUpscaleTemporal, false, false, true, PresentPath::temporal},
      {port::platform::kUpscaleTemporal, false, true, true, PresentPath::fsr},    // no temporal program
      {port::platform::kUpscaleTemporal, true, false, true, PresentPath::plain},  // no FSR programs
      {port::platform::kUpscaleFsr, true, false, false, PresentPath::plain},
  };
  GLuint depth = 0;
  gl.glGenTextures(1, &depth);
  gl.glBindTexture(GL_TEXTURE_2D, depth);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " dropFsr " << c.dropFsr << " dropTemporal "
                                    << c.dropTemporal << " data " << c.temporalData);
    ASSERT_TRUE(port::platform::createProgram());
    port::platform::dropPresentPrograms(c.dropFsr, c.dropTemporal);
    port::platform::setPresentUpscale(c.kind);
    static const bool kReset = true;
    port::platform::setTemporalSource(c.temporalData ? stillCamera(depth, 768, 1024, &kReset) : nullptr);
    port::platform::present();
    EXPECT_EQ(port::platform::lastPresentPath(), c.want);
  }
}

TEST_F(Upscale, NoUpscalingAtOrBelowOnePercent) {
  port::platform::destroyWindow();
  // 1024 by 768 at scale 1: the ratio is 1.
  ASSERT_TRUE(open(1034, 775, 0, 1.0f));
  port::platform::setPresentUpscale(port::platform::kUpscaleFsr);
  port::platform::present();
  EXPECT_EQ(port::platform::lastPresentPath(), PresentPath::plain);
}

TEST_F(Upscale, FlatBlackAndWhiteStayFlat) {
  for (uint32_t c : {0x000000ffu, 0xffffffffu}) {
    port::platform::setPresentUpscale(port::platform::kUpscaleFsr);
    port::platform::setPresentSharpness(1.0f);
    fill([c](int, int) { return c; });
    const Image img = presentShot();
    ASSERT_EQ(port::platform::lastPresentPath(), PresentPath::fsr);
    const int want = c == 0xffffffffu ? 255 : 0;
    int off = 0;
    for (int y = 0; y < img.h; ++y)
      for (int x = 0; x < img.w; ++x)
        for (int k = 0; k < 3; ++k) off += img.at(x, y)[k] != want;
    EXPECT_EQ(off, 0) << "colour " << std::hex << c;
  }
}

TEST_F(Upscale, FsrEdgeIsSharperThanBilinearAndSharperWithMoreSharpness) {
  fillEdge();
  port::platform::setPresentUpscale(port::platform::kUpscaleLinear);
  const int linear = steepest(row(presentShot(), 768));
  port::platform::setPresentUpscale(port::platform::kUpscaleFsr);
  port::platform::setPresentSharpness(0.0f);
  const int soft = steepest(row(presentShot(), 768));
  port::platform::setPresentSharpness(1.0f);
  const int sharp = steepest(row(presentShot(), 768));
  EXPECT_GT(soft, linear);
  EXPECT_GT(sharp, soft);
}

TEST_F(Upscale, TemporalMatchesCurrentFrameAfterResetAndConvergesWhenStill) {
  // A depth texture with one constant depth; the camera does not move.
  GLuint depth = 0;
  gl.glGenTextures(1, &depth);
  gl.glBindTexture(GL_TEXTURE_2D, depth);
  std::vector<uint8_t> d(768 * 1024 * 4, 128);
  gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 768, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, d.data());
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  bool reset = true;
  port::platform::setTemporalSource(stillCamera(depth, 768, 1024, &reset));
  port::platform::setPresentSharpness(1.0f);  // both paths then sharpen at full strength

  auto textured = [](int shift) {
    return [shift](int x, int y) -> uint32_t {
      const uint32_t v = static_cast<uint32_t>(((x * 37 + y * 11 + shift) % 97) + 80);
      return (v << 24) | ((255 - v) << 16) | ((v / 2) << 8) | 0xff;
    };
  };
  fill(textured(0));
  port::platform::setPresentUpscale(port::platform::kUpscaleFsr);
  const Image fsrB = presentShot(false, "fsrB.png");

  // Frame A after a reset, then B held still: the first B frame mixes in A's history.
  fill(textured(50));
  port::platform::setPresentUpscale(port::platform::kUpscaleTemporal);
  const Image firstA = presentShot(false, "a.png");
  ASSERT_EQ(port::platform::lastPresentPath(), PresentPath::temporal);
  port::platform::setPresentUpscale(port::platform::kUpscaleFsr);
  const Image fsrA = presentShot(false, "fsrA.png");
  {
    int worst = 0, count = 0;
    for (size_t i = 0; i < fsrA.rgb.size(); ++i) {
      const int d = std::abs(int(firstA.rgb[i]) - int(fsrA.rgb[i]));
      worst = std::max(worst, d);
      count += d != 0;
    }
    EXPECT_EQ(worst, 0) << count << " bytes differ: after a reset the temporal output is the current frame";
  }

  port::platform::setPresentUpscale(port::platform::kUpscaleTemporal);
  reset = false;
  fill(textured(0));
  // Mean and largest difference from the FSR picture of the still frame.
  auto diff = [&](const Image& a, double* mean) {
    int m = 0;
    double sum = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
      const int d = std::abs(int(a.rgb[i]) - int(fsrB.rgb[i]));
      m = std::max(m, d);
      sum += d;
    }
    *mean = sum / static_cast<double>(a.rgb.size());
    return m;
  };
  double startMean = 0, mean = 0, prevMean = 1e9;
  diff(presentShot(false, "b0.png"), &startMean);
  Image prev, cur;
  for (int i = 1; i < 24; ++i) {
    prev = std::move(cur);
    cur = presentShot(false, "b.png");
    diff(cur, &mean);
    if (i > 12) {
      EXPECT_LE(mean, prevMean + 1e-9) << "frame " << i;  // never drifts away again
    }
    prevMean = mean;
  }
  EXPECT_GT(startMean, 5.0);
  // Eight-bit history stops moving once the blend step rounds to nothing, a level or two off;
  // sharpening then spreads that over a few levels.
  EXPECT_LT(mean, 0.1 * startMean);
  int still = 0;
  for (size_t i = 0; i < cur.rgb.size(); ++i)
    still = std::max(still, std::abs(int(cur.rgb[i]) - int(prev.rgb[i])));
  EXPECT_LE(still, 1) << "a still scene settles";
}

// A driver that cannot complete framebuffers of one size: the last texture specified before the
// completeness check decides.
namespace incomplete {
int failW = 0, failH = 0, lastW = 0, lastH = 0;
decltype(port::platform::GLTable::glTexImage2D) origTexImage = nullptr;
decltype(port::platform::GLTable::glCheckFramebufferStatus) origCheck = nullptr;
void install(int w, int h) {
  failW = w;
  failH = h;
  origTexImage = gl.glTexImage2D;
  origCheck = gl.glCheckFramebufferStatus;
  gl.glTexImage2D = [](GLenum t, GLint l, GLint f, GLsizei w, GLsizei h, GLint b, GLenum fm, GLenum ty,
                       const void* p) {
    lastW = w;
    lastH = h;
    origTexImage(t, l, f, w, h, b, fm, ty, p);
  };
  gl.glCheckFramebufferStatus = [](GLenum target) -> GLenum {
    if (lastW == failW && lastH == failH) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    return origCheck(target);
  };
}
void uninstall() {
  gl.glTexImage2D = origTexImage;
  gl.glCheckFramebufferStatus = origCheck;
}
int count(const std::string& text, const std::string& line) {
  int n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
  return n;
}
}  // namespace incomplete

TEST_F(Upscale, IncompleteTargetsFallBackAndSayWhyEveryFrame) {
  GLuint depth = 0;
  gl.glGenTextures(1, &depth);
  static const bool kKeep = false;
  port::platform::setTemporalSource(stillCamera(depth, 768, 1024, &kKeep));
  fill([](int, int) { return 0x808080ffu; });
  const std::string historyLine =
      "ostrel: буфер временного увеличения 768x1024 не собран — останется FSR 1\n";
  const std::string upscaleLine = "ostrel: буфер FSR 1536x2048 не собран — кадр увеличивается билинейно\n";
  struct Case {
    int kind;
    int failW, failH;  // the size the driver cannot complete
    PresentPath want;
    int historyLines, upscaleLines;  // per frame
  } cases[] = {
      {port::platform::kUpscaleTemporal, 768, 1024, PresentPath::fsr, 1, 0},
      {port::platform::kUpscaleFsr, 1536, 2048, PresentPath::plain, 0, 1},
      {port::platform::kUpscaleTemporal, 1536, 2048, PresentPath::plain, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " failing " << c.failW << "x" << c.failH);
    ASSERT_TRUE(port::platform::createProgram());  // forgets the targets made so far
    port::platform::setPresentUpscale(c.kind);
    incomplete::install(c.failW, c.failH);
    testing::internal::CaptureStderr();
    Image img, win;
    for (int frame = 0; frame < 2; ++frame) {
      img = presentShot(false, "fallback.png");
      win = readWindow();
      EXPECT_EQ(port::platform::lastPresentPath(), c.want) << "frame " << frame;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    incomplete::uninstall();
    // Each frame tries again and says so once.
    EXPECT_EQ(incomplete::count(log, historyLine), 2 * c.historyLines) << log;
    EXPECT_EQ(incomplete::count(log, upscaleLine), 2 * c.upscaleLines) << log;
    // The fallback still shows the frame, on the window and in the shot.
    for (const Image* im : {&img, &win}) {
      ASSERT_EQ(im->w, 2048);
      EXPECT_TRUE(isRGB(im->at(1024, 768), 128, 128, 128));
      EXPECT_TRUE(isRGB(im->at(3, 768), 128, 128, 128));
    }
  }
}

// A driver whose n-th link of a program fails (1 plain, 2 EASU, 3 RCAS, 4 temporal).
namespace badlink {
int failAt = 0, links = 0;
decltype(port::platform::GLTable::glGetProgramiv) orig = nullptr;
void install(int n) {
  failAt = n;
  links = 0;
  orig = gl.glGetProgramiv;
  gl.glGetProgramiv = [](GLuint program, GLenum name, GLint* value) {
    orig(program, name, value);
    if (name == GL_LINK_STATUS && ++links == failAt) *value = GL_FALSE;
  };
}
void uninstall() { gl.glGetProgramiv = orig; }
}  // namespace badlink

TEST_F(Upscale, ProgramsThatDoNotLinkNarrowThePathsAndSaySo) {
  GLuint depth = 0;
  gl.glGenTextures(1, &depth);
  static const bool kKeep = false;
  port::platform::setTemporalSource(stillCamera(depth, 768, 1024, &kKeep));
  const std::string plainLine = "ostrel: программа вывода кадра не собрана\n";
  const std::string fsrLine = "ostrel: FSR не собран — кадр увеличивается билинейно\n";
  const std::string temporalLine = "ostrel: временное увеличение не собрано — останется FSR 1\n";
  struct Case {
    int failAt;
    bool created;
    const std::string* line;
    PresentPath fsrKind, temporalKind;
  } cases[] = {
      {2, true, &fsrLine, PresentPath::plain, PresentPath::plain},
      {3, true, &fsrLine, PresentPath::plain, PresentPath::plain},
      {4, true, &temporalLine, PresentPath::fsr, PresentPath::fsr},
      {1, false, &plainLine, PresentPath::none, PresentPath::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "link " << c.failAt << " fails");
    badlink::install(c.failAt);
    testing::internal::CaptureStderr();
    const bool created = port::platform::createProgram();
    const std::string log = testing::internal::GetCapturedStderr();
    badlink::uninstall();
    EXPECT_EQ(created, c.created);
    EXPECT_EQ(incomplete::count(log, *c.line), 1) << log;
    if (!created) continue;
    port::platform::setPresentUpscale(port::platform::kUpscaleFsr);
    port::platform::present();
    EXPECT_EQ(port::platform::lastPresentPath(), c.fsrKind);
    port::platform::setPresentUpscale(port::platform::kUpscaleTemporal);
    port::platform::present();
    EXPECT_EQ(port::platform::lastPresentPath(), c.temporalKind);
  }
  // A shader that does not compile says why; its program is 0.
  testing::internal::CaptureStderr();
  const GLuint bad =
      port::platform::link("attribute vec2 a_pos; void main() { gl_Position = nope; }",
                           "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(log.rfind("ostrel: шейдер вывода кадра: ", 0), 0u) << log;
  ASSERT_TRUE(port::platform::createProgram());  // whole again for tear-down
}

// Every entry of the shell's GL table wrapped with a counter: calls per present on each path.
namespace calls {
int total = 0, draws = 0, reads = 0, drawVertices = 0;
#define CORVANTA_COUNT_ORIG(name) decltype(port::platform::GLTable::name) orig_##name = nullptr;
CORVANTA_SHELL_GL_ENTRIES(CORVANTA_COUNT_ORIG)
#undef CORVANTA_COUNT_ORIG
void install() {
#define CORVANTA_COUNT_WRAP(name) \
  orig_##name = gl.name;          \
  gl.name = [](auto... a) {       \
    ++total;                      \
    return orig_##name(a...);     \
  };
  CORVANTA_SHELL_GL_ENTRIES(CORVANTA_COUNT_WRAP)
#undef CORVANTA_COUNT_WRAP
  gl.glDrawArrays = [](GLenum mode, GLint first, GLsizei count) {
    ++total;
    ++draws;
    drawVertices += count;
    orig_glDrawArrays(mode, first, count);
  };
  gl.glReadPixels = [](GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* p) {
    ++total;
    ++reads;
    orig_glReadPixels(x, y, w, h, f, t, p);
  };
}
void uninstall() {
#define CORVANTA_COUNT_BACK(name) gl.name = orig_##name;
  CORVANTA_SHELL_GL_ENTRIES(CORVANTA_COUNT_BACK)
#undef CORVANTA_COUNT_BACK
}
}  // namespace calls

TEST_F(Upscale, EachPassIsOneFourVertexDrawAndNothingIsReadBack) {
  GLuint depth = 0;
  gl.glGenTextures(1, &depth);
  static const bool kKeep = false;
  port::platform::setTemporalSource(stillCamera(depth, 768, 1024, &kKeep));
  struct Case {
    int kind;
    PresentPath path;
    int draws;
  } cases[] = {
      {port::platform::kUpscaleLinear, PresentPath::plain, 1},
      {port::platform::kUpscaleFsr, PresentPath::fsr, 2},
      {port::platform::kUpscaleTemporal, PresentPath::temporal, 3},
  };
  for (const auto& c : cases) {
    port::platform::setPresentUpscale(c.kind);
    port::platform::present();  // targets are made on the first frame of a path
    calls::install();
    calls::total = calls::draws = calls::reads = calls::drawVertices = 0;
    port::platform::present();
    calls::uninstall();
    EXPECT_EQ(port::platform::lastPresentPath(), c.path);
    EXPECT_EQ(calls::draws, c.draws);
    EXPECT_EQ(calls::drawVertices, 4 * c.draws);
    EXPECT_EQ(calls::reads, 0);
    std::printf("present path %d: %d GL calls, %d draws\n", static_cast<int>(c.path), calls::total,
                calls::draws);
  }
}

// The upscaled portrait target is 1536 pixels wide here. gl_FragCoord is medium precision in
// GLSL ES 1.00: above 1024, half-pixel centres round to even and odd columns took the next
// column's source position. One-texel stripes along the framebuffer's x, upscaled twice, repeat
// every four target columns, so each column from 1024 on must match the one 512 before it.
// Target column x is shot row 1535 - x.
TEST_F(Upscale, EdgeAdaptivePassPlacesColumnsPast1024LikeTheOthers) {
  fill([](int x, int) -> uint32_t { return x % 2 ? 0xe0e0e0ffu : 0x202020ffu; });
  port::platform::setPresentUpscale(port::platform::kUpscaleFsr);
  port::platform::setPresentSharpness(0.5f);
  const Image img = presentShot();
  ASSERT_EQ(port::platform::lastPresentPath(), PresentPath::fsr);
  ASSERT_EQ(img.h, 1536);
  int worst = 0, worstColumn = -1;
  for (int x = 1000; x < 1400; ++x) {
    const int d = std::abs(img.at(1024, 1535 - x)[0] - img.at(1024, 1535 - (x - 512))[0]);
    if (d > worst) {
      worst = d;
      worstColumn = x;
    }
  }
  EXPECT_LE(worst, 1) << "target column " << worstColumn;
}

// Sharpening limits its lobe per channel. A channel pinned at 0 (or 255) across the cross has a
// guarded division on that side; it drops out of the limit, instead of holding the lobe at zero
// and leaving the pixel unsharpened: an edge in red and green sharpens the same whether blue is
// black or mid grey.
TEST_F(Upscale, ChannelPinnedAtBlackOrWhiteDoesNotStopSharpening) {
  port::platform::setPresentUpscale(port::platform::kUpscaleFsr);
  port::platform::setPresentSharpness(1.0f);
  auto redRow = [&](uint32_t blue) {
    fill([blue](int, int y) -> uint32_t {
      uint32_t v = y < 511 ? 40 : (y == 511 ? 100 : (y == 512 ? 160 : 220));
      return (v << 24) | (v << 16) | (blue << 8) | 0xff;
    });
    return row(presentShot(), 768);
  };
  const std::vector<int> grey = redRow(128), black = redRow(0), white = redRow(255);
  int worstBlack = 0, worstWhite = 0;
  for (size_t i = 0; i < grey.size(); ++i) {
    worstBlack = std::max(worstBlack, std::abs(grey[i] - black[i]));
    worstWhite = std::max(worstWhite, std::abs(grey[i] - white[i]));
  }
  EXPECT_LE(worstBlack, 1);
  EXPECT_LE(worstWhite, 1);
}

}  // namespace
}  // namespace present_test
