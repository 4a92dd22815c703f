#pragma once
// The program's one way to write its log (scripts/check_raw_calls.py finds any other write to
// standard error in src/): standard error, which logToFile may have sent to "ostrel.log".
#include <cstdarg>
#include <cstdio>

namespace port::log {

// One printf-style piece of the log; the caller ends its line with "\n".
inline void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}
inline void vprint(const char* format, va_list args) { std::vfprintf(stderr, format, args); }
// Text as it stands.
inline void text(const char* text) { std::fputs(text, stderr); }

}  // namespace port::log
