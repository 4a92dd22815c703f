#include "runtime/lang/String.h"

#include <algorithm>
#include <cstring>

#include "runtime/core/ReferenceCounted.h"

namespace midp {
namespace {

CFStringEncoding encodingNamed(char const* name) {
  return name && std::strcmp(name, "UTF-8") == 0 ? kCFStringEncodingUTF8 : kCFStringEncodingASCII;
}

// Formats are made once and live for the whole run.
__CFString const* format(char const* text) {
  return CFStringCreateWithCString(nullptr, text, kCFStringEncodingASCII);
}

__CFString const* formatInt() {
  static __CFString const* f = format("%i");
  return f;
}

}  // namespace

String::String() = default;

String::String(__CFString const* adopted) : m_string(adopted) {}

String::String(__CFString* source) : m_string(source ? CFStringCreateCopy(nullptr, source) : nullptr) {}

String::String(String* other) {
  if (other && other->m_string) m_string = static_cast<__CFString const*>(CFRetain(other->m_string));
}

String::String(char const* ascii)
    : m_string(ascii ? CFStringCreateWithCString(nullptr, ascii, kCFStringEncodingASCII) : nullptr) {}

String::String(array<signed char> const& bytes, char const* encoding) {
  if (bytes.length > 0)
    m_string = CFStringCreateWithBytes(nullptr, reinterpret_cast<UInt8 const*>(bytes.data()), bytes.length,
                                       encodingNamed(encoding), false);
}

String::~String() {
  if (m_string) CFRelease(m_string);
}

void String::set(__CFString const* adopted) { m_string = adopted; }

int String::length() const { return m_string ? static_cast<int>(CFStringGetLength(m_string)) : 0; }

unsigned short String::charAt(int i) const { return CFStringGetCharacterAtIndex(m_string, i); }

int String::hashCode() const {
  // Strings are shared between threads: the cache is published with a release store of the flag.
  if (__atomic_load_n(&m_hashValid, __ATOMIC_ACQUIRE)) return __atomic_load_n(&m_hash, __ATOMIC_RELAXED);
  int const n = length();
  uint32_t h = 0;
  uint32_t power = 1;
  if (UniChar const* units = CFStringGetCharactersPtr(m_string)) {
    for (int i = n - 1; i >= 0; --i, power *= 31u) h += units[i] * power;
  } else {
    for (int i = n - 1; i >= 0; --i, power *= 31u) h += charAt(i) * power;
  }
  auto const hash = static_cast<int32_t>(h);
  __atomic_store_n(&m_hash, hash, __ATOMIC_RELAXED);
  __atomic_store_n(&m_hashValid, 1, __ATOMIC_RELEASE);
  return hash;
}

bool String::equals(Object const* other) const {
  // Containers keyed by strings only ever compare strings.
  if (!other) return false;
  auto const* text = static_cast<String const*>(other);
  return CFStringCompare(m_string, text->m_string, 0) == 0;
}

bool String::equals(__CFString const* other) const {
  if (other == m_string) return true;
  CFIndex const mine = m_string ? CFStringGetLength(m_string) : 0;
  CFIndex const theirs = other ? CFStringGetLength(other) : 0;
  if (mine != theirs) return false;
  if (mine == 0) return true;
  return CFStringCompare(m_string, other, 0) == 0;
}

bool String::equals(String* other) const {
  ReferenceCountedHardReference hold(other);
  if (!other) return false;
  if (other == this) return true;
  return equals(other->m_string);
}

bool String::equals(char const* ascii) const {
  if (!ascii) return false;
  __CFString const* text =
      CFStringCreateWithCStringNoCopy(nullptr, ascii, kCFStringEncodingASCII, kCFAllocatorNull);
  bool const same = equals(text);
  CFRelease(text);
  return same;
}

bool String::startsWith(String* prefix, int offset) const {
  ReferenceCountedHardReference hold(prefix);
  int const n = length();
  int const p = prefix ? prefix->length() : 0;
  if (p > n) return false;
  if (offset < 0 || offset >= n) return false;
  return CFStringCompareWithOptions(m_string, prefix ? prefix->m_string : nullptr, CFRangeMake(offset, p),
                                    0) == 0;
}

bool String::startsWith(String* prefix) const { return startsWith(prefix, 0); }

String* String::substring(int begin, int end) const {
  int const n = length();
  if (begin < 0) begin = 0;
  if (begin >= n || end <= begin) return new String();
  return new String(CFStringCreateWithSubstring(nullptr, m_string, CFRangeMake(begin, end - begin)));
}

int String::indexOf(String* other, int) const {
  ReferenceCountedHardReference hold(other);
  CFRange const found = CFStringFind(m_string, other ? other->m_string : nullptr, 0);
  return found.location < 0 ? -1 : static_cast<int>(found.location);
}

int String::lastIndexOf(unsigned short ch, int from) const {
  for (int i = std::min(from, length() - 1); i >= 0; --i)
    if (charAt(i) == ch) return i;
  return -1;
}

int String::lastIndexOf(unsigned short ch) const { return lastIndexOf(ch, length() - 1); }

String* String::valueOf(int value) {
  return new String(CFStringCreateWithFormat(nullptr, nullptr, formatInt(), value));
}

String* String::toUpperCase() const {
  __CFString* upper = CFStringCreateMutable(nullptr, 0);
  if (m_string) CFStringAppend(upper, m_string);
  CFStringUppercase(upper, nullptr);
  auto* result = new String(upper);
  CFRelease(upper);
  return result;
}

array<signed char> String::getBytes(char const* encoding) const {
  int const n = length();
  if (n == 0) return array<signed char>();
  CFStringEncoding const enc = encodingNamed(encoding);
  UInt8 work[512];
  CFIndex units = n;
  if (enc == kCFStringEncodingUTF8) {
    // Cut at a character boundary ourselves, so a surrogate pair that straddles the limit is
    // dropped whole rather than converted one half at a time.
    int bytes = 0;
    CFIndex i = 0;
    while (i < n) {
      UniChar const u = charAt(static_cast<int>(i));
      int size = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
      CFIndex step = 1;
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
        UniChar const next = charAt(static_cast<int>(i + 1));
        if (next >= 0xDC00 && next <= 0xDFFF) size = 4, step = 2;
      }
      if (bytes + size > static_cast<int>(sizeof work)) break;
      bytes += size;
      i += step;
    }
    units = i;
  }
  CFIndex used = 0;
  CFStringGetBytes(m_string, CFRangeMake(0, units), enc, 0, false, work, sizeof work, &used);
  array<signed char> out(static_cast<int>(used));
  if (used > 0) std::memcpy(out.data(), work, static_cast<size_t>(used));
  return out;
}

Class* String::getClass() const { return new StringClass(); }

String* StringClass::getName() const { return newName("java.lang.String"); }

Object* StringClass::newInstance() const { return new String(); }

// StringBuffer

namespace {

__CFString const* formatUnsigned() {
  static __CFString const* f = format("%u");
  return f;
}
__CFString const* formatUnit() {
  static __CFString const* f = format("%C");
  return f;
}
__CFString const* formatByte() {
  static __CFString const* f = format("%c");
  return f;
}

}  // namespace

StringBuffer::StringBuffer() : m_buffer(CFStringCreateMutable(nullptr, 0)) {}

StringBuffer::StringBuffer(int) : m_buffer(CFStringCreateMutable(nullptr, 0)) {}

StringBuffer::~StringBuffer() { CFRelease(m_buffer); }

int StringBuffer::length() const { return static_cast<int>(CFStringGetLength(m_buffer)); }

StringBuffer* StringBuffer::append(String* text) {
  ReferenceCountedHardReference hold(text);
  if (text && text->getCFString()) CFStringAppend(m_buffer, text->getCFString());
  return this;
}

StringBuffer* StringBuffer::append(int value) {
  CFStringAppendFormat(m_buffer, nullptr, formatInt(), value);
  return this;
}

StringBuffer* StringBuffer::append(unsigned int value) {
  CFStringAppendFormat(m_buffer, nullptr, formatUnsigned(), value);
  return this;
}

StringBuffer* StringBuffer::append(unsigned short unit) {
  CFStringAppendFormat(m_buffer, nullptr, formatUnit(), static_cast<int>(unit));
  return this;
}

StringBuffer* StringBuffer::append(char ch) {
  CFStringAppendFormat(m_buffer, nullptr, formatByte(), static_cast<int>(ch));
  return this;
}

StringBuffer* StringBuffer::append(char const* ascii) {
  CFStringAppendCString(m_buffer, ascii, kCFStringEncodingASCII);
  return this;
}

void StringBuffer::setLength(int n) {
  int const have = length();
  if (n < have) CFStringDelete(m_buffer, CFRangeMake(n < 0 ? 0 : n, have - (n < 0 ? 0 : n)));
}

String* StringBuffer::toString() const {
  if (length() <= 0) return new String("");
  return new String(CFStringCreateCopy(nullptr, m_buffer));
}

void StringBuffer::copyCString(char* dst, unsigned size) const {
  CFStringGetCString(m_buffer, dst, static_cast<CFIndex>(size), kCFStringEncodingUTF8);
}

}  // namespace midp
