// The seed of default-made generators: the registered source (run capture's, while a run is
// recorded or replayed), else the current time in milliseconds.
#include <sys/time.h>

#include <atomic>

#include "runtime/core/JRandom.h"
#include "runtime/core/Clock.h"

namespace {
// Read by any thread that makes a generator.
std::atomic<long long (*)()> s_source{nullptr};
}  // namespace

namespace util {
void setRandomSeedSource(long long (*source)()) { s_source.store(source); }
}  // namespace util

extern "C" long long ostrel_random_seed(void) {
  if (long long (*source)() = s_source.load()) return source();
  timeval tv{};
  port::clock::wallTime(&tv);
  return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}
