// What a sound file may make the audio layer do: rates past what can be played are refused, and
// decoding stops at its cap rather than filling memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "apple/bundle/CFBundle.h"
#include "audio/AudioToolbox.h"
#include "audio/Decode.h"
#include "support/audio/Audio.h"
#include "support/gamecopy/GameCopy.h"

namespace {

using Bytes = std::vector<unsigned char>;

void le(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A mono 16-bit PCM WAVE file of a few samples at the given rate.
Bytes waveAt(uint32_t rate) {
  Bytes b = {'R', 'I', 'F', 'F'};
  le(b, 4 + 24 + 8 + 8, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  le(b, 16, 4);
  le(b, 1, 2);
  le(b, 1, 2);
  le(b, rate, 4);
  le(b, rate * 2, 4);
  le(b, 2, 2);
  le(b, 16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  le(b, 8, 4);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(i));
  return b;
}

TEST(AudioLimits, WaveRatesOutsideThePlayableRangeAreRefused) {
  gamecopy::TempDir tmp;
  struct Case {
    uint32_t rate;
    bool opens;
  } const cases[] = {{1, true}, {22050, true}, {768000, true}, {0, false}, {768001, false}, {4294967295u, false}};
  for (Case const& c : cases) {
    std::string path = tmp / ("rate" + std::to_string(c.rate) + ".wav");
    ASSERT_TRUE(audiotest::writeBytes(path, waveAt(c.rate)));
    CFURLRef url = port::cf::makeFileURL(path);
    AudioFileID file = nullptr;
    testing::internal::CaptureStderr();
    OSStatus status = AudioFileOpenURL(url, kAudioFileReadPermission, 0, &file);
    std::string log = testing::internal::GetCapturedStderr();
    CFRelease(url);
    EXPECT_EQ(status == 0, c.opens) << c.rate;
    if (file) {
      AudioStreamBasicDescription d{};
      UInt32 size = 0;
      EXPECT_EQ(AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &size, &d), 0);
      EXPECT_EQ(d.mSampleRate, c.rate);
      AudioFileClose(file);
    } else {
      EXPECT_NE(log.find("вне 1–768000"), std::string::npos) << c.rate << ": " << log;
    }
  }
}

void ignoreOutput(void*, AudioQueueRef, AudioQueueBufferRef) {}

TEST(AudioLimits, QueuesAtUnplayableRatesAreRefused) {
  for (double rate : {4294967295.0, 1e12, -5.0}) {
    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = format.mBytesPerFrame = 2;
    format.mFramesPerPacket = format.mChannelsPerFrame = 1;
    format.mBitsPerChannel = 16;
    AudioQueueRef q = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_NE(AudioQueueNewOutput(&format, ignoreOutput, nullptr, nullptr, nullptr, 0, &q), 0) << rate;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(q, nullptr);
  }
}

TEST(AudioLimits, DecodingStopsAtItsCap) {
  gamecopy::TempDir tmp;
  std::string flac = tmp / "tone.flac";
  ASSERT_TRUE(audiotest::ffmpeg("-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t):s=22050:d=3\" -c:a flac " + flac));
  Bytes input = audiotest::readBytes(flac);
  Bytes pcm;
  int rate = 0, channels = 0;
  ASSERT_TRUE(port::audio::decodeToPcm16(input, &pcm, &rate, &channels));
  size_t const whole = pcm.size();
  EXPECT_EQ(whole, 3u * 22050 * 2);
  // The duration sized the output once.
  EXPECT_LT(pcm.capacity(), whole + 65536);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(port::audio::decodeToPcm16(input, &pcm, &rate, &channels, whole / 2));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(pcm.empty());
  EXPECT_NE(log.find("декодированный звук больше"), std::string::npos) << log;
  EXPECT_TRUE(port::audio::decodeToPcm16(input, &pcm, &rate, &channels, whole));
}

}  // namespace
