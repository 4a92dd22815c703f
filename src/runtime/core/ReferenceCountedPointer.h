#pragma once
// Owning pointers over runtime objects: one raw pointer each, counting through INCREF/DECREF of
// the object's counted part. Neither has move operations; a move copies.
#include <type_traits>
#include <utility>

#include "runtime/core/ReferenceCounted.h"

namespace midp {

template <class T>
class ReferenceCountedPointer {
 public:
  ReferenceCountedPointer() : m_ptr(nullptr) {}
  ReferenceCountedPointer(T* p) : m_ptr(p) { INCREF(refCounted(m_ptr)); }
  template <class U>
  requires std::is_convertible_v<U*, T*> ReferenceCountedPointer(U* p) : m_ptr(p) {
    INCREF(refCounted(m_ptr));
  }
  ReferenceCountedPointer(ReferenceCountedPointer const& other) : m_ptr(other.m_ptr) {
    INCREF(refCounted(m_ptr));
  }
  ~ReferenceCountedPointer() { DECREF(refCounted(m_ptr)); }

  ReferenceCountedPointer& operator=(ReferenceCountedPointer const& other) { return assign(other.m_ptr); }
  template <class U>
  requires std::is_convertible_v<U*, T*> ReferenceCountedPointer& operator=(U* p) {
    return assign(static_cast<T*>(p));
  }

  T* operator->() { return m_ptr; }
  T* operator->() const { return m_ptr; }
  T& operator*() const { return *m_ptr; }
  operator T*() const { return m_ptr; }

  bool operator==(T* p) const { return m_ptr == p; }
  bool operator!=(T* p) const { return m_ptr != p; }
  bool operator==(ReferenceCountedPointer const& o) const { return m_ptr == o.m_ptr; }
  bool operator!=(ReferenceCountedPointer const& o) const { return m_ptr != o.m_ptr; }

 private:
  // The new object is referenced before the old one is released, so an object reachable only
  // through the old one survives. The new pointer is stored before the release too, so that a
  // destructor run by the release never sees this pointer aimed at the dying object.
  ReferenceCountedPointer& assign(T* p) {
    if (p != m_ptr) {
      INCREF(refCounted(p));
      T* old = m_ptr;
      m_ptr = p;
      DECREF(refCounted(old));
    }
    return *this;
  }

  T* m_ptr;
};

// Counted part of the object a safe pointer wraps.
template <class T>
inline ReferenceCounted* refAt(T* p) {
  return refCounted(p);
}

template <class T>
class SafeReferenceCountedPointer {
 public:
  SafeReferenceCountedPointer() : m_ptr(nullptr) {}
  SafeReferenceCountedPointer(T* p) : m_ptr(p) { INCREF(refAt(m_ptr)); }
  SafeReferenceCountedPointer(SafeReferenceCountedPointer const& other) : m_ptr(other.m_ptr) {
    INCREF(refAt(m_ptr));
  }
  ~SafeReferenceCountedPointer() { DECREF(refAt(m_ptr)); }

  // Copy and swap: the copy takes the new reference before the old object is released.
  SafeReferenceCountedPointer& operator=(SafeReferenceCountedPointer const& other) {
    SafeReferenceCountedPointer tmp(other);
    swap(tmp);
    return *this;
  }
  // A new object is set with reset(p), never by assigning a raw pointer.
  SafeReferenceCountedPointer& operator=(T* p) = delete;

  void reset() {
    SafeReferenceCountedPointer tmp;
    swap(tmp);
  }
  void reset(T* p) {
    SafeReferenceCountedPointer tmp(p);
    swap(tmp);
  }
  void swap(SafeReferenceCountedPointer& other) { std::swap(m_ptr, other.m_ptr); }

  T* unsafeGetWrappedPointer() const { return m_ptr; }
  T* operator->() { return m_ptr; }
  T* operator->() const { return m_ptr; }
  operator T*() const { return m_ptr; }

  bool operator==(T* p) const { return m_ptr == p; }
  bool operator!=(T* p) const { return m_ptr != p; }
  bool operator==(SafeReferenceCountedPointer const& o) const { return m_ptr == o.m_ptr; }
  bool operator!=(SafeReferenceCountedPointer const& o) const { return m_ptr != o.m_ptr; }

 private:
  T* m_ptr;
};

}  // namespace midp
