#include "apple/cf/CFString.h"

#include "apple/cf/StringInternal.h"
#include "platform/log/Print.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace port::cf {

std::size_t utf8Length(std::u16string_view text) {
  std::size_t bytes = 0;
  std::size_t const n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    char16_t const u = text[i];
    if (u <= 0x7F) {
      bytes += 1;
    } else if (u <= 0x7FF) {
      bytes += 2;
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

std::size_t writeUtf8(char* out, std::u16string_view text) {
  std::size_t const n = text.size();
  char* w = out;
  char16_t const* const t = text.data();
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t const u = t[i];
    if (u <= 0x7F) {
      *w++ = static_cast<char>(u);
    } else if (u <= 0x7FF) {
      *w++ = static_cast<char>(0xC0 | (u >> 6));
      *w++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      std::uint32_t const cp = (u << 10) + t[i + 1] - 0x35FDC00u;
      *w++ = static_cast<char>(0xF0 | (cp >> 18));
      *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (cp & 0x3F));
      ++i;
    } else {
      *w++ = static_cast<char>(0xE0 | (u >> 12));
      *w++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *w++ = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return static_cast<std::size_t>(w - out);
}

namespace {

void destroyString(Object* obj) { delete static_cast<StringObject*>(obj); }

std::u16string describeString(Object const* obj) { return static_cast<StringObject const*>(obj)->text; }

// [location, location + length) cut to the text; a location outside the text selects nothing.
void clampRange(CFRange range, std::size_t size, std::size_t& from, std::size_t& to) {
  if (range.location < 0 || static_cast<std::size_t>(range.location) > size || range.length <= 0) {
    from = to =
        std::min<std::size_t>(range.location < 0 ? 0 : static_cast<std::size_t>(range.location), size);
    return;
  }
  from = static_cast<std::size_t>(range.location);
  std::size_t const rest = size - from;
  to = from + std::min<std::size_t>(static_cast<std::size_t>(range.length), rest);
}

StringObject* changeTarget(void const* obj) {
  StringObject* s = stringObject(obj);
  if (!s) immutableStringChanged();
  s->cacheValid = false;
  return s;
}

bool isEncodingSupportedForCStringPtr(CFStringEncoding encoding) {
  switch (encoding) {
    case kCFStringEncodingMacRoman:
    case kCFStringEncodingISOLatin1:
    case kCFStringEncodingWindowsLatin1:
    case kCFStringEncodingASCII:
    case kCFStringEncodingNextStepLatin:
    case kCFStringEncodingUTF8:
      return true;
    default:
      return false;
  }
}

bool isUtf16Encoding(CFStringEncoding encoding) {
  return encoding == kCFStringEncodingUnicode || encoding == kCFStringEncodingUTF16BE ||
         encoding == kCFStringEncodingUTF16LE;
}

// Whether the bytes are well-formed enough as UTF-8 to be read as such under the ASCII encoding.
bool looksLikeUtf8(unsigned char const* p, std::size_t n, bool& multiByte) {
  multiByte = false;
  std::size_t i = 0;
  while (i < n) {
    unsigned char const b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t follow;
    if (b >= 0xC0 && b <= 0xDF)
      follow = 1;
    else if (b >= 0xE0 && b <= 0xEF)
      follow = 2;
    else if (b >= 0xF0 && b <= 0xF7)
      follow = 3;
    else
      return false;
    if (n - i - 1 < follow) return false;
    for (std::size_t k = 1; k <= follow; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    multiByte = true;
    i += follow + 1;
  }
  return true;
}

std::u16string bytesAsUnits(unsigned char const* p, std::size_t n) {
  std::u16string out(n, u'\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = p[i];
  return out;
}

void appendUtf8(std::string& out, std::u16string_view text) {
  // At most three bytes a unit (a pair takes four for two units).
  std::size_t const base = out.size();
  out.resize(base + 3 * text.size());
  out.resize(base + writeUtf8(out.data() + base, text));
}

}  // namespace

Class const kStringClass = {"CFString", destroyString, describeString};

void immutableStringChanged() {
  port::log::text("ostrel: изменение неизменяемой строки CF\n");
  std::fflush(stderr);
  std::abort();
}

bool isConstantString(void const* obj) { return obj && asConstant(obj); }

bool isString(void const* obj) {
  if (!obj) return false;
  return asConstant(obj) || static_cast<Object const*>(obj)->cls == &kStringClass;
}

StringObject* stringObject(void const* obj) {
  if (!obj || asConstant(obj)) return nullptr;
  auto* o = static_cast<Object*>(const_cast<void*>(obj));
  return o->cls == &kStringClass ? static_cast<StringObject*>(o) : nullptr;
}

std::u16string text(void const* obj) {
  if (!obj) return {};
  if (auto const* rec = asConstant(obj)) {
    if (rec->flags == kConstantUtf16) return std::u16string(constantUnits(rec));
    if (!rec->chars) return {};
    return fromUtf8(static_cast<char const*>(rec->chars), static_cast<unsigned long>(rec->length));
  }
  auto const* o = static_cast<Object const*>(obj);
  if (o->cls == &kStringClass) return static_cast<StringObject const*>(o)->text;
  return describe(obj);
}

std::string utf8(void const* obj) {
  TextView t(obj);
  return toUtf8(t.view);
}

void appendFromUtf8(std::u16string& out, char const* bytes, std::size_t count) {
  if (!bytes || count == 0) return;
  // Never more units than bytes: write into room made up front, then trim.
  std::size_t const base = out.size();
  out.resize(base + count);
  char16_t* const first = out.data() + base;
  char16_t* w = first;
  auto const* p = reinterpret_cast<unsigned char const*>(bytes);
  auto const* const end = p + count;
  while (p < end) {
    unsigned char const b = *p;
    if (b < 0x80) {
      *w++ = b;
      ++p;
      continue;
    }
    if (b < 0xC0) {
      *w++ = u'\uFFFD';
      ++p;
      continue;
    }
    unsigned expected;
    std::uint32_t value;
    if (b <= 0xDF) {
      expected = 1;
      value = b & 0x1F;
    } else if (b <= 0xEF) {
      expected = 2;
      value = b & 0x0F;
    } else {
      expected = 3;
      value = b & 0x07;
    }
    ++p;
    for (unsigned k = 0; k < expected && p < end && (*p & 0xC0) == 0x80; ++k, ++p)
      value = value * 64 + (*p & 0x3F);
    if (value <= 0xFFFF) {
      *w++ = static_cast<char16_t>(value);
    } else {
      // Only a full four-byte sequence gets past 0xFFFF, so the room holds.
      *w++ = static_cast<char16_t>(0xD7C0 + (value >> 10));
      *w++ = static_cast<char16_t>(0xDC00 | (value & 0x3FF));
    }
  }
  out.resize(base + static_cast<std::size_t>(w - first));
}

std::size_t utf16Length(char const* bytes, std::size_t count) {
  if (!bytes) return 0;
  auto const* p = reinterpret_cast<unsigned char const*>(bytes);
  auto const* const end = p + count;
  std::size_t units = 0;
  while (p < end) {
    unsigned char const b = *p++;
    ++units;
    if (b < 0xC0) continue;
    unsigned const expected = b <= 0xDF ? 1 : b <= 0xEF ? 2 : 3;
    std::uint32_t value = b & (b <= 0xDF ? 0x1F : b <= 0xEF ? 0x0F : 0x07);
    for (unsigned k = 0; k < expected && p < end && (*p & 0xC0) == 0x80; ++k, ++p)
      value = value * 64 + (*p & 0x3F);
    if (value > 0xFFFF) ++units;
  }
  return units;
}

std::u16string fromUtf8(char const* bytes, unsigned long count) {
  std::u16string out;
  appendFromUtf8(out, bytes, count);
  return out;
}

std::string toUtf8(std::u16string_view text) {
  std::string out;
  appendUtf8(out, text);
  return out;
}

std::string toUtf8(std::u16string const& text) { return toUtf8(std::u16string_view(text)); }

CFMutableStringRef makeString(std::u16string const& text) {
  return reinterpret_cast<CFMutableStringRef>(new StringObject(text));
}

CFMutableStringRef makeString(std::string const& utf8) {
  return reinterpret_cast<CFMutableStringRef>(new StringObject(fromUtf8(utf8.data(), utf8.size())));
}

std::u16string decode(void const* bytes, std::size_t count, CFStringEncoding encoding) {
  auto const* p = static_cast<unsigned char const*>(bytes);
  if (!p || count == 0) return {};
  if (isUtf16Encoding(encoding)) {
    bool big = encoding == kCFStringEncodingUTF16BE;
    std::size_t i = 0;
    if (encoding == kCFStringEncodingUnicode && count >= 2) {
      if (p[0] == 0xFF && p[1] == 0xFE) {
        big = false;
        i = 2;
      } else if (p[0] == 0xFE && p[1] == 0xFF) {
        big = true;
        i = 2;
      }
    }
    std::u16string out;
    out.reserve((count - i) / 2);
    for (; i + 1 < count; i += 2)
      out.push_back(static_cast<char16_t>(big ? (p[i] << 8) | p[i + 1] : p[i] | (p[i + 1] << 8)));
    return out;
  }
  if (encoding == kCFStringEncodingUTF8) return fromUtf8(static_cast<char const*>(bytes), count);
  if (encoding == kCFStringEncodingASCII) {
    bool multiByte = false;
    if (looksLikeUtf8(p, count, multiByte) && multiByte)
      return fromUtf8(static_cast<char const*>(bytes), count);
  }
  return bytesAsUnits(p, count);
}

CFIndex encode(std::u16string_view text, CFIndex from, CFIndex to, CFStringEncoding encoding, UInt8 lossByte,
               bool external, std::string& out) {
  CFIndex const size = static_cast<CFIndex>(text.size());
  from = std::clamp<CFIndex>(from, 0, size);
  to = std::clamp<CFIndex>(to, from, size);
  if (encoding == kCFStringEncodingUTF8) {
    out.clear();
    appendUtf8(out, text.substr(from, to - from));
    return to - from;
  }
  if (isUtf16Encoding(encoding)) {
    if (encoding == kCFStringEncodingUnicode && external) out.append("\xFF\xFE", 2);
    bool const big = encoding == kCFStringEncodingUTF16BE;
    out.reserve(out.size() + 2 * (to - from));
    for (CFIndex i = from; i < to; ++i) {
      char const hi = static_cast<char>(text[i] >> 8);
      char const lo = static_cast<char>(text[i] & 0xFF);
      out.push_back(big ? hi : lo);
      out.push_back(big ? lo : hi);
    }
    return to - from;
  }
  char16_t const limit = encoding == kCFStringEncodingASCII ? 0x7F : 0xFF;
  CFIndex converted = 0;
  for (CFIndex i = from; i < to; ++i, ++converted) {
    char16_t const u = text[i];
    if (u <= limit) {
      out.push_back(static_cast<char>(u));
    } else if (lossByte) {
      out.push_back(static_cast<char>(lossByte));
    } else {
      break;
    }
  }
  return converted;
}

char16_t upper(char16_t u) {
  if (u < 0x61) return u;
  if (u <= 0x7A) return u - 0x20;
  if (u < 0xE0) return u;
  if (u <= 0xFE) return u == 0xF7 ? u : u - 0x20;
  if (u == 0xFF) return 0x178;
  if (u < 0x100) return u;
  if (u <= 0x17F) {
    switch (u) {
      case 0x131:
        return 0x49;
      case 0x17F:
        return 0x53;
      case 0x138:
      case 0x149:
        return u;
      default:
        break;
    }
    bool const oddLowers = (u <= 0x137) || (u >= 0x14A && u <= 0x178);
    if (oddLowers) return (u & 1) ? u - 1 : u;
    return (u & 1) ? u : u - 1;  // 0x139-0x148, 0x179-0x17E
  }
  if (u < 0x430) return u;
  if (u <= 0x44F) return u - 0x20;
  if (u <= 0x45F) return u - 0x50;
  if (u <= 0x481) return u & ~1u;
  if (u < 0x48A) return u;
  if (u <= 0x4BF) return u & ~1u;
  if (u == 0x4C0) return u;
  if (u <= 0x4CE) return (u & 1) ? u : u - 1;
  if (u == 0x4CF) return 0x4C0;
  if (u <= 0x52F) return u & ~1u;
  return u;
}

}  // namespace port::cf

using port::cf::asConstant;
using port::cf::StringObject;
using port::cf::TextView;

namespace {

CFStringRef fresh(std::u16string text) {
  return reinterpret_cast<CFStringRef>(new StringObject(std::move(text)));
}

}  // namespace

extern "C" {

CFStringEncoding CFStringGetSystemEncoding(void) { return kCFStringEncodingUTF8; }

CFStringRef CFStringCreateWithCString(CFAllocatorRef, char const* cStr, CFStringEncoding encoding) {
  if (!cStr) return nullptr;
  return fresh(port::cf::decode(cStr, std::strlen(cStr), encoding));
}

CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef, char const* cStr, CFStringEncoding encoding,
                                            CFAllocatorRef contentsDeallocator) {
  if (!cStr) return nullptr;
  CFStringRef s = fresh(port::cf::decode(cStr, std::strlen(cStr), encoding));
  if (!contentsDeallocator) std::free(const_cast<char*>(cStr));
  return s;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, UInt8 const* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean) {
  if (!bytes && numBytes != 0) return nullptr;
  if (numBytes < 0) numBytes = 0;
  return fresh(port::cf::decode(bytes, static_cast<std::size_t>(numBytes), encoding));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
  return fresh(port::cf::text(theString));
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range) {
  TextView t(str);
  std::size_t from, to;
  port::cf::clampRange(range, t.view.size(), from, to);
  return fresh(std::u16string(t.view.substr(from, to - from)));
}

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) {
  return reinterpret_cast<CFMutableStringRef>(new StringObject());
}

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
  StringObject* s = port::cf::changeTarget(theString);
  if (static_cast<void const*>(appendedString) == static_cast<void const*>(s)) {
    s->text += std::u16string(s->text);
    return;
  }
  TextView t(appendedString);
  s->text += t.view;
}

void CFStringAppendCString(CFMutableStringRef theString, char const* cStr, CFStringEncoding encoding) {
  if (!cStr) return;
  StringObject* s = port::cf::changeTarget(theString);
  s->text += port::cf::decode(cStr, std::strlen(cStr), encoding);
}

void CFStringDelete(CFMutableStringRef theString, CFRange range) {
  StringObject* s = port::cf::changeTarget(theString);
  std::size_t from, to;
  port::cf::clampRange(range, s->text.size(), from, to);
  s->text.erase(from, to - from);
}

void CFStringUppercase(CFMutableStringRef theString, CFLocaleRef) {
  StringObject* s = port::cf::changeTarget(theString);
  for (char16_t& u : s->text) u = port::cf::upper(u);
}

CFIndex CFStringGetLength(CFStringRef theString) {
  if (!theString) return 0;
  if (auto const* rec = port::cf::asConstant(theString)) {
    if (rec->flags == port::cf::kConstantUtf16) return static_cast<CFIndex>(rec->length);
  }
  if (auto const* rec = port::cf::asConstant(theString))
    return static_cast<CFIndex>(port::cf::utf16Length(static_cast<char const*>(rec->chars), rec->length));
  TextView t(theString);
  return static_cast<CFIndex>(t.view.size());
}

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
  TextView t(theString);
  if (idx < 0 || static_cast<std::size_t>(idx) >= t.view.size()) return 0;
  return t.view[idx];
}

UniChar const* CFStringGetCharactersPtr(CFStringRef theString) {
  if (!theString) return nullptr;
  if (auto const* rec = port::cf::asConstant(theString))
    return rec->flags == port::cf::kConstantUtf16 ? static_cast<UniChar const*>(rec->chars) : nullptr;
  if (StringObject* s = port::cf::stringObject(theString))
    return reinterpret_cast<UniChar const*>(s->text.c_str());
  return nullptr;
}

char const* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding) {
  if (!theString || !port::cf::isEncodingSupportedForCStringPtr(encoding)) return nullptr;
  if (auto const* rec = port::cf::asConstant(theString))
    return rec->flags == port::cf::kConstantUtf16 ? nullptr : static_cast<char const*>(rec->chars);
  StringObject* s = port::cf::stringObject(theString);
  if (!s) return nullptr;
  if (s->cacheValid) return s->cache.c_str();
  s->cache.clear();
  CFIndex const n = static_cast<CFIndex>(s->text.size());
  if (port::cf::encode(s->text, 0, n, encoding, 0, false, s->cache) != n) return nullptr;
  s->cacheValid = true;
  return s->cache.c_str();
}

Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding) {
  if (bufferSize <= 0 || !buffer) return false;
  TextView t(theString);
  CFIndex const n = static_cast<CFIndex>(t.view.size());
  if (encoding == kCFStringEncodingUTF8) {
    // Measured first, then written in place: no scratch copy of a long text.
    std::size_t const need = port::cf::utf8Length(t.view);
    if (need >= static_cast<std::size_t>(bufferSize)) {
      buffer[0] = 0;
      return false;
    }
    buffer[port::cf::writeUtf8(buffer, t.view)] = 0;
    return true;
  }
  std::string bytes;
  if (port::cf::encode(t.view, 0, n, encoding, 0, false, bytes) == n &&
      static_cast<CFIndex>(bytes.size()) < bufferSize) {
    std::memcpy(buffer, bytes.data(), bytes.size());
    buffer[bytes.size()] = 0;
    return true;
  }
  buffer[0] = 0;
  return false;
}

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen) {
  TextView t(theString);
  std::size_t from, to;
  port::cf::clampRange(range, t.view.size(), from, to);
  std::string bytes;
  CFIndex converted = port::cf::encode(t.view, static_cast<CFIndex>(from), static_cast<CFIndex>(to), encoding,
                                       lossByte, isExternalRepresentation, bytes);
  if (buffer) {
    std::size_t const limit = maxBufLen > 0 ? static_cast<std::size_t>(maxBufLen) : 0;
    if (bytes.size() > limit) {
      // Only whole units go out: rebuild unit by unit while they fit.
      std::string fitted, one;
      CFIndex fit = 0;
      bool const utf8 = encoding == kCFStringEncodingUTF8;
      while (fit < converted) {
        CFIndex const at = static_cast<CFIndex>(from) + fit;
        // A surrogate pair goes out whole or not at all: half of it is no UTF-8.
        CFIndex step = 1;
        if (utf8 && fit + 1 < converted && t.view[at] >= 0xD800 && t.view[at] <= 0xDBFF &&
            t.view[at + 1] >= 0xDC00 && t.view[at + 1] <= 0xDFFF)
          step = 2;
        one.clear();
        port::cf::encode(t.view, at, at + step, encoding, lossByte, false, one);
        if (fitted.size() + one.size() > limit) break;
        fitted += one;
        fit += step;
      }
      bytes.swap(fitted);
      converted = fit;
    }
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  }
  if (usedBufLen) *usedBufLen = static_cast<CFIndex>(bytes.size());
  return converted;
}

CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions) {
  TextView hay(theString);
  TextView needle(stringToFind);
  std::u16string_view const h = hay.view, n = needle.view;
  CFRange const none{kCFNotFound, 0};
  if (n.empty() || n.size() > h.size()) return none;
  bool const fold = compareOptions & kCFCompareCaseInsensitive;
  auto lower = [](char16_t u) -> char16_t { return (u >= u'A' && u <= u'Z') ? u + 32 : u; };
  auto matchAt = [&](std::size_t at) {
    if (!fold) return h.compare(at, n.size(), n) == 0;
    for (std::size_t k = 0; k < n.size(); ++k)
      if (lower(h[at + k]) != lower(n[k])) return false;
    return true;
  };
  std::size_t const last = h.size() - n.size();
  bool const backwards = compareOptions & kCFCompareBackwards;
  if (compareOptions & kCFCompareAnchored) {
    std::size_t const at = backwards ? last : 0;
    return matchAt(at) ? CFRange{static_cast<CFIndex>(at), static_cast<CFIndex>(n.size())} : none;
  }
  if (backwards) {
    for (std::size_t at = last + 1; at-- > 0;)
      if (matchAt(at)) return CFRange{static_cast<CFIndex>(at), static_cast<CFIndex>(n.size())};
    return none;
  }
  for (std::size_t at = 0; at <= last; ++at)
    if (matchAt(at)) return CFRange{static_cast<CFIndex>(at), static_cast<CFIndex>(n.size())};
  return none;
}

SInt32 CFStringGetIntValue(CFStringRef str) {
  std::string const s = port::cf::utf8(str);
  return static_cast<SInt32>(std::strtol(s.c_str(), nullptr, 10));
}

UniChar CFStringGetCharacterFromInlineBuffer(midp::CFStringInlineBuffer* buf, std::int32_t idx) {
  if (!buf || idx < 0 || idx >= buf->rangeLength) return 0;
  std::int64_t const at = static_cast<std::int64_t>(buf->rangeStart) + idx;
  if (buf->directBuffer) {
    // Positions outside the string read as 0 here too, not from beyond its units.
    if (at < 0 || (buf->theString && at >= CFStringGetLength(buf->theString))) return 0;
    return buf->directBuffer[at];
  }
  TextView t(buf->theString);
  if (at < 0 || static_cast<std::uint64_t>(at) >= t.view.size()) return 0;
  return t.view[static_cast<std::size_t>(at)];
}

}  // extern "C"
