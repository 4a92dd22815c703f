#pragma once
// The runtime's immutable text, a holder of one CFString reference, and its mutable companion.
#include <cstdint>

#include "apple/cf/CFString.h"
#include "runtime/core/Array.h"
#include "runtime/core/Class.h"

namespace midp {

class String : public Object {
 public:
  String();
  explicit String(__CFString const* adopted);  // takes over the reference: no copy, no retain
  explicit String(__CFString* source);         // holds an immutable copy
  explicit String(String* other);              // shares the other's CFString
  String(char const* ascii);
  String(array<signed char> const& bytes, char const* encoding);  // "UTF-8" or else ASCII
  ~String() override;

  void set(__CFString const* adopted);
  __CFString const* getCFString() const { return m_string; }

  int length() const;
  unsigned short charAt(int i) const;
  int hashCode() const override;
  bool equals(Object const* other) const override;
  bool equals(__CFString const* other) const;
  bool equals(String* other) const;
  bool equals(char const* ascii) const;
  bool startsWith(String* prefix, int offset) const;
  bool startsWith(String* prefix) const;
  String* substring(int begin, int end) const;
  int indexOf(String* other, int from) const;
  int lastIndexOf(unsigned short ch, int from) const;
  int lastIndexOf(unsigned short ch) const;
  static String* valueOf(int value);
  String* toUpperCase() const;
  // At most 512 bytes: the longest run of whole characters that fits.
  array<signed char> getBytes(char const* encoding) const;
  virtual Class* getClass() const;

 private:
  __CFString const* m_string = nullptr;
  mutable int32_t m_hashValid = 0;
  mutable int32_t m_hash = 0;
};

class StringClass : public Class {
 public:
  String* getName() const override;
  Object* newInstance() const override;
};

class StringBuffer : public Object {
 public:
  StringBuffer();
  explicit StringBuffer(int capacity);
  ~StringBuffer() override;

  int length() const;
  StringBuffer* append(String* text);
  StringBuffer* append(int value);
  StringBuffer* append(unsigned int value);
  StringBuffer* append(unsigned short unit);
  StringBuffer* append(char ch);
  StringBuffer* append(char const* ascii);
  void setLength(int n);  // only ever shortens
  String* toString() const;
  void copyCString(char* dst, unsigned size) const;
  virtual Class* getClass() const { return nullptr; }

 private:
  __CFString* m_buffer;
};

}  // namespace midp
