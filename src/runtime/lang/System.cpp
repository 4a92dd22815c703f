#include "runtime/lang/System.h"

#include <sys/time.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/core/ReferenceCounted.h"
#include "runtime/core/Clock.h"

namespace midp {

int Integer::parseInt(String* text) {
  return static_cast<int>(CFStringGetIntValue(text ? text->getCFString() : nullptr));
}

Class* Long::getClass() const { return new LongClass(); }

int64_t System::currentTimeMillis() {
  timeval tv{};
  port::clock::wallTime(&tv);
  double const a = static_cast<double>(static_cast<int64_t>(static_cast<double>(tv.tv_sec) * 1000.0));
  double const b = static_cast<double>(tv.tv_usec) * 0.001;
  return static_cast<int64_t>(a + b);
}

void System::printf(char const* format, ...) {
  __CFString const* fmt = CFStringCreateWithCString(nullptr, format ? format : "", kCFStringEncodingUTF8);
  va_list args;
  va_start(args, format);
  __CFString const* text = CFStringCreateWithFormatAndArguments(nullptr, nullptr, fmt, args);
  va_end(args);
  CFShow(text);
  CFRelease(text);
  CFRelease(fmt);
}

void System::println(char const* text) { std::puts(text ? text : ""); }

void System::arraycopy(void const* src, int srcPos, void const* dst, int dstPos, int length, int elemSize) {
  long const bytes = static_cast<long>(length) * elemSize;
  if (bytes <= 0) return;
  auto const* from = static_cast<char const*>(src) + static_cast<long>(elemSize) * srcPos;
  auto* to = const_cast<char*>(static_cast<char const*>(dst)) + static_cast<long>(elemSize) * dstPos;
  std::memmove(to, from, static_cast<size_t>(bytes));
}

void System::arraycopy(float const* src, int srcPos, float* dst, int dstPos, int count) {
  if (count <= 0) return;
  std::memmove(dst + dstPos, src + srcPos, static_cast<size_t>(count) * sizeof(float));
}

int Math::abs(int a) {
  int const negated = static_cast<int>(0u - static_cast<unsigned>(a));
  return negated < a ? a : negated;
}

float Math::abs(float x) { return -x > x ? -x : x; }
float Math::sin(float x) { return sinf(x); }
float Math::cos(float x) { return cosf(x); }
float Math::tan(float x) { return tanf(x); }
double Math::tan(double x) { return std::tan(x); }
float Math::sqrt(float x) { return sqrtf(x); }

}  // namespace midp
