#pragma once
// Runtime object: identity equality and an address hash on top of the counted root.
#include <cstdint>

#include "runtime/core/ReferenceCounted.h"

namespace midp {

class Class;
class String;

class Object : public ReferenceCounted {
 public:
  virtual bool equals(Object const* other) const { return other == this; }
  // Low 32 bits of the address; hash tables use it for keys that keep identity equality.
  virtual int32_t hashCode() const { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)); }
};

}  // namespace midp
