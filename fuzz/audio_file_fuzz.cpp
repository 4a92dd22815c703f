// Opens arbitrary bytes as a sound file through AudioFileOpenURL, as the game's sound tables do:
// a WAVE header read in place, anything else decoded, and reads its format and data.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "apple/bundle/CFBundle.h"
#include "audio/AudioToolbox.h"
#include "audio/SampleRate.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  static int const fd = ::memfd_create("sound", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  static std::string const path = "/proc/self/fd/" + std::to_string(fd);
  CFURLRef url = port::cf::makeFileURL(path);
  AudioFileID file = nullptr;
  OSStatus status = AudioFileOpenURL(url, kAudioFileReadPermission, 0, &file);
  CFRelease(url);
  if (status != 0 || !file) return 0;
  AudioStreamBasicDescription d{};
  UInt32 formatSize = 0;
  if (AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &formatSize, &d) == 0 &&
      !port::audio::isPlayableSampleRate(d.mSampleRate))
    std::abort();
  std::vector<unsigned char> out(4096);
  UInt32 n = static_cast<UInt32>(out.size());
  AudioFileReadBytes(file, false, 0, &n, out.data());
  AudioFileClose(file);
  return 0;
}
