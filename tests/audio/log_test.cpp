// The audio log decides once per process whether it is on, so every case runs in a child of its
// own with its own environment and player folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "audio/OpenAL.h"
#include "support/audio/Audio.h"
#include "support/gamecopy/GameCopy.h"
#include "support/child/RunIsolated.h"

namespace {

// Runs body in a child whose standard error goes to errPath.
int inChild(std::string const& errPath, std::function<void()> const& body) {
  return testsupport::runIsolated([&] {
    int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
    body();
  });
}

void openAContext() {
  port::audio::useLoopback(48000);
  ALCdevice* device = alcOpenDevice(nullptr);
  ASSERT_NE(device, nullptr);
  ALCcontext* context = alcCreateContext(device, nullptr);
  ASSERT_NE(context, nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
}

TEST(AudioLog, OffWithoutTheVariable) {
  gamecopy::TempDir tmp;
  std::string err = tmp / "err.txt", data = tmp / "data";
  EXPECT_ISOLATED([&] {
    ::unsetenv("OSTREL_AUDIO_LOG");
    ::setenv("OSTREL_DATA", data.c_str(), 1);
    EXPECT_EQ(inChild(err,
                      [] {
                        EXPECT_FALSE(port::audio::logOn());
                        port::audio::log("не видно %d", 1);
                        openAContext();
                      }),
              0);
  });
  EXPECT_EQ(gamecopy::readFile(err).find("ostrel: "), std::string::npos) << gamecopy::readFile(err);
  EXPECT_FALSE(std::filesystem::exists(data + "/audio.log"));
}

TEST(AudioLog, OnEvenWhenEmptyWritesFileAndStderr) {
  gamecopy::TempDir tmp;
  std::string err = tmp / "err.txt", data = tmp / "data";
  ASSERT_TRUE(gamecopy::makeDirs(data));
  ASSERT_TRUE(gamecopy::writeFile(data + "/audio.log", "old run\n"));
  std::string longText(1500, 'x');
  EXPECT_ISOLATED([&] {
    ::setenv("OSTREL_AUDIO_LOG", "", 1);
    ::setenv("OSTREL_DATA", data.c_str(), 1);
    EXPECT_EQ(inChild(err,
                      [&] {
                        EXPECT_TRUE(port::audio::logOn());
                        port::audio::log("первая %d", 1);
                        port::audio::log("%s", longText.c_str());
                        openAContext();
                      }),
              0);
  });
  std::string file = gamecopy::readFile(data + "/audio.log");
  std::string errText = gamecopy::readFile(err);
  EXPECT_EQ(errText.find("ostrel: журнал звука: " + data + "/audio.log\n"), 0u) << errText;
  EXPECT_NE(errText.find("ostrel: первая 1\n"), std::string::npos);
  EXPECT_NE(errText.find("ostrel: " + std::string(1023, 'x') + "\n"), std::string::npos) << "cut to 1023";
  EXPECT_EQ(file.find("old run"), std::string::npos) << "replaced";
  EXPECT_TRUE(std::regex_search(file, std::regex("^ +[0-9]+\\.[0-9]{3} первая 1\n"))) << file;
  EXPECT_TRUE(std::regex_search(file, std::regex("\n +[0-9]+\\.[0-9]{3} x{1023}\n"))) << "cut to 1023";
  EXPECT_NE(
      file.find(" звук: контекст OpenAL, объёмный звук (HRTF) выключен — настройка «auto», общая громкость "
                "100 %, источников до 1025\n"),
      std::string::npos)
      << file;
}

TEST(AudioLog, UnwritableFolderLeavesStderrOnly) {
  gamecopy::TempDir tmp;
  std::string err = tmp / "err.txt", data = tmp / "data";
  ASSERT_TRUE(gamecopy::makeDirs(data + "/audio.log"));  // a folder where the file would go
  EXPECT_ISOLATED([&] {
    ::setenv("OSTREL_AUDIO_LOG", "1", 1);
    ::setenv("OSTREL_DATA", data.c_str(), 1);
    EXPECT_EQ(inChild(err,
                      [] {
                        port::audio::log("раз");
                        port::audio::log("два");
                      }),
              0);
  });
  EXPECT_EQ(gamecopy::readFile(err), "ostrel: раз\nostrel: два\n");
}

}  // namespace
