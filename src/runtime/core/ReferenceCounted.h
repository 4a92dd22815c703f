#pragma once
// Root of every runtime object: an intrusive count, changed only atomically. An object is made
// at count 0; its first holder takes the first reference, and whoever takes the count from 1 to 0
// through DECREF deletes it.
#include <cstdint>

#include "runtime/core/OSAtomic.h"

namespace midp {

class ReferenceCounted {
 public:
  ReferenceCounted() = default;
  // A copy is a new object: it starts unheld, and assignment never carries a count across.
  ReferenceCounted(ReferenceCounted const&) {}
  ReferenceCounted& operator=(ReferenceCounted const&) { return *this; }

  virtual ~ReferenceCounted() { __atomic_store_n(&m_refCount, -1, __ATOMIC_RELAXED); }

  // True exactly when this release took the count from 1 to 0 (decided from the value the
  // decrement itself produced, so only one of several racing releases sees it).
  virtual bool _decRef() { return OSAtomicDecrement32(&m_refCount) == 0; }
  virtual void _incRef() { OSAtomicIncrement32(&m_refCount); }
  // Takes a reference only while someone else still holds one: false once the count has reached
  // 0, when the object may already be on its way to deletion on another thread.
  bool _tryIncRef() {
    int32_t n = __atomic_load_n(&m_refCount, __ATOMIC_RELAXED);
    while (n > 0)
      if (__atomic_compare_exchange_n(&m_refCount, &n, n + 1, true, __ATOMIC_SEQ_CST, __ATOMIC_RELAXED))
        return true;
    return false;
  }

  int32_t getRefCount() const { return __atomic_load_n(&m_refCount, __ATOMIC_RELAXED); }

 private:
  volatile int32_t m_refCount = 0;
};

inline void INCREF(ReferenceCounted* p) {
  if (p) p->_incRef();
}

// Releases one reference; deletes the object and answers true when it was the last one.
inline bool DECREF(ReferenceCounted* p) {
  if (!p) return false;
  if (p->_decRef()) {
    delete p;
    return true;
  }
  return false;
}

// Releases one reference but never deletes: hands an object to a caller at count 0.
inline void DECREF_NO_DELETE(ReferenceCounted* p) {
  if (p) p->_decRef();
}

// The counted part of any runtime object, through a virtual base where there is one; null stays null.
template <class T>
inline ReferenceCounted* refCounted(T* p) {
  return p ? const_cast<ReferenceCounted*>(static_cast<ReferenceCounted const*>(p)) : nullptr;
}

// Holds a reference for a scope; the release at the end may delete the object, so a function
// that guards an argument nobody else holds frees it on return.
struct ReferenceCountedHardReference {
  explicit ReferenceCountedHardReference(ReferenceCounted* p) : ref(p) { INCREF(ref); }
  ~ReferenceCountedHardReference() { DECREF(ref); }
  ReferenceCountedHardReference(ReferenceCountedHardReference const&) = delete;
  ReferenceCountedHardReference& operator=(ReferenceCountedHardReference const&) = delete;

  ReferenceCounted* ref;
};

// Holds a reference for a scope without ever deleting, even when the count returns to 0.
struct ReferenceCountedSoftReference {
  explicit ReferenceCountedSoftReference(ReferenceCounted const* p) : ref(const_cast<ReferenceCounted*>(p)) {
    INCREF(ref);
  }
  ~ReferenceCountedSoftReference() { DECREF_NO_DELETE(ref); }
  ReferenceCountedSoftReference(ReferenceCountedSoftReference const&) = delete;
  ReferenceCountedSoftReference& operator=(ReferenceCountedSoftReference const&) = delete;

  ReferenceCounted* ref;
};

}  // namespace midp
