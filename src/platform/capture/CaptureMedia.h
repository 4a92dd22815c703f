#pragma once
// Sound and video of a captured run. While a run is recorded or replayed the game's sound is
// rendered through the audio layer's loopback, one game frame (1/60 s, 800 stereo frames) at a
// time, so it stays in step with the fixed frame rate. It goes to the speakers through SDL, or,
// when a replay is turned into a video (OSTREL_VIDEO), into a float WAV beside the video while
// the presented frames go to an ffmpeg process as raw RGBA.
//
// The recorder calls startMedia at the end of its start-up, mediaFrameBegin and mediaFrameEnd at
// the start of its own frame begin and frame end, closeVideo when a replay has ended and
// finishMedia at shutdown; presentation asks wantsVideoFrame and hands over videoFrame.
#include <cstdint>
#include <string>

namespace port::platform::capture {

// The run's frame number as the recorder counts it: -1 until the level has loaded, then 0, 1, 2 …
// Until a counter is registered every frame reads as -1, so nothing is written.
void setFrameCounter(int64_t (*frame)());

// Set-up (main thread): with replaying true and OSTREL_VIDEO set and not empty, creates the WAV
// beside the video and turns video capture on; a WAV that cannot be created ends the process
// with status 1. SIGPIPE is ignored from then on, so a failing ffmpeg cannot end the process.
void startMedia(bool replaying);

// Start of a game frame: no video frame taken yet.
void mediaFrameBegin();
// Start of the frame end: the frame's sound, to the WAV or the speakers, and the last video frame
// again when the frame presented none.
void mediaFrameEnd();

// A video frame is wanted now: a counted frame, video on, none taken in this game frame.
bool wantsVideoFrame();
// One finished frame of w × h RGBA pixels, bottom row first as GL reads it back.
void videoFrame(const unsigned char* rgba, int w, int h);

// Ends the video: waits for ffmpeg, completes the WAV header. Video capture is off afterwards.
void closeVideo();
// Shutdown: the video if still open, then the speaker device.
void finishMedia();

// The WAV beside a video: its extension (from the last "." after the last "/" or "\") replaced by
// ".wav", or ".wav" appended when it has none.
std::string wavPathFor(std::string const& videoPath);

// For tests and diagnostics: whether video capture is on, the encoder's process id (0 when none),
// and the SDL speaker device (0 when none).
bool videoOn();
int encoderPid();
uint32_t speakerDevice();

}  // namespace port::platform::capture
