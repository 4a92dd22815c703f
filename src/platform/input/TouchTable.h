#pragma once
// The active touches: key to last canvas position, in a fixed array so that presses and releases
// never allocate. Real fingers and the program's own keys (mouse, synthetic touches) are separate
// key spaces, so no finger id can stand for a synthetic touch.
#include <cstdint>

namespace port::platform {

struct TouchKey {
  int64_t id = 0;
  bool finger = false;
  bool operator==(const TouchKey& o) const { return id == o.id && finger == o.finger; }
};

inline TouchKey syntheticKey(int64_t id) { return {id, false}; }
inline TouchKey fingerKey(int64_t id) { return {id, true}; }

class TouchTable {
 public:
  static constexpr int kCapacity = 64;

  // False when the key is already present or the table is full.
  bool insert(TouchKey key, int x, int y) {
    if (find(key) >= 0 || count_ == kCapacity) return false;
    entries_[count_++] = {key, x, y};
    return true;
  }
  // False when the key is absent; else the last position.
  bool get(TouchKey key, int* x, int* y) const {
    const int i = find(key);
    if (i < 0) return false;
    *x = entries_[i].x;
    *y = entries_[i].y;
    return true;
  }
  // Stores a new position; false when the key is absent (old position in *oldX, *oldY).
  bool move(TouchKey key, int x, int y, int* oldX, int* oldY) {
    const int i = find(key);
    if (i < 0) return false;
    *oldX = entries_[i].x;
    *oldY = entries_[i].y;
    entries_[i].x = x;
    entries_[i].y = y;
    return true;
  }
  // Removes the key; false when absent (last position in *x, *y).
  bool remove(TouchKey key, int* x, int* y) {
    const int i = find(key);
    if (i < 0) return false;
    *x = entries_[i].x;
    *y = entries_[i].y;
    entries_[i] = entries_[--count_];
    return true;
  }
  bool contains(TouchKey key) const { return find(key) >= 0; }
  int size() const { return count_; }
  void clear() { count_ = 0; }

 private:
  struct Entry {
    TouchKey key;
    int x, y;
  };
  int find(TouchKey key) const {
    for (int i = 0; i < count_; ++i)
      if (entries_[i].key == key) return i;
    return -1;
  }
  Entry entries_[kCapacity];
  int count_ = 0;
};

}  // namespace port::platform
