// The reader of recording files, apart from the capture so that it can be tried on its own.
#include "platform/capture/RunRecording.h"
#include "platform/log/Print.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace port::platform::capture {

namespace {

constexpr size_t kMaxLine = 255;
constexpr int64_t kTailFrames = 300;
// Frame numbers past this overflow the end frame or the frame count: no run gets near it.
constexpr int64_t kLastFrame = INT64_MAX - kTailFrames - 1;

// One line of at most kMaxLine characters without its newline; false at the end of the file.
// A longer line is consumed whole and reported through *tooLong, one holding a NUL byte through
// *hasNul: read byte by byte, neither takes the line after it along.
bool readLine(FILE* f, char* buf, size_t size, bool* tooLong, bool* hasNul) {
  *tooLong = false;
  *hasNul = false;
  // The file is this reader's alone: no stream lock per byte.
  int c = getc_unlocked(f);
  if (c == EOF) return false;
  size_t n = 0;
  for (; c != EOF && c != '\n'; c = getc_unlocked(f)) {
    if (c == 0) *hasNul = true;
    if (n + 1 < size)
      buf[n++] = static_cast<char>(c);
    else
      *tooLong = true;
  }
  buf[n] = 0;
  if (n > 0 && buf[n - 1] == '\r') buf[--n] = 0;
  if (n > kMaxLine) *tooLong = true;
  return true;
}

int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

bool readRecording(const char* path, std::vector<ReplayEvent>* events, int64_t* end, RecordedLevel* level) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    port::log::print("ostrel: запись забега: нет файла %s\n", path);
    return false;
  }
  char line[kMaxLine + 3];
  bool tooLong = false, hasNul = false;
  if (!readLine(f, line, sizeof line, &tooLong, &hasNul) ||
      std::strncmp(line, kRecordingMagic, sizeof kRecordingMagic - 1) != 0) {
    port::log::print("ostrel: запись забега: %s — не запись (нет «corvanta-run 1»)\n", path);
    std::fclose(f);
    return false;
  }
  events->clear();
  int64_t endFrame = -1;
  bool haveEnd = false;
  int lineNo = 1;
  while (readLine(f, line, sizeof line, &tooLong, &hasNul)) {
    ++lineNo;
    if (tooLong) {
      port::log::print("ostrel: запись забега: %s:%d — слишком длинная строка пропущена\n", path, lineNo);
      continue;
    }
    if (hasNul) {
      port::log::print("ostrel: запись забега: %s:%d — непонятная строка пропущена\n", path, lineNo);
      continue;
    }
    if (line[0] == 0) continue;
    long long frame = 0;
    int kind = 0, x = 0, y = 0, touch = 0, extra = 0;
    char word[64];
    if (std::sscanf(line, "%*c %lld", &frame) == 1 && frame > kLastFrame) {
      port::log::print("ostrel: запись забега: %s:%d — кадр %lld вне счёта пропущен\n", path, lineNo, frame);
      continue;
    }
    if (std::sscanf(line, "p %lld %d %d %d %d %d", &frame, &kind, &x, &y, &touch, &extra) == 6) {
      // A pointer call is only ever a press, drag or release on the canvas.
      if (kind < 0 || kind > 2) {
        port::log::print("ostrel: запись забега: %s:%d — неизвестный вид касания %d пропущен\n", path, lineNo,
                         kind);
        continue;
      }
      events->push_back({frame, 'p', kind, clampInt(x, 0, 1023), clampInt(y, 0, 767), touch, extra, 0.0f});
    } else if (std::sscanf(line, "t %lld %63s", &frame, word) == 2) {
      const float t = std::strtof(word, nullptr);
      if (!std::isfinite(t)) {
        port::log::print("ostrel: запись забега: %s:%d — наклон «%s» пропущен\n", path, lineNo, word);
        continue;
      }
      events->push_back({frame, 't', 0, 0, 0, 0, 0, t});
    } else if (std::sscanf(line, "s %lld %d", &frame, &kind) == 2 && (kind == 0 || kind == 1)) {
      events->push_back({frame, 's', kind, 0, 0, 0, 0, 0.0f});
    } else if (std::sscanf(line, "m %lld %d %d", &frame, &kind, &x) == 3 && kind >= 0 &&
               kind < kFramePlayers && x >= -1 && x <= 1) {
      events->push_back({frame, 'm', kind, x, 0, 0, 0, 0.0f});
    } else if (std::sscanf(line, "f %lld %d %d %d", &frame, &kind, &x, &y) == 4) {
      // A focus command is a small number; wheel amounts are kept to what a frame can bring.
      if (kind < 0 || kind > 255) {
        port::log::print("ostrel: запись забега: %s:%d — неизвестная команда фокуса %d пропущена\n", path,
                         lineNo, kind);
        continue;
      }
      events->push_back({frame, 'f', kind, clampInt(x, -100000, 100000), clampInt(y, -1000, 1000), 0, 0, 0.0f});
    } else if (char end = 0; std::sscanf(line, "r %lld%c", &frame, &end) == 1) {
      events->push_back({frame, 'r', 0, 0, 0, 0, 0, 0.0f});
    } else if (int n = std::sscanf(line, "l %lld %d %d", &frame, &kind, &x); n >= 2 && kind >= 0) {
      if (level) *level = {kind, n == 3 && x >= 0 ? x : 0};
    } else if (std::sscanf(line, "e %lld", &frame) == 1) {
      endFrame = frame;
      haveEnd = true;
    } else {
      port::log::print("ostrel: запись забега: %s:%d — непонятная строка пропущена\n", path, lineNo);
    }
  }
  std::fclose(f);
  if (!haveEnd) endFrame = (events->empty() ? -1 : events->back().frame) + kTailFrames;
  *end = endFrame;
  return true;
}

}  // namespace port::platform::capture
