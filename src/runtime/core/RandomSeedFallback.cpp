// Default seed source for generators, used while no run-capture code provides its own (a strong
// definition elsewhere replaces this weak one): the current time in milliseconds.
#include <sys/time.h>

#include "runtime/core/JRandom.h"

extern "C" __attribute__((weak)) long long ostrel_random_seed(void) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}
