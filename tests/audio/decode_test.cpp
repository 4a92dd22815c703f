// decodeToPcm16 against the ffmpeg tool's own 16-bit output of the same files, made here with it.
#include "audio/Decode.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "support/audio/Audio.h"
#include "support/child/RunIsolated.h"
#include "support/gamecopy/GameCopy.h"

namespace {

using audiotest::ffmpeg;
using audiotest::readBytes;

struct Fixture {
  char const* file;
  char const* source;  // an aevalsrc expression list, one expression per channel
  int rate;
  char const* codec;
  int channels;
};

std::string sourceArgs(Fixture const& f, double seconds = 1.0) {
  return "-f lavfi -i \"aevalsrc=" + std::string(f.source) + ":s=" + std::to_string(f.rate) +
         ":d=" + std::to_string(seconds) + "\" ";
}

TEST(Decode, MatchesTheFfmpegToolForEveryCodec) {
  gamecopy::TempDir tmp;
  Fixture const fixtures[] = {
      {"mono.mp3", "0.5*sin(440*2*PI*t)", 22050, "libmp3lame", 1},
      {"stereo.m4a", "0.5*sin(440*2*PI*t)|0.3*sin(660*2*PI*t)", 44100, "aac", 2},
      {"stereo.ogg", "0.5*sin(440*2*PI*t)|0.3*sin(660*2*PI*t)", 32000, "libvorbis", 2},
      {"mono.flac", "0.7*sin(300*2*PI*t)", 48000, "flac", 1},
      {"ima4.caf", "0.5*sin(440*2*PI*t)|0.3*sin(660*2*PI*t)", 44100, "adpcm_ima_qt", 2},
      {"plain.wav", "0.5*sin(440*2*PI*t)|-0.5*sin(440*2*PI*t)", 8000, "pcm_s16le", 2},
      {"bytes.wav", "0.5*sin(440*2*PI*t)", 11025, "pcm_u8", 1},
  };
  for (Fixture const& f : fixtures) {
    SCOPED_TRACE(f.file);
    std::string path = tmp / f.file, reference = path + ".raw";
    ASSERT_TRUE(ffmpeg(sourceArgs(f) + "-c:a " + f.codec + " " + path));
    ASSERT_TRUE(ffmpeg("-i " + path + " -f s16le -c:a pcm_s16le " + reference));
    std::vector<unsigned char> pcm{1, 2, 3};
    int rate = 0, channels = 0;
    ASSERT_TRUE(port::audio::decodeToPcm16(readBytes(path), &pcm, &rate, &channels));
    EXPECT_EQ(rate, f.rate) << "no resampling";
    EXPECT_EQ(channels, f.channels);
    EXPECT_EQ(pcm.size() % (2 * static_cast<size_t>(f.channels)), 0u);
    std::vector<unsigned char> want = readBytes(reference);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(pcm.size(), want.size());
    EXPECT_TRUE(pcm == want) << "samples differ from the tool's";
  }
}

TEST(Decode, RefusesWhatItCannotServe) {
  gamecopy::TempDir tmp;
  int rate = -1, channels = -1;
  std::vector<unsigned char> pcm;

  // Six channels: the decoder opens, the count is written, then the file is refused.
  std::string six = tmp / "six.wav";
  ASSERT_TRUE(ffmpeg(sourceArgs({"", "0.1*sin(100*t)|0|0|0|0|0.2", 22050, "", 6}, 0.2) +
                     "-channel_layout 5.1 -c:a pcm_s16le " + six));
  EXPECT_FALSE(port::audio::decodeToPcm16(readBytes(six), &pcm, &rate, &channels));
  EXPECT_EQ(channels, 6);
  EXPECT_EQ(rate, 22050);

  // A WAV file with an empty data chunk opens but gives no sample.
  std::string empty = tmp / "empty.wav";
  ASSERT_TRUE(ffmpeg(sourceArgs({"", "0", 16000, "", 1}, 0.0) + "-c:a pcm_s16le " + empty));
  rate = channels = -1;
  EXPECT_FALSE(port::audio::decodeToPcm16(readBytes(empty), &pcm, &rate, &channels));
  EXPECT_EQ(rate, 16000) << "written once the decoder is open";
  EXPECT_TRUE(pcm.empty());

  // Bytes that are no container, and no bytes at all, fail before any format is known.
  std::vector<unsigned char> junk;
  for (int i = 0; i < 5000; ++i) junk.push_back(static_cast<unsigned char>((i * 7919 + 13) % 251));
  for (auto const& bytes : {junk, std::vector<unsigned char>{}}) {
    rate = channels = -1;
    pcm = {9};
    EXPECT_FALSE(port::audio::decodeToPcm16(bytes, &pcm, &rate, &channels));
    EXPECT_EQ(rate, -1);
    EXPECT_EQ(channels, -1);
    EXPECT_TRUE(pcm.empty());
  }

  // A truncated file decodes what is there.
  std::string whole = tmp / "cut.mp3";
  ASSERT_TRUE(ffmpeg(sourceArgs({"", "0.5*sin(440*2*PI*t)", 22050, "", 1}) + "-c:a libmp3lame " + whole));
  std::vector<unsigned char> bytes = readBytes(whole);
  bytes.resize(bytes.size() / 2);
  EXPECT_TRUE(port::audio::decodeToPcm16(bytes, &pcm, &rate, &channels));
  EXPECT_GT(pcm.size(), 0u);
  EXPECT_LT(pcm.size(), 22050u * 2);
}

// A damaged file whose decoder changes its sample format or channels after the converter was set
// up for the first ones (found by fuzzing: the converter read a plane the frame did not have).
TEST(Decode, AStreamThatChangesItsFormatMidwayIsDecodedWithoutReadingMissingPlanes) {
  static const char kHex[] =
    "5200000000470000f4415645666660742000000000000000000000000000000000000000000000000047000060010000"
    "00000000ff00646174610100000000ffffffffffffffffffffffffff636f6465635f7701007ffc1b5d3f146869740000"
    "045741605645666d74200010000001000100ffffff240172ffffffffffffffffffffffffffffffffffffffffffffffff"
    "ff5f7701007ffc1b5d3f146869740000005741605645666d747420000000000000000000000000000000000000000000"
    "0000004700006001000000000000ff00646174610100000000ffffffffffffffffffffffffff636f6465635f77011b5d"
    "3f14686974000001000100ffffff240172ffffffffffffffffffffffffffffffffffffffffffffffffff5f7701007ffc"
    "1b5d3f146869740000005741605645666d74200010000001000100ffffff240172ffffffffffffffffffffffffffffff"
    "ffffffffffffffffffffffffffffffffffffffff0000000000000000000000000000ffffffffffffffffffffffffff63"
    "6f6465635f776869740000005741605645666d74200010000001000100ffffff240172ffffffffffffffffffffffffff"
    "ffffffffffffffffffffffff5f7701007ffc1b5d3f146869740000005741605645666d74742000000000000000000000"
    "00000000000000000000000000004700006001000000000000ff00646174610100000000ffffffffffffffffffffffff"
    "ff636f6465635f7701007ffc1b5d3f146869740000005741605645666d74200010000001000100ffffff240172ffffff"
    "ffffffffffffffffffffffffffffffffffffffffffff5f7701007ffc1b5d3f146869740000005741605645666d742000"
    "10000001000100ffffff240172ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
    "0000000000000000000000000000fffffffffffffffffff9fffe80fc1b5d3f146869740000005741605645666d742000"
    "10000001000100ffffff240172ffffffffffffffffffffffffffffffffffffffffffffffffff5f7701007ffc1b5d3f14"
    "6869740000005741605645666d74200010000001000100ffffff240172ffffffffffffffffffffffffffffffffffffff"
    "ffffffffffffffffffffffffffffffff0000000000000000000000000000ffffffffffffffffffffffffff636f646563"
    "5f77686974000000ffffffffffffffff524946462c0000005741605645666d74200010000001000100ffffff0200ff7f"
    "ffffff000000000000000000010000000000000002004700006001ff00001000000000";
  std::vector<unsigned char> input;
  for (size_t i = 0; kHex[i] && kHex[i + 1]; i += 2)
    input.push_back(static_cast<unsigned char>(std::stoi(std::string(kHex + i, 2), nullptr, 16)));
  std::vector<unsigned char> pcm;
  int rate = 0, channels = 0;
  port::audio::decodeToPcm16(input, &pcm, &rate, &channels, 64u << 20);
  if (channels > 0) {
    EXPECT_EQ(pcm.size() % (static_cast<size_t>(channels) * 2), 0u);
  }
}

// A 106-byte IMA ADPCM file naming 65,535 channels, whose info chunk claims 1.7 GB (found by
// fuzzing: it took 2 GB to refuse), is refused without a large allocation. The memory is measured
// in a child of its own, whose peak no other test has raised.
TEST(Decode, AHeaderClaimingGigabytesIsRefusedWithoutAllocatingThem) {
  static const unsigned char kWav[] = {
      0x52, 0x49, 0x46, 0x46, 0x56, 0x04, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6d, 0x74, 0x20, 0x14, 0x00,
      0x00, 0x00, 0x11, 0x00, 0xff, 0xff, 0xff, 0xfe, 0x00, 0x00, 0x80, 0x3e, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00,
      0x02, 0x00, 0xf9, 0x07, 0x66, 0x61, 0x63, 0x74, 0x04, 0x00, 0x00, 0x00, 0xf9, 0x07, 0x00, 0x00, 0x4c, 0x49,
      0x53, 0x54, 0x1a, 0x00, 0x00, 0xff, 0x49, 0x4e, 0x46, 0x4f, 0x49, 0x53, 0x46, 0x54, 0x0e, 0x00, 0x00, 0x00,
      0x4c, 0x61, 0x76, 0x66, 0x31, 0x38, 0x2e, 0x32, 0x37, 0x2e, 0x31, 0x32, 0x30, 0x00, 0x64, 0x61, 0x74, 0x61,
      0x00, 0xff, 0x6a, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x47, 0x00, 0x00};
  static_assert(sizeof kWav == 106);
  EXPECT_ISOLATED([] {
    const std::vector<unsigned char> input(kWav, kWav + sizeof kWav);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    std::vector<unsigned char> pcm;
    int rate = 0, channels = 0;
    EXPECT_FALSE(port::audio::decodeToPcm16(input, &pcm, &rate, &channels));
    EXPECT_EQ(rate, 0);
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_TRUE(pcm.empty());
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L << 10) << "peak resident kilobytes grew while refusing it";
  });
}

}  // namespace
