// The caching GL object on Mesa, counted at the GL entry points, and the deferred deletion of GL
// names queued from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gfx/gl/gles.h"
#include "gfx/glstate/GLES.h"
#include "support/glwindow/GLWindow.h"
#include "support/glwindow/StateSetup.h"

namespace {
std::mutex g_mu;
std::map<std::string, int> g_calls;
struct Deleted {
  std::string kind;
  unsigned name;
  std::thread::id thread;
};
std::vector<Deleted> g_deleted;

void count(const char* name) {
  std::lock_guard<std::mutex> lock(g_mu);
  ++g_calls[name];
}
int total() {
  std::lock_guard<std::mutex> lock(g_mu);
  int n = 0;
  for (auto& [k, v] : g_calls) n += v;
  return n;
}
void resetCounts() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_calls.clear();
  g_deleted.clear();
}
}  // namespace

#define WRAP(ret, name, params, args)   \
  extern "C" ret __real_##name params;  \
  extern "C" ret __wrap_##name params { \
    count(#name);                       \
    return __real_##name args;          \
  }
WRAP(void, glUseProgram, (GLuint p), (p))
WRAP(void, glActiveTexture, (GLenum t), (t))
WRAP(void, glBindFramebuffer, (GLenum t, GLuint f), (t, f))
WRAP(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
WRAP(void, glBlendFunc, (GLenum s, GLenum d), (s, d))
WRAP(void, glDepthMask, (GLboolean m), (m))
WRAP(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a))
WRAP(void, glCullFace, (GLenum m), (m))
WRAP(void, glFrontFace, (GLenum m), (m))
WRAP(void, glPolygonOffset, (GLfloat f, GLfloat u), (f, u))
WRAP(void, glEnable, (GLenum c), (c))
WRAP(void, glDisable, (GLenum c), (c))
WRAP(void, glEnableVertexAttribArray, (GLuint i), (i))
WRAP(void, glDisableVertexAttribArray, (GLuint i), (i))
WRAP(void, glBindTexture, (GLenum t, GLuint n), (t, n))
WRAP(void, glUniform1i, (GLint l, GLint v), (l, v))
WRAP(void, glMatrixMode, (GLenum m), (m))
WRAP(void, glShadeModel, (GLenum m), (m))
WRAP(void, glAlphaFunc, (GLenum f, GLfloat r), (f, r))
WRAP(void, glEnableClientState, (GLenum a), (a))
WRAP(void, glDisableClientState, (GLenum a), (a))
WRAP(void, glClientActiveTexture, (GLenum t), (t))
WRAP(void, glBindFramebufferOES, (GLenum t, GLuint f), (t, f))
#undef WRAP

namespace {
// Counts a deleting call and notes each name with the thread that deleted it.
void recordDeleted(const char* call, const char* kind, GLsizei n, const GLuint* names) {
  count(call);
  std::lock_guard<std::mutex> lock(g_mu);
  for (int i = 0; i < n; ++i) g_deleted.push_back({kind, names[i], std::this_thread::get_id()});
}
}  // namespace

extern "C" void __real_glDeleteTextures(GLsizei n, const GLuint* names);
extern "C" void __wrap_glDeleteTextures(GLsizei n, const GLuint* names) {
  recordDeleted("glDeleteTextures", "texture", n, names);
  __real_glDeleteTextures(n, names);
}
extern "C" void __real_glDeleteBuffers(GLsizei n, const GLuint* names);
extern "C" void __wrap_glDeleteBuffers(GLsizei n, const GLuint* names) {
  recordDeleted("glDeleteBuffers", "buffer", n, names);
  __real_glDeleteBuffers(n, names);
}

class GLStateTest : public testgl::GameWindowTest {
 protected:
  void SetUp() override {
    GameWindowTest::SetUp();
    if (HasFatalFailure()) return;
    cache_.reset(static_cast<midp::CacheGLES20*>(midp::GLES::InstanceCachedGLES20()));
    midp::OpenGLESManager::setGLES(cache_.get());
    resetCounts();
  }
  void TearDown() override {
    midp::OpenGLESManager::flushDeletedTextures();
    midp::OpenGLESManager::setGLES(nullptr);
    cache_.reset();
    GameWindowTest::TearDown();
  }
  int glInt(GLenum pname) {
    GLint v = 0;
    ::glGetIntegerv(pname, &v);
    return v;
  }
  std::unique_ptr<midp::CacheGLES20> cache_;
};

TEST_F(GLStateTest, CallsReachGLOnlyWhenTheStateChanges) {
  midp::CacheGLES20& c = *cache_;
  GLint vp[4];
  ::glGetIntegerv(GL_VIEWPORT, vp);
  GLint fb = 0;
  ::glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
  const float nan = std::nanf("");
  struct Step {
    const char* what;
    std::function<void()> call;
    int reaching;
  };
  const Step steps[] = {
      {"program -1 after construction", [&] { c.glUseProgram(-1); }, 0},
      {"program 7", [&] { c.glUseProgram(7); }, 1},
      {"program 7 again", [&] { c.glUseProgram(7); }, 0},
      {"program 0", [&] { c.glUseProgram(0); }, 1},
      {"blend ONE ZERO after construction", [&] { c.glBlendFunc(GL_ONE, GL_ZERO); }, 0},
      {"blend SRC_ALPHA ZERO", [&] { c.glBlendFunc(GL_SRC_ALPHA, GL_ZERO); }, 1},
      {"blend SRC_ALPHA ZERO again", [&] { c.glBlendFunc(GL_SRC_ALPHA, GL_ZERO); }, 0},
      {"blend only dst changes", [&] { c.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }, 1},
      {"enable scissor", [&] { c.glEnable(GL_SCISSOR_TEST); }, 1},
      {"enable scissor again", [&] { c.glEnable(GL_SCISSOR_TEST); }, 1},
      {"enable blend", [&] { c.glEnable(GL_BLEND); }, 1},
      {"enable blend again", [&] { c.glEnable(GL_BLEND); }, 0},
      {"disable blend", [&] { c.glDisable(GL_BLEND); }, 1},
      {"disable depth test after construction", [&] { c.glDisable(GL_DEPTH_TEST); }, 0},
      {"enable cull face twice",
       [&] {
         c.glEnable(GL_CULL_FACE);
         c.glEnable(GL_CULL_FACE);
       },
       1},
      {"enable polygon offset fill twice",
       [&] {
         c.glEnable(GL_POLYGON_OFFSET_FILL);
         c.glEnable(GL_POLYGON_OFFSET_FILL);
       },
       1},
      {"polygon offset NaN", [&] { c.glPolygonOffset(nan, 0); }, 1},
      {"polygon offset NaN again", [&] { c.glPolygonOffset(nan, 0); }, 1},
      {"polygon offset units NaN", [&] { c.glPolygonOffset(1, nan); }, 1},
      {"polygon offset 1 2", [&] { c.glPolygonOffset(1, 2); }, 1},
      {"polygon offset 1 2 again", [&] { c.glPolygonOffset(1, 2); }, 0},
      {"framebuffer bound at construction", [&] { c.glBindFramebuffer(GL_FRAMEBUFFER, fb); }, 0},
      {"viewport as read at construction", [&] { c.glViewport(vp[0], vp[1], vp[2], vp[3]); }, 0},
      {"viewport height changes", [&] { c.glViewport(vp[0], vp[1], vp[2], vp[3] + 1); }, 1},
      {"active texture first call", [&] { c.glActiveTexture(GL_TEXTURE0); }, 1},
      {"active texture again", [&] { c.glActiveTexture(GL_TEXTURE0); }, 0},
      {"cull face first and again",
       [&] {
         c.glCullFace(GL_BACK);
         c.glCullFace(GL_BACK);
       },
       1},
      {"front face first and again",
       [&] {
         c.glFrontFace(GL_CCW);
         c.glFrontFace(GL_CCW);
       },
       1},
      {"depth mask 1 after construction", [&] { c.glDepthMask(1); }, 0},
      {"depth mask 0 twice",
       [&] {
         c.glDepthMask(0);
         c.glDepthMask(0);
       },
       1},
      {"colour mask all on after construction", [&] { c.glColorMask(1, 1, 1, 1); }, 0},
      {"colour mask alpha off twice",
       [&] {
         c.glColorMask(1, 1, 1, 0);
         c.glColorMask(1, 1, 1, 0);
       },
       1},
      {"attribute 0 enabled twice",
       [&] {
         c.glEnableVertexAttribArray(0);
         c.glEnableVertexAttribArray(0);
       },
       1},
      {"attribute 15 enabled twice",
       [&] {
         c.glEnableVertexAttribArray(15);
         c.glEnableVertexAttribArray(15);
       },
       1},
      {"attribute 15 disabled twice",
       [&] {
         c.glDisableVertexAttribArray(15);
         c.glDisableVertexAttribArray(15);
       },
       1},
      {"attribute 16 passes uncached",
       [&] {
         c.glEnableVertexAttribArray(16);
         c.glEnableVertexAttribArray(16);
       },
       2},
      {"attribute 20 disable passes uncached", [&] { c.glDisableVertexAttribArray(20); }, 1},
      {"bind texture passes through",
       [&] {
         c.glBindTexture(GL_TEXTURE_2D, 0);
         c.glBindTexture(GL_TEXTURE_2D, 0);
       },
       2},
      {"uniform passes through",
       [&] {
         c.glUniform1i(-1, 3);
         c.glUniform1i(-1, 3);
       },
       2},
      {"client state does nothing",
       [&] {
         c.glEnableClientState(0x8074);
         c.glClientActiveTexture(GL_TEXTURE0);
       },
       0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const int before = total();
    s.call();
    EXPECT_EQ(total() - before, s.reaching);
  }
  EXPECT_EQ(c.getGLESVersion(), 2);
}

TEST_F(GLStateTest, ChangedStateIsTheDriversState) {
  midp::CacheGLES20& c = *cache_;
  c.glBlendFunc(GL_SRC_ALPHA, GL_ZERO);
  EXPECT_EQ(glInt(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
  EXPECT_EQ(glInt(GL_BLEND_DST_RGB), GL_ZERO);
  c.glEnable(GL_BLEND);
  EXPECT_TRUE(::glIsEnabled(GL_BLEND));
  c.glViewport(1, 2, 30, 40);
  GLint vp[4];
  ::glGetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0] * 1000000 + vp[1] * 10000 + vp[2] * 100 + vp[3], 1023040);
  c.glPolygonOffset(2.5f, -1.0f);
  GLfloat factor = 0;
  ::glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
  EXPECT_EQ(factor, 2.5f);
}

TEST_F(GLStateTest, RepeatedStateSetupCostsNoGLCall) {
  midp::CacheGLES20& c = *cache_;
  auto setup = [&] { testgl::typicalStateSetup(c); };

  setup();
  const int first = total();
  EXPECT_GT(first, 0);
  for (int i = 0; i < 100; ++i) setup();
  EXPECT_EQ(total(), first) << "GL calls for 100 repeated set-ups";
}

TEST_F(GLStateTest, DeletionsQueuedOnAWorkerRunOnTheGLThreadNewestFirst) {
  GLuint tex[3];
  ::glGenTextures(3, tex);
  GLuint buf[2];
  ::glGenBuffers(2, buf);
  std::thread worker([&] {
    for (GLuint t : tex) midp::OpenGLESManager::removeTexture(static_cast<int>(t));
    midp::OpenGLESManager::removeTexture(0);
    midp::OpenGLESManager::removeBuffer(0);
    for (GLuint b : buf) midp::OpenGLESManager::removeBuffer(static_cast<int>(b));
  });
  worker.join();
  EXPECT_EQ(midp::OpenGLESManager::queuedTextures(), 4);  // 0 takes an entry
  EXPECT_EQ(midp::OpenGLESManager::queuedBuffers(), 2);   // 0 is ignored
  EXPECT_EQ(total(), 0) << "nothing is deleted before the flush";

  midp::OpenGLESManager::flushDeletedTextures();
  std::vector<std::string> order;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    for (const Deleted& d : g_deleted) {
      order.push_back(d.kind + " " + std::to_string(d.name));
      EXPECT_EQ(d.thread, std::this_thread::get_id());
    }
    EXPECT_EQ(g_calls["glDeleteTextures"], 3);
    EXPECT_EQ(g_calls["glDeleteBuffers"], 2);
  }
  const std::vector<std::string> expected = {
      "texture " + std::to_string(tex[2]), "texture " + std::to_string(tex[1]),
      "texture " + std::to_string(tex[0]), "buffer " + std::to_string(buf[1]),
      "buffer " + std::to_string(buf[0])};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(midp::OpenGLESManager::queuedTextures(), 0);
  EXPECT_EQ(midp::OpenGLESManager::queuedBuffers(), 0);
  EXPECT_EQ(::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLStateTest, HundredsOfNamesBetweenTwoFlushesAreAllDeleted) {
  constexpr int kThreads = 4, kEach = 150;  // 600 names, far beyond one frame's old 128
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([t] {
      for (int i = 1; i <= kEach; ++i) {
        midp::OpenGLESManager::removeTexture(100000 + t * 1000 + i);
        midp::OpenGLESManager::removeBuffer(200000 + t * 1000 + i);
      }
    });
  // The GL thread flushes while the workers queue.
  for (int i = 0; i < 20; ++i) midp::OpenGLESManager::flushDeletedTextures();
  for (auto& w : workers) w.join();
  midp::OpenGLESManager::flushDeletedTextures();
  std::lock_guard<std::mutex> lock(g_mu);
  std::map<unsigned, int> seen;
  for (const Deleted& d : g_deleted) ++seen[d.name];
  EXPECT_EQ(seen.size(), static_cast<size_t>(2 * kThreads * kEach));
  for (auto& [name, n] : seen) EXPECT_EQ(n, 1) << name;
}

TEST_F(GLStateTest, WithoutAGLObjectNamesWaitForOne) {
  midp::OpenGLESManager::setGLES(nullptr);
  midp::OpenGLESManager::removeTexture(41);
  midp::OpenGLESManager::flushDeletedTextures();
  EXPECT_EQ(midp::OpenGLESManager::queuedTextures(), 1);
  midp::OpenGLESManager::setGLES(cache_.get());
  EXPECT_EQ(midp::OpenGLESManager::getGLES(), cache_.get());
  midp::OpenGLESManager::flushDeletedTextures();
  EXPECT_EQ(midp::OpenGLESManager::queuedTextures(), 0);
  std::lock_guard<std::mutex> lock(g_mu);
  ASSERT_EQ(g_deleted.size(), 1u);
  EXPECT_EQ(g_deleted[0].name, 41u);
}

TEST(GLStateChangeTest, NaNAlwaysCountsAsAChange) {
  const float nan = std::nanf("");
  struct Case {
    float cached, value;
    bool changed;
  } cases[] = {
      {0.0f, 0.0f, false}, {0.0f, 1.0f, true}, {nan, nan, true}, {0.0f, nan, true}, {nan, 0.0f, true}};
  for (const Case& c : cases) {
    float f = c.cached;
    EXPECT_EQ(midp::updateField(f, c.value), c.changed);
    if (c.changed) {
      EXPECT_TRUE(std::isnan(c.value) ? std::isnan(f) : f == c.value);
    }
  }
}

namespace {
// In a child process: a GL ES 1.1 context of its own.
void cache11Steps() {
  // GLX under Xvfb offers no ES 1 contexts; EGL does.
  setenv("SDL_VIDEO_X11_FORCE_EGL", "1", 1);
  if (!testgl::initVideo()) std::exit(3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  SDL_Window* w = SDL_CreateWindow("es1", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  SDL_GLContext ctx = w ? SDL_GL_CreateContext(w) : nullptr;
  if (ctx == nullptr) {
    std::fprintf(stderr, "%s\n", SDL_GetError());
    std::exit(4);
  }
  std::unique_ptr<midp::GLES> gl(midp::GLES::InstanceCachedGLES11());
  auto* c = static_cast<midp::GLES11*>(gl.get());
  struct Step {
    std::function<void()> call;
    int reaching;
  };
  GLint mode = 0;
  ::glGetIntegerv(GL_MATRIX_MODE, &mode);
  const Step steps[] = {
      {[&] { c->glMatrixMode(mode); }, 0},
      {[&] {
         c->glMatrixMode(GL_PROJECTION);
         c->glMatrixMode(GL_PROJECTION);
       },
       1},
      {[&] { c->glShadeModel(GL_SMOOTH); }, 0},
      {[&] {
         c->glShadeModel(GL_FLAT);
         c->glShadeModel(GL_FLAT);
       },
       1},
      {[&] { c->glAlphaFunc(GL_ALWAYS, 0); }, 0},
      {[&] {
         c->glAlphaFunc(GL_GREATER, 0.5f);
         c->glAlphaFunc(GL_GREATER, 0.5f);
       },
       1},
      {[&] {
         c->glEnableClientState(GL_VERTEX_ARRAY);
         c->glEnableClientState(GL_VERTEX_ARRAY);
       },
       1},
      {[&] {
         c->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
         c->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
       },
       2},
      {[&] {
         c->glEnable(GL_FOG);
         c->glEnable(GL_FOG);
       },
       1},
      {[&] {
         c->glEnable(GL_ALPHA_TEST);
         c->glEnable(GL_ALPHA_TEST);
       },
       1},
      {[&] { c->glClientActiveTexture(GL_TEXTURE0); }, 0},
      {[&] { c->glBindFramebuffer(GL_FRAMEBUFFER_OES, 0); }, 0},
  };
  int i = 0;
  for (const Step& s : steps) {
    const int before = total();
    s.call();
    if (total() - before != s.reaching) {
      std::fprintf(stderr, "step %d: %d calls\n", i, total() - before);
      std::exit(1);
    }
    ++i;
  }
  int fb = -1;
  c->glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &fb);
  std::exit(fb == 0 && c->getGLESVersion() == 1 ? 0 : 2);
}
}  // namespace

TEST(GLState11DeathTest, The11CacheSkipsUnchangedState) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(cache11Steps(), testing::ExitedWithCode(0), "");
}
