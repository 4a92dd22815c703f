#pragma once
// A field holding a counted reference to another scene object.
#include <type_traits>

#include "runtime/core/ReferenceCounted.h"

namespace m3g {

// The new object is counted before the old one goes, so setting the same object again is harmless.
template <class T>
void replaceCounted(T*& slot, std::type_identity_t<T>* value) {
  midp::INCREF(midp::refCounted(value));
  T* old = slot;
  slot = value;
  midp::DECREF(midp::refCounted(old));
}

}  // namespace m3g
