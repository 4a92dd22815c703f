// The shape values of a player level's map, read straight from its bytes: the game keeps only
// their low byte, and the support meshes need the surface piece above it too.
#include <algorithm>

#include "platform/levels/LevelSupports.h"

namespace port::platform {

namespace {

// Big-endian reads that give 0 past the end and never move beyond it.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& b) : b_(b) {}
  size_t left() const { return b_.size() - pos_; }
  void skip(size_t n) { pos_ += std::min(n, left()); }
  uint32_t u(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | (pos_ < b_.size() ? b_[pos_++] : 0);
    return v;
  }
  int s16() { return static_cast<int16_t>(u(2)); }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
};

bool asksForLook(int32_t v) { return v >= 0 && ((v & 255) == 6 || (v & 255) == 7 || v >= 256); }

}  // namespace

std::vector<int32_t> supportShapeValues(const std::vector<uint8_t>& map) {
  Reader r(map);
  r.skip(21);
  const int cells = r.s16();
  if (cells < 1) return {};
  int shapes = 0;
  for (int i = 0; i < 4 * cells; ++i) {
    r.s16();
    shapes = r.s16();
  }
  if (shapes < 1) return {};
  std::vector<int32_t> values(static_cast<size_t>(shapes), -1);
  bool wanted = false;
  for (int i = 0; i < shapes && r.left() >= 21; ++i) {
    r.skip(17);
    const int32_t v = static_cast<int32_t>(r.u(4));
    values[static_cast<size_t>(i)] = v < 0 ? -1 : v;  // bit 31: no value
    wanted = wanted || asksForLook(v);
  }
  if (!wanted) values.clear();
  return values;
}

}  // namespace port::platform
