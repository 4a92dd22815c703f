// The program's GL names never take the place of the driver's: they are absent from the dynamic
// symbol table even of a binary that exports everything else (as the program does so that crash
// reports can name functions), while the full symbol table still names them.
#include "support/glwindow/GLContext.h"
#include "support/child/Start.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

// Exported from this binary like any function of the program; a crash report names it.
extern "C++" std::string corvantaTestBacktraceHere();
std::string corvantaTestBacktraceHere() {
  void* frames[4];
  const int n = backtrace(frames, 4);
  char** names = backtrace_symbols(frames, n);
  std::string all;
  for (int i = 0; i < n; ++i) all += std::string(names[i]) + "\n";
  std::free(names);
  return all;
}

namespace {

const char* const kNames[] = {
    "glActiveTexture",
    "glAttachShader",
    "glBindAttribLocation",
    "glBindBuffer",
    "glBindFramebuffer",
    "glBindRenderbuffer",
    "glBindTexture",
    "glBlendFunc",
    "glBufferData",
    "glBufferSubData",
    "glCheckFramebufferStatus",
    "glClear",
    "glClearColor",
    "glColorMask",
    "glCompileShader",
    "glCreateProgram",
    "glCreateShader",
    "glCullFace",
    "glDeleteBuffers",
    "glDeleteFramebuffers",
    "glDeleteRenderbuffers",
    "glDeleteShader",
    "glDeleteTextures",
    "glDepthMask",
    "glDisable",
    "glEnable",
    "glFramebufferRenderbuffer",
    "glFramebufferTexture2D",
    "glFrontFace",
    "glGenBuffers",
    "glGenFramebuffers",
    "glGenRenderbuffers",
    "glGenTextures",
    "glGetError",
    "glGetFloatv",
    "glGetIntegerv",
    "glGetProgramInfoLog",
    "glGetProgramiv",
    "glGetRenderbufferParameteriv",
    "glGetShaderInfoLog",
    "glGetShaderSource",
    "glGetShaderiv",
    "glGetUniformLocation",
    "glIsEnabled",
    "glPixelStorei",
    "glPolygonOffset",
    "glRenderbufferStorage",
    "glScissor",
    "glTexImage2D",
    "glTexParameteri",
    "glTexSubImage2D",
    "glUniform1f",
    "glUniform1fv",
    "glUniform1i",
    "glUniform2f",
    "glUniform2fv",
    "glUniform3f",
    "glUniform3fv",
    "glUniform4f",
    "glUniform4fv",
    "glUniformMatrix4fv",
    "glValidateProgram",
    "glVertexAttribPointer",
    "glViewport",
    "glAlphaFunc",
    "glClearColorx",
    "glClientActiveTexture",
    "glColor4f",
    "glColor4ub",
    "glColorPointer",
    "glDisableClientState",
    "glEnableClientState",
    "glFogf",
    "glFogfv",
    "glFogx",
    "glLoadIdentity",
    "glLoadMatrixf",
    "glMatrixMode",
    "glMultMatrixf",
    "glNormalPointer",
    "glOrthof",
    "glPopMatrix",
    "glPushMatrix",
    "glRotatef",
    "glScalef",
    "glShadeModel",
    "glTexCoordPointer",
    "glTexEnvf",
    "glTexEnvi",
    "glTexEnvx",
    "glTexParameterx",
    "glTranslatef",
    "glVertexPointer",
    "glBindFramebufferOES",
    "glBindRenderbufferOES",
    "glCheckFramebufferStatusOES",
    "glCurrentPaletteMatrixOES",
    "glDeleteFramebuffersOES",
    "glDeleteRenderbuffersOES",
    "glFramebufferRenderbufferOES",
    "glFramebufferTexture2DOES",
    "glGenFramebuffersOES",
    "glGenRenderbuffersOES",
    "glGetRenderbufferParameterivOES",
    "glMatrixIndexPointerOES",
    "glRenderbufferStorageOES",
    "glWeightPointerOES",
    "glShaderSource",
    "glEnableVertexAttribArray",
    "glDisableVertexAttribArray",
    "glUseProgram",
    "glLinkProgram",
    "glDeleteProgram",
    "glDrawArrays",
    "glDrawElements",
    "glCompressedTexImage2D",
    "glCompressedTexSubImage2D",
};

std::string selfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Symbol name -> nm's type letter, for the defined symbols nm lists.
std::map<std::string, char> symbols(const std::string& args) {
  std::map<std::string, char> out;
  FILE* p = testsupport::openCommand(("nm --defined-only " + args + " 2>/dev/null").c_str());
  if (p == nullptr) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string addr, type, name;
    if (in >> addr >> type >> name) out[name] = type[0];
  }
  testsupport::closeCommand(p);
  return out;
}

// Keeps the linker from dropping entry points this binary would otherwise not call.
void* const kKeep[] = {
    reinterpret_cast<void*>(&glClear),
    reinterpret_cast<void*>(&glShaderSource),
    reinterpret_cast<void*>(&glDrawArrays),
    reinterpret_cast<void*>(&glCompressedTexImage2D),
    reinterpret_cast<void*>(&glMatrixIndexPointerOES),
};

TEST(GlSymbols, EntryPointsAreNamedButNotExported) {
  ASSERT_EQ(std::size(kNames), 117u);
  const auto dynamic = symbols("-D " + selfPath());
  const auto full = symbols(selfPath());
  ASSERT_FALSE(dynamic.empty()) << "nm -D gave nothing";
  // This binary exports the program's functions, so a crash report can name them...
  EXPECT_TRUE(dynamic.count("_ZN4port3gfx6glProcEPKc")) << "port::gfx::glProc should be exported";
  for (const char* n : kNames) {
    SCOPED_TRACE(n);
    EXPECT_EQ(dynamic.count(n), 0u) << "a GL name in the dynamic symbol table";
    // ...and the full symbol table names every entry point, as a local function.
    auto it = full.find(n);
    ASSERT_NE(it, full.end()) << "entry point not linked";
    EXPECT_EQ(it->second, 't');
  }
  EXPECT_NE(corvantaTestBacktraceHere().find("corvantaTestBacktraceHere"), std::string::npos);
  (void)kKeep;
}

TEST(GlSymbols, ProgramExportsNoGlName) {
  const auto dynamic = symbols(std::string("-D ") + CORVANTA_EXE);
  ASSERT_FALSE(dynamic.empty()) << CORVANTA_EXE;
  EXPECT_TRUE(dynamic.count("main")) << "the program exports its functions for crash reports";
  for (const auto& [name, type] : dynamic) EXPECT_NE(name.rfind("gl", 0), 0u) << name;
}

TEST(GlSymbols, OtherLibrariesFindTheDriversFunctions) {
  testgl::Context ctx;
  ASSERT_TRUE(ctx.open()) << ctx.error;
  // A library that asks the process's global scope for glClear gets the driver's, never ours.
  void* gles = dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(gles, nullptr) << dlerror();
  for (const char* n : {"glClear", "glGetError", "glDrawArrays", "glShaderSource", "glUseProgram"}) {
    SCOPED_TRACE(n);
    void* global = dlsym(RTLD_DEFAULT, n);
    ASSERT_NE(global, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(global, &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libGLESv2"), std::string::npos) << info.dli_fname;
  }
  EXPECT_NE(dlsym(RTLD_DEFAULT, "glClear"), reinterpret_cast<void*>(&glClear));

  // And ours still reach the driver: a clear read back.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glViewport(0, 0, 64, 64);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  unsigned char px[4] = {};
  testgl::driverFn<PFNGLREADPIXELSPROC>("glReadPixels")(3, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 255);
  glEnable(GL_BLEND);
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
  glDisable(GL_BLEND);
  EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
