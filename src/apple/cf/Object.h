#pragma once
// The header shared by every emulated Core Foundation, Foundation and message-runtime object:
// a pointer to a static type record and an atomic retain count. CFRetain/CFRelease work on
// anything that starts with this header.

#include <atomic>
#include <cstdint>
#include <string>

namespace port::cf {

struct Object;

// Static, never-changing record naming one kind of object. The message runtime's class record
// begins with these same three fields.
struct Class {
  char const* name;                           // shown as "<name>" when describe is null
  void (*destroy)(Object*);                   // frees the object at count 0; null: nothing freed
  std::u16string (*describe)(Object const*);  // UTF-16 description; may be null
};

struct Object {
  Class const* cls;
  std::atomic<std::int32_t> retainCount;

  explicit Object(Class const* c) noexcept : cls(c), retainCount(1) {}
  Object(Object const&) = delete;
  Object& operator=(Object const&) = delete;
};

// "(null)" for null, the text of a string, else the class's describe function, else "<name>"
// ("<?>" when the class pointer is null).
std::u16string describe(void const* obj);

}  // namespace port::cf
