#pragma once
// The 48-bit linear congruential generator of java.util.Random, bit for bit.
#include <cstdint>

#include "runtime/core/Class.h"

// Seed for every default-made generator: the current time in ms unless a source is registered.
extern "C" long long ostrel_random_seed(void);

namespace util {

// Run capture registers its deterministic sequence here; null goes back to the time.
void setRandomSeedSource(long long (*source)());

class RandomClass : public midp::Class {
 public:
  midp::String* getName() const override;
  midp::Object* newInstance() const override;
};

class JRandom : public midp::Object {
 public:
  JRandom();

  virtual midp::Class* getClass() const { return new RandomClass(); }

  void setSeed(long long seed);
  int next(int bits);
  // Bound 0 answers 0 (it takes the power-of-two path); no bound is refused.
  int nextInt(int bound);
  float nextFloat();
  // The generator's current 48-bit state (run traces write it).
  long long getSeed() const { return m_seed; }

 private:
  int64_t m_seed = 0;
};

}  // namespace util
