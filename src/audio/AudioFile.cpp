// AudioFile over plain PCM WAV files read in place, and over everything else decoded to 16-bit PCM
// in memory; AudioSession maps activation onto pausing the OpenAL output.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apple/files/Files.h"
#include "audio/AudioToolbox.h"
#include "audio/Decode.h"
#include "audio/OpenAL.h"
#include "audio/SampleRate.h"
#include "platform/log/Print.h"

struct OpaqueAudioFileID {
  FILE* stream = nullptr;
  AudioStreamBasicDescription format{};
  SInt64 dataOffset = 0;
  UInt64 dataSize = 0;
  AudioFileTypeID fileType = 0;
  // Set when a WAVE header's rate is outside what can be played, which refuses the file.
  bool badRate = false;
  UInt32 rate = 0;
};

namespace {

using port::audio::code;

constexpr size_t kPathBytes = 1024;
constexpr size_t kReadPiece = 65536;

// Little-endian reads; a short read leaves the missing bytes 0 and says so.
bool readLe(FILE* f, int bytes, UInt32* out) {
  unsigned char b[4] = {0, 0, 0, 0};
  size_t n = std::fread(b, 1, static_cast<size_t>(bytes), f);
  *out = UInt32(b[0]) | UInt32(b[1]) << 8 | UInt32(b[2]) << 16 | UInt32(b[3]) << 24;
  return n == static_cast<size_t>(bytes);
}

bool readTag(FILE* f, char (&tag)[4]) { return std::fread(tag, 1, 4, f) == 4; }

bool isTag(char const (&tag)[4], char const* want) { return std::memcmp(tag, want, 4) == 0; }

// Recognises RIFF/WAVE with integer PCM; on success the file object serves the data chunk in place.
bool openWave(OpaqueAudioFileID* file) {
  FILE* f = file->stream;
  char tag[4];
  UInt32 ignored;
  if (!readTag(f, tag) || !isTag(tag, "RIFF")) return false;
  readLe(f, 4, &ignored);
  if (!readTag(f, tag) || !isTag(tag, "WAVE")) return false;
  bool known = false;
  while (readTag(f, tag)) {
    UInt32 size = 0;
    if (!readLe(f, 4, &size)) size = 0;
    long start = std::ftell(f);
    if (isTag(tag, "fmt ") && size >= 16) {
      UInt32 formatTag, channels, rate, blockAlign, bits;
      if (!readLe(f, 2, &formatTag) || formatTag != 1) return false;
      readLe(f, 2, &channels);
      readLe(f, 4, &rate);
      readLe(f, 4, &ignored);
      readLe(f, 2, &blockAlign);
      readLe(f, 2, &bits);
      if (!port::audio::isPlayableSampleRate(rate)) {
        file->badRate = true;
        file->rate = rate;
        return false;
      }
      AudioStreamBasicDescription& d = file->format;
      d = {};
      d.mSampleRate = rate;
      d.mFormatID = kAudioFormatLinearPCM;
      d.mFormatFlags =
          bits == 8 ? kAudioFormatFlagIsPacked : kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
      d.mBytesPerPacket = blockAlign;
      d.mFramesPerPacket = 1;
      d.mBytesPerFrame = blockAlign;
      d.mChannelsPerFrame = channels;
      d.mBitsPerChannel = bits;
      known = true;
    } else if (isTag(tag, "data")) {
      if (!known || start < 0) return false;
      // A size past the end of the file counts only the bytes that are there, so callers never
      // size their buffers by a length the file cannot deliver.
      if (std::fseek(f, 0, SEEK_END) != 0) return false;
      long end = std::ftell(f);
      file->dataOffset = start;
      file->dataSize = std::min<UInt64>(size, end > start ? static_cast<UInt64>(end - start) : 0);
      file->fileType = kAudioFileWAVEType;
      return true;
    }
    if (start < 0) return false;
    long next = start + static_cast<long>(size) + static_cast<long>(size & 1);
    if (std::fseek(f, next, SEEK_SET) != 0) return false;
  }
  return false;
}

bool readAll(FILE* f, std::vector<unsigned char>* out) {
  out->clear();
  if (std::fseek(f, 0, SEEK_SET) != 0) return false;
  unsigned char piece[kReadPiece];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) out->insert(out->end(), piece, piece + n);
  return !std::ferror(f);
}

OSStatus readRange(OpaqueAudioFileID* file, SInt64 start, UInt64 want, UInt64* got) {
  *got = 0;
  if (start < 0 || static_cast<UInt64>(start) >= file->dataSize) return 0;
  if (std::fseek(file->stream, static_cast<long>(file->dataOffset + start), SEEK_SET) != 0)
    return kAudioEmulationError;
  *got = std::min(file->dataSize - static_cast<UInt64>(start), want);
  return 0;
}

}  // namespace

extern "C" {

OSStatus AudioFileOpenURL(CFURLRef url, SInt8, AudioFileTypeID, AudioFileID* outFile) {
  if (!outFile) return kAudioEmulationError;
  *outFile = nullptr;
  if (!url) return kAudioEmulationError;
  UInt8 path[kPathBytes];
  if (!CFURLGetFileSystemRepresentation(url, true, path, kPathBytes)) return kAudioEmulationError;
  std::string name(reinterpret_cast<char const*>(path));
  FILE* stream = port::files::open(name);
  if (!stream) return kAudioEmulationError;
  auto* file = new OpaqueAudioFileID;
  file->stream = stream;
  if (openWave(file)) {
    *outFile = file;
    return 0;
  }
  if (file->badRate) {
    port::log::print("ostrel: звук: частота %u Гц вне 1–768000 — файл не открыт: %s\n", file->rate,
                     name.c_str());
    std::fclose(stream);
    delete file;
    return kAudioEmulationError;
  }

  std::vector<unsigned char> bytes, pcm;
  int rate = 0, channels = 0;
  if (!readAll(stream, &bytes) || !port::audio::decodeToPcm16(bytes, &pcm, &rate, &channels)) {
    port::log::print("ostrel: звук не декодируется (нет FFmpeg или файл повреждён): %s\n", name.c_str());
    pcm.assign(88200, 0);
    rate = 22050;
    channels = 2;
  }
  bytes = {};
  FILE* memory = port::files::memoryFile(pcm);
  // The file holds its own copy: two of a large sound at once are one too many.
  size_t pcmSize = pcm.size();
  pcm = {};
  std::fclose(stream);
  if (!memory) {
    delete file;
    return kAudioEmulationError;
  }
  file->stream = memory;
  AudioStreamBasicDescription& d = file->format;
  d = {};
  d.mSampleRate = rate;
  d.mFormatID = kAudioFormatLinearPCM;
  d.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  d.mBytesPerPacket = static_cast<UInt32>(channels) * 2;
  d.mFramesPerPacket = 1;
  d.mBytesPerFrame = static_cast<UInt32>(channels) * 2;
  d.mChannelsPerFrame = static_cast<UInt32>(channels);
  d.mBitsPerChannel = 16;
  file->dataOffset = 0;
  file->dataSize = pcmSize;
  file->fileType = kAudioFileCAFType;
  if (port::audio::logOn())
    port::audio::log("звук: %s — %d Гц, каналов %d, %.1f с", name.c_str(), rate, channels,
                     static_cast<double>(pcmSize) / (channels * 2) / rate);
  *outFile = file;
  return 0;
}

OSStatus AudioFileClose(AudioFileID file) {
  if (!file) return kAudioEmulationError;
  if (file->stream) std::fclose(file->stream);
  delete file;
  return 0;
}

OSStatus AudioFileGetPropertyInfo(AudioFileID file, AudioFilePropertyID id, UInt32* outSize,
                                  UInt32* outWritable) {
  if (!file) return kAudioEmulationError;
  UInt32 size;
  switch (id) {
    case kAudioFilePropertyAudioDataByteCount:
    case kAudioFilePropertyAudioDataPacketCount:
      size = 8;
      break;
    case kAudioFilePropertyDataFormat:
      size = sizeof(AudioStreamBasicDescription);
      break;
    case kAudioFilePropertyFileFormat:
    case kAudioFilePropertyPacketSizeUpperBound:
      size = 4;
      break;
    default:
      return kAudioEmulationError;
  }
  if (outSize) *outSize = size;
  if (outWritable) *outWritable = 0;
  return 0;
}

OSStatus AudioFileGetProperty(AudioFileID file, AudioFilePropertyID id, UInt32* ioSize, void* outData) {
  if (!file || !outData) return kAudioEmulationError;
  UInt32 size;
  switch (id) {
    case kAudioFilePropertyAudioDataByteCount: {
      UInt64 v = file->dataSize;
      std::memcpy(outData, &v, size = 8);
      break;
    }
    case kAudioFilePropertyAudioDataPacketCount: {
      UInt32 per = file->format.mBytesPerPacket;
      UInt64 v = per ? file->dataSize / per : 0;
      std::memcpy(outData, &v, size = 8);
      break;
    }
    case kAudioFilePropertyDataFormat:
      std::memcpy(outData, &file->format, size = sizeof(AudioStreamBasicDescription));
      break;
    case kAudioFilePropertyFileFormat:
      std::memcpy(outData, &file->fileType, size = 4);
      break;
    case kAudioFilePropertyPacketSizeUpperBound:
      std::memcpy(outData, &file->format.mBytesPerPacket, size = 4);
      break;
    default:
      return kAudioEmulationError;
  }
  if (ioSize) *ioSize = size;
  return 0;
}

OSStatus AudioFileReadBytes(AudioFileID file, Boolean, SInt64 startByte, UInt32* ioNumBytes,
                            void* outBuffer) {
  if (!file || !ioNumBytes || !outBuffer) return kAudioEmulationError;
  UInt64 want = 0;
  if (OSStatus s = readRange(file, startByte, *ioNumBytes, &want); s != 0) return s;
  *ioNumBytes = static_cast<UInt32>(want ? std::fread(outBuffer, 1, want, file->stream) : 0);
  return 0;
}

OSStatus AudioFileReadPackets(AudioFileID file, Boolean, UInt32* outNumBytes, AudioStreamPacketDescription*,
                              SInt64 startPacket, UInt32* ioNumPackets, void* outBuffer) {
  if (!file || !ioNumPackets || !outBuffer) return kAudioEmulationError;
  UInt64 packet = file->format.mBytesPerPacket;
  if (packet == 0) {
    UInt64 channels = std::max<UInt32>(file->format.mChannelsPerFrame, 1);
    UInt64 bits = file->format.mBitsPerChannel ? file->format.mBitsPerChannel : 16;
    if (channels * bits < 8) return kAudioEmulationError;
    packet = channels * bits / 8;
  }
  UInt64 want = 0;
  if (startPacket >= 0 && static_cast<UInt64>(startPacket) <= file->dataSize / packet) {
    if (OSStatus s =
            readRange(file, startPacket * static_cast<SInt64>(packet), packet * *ioNumPackets, &want);
        s != 0)
      return s;
  }
  size_t got = want ? std::fread(outBuffer, 1, want, file->stream) : 0;
  *ioNumPackets = static_cast<UInt32>(got / packet);
  if (outNumBytes) *outNumBytes = static_cast<UInt32>(got);
  return 0;
}

OSStatus AudioSessionGetProperty(AudioSessionPropertyID, UInt32* ioSize, void* outData) {
  if (outData && ioSize && *ioSize >= 4) std::memset(outData, 0, 4);
  return 0;
}

OSStatus AudioSessionSetProperty(AudioSessionPropertyID, UInt32, void const*) { return 0; }

OSStatus AudioSessionSetActive(Boolean active) {
  port::audio::setSessionActive(active != 0);
  return 0;
}

}  // extern "C"
