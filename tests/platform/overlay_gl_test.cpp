// The overlay drawn into presented frames on Mesa's software renderer: idle it calls no GL at all,
// drawing it leaves the game's GL state as it was, toasts and the splash land where they belong
// (read back from screenshots), and bad pictures or a broken shader leave the game running.
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/png/Png.h"
#include "platform/geometry/Geometry.h"
#include "platform/overlay/Overlay.h"
#include "platform/overlay/Splash.h"
#include "platform/present/Present.h"
#include "platform/screenshot/Screenshot.h"
#include "platform/window/GLTable.h"
#include "platform/window/Window.h"
#include "runtime/display/TextField.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/glwindow/GLCalls.h"
#include "support/glwindow/GLContext.h"
#include "ui/Notifications.h"
#include "ui/Widgets.h"

namespace pp = port::platform;
using port::platform::gl;

namespace {

namespace fs = std::filesystem;

double g_now = 1.0;
double testClock() { return g_now; }

struct Shot {
  port::gfx::Image img;
  const unsigned char* at(int x, int y) const {
    return &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
  }
  bool near(int x, int y, int r, int g, int b, int tolerance = 2) const {
    const unsigned char* p = at(x, y);
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
           std::abs(p[2] - b) <= tolerance;
  }
  // Pixels in the box whose red is at least the threshold.
  int lighter(int x0, int y0, int x1, int y1, int threshold) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += at(x, y)[0] >= threshold;
    return n;
  }
};

testsupport::TempDir& tmp() {
  static testsupport::TempDir dir;
  return dir;
}

// One window for the whole process: the overlay's GL objects live as long as the process.
bool openOnce(int w = 1024, int h = 768) {
  static const bool opened = [&] {
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    ::setenv("OSTREL_DATA", tmp().path().c_str(), 1);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    ::setenv("OSTREL_WINDOW_SIZE", size.c_str(), 1);
    if (!pp::createWindow("overlay test")) return false;
    pp::setFrameGeometry({0, 1.0f});
    pp::FramebufferOptions opt;
    return pp::createFramebuffer(opt);
  }();
  return opened;
}

// The game's frame in one colour.
void fillFrame(unsigned char r, unsigned char g, unsigned char b) {
  const int w = pp::framebufferPixelWidth(), h = pp::framebufferPixelHeight();
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  gl.glActiveTexture(GL_TEXTURE0);
  gl.glBindTexture(GL_TEXTURE_2D, pp::colorTexture());
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.glBindTexture(GL_TEXTURE_2D, 0);
}

// Presents one frame at the clock's time and returns its screenshot; a copy goes to
// CORVANTA_SHOT_DIR when that is set, for looking at.
Shot presentShot(const std::string& name) {
  const std::string path = tmp().file(name);
  pp::requestScreenshot(path);
  pp::present();
  Shot s;
  const std::string bytes = testsupport::readFile(path);
  EXPECT_TRUE(
      port::gfx::decodePNG(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), s.img, false))
      << name;
  if (const char* keep = std::getenv("CORVANTA_SHOT_DIR"))
    fs::copy_file(path, fs::path(keep) / name, fs::copy_options::overwrite_existing);
  return s;
}

// Lets every queued toast run out.
void drainToasts() {
  for (int i = 0; i < 40 && qmui::NotificationsActive(); ++i) {
    g_now += 30.0;
    pp::overlayDraw(1024, 768);
  }
  ASSERT_FALSE(qmui::NotificationsActive());
}

class OverlayGL : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(openOnce()) << SDL_GetError();
    pp::setOverlayClock(&testClock);
    pp::splashSkip();
    drainToasts();
    fillFrame(128, 128, 128);
  }
  void TearDown() override {
    pp::splashSkip();
    drainToasts();
  }
};

TEST_F(OverlayGL, IdleOrZeroSizedItCallsNoGL) {
  testgl::calls::install();
  pp::overlayDraw(1024, 768);
  pp::overlayCover(1024, 768);
  testgl::calls::uninstall();
  EXPECT_EQ(testgl::calls::total, 0);

  pp::notify("Saved", "A picture");
  ::setenv("OSTREL_SPLASH", "1", 1);
  pp::splashBegin();
  ::unsetenv("OSTREL_SPLASH");
  testgl::calls::install();
  for (auto [w, h] : {std::pair{0, 768}, {1024, 0}, {-5, -5}}) pp::overlayDraw(w, h);
  testgl::calls::uninstall();
  EXPECT_EQ(testgl::calls::total, 0) << "a zero-sized drawable makes no overlay";
  EXPECT_EQ(pp::splash::state(), pp::splash::kRequested) << "and leaves the splash waiting";
}

TEST_F(OverlayGL, AToastShowsInTheTopRightCornerOverTheFrame) {
  pp::notify("Achievement unlocked", "Over the rooftops");
  g_now = 10.0;
  pp::present();  // first drawn: its time starts now, sliding in
  g_now = 11.0;
  const Shot s = presentShot("toast.png");
  ASSERT_EQ(s.img.width, 1024);
  // Styled for 768 / 720: the card is 360 units wide, 16 units from the top and right edges, with
  // the frame showing beside and below it.
  const float u = 768.0f / 720.0f;
  const int left = static_cast<int>(1024 - 376 * u), top = static_cast<int>(16 * u);
  EXPECT_TRUE(s.near(1024 - static_cast<int>(30 * u), top + 12, 25, 29, 36)) << "card body";
  EXPECT_TRUE(s.near(left + static_cast<int>(36 * u), top + static_cast<int>(36 * u), 44, 51, 64))
      << "icon tile without a mark";
  EXPECT_TRUE(s.near(left - 6, 40, 128, 128, 128)) << "left of the card";
  EXPECT_TRUE(s.near(1024 - static_cast<int>(8 * u), 40, 128, 128, 128)) << "right margin";
  EXPECT_TRUE(s.near(20, 700, 128, 128, 128)) << "the rest of the frame";
  EXPECT_GT(s.lighter(left + static_cast<int>(70 * u), top + 16, 1000, top + 36, 200), 30)
      << "the white title";
  int bottom = top + 10;
  while (bottom < 300 && !s.near(990, bottom, 128, 128, 128, 12)) ++bottom;
  EXPECT_GE(bottom, top + static_cast<int>(72 * u));
  EXPECT_LT(bottom, 160);
}

TEST_F(OverlayGL, DrawingLeavesTheGameStateExactlyAsItWas) {
  GLuint tex[3];
  gl.glGenTextures(3, tex);
  for (int u = 0; u < 3; ++u) {
    gl.glActiveTexture(GL_TEXTURE0 + u);
    gl.glBindTexture(GL_TEXTURE_2D, tex[u]);
  }
  gl.glActiveTexture(GL_TEXTURE1);
  const GLuint prog = pp::link("attribute vec2 p; void main() { gl_Position = vec4(p, 0.0, 1.0); }",
                               "precision mediump float; void main() { gl_FragColor = vec4(1.0); }");
  ASSERT_NE(prog, 0u);
  auto genBuffers = testgl::driverFn<void (*)(GLsizei, GLuint*)>("glGenBuffers");
  GLuint buffers[2];
  genBuffers(2, buffers);
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[0]);
  gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
  gl.glUseProgram(prog);
  gl.glEnable(GL_BLEND);
  gl.glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT);
  gl.glBlendFuncSeparate(GL_DST_COLOR, GL_ONE, GL_ZERO, GL_SRC_ALPHA);
  gl.glEnable(GL_SCISSOR_TEST);
  gl.glScissor(5, 6, 70, 80);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
  gl.glViewport(3, 4, 50, 60);
  gl.glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
  gl.glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
  gl.glBindFramebuffer(GL_FRAMEBUFFER, pp::framebuffer());

  pp::notify("Achievement unlocked", "Over the rooftops");
  pp::present();  // the toast's first frame: it slides in from fully transparent
  g_now += 1.0;
  testgl::calls::install();
  pp::present();
  testgl::calls::uninstall();
  EXPECT_GE(testgl::calls::draws, 2) << "the frame and the toast";

  auto integer = [](GLenum what) {
    GLint v = -1;
    gl.glGetIntegerv(what, &v);
    return v;
  };
  EXPECT_EQ(integer(GL_CURRENT_PROGRAM), static_cast<GLint>(prog));
  EXPECT_EQ(integer(GL_FRAMEBUFFER_BINDING), static_cast<GLint>(pp::framebuffer()));
  EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
  for (int u = 0; u < 3; ++u) {
    gl.glActiveTexture(GL_TEXTURE0 + u);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), static_cast<GLint>(tex[u])) << "unit " << u;
  }
  gl.glActiveTexture(GL_TEXTURE1);
  EXPECT_EQ(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffers[0]));
  EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffers[1]));
  EXPECT_EQ(integer(GL_BLEND_EQUATION_RGB), GL_FUNC_SUBTRACT);
  EXPECT_EQ(integer(GL_BLEND_EQUATION_ALPHA), GL_FUNC_REVERSE_SUBTRACT);
  EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_DST_COLOR);
  EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE);
  EXPECT_EQ(integer(GL_BLEND_SRC_ALPHA), GL_ZERO);
  EXPECT_EQ(integer(GL_BLEND_DST_ALPHA), GL_SRC_ALPHA);
  EXPECT_EQ(integer(GL_UNPACK_ALIGNMENT), 2);
  GLint box[4];
  gl.glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{5, 6, 70, 80}));
  gl.glGetIntegerv(GL_VIEWPORT, box);
  EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{3, 4, 50, 60}));
  EXPECT_TRUE(gl.glIsEnabled(GL_BLEND));
  EXPECT_TRUE(gl.glIsEnabled(GL_SCISSOR_TEST));
  GLfloat cc[4];
  gl.glGetFloatv(GL_COLOR_CLEAR_VALUE, cc);
  EXPECT_FLOAT_EQ(cc[2], 0.75f);
  GLboolean mask[4];
  gl.glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  EXPECT_TRUE(mask[0] && !mask[1] && mask[2] && !mask[3]);
  for (GLuint attr : {pp::s_attrPos, pp::s_attrUV, pp::s_attrPos - 1}) {
    GLint on = 1;
    gl.glGetVertexAttribiv(attr, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
    EXPECT_EQ(on, 0) << "attribute " << attr;
  }

  // Back to a plain state for the frames of other tests.
  gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.glDisable(GL_BLEND);
  gl.glDisable(GL_SCISSOR_TEST);
  gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl.glUseProgram(0);
  gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  gl.glBlendEquation(GL_FUNC_ADD);
  gl.glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ZERO);
  gl.glActiveTexture(GL_TEXTURE0);
}

TEST_F(OverlayGL, TheSplashCoversTheFrameAndAToastWaitsForItsEnd) {
  ::setenv("OSTREL_SPLASH", "1", 1);
  pp::splashBegin();
  ::unsetenv("OSTREL_SPLASH");
  pp::notify("Signed in", "as Vessa", "", 1.0f);
  g_now = 50.0;
  pp::present();  // the splash's first frame
  g_now = 50.5;
  const Shot s = presentShot("splash.png");
  for (auto [x, y] : {std::pair{0, 0}, {1023, 767}, {990, 30}, {684, 52}, {512, 200}})
    EXPECT_TRUE(s.near(x, y, 25, 29, 36)) << x << "," << y << ": the splash background, no toast";
  EXPECT_GT(s.lighter(412, 364, 612, 404, 150), 20) << "the maker's name in the middle";
  EXPECT_EQ(s.lighter(0, 0, 1024, 340, 60) + s.lighter(0, 430, 1024, 768, 60), 0) << "nothing else";

  g_now = 51.5;
  pp::present();  // its last frame
  EXPECT_FALSE(pp::splashActive());
  g_now = 52.0;
  pp::present();  // the toast is first drawn now
  g_now = 52.9;
  pp::present();
  EXPECT_TRUE(qmui::NotificationsActive()) << "its second started after the splash";
  g_now = 53.2;
  pp::present();
  EXPECT_FALSE(qmui::NotificationsActive());
}

TEST_F(OverlayGL, TheStyleScaleFollowsTheHeightButNotSmallChanges) {
  pp::notify("Scale", "", "", 1000.0f);
  struct Step {
    int height;
    float scale;
  } steps[] = {{1440, 2.0f},           {720, 1.0f}, {750, 1.0f}, {755, 1.0f}, {780, 780.0f / 720.0f},
               {790, 780.0f / 720.0f}, {500, 1.0f}};
  for (const Step& s : steps) {
    g_now += 0.02;
    pp::overlayDraw(1024, s.height);
    EXPECT_FLOAT_EQ(qmui::Scale(), s.scale) << s.height << " pixels high";
  }
}

// Runs a test of this program from a copy beside a branding folder of its own.
int runFromCopy(const std::string& filter, const std::string& folder, const testsupport::Env& env = {}) {
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  const fs::path copy = fs::path(folder) / exe.filename();
  fs::copy_file(exe, copy, fs::copy_options::overwrite_existing);
  return testsupport::runTestProgram(copy.string(), filter, env);
}

void writeRect(const std::string& path, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  std::vector<unsigned char> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = 255;
  ASSERT_TRUE(port::gfx::writePNG(path, w, h, px.data()));
}

TEST(OverlayPictures, BrokenPicturesLeaveTheTextAndToastsWithoutThem) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir.file("branding/logo-icon.png"), "\x89PNG\r\n\x1a\nbroken");
  testsupport::writeFile(dir.file("branding/logo-full.png"), "not a picture");
  EXPECT_EQ(runFromCopy("OverlayPicturesChild.BrokenPictures", dir.path()), 0);
}

TEST(OverlayPicturesChild, BrokenPictures) {
  SKIP_UNLESS_CHILD();
  ASSERT_TRUE(openOnce());
  pp::setOverlayClock(&testClock);
  fillFrame(128, 128, 128);
  ::setenv("OSTREL_SPLASH", "1", 1);
  pp::splashBegin();
  testsupport::StderrCapture err;
  g_now = 1.0;
  pp::present();
  g_now = 1.5;
  const Shot s = presentShot("splash-broken.png");
  const std::string log = err.stop();
  const std::string dir = fs::read_symlink("/proc/self/exe").parent_path().string() + "/branding/";
  EXPECT_NE(log.find("ostrel: вывод поверх игры: нет знака " + dir + "logo-icon.png\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find(dir + "logo-full.png"), std::string::npos) << log;
  EXPECT_GT(s.lighter(412, 364, 612, 404, 150), 20) << "the text alone, centred";
  EXPECT_EQ(s.lighter(0, 0, 1024, 340, 60), 0);
}

TEST(OverlayPictures, TheLogoIsShrunkToHalfAPortraitDrawableAndTheMarkShowsInToasts) {
  testsupport::TempDir dir;
  fs::create_directories(dir.file("branding"));
  writeRect(dir.file("branding/logo-full.png"), 200, 100, 255, 255, 255);
  writeRect(dir.file("branding/logo-icon.png"), 64, 64, 240, 80, 100);
  const std::string fonts =
      fs::read_symlink("/proc/self/exe").parent_path().parent_path().string() + "/branding/fonts";
  if (fs::exists(fonts)) fs::copy(fonts, dir.file("branding/fonts"), fs::copy_options::recursive);
  EXPECT_EQ(runFromCopy("OverlayPicturesChild.Logos", dir.path(), {{"OSTREL_WINDOW_SIZE", "400x800"}}), 0);
}

TEST(OverlayPicturesChild, Logos) {
  SKIP_UNLESS_CHILD();
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  ::setenv("OSTREL_DATA", tmp().path().c_str(), 1);
  ASSERT_TRUE(pp::createWindow("overlay test"));
  pp::setFrameGeometry({0, 1.0f});
  pp::FramebufferOptions opt;
  ASSERT_TRUE(pp::createFramebuffer(opt));
  pp::setOverlayClock(&testClock);
  ::setenv("OSTREL_SPLASH", "1", 1);
  pp::splashBegin();
  g_now = 1.0;
  pp::present();
  g_now = 1.75;
  const Shot s = presentShot("splash-logo.png");
  ASSERT_EQ(s.img.width, 400);
  // 0.25 of 800 high would be 400 wide: shrunk to 200 by 100, above the text, as one centred block.
  int left = 400, right = -1, top = 800, bottom = -1;
  for (int y = 0; y < 800; ++y)
    for (int x = 0; x < 400; ++x)
      if (s.near(x, y, 255, 255, 255, 1)) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  EXPECT_NEAR(left, 100, 1);
  EXPECT_NEAR(right, 299, 1);
  EXPECT_NEAR(bottom - top + 1, 100, 2);
  EXPECT_GT(s.lighter(150, bottom + 15, 250, bottom + 50, 150), 10) << "the text below the logo";
  EXPECT_NEAR((top + bottom + 20 + 20) / 2.0, 400, 12) << "the block is centred";

  g_now = 3.5;
  pp::present();
  EXPECT_FALSE(pp::splashActive());
  pp::notify("Achievement unlocked", "Over the rooftops");
  pp::present();
  g_now = 4.5;
  const Shot t = presentShot("toast-mark.png");
  // The card spans the narrow window less the margins; the mark sits in its tile.
  EXPECT_TRUE(t.near(60, 52, 240, 80, 100, 3)) << "the mark";
  EXPECT_TRUE(t.near(35, 30, 25, 29, 36)) << "the card";
}

// A preview helper asked for a cover: the frame is hidden behind the background and the progress
// line, drawn after the screenshot so that the helper's own pictures never show it.
TEST(OverlayCover, AHelperRunCoversTheFrameWithItsProgressLine) {
  EXPECT_EQ(testsupport::runSelf(
                "OverlayCoverChild.*",
                {{"OSTREL_SKIN_PREVIEWS", "1"}, {"OSTREL_PREVIEW_COVER", "1"}, {"OSTREL_LANG", "en"}}),
            0);
}

TEST(OverlayCoverChild, Cover) {
  SKIP_UNLESS_CHILD();
  ASSERT_TRUE(openOnce());
  pp::setOverlayClock(&testClock);
  fillFrame(128, 128, 128);
  pp::setPreviewProgress([](int* i, int* n) { *i = 3, *n = 10; }, nullptr);
  pp::notify("Achievement unlocked", "Over the rooftops");
  EXPECT_FALSE(qmui::NotificationsActive()) << "a helper run shows no toasts";
  const Shot shot = presentShot("cover-shot.png");
  EXPECT_TRUE(shot.near(512, 100, 128, 128, 128)) << "the screenshot is taken before the cover";
  pp::present();
  const std::vector<unsigned char> px = [] {
    std::vector<unsigned char> p(1024 * 768 * 4);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glReadPixels(0, 0, 1024, 768, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
  }();
  // Read back bottom-up: row 0 is the window's last.
  port::gfx::Image img{1024, 768, {}};
  img.pixels.resize(px.size());
  for (int y = 0; y < 768; ++y)
    std::copy_n(&px[static_cast<size_t>(767 - y) * 1024 * 4], 1024 * 4,
                &img.pixels[static_cast<size_t>(y) * 1024 * 4]);
  const Shot cover{img};
  if (const char* keep = std::getenv("CORVANTA_SHOT_DIR"))
    port::gfx::writePNG((fs::path(keep) / "cover.png").string(), 1024, 768, img.pixels.data());
  for (auto [x, y] : {std::pair{0, 0}, {1023, 767}, {512, 100}, {512, 700}})
    EXPECT_TRUE(cover.near(x, y, 25, 29, 36)) << x << "," << y;
  EXPECT_GT(cover.lighter(312, 364, 712, 404, 150), 40) << "the line in the middle";
  EXPECT_EQ(cover.lighter(0, 0, 1024, 340, 60), 0);
  EXPECT_EQ(pp::coverLine(false), "Preparing skin previews — 3 / 10");
}

// The vertex shader broken through the GL table: one line for the shader, one for the program,
// and from then on the overlay is off, the splash dropped and no GL called.
TEST(OverlayFailure, AShaderThatDoesNotCompileTurnsTheOverlayOffForGood) {
  EXPECT_EQ(testsupport::runSelf("OverlayFailureChild.*", {}), 0);
}

TEST(OverlayFailureChild, BrokenShader) {
  SKIP_UNLESS_CHILD();
  ASSERT_TRUE(openOnce());
  static decltype(gl.glShaderSource) real = gl.glShaderSource;
  gl.glShaderSource = [](GLuint shader, GLsizei n, const GLchar* const* src, const GLint* len) {
    static const GLchar* broken = "attribute vec2 a_pos;\nvoid main() { gl_Position = nothing; }\n";
    const bool ours = std::string(src[0]).find("attribute vec4 a_col;") != std::string::npos;
    real(shader, n, ours ? &broken : src, len);
  };
  ::setenv("OSTREL_SPLASH", "1", 1);
  pp::splashBegin();
  pp::notify("Achievement unlocked", "Over the rooftops");
  testsupport::StderrCapture err;
  pp::overlayDraw(1024, 768);
  std::string log = err.text();
  EXPECT_EQ(log.rfind("ostrel: вывод поверх игры: шейдер: ", 0), 0u) << log;
  EXPECT_NE(log.find("\nostrel: вывод поверх игры: программа не собрана\n"), std::string::npos) << log;
  EXPECT_FALSE(pp::splashActive()) << "the pending splash is dropped";

  ::setenv("OSTREL_SKIN_PREVIEWS", "1", 1);
  ::setenv("OSTREL_PREVIEW_COVER", "1", 1);
  testgl::calls::install();
  for (int i = 0; i < 3; ++i) {
    pp::overlayDraw(1024, 768);
    pp::overlayCover(1024, 768);
  }
  testgl::calls::uninstall();
  EXPECT_EQ(testgl::calls::total, 0);
  EXPECT_EQ(err.stop(), log) << "said once";
  pp::present();  // the game goes on
}

TEST(OverlayWindow, TheTitleEchoesTheActiveField) {
  ASSERT_TRUE(openOnce());
  TextBoxDelegate* delegate = TextBoxDelegate::alloc();
  auto* field = new UITextField(nullptr, "Имя");
  EXPECT_STREQ(SDL_GetWindowTitle(pp::sdlWindow()), "overlay test");
  port::objc::send(delegate, "showNotify:", field);
  EXPECT_STREQ(SDL_GetWindowTitle(pp::sdlWindow()), "Corvanta — Имя: ▏");
  pp::textInput("Vessa");
  EXPECT_STREQ(SDL_GetWindowTitle(pp::sdlWindow()), "Corvanta — Имя: Vessa▏");
  // The field's picture, 520 by 96, sits in the middle of the presented frame.
  fillFrame(128, 128, 128);
  const Shot s = presentShot("field.png");
  EXPECT_TRUE(s.near(512, 384 - 48, 220, 220, 220)) << "top border row";
  EXPECT_TRUE(s.near(512, 384 + 47, 220, 220, 220)) << "bottom border row";
  EXPECT_TRUE(s.near(512 - 250, 384, 24, 24, 28)) << "the box";
  EXPECT_TRUE(s.near(512 - 270, 384, 128, 128, 128)) << "the frame beside it";
  EXPECT_GT(s.lighter(512 - 232, 384 - 40, 512 - 100, 384 + 40, 200), 30) << "the text";
  port::objc::send(delegate, "remove:", field);
  EXPECT_STREQ(SDL_GetWindowTitle(pp::sdlWindow()), "Corvanta");
  CFRelease(delegate);
}

}  // namespace
