// The GL ES entry points against a recording driver: every name the game calls exists in the
// program, is bound by its own exact name on its first call and never again, and passes its
// arguments and result through unchanged. A missing driver function ends the process with a message
// naming it. (Mesa answers every name, so this needs the replaceable lookup.)
#include "gl_fake_driver.h"
#include "support/wait/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <cstdlib>
#include <tuple>
#include <utility>

namespace {

using fakegl::Call;

struct Invocation {
  Call expected;
  std::uint64_t result = 0;
  std::uint64_t expectedResult = 0;
};

template <auto F>
struct Invoker;

template <class R, class... A, R (*F)(A...)>
struct Invoker<F> {
  static Invocation run(const char* name) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      Invocation inv;
      inv.expected = Call{name, {fakegl::word(fakegl::sample<A>(int(I)))...}};
      if constexpr (std::is_void_v<R>) {
        F(fakegl::sample<A>(int(I))...);
      } else {
        inv.result = fakegl::word(F(fakegl::sample<A>(int(I))...));
        inv.expectedResult = fakegl::word(fakegl::resultFor<R>(name));
      }
      return inv;
    }
    (std::index_sequence_for<A...>{});
  }
};

struct Entry {
  const char* name;
  Invocation (*invoke)(const char*);
  void (*addFake)(const char*);
};

#define E(n) \
  Entry { #n, &Invoker < &::n> ::run, &fakegl::Fake < &::n> ::add }

// Written out from the list of names the game's code calls; the program must define each one.
const Entry kPlain[] = {
    // GL ES 2.0
    E(glActiveTexture),
    E(glAttachShader),
    E(glBindAttribLocation),
    E(glBindBuffer),
    E(glBindFramebuffer),
    E(glBindRenderbuffer),
    E(glBindTexture),
    E(glBlendFunc),
    E(glBufferData),
    E(glBufferSubData),
    E(glCheckFramebufferStatus),
    E(glClear),
    E(glClearColor),
    E(glColorMask),
    E(glCompileShader),
    E(glCreateProgram),
    E(glCreateShader),
    E(glCullFace),
    E(glDeleteBuffers),
    E(glDeleteFramebuffers),
    E(glDeleteRenderbuffers),
    E(glDeleteShader),
    E(glDeleteTextures),
    E(glDepthMask),
    E(glDisable),
    E(glEnable),
    E(glFramebufferRenderbuffer),
    E(glFramebufferTexture2D),
    E(glFrontFace),
    E(glGenBuffers),
    E(glGenFramebuffers),
    E(glGenRenderbuffers),
    E(glGenTextures),
    E(glGetError),
    E(glGetFloatv),
    E(glGetIntegerv),
    E(glGetProgramInfoLog),
    E(glGetProgramiv),
    E(glGetRenderbufferParameteriv),
    E(glGetShaderInfoLog),
    E(glGetShaderSource),
    E(glGetShaderiv),
    E(glGetUniformLocation),
    E(glIsEnabled),
    E(glPixelStorei),
    E(glPolygonOffset),
    E(glRenderbufferStorage),
    E(glScissor),
    E(glTexImage2D),
    E(glTexParameteri),
    E(glTexSubImage2D),
    E(glUniform1f),
    E(glUniform1fv),
    E(glUniform1i),
    E(glUniform2f),
    E(glUniform2fv),
    E(glUniform3f),
    E(glUniform3fv),
    E(glUniform4f),
    E(glUniform4fv),
    E(glUniformMatrix4fv),
    E(glValidateProgram),
    E(glVertexAttribPointer),
    E(glViewport),
    // GL ES 1.1 fixed function and fixed point
    E(glAlphaFunc),
    E(glClearColorx),
    E(glClientActiveTexture),
    E(glColor4f),
    E(glColor4ub),
    E(glColorPointer),
    E(glDisableClientState),
    E(glEnableClientState),
    E(glFogf),
    E(glFogfv),
    E(glFogx),
    E(glLoadIdentity),
    E(glLoadMatrixf),
    E(glMatrixMode),
    E(glMultMatrixf),
    E(glNormalPointer),
    E(glOrthof),
    E(glPopMatrix),
    E(glPushMatrix),
    E(glRotatef),
    E(glScalef),
    E(glShadeModel),
    E(glTexCoordPointer),
    E(glTexEnvf),
    E(glTexEnvi),
    E(glTexEnvx),
    E(glTexParameterx),
    E(glTranslatef),
    E(glVertexPointer),
    // OES extensions
    E(glBindFramebufferOES),
    E(glBindRenderbufferOES),
    E(glCheckFramebufferStatusOES),
    E(glCurrentPaletteMatrixOES),
    E(glDeleteFramebuffersOES),
    E(glDeleteRenderbuffersOES),
    E(glFramebufferRenderbufferOES),
    E(glFramebufferTexture2DOES),
    E(glGenFramebuffersOES),
    E(glGenRenderbuffersOES),
    E(glGetRenderbufferParameterivOES),
    E(glMatrixIndexPointerOES),
    E(glRenderbufferStorageOES),
    E(glWeightPointerOES),
};

// The ten that do more than forward; here only that they exist and reach the driver by their name.
const Entry kSpecial[] = {
    E(glShaderSource),
    E(glEnableVertexAttribArray),
    E(glDisableVertexAttribArray),
    E(glUseProgram),
    E(glLinkProgram),
    E(glDeleteProgram),
    E(glDrawArrays),
    E(glDrawElements),
    E(glCompressedTexImage2D),
    E(glCompressedTexSubImage2D),
};

class GlEntry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    unsetenv("OSTREL_GLSL3");
    for (const Entry& e : kPlain) e.addFake(e.name);
    for (const Entry& e : kSpecial) e.addFake(e.name);
    fakegl::install();
  }
};

TEST_F(GlEntry, FirstCallOfGetErrorResolvesOnlyItself) {
  // Before anything else: nothing is bound at start-up.
  EXPECT_TRUE(fakegl::driver().lookups.empty());
  EXPECT_EQ(glGetError(), fakegl::resultFor<GLenum>("glGetError"));
  EXPECT_EQ(fakegl::driver().lookups, (std::map<std::string, int>{{"glGetError", 1}}));
  fakegl::takeCalls();
}

TEST_F(GlEntry, PlainForwardersBindOnceByOwnNameAndPassThrough) {
  for (const Entry& e : kPlain) {
    SCOPED_TRACE(e.name);
    fakegl::takeCalls();
    const Invocation first = e.invoke(e.name);
    const Invocation second = e.invoke(e.name);
    EXPECT_EQ(fakegl::driver().lookups[e.name], 1) << "bound exactly once, by its own name";
    EXPECT_EQ(fakegl::takeCalls(), (std::vector<Call>{first.expected, second.expected}));
    EXPECT_EQ(first.result, first.expectedResult);
    EXPECT_EQ(second.result, second.expectedResult);
  }
  // No name was mapped to another: every lookup so far is one of the entry points called.
  for (const auto& [name, n] : fakegl::driver().lookups) {
    bool known = false;
    for (const Entry& e : kPlain) known = known || name == e.name;
    EXPECT_TRUE(known) << name;
  }
}

TEST_F(GlEntry, IsEnabledAnswersTheDriversBooleanUnchanged) {
  static GLboolean answer = GL_FALSE;
  struct Local {
    static GLboolean isEnabled(GLenum) { return answer; }
  };
  // In the death-test child the entry point is not bound yet and binds to this function.
  EXPECT_EXIT(
      {
        fakegl::addFunction("glIsEnabled", &Local::isEnabled);
        answer = GL_TRUE;
        const bool one = glIsEnabled(GL_BLEND) == GL_TRUE;
        answer = GL_FALSE;
        const bool zero = glIsEnabled(GL_BLEND) == GL_FALSE;
        std::_Exit(one && zero ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(GlEntry, SpecialEntryPointsReachTheDriverByTheirOwnName) {
  // The interception layers only reach some driver functions under conditions; these calls take
  // the plain road of each: an untracked array index, a non-PVRTC format, GLSL rewriting off.
  fakegl::takeCalls();
  const GLchar* src = "void main() {}";
  glShaderSource(7, 1, &src, nullptr);
  glEnableVertexAttribArray(40);
  glDisableVertexAttribArray(41);
  glUseProgram(9);
  glLinkProgram(9);
  glDeleteProgram(9);
  glCompressedTexImage2D(GL_TEXTURE_2D, 1, 0x8D64, 8, 4, 3, 16, src);
  glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 4, 0, 4, 4, 0x8D64, 8, src);
  const std::vector<Call> want = {
      {"glShaderSource", {7, 1, fakegl::word(&src), 0}},
      {"glEnableVertexAttribArray", {40}},
      {"glDisableVertexAttribArray", {41}},
      {"glUseProgram", {9}},
      {"glLinkProgram", {9}},
      {"glDeleteProgram", {9}},
      // The border is not passed on; 0 is.
      {"glCompressedTexImage2D", {GL_TEXTURE_2D, 1, 0x8D64, 8, 4, 0, 16, fakegl::word(src)}},
      {"glCompressedTexSubImage2D", {GL_TEXTURE_2D, 0, 4, 0, 4, 4, 0x8D64, 8, fakegl::word(src)}},
  };
  EXPECT_EQ(fakegl::takeCalls(), want);
  for (const char* n :
       {"glShaderSource", "glEnableVertexAttribArray", "glDisableVertexAttribArray", "glUseProgram",
        "glLinkProgram", "glDeleteProgram", "glCompressedTexImage2D", "glCompressedTexSubImage2D"})
    EXPECT_EQ(fakegl::driver().lookups[n], 1) << n;
}

TEST_F(GlEntry, DrawsForwardTheirArgumentsUnchanged) {
  fakegl::takeCalls();
  glUseProgram(0);
  glDrawArrays(GL_TRIANGLES, 3, 6);
  glDrawElements(GL_TRIANGLE_STRIP, 12, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(0x40));
  const std::vector<Call> want = {
      {"glUseProgram", {0}},
      {"glDrawArrays", {GL_TRIANGLES, 3, 6}},
      {"glDrawElements", {GL_TRIANGLE_STRIP, 12, GL_UNSIGNED_SHORT, 0x40}},
  };
  EXPECT_EQ(fakegl::takeCalls(), want);
}

// Threads making the first call at once: one looks the name up, the others wait for it, and every
// call reaches the driver.
std::atomic<int> g_viewportLookups{0};
std::atomic<int> g_viewportCalls{0};
std::atomic<int> g_callers{0};  // threads that have come to their first call
constexpr int kCallers = 8;
void countingViewport(GLint, GLint, GLsizei, GLsizei) { ++g_viewportCalls; }
// Answers only once every thread has come to its call, so the others meet the lookup under way.
port::gfx::GlFunction slowLookup(const char* name) {
  if (std::string(name) != "glViewport") return nullptr;
  ++g_viewportLookups;
  testsupport::waitUntil([] { return g_callers.load() == kCallers; });
  return reinterpret_cast<port::gfx::GlFunction>(&countingViewport);
}

TEST_F(GlEntry, SimultaneousFirstCallsLookUpOnce) {
  EXPECT_EXIT(
      {
        port::gfx::setGlLookup(&slowLookup);
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < kCallers; ++i)
          threads.emplace_back([&] {
            while (!go) std::this_thread::yield();
            ++g_callers;
            glViewport(0, 0, 1, 1);
          });
        go = true;
        for (auto& t : threads) t.join();
        std::fprintf(stderr, "lookups %d calls %d\n", g_viewportLookups.load(), g_viewportCalls.load());
        std::_Exit(g_viewportLookups == 1 && g_viewportCalls == 8 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "lookups 1 calls 8");
}

// A driver without the suffixed name ends the process at the first call, naming exactly that
// name, even when the unsuffixed twin exists.
TEST_F(GlEntry, MissingSuffixedFunctionEndsTheProcessNamingIt) {
  EXPECT_EXIT(
      {
        fakegl::driver().missing.insert("glBindFramebufferOES");
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBindFramebufferOES(GL_FRAMEBUFFER, 0);
      },
      ::testing::KilledBySignal(SIGABRT), "^ostrel: в драйвере GL нет glBindFramebufferOES\n$");
}

TEST_F(GlEntry, MissingFunctionOnlyMattersWhenCalled) {
  // A driver without the GL ES 1.1 functions runs as long as nothing calls them.
  EXPECT_EXIT(
      {
        for (const Entry& e : kPlain)
          if (std::string(e.name).find("Pointer") != std::string::npos ||
              e.name == std::string("glLoadIdentity"))
            fakegl::driver().missing.insert(e.name);
        glClear(GL_COLOR_BUFFER_BIT);
        glViewport(0, 0, 4, 4);
        std::fprintf(stderr, "survived\n");
        glLoadIdentity();
      },
      ::testing::KilledBySignal(SIGABRT), "^survived\nostrel: в драйвере GL нет glLoadIdentity\n$");
}

TEST_F(GlEntry, MissingFunctionBehindAnInterceptingEntryPoint) {
  // The draw binds the driver's enable only when an array changes; a driver without it fails there.
  EXPECT_EXIT(
      {
        fakegl::driver().missing.insert("glEnableVertexAttribArray");
        glEnableVertexAttribArray(0);
        glUseProgram(0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
      },
      ::testing::KilledBySignal(SIGABRT), "^ostrel: в драйвере GL нет glEnableVertexAttribArray\n$");
}

}  // namespace
