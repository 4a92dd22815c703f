#include "runtime/core/Array.h"

namespace midp {

void* array_base::discard() {
  array_data* record = m_data;
  void* memory = record ? record->memory : nullptr;
  bool owns = record ? record->owns : false;
  length = 0;
  m_data = nullptr;
  if (DECREF(record) && owns) return memory;
  return nullptr;
}

void array_base::setLengthAndData(int n, array_data* record) {
  INCREF(record);
  discard();
  length = n;
  m_data = record;
}

// Every array<T> has given up its storage in its own destructor by now.
array_base::~array_base() { array_base::discard(); }

}  // namespace midp
