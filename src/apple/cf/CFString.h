#pragma once
// CFString: UTF-16 text behind the platform's C interface, plus the port::cf helpers the desktop
// code uses wherever it meets a CF object. Formatting and comparison live here too.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "apple/cf/CFBase.h"
#include "apple/cf/Object.h"

typedef UInt32 CFStringEncoding;

enum : CFStringEncoding {
  kCFStringEncodingMacRoman = 0,
  kCFStringEncodingWindowsLatin1 = 0x0500,
  kCFStringEncodingISOLatin1 = 0x0201,
  kCFStringEncodingNextStepLatin = 0x0B01,
  kCFStringEncodingASCII = 0x0600,
  kCFStringEncodingUnicode = 0x0100,
  kCFStringEncodingUTF8 = 0x08000100,
  kCFStringEncodingUTF16 = 0x0100,
  kCFStringEncodingUTF16BE = 0x10000100,
  kCFStringEncodingUTF16LE = 0x14000100,
};

typedef CFOptionFlags CFStringCompareFlags;
enum : CFStringCompareFlags {
  kCFCompareCaseInsensitive = 1,
  kCFCompareBackwards = 4,
  kCFCompareAnchored = 8,
  kCFCompareNonliteral = 16,
  kCFCompareLocalized = 32,
  kCFCompareNumerically = 64,
};

namespace midp {
// Filled by the text-measuring code before it walks a string unit by unit.
struct CFStringInlineBuffer {
  UniChar buffer[64];
  CFStringRef theString;
  UniChar const* directBuffer;  // CFStringGetCharactersPtr of theString, may be null
  std::int32_t rangeStart;
  std::int32_t rangeLength;
  std::int32_t bufferedRangeStart;
  std::int32_t bufferedRangeEnd;
};
}  // namespace midp

extern "C" {

CFStringEncoding CFStringGetSystemEncoding(void);

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, char const* cStr, CFStringEncoding encoding);
CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, char const* cStr, CFStringEncoding encoding,
                                            CFAllocatorRef contentsDeallocator);
CFStringRef CFStringCreateWithBytes(CFAllocatorRef alloc, UInt8 const* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean isExternalRepresentation);
CFStringRef CFStringCreateCopy(CFAllocatorRef alloc, CFStringRef theString);
CFStringRef CFStringCreateWithSubstring(CFAllocatorRef alloc, CFStringRef str, CFRange range);
CFMutableStringRef CFStringCreateMutable(CFAllocatorRef alloc, CFIndex maxLength);

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString);
void CFStringAppendCString(CFMutableStringRef theString, char const* cStr, CFStringEncoding encoding);
void CFStringDelete(CFMutableStringRef theString, CFRange range);
void CFStringUppercase(CFMutableStringRef theString, CFLocaleRef locale);

CFIndex CFStringGetLength(CFStringRef theString);
UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx);
UniChar const* CFStringGetCharactersPtr(CFStringRef theString);
char const* CFStringGetCStringPtr(CFStringRef theString, CFStringEncoding encoding);
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize,
                           CFStringEncoding encoding);
CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen,
                         CFIndex* usedBufLen);
CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions);
SInt32 CFStringGetIntValue(CFStringRef str);
UniChar CFStringGetCharacterFromInlineBuffer(midp::CFStringInlineBuffer* buf, std::int32_t idx);

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format,
                                     ...);
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef alloc, CFDictionaryRef formatOptions,
                                                 CFStringRef format, va_list arguments);
void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format,
                          ...);

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2,
                                   CFStringCompareFlags compareOptions);
CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2,
                                              CFRange rangeToCompare, CFStringCompareFlags compareOptions);

}  // extern "C"

namespace port::cf {

extern Class const kStringClass;

// Every CFString that is not a constant record. text must stay the first member: its data
// pointer and size sit at the offsets where a constant record keeps its characters and count.
struct StringObject : Object {
  std::u16string text;
  std::string cache;        // last C-string form handed out by CFStringGetCStringPtr
  bool cacheValid = false;  // cache holds the whole text; cleared by every change

  StringObject() noexcept : Object(&kStringClass) {}
  explicit StringObject(std::u16string t) noexcept : Object(&kStringClass), text(std::move(t)) {}
};

// The 32-byte record a compiler emits for a string literal (and CFSTR lays out the same way).
struct ConstantString {
  void const* cls;      // &__CFConstantStringClassReference
  std::uint32_t flags;  // kConstantUtf16 for UTF-16 units, anything else: 8-bit UTF-8 bytes
  std::uint32_t pad;
  void const* chars;
  std::uint64_t length;  // characters, without the terminator
};
inline constexpr std::uint32_t kConstantUtf8 = 0x7C8;
inline constexpr std::uint32_t kConstantUtf16 = 0x7D0;

constexpr std::uint32_t constantFlags(char const*) { return kConstantUtf8; }
constexpr std::uint32_t constantFlags(char8_t const*) { return kConstantUtf8; }
constexpr std::uint32_t constantFlags(char16_t const*) { return kConstantUtf16; }

bool isString(void const* obj);
bool isConstantString(void const* obj);
// The object as a changeable string, or null for null, constant records and other objects.
StringObject* stringObject(void const* obj);

std::u16string text(void const* obj);
std::string utf8(void const* obj);
std::u16string fromUtf8(char const* bytes, unsigned long count);
inline std::u16string fromUtf8(std::string_view s) { return fromUtf8(s.data(), s.size()); }
std::string toUtf8(std::u16string const& text);
std::string toUtf8(std::u16string_view text);
CFMutableStringRef makeString(std::u16string const& text);
CFMutableStringRef makeString(std::string const& utf8);

// Bytes to text in one of the encodings; never fails.
std::u16string decode(void const* bytes, std::size_t count, CFStringEncoding encoding);
// Units [from, to) of text to bytes; out is replaced for UTF-8 and appended to otherwise.
// Returns the number of units converted (stops at the first unit it cannot represent when
// lossByte is 0).
CFIndex encode(std::u16string_view text, CFIndex from, CFIndex to, CFStringEncoding encoding, UInt8 lossByte,
               bool external, std::string& out);

// Upper-cases one unit by the table CFStringUppercase uses.
char16_t upper(char16_t unit);

// The printf-style formatter behind CFStringCreateWithFormat: appends the result to out.
void formatInto(std::u16string& out, void const* format, va_list args);
void formatInto(std::u16string& out, std::u16string_view format, va_list args);

// Code-unit comparison; options: kCFCompareCaseInsensitive, kCFCompareNumerically.
CFIndex compare(std::u16string_view a, std::u16string_view b, CFOptionFlags options);

// Ends the process: the target of a change is not a changeable string.
[[noreturn]] void immutableStringChanged();

}  // namespace port::cf

// Constant strings. clang builds the record itself; elsewhere a function-local static with the
// same layout stands in. A u"..." literal gives a UTF-16 record.
#if defined(__clang__) && defined(__has_builtin)
#if __has_builtin(__builtin___CFStringMakeConstantString)
#define CORVANTA_CF_BUILTIN_CFSTR 1
#endif
#endif
#if defined(CORVANTA_CF_BUILTIN_CFSTR)
#define CFSTR(s) ((CFStringRef)__builtin___CFStringMakeConstantString("" s ""))
#else
#define CFSTR(s)                                                                                \
  ([]() noexcept -> CFStringRef {                                                               \
    static ::port::cf::ConstantString const _cfstr_record{__CFConstantStringClassReference,     \
                                                          ::port::cf::constantFlags(s), 0, (s), \
                                                          sizeof(s) / sizeof((s)[0]) - 1};      \
    return reinterpret_cast<CFStringRef>(&_cfstr_record);                                       \
  }())
#endif
