// AudioFile over WAV files written here byte by byte and over files the ffmpeg tool makes;
// AudioSession's answers and its pause of the OpenAL output.
#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "apple/bundle/CFBundle.h"
#include "audio/AudioToolbox.h"
#include "audio/Decode.h"
#include "runtime/app/MinimalAudio.h"
#include "support/audio/Audio.h"
#include "support/gamecopy/GameCopy.h"

namespace {

using Bytes = std::vector<unsigned char>;
using port::audio::code;

void le(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void chunk(Bytes& b, char const* id, Bytes const& body, uint32_t claimed = UINT32_MAX) {
  b.insert(b.end(), id, id + 4);
  le(b, claimed == UINT32_MAX ? static_cast<uint32_t>(body.size()) : claimed, 4);
  b.insert(b.end(), body.begin(), body.end());
  if (body.size() % 2) b.push_back(0);
}

Bytes fmt(int tag, int channels, int rate, int blockAlign, int bits, int extra = 0) {
  Bytes f;
  le(f, static_cast<uint32_t>(tag), 2);
  le(f, static_cast<uint32_t>(channels), 2);
  le(f, static_cast<uint32_t>(rate), 4);
  le(f, static_cast<uint32_t>(rate * blockAlign), 4);
  le(f, static_cast<uint32_t>(blockAlign), 2);
  le(f, static_cast<uint32_t>(bits), 2);
  f.insert(f.end(), static_cast<size_t>(extra), 0xEE);
  return f;
}

Bytes riff(Bytes const& chunks) {
  Bytes b = {'R', 'I', 'F', 'F'};
  le(b, static_cast<uint32_t>(chunks.size() + 4), 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E'});
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

Bytes counting(size_t n) {
  Bytes b;
  for (size_t i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(i * 3 + 1));
  return b;
}

struct Opened {
  AudioFileID file = nullptr;
  OSStatus status = -1;
  explicit Opened(std::string const& path) {
    CFURLRef url = port::cf::makeFileURL(path);
    status = AudioFileOpenURL(url, kAudioFileReadPermission, 0, &file);
    CFRelease(url);
  }
  ~Opened() {
    if (file) AudioFileClose(file);
  }
  AudioStreamBasicDescription format() const {
    AudioStreamBasicDescription d{};
    UInt32 size = 0;
    EXPECT_EQ(AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &size, &d), 0);
    EXPECT_EQ(size, 40u);
    return d;
  }
  UInt64 u64(AudioFilePropertyID id) const {
    UInt64 v = 0;
    EXPECT_EQ(AudioFileGetProperty(file, id, nullptr, &v), 0);
    return v;
  }
  UInt32 u32(AudioFilePropertyID id) const {
    UInt32 v = 0;
    EXPECT_EQ(AudioFileGetProperty(file, id, nullptr, &v), 0);
    return v;
  }
  Bytes all() const {
    Bytes out(static_cast<size_t>(u64(kAudioFilePropertyAudioDataByteCount)) + 16);
    UInt32 n = static_cast<UInt32>(out.size());
    EXPECT_EQ(AudioFileReadBytes(file, false, 0, &n, out.data()), 0);
    out.resize(n);
    return out;
  }
};

TEST(AudioFileWave, RecognisedInPlace) {
  gamecopy::TempDir tmp;
  Bytes const data = counting(400);
  struct Case {
    char const* what;
    Bytes file;
    UInt32 flags, channels, bits, perPacket;
    Float64 rate;
    size_t dataBytes;
  };
  Bytes odd, padded, bigFmt, lie, huge;
  chunk(odd, "LIST", {1, 2, 3});  // odd size: a pad byte follows
  chunk(odd, "fmt ", fmt(1, 2, 44100, 4, 16));
  chunk(odd, "data", data);
  chunk(bigFmt, "fmt ", fmt(1, 1, 8000, 2, 16, 2));
  chunk(bigFmt, "fact", {0, 0, 0, 0});
  chunk(bigFmt, "data", data);
  chunk(huge, "fmt ", fmt(1, 2, 22050, 4, 16));
  chunk(huge, "data", data, 0xFFFFFFF0u);  // claims far more than the file holds
  Bytes stereo, bytes8;
  chunk(stereo, "fmt ", fmt(1, 2, 44100, 4, 16));
  chunk(stereo, "data", data);
  chunk(bytes8, "fmt ", fmt(1, 1, 11025, 1, 8));
  chunk(bytes8, "data", data);
  Case const cases[] = {
      {"16-bit stereo", riff(stereo), 12, 2, 16, 4, 44100, 400},
      {"8-bit mono", riff(bytes8), 8, 1, 8, 1, 11025, 400},
      {"odd chunk before fmt", riff(odd), 12, 2, 16, 4, 44100, 400},
      {"long fmt and another chunk", riff(bigFmt), 12, 1, 16, 2, 8000, 400},
      {"data size past the end", riff(huge), 12, 2, 16, 4, 22050, 400},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = tmp / "case.wav";
    ASSERT_TRUE(audiotest::writeBytes(path, c.file));
    Opened f(path);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.u32(kAudioFilePropertyFileFormat), kAudioFileWAVEType);
    AudioStreamBasicDescription d = f.format();
    EXPECT_EQ(d.mFormatID, kAudioFormatLinearPCM);
    EXPECT_EQ(d.mFormatFlags, c.flags);
    EXPECT_EQ(d.mChannelsPerFrame, c.channels);
    EXPECT_EQ(d.mBitsPerChannel, c.bits);
    EXPECT_EQ(d.mBytesPerPacket, c.perPacket);
    EXPECT_EQ(d.mBytesPerFrame, c.perPacket);
    EXPECT_EQ(d.mFramesPerPacket, 1u);
    EXPECT_EQ(d.mSampleRate, c.rate);
    EXPECT_EQ(f.u64(kAudioFilePropertyAudioDataByteCount), c.dataBytes);
    EXPECT_EQ(f.u64(kAudioFilePropertyAudioDataPacketCount), c.dataBytes / c.perPacket);
    EXPECT_EQ(f.u32(kAudioFilePropertyPacketSizeUpperBound), c.perPacket);
    EXPECT_EQ(f.all(), data);
  }
}

TEST(AudioFileWave, OtherFilesAreDecodedOrSilent) {
  gamecopy::TempDir tmp;
  // IMA ADPCM in WAV (tag 17) is no plain PCM: decoded to 16-bit PCM in memory, served as 'caff'.
  std::string adpcm = tmp / "adpcm.wav";
  ASSERT_TRUE(audiotest::ffmpeg(
      "-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t):s=22050:d=0.5\" -c:a adpcm_ima_wav " + adpcm));
  {
    Opened f(adpcm);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.u32(kAudioFilePropertyFileFormat), kAudioFileCAFType);
    AudioStreamBasicDescription d = f.format();
    EXPECT_EQ(d.mFormatFlags, 12u);
    EXPECT_EQ(d.mBitsPerChannel, 16u);
    EXPECT_EQ(d.mChannelsPerFrame, 1u);
    EXPECT_EQ(d.mBytesPerPacket, 2u);
    EXPECT_EQ(d.mSampleRate, 22050);
    Bytes pcm;
    int rate = 0, channels = 0;
    ASSERT_TRUE(port::audio::decodeToPcm16(audiotest::readBytes(adpcm), &pcm, &rate, &channels));
    EXPECT_EQ(f.all(), pcm);
  }

  // Whatever is neither plain PCM WAV nor decodable opens as one second of stereo silence.
  Bytes dataFirst, nonPcm, pastEnd;
  chunk(dataFirst, "data", counting(40));
  chunk(dataFirst, "fmt ", fmt(1, 2, 44100, 4, 16));
  chunk(nonPcm, "fmt ", fmt(3, 2, 44100, 8, 32));  // float: not recognised, and no valid data
  chunk(pastEnd, "JUNK", counting(10), 1000000);   // skipping it runs off the end
  chunk(pastEnd, "fmt ", fmt(1, 2, 44100, 4, 16));
  chunk(pastEnd, "data", counting(40));
  Bytes junk = counting(3000);

  // "data" before "fmt " is not taken in place, but FFmpeg reads it: the same samples, as 'caff'.
  {
    std::string path = tmp / "datafirst.wav";
    ASSERT_TRUE(audiotest::writeBytes(path, riff(dataFirst)));
    Opened f(path);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.u32(kAudioFilePropertyFileFormat), kAudioFileCAFType);
    EXPECT_EQ(f.format().mSampleRate, 44100);
    EXPECT_EQ(f.all(), counting(40));
  }
  struct Case {
    char const* what;
    Bytes file;
  };
  for (Case const& c : {Case{"junk", junk}, Case{"fmt without data", riff(nonPcm)},
                        Case{"chunk past the end", riff(pastEnd)}, Case{"empty file", {}}}) {
    SCOPED_TRACE(c.what);
    std::string path = tmp / "bad.bin";
    ASSERT_TRUE(audiotest::writeBytes(path, c.file));
    testing::internal::CaptureStderr();
    Opened f(path);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(f.status, 0);
    EXPECT_NE(err.find("ostrel: звук не декодируется (нет FFmpeg или файл повреждён): " + path + "\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(f.u32(kAudioFilePropertyFileFormat), kAudioFileCAFType);
    AudioStreamBasicDescription d = f.format();
    EXPECT_EQ(d.mSampleRate, 22050);
    EXPECT_EQ(d.mChannelsPerFrame, 2u);
    EXPECT_EQ(f.all(), Bytes(88200, 0));
  }
}

TEST(AudioFileRead, BytesAndPacketsAtTheEdges) {
  gamecopy::TempDir tmp;
  Bytes const data = counting(46);  // 11 packets of 4 bytes and 2 bytes over
  Bytes body;
  chunk(body, "fmt ", fmt(1, 2, 44100, 4, 16));
  chunk(body, "data", data);
  std::string path = tmp / "edges.wav";
  ASSERT_TRUE(audiotest::writeBytes(path, riff(body)));
  Opened f(path);
  ASSERT_EQ(f.status, 0);
  unsigned char out[64];

  struct Bytes_ {
    SInt64 start;
    UInt32 ask, got;
  };
  for (Bytes_ c : {Bytes_{0, 10, 10}, Bytes_{40, 10, 6}, Bytes_{46, 10, 0}, Bytes_{-1, 10, 0},
                   Bytes_{1000, 4, 0}, Bytes_{45, 0, 0}}) {
    SCOPED_TRACE(c.start);
    UInt32 n = c.ask;
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(AudioFileReadBytes(f.file, false, c.start, &n, out), 0);
    EXPECT_EQ(n, c.got);
    if (c.got) {
      EXPECT_EQ(0, std::memcmp(out, data.data() + c.start, c.got));
    }
  }

  struct Packets {
    SInt64 start;
    UInt32 ask, packets, bytes;
  };
  for (Packets c : {Packets{0, 2, 2, 8}, Packets{10, 10, 1, 6}, Packets{11, 10, 0, 2}, Packets{12, 1, 0, 0},
                    Packets{-3, 1, 0, 0}, Packets{INT64_MAX / 2, 1, 0, 0}}) {
    SCOPED_TRACE(c.start);
    UInt32 packets = c.ask, bytes = 99;
    EXPECT_EQ(AudioFileReadPackets(f.file, false, &bytes, nullptr, c.start, &packets, out), 0);
    EXPECT_EQ(packets, c.packets);
    EXPECT_EQ(bytes, c.bytes);
  }
  UInt32 packets = 1;
  EXPECT_EQ(AudioFileReadPackets(f.file, false, nullptr, nullptr, 0, &packets, out), 0)
      << "byte count optional";
  EXPECT_EQ(packets, 1u);

  UInt32 n = 4;
  EXPECT_EQ(AudioFileReadBytes(nullptr, false, 0, &n, out), kAudioEmulationError);
  EXPECT_EQ(AudioFileReadBytes(f.file, false, 0, nullptr, out), kAudioEmulationError);
  EXPECT_EQ(AudioFileReadBytes(f.file, false, 0, &n, nullptr), kAudioEmulationError);
  EXPECT_EQ(AudioFileReadPackets(nullptr, false, &n, nullptr, 0, &packets, out), kAudioEmulationError);
  EXPECT_EQ(AudioFileReadPackets(f.file, false, &n, nullptr, 0, nullptr, out), kAudioEmulationError);
  EXPECT_EQ(AudioFileReadPackets(f.file, false, &n, nullptr, 0, &packets, nullptr), kAudioEmulationError);
}

TEST(AudioFileRead, PacketSizeFromChannelsAndBits) {
  gamecopy::TempDir tmp;
  struct Case {
    int channels, bits;
    OSStatus status;
    UInt32 packets;  // of 10 bytes asked as 10 packets
  };
  // A format that gives no bytes per packet: the size comes from channels × bits (16 when 0).
  for (Case c : {Case{1, 0, 0, 5}, Case{0, 0, 0, 5}, Case{2, 8, 0, 5}, Case{1, 4, kAudioEmulationError, 0},
                 Case{3, 16, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
    Bytes body;
    chunk(body, "fmt ", fmt(1, c.channels, 8000, 0, c.bits));
    chunk(body, "data", counting(10));
    std::string path = tmp / "zero.wav";
    ASSERT_TRUE(audiotest::writeBytes(path, riff(body)));
    Opened f(path);
    ASSERT_EQ(f.status, 0);
    EXPECT_EQ(f.u64(kAudioFilePropertyAudioDataPacketCount), 0u) << "no bytes per packet";
    unsigned char out[64];
    UInt32 packets = 10;
    EXPECT_EQ(AudioFileReadPackets(f.file, false, nullptr, nullptr, 0, &packets, out), c.status);
    if (c.status == 0) {
      EXPECT_EQ(packets, c.packets);
    }
  }
}

TEST(AudioFileProperties, SizesAndRefusals) {
  gamecopy::TempDir tmp;
  Bytes body;
  chunk(body, "fmt ", fmt(1, 2, 44100, 4, 16));
  chunk(body, "data", counting(8));
  std::string path = tmp / "p.wav";
  ASSERT_TRUE(audiotest::writeBytes(path, riff(body)));
  Opened f(path);
  ASSERT_EQ(f.status, 0);
  struct Case {
    AudioFilePropertyID id;
    UInt32 size;
  };
  for (Case c : {Case{code("bcnt"), 8}, Case{code("pcnt"), 8}, Case{code("dfmt"), 40}, Case{code("ffmt"), 4},
                 Case{code("pkub"), 4}}) {
    UInt32 size = 0, writable = 7;
    EXPECT_EQ(AudioFileGetPropertyInfo(f.file, c.id, &size, &writable), 0);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(writable, 0u);
    EXPECT_EQ(AudioFileGetPropertyInfo(f.file, c.id, nullptr, nullptr), 0);
    unsigned char out[40];
    size = 1;  // the incoming size is not looked at
    EXPECT_EQ(AudioFileGetProperty(f.file, c.id, &size, out), 0);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(AudioFileGetProperty(f.file, c.id, &size, nullptr), kAudioEmulationError);
    EXPECT_EQ(AudioFileGetProperty(nullptr, c.id, &size, out), kAudioEmulationError);
    EXPECT_EQ(AudioFileGetPropertyInfo(nullptr, c.id, &size, nullptr), kAudioEmulationError);
  }
  for (AudioFilePropertyID id : {kAudioFilePropertyMagicCookieData, kAudioFilePropertyChannelLayout, 0u}) {
    UInt32 size = 0;
    unsigned char out[64];
    EXPECT_EQ(AudioFileGetPropertyInfo(f.file, id, &size, nullptr), kAudioEmulationError);
    EXPECT_EQ(AudioFileGetProperty(f.file, id, &size, out), kAudioEmulationError);
  }
}

TEST(AudioFileOpen, BadArguments) {
  gamecopy::TempDir tmp;
  AudioFileID file = reinterpret_cast<AudioFileID>(1);
  EXPECT_EQ(AudioFileOpenURL(nullptr, 1, 0, &file), kAudioEmulationError);
  EXPECT_EQ(file, nullptr) << "cleared first";
  CFURLRef missing = port::cf::makeFileURL(tmp / "missing.wav");
  EXPECT_EQ(AudioFileOpenURL(missing, 1, 0, nullptr), kAudioEmulationError);
  file = reinterpret_cast<AudioFileID>(1);
  EXPECT_EQ(AudioFileOpenURL(missing, 1, 0, &file), kAudioEmulationError);
  EXPECT_EQ(file, nullptr);
  CFRelease(missing);

  // A path of 1024 bytes does not fit the 1024-byte buffer with its terminator; 1023 does.
  Bytes body;
  chunk(body, "fmt ", fmt(1, 1, 8000, 2, 16));
  chunk(body, "data", counting(8));
  std::string dir = tmp.path();
  while (dir.size() < 900) {
    dir += "/" + std::string(100, 'd');
    ASSERT_TRUE(gamecopy::makeDirs(dir));
  }
  for (size_t length : {1023u, 1024u}) {
    std::string path = dir + "/" + std::string(length - dir.size() - 1, 'f');
    ASSERT_EQ(path.size(), length);
    ASSERT_TRUE(audiotest::writeBytes(path, riff(body)));
    Opened f(path);
    EXPECT_EQ(f.status, length == 1023 ? 0 : kAudioEmulationError) << length;
  }
  EXPECT_EQ(AudioFileClose(nullptr), kAudioEmulationError);
}

TEST(AudioSession, AnswersZeroAndPausesTheOutput) {
  UInt32 value = 0xAAAAAAAA, size = 2;
  EXPECT_EQ(AudioSessionGetProperty(code("othr"), &size, &value), 0);
  EXPECT_EQ(value, 0xAAAAAAAAu) << "too small: nothing written";
  size = 4;
  EXPECT_EQ(AudioSessionGetProperty(code("othr"), &size, &value), 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(AudioSessionGetProperty(code("othr"), nullptr, &value), 0);
  Float64 rate = 22050;
  EXPECT_EQ(AudioSessionSetProperty(code("hwsr"), sizeof rate, &rate), 0);

  // The runtime's lifecycle reaches the session through the calls this layer registered.
  ALCdevice* device = alcOpenDevice(nullptr);
  ASSERT_NE(device, nullptr) << "null driver (ALSOFT_DRIVERS=null)";
  ALCcontext* context = alcCreateContext(device, nullptr);
  ASSERT_NE(context, nullptr);
  audiotest::ThreadContext use(context);
  ALuint buffer = 0, source = 0;
  std::vector<short> silence(4410, 0);
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, silence.data(), 8820, 44100);
  alGenSources(1, &source);
  alSourcei(source, AL_LOOPING, AL_TRUE);
  alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
  alSourcePlay(source);
  auto offset = [&] {
    ALint v = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &v);
    return v;
  };
  auto moves = [&] {
    ALint first = offset();
    return audiotest::waitFor([&] { return offset() != first; });
  };
  ASSERT_TRUE(moves());
  EXPECT_EQ(port::audio::sessionSetActive(false), 0);
  ALint first = offset();
  audiotest::ReferenceOutput reference;  // not paused: counts the mixer's passes meanwhile
  ASSERT_TRUE(reference.ok());
  ASSERT_TRUE(reference.waitFrames(4410));
  EXPECT_EQ(offset(), first) << "paused";
  EXPECT_EQ(AudioSessionSetActive(1), 0);
  EXPECT_TRUE(moves());
  alDeleteSources(1, &source);
  alDeleteBuffers(1, &buffer);
  alcDestroyContext(context);
  alcCloseDevice(device);
}

}  // namespace
