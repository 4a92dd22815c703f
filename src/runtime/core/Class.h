#pragma once
// Class records. A class's getClass() makes a new record at count 0 on every call and the caller
// owns it; records in static storage switch counting off instead.
#include <cstddef>

#include "runtime/core/Object.h"

namespace midp {

class InputStream;
class String;

class Class : public Object {
 public:
  virtual Class* getClass() const { return const_cast<Class*>(this); }
  // A new String (count 0) with the class name.
  virtual String* getName() const = 0;
  // A new default-made object of the class at count 0, or null for classes not made this way.
  virtual Object* newInstance() const = 0;

  // The resource opener for reading; lives with the file streams.
  static InputStream* getResourceAsStream(String* name);

 protected:
  // A new String (count 0) holding `name`, for the records' getName().
  static String* newName(char const* name);
};

// A class name as a template argument.
template <std::size_t N>
struct ClassName {
  constexpr ClassName(char const (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  char text[N];
};

// The record of a class whose objects are not made through it: it only answers its name. Each name
// is its own type.
template <ClassName Name>
class NamedClass : public Class {
 public:
  String* getName() const override { return newName(Name.text); }
  Object* newInstance() const override { return nullptr; }
};

}  // namespace midp
