#include "runtime/core/JRandom.h"

namespace util {

namespace {
constexpr int64_t kMultiplier = 0x5DEECE66DLL;
constexpr int64_t kAddend = 0xBLL;
constexpr int64_t kMask = (int64_t{1} << 48) - 1;
}  // namespace

midp::String* RandomClass::getName() const { return newName("java.util.Random"); }

midp::Object* RandomClass::newInstance() const { return new JRandom(); }

JRandom::JRandom() { setSeed(ostrel_random_seed()); }

void JRandom::setSeed(long long seed) { m_seed = (static_cast<int64_t>(seed) ^ kMultiplier) & kMask; }

int JRandom::next(int bits) {
  // Unsigned arithmetic: the product wraps exactly as Java's long does before the mask.
  m_seed = static_cast<int64_t>((static_cast<uint64_t>(m_seed) * kMultiplier + kAddend) & kMask);
  return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(m_seed) >> ((48 - bits) & 63)));
}

int JRandom::nextInt(int bound) {
  uint32_t ub = static_cast<uint32_t>(bound);
  if ((ub & (0u - ub)) == ub) {
    return static_cast<int>((static_cast<int64_t>(bound) * next(31)) >> 31);
  }
  int bits, val;
  do {
    bits = next(31);
    val = bits % bound;
  } while (static_cast<int32_t>(static_cast<uint32_t>(bits) - static_cast<uint32_t>(val) +
                                (static_cast<uint32_t>(bound) - 1u)) < 0);
  return val;
}

float JRandom::nextFloat() { return static_cast<float>(next(24)) / static_cast<float>(1 << 24); }

}  // namespace util
