#pragma once
// Class records. A class's getClass() makes a new record at count 0 on every call and the caller
// owns it; records in static storage switch counting off instead.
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

}  // namespace midp
