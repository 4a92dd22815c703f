// The eight OpenAL wrappers are the only OpenAL names the program defines; with them exported,
// even the library's own tables hand out the wrappers, and the wrappers still reach the library
// (a wrapper that found itself instead would recurse until the stack ran out).
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "audio/OpenAL.h"
#include "support/audio/Audio.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/child/Start.h"

namespace {

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

std::map<std::string, void*> const& wrappers() {
  static std::map<std::string, void*> const w = {
      {"alcOpenDevice", reinterpret_cast<void*>(&alcOpenDevice)},
      {"alcCloseDevice", reinterpret_cast<void*>(&alcCloseDevice)},
      {"alcCreateContext", reinterpret_cast<void*>(&alcCreateContext)},
      {"alcDestroyContext", reinterpret_cast<void*>(&alcDestroyContext)},
      {"alGenSources", reinterpret_cast<void*>(&alGenSources)},
      {"alDeleteSources", reinterpret_cast<void*>(&alDeleteSources)},
      {"alSourcePlay", reinterpret_cast<void*>(&alSourcePlay)},
      {"alGetProcAddress", reinterpret_cast<void*>(&alGetProcAddress)},
  };
  return w;
}

std::string selfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string objectOf(void* address) {
  Dl_info info{};
  return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}

bool isOpenALName(std::string const& n) {
  return n.size() > 3 && ((n.rfind("alc", 0) == 0 && std::isupper(static_cast<unsigned char>(n[3]))) ||
                          (n.rfind("al", 0) == 0 && std::isupper(static_cast<unsigned char>(n[2]))));
}

TEST(OpenALSymbols, ExactlyTheEightWrappersAreExported) {
  std::set<std::string> exported;
  FILE* p = testsupport::openCommand(("nm -D --defined-only " + selfPath() + " 2>/dev/null").c_str());
  ASSERT_NE(p, nullptr);
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::istringstream in(line);
    std::string address, type, name;
    if (in >> address >> type >> name && isOpenALName(name)) exported.insert(name);
  }
  testsupport::closeCommand(p);
  std::set<std::string> want;
  for (auto const& [name, fn] : wrappers()) want.insert(name);
  EXPECT_EQ(exported, want);

  std::string self = objectOf(reinterpret_cast<void*>(&selfPath));
  for (auto const& [name, fn] : wrappers()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, name.c_str()), fn) << "every caller reaches the wrapper";
    void* next = dlsym(RTLD_NEXT, name.c_str());
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, fn);
    EXPECT_NE(objectOf(next).find("libopenal"), std::string::npos) << objectOf(next);
  }
  // Everything else is the library's own.
  for (char const* name : {"alBufferData", "alcMakeContextCurrent", "alcGetProcAddress", "alListenerf"})
    EXPECT_NE(objectOf(dlsym(RTLD_DEFAULT, name)).find("libopenal"), std::string::npos) << name;
}

TEST(OpenALSymbols, TheLibrarysOwnCallsStayInTheLibrary) {
  // OpenAL Soft binds its function table to its own definitions: what it hands out by name is the
  // library's code, which works untouched by the wrappers (no loopback, no extra attributes).
  using Open = ALCdevice* (*)(ALCchar const*);
  using Create = ALCcontext* (*)(ALCdevice*, ALCint const*);
  using Gen = void (*)(ALsizei, ALuint*);
  auto open = reinterpret_cast<Open>(alcGetProcAddress(nullptr, "alcOpenDevice"));
  auto create = reinterpret_cast<Create>(alcGetProcAddress(nullptr, "alcCreateContext"));
  auto gen = reinterpret_cast<Gen>(alcGetProcAddress(nullptr, "alGenSources"));
  for (void* fn :
       {reinterpret_cast<void*>(open), reinterpret_cast<void*>(create), reinterpret_cast<void*>(gen)})
    EXPECT_NE(objectOf(fn).find("libopenal"), std::string::npos);

  port::audio::useLoopback(48000);
  ALCdevice* plain = open(nullptr);  // the library's own: an output device even in loopback mode
  ALCdevice* loop = alcOpenDevice(nullptr);
  ASSERT_NE(plain, nullptr) << "null driver (ALSOFT_DRIVERS=null)";
  ASSERT_NE(loop, nullptr);
  ALCint const attributes[] = {ALC_FREQUENCY, 22050, 0};
  ALCcontext* plainContext = create(plain, attributes);
  ALCcontext* loopContext = alcCreateContext(loop, attributes);
  port::audio::useLoopback(0);
  ASSERT_NE(plainContext, nullptr);
  ASSERT_NE(loopContext, nullptr);
  EXPECT_EQ(audiotest::deviceInt(plain, ALC_FREQUENCY), 22050);
  EXPECT_NE(audiotest::deviceInt(plain, ALC_MONO_SOURCES), 1024);
  EXPECT_EQ(audiotest::deviceInt(loop, ALC_FREQUENCY), 48000);
  EXPECT_EQ(audiotest::deviceInt(loop, ALC_MONO_SOURCES), 1024);
  for (ALCcontext* context : {plainContext, loopContext}) {
    audiotest::ThreadContext use(context);
    ALuint a = 0, b = 0;
    gen(1, &a);
    alGenSources(1, &b);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    // For other names the program's alGetProcAddress answers the library's own functions.
    auto play = reinterpret_cast<void (*)(ALuint)>(alGetProcAddress("alSourcePlay"));
    EXPECT_NE(objectOf(reinterpret_cast<void*>(play)).find("libopenal"), std::string::npos);
    play(a);
    alSourcePlay(b);
    ALint state = 0;
    alGetSourcei(b, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED) << "no buffer: played and done at once";
    ALuint both[2] = {a, b};
    alDeleteSources(2, both);
  }
  alcDestroyContext(plainContext);
  alcDestroyContext(loopContext);
  EXPECT_TRUE(alcCloseDevice(plain));
  EXPECT_TRUE(alcCloseDevice(loop));
}

}  // namespace
