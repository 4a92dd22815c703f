#pragma once
// Growable list of runtime objects. Every slot below size holds null or an element on which the
// vector holds one reference; elements are compared by identity. Growth is linear by the increment.
#include <cstring>

#include "runtime/core/Array.h"
#include "runtime/core/Class.h"

namespace util {

template <class T>
class VectorSE : public midp::Object {
 public:
  using VectorClass = midp::NamedClass<"java.util.Vector">;

  VectorSE() { ensureCapacity(10); }
  explicit VectorSE(int initialCapacity) { ensureCapacity(initialCapacity); }
  // An increment below 1 would let a full vector overflow; it is taken as 1.
  VectorSE(int initialCapacity, int increment) : m_increment(increment < 1 ? 1 : increment) {
    ensureCapacity(initialCapacity);
  }
  VectorSE(VectorSE const&) = delete;
  VectorSE& operator=(VectorSE const&) = delete;

  ~VectorSE() override {
    removeAllElements();
    delete[] m_slots;
  }

  virtual midp::Class* getClass() const { return new VectorClass(); }

  int size() const { return m_size; }
  int capacity() const { return m_capacity; }

  void ensureCapacity(int n) {
    if (m_capacity >= n) return;
    T** slots = new T*[n];
    if (m_size > 0) std::memcpy(slots, m_slots, sizeof(T*) * static_cast<size_t>(m_size));
    for (int i = m_size; i < n; ++i) slots[i] = nullptr;
    delete[] m_slots;
    m_slots = slots;
    m_capacity = n;
  }

  void addElement(T* p) {
    if (m_size == m_capacity) ensureCapacity(m_capacity + m_increment);
    ++m_size;
    setElementAt(p, m_size - 1);
  }

  // The new element is referenced before the old one is released.
  void setElementAt(T* p, int index) {
    T* old = m_slots[index];
    midp::INCREF(midp::refCounted(p));
    m_slots[index] = p;
    midp::DECREF(midp::refCounted(old));
  }

  T* elementAt(int index) const { return m_slots[index]; }
  T* lastElement() const { return elementAt(m_size - 1); }

  int indexOf(T const* p) const { return indexOf(p, 0); }
  int indexOf(T const* p, int from) const {
    for (int i = from < 0 ? 0 : from; i < m_size; ++i) {
      if (m_slots[i] == p) return i;
    }
    return -1;
  }
  bool contains(T const* p) const { return indexOf(p, 0) != -1; }

  // Shifts the tail down one slot at a time; the removed element is released at the first step.
  void removeElementAt(int index) {
    for (int j = index; j < m_size - 1; ++j) setElementAt(elementAt(j + 1), j);
    setElementAt(nullptr, m_size - 1);
    --m_size;
  }

  bool removeElement(T* p) {
    int i = indexOf(p);
    if (i == -1) return false;
    removeElementAt(i);
    return true;
  }

  void removeAllElements() {
    for (int i = 0; i < m_size; ++i) setElementAt(nullptr, i);
    m_size = 0;
  }

  void setSize(int n) {
    if (m_size >= n) return;
    ensureCapacity(n);
    while (m_size < n) addElement(nullptr);
  }

  // Raw pointers into the array, as many as both hold; the array takes no references.
  void toArray(midp::array<T*>& out) const {
    int n = m_size < out.length ? m_size : out.length;
    for (int i = 0; i < n; ++i) out[i] = m_slots[i];
  }

  T* const* begin() const { return m_slots; }
  T* const* end() const { return m_slots + m_size; }

 private:
  int m_increment = 10;
  int m_capacity = 0;
  int m_size = 0;
  T** m_slots = nullptr;
};

}  // namespace util
