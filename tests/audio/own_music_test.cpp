// The player's own music: the audio settings as stored text reads them, the folder scan, and
// the music thread heard through a loopback device (order, reshuffled passes, unreadable tracks,
// giving up when nothing reads). Each playback runs in a child: the music starts once a run.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "audio/AudioSettings.h"
#include "audio/OpenAL.h"
#include "audio/OwnMusic.h"
#include "platform/settings/Settings.h"
#include "runtime/app/MinimalAudio.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunIsolated.h"
#include "support/files/Files.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/wait/WaitUntil.h"

namespace {

namespace settings = port::platform::settings;

testing::Environment* const kFolder = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

TEST(AudioSettings, StoredTextReadsAsThePlayerMeantIt) {
  struct Case {
    char const* key;
    char const* stored;  // null: no value
    std::string want;
  } const cases[] = {
      {"music", nullptr, "0"},
      {"music", "on", "1"},
      {"music", "On", "0"},
      {"music", "", "0"},
      {"music_shuffle", nullptr, "1"},
      {"music_shuffle", "no", "1"},
      {"music_shuffle", "off", "0"},
      {"music_volume", nullptr, "100"},
      {"music_volume", "", "100"},
      {"music_volume", "250", "100"},
      {"music_volume", "-5", "0"},
      {"music_volume", "abc", "0"},
      {"music_volume", "42", "42"},
      {"volume", "-5", "0"},
      {"background_audio", nullptr, "1 0"},
      {"background_audio", "play", "0 1"},
      {"background_audio", "Play", "1 0"},
      {"background_audio", "", "1 0"},
      {"music_folder", nullptr, ""},
      {"music_folder", "/x/y", "/x/y"},
      {"hrtf", nullptr, "auto"},
  };
  for (Case const& c : cases) {
    if (c.stored)
      settings::set(c.key, c.stored);
    else
      settings::erase(c.key);
    const std::string key = c.key;
    std::string got;
    if (key == "music") got = std::to_string(port::audio::musicSetting());
    if (key == "music_shuffle") got = std::to_string(port::audio::musicShuffleSetting());
    if (key == "music_volume") got = std::to_string(port::audio::musicVolumeSetting());
    if (key == "volume") got = std::to_string(port::audio::volumeSetting());
    if (key == "music_folder") got = port::audio::musicFolderSetting();
    if (key == "hrtf") got = port::audio::hrtfSetting();
    if (key == "background_audio")
      got = std::to_string(port::audio::backgroundPauseSetting()) + " " +
            std::to_string(ostrel_background_audio());
    EXPECT_EQ(got, c.want) << c.key << " = " << (c.stored ? c.stored : "(none)");
  }

  // Setters write the text the readers expect, clamped.
  port::audio::setMusicVolumeSetting(150);
  EXPECT_EQ(settings::get("music_volume", "?"), "100");
  port::audio::setMusicVolumeSetting(-3);
  EXPECT_EQ(settings::get("music_volume", "?"), "0");
  port::audio::setMusicSetting(true);
  EXPECT_EQ(settings::get("music", "?"), "on");
  port::audio::setMusicShuffleSetting(false);
  EXPECT_EQ(settings::get("music_shuffle", "?"), "off");
  port::audio::setBackgroundPauseSetting(false);
  EXPECT_EQ(settings::get("background_audio", "?"), "play");
  port::audio::setBackgroundPauseSetting(true);
  EXPECT_EQ(settings::get("background_audio", "?"), "pause");
  port::audio::setMusicFolderSetting("/music");
  EXPECT_EQ(settings::get("music_folder", "?"), "/music");
  EXPECT_TRUE(port::audio::musicSupported());
}

TEST(MusicFolder, ScanTakesVisibleAudioFilesEightFoldersDeepInByteOrder) {
  gamecopy::TempDir tmp;
  const std::string root = tmp.path() + "/music";
  for (char const* f :
       {"b.mp3", "A.MP3", "c.Flac", "x.opus", ".hidden.mp3", "notes.txt", "noext", "mp3", "sub/d.ogg",
        ".secret/e.mp3", "deep/1/2/3/4/5/6/7/g.wav", "deep/1/2/3/4/5/6/7/8/f.mp3"})
    ASSERT_TRUE(testsupport::writeFile(root + "/" + f, "x"));
  ASSERT_TRUE(testsupport::makeDirs(root + "/folder.mp3"));
  ASSERT_EQ(::symlink((root + "/b.mp3").c_str(), (root + "/link.m4a").c_str()), 0);
  ASSERT_EQ(::symlink((root + "/gone.mp3").c_str(), (root + "/broken.mp3").c_str()), 0);
  std::vector<std::string> want;
  for (char const* f :
       {"A.MP3", "b.mp3", "c.Flac", "deep/1/2/3/4/5/6/7/g.wav", "link.m4a", "sub/d.ogg", "x.opus"})
    want.push_back(root + "/" + f);
  EXPECT_EQ(port::audio::musicTracks(root), want);
  EXPECT_EQ(port::audio::musicTracks(root + "///"), want) << "trailing slashes";
  EXPECT_TRUE(port::audio::musicTracks("").empty());
  EXPECT_TRUE(port::audio::musicTracks(tmp.path() + "/none").empty());
  EXPECT_TRUE(port::audio::musicTracks(root + "/b.mp3").empty()) << "a file is no folder";
}

TEST(MusicFolder, NoFolderIsEnteredOnceTenThousandTracksAreListed) {
  gamecopy::TempDir tmp;
  const std::string root = tmp.path();
  ASSERT_TRUE(testsupport::makeDirs(root + "/a"));
  for (int i = 0; i < 10050; ++i)
    ASSERT_TRUE(testsupport::writeFile(root + "/a/" + std::to_string(i) + ".mp3", ""));
  ASSERT_TRUE(testsupport::writeFile(root + "/b/late.mp3", ""));
  ASSERT_TRUE(testsupport::writeFile(root + "/z.mp3", ""));
  // Which of the two folders the file system gives first decides whether "b" is entered.
  bool aFirst = false;
  if (DIR* d = ::opendir(root.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::string(e->d_name) == "a") aFirst = true;
      if (std::string(e->d_name) == "a" || std::string(e->d_name) == "b") break;
    }
    ::closedir(d);
  }
  const std::vector<std::string> got = port::audio::musicTracks(root);
  const bool late = std::find(got.begin(), got.end(), root + "/b/late.mp3") != got.end();
  EXPECT_EQ(late, !aFirst) << "no folder is entered past the limit";
  // The folder being read carries the list past the limit; files of the open root still count.
  EXPECT_EQ(got.size(), 10050u + 1u + (late ? 1u : 0u));
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
}

// ---- playback

constexpr int kMix = 48000;
constexpr int kChunk = 480;  // 10 ms
int const kTones[3] = {300, 750, 1800};

std::string le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// 60 ms of silence, then 250 ms of a sine: the silence parts two plays of the same track.
std::string tone(int hz) {
  const int rate = 22050;
  std::string samples;
  for (int i = 0; i < rate * 31 / 100; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double v = t < 0.06 ? 0.0 : 0.5 * std::sin(2 * M_PI * hz * t);
    samples += le(static_cast<uint16_t>(static_cast<int16_t>(v * 32767)), 2);
  }
  return "RIFF" + le(static_cast<uint32_t>(36 + samples.size()), 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
         le(1, 2) + le(rate, 4) + le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" +
         le(static_cast<uint32_t>(samples.size()), 4) + samples;
}

// Renders the loopback mix in steps a little faster than real time, so the music thread stays
// ahead, and answers the tracks heard (index into kTones) until `count` plays were heard.
std::vector<int> listen(size_t count) {
  std::vector<int> plays;
  std::vector<int> votes(3, 0);
  bool inTrack = false;
  std::vector<float> out(2 * kChunk);
  for (int chunk = 0; chunk < 6000 && plays.size() < count; ++chunk) {
    port::audio::renderLoopback(out.data(), kChunk);
    float peak = 0;
    int crossings = 0;
    for (int i = 0; i < kChunk; ++i) {
      peak = std::max(peak, std::abs(out[2 * i]));
      if (i > 0 && (out[2 * i] >= 0) != (out[2 * (i - 1)] >= 0)) ++crossings;
    }
    if (peak > 0.1f) {
      inTrack = true;
      const int hz = crossings * 50;  // two crossings a period, 100 chunks a second
      int best = 0;
      for (int k = 1; k < 3; ++k)
        if (std::abs(kTones[k] - hz) < std::abs(kTones[best] - hz)) best = k;
      ++votes[static_cast<size_t>(best)];
    } else if (peak < 0.01f && inTrack) {
      inTrack = false;
      plays.push_back(static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin()));
      votes.assign(3, 0);
    }
    ::usleep(5000);
  }
  return plays;
}

// The music setting on over a folder of these files, started through the runtime's question.
void startMusic(std::string const& folder, bool shuffle) {
  ::setenv("OSTREL_AUDIO_LOG", "1", 1);
  port::audio::useLoopback(kMix);
  port::audio::setMusicSetting(true);
  port::audio::setMusicFolderSetting(folder);
  port::audio::setMusicShuffleSetting(shuffle);
  port::audio::setMusicVolumeSetting(100);
  port::audio::setVolumeSetting(100);  // the master volume reaches the music's context too
}

struct Tracks {
  Tracks(std::vector<char const*> const& names, std::vector<bool> const& readable) {
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_TRUE(testsupport::writeFile(tmp.path() + "/" + names[i],
                                         readable[i] ? tone(kTones[i]) : std::string("not a sound at all")));
  }
  gamecopy::TempDir tmp;
};

TEST(OwnMusic, TracksPlayInSortedOrderAndStartOver) {
  EXPECT_ISOLATED([] {
    Tracks t({"1 first.wav", "2 second.WAV", "3 third.wav"}, {true, true, true});
    startMusic(t.tmp.path(), false);
    ASSERT_TRUE(port::audio::ownMusicPlaying());
    EXPECT_EQ(listen(7), (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
    EXPECT_TRUE(port::audio::ownMusicPlaying());
  });
}

TEST(OwnMusic, ShuffledPassesAreEachAPermutation) {
  EXPECT_ISOLATED([] {
    Tracks t({"a.wav", "b.wav", "c.wav"}, {true, true, true});
    startMusic(t.tmp.path(), true);
    ASSERT_TRUE(port::audio::ownMusicPlaying());
    const std::vector<int> plays = listen(12);
    ASSERT_EQ(plays.size(), 12u);
    for (size_t pass = 0; pass < 4; ++pass) {
      std::vector<int> group(plays.begin() + static_cast<long>(3 * pass),
                             plays.begin() + static_cast<long>(3 * pass + 3));
      std::sort(group.begin(), group.end());
      EXPECT_EQ(group, (std::vector<int>{0, 1, 2})) << "pass " << pass;
    }
  });
}

TEST(OwnMusic, UnreadableTracksAreSkippedOnEveryPass) {
  EXPECT_ISOLATED([] {
    Tracks t({"a.mp3", "b.wav", "c.ogg"}, {false, true, false});
    testsupport::StderrCapture err;
    startMusic(t.tmp.path(), false);
    ASSERT_TRUE(port::audio::ownMusicPlaying());
    EXPECT_EQ(listen(3), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(port::audio::ownMusicPlaying());
    const std::string log = err.text();
    EXPECT_NE(log.find("своя музыка: " + t.tmp.path() + " — треков 3"), std::string::npos) << log;
    size_t skipped = 0;
    for (size_t at = 0; (at = log.find("своя музыка: не читается a.mp3", at)) != std::string::npos; ++at)
      ++skipped;
    EXPECT_GE(skipped, 2u) << log;
    EXPECT_NE(log.find("своя музыка: не читается c.ogg"), std::string::npos) << log;
    EXPECT_NE(log.find("своя музыка: b.wav"), std::string::npos) << log;
  });
}

TEST(OwnMusic, WhenNoTrackReadsTheGamesMusicTakesOver) {
  EXPECT_ISOLATED([] {
    Tracks t({"a.mp3", "b.wav", "c.ogg"}, {false, false, false});
    testsupport::StderrCapture err;
    startMusic(t.tmp.path(), true);
    EXPECT_TRUE(testsupport::waitUntil([] { return !port::audio::ownMusicPlaying(); }));
    EXPECT_NE(err.text().find("своя музыка: ни один трек не читается — играет музыка игры"),
              std::string::npos)
        << err.text();
  });
}

TEST(OwnMusic, StaysOffWithoutTheSettingOrWithoutTracks) {
  struct Case {
    char const* music;
    bool tracks;
  } const cases[] = {{"On", true}, {"off", true}, {"on", false}};
  for (Case const& c : cases) {
    EXPECT_ISOLATED([&] {
      Tracks t({"a.wav"}, {true});
      startMusic(c.tracks ? t.tmp.path() : t.tmp.path() + "/empty", false);
      settings::set("music", c.music);
      EXPECT_FALSE(port::audio::ownMusicPlaying()) << c.music;
      // Found off once, off for the run.
      port::audio::setMusicSetting(true);
      port::audio::setMusicFolderSetting(t.tmp.path());
      EXPECT_FALSE(port::audio::ownMusicPlaying());
    });
  }
}

TEST(MediaPicker, RemembersItsManager) {
  MediaPickerImpl* picker = MediaPickerImpl::alloc();
  auto* manager = reinterpret_cast<MediaPicker*>(&picker);
  EXPECT_EQ(picker->initWithManager(manager), picker);
  EXPECT_EQ(MediaPickerImpl::managerOf(picker), manager);
  EXPECT_EQ(MediaPickerImpl::managerOf(nullptr), nullptr);
  delete picker;
}

}  // namespace
