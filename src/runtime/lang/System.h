#pragma once
// Number parsing, the boxed long, system services (time, properties, console, array copies) and
// single-precision maths of the runtime.
#include <cstdint>

#include "runtime/core/Class.h"
#include "runtime/lang/String.h"

namespace midp {

class Integer {
 public:
  // The leading decimal integer of the text; 0 when there is none.
  static int parseInt(String* text);
};

class Long : public Object {
 public:
  explicit Long(long long value) : m_value(value) {}
  long long longValue() const { return m_value; }
  virtual Class* getClass() const;

 private:
  long long m_value;
};

using LongClass = NamedClass<"java.lang.Long">;

class System {
 public:
  static int64_t currentTimeMillis();
  // "microedition.locale" gives the preferred language; other keys come from the bundle's Info
  // dictionary. A new String, or null when the key is unknown.
  static String* getProperty(String* key);
  // CF formats: %@ and %C are accepted, so the C library's format checking does not apply.
  static void printf(char const* format, ...);
  static void println(char const* text);
  // Both copies behave as if through a temporary, so overlapping ranges come out right in either
  // direction.
  static void arraycopy(void const* src, int srcPos, void const* dst, int dstPos, int length, int elemSize);
  static void arraycopy(float const* src, int srcPos, float* dst, int dstPos, int count);
};

class Math {
 public:
  static constexpr float PI = 3.1415927f;

  static int abs(int a);
  static float abs(float x);
  static int min(int a, int b) { return a < b ? a : b; }
  static float min(float a, float b) { return a < b ? a : b; }
  static int max(int a, int b) { return b < a ? a : b; }
  static long max(long a, long b) { return b < a ? a : b; }
  static float max(float a, float b) { return a > b ? a : b; }
  static float sin(float x);
  static float cos(float x);
  static float tan(float x);
  static double tan(double x);
  static float sqrt(float x);
  static float toDegrees(float x) { return (180.0f * x) / PI; }
  static float toRadians(float x) { return (PI * x) * 0.0055555557f; }
};

}  // namespace midp
