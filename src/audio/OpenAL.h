#pragma once
// The program's own side of OpenAL. Eight OpenAL entry points (alcOpenDevice, alcCloseDevice,
// alcCreateContext, alcDestroyContext, alGenSources, alDeleteSources, alSourcePlay and
// alGetProcAddress) are defined by the program under the library's names, so every caller in the
// process reaches them; each forwards to the library's own function of that name and adds the
// device registry (session pause), loopback rendering for run capture, context attributes from
// the settings, source counting and the audio log. Everything else is called straight from the
// library.

#include <AL/al.h>
#include <AL/alc.h>

#include <string>
#include <vector>

namespace port::audio {

// printf-style line for the audio log (stderr and "audio.log" in the player folder); nothing
// unless OSTREL_AUDIO_LOG is in the environment (read once).
void log(char const* format, ...) __attribute__((format(printf, 1, 2)));
bool logOn();

// Devices opened after this are loopback devices rendering stereo float at rate Hz.
void useLoopback(int rate);
// Fills 2 × frames floats (left first) with the sum of every loopback device's mix.
void renderLoopback(float* out, int frames);
// Pauses (false) or resumes (true) every output device; loopback devices are left alone.
void setSessionActive(bool active);

// The attribute list alcCreateContext hands the library: the caller's pairs without any HRTF
// pair (and without the frequency on a loopback device), then the loopback format, 1024 mono
// sources unless the caller chose a number, and HRTF from the setting ("on", "off"; anything else
// leaves it to the library). Zero-terminated.
std::vector<ALCint> contextAttributes(ALCint const* attributes, bool loopback, int loopRate,
                                      std::string const& hrtf);

}  // namespace port::audio

// Called by the sound-effect player when a started copy of a sound turned out silent and was
// released; source 0 when it had none, state as OpenAL reported it.
extern "C" void ostrel_audio_silent(unsigned source, int state);
