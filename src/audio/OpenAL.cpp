#include "audio/OpenAL.h"

#include <AL/alext.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>

#include "apple/files/Files.h"
#include "audio/AudioSettings.h"
#include "audio/AudioToolbox.h"
#include "audio/OwnMusic.h"
#include "runtime/app/MinimalAudio.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

namespace port::audio {

namespace {

// The definition that follows ours in symbol search order: the library's function of that name.
template <class F>
F libraryNext(char const* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

template <class F>
F extension(ALCdevice* device, char const* name) {
  return reinterpret_cast<F>(alcGetProcAddress(device, name));
}

using OpenDeviceFn = ALCdevice* (*)(ALCchar const*);
using CloseDeviceFn = ALCboolean (*)(ALCdevice*);
using CreateContextFn = ALCcontext* (*)(ALCdevice*, ALCint const*);
using DestroyContextFn = void (*)(ALCcontext*);
using GenSourcesFn = void (*)(ALsizei, ALuint*);
using DeleteSourcesFn = void (*)(ALsizei, ALuint const*);
using SourcePlayFn = void (*)(ALuint);
using GetProcAddressFn = void* (*)(ALchar const*);
using ContextFn = ALCcontext* (*)();
using SetThreadContextFn = ALCboolean (*)(ALCcontext*);
using ListenerfFn = void (*)(ALenum, ALfloat);
using GetIntegervFn = void (*)(ALCdevice*, ALCenum, ALCsizei, ALCint*);
using BufferDataFn = void (*)(ALuint, ALenum, ALvoid const*, ALsizei, ALsizei);
using RenderFn = void (*)(ALCdevice*, ALCvoid*, ALCsizei);

std::mutex s_mu;
std::vector<ALCdevice*> s_devices;
std::vector<ALCdevice*> s_loopDevices;
// Loopback devices that have had a context: only those have a mix format and can be rendered.
std::vector<ALCdevice*> s_loopReady;
int s_loopRate = 0;
bool s_paused = false;
std::vector<float> s_scratch;

std::mutex s_sourcesMu;
std::map<ALCcontext*, int> s_sources;

// The runtime's lifecycle reaches the session through these; whoever uses OpenAL links this file.
SessionHooks const kSessionHooks = {AudioSessionGetProperty, AudioSessionSetProperty, AudioSessionSetActive};
// The own music is started through the runtime's question whether it plays.
struct SessionRegistration {
  SessionRegistration() {
    setSessionHooks(&kSessionHooks);
    setOwnMusicStarter(&startOwnMusic);
  }
} const s_sessionRegistration;

std::atomic<bool> s_refusedOnce{false};
std::atomic<bool> s_silentOnce{false};

struct PerSound {
  GenSourcesFn gen = libraryNext<GenSourcesFn>("alGenSources");
  DeleteSourcesFn del = libraryNext<DeleteSourcesFn>("alDeleteSources");
  SourcePlayFn play = libraryNext<SourcePlayFn>("alSourcePlay");
  ContextFn threadContext = libraryNext<ContextFn>("alcGetThreadContext");
  ContextFn currentContext = libraryNext<ContextFn>("alcGetCurrentContext");
};

PerSound const& perSound() {
  static PerSound const fns;
  return fns;
}

ALCcontext* currentContext() {
  auto const& f = perSound();
  ALCcontext* c = f.threadContext ? f.threadContext() : nullptr;
  if (!c && f.currentContext) c = f.currentContext();
  return c;
}

void eraseAll(std::vector<ALCdevice*>& list, ALCdevice* device) {
  list.erase(std::remove(list.begin(), list.end(), device), list.end());
}

// The library copies the data, so the caller's memory is free again as soon as this returns.
void AL_APIENTRY bufferDataStatic(ALint buffer, ALenum format, ALvoid* data, ALsizei size,
                                  ALsizei frequency) {
  if (auto upload = libraryNext<BufferDataFn>("alBufferData"))
    upload(static_cast<ALuint>(buffer), format, data, size, frequency);
}

void setListenerGain(ALCcontext* context, float gain) {
  auto getThread = libraryNext<ContextFn>("alcGetThreadContext");
  auto setThread = libraryNext<SetThreadContextFn>("alcSetThreadContext");
  auto listenerf = libraryNext<ListenerfFn>("alListenerf");
  if (!getThread || !setThread || !listenerf) return;
  ALCcontext* saved = getThread();
  setThread(context);
  listenerf(AL_GAIN, gain);
  setThread(saved);
}

// The audio log's state; the flag is fixed on first use.
struct LogState {
  bool enabled = std::getenv("OSTREL_AUDIO_LOG") != nullptr;
  std::mutex mu;
  FILE* file = nullptr;
  bool opened = false;
  std::once_flag started;
  std::chrono::steady_clock::time_point start;
};

LogState& logState() {
  static LogState state;
  return state;
}

}  // namespace

bool logOn() { return logState().enabled; }

void log(char const* format, ...) {
  LogState& s = logState();
  if (!s.enabled) return;
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  std::call_once(s.started, [&] { s.start = port::clock::now(); });
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.opened) {
    s.opened = true;
    std::string path = files::dataDir() + "/audio.log";
    s.file = files::openLog(path);
    if (s.file) port::log::print("ostrel: журнал звука: %s\n", path.c_str());
  }
  port::log::print("ostrel: %s\n", message);
  if (s.file) {
    double seconds = std::chrono::duration<double>(port::clock::now() - s.start).count();
    std::fprintf(s.file, "%9.3f %s\n", seconds, message);
    std::fflush(s.file);
  }
}

void useLoopback(int rate) {
  std::lock_guard<std::mutex> lock(s_mu);
  s_loopRate = rate;
}

void renderLoopback(float* out, int frames) {
  static RenderFn const render = extension<RenderFn>(nullptr, "alcRenderSamplesSOFT");
  if (frames <= 0 || !out) return;
  size_t count = 2 * static_cast<size_t>(frames);
  std::fill(out, out + count, 0.0f);
  if (!render) return;
  std::lock_guard<std::mutex> lock(s_mu);
  s_scratch.resize(count);
  s_scratch.shrink_to_fit();
  for (ALCdevice* device : s_loopDevices) {
    if (std::find(s_loopReady.begin(), s_loopReady.end(), device) == s_loopReady.end()) continue;
    render(device, s_scratch.data(), frames);
    for (size_t i = 0; i < count; ++i) out[i] += s_scratch[i];
  }
}

void setSessionActive(bool active) {
  std::lock_guard<std::mutex> lock(s_mu);
  bool paused = !active;
  if (paused == s_paused) return;
  s_paused = paused;
  for (ALCdevice* device : s_devices) {
    using Fn = void (*)(ALCdevice*);
    if (auto fn = extension<Fn>(device, paused ? "alcDevicePauseSOFT" : "alcDeviceResumeSOFT")) fn(device);
  }
  if (logOn()) log("звук: %s (устройств: %zu)", paused ? "пауза" : "снова играет", s_devices.size());
}

std::vector<ALCint> contextAttributes(ALCint const* attributes, bool loopback, int loopRate,
                                      std::string const& hrtf) {
  std::vector<ALCint> list;
  bool mono = false;
  for (ALCint const* a = attributes; a && a[0] != 0; a += 2) {
    if (a[0] == ALC_HRTF_SOFT) continue;
    if (loopback && a[0] == ALC_FREQUENCY) continue;
    if (a[0] == ALC_MONO_SOURCES) mono = true;
    list.push_back(a[0]);
    list.push_back(a[1]);
  }
  if (loopback) {
    list.insert(list.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                             ALC_FREQUENCY, loopRate});
  }
  if (!mono) list.insert(list.end(), {ALC_MONO_SOURCES, 1024});
  if (hrtf == "on") list.insert(list.end(), {ALC_HRTF_SOFT, 1});
  if (hrtf == "off") list.insert(list.end(), {ALC_HRTF_SOFT, 0});
  list.push_back(0);
  return list;
}

}  // namespace port::audio

using namespace port::audio;

extern "C" {

ALCdevice* alcOpenDevice(ALCchar const* name) {
  int rate;
  {
    std::lock_guard<std::mutex> lock(s_mu);
    rate = s_loopRate;
  }
  if (rate != 0) {
    auto open = extension<LPALCLOOPBACKOPENDEVICESOFT>(nullptr, "alcLoopbackOpenDeviceSOFT");
    ALCdevice* device = open ? open(nullptr) : nullptr;
    if (!device) {
      port::log::print("ostrel: звук: loopback OpenAL (ALC_SOFT_loopback) не открыть — тишина\n");
      return nullptr;
    }
    std::lock_guard<std::mutex> lock(s_mu);
    s_loopDevices.push_back(device);
    return device;
  }
  auto open = libraryNext<OpenDeviceFn>("alcOpenDevice");
  ALCdevice* device = open ? open(name) : nullptr;
  if (!device) return nullptr;
  std::lock_guard<std::mutex> lock(s_mu);
  s_devices.push_back(device);
  if (s_paused) {
    if (auto pause = extension<LPALCDEVICEPAUSESOFT>(device, "alcDevicePauseSOFT")) pause(device);
  }
  return device;
}

ALCboolean alcCloseDevice(ALCdevice* device) {
  {
    std::lock_guard<std::mutex> lock(s_mu);
    eraseAll(s_devices, device);
    eraseAll(s_loopDevices, device);
    eraseAll(s_loopReady, device);
  }
  auto close = libraryNext<CloseDeviceFn>("alcCloseDevice");
  return close ? close(device) : ALC_FALSE;
}

ALCcontext* alcCreateContext(ALCdevice* device, ALCint const* attributes) {
  std::string hrtf = hrtfSetting();
  bool loopback;
  int rate;
  {
    std::lock_guard<std::mutex> lock(s_mu);
    loopback = std::find(s_loopDevices.begin(), s_loopDevices.end(), device) != s_loopDevices.end();
    rate = s_loopRate;
  }
  std::vector<ALCint> list = contextAttributes(attributes, loopback, rate, hrtf);
  auto create = libraryNext<CreateContextFn>("alcCreateContext");
  ALCcontext* context = nullptr;
  if (create) {
    // Making a context resets the device's mix buffers: not while a loopback device is rendered.
    std::unique_lock<std::mutex> lock(s_mu, std::defer_lock);
    if (loopback) lock.lock();
    context = create(device, list.data());
    if (context && loopback && std::find(s_loopReady.begin(), s_loopReady.end(), device) == s_loopReady.end())
      s_loopReady.push_back(device);
  }
  if (!context) return nullptr;

  float volume = static_cast<float>(volumeSetting()) / 100.0f;
  if (volume < 0.999f) setListenerGain(context, volume);

  if (logOn()) {
    if (auto get = libraryNext<GetIntegervFn>("alcGetIntegerv")) {
      ALCint hrtfOn = -1, mono = 0, stereo = 0;
      get(device, ALC_HRTF_SOFT, 1, &hrtfOn);
      get(device, ALC_MONO_SOURCES, 1, &mono);
      get(device, ALC_STEREO_SOURCES, 1, &stereo);
      log("звук: контекст OpenAL, объёмный звук (HRTF) %s — настройка «%s», общая громкость %d %%, "
          "источников до %d",
          hrtfOn == 1 ? "включён" : "выключен", hrtf.c_str(), static_cast<int>(volume * 100.0f + 0.5f),
          mono + stereo);
    }
  }
  return context;
}

void alcDestroyContext(ALCcontext* context) {
  if (auto destroy = libraryNext<DestroyContextFn>("alcDestroyContext")) {
    // As with making one: a loopback device is not rendered while its contexts change.
    std::lock_guard<std::mutex> lock(s_mu);
    destroy(context);
  }
  std::lock_guard<std::mutex> lock(s_sourcesMu);
  s_sources.erase(context);
}

void alGenSources(ALsizei n, ALuint* names) {
  auto const& f = perSound();
  int made = 0;
  if (n > 0 && names) {
    std::fill(names, names + n, 0u);
    if (f.gen) f.gen(n, names);
    made = static_cast<int>(std::count_if(names, names + n, [](ALuint s) { return s != 0; }));
  } else if (f.gen) {
    f.gen(n, names);
  }
  ALCcontext* context = currentContext();
  int before, after;
  {
    std::lock_guard<std::mutex> lock(s_sourcesMu);
    int& count = s_sources[context];
    before = count;
    count += made;
    after = count;
  }
  if (made < n) {
    char const* reason = context ? "предел контекста" : "нет текущего контекста";
    if (!s_refusedOnce.exchange(true))
      port::log::print("ostrel: OpenAL не дал источник (%s, у контекста их %d)\n", reason, after);
    log("звук: OpenAL не дал источник — %s, у контекста их %d", reason, after);
  } else if (after / 64 != before / 64) {
    log("звук: источников у контекста — %d", after);
  }
}

void alDeleteSources(ALsizei n, ALuint const* names) {
  if (auto del = perSound().del) del(n, names);
  ALCcontext* context = currentContext();
  std::lock_guard<std::mutex> lock(s_sourcesMu);
  s_sources[context] -= n;
}

void alSourcePlay(ALuint source) {
  if (!currentContext()) log("звук: alSourcePlay(%u) без текущего контекста", source);
  if (auto play = perSound().play) play(source);
}

void* alGetProcAddress(ALchar const* name) {
  if (!name) return nullptr;
  std::string_view n(name);
  if (n == "alBufferDataStatic") return reinterpret_cast<void*>(&bufferDataStatic);
  if (n == "alcMacOSXMixerOutputRate") return nullptr;
  return dlsym(RTLD_NEXT, name);
}

void ostrel_audio_silent(unsigned source, int state) {
  char const* reason = source == 0           ? "без источника"
                       : state == AL_INITIAL ? "источник не запущен"
                                             : "источник не отвечает";
  if (!s_silentOnce.exchange(true))
    port::log::print("ostrel: звук: копия события молчала (%s) — освобождена\n", reason);
  log("звук: копия события молчала (%s, источник %u) — освобождена", reason, source);
}

}  // extern "C"
