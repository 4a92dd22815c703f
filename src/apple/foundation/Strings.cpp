#include <string>

#include "apple/foundation/Foundation.h"
#include "apple/foundation/Objects.h"

namespace {

__CFString const* cf(NSString const* s) { return reinterpret_cast<__CFString const*>(s); }

NSString* autoreleased(__CFString const* s) {
  return reinterpret_cast<NSString*>(const_cast<void*>(foundationAutorelease(s)));
}

bool isTrimmedSpace(char16_t u) {
  return u == 0x0009 || u == 0x0020 || u == 0x00A0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) ||
         u == 0x202F || u == 0x205F || u == 0x3000;
}

}  // namespace

NSCharacterSet* NSCharacterSet::whitespaceCharacterSet() {
  return reinterpret_cast<NSCharacterSet*>(&port::foundation::s_whitespace);
}

NSString* NSString::substringFromIndex(int i) {
  std::u16string const text = port::cf::text(this);
  std::u16string const rest =
      static_cast<size_t>(i) < text.size() ? text.substr(static_cast<size_t>(i)) : u"";
  return autoreleased(port::cf::makeString(rest));
}

unsigned NSString::defaultCStringEncoding() { return 4; }

char const* NSString::cStringUsingEncoding(unsigned) {
  auto* holder = new port::foundation::CString(port::cf::utf8(this));
  foundationAutorelease(holder);
  return holder->text.c_str();
}

NSString* NSString::stringByTrimmingCharactersInSet(NSCharacterSet* set) {
  std::u16string text = port::cf::text(this);
  if (set == NSCharacterSet::whitespaceCharacterSet()) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isTrimmedSpace(text[begin])) ++begin;
    while (end > begin && isTrimmedSpace(text[end - 1])) --end;
    text = text.substr(begin, end - begin);
  }
  return autoreleased(port::cf::makeString(text));
}

long NSString::compare(NSString* other) { return static_cast<long>(CFStringCompare(cf(this), cf(other), 0)); }

bool NSString::hasPrefix(NSString* prefix) {
  std::u16string const p = port::cf::text(prefix);
  std::u16string const text = port::cf::text(this);
  return !p.empty() && text.size() >= p.size() && text.compare(0, p.size(), p) == 0;
}

bool NSString::hasSuffix(NSString* suffix) {
  std::u16string const s = port::cf::text(suffix);
  std::u16string const text = port::cf::text(this);
  return !s.empty() && text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}
