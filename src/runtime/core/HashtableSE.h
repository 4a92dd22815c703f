#pragma once
// Map from runtime objects to runtime objects. Keys and values sit in two vectors in insertion
// order (each holding a reference); an open-addressing index of positions with linear probing
// over the keys' hashCode/equals finds them. There is no removal: keys stay until the table dies.
#include <cstdint>

#include "runtime/core/Array.h"
#include "runtime/core/Class.h"
#include "runtime/core/VectorSE.h"

namespace util {

template <class K, class V>
class HashtableSE : public midp::Object {
 public:
  using HashtableClass = midp::NamedClass<"java.util.Hashtable">;

  explicit HashtableSE(int n) : m_keys(n), m_values(n) { ensureCapacity(n); }
  HashtableSE(HashtableSE const&) = delete;
  HashtableSE& operator=(HashtableSE const&) = delete;

  ~HashtableSE() override {
    m_keys.removeAllElements();
    m_values.removeAllElements();
  }

  virtual midp::Class* getClass() const { return new HashtableClass(); }

  void ensureCapacity(int n) {
    if (capacity() >= n) return;
    m_index = midp::array<int>(n);
    rehash();
  }

  int capacity() const { return m_index.length; }
  int size() const { return m_keys.size(); }

  // A null key has no hash; it is neither stored nor found.
  V* put(K* key, V* value) {
    if (!key) return value;
    int slot = linearProbeForKey(key);
    if (slot >= 0) {
      m_values.setElementAt(value, m_index[slot]);
      return value;
    }
    // Grow before an insertion that finds three quarters of the slots in use; an empty index
    // grows too, so a table made with no slots still works.
    int c = capacity();
    if (c <= 0 || size() * 100 / c >= 75) ensureCapacity(2 * c + 1);
    slot = linearProbeForKeyOrEmptyOrRemoved(key);
    m_index[slot] = size();
    m_keys.addElement(key);
    m_values.addElement(value);
    return value;
  }

  // The key is held for the call: one that nobody else holds is released on return.
  V* get(K* key) const {
    midp::ReferenceCountedHardReference hold(midp::refCounted(key));
    int slot = linearProbeForKey(key);
    return slot < 0 ? nullptr : m_values.elementAt(m_index[slot]);
  }

  bool containsKey(K* key) const { return linearProbeForKey(key) >= 0; }

 private:
  static int getStartPosition(int hash, int capacity) {
    return static_cast<int>(static_cast<uint32_t>(hash) & 0x7FFFFFFFu) % capacity;
  }
  static int getEndPosition(int start, int capacity) { return start == 0 ? capacity - 1 : start - 1; }

  bool isKeyAt(K const* key, int hash, int position) const {
    K const* k = m_keys.elementAt(position);
    if (k->hashCode() != hash) return false;
    if (k == key) return true;
    return key->equals(k);
  }

  int linearProbeForKey(K const* key) const { return probe(key, false); }
  int linearProbeForKeyOrEmptyOrRemoved(K const* key) const { return probe(key, true); }

  // One walk from the key's start slot upwards, wrapping, to the slot just before it. A slot
  // holding a matching key is the answer; an empty slot ends the walk, answering that slot when
  // takeEmpty is set and -1 (absent) otherwise; a walk that finds neither answers -1.
  int probe(K const* key, bool takeEmpty) const {
    int c = capacity();
    if (c <= 0 || !key) return -1;
    int hash = key->hashCode();
    int start = getStartPosition(hash, c);
    int end = getEndPosition(start, c);
    for (int s = start;; s = (s + 1 == c) ? 0 : s + 1) {
      int pos = m_index[s];
      if (pos < 0) return takeEmpty ? s : -1;
      if (isKeyAt(key, hash, pos)) return s;
      if (s == end) return -1;
    }
  }

  void clearHashMap() {
    for (int i = 0; i < m_index.length; ++i) m_index[i] = -1;
  }

  void rehash() {
    clearHashMap();
    for (int j = 0; j < size(); ++j) m_index[linearProbeForKeyOrEmptyOrRemoved(m_keys.elementAt(j))] = j;
  }

  VectorSE<K> m_keys;
  VectorSE<V> m_values;
  midp::array<int> m_index;
};

}  // namespace util
