#pragma once
// Run recording and replay: while a run is captured the game runs at a fixed 60 frames a second,
// pointer calls reach the runtime at the start of a game frame, the tilt is sampled once a frame,
// and random generators are seeded from a counter restarted when the level has loaded. The
// recording is a small text file:
//   corvanta-run 1
//   p FRAME KIND X Y TOUCH EXTRA      pointer call (kind 0 press, 1 drag, 2 release)
//   t FRAME TILT                      tilt as a C hexadecimal float (%a), when it changed
//   s FRAME 0|1                       precise steering (keys or a pad), when it changed
//   m FRAME PLAYER DIR                platformer run direction (−1, 0, 1), when it changed
//   r FRAME                           the paused level resumed by the pause key
//   f FRAME COMMAND PIXELS NOTCHES    menu focus keys and wheel of the frame, when any
//   l 0 MODE INDEX                    the level (game mode, index in the level table), at frame 0
//   e FRAME                           last frame to replay
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/capture/Capture.h"
#include "platform/capture/FrameInput.h"

namespace util {
class JRandom;
}

namespace port::platform::capture {

struct ReplayEvent {
  int64_t frame;
  // 'p' pointer, 't' tilt, 's' precise steering (in kind), 'm' run direction (player in kind, x),
  // 'r' resume, 'f' menu focus (command in kind, wheel pixels and notches in x and y)
  char type;
  int kind, x, y, touch, extra;
  float tilt;
};

// The first line of every recording.
inline constexpr char kRecordingMagic[] = "corvanta-run 1";

// The events of a recording in file order and its last frame (the last event's frame + 300 when
// the file has no end line). False, with its message logged, when the file cannot be opened or
// does not begin with the magic line. Unreadable lines are skipped with a log line.
// The level a recording was made in.
struct RecordedLevel {
  int mode = 0;   // game mode
  int index = 0;  // in the level table
};
// `level` gets the recorded level when the file names one.
bool readRecording(const char* path, std::vector<ReplayEvent>* events, int64_t* end,
                   RecordedLevel* level = nullptr);

// The time step of a game frame in ms: 17 before the level has loaded, then 16 or 17 so that every
// 60 frames take exactly 1000 ms.
int frameStep(int64_t frame);
// The n-th seed handed out since the level started.
uint64_t seedFor(uint64_t n);
// The engine generator's seed at level start, the same for recording and replay.
constexpr long long kLevelSeed = 0x5EED1E7E;

// One capture: the frame counter, the recording being written or replayed and the trace.
class RunRecording {
 public:
  RunRecording() = default;
  ~RunRecording();
  RunRecording(const RunRecording&) = delete;
  RunRecording& operator=(const RunRecording&) = delete;

  // False (message logged) on a missing or foreign file.
  bool beginReplay(const char* path);
  // False (message logged) when the file cannot be created.
  bool beginRecord(const char* path);
  // Opens the per-frame trace; false when it cannot be created (the run goes on without).
  bool openTrace(const char* path);

  Mode mode() const { return mode_; }
  int64_t frame() const { return frame_; }
  int64_t end() const { return end_; }
  bool ended() const { return ended_; }
  size_t eventCount() const { return events_.size(); }
  // The level a replay starts (the first story level when the recording does not say).
  int levelMode() const { return level_.mode; }
  int levelIndex() const { return level_.index; }

  // The level has loaded: frame 0, seeds restart, the engine generator gets the fixed seed. Only
  // the first call counts.
  void levelStart(util::JRandom* engineRandom);
  // Start of a game frame: pointer calls and tilt in, then the frame's time step in ms.
  int frameBegin();
  // End of a game frame; true when a replay has just reached its end.
  bool frameEnd();
  // Writes the end line and closes the files.
  void finish();

 private:
  void writeTrace();

  Mode mode_ = off;
  int64_t frame_ = -1;
  int64_t end_ = -1;
  RecordedLevel level_;
  bool ended_ = false;
  FILE* record_ = nullptr;
  FILE* trace_ = nullptr;
  std::vector<ReplayEvent> events_;
  size_t next_ = 0;
  float replayTilt_ = 0.0f;
  float lastTilt_ = 0.0f;
  bool tiltLogged_ = false;
  bool lastPrecise_ = false;
  bool replayPrecise_ = false;
  int lastMove_[kFramePlayers] = {};
  int replayMove_[kFramePlayers] = {};
  std::vector<PendingPointer> taken_;
};

// The process's capture, driven by start-up, shutdown and the game thread.
// Reads OSTREL_REPLAY, OSTREL_RECORD and OSTREL_TRACE; ends the process with status 1 on a bad file.
void start();
int frameBegin();
void frameEnd();
void finish();
RunRecording& current();

// Video capture marks the game frame whose picture it took.
void setFrameTaken();
bool frameTaken();

// The sound and video of captured frames, set by their own code; each does nothing until then.
// The run's sound and video (CaptureMedia.h) unless a test puts others in.
struct MediaHooks {
  void (*start)();       // once the mode is set: speaker output or video set-up
  void (*frameBegin)();  // each game frame, before its input
  void (*frame)();       // each game frame, before it is counted
  void (*closeVideo)();  // the replay has ended
  void (*finish)();      // shutdown: an open video and the speaker device
};
void setMediaHooks(const MediaHooks& hooks);

}  // namespace port::platform::capture

extern "C" {
void ostrel_capture_level_start(void);
bool ostrel_capture_autostart(void);
}
